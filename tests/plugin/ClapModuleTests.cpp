// Kestrune.clap loaded with dlopen and driven through the CLAP ABI alone, as a host does.
#include "ClapModuleFixture.h"
#include "engine/ExactlyEqual.h"
#include "plugin/Identity.h"
#include "plugin/clap/ClapParameters.h"
#include "support/AudioThreadWatch.h"
#include "support/ProcessorFixture.h"

#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>

#include <cmath>
#include <set>

namespace
{
using kestrune::clap::HostedPlugin;
using kestrune::clap::HostEventList;
using kestrune::clap::PluginModule;
using KestruneClap = kestrune::test::ClapModuleFixture;

// Turns a parameter's string id into the numeric CLAP id through the plug-in's own mapping, so the
// tests below can name parameters the way the processor does.
clap_id idOf(const char* parameterId)
{
    return kestrune::clap::Parameters::idFor(parameterId);
}

TEST_F(KestruneClap, EntryAndFactoryDescribeOnePlugin)
{
    const auto& entry = module->entry();
    EXPECT_EQ(entry.clap_version.major, 1u);
    EXPECT_EQ(entry.clap_version.minor, 2u);
    EXPECT_EQ(entry.clap_version.revision, 10u);
    // A null factory id gets nothing back, and neither does the preset-discovery factory, which
    // the plug-in does not offer.
    EXPECT_EQ(entry.get_factory(nullptr), nullptr);
    EXPECT_EQ(entry.get_factory("clap.preset-discovery-factory"), nullptr);

    const auto* factory = module->factory();
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(factory->get_plugin_count(factory), 1u);
    // The module holds exactly one plug-in, so index 1 is already past the end and must give null
    // rather than read beyond the list.
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);

    const auto* d = factory->get_plugin_descriptor(factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(d->clap_version.minor, 2u);
    EXPECT_EQ(d->clap_version.revision, 10u);
    EXPECT_STREQ(d->id, "audio.quenmoor.kestrune");
    EXPECT_STREQ(d->name, "Kestrune");
    EXPECT_STREQ(d->vendor, "Quenmoor Audio");
    EXPECT_STREQ(d->url, "");
    EXPECT_STREQ(d->manual_url, "");
    EXPECT_STREQ(d->support_url, "");
    EXPECT_STREQ(d->version, kestrune::identity::versionString);
    EXPECT_STREQ(d->description, "Kestrune");
    // The features list ends at a null entry, which is why the fourth slot is checked for null
    // after the three named features.
    ASSERT_NE(d->features, nullptr);
    EXPECT_STREQ(d->features[0], "instrument");
    EXPECT_STREQ(d->features[1], "sampler");
    EXPECT_STREQ(d->features[2], "stereo");
    EXPECT_EQ(d->features[3], nullptr);

    // Wrong id, no host: no instance.
    clap_host_t host {};
    // The host struct is zeroed apart from its version, which is enough to show that the id check
    // alone refuses the first two calls.
    host.clap_version = CLAP_VERSION;
    EXPECT_EQ(factory->create_plugin(factory, &host, "audio.quenmoor.other"), nullptr);
    EXPECT_EQ(factory->create_plugin(factory, &host, nullptr), nullptr);
    // A null host is refused even with the right id.
    EXPECT_EQ(factory->create_plugin(factory, nullptr, d->id), nullptr);
}

TEST_F(KestruneClap, OffersItsExtensions)
{
    auto& plugin = create();
    for (const char* id : { CLAP_EXT_AUDIO_PORTS, CLAP_EXT_NOTE_PORTS, CLAP_EXT_PARAMS, CLAP_EXT_STATE, CLAP_EXT_LATENCY,
                            CLAP_EXT_TAIL, CLAP_EXT_GUI, CLAP_EXT_TIMER_SUPPORT, CLAP_EXT_POSIX_FD_SUPPORT })
        EXPECT_NE(plugin.extension<void>(id), nullptr) << id;
    // An extension id the plug-in does not know gives null instead of some other table.
    EXPECT_EQ(plugin.extension<void>("clap.render"), nullptr);

    const auto* p = plugin.plugin();
    const auto* audio = plugin.extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    // An instrument with no audio input: the count for inputs is zero and for outputs one.
    EXPECT_EQ(audio->count(p, true), 0u);
    ASSERT_EQ(audio->count(p, false), 1u);
    clap_audio_port_info_t port {};
    ASSERT_TRUE(audio->get(p, 0, false, &port));
    EXPECT_EQ(port.channel_count, 2u);
    EXPECT_EQ(port.flags & CLAP_AUDIO_PORT_IS_MAIN, static_cast<std::uint32_t>(CLAP_AUDIO_PORT_IS_MAIN));
    EXPECT_STREQ(port.port_type, CLAP_PORT_STEREO);
    // CLAP_INVALID_ID here means the output is not paired with any input for in-place processing.
    EXPECT_EQ(port.in_place_pair, CLAP_INVALID_ID);

    const auto* notes = plugin.extension<clap_plugin_note_ports_t>(CLAP_EXT_NOTE_PORTS);
    // Note ports run the other way from audio: one input for notes and no output.
    EXPECT_EQ(notes->count(p, false), 0u);
    ASSERT_EQ(notes->count(p, true), 1u);
    clap_note_port_info_t notePort {};
    ASSERT_TRUE(notes->get(p, 0, true, &notePort));
    EXPECT_EQ(notePort.supported_dialects, static_cast<std::uint32_t>(CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI));
    EXPECT_EQ(notePort.preferred_dialect, static_cast<std::uint32_t>(CLAP_NOTE_DIALECT_CLAP));

    // Latency is asked before activation and is zero.
    EXPECT_EQ(plugin.extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY)->get(p), 0u);
    ASSERT_TRUE(plugin.activate(48000.0, 512));
    // The tail is reported in samples once a rate is known: 10 seconds at 48000 Hz gives 480000.
    EXPECT_EQ(plugin.extension<clap_plugin_tail_t>(CLAP_EXT_TAIL)->get(p), 480000u);
}

