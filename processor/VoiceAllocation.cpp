/*
 * Turns MIDI events into voice starts, releases and controller changes at eventPosition, the
 * current point within the block. A note-on starts one voice for each layer whose key and velocity
 * ranges hold the note and that has a sample. Each voice gets a slot chosen by the layer's
 * polyphony, stealing the oldest voice by age when needed. Before a voice is overwritten or
 * released, bringUpTo renders that voice up to the event. Before controllers change or voices are
 * cut, renderUpTo renders everything up to the event, so earlier samples keep the old values.
 * Layer settings are read from atomics with relaxed loads, and the sample pointer is read under
 * sampleLock.
 */
#include "processor/KestruneProcessor.h"

#include "engine/VoiceStart.h"

namespace
{
// Switch parameters count as on from 0.5 upward.
bool isOn(const std::atomic<float>* value) noexcept
{
    return value->load(std::memory_order_relaxed) >= 0.5f;
}

// Truncates toward zero, e.g. 60.9 gives 60.
int truncated(const std::atomic<float>* value) noexcept
{
    return static_cast<int>(value->load(std::memory_order_relaxed));
}

float read(const std::atomic<float>* value) noexcept
{
    return value->load(std::memory_order_relaxed);
}
} // namespace

void KestruneProcessor::handleMidi(const juce::MidiMessage& message)
{
    // Clamped into 1..numMidiChannels and made zero-based, so an out-of-range channel shares the
    // nearest index.
    const int channelIndex = juce::jlimit(1, kestrune::numMidiChannels, message.getChannel()) - 1;

    // In JUCE, isNoteOn() is false for velocity 0 by default; such messages reach the note-off
    // branch through isNoteOff(true).
    if (message.isNoteOn())
    {
        const int note = message.getNoteNumber();
        const int velocity = message.getVelocity();

        for (int layer = 0; layer < kestrune::numLayers; ++layer)
        {
            const auto& v = layerValues[layer];
            // Ranges are inclusive at both ends: keylo 60 with keyhi 60 plays only note 60.
            if (note < truncated(v.keylo) || note > truncated(v.keyhi)
                || velocity < truncated(v.vello) || velocity > truncated(v.velhi))
                continue;

            std::shared_ptr<const Sample> sample;
            {
                // The shared pointer is copied under the lock, so a replacement on another thread
                // cannot free the sample while this voice holds it.
                const juce::ScopedLock lock(sampleLock);
                sample = samples[layer];
            }
            if (sample == nullptr)
                continue;

            // The voices need not be rendered up to here unless one of them could have ended on
            // the way (the slot choice would see its slot free), or is taken over now.
            if (! voicesKeepTheirSlotsUntil(eventPosition))
                renderUpTo(eventPosition);
            auto& voice = chooseVoice(layer);
            // The slot index is the pointer's offset into voices; voiceFrom and soundsUntil are
            // indexed by it.
            const auto slot = static_cast<size_t>(&voice - voices.data());
            // A voice being taken over first renders what it played up to the event, so its audio
            // before the new note is kept.
            if (voice.sample != nullptr)
                bringUpTo(slot, eventPosition);
            startVoice(voice, layer, std::move(sample), message);
            voiceFrom[slot] = eventPosition;
            // -1 marks the sure-to-sound length as unknown, so voicesKeepTheirSlotsUntil computes
            // it again.
            soundsUntil[slot] = -1;
        }
    }
    else if (message.isNoteOff(true))
    {
        // (A voice that matches here may have ended before the note-off, which its rendering up to
        // here finds out; a key released under the pedal changes nothing that sounds until then.)
        for (size_t slot = 0; slot < voices.size(); ++slot)
        {
            auto& voice = voices[slot];
            if (voice.sample == nullptr || voice.note != message.getNoteNumber()
                || voice.channel != message.getChannel())
                continue;

            // keyReleased is set even under the pedal, so lifting the pedal later can tell which
            // voices to release.
            voice.keyReleased = true;
            if (! sustainPedal[channelIndex])
                releaseVoiceAt(slot);
        }
    }
    else if (message.isControllerOfType(64))
    {
        // Values 64..127 count as down.
        const bool down = message.getControllerValue() > 63;
        sustainPedal[channelIndex] = down;
        // Lifting the pedal releases only voices on that channel whose key is already up and that
        // are not released yet.
        if (! down)
            for (size_t slot = 0; slot < voices.size(); ++slot)
            {
                const auto& voice = voices[slot];
                if (voice.sample != nullptr && voice.channel == message.getChannel() && voice.keyReleased
                    && ! voice.released)
                    releaseVoiceAt(slot);
            }
    }
    else if (message.isControllerOfType(1))
    {
        // Rendering up to the event first keeps the new wheel value out of earlier samples.
        renderUpTo(eventPosition);
        modWheel[channelIndex] = static_cast<float>(message.getControllerValue()) / 127.0f;
    }
    else if (message.isPitchWheel())
    {
        renderUpTo(eventPosition);
        // The centre value 8192 maps to 0, 0 maps to -1 and 16383 to about 0.99988.
        pitchWheel[channelIndex] = static_cast<float>(message.getPitchWheelValue() - 8192) / 8192.0f;
    }
    else if (message.isAllNotesOff() || message.isAllSoundOff())
    {
        renderUpTo(eventPosition);
        for (auto& voice : voices)
        {
            if (voice.channel != message.getChannel())
                continue;
            // Voices stop at once without a release; an empty sample is what marks a slot free.
            voice.ampEnvelope.reset();
            voice.sample.reset();
        }
    }
}

