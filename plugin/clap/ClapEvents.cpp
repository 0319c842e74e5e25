/*
 * Turns CLAP note and MIDI events into three-byte MIDI messages in one buffer per span, and
 * records in heldNoteIds which key on which channel is sounding and under what note id. Wildcard
 * and id-only releases find their notes through that record. The header's translate drives
 * everything here: it calls startSpan, applies a reset if one is pending, and then calls
 * addNoteEvent for each event. addMessage and addMidi stop adding messages once a span holds
 * maxMessagesPerSpan.
 */
#include "plugin/clap/ClapEvents.h"

#include <cmath>

namespace kestrune::clap
{
namespace
{
constexpr std::uint8_t noteOff = 0x80;
constexpr std::uint8_t noteOn = 0x90;
constexpr std::uint8_t controller = 0xB0;
constexpr std::uint8_t pitchWheel = 0xE0;
constexpr std::uint8_t allSoundOff = 120;
constexpr std::uint8_t allNotesOff = 123;
constexpr std::uint8_t sustainPedal = 64;
constexpr std::uint8_t modulationWheel = 1;

std::uint8_t velocityByte(double velocity, int lowest) noexcept
{
    if (! std::isfinite(velocity))
        velocity = 1.0;
    return static_cast<std::uint8_t>(juce::jlimit(lowest, 127, juce::roundToInt(velocity * 127.0)));
}
} // namespace

EventTranslator::EventTranslator()
{
    // The array's zero initialisation would read as note id 0 being held, so every slot is set to
    // notHeld first.
    forgetHeldNotes();
}

void EventTranslator::prepare()
{
    // Nine bytes per three-byte message in JUCE's layout; the rest is room for what the
    // processor adds itself (the on-screen keyboard's notes).
    midi.ensureSize(static_cast<size_t>(maxMessagesPerSpan) * 16 + 4096);
    midi.clear();
    messagesInSpan = 0;
}

void EventTranslator::reset() noexcept
{
    // Only the flag is set here; translate takes it on the audio thread, so a caller on any thread
    // never touches the buffer or the held notes.
    resetPending.store(true);
}

void EventTranslator::startSpan() noexcept
{
    midi.clear();
    messagesInSpan = 0;
}

void EventTranslator::forgetHeldNotes() noexcept
{
    for (auto& channel : heldNoteIds)
        channel.fill(notHeld);
}

void EventTranslator::addMessage(std::uint8_t status, std::uint8_t first, std::uint8_t second, int offset) noexcept
{
    // Past the cap, messages are dropped so the buffer never grows beyond what prepare reserved.
    if (messagesInSpan >= maxMessagesPerSpan)
        return;
    const std::uint8_t bytes[] = { status, first, second };
    midi.addEvent(bytes, 3, offset);
    ++messagesInSpan;
}

void EventTranslator::addReset() noexcept
{
    forgetHeldNotes();
    // Four messages for each of 16 channels makes 64, all at offset 0 so they come before anything
    // else in the block; pitch wheel 0x00, 0x40 is the centre value, 8192.
    for (std::uint8_t channel = 0; channel < numChannels; ++channel)
    {
        addMessage(controller | channel, allSoundOff, 0, 0);
        addMessage(controller | channel, sustainPedal, 0, 0);
        addMessage(controller | channel, modulationWheel, 0, 0);
        addMessage(pitchWheel | channel, 0x00, 0x40, 0);
    }
}

void EventTranslator::addNoteEvent(const clap_event_header_t& header, int offset) noexcept
{
    switch (header.type)
    {
        case CLAP_EVENT_NOTE_ON:
        case CLAP_EVENT_NOTE_OFF:
        case CLAP_EVENT_NOTE_CHOKE:
        {
            // A header whose size is smaller than a note event is skipped rather than read past
            // its end.
            if (header.size < sizeof(clap_event_note_t))
                return;
            const auto& note = reinterpret_cast<const clap_event_note_t&>(header);
            if (header.type == CLAP_EVENT_NOTE_ON)
                addNoteOn(note, offset);
            else
                addRelease(note, header.type == CLAP_EVENT_NOTE_CHOKE, offset);
            return;
        }
        case CLAP_EVENT_MIDI:
            if (header.size >= sizeof(clap_event_midi_t))
                addMidi(reinterpret_cast<const clap_event_midi_t&>(header).data, offset);
            return;
        default:
            return;   // expressions, modulation, transport, SysEx and MIDI 2 are not used
    }
}

void EventTranslator::addNoteOn(const clap_event_note_t& note, int offset) noexcept
{
    // Wildcards (-1) and out-of-range channels or keys cannot start a note, so the event is
    // ignored.
    if (! juce::isPositiveAndBelow(note.channel, numChannels) || ! juce::isPositiveAndBelow(note.key, numKeys))
        return;
    const auto channel = static_cast<std::uint8_t>(note.channel);
    const auto key = static_cast<std::uint8_t>(note.key);
    // Negative ids are stored as -1 (no id), so they never collide with notHeld (-2); such notes
    // can be reached by wildcards but not by id.
    heldNoteIds[channel][key] = std::max<std::int32_t>(note.note_id, -1);
    addMessage(noteOn | channel, key, velocityByte(note.velocity, 1), offset);
}

void EventTranslator::addRelease(const clap_event_note_t& note, bool choke, int offset) noexcept
{
    const bool anyChannel = note.channel == -1;
    const bool anyKey = note.key == -1;
    if ((! anyChannel && ! juce::isPositiveAndBelow(note.channel, numChannels))
        || (! anyKey && ! juce::isPositiveAndBelow(note.key, numKeys)))
        return;

    const auto velocity = velocityByte(note.velocity, 0);
    const bool byId = note.note_id >= 0;

    // A fully specified note is released even if it was never seen to start (it may have
    // started before a reset); wildcards and note ids reach the held notes they match.
    if (! anyChannel && ! anyKey && ! byId)
    {
        const auto channel = static_cast<std::uint8_t>(note.channel);
        const auto key = static_cast<std::uint8_t>(note.key);
        heldNoteIds[channel][key] = notHeld;
        // A choke sends velocity 0; an ordinary release keeps its own velocity.
        addMessage(noteOff | channel, key, choke ? 0 : velocity, offset);
        return;
    }

    // A choke of whole channels silences them at once.
    if (choke && anyKey && ! byId)
    {
        for (std::uint8_t channel = 0; channel < numChannels; ++channel)
        {
            if (! anyChannel && channel != note.channel)
                continue;
            heldNoteIds[channel].fill(notHeld);
            addMessage(controller | channel, allSoundOff, 0, offset);
        }
        return;
    }

    // Example: id 7 with channel and key both -1 scans all 16 × 128 slots and ends only the notes
    // stored under id 7.
    for (std::uint8_t channel = 0; channel < numChannels; ++channel)
    {
        if (! anyChannel && channel != note.channel)
            continue;
        for (std::uint8_t key = 0; key < numKeys; ++key)
        {
            auto& held = heldNoteIds[channel][key];
            if (held == notHeld || (! anyKey && key != note.key) || (byId && held != note.note_id))
                continue;
            held = notHeld;
            addMessage(noteOff | channel, key, choke ? 0 : velocity, offset);
        }
    }
}

void EventTranslator::addMidi(const std::uint8_t* data, int offset) noexcept
{
    // Reads three bytes, as CLAP's MIDI event holds.
    const std::uint8_t status = data[0];
    if (status < 0x80 || status >= 0xF0)
        return;   // running status and system messages carry nothing the engine uses

    const std::uint8_t kind = status & 0xF0;
    const std::uint8_t channel = status & 0x0F;
    // Masking keeps first within 0..127, so it always indexes a valid key.
    const std::uint8_t first = data[1] & 0x7F;
    const std::uint8_t second = data[2] & 0x7F;

    // A note-on with velocity 0 counts as a note-off; MIDI notes carry no id, so they are held as
    // -1.
    if (kind == noteOn && second > 0)
        heldNoteIds[channel][first] = -1;
    else if (kind == noteOff || kind == noteOn)
        heldNoteIds[channel][first] = notHeld;
    else if (kind == controller && (first == allSoundOff || first == allNotesOff))
        heldNoteIds[channel].fill(notHeld);

    if (messagesInSpan >= maxMessagesPerSpan)
        return;
    const std::uint8_t bytes[] = { status, first, second };
    // The length comes from the status byte, so two-byte messages such as program change are not
    // padded with a third byte.
    midi.addEvent(bytes, juce::MidiMessage::getMessageLengthFromFirstByte(status), offset);
    ++messagesInSpan;
}
} // namespace kestrune::clap