TEST_F(KestruneClap, ParametersInTreeOrderWithStableIds)
{
    auto& plugin = create();
    const auto parameters = plugin.parameters();
    // The count must match the processor's parameter list exactly, because the loop below pairs
    // each CLAP parameter with the processor parameter at the same index.
    ASSERT_EQ(parameters.size(), 119u);

    // A processor built directly in the test supplies the expected names, ranges and defaults to
    // compare against.
    kestrune::test::ProcessorFixture reference;
    const auto& expected = reference.processor->getParameters();
    std::set<clap_id> ids;
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto& info = parameters[i];
        // The cast expects every processor parameter to be ranged; the trace names the parameter
        // in any failure.
        auto* ours = dynamic_cast<juce::RangedAudioParameter*>(expected[static_cast<int>(i)]);
        SCOPED_TRACE(ours->paramID);

        // The id hosts already know from VST3 for the same parameter.
        EXPECT_EQ(info.id, static_cast<clap_id>(ours->paramID.hashCode() & 0x7fffffff));
        ids.insert(info.id);
        // The processor name is taken at up to 100 characters before the comparison.
        EXPECT_EQ(juce::String::fromUTF8(info.name), ours->getName(100));
        EXPECT_STREQ(info.module, "");
        EXPECT_DOUBLE_EQ(info.min_value, ours->getNormalisableRange().start);
        EXPECT_DOUBLE_EQ(info.max_value, ours->getNormalisableRange().end);
        // The processor keeps its default normalised to 0..1, so it is converted back into the
        // real range before the comparison; 1e-6 allows for float rounding.
        EXPECT_NEAR(info.default_value, ours->convertFrom0to1(ours->getDefaultValue()), 1e-6);
        EXPECT_NE(info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);
        const bool whole = kestrune::exactlyEqual(ours->getNormalisableRange().interval, 1.0f);
        // A parameter counts as stepped exactly when its range interval is 1, and CLAP must flag
        // it so.
        EXPECT_EQ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, whole);
        EXPECT_EQ(info.cookie, nullptr);
    }
    // A set of 119 ids means no two parameters hashed to the same id.
    EXPECT_EQ(ids.size(), 119u);

    // Ids are stored in host projects: these numbers must never change.
    EXPECT_EQ(parameters[0].id, 48758931u);      // 1root
    EXPECT_EQ(parameters[14].id, 48824233u);     // 1tune
    EXPECT_EQ(parameters[111].id, 254302645u);   // 2alfowheel
    EXPECT_EQ(parameters[112].id, 1999273572u);  // playbackQuality
    EXPECT_EQ(parameters[113].id, 48615882u);    // 1mute
    EXPECT_EQ(parameters[118].id, 1994551028u);  // 2exitloop
}