KestruneProcessor::Voice& KestruneProcessor::chooseVoice(int layer)
{
    // Lower age means older, since startVoice takes ages from a rising counter.
    const int poly = truncated(layerValues[layer].poly);

    int layerCount = 0;
    Voice* oldestOfLayer = nullptr;
    Voice* firstFree = nullptr;
    Voice* oldestOfPool = nullptr;

    for (auto& voice : voices)
    {
        if (voice.sample == nullptr)
        {
            if (firstFree == nullptr)
                firstFree = &voice;
            continue;
        }

        if (oldestOfPool == nullptr || voice.age < oldestOfPool->age)
            oldestOfPool = &voice;

        if (voice.layer == layer)
        {
            ++layerCount;
            if (oldestOfLayer == nullptr || voice.age < oldestOfLayer->age)
                oldestOfLayer = &voice;
        }
    }

    // With a free slot, a layer steals its own oldest voice only once it has reached poly; e.g.
    // poly 2 with two voices of the layer sounding takes the older of them even though a slot is
    // free.
    if (firstFree != nullptr)
        return layerCount < poly || oldestOfLayer == nullptr ? *firstFree : *oldestOfLayer;

    // With no free slot, a layer under its limit takes the oldest voice of any layer.
    return layerCount >= poly && oldestOfLayer != nullptr ? *oldestOfLayer : *oldestOfPool;
}

void KestruneProcessor::startVoice(Voice& voice, int layer, std::shared_ptr<const Sample>&& sample,
                                   const juce::MidiMessage& message)
{
    const auto& v = layerValues[layer];
    // frames is read before the pointer moves into the voice and leaves sample empty.
    const int frames = sample->audio.getNumSamples();

    voice.sample = std::move(sample);
    voice.note = message.getNoteNumber();
    voice.channel = message.getChannel();
    voice.layer = layer;
    voice.velocity = message.getFloatVelocity();

    // The step per output sample, e.g. a 44100 Hz sample played at 48000 Hz advances 0.91875
    // frames.
    voice.increment = voice.sample->sampleRate / currentSampleRate;
    voice.age = ++noteCounter;

    voice.keyReleased = false;
    voice.released = false;
    voice.looped = false;
    voice.releaseFade = 1.0f;
    std::fill(std::begin(voice.lfoPhase), std::end(voice.lfoPhase), 0.0);
    std::fill(std::begin(voice.filterBandState), std::end(voice.filterBandState), 0.0f);
    std::fill(std::begin(voice.filterLowState), std::end(voice.filterLowState), 0.0f);

    // Quality is fixed when the voice starts, so switching it leaves notes already sounding as
    // they are.
    voice.qualityMix = playbackQuality->load(std::memory_order_relaxed) >= 0.5f ? 1.0f : 0.0f;
    voice.muteGain = isOn(v.mute) ? 0.0f : 1.0f;

    kestrune::placeVoiceStart(voice, frames, read(v.playstart), read(v.playend), read(v.start), read(v.end),
                              isOn(v.loop), isOn(v.reverse));

    voice.exitRequested = false;
    voice.exitFading = false;
    voice.exited = false;
    voice.exitFade = 0.0f;
    // The start position as a fraction of the sample's length.
    voice.shownPosition = static_cast<float>(voice.position / frames);
    voice.shownCrossfadePosition = 0.0f;
    voice.shownCrossfadeMix = 0.0f;
    voice.shownLevel = 0.0f;

    const auto startEnvelope = [this](juce::ADSR& envelope, const std::atomic<float>* a,
                                      const std::atomic<float>* d, const std::atomic<float>* s,
                                      const std::atomic<float>* r) {
        // Each envelope restarts from zero at the current rate, using the layer's settings as they
        // are at this note-on.
        envelope.reset();
        envelope.setSampleRate(currentSampleRate);
        envelope.setParameters({ read(a), read(d), read(s), read(r) });
        envelope.noteOn();
    };
    startEnvelope(voice.ampEnvelope, v.attack, v.decay, v.sustain, v.release);
    startEnvelope(voice.pitchEnvelope, v.pitchattack, v.pitchdecay, v.pitchsustain, v.pitchrelease);
    startEnvelope(voice.filterEnvelope, v.filterattack, v.filterdecay, v.filtersustain, v.filterrelease);
}

void KestruneProcessor::releaseVoiceAt(size_t slot)
{
    // The voice renders up to the event first; it may end on the way, which the check below
    // catches.
    bringUpTo(slot, eventPosition);
    if (voices[slot].sample != nullptr)
        releaseVoice(voices[slot]);
}

void KestruneProcessor::releaseVoice(Voice& voice)
{
    const auto& v = layerValues[voice.layer];
    kestrune::releaseVoiceState(voice, currentSampleRate, isOn(v.exitloop), isOn(v.loop), isOn(v.reverse),
                                truncated(v.loopmode));
}
