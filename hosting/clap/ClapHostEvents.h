#pragma once

#include <clap/events.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace kestrune::clap
{
// The events of one block as a CLAP host hands them to a plug-in. Events are kept in the order
// they were added (CLAP wants time order: add them in it), each copied whole, so any event can be
// sent, malformed and misordered ones included.
class HostEventList
{
public:
    HostEventList();
    HostEventList(const HostEventList&) = delete;
    HostEventList& operator=(const HostEventList&) = delete;

    void clear() noexcept;
    // Copies header.size bytes from the event (at least the header).
    void add(const clap_event_header_t& event);
    void addNoteOn(std::uint32_t time, int channel, int key, double velocity, std::int32_t noteId = -1);
    void addNoteOff(std::uint32_t time, int channel, int key, double velocity = 0.0, std::int32_t noteId = -1);
    void addNoteChoke(std::uint32_t time, int channel, int key, std::int32_t noteId = -1);
    void addMidi(std::uint32_t time, std::uint8_t status, std::uint8_t first, std::uint8_t second);
    void addParameter(std::uint32_t time, clap_id id, double value);

    // Note-ons and note-offs as CLAP note events, everything else as raw MIDI.
    void addMidiBuffer(const juce::MidiBuffer& midi);

    std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(offsets.size()); }
    const clap_event_header_t* get(std::uint32_t index) const noexcept;
    const clap_input_events_t* input() const noexcept { return &list; }

private:
    void addNote(std::uint16_t type, std::uint32_t time, int channel, int key, double velocity, std::int32_t noteId);

    std::vector<std::uint64_t> storage;   // 8-byte aligned copies of the events
    std::vector<std::size_t> offsets;     // in storage units
    clap_input_events_t list {};
};

// What a plug-in sends back in process or flush. Takes up to its capacity without allocating,
// so that a plug-in's audio thread can be checked for allocations with the host in the loop.
class HostOutputEvents
{
public:
    struct Event
    {
        std::uint16_t type = 0;
        clap_id id = CLAP_INVALID_ID;   // parameter events
        double value = 0.0;             // parameter value events
    };

    explicit HostOutputEvents(std::size_t capacity = 4096);
    HostOutputEvents(const HostOutputEvents&) = delete;
    HostOutputEvents& operator=(const HostOutputEvents&) = delete;

    const clap_output_events_t* output() const noexcept { return &list; }
    const std::vector<Event>& events() const noexcept { return received; }
    void clear() noexcept { received.clear(); }

private:
    std::vector<Event> received;
    std::size_t capacity;
    clap_output_events_t list {};
};
} // namespace kestrune::clap
