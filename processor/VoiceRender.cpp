/*
 * Renders voices into the block buffer in pieces, so that MIDI events can take effect part-way
 * through a block. renderUpTo mixes all voices from renderedTo up to a position. bringUpTo renders
 * a single slot ahead into asideAudio and records the span in aside, so one voice can be taken
 * over or released without rendering the rest. render later mixes those stored spans in with the
 * live voices. voiceFrom holds, per slot, how far its voice has been rendered, and soundsUntil
 * caches how long it is sure to keep sounding, -1 when unknown.
 */
#include "processor/KestruneProcessor.h"

#include "engine/SincResampler.h"

#include <algorithm>

void KestruneProcessor::render(juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    const int channels = buffer.getNumChannels();
    // Out-of-range requests write nothing.
    if (channels < 1 || startSample < 0 || numSamples < 0 || startSample + numSamples > buffer.getNumSamples())
        return;

    float* left = buffer.getWritePointer(0);
    // A mono buffer gets both sides on its one channel.
    float* right = channels > 1 ? buffer.getWritePointer(1) : left;

    // Work goes in pieces of at most VoiceGroup::length samples; with a length of 128, 300 samples
    // go as 128, 128 and 44.
    for (int start = startSample; start < startSample + numSamples; start += kestrune::VoiceGroup::length)
    {
        const int length = std::min(startSample + numSamples - start, kestrune::VoiceGroup::length);
        // A voice takes part in a piece only if its rendering point lies before the piece's end.
        const auto playsHere = [&](size_t i) { return voices[i].sample != nullptr && voiceFrom[i] < start + length; };
        // Gives the samples a stored span and the piece share, zero or negative when they are
        // apart; e.g. span 100..164 and piece 128..256 share 36.
        const auto overlap = [&](const AsideOutput& s) {
            return std::min(s.from + s.count, start + length) - std::max(s.from, start);
        };

        mixer->begin(left + start, right + start, length);
        // sounding counts every contribution to this piece, so the last one can be flagged by
        // --sounding reaching zero.
        int sounding = 0;
        for (size_t i = 0; i < voices.size(); ++i)
            sounding += playsHere(i) ? 1 : 0;
        for (int k = 0; k < asideCount; ++k)
            sounding += overlap(aside[static_cast<size_t>(k)]) > 0 ? 1 : 0;
        for (size_t i = 0; i < voices.size(); ++i)
        {
            // what the slot played before the events that reached it alone
            for (int k = 0; k < asideCount; ++k)
            {
                const auto& s = aside[static_cast<size_t>(k)];
                const int count = overlap(s);
                if (static_cast<size_t>(s.slot) != i || count <= 0)
                    continue;
                const int first = std::max(s.from, start);
                const float* audio = asideAudio.data() + s.offset + (first - s.from);
                // Stored audio holds the left side then the right side, so the right side starts
                // s.count after the left.
                mixer->addRendered(audio, audio + s.count, first - start, count, --sounding == 0);
            }
            if (! playsHere(i))
                continue;

            auto& voice = voices[i];
            const int channel = juce::jlimit(1, kestrune::numMidiChannels, voice.channel) - 1;
            // The offset voiceFrom[i] - start places a voice that begins inside the piece; a false
            // return means the voice ended, which frees the slot.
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
    // The buffer now holds everything up to position, so the stored spans are spent and every slot
    // continues from there.
    asideCount = 0;
    asideUsed = 0;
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
        // Computed once per slot until voiceFrom moves; the limit passed is the rest of the block.
        if (soundsUntil[i] < 0)
        {
            const int channel = juce::jlimit(1, kestrune::numMidiChannels, voice.channel) - 1;
            soundsUntil[i] = voiceFrom[i] + kestrune::samplesSureToSound(voice, blockSettings[voice.layer],
                                                                        modWheel[channel], pitchWheel[channel],
                                                                        blockContext,
                                                                        blockBuffer->getNumSamples() - voiceFrom[i]);
        }
        // A single voice that might end before position could free a slot, so the caller must
        // render everything first.
        if (soundsUntil[i] < position)
            return false;
    }
    return true;
}

void KestruneProcessor::bringUpTo(size_t slot, int position)
{
    const int count = position - voiceFrom[slot];
    if (blockBuffer == nullptr || count <= 0)
        return;
    // Falls back to rendering all voices when the aside table is full or the store lacks 2 * count
    // floats; e.g. count 64 needs 128.
    if (asideCount == static_cast<int>(aside.size())
        || 2 * static_cast<size_t>(count) > asideAudio.size() - static_cast<size_t>(asideUsed))
    {
        renderUpTo(position);
        return;
    }

    float* audio = asideAudio.data() + asideUsed;
    // The space is cleared before renderVoice writes into it.
    std::fill(audio, audio + 2 * count, 0.0f);
    auto& voice = voices[slot];
    const int channel = juce::jlimit(1, kestrune::numMidiChannels, voice.channel) - 1;
    if (! kestrune::renderVoice(voice, blockSettings[voice.layer], modWheel[channel], pitchWheel[channel],
                                blockContext, audio, audio + count, count))
        voice.sample.reset();
    // The record keeps slot, start, length and offset so that render can mix the span in later.
    aside[static_cast<size_t>(asideCount++)] = { static_cast<int>(slot), voiceFrom[slot], count, asideUsed };
    asideUsed += 2 * count;
    voiceFrom[slot] = position;
    soundsUntil[slot] = -1;
}