TEST_F(KestruneClap, ParameterTextsRoundTrip)
{
    auto& plugin = create();
    for (const auto& info : plugin.parameters())
    {
        SCOPED_TRACE(info.name);
        // A value 37% of the way through the range tests a point that is neither an end nor,
        // usually, the default.
        const double middle = info.min_value + (info.max_value - info.min_value) * 0.37;
        for (const double value : { info.min_value, info.max_value, info.default_value, middle })
        {
            const auto text = plugin.valueToText(info.id, value);
            ASSERT_TRUE(text.has_value());
            const auto parsed = plugin.textToValue(info.id, *text);
            ASSERT_TRUE(parsed.has_value());
            // The check is on text, not value: formatting may round, so what must hold is that the
            // parsed value prints as the same text again.
            EXPECT_EQ(plugin.valueToText(info.id, *parsed), text) << *text;
        }
    }

    // Choice parameters print their item names, and the name parses back to the item's index.
    EXPECT_EQ(plugin.valueToText(idOf("playbackQuality"), 1.0), juce::String("High quality"));
    EXPECT_EQ(plugin.textToValue(idOf("playbackQuality"), "High quality"), 1.0);
    EXPECT_EQ(plugin.valueToText(idOf("1mute"), 1.0), juce::String("On"));
    EXPECT_EQ(plugin.textToValue(idOf("1tune"), "-12.5"), -12.5);
    // An id that no parameter has gives no text and no value rather than a default.
    EXPECT_FALSE(plugin.valueToText(12345, 0.0).has_value());
    EXPECT_FALSE(plugin.textToValue(12345, "1").has_value());
}

TEST_F(KestruneClap, HostValuesReachTheParameters)
{
    auto& plugin = create();
    plugin.setParameter(idOf("1tune"), 7.25);
    plugin.setParameter(idOf("playbackQuality"), 1.0);
    // 40.4 on a stepped parameter is stored as 40.
    plugin.setParameter(idOf("2keylo"), 40.4);   // stepped: snaps
    // 1e9 is far above the range and is stored as the maximum, 20000.
    plugin.setParameter(idOf("1cutoff"), 1.0e9);  // out of range: clamps
    EXPECT_EQ(plugin.parameterValue(idOf("1tune")), 7.25);
    EXPECT_EQ(plugin.parameterValue(idOf("playbackQuality")), 1.0);
    EXPECT_EQ(plugin.parameterValue(idOf("2keylo")), 40.0);
    EXPECT_EQ(plugin.parameterValue(idOf("1cutoff")), 20000.0);
    // Values the host sets itself are not echoed back to it as output events.
    EXPECT_TRUE(plugin.outputEvents().empty());

    ASSERT_TRUE(plugin.activate(44100.0, 64));
    HostEventList events;
    // The change arrives as an event at sample 20 of a 64-sample block and is applied during
    // process.
    events.addParameter(20, idOf("1tune"), -3.0);
    juce::AudioBuffer<float> output(2, 64);
    EXPECT_EQ(plugin.process(output, events), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(plugin.parameterValue(idOf("1tune")), -3.0);
    // The events list is read again after processing: a value the host sent in a block is not
    // echoed either.
    EXPECT_TRUE(plugin.outputEvents().empty());
}

struct Activation
{
    // Sample rate in Hz passed to activate.
    double rate;
    // Frame count used for activation and for the output buffer.
    std::uint32_t block;
};

// The fixture run once for each Activation value given below.
class KestruneClapActivation : public kestrune::test::ClapModuleFixture, public testing::WithParamInterface<Activation>
{
};

TEST_P(KestruneClapActivation, RendersSilenceWithoutASample)
{
    const auto [rate, block] = GetParam();
    auto& plugin = create();
    ASSERT_TRUE(plugin.activate(rate, block));
    EXPECT_EQ(plugin.extension<clap_plugin_tail_t>(CLAP_EXT_TAIL)->get(plugin.plugin()),
              static_cast<std::uint32_t>(std::lround(10.0 * rate)));

    juce::AudioBuffer<float> output(2, static_cast<int>(block));
    // Runs at least 8192 samples, and at least 4 blocks: block 1 gives 8192 blocks, 64 gives 128,
    // and 4096 would give 2 so it becomes 4.
    const int blocks = std::max(4, static_cast<int>(8192 / block));
    for (int b = 0; b < blocks; ++b)
    {
        HostEventList events;
        if (b == 0)
        {
            events.addNoteOn(0, 0, 60, 1.0);
            // The second note starts half-way into the first block; with a block of 1, block / 2
            // is 0 and both notes fall on frame 0.
            events.addNoteOn(block / 2, 1, 64, 0.8);
        }
        if (b == blocks - 1)
            events.addNoteOff(block - 1, 0, 60);
        // Multiplying by NaN makes every sample NaN, and NaN never equals 0, so any sample the
        // plug-in fails to write shows up in the check below.
        output.applyGain(std::numeric_limits<float>::quiet_NaN());   // anything the plug-in leaves shows
        ASSERT_EQ(plugin.process(output, events), CLAP_PROCESS_CONTINUE);
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < output.getNumSamples(); ++n)
                ASSERT_EQ(output.getSample(c, n), 0.0f) << "block " << b << ", channel " << c << ", sample " << n;
    }
    plugin.deactivate();
    // Activation must succeed again after a deactivation, not only the first time.
    ASSERT_TRUE(plugin.activate(rate, block));   // again after deactivation
}

