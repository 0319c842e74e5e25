#include "processor/KestruneProcessor.h"

#include "engine/SincResampler.h"

#include <algorithm>

void KestruneProcessor::render(juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    const int channels = buffer.getNumChannels();
    if (channels < 1 || startSample < 0 || numSamples < 0 || startSample + numSamples > buffer.getNumSamples())
        return;

    float* left = buffer.getWritePointer(0);
    float* right = channels > 1 ? buffer.getWritePointer(1) : left;

    for (int start = startSample; start < startSample + numSamples; start += kestrune::VoiceGroup::length)
    {
        const int length = std::min(startSample + numSamples - start, kestrune::VoiceGroup::length);
        const auto playsHere = [&](size_t i) { return voices[i].sample != nullptr && voiceFrom[i] < start + length; };

        mixer->begin(left + start, right + start, length);
        int sounding = 0;
        for (size_t i = 0; i < voices.size(); ++i)
            sounding += playsHere(i) ? 1 : 0;
        for (size_t i = 0; i < voices.size(); ++i)
        {
            if (! playsHere(i))
                continue;

            auto& voice = voices[i];
            const int channel = juce::jlimit(1, kestrune::numMidiChannels, voice.channel) - 1;
            if (! mixer->add(voice, blockSettings[voice.layer], modWheel[channel], pitchWheel[channel], blockContext,
                             --sounding == 0, voiceFrom[i] - start))
                voice.sample.reset();
        }
        mixer->end();
    }
}

void KestruneProcessor::renderUpTo(int position)
{
    if (blockBuffer == nullptr || position <= renderedTo)
        return;
    render(*blockBuffer, renderedTo, position - renderedTo);
    renderedTo = position;
    voiceFrom.fill(position);
    soundsUntil.fill(-1);
}

bool KestruneProcessor::voicesKeepTheirSlotsUntil(int position)
{
    if (blockBuffer == nullptr)
        return true;   // no block: nothing renders
    for (size_t i = 0; i < voices.size(); ++i)
    {
        const auto& voice = voices[i];
        if (voice.sample == nullptr || voiceFrom[i] >= position)
            continue;
        if (soundsUntil[i] < 0)
        {
            const int channel = juce::jlimit(1, kestrune::numMidiChannels, voice.channel) - 1;
            soundsUntil[i] = voiceFrom[i] + kestrune::samplesSureToSound(voice, blockSettings[voice.layer],
                                                                        modWheel[channel], pitchWheel[channel],
                                                                        blockContext,
                                                                        blockBuffer->getNumSamples() - voiceFrom[i]);
        }
        if (soundsUntil[i] < position)
            return false;
    }
    return true;
}
