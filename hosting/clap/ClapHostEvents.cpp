/*
 * Builds the event lists a CLAP host hands to a plug-in and collects the events a plug-in pushes
 * back. HostEventList copies each event, whatever its declared size, into a vector of 64-bit words
 * and records where each one starts, so get can return aligned header pointers. The
 * clap_input_events_t it exposes reaches size and get through its ctx pointer. The note, MIDI and
 * parameter helpers fill a typed CLAP struct and pass its header to add. HostOutputEvents keeps
 * only the type, parameter id and value of each pushed event, up to a capacity reserved in
 * advance.
 */
#include "hosting/clap/ClapHostEvents.h"

#include <algorithm>
#include <cstring>

namespace kestrune::clap
{
namespace
{
// Storage is counted in 64-bit words, and each event is rounded up to whole words, so every event
// starts on an 8-byte boundary.
constexpr std::size_t unit = sizeof(std::uint64_t);

clap_event_header_t headerFor(std::uint32_t size, std::uint32_t time, std::uint16_t type) noexcept
{
    // Every event built here is in the core event space and has no flags set.
    return { size, time, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
}
} // namespace

HostEventList::HostEventList()
{
    // The ctx pointer is how the captureless lambdas find this object. A copy would still point at
    // the original, so copying is deleted.
    list.ctx = this;
    list.size = [](const clap_input_events_t* events) { return static_cast<const HostEventList*>(events->ctx)->size(); };
    list.get = [](const clap_input_events_t* events, std::uint32_t index) {
        return static_cast<const HostEventList*>(events->ctx)->get(index);
    };
}

void HostEventList::clear() noexcept
{
    storage.clear();
    offsets.clear();
}

void HostEventList::add(const clap_event_header_t& event)
{
    // Declared sizes below the header size are raised to it, so the header itself can always be
    // read back. Larger sizes are copied in full: a 40-byte event takes (40 + 7) / 8 = 5 words.
    const std::size_t bytes = std::max<std::size_t>(event.size, sizeof(clap_event_header_t));
    const std::size_t offset = storage.size();
    storage.resize(offset + (bytes + unit - 1) / unit);
    // The caller's header must sit at the start of an object at least event.size bytes long, as it
    // does for the typed structs the add helpers pass.
    std::memcpy(storage.data() + offset, &event, bytes);
    offsets.push_back(offset);
}

const clap_event_header_t* HostEventList::get(std::uint32_t index) const noexcept
{
    // An index at or past the count gives null rather than reading past the stored events.
    if (index >= offsets.size())
        return nullptr;
    return reinterpret_cast<const clap_event_header_t*>(storage.data() + offsets[index]);
}

void HostEventList::addNote(std::uint16_t type, std::uint32_t time, int channel, int key, double velocity,
                            std::int32_t noteId)
{
    clap_event_note_t note {};
    // The header's size covers the whole note struct, so add copies the note fields that follow
    // the header.
    note.header = headerFor(sizeof(note), time, type);
    note.note_id = noteId;
    note.port_index = 0;
    note.channel = static_cast<std::int16_t>(channel);
    note.key = static_cast<std::int16_t>(key);
    note.velocity = velocity;
    add(note.header);
}

void HostEventList::addNoteOn(std::uint32_t time, int channel, int key, double velocity, std::int32_t noteId)
{
    addNote(CLAP_EVENT_NOTE_ON, time, channel, key, velocity, noteId);
}

void HostEventList::addNoteOff(std::uint32_t time, int channel, int key, double velocity, std::int32_t noteId)
{
    addNote(CLAP_EVENT_NOTE_OFF, time, channel, key, velocity, noteId);
}

void HostEventList::addNoteChoke(std::uint32_t time, int channel, int key, std::int32_t noteId)
{
    // A choke carries a velocity of 0.
    addNote(CLAP_EVENT_NOTE_CHOKE, time, channel, key, 0.0, noteId);
}

void HostEventList::addMidi(std::uint32_t time, std::uint8_t status, std::uint8_t first, std::uint8_t second)
{
    clap_event_midi_t midi {};
    midi.header = headerFor(sizeof(midi), time, CLAP_EVENT_MIDI);
    midi.port_index = 0;
    midi.data[0] = status;
    midi.data[1] = first;
    midi.data[2] = second;
    add(midi.header);
}

void HostEventList::addParameter(std::uint32_t time, clap_id id, double value)
{
    clap_event_param_value_t event {};
    event.header = headerFor(sizeof(event), time, CLAP_EVENT_PARAM_VALUE);
    event.param_id = id;
    // A value of -1 in note_id, port, channel and key is CLAP's wildcard, so the change applies to
    // the parameter as a whole.
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    add(event.header);
}

void HostEventList::addMidiBuffer(const juce::MidiBuffer& midi)
{
    for (const auto metadata : midi)
    {
        // Negative sample positions are clamped to frame 0.
        const auto time = static_cast<std::uint32_t>(std::max(0, metadata.samplePosition));
        const auto message = metadata.getMessage();
        // JUCE channels start at 1 and CLAP channels at 0, hence the subtraction. JUCE reports a
        // note-on with velocity 0 as a note-off, so such a message becomes a CLAP note-off.
        if (message.isNoteOn())
            addNoteOn(time, message.getChannel() - 1, message.getNoteNumber(), message.getFloatVelocity());
        else if (message.isNoteOff())
            addNoteOff(time, message.getChannel() - 1, message.getNoteNumber(), message.getFloatVelocity());
        else if (metadata.numBytes <= 3)
            addMidi(time, metadata.data[0], metadata.numBytes > 1 ? metadata.data[1] : 0,
                    metadata.numBytes > 2 ? metadata.data[2] : 0);
    }
}

HostOutputEvents::HostOutputEvents(std::size_t maximum) : capacity(maximum)
{
    // Reserving the full capacity here means try_push never allocates, because it refuses events
    // once the vector is full.
    received.reserve(capacity);
    list.ctx = this;
    list.try_push = [](const clap_output_events_t* events, const clap_event_header_t* event) {
        auto& self = *static_cast<HostOutputEvents*>(events->ctx);
        // A null event, or an event arriving when capacity is reached, is refused with false,
        // which tells the plug-in that the push failed.
        if (event == nullptr || self.received.size() >= self.capacity)
            return false;

        Event copy;
        copy.type = event->type;
        // Payload fields are read only when the declared size covers the whole struct. A shorter
        // event is still recorded, with its type and the default id and value.
        if (event->type == CLAP_EVENT_PARAM_VALUE && event->size >= sizeof(clap_event_param_value_t))
        {
            const auto& value = *reinterpret_cast<const clap_event_param_value_t*>(event);
            copy.id = value.param_id;
            copy.value = value.value;
        }
        else if ((event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END)
                 && event->size >= sizeof(clap_event_param_gesture_t))
        {
            // Gesture events keep only the parameter id; the value stays 0.
            copy.id = reinterpret_cast<const clap_event_param_gesture_t*>(event)->param_id;
        }
        self.received.push_back(copy);
        return true;
    };
}
} // namespace kestrune::clap