// Each of three rates with each of three block sizes, nine runs in all.
INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, KestruneClapActivation,
                         testing::Values(Activation { 44100.0, 1 }, Activation { 44100.0, 64 }, Activation { 44100.0, 4096 },
                                         Activation { 48000.0, 1 }, Activation { 48000.0, 64 }, Activation { 48000.0, 4096 },
                                         Activation { 96000.0, 1 }, Activation { 96000.0, 64 }, Activation { 96000.0, 4096 }));

TEST_F(KestruneClap, ProcessAllocatesAndFreesNothing)
{
    // Under a sanitizer the watch cannot count allocations, so the test is skipped instead of
    // failing.
    if (! kestrune::test::AudioThreadWatch::isAvailable())
        GTEST_SKIP() << "the audio-thread watch does not run under a sanitizer";

    auto& plugin = create();
    ASSERT_TRUE(plugin.activate(48000.0, 256));

    // Every events list is built before the watch starts, so building them is not counted against
    // process.
    std::vector<std::unique_ptr<HostEventList>> blocks;
    for (int b = 0; b < 16; ++b)
    {
        auto events = std::make_unique<HostEventList>();
        // Each block uses a different key, 60 to 75, and a different tune value, 0 to 7.5 in steps
        // of 0.5.
        events->addNoteOn(3, 0, 60 + b, 0.9);
        events->addParameter(10, idOf("1tune"), b * 0.5);
        // Controller 1 at b * 8 stays within MIDI's 0..127: the largest value is 15 * 8 = 120.
        events->addMidi(20, 0xB0, 1, static_cast<std::uint8_t>(b * 8));   // modulation wheel
        events->addMidi(30, 0xE0, 0, 70);                                   // pitch wheel
        // The sustain pedal goes down on even blocks and up on odd ones, as the quality switches
        // between 0 and 1.
        events->addMidi(40, 0xB0, 64, b % 2 == 0 ? 127 : 0);               // sustain pedal
        events->addParameter(50, idOf("playbackQuality"), b % 2);
        events->addNoteOff(200, 0, 60 + b);
        // -1 is CLAP's wildcard, so these two events address every note instead of one.
        events->addNoteOff(210, -1, -1);
        events->addNoteChoke(220, -1, -1);
        blocks.push_back(std::move(events));
    }
    juce::AudioBuffer<float> output(2, 256);
    // The first blocks run before the watch starts, so anything the plug-in sets up on first use
    // is not counted.
    for (int b = 0; b < 4; ++b)   // warm up
        plugin.process(output, *blocks[static_cast<size_t>(b)]);

    const kestrune::test::AudioThreadWatch scope;
    for (const auto& events : blocks)
    {
        plugin.process(output, *events);
        // reset runs inside the watch as well, so it too must neither allocate nor free.
        plugin.plugin()->reset(plugin.plugin());
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
}

class KestruneClapState : public kestrune::test::ClapModuleFixture, public testing::WithParamInterface<std::size_t>
{
};

TEST_P(KestruneClapState, SavedStateLoadsBackToTheSameBytes)
{
    // The stream chunk size given to both save and load.
    const auto bytesPerCall = GetParam();
    auto& first = create();
    first.setParameter(idOf("1tune"), 5.5);
    first.setParameter(idOf("2level"), 0.25);
    first.setParameter(idOf("playbackQuality"), 1.0);
    first.setParameter(idOf("2exitloop"), 1.0);
    const auto saved = first.saveState(bytesPerCall);
    ASSERT_TRUE(saved.has_value());
    ASSERT_GT(saved->getSize(), 0u);
    // Saving again with no limit gives the same bytes, so the result does not depend on how the
    // stream was cut.
    EXPECT_EQ(first.saveState(), saved);

    auto& second = create();
    // A fresh instance saves different bytes, so the equality after loading shows the load took
    // effect.
    EXPECT_NE(second.saveState(), saved);
    ASSERT_TRUE(second.loadState(*saved, bytesPerCall));
    EXPECT_EQ(second.saveState(), saved);
    EXPECT_EQ(second.parameterValue(idOf("1tune")), 5.5);
    EXPECT_EQ(second.parameterValue(idOf("2exitloop")), 1.0);
    // After a load the plug-in asks the host to read its parameter values again.
    EXPECT_NE(second.requests().parameterRescans & CLAP_PARAM_RESCAN_VALUES, 0u);
}

// 1 and 7 bytes split the state across many short stream calls; SIZE_MAX puts no limit on them.
INSTANTIATE_TEST_SUITE_P(BytesPerStreamCall, KestruneClapState, testing::Values(std::size_t { 1 }, std::size_t { 7 }, SIZE_MAX));

TEST_F(KestruneClap, StateLoadRefusesBrokenStreams)
{
    auto& plugin = create();
    const auto* state = plugin.extension<clap_plugin_state_t>(CLAP_EXT_STATE);
    const auto* p = plugin.plugin();
    // Null streams and an empty block are refused without touching the instance.
    EXPECT_FALSE(state->load(p, nullptr));
    EXPECT_FALSE(state->save(p, nullptr));
    EXPECT_FALSE(plugin.loadState(juce::MemoryBlock()));

    // A read that returns -1 reports a stream error, and load must give up; a write that returns
    // -1 likewise fails save.
    const clap_istream_t failing { nullptr, [](const clap_istream_t*, void*, std::uint64_t) -> std::int64_t { return -1; } };
    EXPECT_FALSE(state->load(p, &failing));
    const clap_ostream_t refusing { nullptr, [](const clap_ostream_t*, const void*, std::uint64_t) -> std::int64_t { return -1; } };
    EXPECT_FALSE(state->save(p, &refusing));

    // Whatever it was given, the instance still saves and works.
    juce::MemoryBlock garbage;
    // 300 zero bytes; whatever load returns for them is not checked, only that the instance still
    // saves afterwards.
    garbage.setSize(300, true);
    plugin.loadState(garbage);
    EXPECT_TRUE(plugin.saveState().has_value());
}

TEST_F(KestruneClap, StateLoadSaysWhetherTheStateWasTaken)
{
    auto& plugin = create();
    plugin.setParameter(idOf("1tune"), 3.0);
    const auto valid = plugin.saveState();
    ASSERT_TRUE(valid.has_value());
    plugin.setParameter(idOf("1tune"), -2.0);
    // The state before the refused loads, with tune at -2, which each refusal must leave exactly
    // as it was.
    const auto before = plugin.saveState();

    const auto noise = [](std::size_t size) {
        juce::MemoryBlock bytes(size);
        // The generator is seeded by the size, so each case gets the same bytes on every run.
        juce::Random(static_cast<juce::int64>(size)).fillBitsRandomly(bytes.getData(), bytes.getSize());
        return bytes;
    };
    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
    };
    const Case refused[] = {
        { "ten random bytes", noise(10) },
        { "a megabyte of random bytes", noise(1u << 20) },
        { "the first half of a state", juce::MemoryBlock(valid->getData(), valid->getSize() / 2) },
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(plugin.loadState(c.data));
        EXPECT_EQ(plugin.saveState(), before);
    }
    // The refused loads asked for no rescan, since no value changed.
    EXPECT_EQ(plugin.requests().parameterRescans, 0u);   // nothing changed, nothing to read again

    EXPECT_TRUE(plugin.loadState(*valid));
    // The valid state still loads after all the refusals and brings tune back to 3.
    EXPECT_EQ(plugin.parameterValue(idOf("1tune")), 3.0);
}

