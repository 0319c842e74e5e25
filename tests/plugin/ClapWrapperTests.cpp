// The CLAP wrapper driven in-process around a processor that records what it is handed: event
// timing, parameter traffic both ways, the host's event loop, and the state streams.
#include "RecordingProcessor.h"
#include "editor/KestruneEditor.h"
#include "processor/KestruneProcessor.h"
#include "hosting/clap/ClapHost.h"
#include "plugin/clap/ClapParameters.h"
#include "plugin/clap/ClapPlugin.h"
#include "plugin/clap/ClapStreams.h"
#include "support/AudioThreadWatch.h"
#include "support/ComponentTesting.h"
#include "support/Fixtures.h"
#include "support/ProcessorAccess.h"

#include <clap/ext/gui.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace
{
using kestrune::clap::HostedPlugin;
using kestrune::clap::HostEventList;
using kestrune::clap::HostOutputEvents;
using kestrune::clap::Parameters;
using kestrune::clap::PluginModule;
using kestrune::test::RecordingProcessor;
using Bytes = std::vector<juce::uint8>;

// Fixture that loads the recording entry in-process and creates one hosted instance per test. It
// keeps a raw pointer to the RecordingProcessor inside the wrapper. That pointer is valid only
// while `plugin` lives, so tests must not use it after `open` or `TearDown`.
class WrappedRecorder : public testing::Test
{
protected:
    void SetUp() override { open({}); }

    // Parameterised tests call this again with their own host options after `SetUp` has already
    // opened an instance with the defaults. A failed ASSERT returns from here early, leaving
    // `recorder` null.
    void open(PluginModule::HostOptions options)
    {
        // The old instance is destroyed before the module that created it is replaced, the same
        // order `TearDown` keeps.
        plugin.reset();
        module = PluginModule::fromEntry(kestrune::test::recordingEntry(), "in-process", error);
        ASSERT_NE(module, nullptr) << error;
        plugin = module->create("", options, error);
        ASSERT_NE(plugin, nullptr) << error;
        // Reaches from the raw CLAP handle to the wrapper and then to its processor. The cast
        // yields null if the entry built some other processor type, and the ASSERT below catches
        // that.
        recorder = dynamic_cast<RecordingProcessor*>(kestrune::clap::Plugin::from(plugin->plugin())->getProcessor());
        ASSERT_NE(recorder, nullptr);
    }

    // The instance goes before its module, mirroring `open`.
    void TearDown() override
    {
        plugin.reset();
        module.reset();
    }

    // One host block; the output holds the gain in force at each sample.
    juce::AudioBuffer<float> run(const HostEventList& events, int frames)
    {
        juce::AudioBuffer<float> output(2, frames);
        output.clear();
        // The recorder is told a new host block begins before the wrapper runs. The tests read
        // `messages` and `spans` as belonging to this block alone; the reset test's second block
        // expects none left over.
        recorder->startHostBlock();
        EXPECT_EQ(plugin->process(output, events), CLAP_PROCESS_CONTINUE);
        return output;
    }

    // CLAP ids derived by the wrapper's Parameters from the processor's parameter ids, so the
    // tests address parameters exactly as a host would.
    const clap_id gainId = Parameters::idFor("gain");
    const clap_id modeId = Parameters::idFor("mode");
    juce::String error;
    std::unique_ptr<PluginModule> module;
    std::unique_ptr<HostedPlugin> plugin;
    RecordingProcessor* recorder = nullptr;
};

// One row of the translation table: a name for the trace, the block length, a function that fills
// the host's event list, and the MIDI messages (sample position and bytes) the processor must
// receive, in order.
struct TranslationCase
{
    const char* name;
    int frames;
    std::function<void(HostEventList&)> events;
    std::vector<RecordingProcessor::Message> expected;
};

// Builds a raw CLAP note event so a test can damage its header (size, space id, type) before
// adding it. A note_id of -1 matches any note, and the velocity is 1.0.
clap_event_note_t noteEvent(std::uint16_t type, std::uint32_t time, int channel, int key)
{
    clap_event_note_t note {};
    note.header = { sizeof(note), time, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
    note.note_id = -1;
    note.channel = static_cast<std::int16_t>(channel);
    note.key = static_cast<std::int16_t>(key);
    note.velocity = 1.0;
    return note;
}

// Velocities map from 0..1 to MIDI: 1.0 gives 127, 0.5 gives 64, and a note-on at 0.0 gives 1,
// because a MIDI note-on with velocity 0 would read as a note-off. Channel 3 becomes status 0x93
// and channel 15 becomes 0x9F. Positions never move backwards, so an event stamped 10 after one at
// 30 acts at 30. A time past the block is clamped to 64, the block's end.
const TranslationCase translationCases[] = {
    { "note-on and note-off land on their samples", 64,
      [](HostEventList& e) { e.addNoteOn(17, 0, 60, 1.0); e.addNoteOff(40, 0, 60, 0.5); },
      { { 17, { 0x90, 60, 127 } }, { 40, { 0x80, 60, 64 } } } },
    { "first and last sample, velocity 0 plays softly", 64,
      [](HostEventList& e) { e.addNoteOn(0, 3, 10, 0.0); e.addNoteOn(63, 15, 127, 0.5); },
      { { 0, { 0x93, 10, 1 } }, { 63, { 0x9F, 127, 64 } } } },
    { "a one-sample block", 1, [](HostEventList& e) { e.addNoteOn(0, 0, 60, 1.0); }, { { 0, { 0x90, 60, 127 } } } },
    { "raw MIDI passes, system and data bytes do not", 64,
      [](HostEventList& e) {
          // The controller, the pitch wheel and the program change pass; the program change
          // arrives as only two bytes. 0xF8 is a system message and 0x40 has no status bit, so
          // both are dropped.
          e.addMidi(5, 0xB2, 1, 100);
          e.addMidi(6, 0xE0, 0, 64);
          e.addMidi(7, 0xF8, 0, 0);
          e.addMidi(8, 0x40, 0, 0);
          e.addMidi(9, 0xC0, 5, 0);
      },
      { { 5, { 0xB2, 1, 100 } }, { 6, { 0xE0, 0, 64 } }, { 9, { 0xC0, 5 } } } },
    { "an event earlier than its predecessor acts where that one did", 64,
      [](HostEventList& e) { e.addNoteOn(30, 0, 60, 1.0); e.addNoteOn(10, 0, 62, 1.0); },
      { { 30, { 0x90, 60, 127 } }, { 30, { 0x90, 62, 127 } } } },
    { "an event past the block acts at its end", 64, [](HostEventList& e) { e.addNoteOn(100, 0, 60, 1.0); },
      { { 64, { 0x90, 60, 127 } } } },
    { "a note-off for every key of a channel releases the held ones", 64,
      [](HostEventList& e) {
          // Two keys are held on channel 0 and one on channel 1. The channel-0 note-off with key
          // -1 then releases 60 and 64 at sample 10 with velocity 0, and leaves channel 1's key 60
          // sounding.
          e.addNoteOn(0, 0, 60, 1.0);
          e.addNoteOn(0, 0, 64, 1.0);
          e.addNoteOn(0, 1, 60, 1.0);
          e.addNoteOff(10, 0, -1);
      },
      { { 0, { 0x90, 60, 127 } }, { 0, { 0x90, 64, 127 } }, { 0, { 0x91, 60, 127 } },
        { 10, { 0x80, 60, 0 } }, { 10, { 0x80, 64, 0 } } } },
    { "a note-off by note id alone", 64,
      [](HostEventList& e) { e.addNoteOn(0, 0, 60, 1.0, 7); e.addNoteOn(0, 2, 62, 1.0, 8); e.addNoteOff(5, -1, -1, 0.0, 8); },
      { { 0, { 0x90, 60, 127 } }, { 0, { 0x92, 62, 127 } }, { 5, { 0x82, 62, 0 } } } },
    { "a choke of one key releases it", 64, [](HostEventList& e) { e.addNoteOn(0, 0, 60, 1.0); e.addNoteChoke(5, 0, 60); },
      { { 0, { 0x90, 60, 127 } }, { 5, { 0x80, 60, 0 } } } },
    { "a choke of one channel silences it at once", 64, [](HostEventList& e) { e.addNoteChoke(5, 9, -1); },
      { { 5, { 0xB9, 120, 0 } } } },
    { "malformed events are skipped", 64,
      [](HostEventList& e) {
          // Key 200, channel 99, a note-on for key -1 and a note-off for key 300 are all out of
          // range. None of them may reach the processor.
          e.addNoteOn(1, 0, 200, 1.0);
          e.addNoteOn(2, 99, 60, 1.0);
          e.addNoteOn(3, 0, -1, 1.0);
          e.addNoteOff(3, 0, 300);
          // The header claims only its own size, shorter than a note event, so the wrapper must
          // not read the note fields behind it.
          auto undersized = noteEvent(CLAP_EVENT_NOTE_ON, 4, 0, 60);
          undersized.header.size = sizeof(clap_event_header_t);
          e.add(undersized.header);
          auto foreign = noteEvent(CLAP_EVENT_NOTE_ON, 4, 0, 61);
          // A note event in a space other than the core one is not treated as a note.
          foreign.header.space_id = 7;
          e.add(foreign.header);
          auto unknown = noteEvent(999, 4, 0, 62);
          e.add(unknown.header);
          // A NaN velocity does not drop the note. It arrives as velocity 127, the only message
          // this case expects.
          e.addNoteOn(6, 0, 63, std::numeric_limits<double>::quiet_NaN());
      },
      { { 6, { 0x90, 63, 127 } } } },
};

// Combines the fixture with the table rows, so every row gets a fresh instance.
class EventTranslation : public WrappedRecorder, public testing::WithParamInterface<TranslationCase>
{
};

TEST_P(EventTranslation, MidiReachesTheProcessorAtItsSample)
{
    const auto& testCase = GetParam();
    SCOPED_TRACE(testCase.name);
    // The maximum block size is the row's own length, so even the one-sample block is in range.
    ASSERT_TRUE(plugin->activate(48000.0, static_cast<std::uint32_t>(testCase.frames)));

    HostEventList events;
    testCase.events(events);
    run(events, testCase.frames);

    // The sizes are asserted first so that the indexing below stays inside both vectors.
    ASSERT_EQ(recorder->messages.size(), testCase.expected.size());
    for (size_t i = 0; i < testCase.expected.size(); ++i)
    {
        EXPECT_EQ(recorder->messages[i].position, testCase.expected[i].position) << "message " << i;
        EXPECT_EQ(recorder->messages[i].bytes, testCase.expected[i].bytes) << "message " << i;
    }
}

// Runs the test once for each row of `translationCases`.
INSTANTIATE_TEST_SUITE_P(Cases, EventTranslation, testing::ValuesIn(translationCases));

// How tools hand a plug-in their MIDI: notes as CLAP notes, the rest as raw MIDI, SysEx left out.
TEST_F(WrappedRecorder, AMidiBufferArrivesAsItWas)
{
    // JUCE channels count from 1, so channel 2 becomes status low nibble 1 (0x91, 0xB1, 0xE1,
    // 0x81).
    ASSERT_TRUE(plugin->activate(48000.0, 128));
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(2, 64, static_cast<juce::uint8>(100)), 3);
    midi.addEvent(juce::MidiMessage::controllerEvent(2, 1, 90), 40);
    midi.addEvent(juce::MidiMessage::pitchWheel(2, 12000), 41);
    const juce::uint8 sysex[] = { 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7 };
    // The SysEx at sample 50 is expected to be missing from what the processor receives.
    midi.addEvent(sysex, sizeof(sysex), 50);
    midi.addEvent(juce::MidiMessage::noteOff(2, 64, static_cast<juce::uint8>(0)), 127);
    HostEventList events;
    events.addMidiBuffer(midi);
    run(events, 128);

    // The pitch wheel's 14-bit value 12000 is split into 7-bit halves: 12000 & 0x7F = 96 is the
    // low byte and 12000 >> 7 = 93 is the high byte.
    const std::vector<RecordingProcessor::Message> expected {
        { 3, { 0x91, 64, 100 } }, { 40, { 0xB1, 1, 90 } }, { 41, { 0xE1, 12000 & 0x7F, 12000 >> 7 } }, { 127, { 0x81, 64, 0 } }
    };
    ASSERT_EQ(recorder->messages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(recorder->messages[i].position, expected[i].position) << "message " << i;
        EXPECT_EQ(recorder->messages[i].bytes, expected[i].bytes) << "message " << i;
    }
}

// The changes at samples 10 and 40 split the block into spans of 10, 30 and 24 samples, which add
// up to 64. The two changes at sample 40 make only one split. Each span is rendered with the gain
// in force at its start: 1.0 before sample 10, 2.0 up to sample 40, and 3.0 after. The note at
// sample 10 still arrives at position 10 of the block.
TEST_F(WrappedRecorder, ParameterChangesTakeEffectAtTheirSample)
{
    ASSERT_TRUE(plugin->activate(48000.0, 64));
    HostEventList events;
    events.addParameter(10, gainId, 2.0);
    events.addNoteOn(10, 0, 60, 1.0);
    events.addParameter(40, gainId, 3.0);
    events.addParameter(40, modeId, 2.0);
    const auto output = run(events, 64);

    EXPECT_EQ(recorder->spans, (std::vector<int> { 10, 30, 24 }));
    for (int n = 0; n < 64; ++n)
        ASSERT_EQ(output.getSample(1, n), n < 10 ? 1.0f : n < 40 ? 2.0f : 3.0f) << "sample " << n;
    ASSERT_EQ(recorder->messages.size(), 1u);
    EXPECT_EQ(recorder->messages[0].position, 10);
    EXPECT_EQ(recorder->mode->getIndex(), 2);
    EXPECT_EQ(plugin->parameterValue(gainId), 3.0);
}

// A change at sample 0 takes effect before the first sample, and one at sample 64 (the block's
// length) lands after the last. Neither splits the block, so there is one span of 64. Sample 63
// still plays 2.0, while the parameter ends at 5.0.
TEST_F(WrappedRecorder, ParameterChangesAtTheEdgesDoNotSplit)
{
    ASSERT_TRUE(plugin->activate(48000.0, 64));
    HostEventList events;
    events.addParameter(0, gainId, 2.0);
    events.addParameter(64, gainId, 5.0);
    const auto output = run(events, 64);

    EXPECT_EQ(recorder->spans, (std::vector<int> { 64 }));
    EXPECT_EQ(output.getSample(0, 63), 2.0f);
    EXPECT_EQ(recorder->gain->get(), 5.0f);
}

// After a CLAP reset, the next block opens on each of the 16 channels with all-sound-off (CC120),
// sustain off (CC64), mod wheel 0 (CC1) and a centred pitch wheel (0, 64). That makes 64 messages
// at sample 0. The following block carries none, so the reset is played once.
TEST_F(WrappedRecorder, ResetSilencesEveryChannelAtTheNextBlock)
{
    ASSERT_TRUE(plugin->activate(48000.0, 64));
    plugin->plugin()->reset(plugin->plugin());
    run(HostEventList(), 64);

    std::vector<RecordingProcessor::Message> expected;
    for (juce::uint8 channel = 0; channel < 16; ++channel)
    {
        expected.push_back({ 0, { static_cast<juce::uint8>(0xB0 | channel), 120, 0 } });
        expected.push_back({ 0, { static_cast<juce::uint8>(0xB0 | channel), 64, 0 } });
        expected.push_back({ 0, { static_cast<juce::uint8>(0xB0 | channel), 1, 0 } });
        expected.push_back({ 0, { static_cast<juce::uint8>(0xE0 | channel), 0, 64 } });
    }
    ASSERT_EQ(recorder->messages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(recorder->messages[i].bytes, expected[i].bytes) << "message " << i;

    run(HostEventList(), 64);
    EXPECT_TRUE(recorder->messages.empty());
}

// One complete host gesture for a single parameter: begin, value, end. The begin and end events
// carry no value, so 0.0 stands for theirs.
std::vector<HostOutputEvents::Event> gestureOf(clap_id id, double value)
{
    return { { CLAP_EVENT_PARAM_GESTURE_BEGIN, id, 0.0 }, { CLAP_EVENT_PARAM_VALUE, id, value },
             { CLAP_EVENT_PARAM_GESTURE_END, id, 0.0 } };
}

// An ASSERT failure here returns from this helper only. The calling test continues, but gtest
// still marks it as failed.
void expectEvents(const std::vector<HostOutputEvents::Event>& actual, const std::vector<HostOutputEvents::Event>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(actual[i].type, expected[i].type) << "event " << i;
        EXPECT_EQ(actual[i].id, expected[i].id) << "event " << i;
        EXPECT_DOUBLE_EQ(actual[i].value, expected[i].value) << "event " << i;
    }
}

// What the editor does when the user drags a control.
void editorDrags(juce::RangedAudioParameter& parameter, float plainValue)
{
    // `setValueNotifyingHost` takes a normalised value, so the plain value is converted first. The
    // begin/end pair is what makes the wrapper report a gesture around it.
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost(parameter.convertTo0to1(plainValue));
    parameter.endChangeGesture();
}

// With no audio running, the editor's change can only reach the host through the main-thread flush
// the plug-in requests.
TEST_F(WrappedRecorder, EditorChangesReachTheHostThroughAFlushWhileInactive)
{
    editorDrags(*recorder->gain, 5.0f);
    plugin->runMainThread(0);   // the plug-in asked for a flush
    expectEvents(plugin->outputEvents(), gestureOf(gainId, 5.0));
}

// While active, the editor's change is carried out in the next process call's output events, and
// it is reported once only: the second block's output is empty.
TEST_F(WrappedRecorder, EditorChangesReachTheHostInTheNextBlockWhileActive)
{
    ASSERT_TRUE(plugin->activate(48000.0, 64));
    editorDrags(*recorder->mode, 1.0f);
    run(HostEventList(), 64);
    expectEvents(plugin->outputEvents(), gestureOf(modeId, 1.0));

    run(HostEventList(), 64);
    EXPECT_TRUE(plugin->outputEvents().empty());
}

// A value the host set, whether through a flush while inactive or in a block while active, reaches
// the processor but is not sent back to the host as output.
TEST_F(WrappedRecorder, TheHostsOwnChangesAreNotEchoed)
{
    plugin->setParameter(gainId, 4.0);   // flushed: inactive
    EXPECT_EQ(recorder->gain->get(), 4.0f);
    EXPECT_TRUE(plugin->outputEvents().empty());

    ASSERT_TRUE(plugin->activate(48000.0, 64));
    HostEventList events;
    events.addParameter(3, gainId, 6.0);
    run(events, 64);
    EXPECT_EQ(recorder->gain->get(), 6.0f);
    EXPECT_TRUE(plugin->outputEvents().empty());
}

// Loading state sets gain back to 7 and asks the host to rescan parameter values. The following
// block reports no per-value events for the restore.
TEST_F(WrappedRecorder, ARestoredStateIsRescannedNotReportedValueByValue)
{
    plugin->setParameter(gainId, 7.0);
    const auto state = plugin->saveState();
    ASSERT_TRUE(state.has_value());
    plugin->setParameter(gainId, 2.0);

    ASSERT_TRUE(plugin->loadState(*state));
    EXPECT_EQ(recorder->gain->get(), 7.0f);
    EXPECT_NE(plugin->requests().parameterRescans & CLAP_PARAM_RESCAN_VALUES, 0u);

    ASSERT_TRUE(plugin->activate(48000.0, 64));
    run(HostEventList(), 64);
    EXPECT_TRUE(plugin->outputEvents().empty());
}

// Processor notices are collected and turned into host requests only when the host runs the main
// thread. A parameter-info change asks for an INFO and TEXT rescan, and a non-parameter state
// change marks the plug-in dirty once.
TEST_F(WrappedRecorder, ProcessorNoticesReachTheHostOnItsMainThread)
{
    recorder->updateHostDisplay(juce::AudioProcessor::ChangeDetails().withParameterInfoChanged(true));
    recorder->updateHostDisplay(juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged(true));
    EXPECT_EQ(plugin->requests().parameterRescans, 0u);

    plugin->runMainThread(0);
    EXPECT_EQ(plugin->requests().parameterRescans, static_cast<std::uint32_t>(CLAP_PARAM_RESCAN_INFO | CLAP_PARAM_RESCAN_TEXT));
    EXPECT_EQ(plugin->requests().markedDirty, 1);
}

// The product's own processor in our wrapper, loaded in-process through the CLAP entry.
struct InProcessKestrune
{
    // The entry is static, so it outlives this object and any module built from it. Each step runs
    // only if the previous one succeeded, and `error` holds the reason when `isOpen` is false.
    InProcessKestrune()
    {
        static const clap_plugin_entry_t entry { kestrune::clap::implementedVersion, kestrune::clap::entryInit,
                                                 kestrune::clap::entryDeinit, kestrune::clap::entryGetFactory };
        module = PluginModule::fromEntry(entry, "in-process", error);
        if (module != nullptr)
            plugin = module->create("", error);
        if (plugin != nullptr)
            processor = dynamic_cast<KestruneProcessor*>(kestrune::clap::Plugin::from(plugin->plugin())->getProcessor());
    }

    bool isOpen() const noexcept { return processor != nullptr; }

    juce::String error;
    std::unique_ptr<PluginModule> module;
    std::unique_ptr<HostedPlugin> plugin;
    KestruneProcessor* processor = nullptr;
};

// The product's own processor in the wrapper, with a sample loaded: what the editor changes goes
// out with the blocks while notes and the host's changes come in. The audio thread allocates and
// frees nothing, and locks only sampleLock (at note-ons), the on-screen keyboard state, and what
// JUCE's own notification of a changed parameter locks (the parameter's and its tree adapter's
// listener lists; JUCE's VST3 wrapper sets host values the same way).
TEST(WrappedKestrune, TheAudioThreadAllocatesNothingAndLocksOnlyWhatTheDesignAllows)
{
    if (! kestrune::test::AudioThreadWatch::isAvailable())
        GTEST_SKIP() << "the audio-thread watch does not run under a sanitizer";

    kestrune::test::TempFolder temp;
    // Points XDG_CONFIG_HOME at the temp folder, so that anything the instance keeps under the
    // user's config directory lands there and not in the real one.
    setenv("XDG_CONFIG_HOME", temp.folder().getFullPathName().toRawUTF8(), 1);
    InProcessKestrune wrapped;
    ASSERT_TRUE(wrapped.isOpen()) << wrapped.error;
    auto& plugin = wrapped.plugin;
    auto* processor = wrapped.processor;

    const auto sample = temp.file("tone.wav");
    ASSERT_TRUE(kestrune::test::writeAudioFile(sample, 2, 48000, 48000.0,
                                               [](int, int n) { return 0.3f * std::sin(0.02f * static_cast<float>(n)); }));
    ASSERT_TRUE(processor->loadSample(0, sample, true));
    auto& tune = *processor->parameters.getParameter("1tune");
    auto& cutoff = *processor->parameters.getParameter("2cutoff");

    // What notifying a change of the parameter locks, whoever changes it.
    std::set<const void*> notificationLocks;
    {
        const kestrune::test::AudioThreadWatch watch;
        cutoff.setValueNotifyingHost(0.5f);
        for (const auto* address : watch.locks())
            notificationLocks.insert(address);
    }
    ASSERT_FALSE(notificationLocks.empty());
    EXPECT_LE(notificationLocks.size(), 2u);
    ASSERT_TRUE(plugin->activate(48000.0, 256));

    // All nine event lists are built before any watch starts, so their allocation is not counted.
    // Each block plays a note-on at 0, sustain on at 50, a cutoff change at 100, a pitch bend at
    // 150, the note-off at 200 and sustain off at 250.
    std::vector<std::unique_ptr<HostEventList>> blocks;
    for (int b = 0; b < 9; ++b)
    {
        auto events = std::make_unique<HostEventList>();
        events->addNoteOn(0, 0, 60 + b, 1.0);
        events->addMidi(50, 0xB0, 64, 127);
        // Cutoff is 500 + b, so the last block (b = 8) leaves it at 508.
        events->addParameter(100, Parameters::idFor("2cutoff"), 500.0 + b);
        events->addMidi(150, 0xE0, 0, 80);
        events->addNoteOff(200, 0, 60 + b);
        events->addMidi(250, 0xB0, 64, 0);
        blocks.push_back(std::move(events));
    }
    juce::AudioBuffer<float> output(2, 256);
    // The first block is processed unwatched; it carries the processor's reports from the sample
    // load.
    plugin->process(output, *blocks.front());   // also reports what loading the sample changed

    std::size_t allocations = 0, frees = 0;
    std::vector<const void*> locks;
    // For blocks 1 to 8, the editor's drag happens on this thread before the watch starts. Only
    // `process` is watched, and its output must carry that drag as one gesture with value b.
    for (int b = 1; b < 9; ++b)
    {
        editorDrags(tune, static_cast<float>(b));
        {
            const kestrune::test::AudioThreadWatch watch;
            plugin->process(output, *blocks[static_cast<size_t>(b)]);
            allocations += watch.allocations();
            frees += watch.frees();
            const auto locked = watch.locks();
            locks.insert(locks.end(), locked.begin(), locked.end());
        }
        expectEvents(plugin->outputEvents(), gestureOf(Parameters::idFor("1tune"), b));
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
    EXPECT_EQ(processor->param(1, "cutoff"), 508.0f);

    const void* sampleLock = &kestrune::test::Access::sampleLock(*processor);
    // The keyboard state's locks are recognised by address falling within the object's bytes, from
    // `keyboard` up to `keyboard + sizeof(juce::MidiKeyboardState)`.
    const auto* keyboard = reinterpret_cast<const char*>(&processor->keyboardState);
    std::size_t sampleLocks = 0, parameterLocks = 0;
    for (const auto* address : locks)
    {
        if (address == sampleLock)
            ++sampleLocks;
        else if (notificationLocks.count(address) != 0)
            ++parameterLocks;
        else
            EXPECT_TRUE(static_cast<const char*>(address) >= keyboard
                        && static_cast<const char*>(address) < keyboard + sizeof(juce::MidiKeyboardState))
                << "a lock that is neither sampleLock, the keyboard state's nor a parameter notification's";
    }
    // 8 watched blocks, each with one note-on that looks at 2 layers, give 16 locks of sampleLock.
    EXPECT_EQ(sampleLocks, 8u * 2);                           // each note-on looks at both layers
    // Each of the 8 watched blocks has one host cutoff change, and each change takes every
    // notification lock once.
    EXPECT_EQ(parameterLocks, 8u * notificationLocks.size());   // each host change, once
}

// A handle dragged and a value typed in the product's own window reach the host as automation:
// one gesture per drag with its values in between, and one for the typed value.
TEST(WrappedKestrune, WindowEditsReachTheHostAsGestures)
{
    kestrune::test::TempFolder temp;
    InProcessKestrune wrapped;
    ASSERT_TRUE(wrapped.isOpen()) << wrapped.error;
    auto& plugin = wrapped.plugin;
    auto* processor = wrapped.processor;
    const auto sample = temp.file("tone.wav");
    ASSERT_TRUE(kestrune::test::writeAudioFile(sample, 1, 10000, 48000.0, [](int, int n) { return n % 2 == 0 ? 0.2f : -0.2f; }));
    // Layer index 1 is the one whose parameter ids start with "2" (waveform2, 2playend, 2tune).
    ASSERT_TRUE(processor->loadSample(1, sample, true));
    // Flushes and reads what loading the sample reported, so that the output checked after the
    // drag holds only the drag's events.
    plugin->runMainThread(0);
    plugin->outputEvents();   // what the load itself reported

    KestruneEditor editor(*processor, temp.file("Appearance.xml"), false);
    // The editor needs a size to lay out its children, otherwise the waveform would have no width
    // to drag across.
    editor.setSize(1100, 729);
    auto* waveform = kestrune::test::findComponent(editor, "waveform2");
    ASSERT_NE(waveform, nullptr);

    // The sample end handle sits at the right end of the view; drag it left in three steps.
    const auto right = static_cast<float>(waveform->getWidth() - 10);
    waveform->mouseDown(kestrune::test::mouseAt(*waveform, { right, 60.0f }));
    for (const float x : { 400.0f, 300.0f, 200.0f })
        waveform->mouseDrag(kestrune::test::mouseAt(*waveform, { x, 60.0f }, juce::ModifierKeys::leftButtonModifier, true));
    waveform->mouseUp(kestrune::test::mouseAt(*waveform, { 200.0f, 60.0f }, {}, true));
    plugin->runMainThread(0);

    const auto playend = Parameters::idFor("2playend");
    const auto& events = plugin->outputEvents();
    // At least a begin, one value and an end. Every event must be for playend, and the last value
    // before the end is the one the processor kept.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(events.back().type, CLAP_EVENT_PARAM_GESTURE_END);
    for (const auto& event : events)
        EXPECT_EQ(event.id, playend);
    EXPECT_NEAR(events[events.size() - 2].value, processor->param(1, "playend"), 1e-6);
    // Dragging from near the right edge to x = 200 must move the end to below half the sample.
    EXPECT_LT(processor->param(1, "playend"), 0.5f);

    // A value typed into a box (the box commits it as the slider's value, as here): one gesture
    // with the typed value, and nothing else.
    auto* tune = dynamic_cast<juce::Slider*>(kestrune::test::findComponent(editor, "tune"));
    ASSERT_NE(tune, nullptr);
    // Selects layer index 1, so the shared "tune" slider edits 2tune.
    editor.selectLayer(1);
    tune->setValue(tune->getValueFromText("7"), juce::sendNotificationSync);
    plugin->runMainThread(0);
    expectEvents(plugin->outputEvents(), gestureOf(Parameters::idFor("2tune"), 7.0));
}

// The hints ask for a 4:3 ratio. `adjust_size` fits the largest 4:3 size within the request, then
// clamps it between 400 x 300 and 1600 x 1200. For example, 1000 x 600 is limited by its height to
// 800 x 600, 1000 x 900 by its width to 1000 x 750, 2000 x 2000 gives 2000 x 1500 and clamps to
// 1600 x 1200, and 100 x 100 gives 100 x 75 and clamps up to 400 x 300.
TEST_F(WrappedRecorder, AResizableEditorResizesWithinItsConstrainer)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no X display (run under xvfb-run)";

    const auto* p = plugin->plugin();
    const auto* gui = plugin->extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
    EXPECT_TRUE(gui->can_resize(p));
    clap_gui_resize_hints_t hints {};
    ASSERT_TRUE(gui->get_resize_hints(p, &hints));
    EXPECT_TRUE(hints.can_resize_horizontally && hints.can_resize_vertically && hints.preserve_aspect_ratio);
    EXPECT_EQ(hints.aspect_ratio_width, 4u);
    EXPECT_EQ(hints.aspect_ratio_height, 3u);

    struct Adjustment
    {
        std::uint32_t width, height, expectedWidth, expectedHeight;
    };
    for (const auto& a : { Adjustment { 2000, 2000, 1600, 1200 }, Adjustment { 100, 100, 400, 300 },
                           Adjustment { 1000, 600, 800, 600 }, Adjustment { 1000, 900, 1000, 750 } })
    {
        auto width = a.width, height = a.height;
        ASSERT_TRUE(gui->adjust_size(p, &width, &height));
        EXPECT_EQ(width, a.expectedWidth) << a.width << " x " << a.height;
        EXPECT_EQ(height, a.expectedHeight) << a.width << " x " << a.height;
    }

    std::uint32_t width = 0, height = 0;
    // A size the host sets is applied without the plug-in asking the host for a resize in return.
    ASSERT_TRUE(gui->set_size(p, 1200, 900));
    ASSERT_TRUE(gui->get_size(p, &width, &height));
    EXPECT_EQ(width, 1200u);
    EXPECT_EQ(height, 900u);
    EXPECT_EQ(plugin->requests().resizes, 0);   // the host's own size is not requested back

    // The editor resizes itself: the host is asked for a window to match.
    recorder->getActiveEditor()->setSize(480, 360);
    EXPECT_EQ(plugin->requests().resizes, 1);
    EXPECT_EQ(plugin->requests().resizeWidth, 480u);
    EXPECT_EQ(plugin->requests().resizeHeight, 360u);
    // Destroying the GUI also deletes the processor's editor.
    gui->destroy(p);
    EXPECT_EQ(recorder->getActiveEditor(), nullptr);
}

// Per-row host options, and whether the wrapper should then watch file descriptors and/or run a
// timer to drive JUCE's message loop.
struct LoopCase
{
    const char* name;
    PluginModule::HostOptions options;
    bool descriptorsWatched;
    bool timerRunning;
};

class HostDrivenLoop : public WrappedRecorder, public testing::WithParamInterface<LoopCase>
{
};

// `open` replaces the default instance created in `SetUp` with one given this row's host options.
TEST_P(HostDrivenLoop, JuceMessagesRunOnTheHostsMainThread)
{
    SCOPED_TRACE(GetParam().name);
    open(GetParam().options);
    EXPECT_EQ(plugin->watchedDescriptors() > 0, GetParam().descriptorsWatched);
    EXPECT_EQ(plugin->runningTimers() > 0, GetParam().timerRunning);

    bool ran = false;
    // The callback can only run if the wrapper services JUCE's message queue from the host's
    // main-thread callbacks. The loop turns the main thread up to 50 times until the callback has
    // run.
    juce::MessageManager::callAsync([&ran] { ran = true; });
    for (int i = 0; i < 50 && ! ran; ++i)
        plugin->runMainThread(10);
    EXPECT_TRUE(ran);
}

// With both options offered, the rows expect descriptors to be watched and no timer to run. A
// timer appears only when it is the sole option.
INSTANTIATE_TEST_SUITE_P(Hosts, HostDrivenLoop,
                         testing::Values(LoopCase { "descriptors", { true, true }, true, false },
                                         LoopCase { "descriptors only", { true, false }, true, false },
                                         LoopCase { "timer only", { false, true }, false, true }));

// Streams that move at most `step` bytes per call, or fail with `failure`.
struct TestStream
{
    // The default step is far above the 40000-byte payload, so one call moves everything.
    std::int64_t step = 1 << 30;
    // When set, every call returns this value and moves no data: -1 stands for an error and 0 for
    // no progress.
    std::optional<std::int64_t> failure;   // what every call returns instead
    // Makes each call report more bytes than it was asked to move.
    bool claimsTooMuch = false;
    juce::MemoryBlock data;
    std::size_t position = 0;

    clap_ostream_t writer()
    {
        return { this, [](const clap_ostream_t* s, const void* buffer, std::uint64_t size) -> std::int64_t {
                     auto& self = *static_cast<TestStream*>(s->ctx);
                     if (self.failure)
                         return *self.failure;
                     // With step 7, a 40000-byte write takes 5715 calls, the last one moving 3
                     // bytes, so `writeWholeStream` must loop until all bytes are written.
                     const auto count = std::min<std::uint64_t>(size, static_cast<std::uint64_t>(self.step));
                     self.data.append(buffer, count);
                     // With `claimsTooMuch`, the reported count is the bytes moved plus the full
                     // request, which is always larger than the request.
                     return static_cast<std::int64_t>(count + (self.claimsTooMuch ? size : 0));
                 } };
    }

    clap_istream_t reader()
    {
        return { this, [](const clap_istream_t* s, void* buffer, std::uint64_t size) -> std::int64_t {
                     auto& self = *static_cast<TestStream*>(s->ctx);
                     if (self.failure)
                         return *self.failure;
                     // The count is capped by the request, the step and what is left to read, so
                     // at the end of the data it is 0.
                     const auto count = std::min<std::uint64_t>(
                         { size, static_cast<std::uint64_t>(self.step), self.data.getSize() - self.position });
                     std::memcpy(buffer, static_cast<const char*>(self.data.getData()) + self.position, count);
                     self.position += count;
                     // The extra count is added only when bytes were read, so the end of the
                     // stream still reads as 0.
                     return static_cast<std::int64_t>(count + (self.claimsTooMuch && count > 0 ? size : 0));
                 } };
    }
};

struct StreamCase
{
    const char* name;
    std::int64_t step;
    std::optional<std::int64_t> failure;
    bool claimsTooMuch;
    bool succeeds;
};

class WholeStreams : public testing::TestWithParam<StreamCase>
{
protected:
    // 40000 bytes, each the first byte in memory of its counter value, so the contents vary and a
    // misplaced chunk would show.
    static juce::MemoryBlock payload()
    {
        juce::MemoryBlock block;
        for (int i = 0; i < 40000; ++i)
            block.append(&i, 1);
        return block;
    }
};

TEST_P(WholeStreams, WriteEverythingOrFail)
{
    const auto& c = GetParam();
    // Aggregate order: step, failure, claimsTooMuch, data, position.
    TestStream stream { c.step, c.failure, c.claimsTooMuch, {}, 0 };
    const auto data = payload();
    const auto writer = stream.writer();
    EXPECT_EQ(kestrune::clap::writeWholeStream(&writer, data.getData(), data.getSize()), c.succeeds) << c.name;
    if (c.succeeds)
    {
        EXPECT_EQ(stream.data, data) << c.name;
    }
}

TEST_P(WholeStreams, ReadEverythingOrFail)
{
    const auto& c = GetParam();
    TestStream stream { c.step, c.failure, c.claimsTooMuch, payload(), 0 };
    juce::MemoryBlock read;
    const auto reader = stream.reader();
    // For a reader, no bytes means the end: such a stream holds an empty state.
    const bool endsAtOnce = c.failure == 0;
    // The 1 MiB limit is far above the 40000-byte payload, so the limit plays no part in these
    // rows.
    EXPECT_EQ(kestrune::clap::readWholeStream(&reader, read, 1 << 20), c.succeeds || endsAtOnce) << c.name;
    if (c.succeeds)
    {
        EXPECT_EQ(read, payload()) << c.name;
    }
    if (endsAtOnce)
    {
        EXPECT_EQ(read.getSize(), 0u) << c.name;
    }
}

// One byte, seven bytes and everything per call must all succeed. An error fails both ways; no
// progress fails to write and reads as empty; and over-reporting fails both ways.
INSTANTIATE_TEST_SUITE_P(Cases, WholeStreams,
                         testing::Values(StreamCase { "a byte per call", 1, std::nullopt, false, true },
                                         StreamCase { "seven bytes per call", 7, std::nullopt, false, true },
                                         StreamCase { "all at once", 1 << 30, std::nullopt, false, true },
                                         StreamCase { "an error", 1, -1, false, false },
                                         StreamCase { "no progress", 1, 0, false, false },
                                         StreamCase { "more than asked for", 1 << 30, std::nullopt, true, false }));

// A null stream, a stream without a write function, and 101 bytes offered against a 100-byte limit
// must all be refused.
TEST(WholeStreams, RefuseNullStreamsAndOversizedInput)
{
    juce::MemoryBlock read;
    EXPECT_FALSE(kestrune::clap::writeWholeStream(nullptr, "x", 1));
    EXPECT_FALSE(kestrune::clap::readWholeStream(nullptr, read, 100));
    const clap_ostream_t noWrite { nullptr, nullptr };
    EXPECT_FALSE(kestrune::clap::writeWholeStream(&noWrite, "x", 1));

    TestStream stream;
    // `setSize` with `true` zero-fills the data, so the stream reads 101 zero bytes, one more than
    // the limit allows.
    stream.data.setSize(101, true);
    const auto reader = stream.reader();
    EXPECT_FALSE(kestrune::clap::readWholeStream(&reader, read, 100));
}
} // namespace
