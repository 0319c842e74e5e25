#pragma once

#include "engine/LayerSettings.h"
#include "engine/Voice.h"
#include "engine/VoiceStart.h"

#include <cmath>
#include <functional>
#include <memory>

namespace kestrune::test
{
using Voice = kestrune::Voice;
using SamplePtr = std::shared_ptr<const kestrune::Sample>;

// A sample record made in memory: frame n of channel c holds generator(c, n).
inline SamplePtr makeSample(int channels, int frames, double sampleRate,
                            const std::function<float(int, int)>& generator)
{
    auto sample = std::make_shared<kestrune::Sample>();
    sample->audio.setSize(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int n = 0; n < frames; ++n)
            sample->audio.setSample(c, n, generator(c, n));
    sample->sampleRate = sampleRate;
    sample->displayId = 1;
    return sample;
}

// Frame n holds n / frames on every channel, so a read value gives back its position.
inline SamplePtr rampSample(int frames, double sampleRate, int channels = 1)
{
    return makeSample(channels, frames, sampleRate,
                      [frames](int, int n) { return static_cast<float>(n) / static_cast<float>(frames); });
}

struct Envelope
{
    float attack = 0.01f, decay = 0.2f, sustain = 1.0f, release = 0.3f;
};

// A note-on's start values for a voice, as the processor gives them, for rendering voices
// without a processor.
struct NoteStart
{
    int note = 60;
    float velocity = 1.0f;
    int channel = 1;
    int layer = 0;
    bool highQuality = false;
    Envelope amp, pitch, filter;
};

inline void startVoice(Voice& voice, SamplePtr sample, const LayerSettings& s, const NoteStart& start,
                       double sampleRate)
{
    const int frames = sample->audio.getNumSamples();
    voice.sample = std::move(sample);
    voice.note = start.note;
    voice.channel = start.channel;
    voice.layer = start.layer;
    voice.velocity = start.velocity;
    voice.increment = voice.sample->sampleRate / sampleRate;
    voice.keyReleased = voice.released = voice.looped = false;
    voice.releaseFade = 1.0f;
    voice.releaseFadeStep = 0.0f;
    for (auto& phase : voice.lfoPhase)
        phase = 0.0;
    for (int c = 0; c < 2; ++c)
        voice.filterBandState[c] = voice.filterLowState[c] = 0.0f;
    voice.qualityMix = start.highQuality ? 1.0f : 0.0f;
    voice.muteGain = s.mute >= 0.5f ? 0.0f : 1.0f;

    placeVoiceStart(voice, frames, s.playstart, s.playend, s.start, s.end, s.loop >= 0.5f, s.reverse >= 0.5f);
    voice.exitRequested = voice.exitFading = voice.exited = false;
    voice.exitDirection = 1;
    voice.exitFloor = 0;
    voice.exitPosition = 0.0;
    voice.exitFade = 0.0f;
    voice.shownPosition = static_cast<float>(voice.position / frames);
    voice.shownCrossfadePosition = voice.shownCrossfadeMix = voice.shownLevel = 0.0f;

    const auto begin = [sampleRate](juce::ADSR& envelope, const Envelope& e) {
        envelope.reset();
        envelope.setSampleRate(sampleRate);
        envelope.setParameters({ e.attack, e.decay, e.sustain, e.release });
        envelope.noteOn();
    };
    begin(voice.ampEnvelope, start.amp);
    begin(voice.pitchEnvelope, start.pitch);
    begin(voice.filterEnvelope, start.filter);
}

// The processor's release: envelopes into release, the release fade, and the loop exit request.
inline void releaseVoice(Voice& voice, const LayerSettings& s, bool exitLoop, double sampleRate)
{
    releaseVoiceState(voice, sampleRate, exitLoop, s.loop >= 0.5f, s.reverse >= 0.5f, static_cast<int>(s.loopmode));
}
} // namespace kestrune::test