// Every other host mistake we know of, one after another on one instance: nothing may crash, and
// the instance keeps working afterwards.
TEST_F(KestruneClap, SurvivesAMisbehavingHost)
{
    auto& plugin = create();
    const auto* p = plugin.plugin();

    // Calls with no instance.
    EXPECT_FALSE(p->init(nullptr));
    EXPECT_FALSE(p->activate(nullptr, 48000.0, 1, 64));
    p->deactivate(nullptr);
    EXPECT_FALSE(p->start_processing(nullptr));
    p->stop_processing(nullptr);
    p->reset(nullptr);
    // Process with neither an instance nor a block reports an error instead of reading through
    // null.
    EXPECT_EQ(p->process(nullptr, nullptr), CLAP_PROCESS_ERROR);
    EXPECT_EQ(p->get_extension(nullptr, CLAP_EXT_PARAMS), nullptr);
    p->on_main_thread(nullptr);
    // A null extension id on a real instance gives null.
    EXPECT_EQ(p->get_extension(p, nullptr), nullptr);
    // Calling init again on an initialised instance still succeeds.
    EXPECT_TRUE(p->init(p));   // twice

    // Processing before activation, and with nothing to process.
    juce::AudioBuffer<float> output(2, 64);
    HostEventList none;
    // Before activation there is nowhere to render, so process reports an error.
    EXPECT_EQ(plugin.process(output, none), CLAP_PROCESS_ERROR);
    EXPECT_EQ(p->process(p, nullptr), CLAP_PROCESS_ERROR);
    // Processing cannot start before activation, while reset and deactivate on an inactive
    // instance simply do nothing harmful.
    EXPECT_FALSE(p->start_processing(p));
    p->reset(p);
    p->deactivate(p);

    // Unusable activations.
    EXPECT_FALSE(p->activate(p, 0.0, 1, 64));
    EXPECT_FALSE(p->activate(p, -44100.0, 1, 64));
    EXPECT_FALSE(p->activate(p, std::numeric_limits<double>::quiet_NaN(), 1, 64));
    // A zero sample rate, a negative or NaN rate, or a maximum of zero frames makes activation
    // fail.
    EXPECT_FALSE(p->activate(p, 48000.0, 1, 0));
    ASSERT_TRUE(p->activate(p, 48000.0, 64, 64));
    // Activating again while active still succeeds.
    EXPECT_TRUE(p->activate(p, 48000.0, 64, 64));   // again while active
    EXPECT_TRUE(p->start_processing(p));

    // Blocks without events lists, with unusable outputs, too long or empty.
    float left[64] {}, right[64] {};
    float* channels[] = { left, right };
    clap_audio_buffer_t buffer {};
    buffer.data32 = channels;
    buffer.channel_count = 2;
    clap_process_t block {};
    block.frames_count = 64;
    block.audio_outputs = &buffer;
    block.audio_outputs_count = 1;
    // A block without event lists is processed normally.
    EXPECT_EQ(p->process(p, &block), CLAP_PROCESS_CONTINUE);
    const clap_input_events_t broken { nullptr, nullptr, nullptr };
    // Event lists whose function pointers are null are treated as empty.
    const clap_output_events_t brokenOut { nullptr, nullptr };
    block.in_events = &broken;
    block.out_events = &brokenOut;
    EXPECT_EQ(p->process(p, &block), CLAP_PROCESS_CONTINUE);
    block.frames_count = 0;
    // A block of zero frames is accepted.
    EXPECT_EQ(p->process(p, &block), CLAP_PROCESS_CONTINUE);
    block.frames_count = 64;

    // A marker value in the output shows whether the plug-in clears the buffer even when it
    // refuses it.
    left[5] = 1.0f;
    buffer.channel_count = 1;
    // One channel where two are needed is an error, yet the sample set above is zeroed all the
    // same.
    EXPECT_EQ(p->process(p, &block), CLAP_PROCESS_ERROR);
    EXPECT_EQ(left[5], 0.0f);   // cleared all the same
    // A null channel pointer, a null channel array, null outputs and a zero output count each give
    // an error.
    channels[1] = nullptr;
    buffer.channel_count = 2;
    EXPECT_EQ(p->process(p, &block), CLAP_PROCESS_ERROR);
    buffer.data32 = nullptr;
    EXPECT_EQ(p->process(p, &block), CLAP_PROCESS_ERROR);
    block.audio_outputs = nullptr;
    EXPECT_EQ(p->process(p, &block), CLAP_PROCESS_ERROR);
    block.audio_outputs_count = 0;
    EXPECT_EQ(p->process(p, &block), CLAP_PROCESS_ERROR);

    // Events that make no sense.
    HostEventList odd;
    // A note with an out-of-range second argument, one with key 999 and one with infinite
    // velocity.
    odd.addNoteOn(5, 200, 60, 1.0);
    odd.addNoteOn(5, 0, 999, 1.0);
    odd.addNoteOn(4, 0, 60, std::numeric_limits<double>::infinity());
    // A parameter id no parameter has, and a NaN value for a real one.
    odd.addParameter(3, 123456, 1.0);
    odd.addParameter(3, idOf("1tune"), std::numeric_limits<double>::quiet_NaN());
    // Events timed far past the end of the 64-frame block.
    odd.addNoteOff(1000000, 0, 60);
    odd.addParameter(2000000, idOf("1level"), 0.5);
    // A header that claims to be a note-on but gives a size of only 4 bytes, too small for a note
    // event.
    clap_event_header_t bare { 4, 2, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0 };
    odd.add(bare);
    // An event list that says it holds three events but hands back null for each of them.
    const clap_input_events_t nullEvents { nullptr, [](const clap_input_events_t*) -> std::uint32_t { return 3; },
                                           [](const clap_input_events_t*, std::uint32_t) -> const clap_event_header_t* { return nullptr; } };
    EXPECT_EQ(plugin.process(output, odd), CLAP_PROCESS_CONTINUE);
    // The output buffer is put back in order so that only the event list is wrong in the next
    // call.
    block.audio_outputs = &buffer;
    block.audio_outputs_count = 1;
    buffer.data32 = channels;
    channels[1] = right;
    block.in_events = &nullEvents;
    EXPECT_EQ(p->process(p, &block), CLAP_PROCESS_CONTINUE);
    // The level event timed at 2000000, far past the block, was still applied.
    EXPECT_EQ(plugin.parameterValue(idOf("1level")), 0.5);

    // Extensions given nothing to fill in, or asked about what is not there.
    const auto* params = plugin.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    double value = 0.0;
    char text[8];
    // The parameter count of a null instance is zero.
    EXPECT_EQ(params->count(nullptr), 0u);
    EXPECT_FALSE(params->get_info(p, 0, nullptr));
    // Index 119 is one past the last of the 119 parameters.
    EXPECT_FALSE(params->get_info(p, 119, nullptr));
    clap_param_info_t info {};
    EXPECT_FALSE(params->get_info(p, 500, &info));
    EXPECT_FALSE(params->get_value(p, idOf("1tune"), nullptr));
    // Id 1 belongs to no parameter.
    EXPECT_FALSE(params->get_value(p, 1, &value));
    EXPECT_FALSE(params->value_to_text(p, idOf("1tune"), 1.0, nullptr, 8));
    EXPECT_FALSE(params->value_to_text(p, idOf("1tune"), 1.0, text, 0));
    // The cutoff text is too long for 8 bytes; it is cut short but still ends inside the buffer,
    // as strlen shows.
    EXPECT_TRUE(params->value_to_text(p, idOf("1cutoff"), 12345.678, text, sizeof(text)));   // cut short
    EXPECT_LT(std::strlen(text), sizeof(text));
    // A NaN value gives no text.
    EXPECT_FALSE(params->value_to_text(p, idOf("1tune"), std::numeric_limits<double>::quiet_NaN(), text, 8));
    EXPECT_FALSE(params->text_to_value(p, idOf("1tune"), nullptr, &value));
    EXPECT_FALSE(params->text_to_value(p, idOf("1tune"), "1", nullptr));
    // Flush with no event lists, even for a null instance, must return quietly.
    params->flush(p, nullptr, nullptr);
    params->flush(nullptr, nullptr, nullptr);

    const auto* audio = plugin.extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    EXPECT_FALSE(audio->get(p, 0, false, nullptr));
    clap_audio_port_info_t port {};
    // There is only one audio output and no audio input.
    EXPECT_FALSE(audio->get(p, 1, false, &port));
    EXPECT_FALSE(audio->get(p, 0, true, &port));
    const auto* notes = plugin.extension<clap_plugin_note_ports_t>(CLAP_EXT_NOTE_PORTS);
    EXPECT_FALSE(notes->get(p, 0, true, nullptr));
    clap_note_port_info_t notePort {};
    // There is no output note port.
    EXPECT_FALSE(notes->get(p, 0, false, &notePort));

    const auto* gui = plugin.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    std::uint32_t width = 0, height = 0;
    EXPECT_FALSE(gui->create(p, nullptr, false));
    EXPECT_FALSE(gui->create(p, CLAP_WINDOW_API_COCOA, false));
    EXPECT_FALSE(gui->create(p, CLAP_WINDOW_API_X11, true));
    // Size, parent and show all fail while no GUI has been created.
    EXPECT_FALSE(gui->get_size(p, &width, &height));   // no gui yet
    EXPECT_FALSE(gui->set_parent(p, nullptr));
    EXPECT_FALSE(gui->show(p));
    // The preferred API query fails when given nowhere to write.
    EXPECT_FALSE(gui->get_preferred_api(p, nullptr, nullptr));
    gui->destroy(p);
    gui->destroy(nullptr);

    // A timer id and a descriptor the plug-in never registered are ignored.
    plugin.extension<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT)->on_timer(p, 999);
    plugin.extension<clap_plugin_posix_fd_support_t>(CLAP_EXT_POSIX_FD_SUPPORT)->on_fd(p, 9999, CLAP_POSIX_FD_READ);

    // Still a working instance.
    p->stop_processing(p);
    p->deactivate(p);
    // A second deactivate in a row is harmless.
    p->deactivate(p);
    // After all the above, the instance activates, processes and saves as normal.
    ASSERT_TRUE(plugin.activate(44100.0, 64));
    EXPECT_EQ(plugin.process(output, none), CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE(plugin.saveState().has_value());

    bool reported = false;
    for (const auto& line : plugin.logMessages())
        reported = reported || line.startsWith(juce::String(CLAP_LOG_HOST_MISBEHAVING) + ":");
    EXPECT_TRUE(reported);
}

