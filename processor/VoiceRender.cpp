#include "processor/KestruneProcessor.h"

#include "engine/LayerSettings.h"
#include "engine/SincResampler.h"
#include "engine/VoiceRenderer.h"

#include <algorithm>

void KestruneProcessor::render(juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    const int channels = buffer.getNumChannels();
    if (channels < 1 || startSample < 0 || numSamples < 0 || startSample + numSamples > buffer.getNumSamples())
        return;

    const kestrune::LayerSettings settings[kestrune::numLayers] = {
        kestrune::LayerSettings::read(layerValues[0]), kestrune::LayerSettings::read(layerValues[1])
    };
    const auto context = kestrune::RenderContext::of(
        currentSampleRate, playbackQuality->load(std::memory_order_relaxed), *resampler);

    float* left = buffer.getWritePointer(0) + startSample;
    float* right = channels > 1 ? buffer.getWritePointer(1) + startSample : left;

    for (int start = 0; start < numSamples; start += kestrune::VoiceGroup::length)
    {
        mixer->begin(left + start, right + start, numSamples - start);
        auto sounding = std::count_if(voices.begin(), voices.end(), [](const Voice& v) { return v.sample != nullptr; });
        for (auto& voice : voices)
        {
            if (voice.sample == nullptr)
                continue;

            const int channel = juce::jlimit(1, kestrune::numMidiChannels, voice.channel) - 1;
            if (! mixer->add(voice, settings[voice.layer], modWheel[channel], pitchWheel[channel], context,
                             --sounding == 0))
                voice.sample.reset();
        }
        mixer->end();
    }
}