// JUCE's descriptors stay with one host at a time and move on when its instance goes; instances
// whose hosts cannot run the loop leave it to a thread of the plug-in's own.
TEST_F(KestruneClap, TheEventLoopMovesBetweenInstances)
{
    // An instance whose host offers neither option registers no descriptors and no timers.
    auto& withoutLoop = create({ false, false });
    EXPECT_EQ(withoutLoop.watchedDescriptors(), 0u);
    EXPECT_EQ(withoutLoop.runningTimers(), 0u);

    // The first instance whose host offers both takes the loop's descriptors but starts no timer.
    auto& first = create({ true, true });
    EXPECT_GT(first.watchedDescriptors(), 0u);
    EXPECT_EQ(first.runningTimers(), 0u);

    auto& timerOnly = create({ false, true });
    // While another instance holds the loop, the timer-only instance runs no timer.
    EXPECT_EQ(timerOnly.runningTimers(), 0u);

    destroy(first);
    // Destroying the instance that held the loop moves it to the timer-only instance as one timer.
    EXPECT_EQ(timerOnly.runningTimers(), 1u);
    timerOnly.runMainThread(30);

    destroy(timerOnly);
    // Once no host runs the loop, the instance with neither option still saves and keeps the
    // values it is given.
    EXPECT_TRUE(withoutLoop.saveState().has_value());
    withoutLoop.setParameter(idOf("1pan"), -0.5);
    EXPECT_EQ(withoutLoop.parameterValue(idOf("1pan")), -0.5);
}
} // namespace
