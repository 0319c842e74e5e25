/*
 * Tests voice allocation and per-voice state in the two-layer sampler, reading the processor's
 * voice pool through Access. VoiceFixture prepares a 48 kHz processor with the same 44.1 kHz tone
 * loaded in both layers. apply sends MIDI through processBlock, and sounding lists each voice that
 * holds a sample as a (slot, note, layer) tuple. The tests cover key and velocity zones, per-layer
 * polyphony and stealing, note-off and sustain, per-channel controllers, the fields set when a
 * voice starts, and how a release asks a looping voice to exit.
 */
#include "support/ProcessorAccess.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace kestrune::test;
using Message = juce::MidiMessage;

// A processor at 48 kHz with a two-second 44.1 kHz sample in each layer.
struct VoiceFixture : ProcessorFixture
{
    VoiceFixture()
    {
        processor->prepareToPlay(48000.0, 256);
        const auto file = temp.file("tone.wav");
        // 88200 frames at 44.1 kHz is two seconds, so no voice runs out of sample during these
        // short tests.
        writeAudioFile(file, 1, 88200, 44100, [](int, int n) { return 0.1f * std::sin(0.05f * n); });
        processor->loadSample(0, file, true);
        processor->loadSample(1, file, true);
    }

    // Handles the messages after the block has been rendered, so the voices show exactly what
    // the messages did.
    void apply(std::initializer_list<Message> messages)
    {
        juce::AudioBuffer<float> buffer(2, 64);
        juce::MidiBuffer midi;
        for (const auto& m : messages)
            midi.addEvent(m, 64);
        processor->processBlock(buffer, midi);
    }

    // Reads the pool as the processor holds it, so the tests see slots, ages and envelopes
    // directly.
    const auto& voices() const { return Access::voices(*processor); }

    // (slot, note, layer) of every voice with a sample, in slot order.
    std::vector<std::tuple<int, int, int>> sounding() const
    {
        std::vector<std::tuple<int, int, int>> result;
        for (size_t slot = 0; slot < voices().size(); ++slot)
            if (voices()[slot].sample != nullptr)
                result.emplace_back(static_cast<int>(slot), voices()[slot].note, voices()[slot].layer);
        return result;
    }
};

using Voices = std::vector<std::tuple<int, int, int>>;

TEST(VoiceAllocation, ZonesLayersAndStealing)
{
    struct Scenario
    {
        const char* what;
        std::function<void(VoiceFixture&)> setUp;
        std::vector<Message> messages;
        Voices expected;
        std::function<void(VoiceFixture&)> afterwards = {};
    };
    // Moves the low ends of layer 2's key and velocity zones to 127, so it only answers note 127
    // at full velocity, which no scenario sends; only layer 1 reacts.
    const auto onlyLayer0 = [](VoiceFixture& f) { f.processor->setParam(1, "keylo", 127); f.processor->setParam(1, "vello", 127); };

    // A full pool in which layer 1 (below note 64) holds 31 voices, one under its polyphony of
    // 32, and the oldest voice is layer 2's note 100 in slot 1. Notes alone cannot get here: two
    // layers of at most 32 voices fill the 64 slots only when both are at their limit. So one of
    // layer 1's voices is handed to layer 2 by hand.
    const auto fullPoolUnderTheLimit = [](VoiceFixture& f) {
        f.processor->setParam(0, "keyhi", 63);
        f.processor->setParam(1, "keylo", 64);
        f.processor->setParam(0, "poly", 32);
        f.processor->setParam(1, "poly", 32);
        f.apply({ Message::noteOn(2, 10, 0.5f) });   // slot 0, freed again below
        f.apply({ Message::noteOn(1, 100, 0.5f) });   // slot 1
        f.apply({ Message::allNotesOff(2) });
        for (int i = 0; i < 32; ++i)
            f.apply({ Message::noteOn(1, 20 + i, 0.5f) });   // slots 0, 2 .. 32
        for (int i = 0; i < 31; ++i)
            f.apply({ Message::noteOn(1, 65 + i, 0.5f) });   // slots 33 .. 63
        // Slot 2 holds note 21. Assigning it to layer 2 leaves layer 1 with 31 voices, so the
        // steal that follows is forced by the full pool and not by layer 1's polyphony.
        Access::mutableVoices(*f.processor)[2].layer = 1;
    };
    // Note 40 takes slot 1 from the oldest voice, note 100 of layer 2. Slots 3 to 32 hold notes 22
    // to 51 (slot + 19), and slots 33 to 63 hold notes 65 to 95 (slot + 32).
    const auto fullPoolAfterTheSteal = [] {
        Voices voices { { 0, 20, 0 }, { 1, 40, 0 }, { 2, 21, 1 } };
        for (int slot = 3; slot <= 32; ++slot)
            voices.emplace_back(slot, slot + 19, 0);
        for (int slot = 33; slot < 64; ++slot)
            voices.emplace_back(slot, slot + 32, 1);
        return voices;
    }();

    const Scenario scenarios[] = {
        { "one note starts a voice in each layer", {}, { Message::noteOn(1, 60, 0.5f) }, { { 0, 60, 0 }, { 1, 60, 1 } } },
        { "key zone bounds are inclusive",
          [](VoiceFixture& f) { f.processor->setParam(0, "keylo", 50); f.processor->setParam(0, "keyhi", 60); f.processor->setParam(1, "keylo", 127); },
          { Message::noteOn(1, 49, 0.5f), Message::noteOn(1, 50, 0.5f), Message::noteOn(1, 60, 0.5f), Message::noteOn(1, 61, 0.5f) },
          { { 0, 50, 0 }, { 1, 60, 0 } } },
        { "velocity zone bounds are inclusive",
          [](VoiceFixture& f) { f.processor->setParam(0, "vello", 64); f.processor->setParam(0, "velhi", 100); f.processor->setParam(1, "keylo", 127); },
          { Message::noteOn(1, 60, (juce::uint8) 63), Message::noteOn(1, 61, (juce::uint8) 64),
            Message::noteOn(1, 62, (juce::uint8) 100), Message::noteOn(1, 63, (juce::uint8) 101) },
          { { 0, 61, 0 }, { 1, 62, 0 } } },
        { "poly 1 steals the layer's voice although slots are free",
          [=](VoiceFixture& f) { onlyLayer0(f); f.processor->setParam(0, "poly", 1); },
          { Message::noteOn(1, 60, 0.5f), Message::noteOn(1, 62, 0.5f) }, { { 0, 62, 0 } } },
        { "poly 2 steals the oldest of the layer",
          [=](VoiceFixture& f) { onlyLayer0(f); f.processor->setParam(0, "poly", 2); },
          { Message::noteOn(1, 60, 0.5f), Message::noteOn(1, 62, 0.5f), Message::noteOn(1, 64, 0.5f) },
          { { 0, 64, 0 }, { 1, 62, 0 } } },
        { "released voices count toward the layer's polyphony",
          [=](VoiceFixture& f) { onlyLayer0(f); f.processor->setParam(0, "poly", 1); },
          { Message::noteOn(1, 60, 0.5f), Message::noteOff(1, 60), Message::noteOn(1, 62, 0.5f) }, { { 0, 62, 0 } } },
        { "the same note twice starts two voices",
          onlyLayer0, { Message::noteOn(1, 60, 0.5f), Message::noteOn(1, 60, 0.7f) }, { { 0, 60, 0 }, { 1, 60, 0 } } },
        { "a layer without a sample starts nothing",
          [](VoiceFixture& f) { f.processor->loadSample(1, f.temp.file("nothing.wav"), false); },
          { Message::noteOn(1, 60, 0.5f) }, { { 0, 60, 0 } } },
        { "all notes off is scoped to its channel",
          onlyLayer0, { Message::noteOn(1, 60, 0.5f), Message::noteOn(2, 62, 0.5f), Message::noteOn(3, 64, 0.5f), Message::allNotesOff(2) },
          { { 0, 60, 0 }, { 2, 64, 0 } } },
        { "all sound off is scoped to its channel",
          onlyLayer0, { Message::noteOn(1, 60, 0.5f), Message::noteOn(2, 62, 0.5f), Message::allSoundOff(1) }, { { 1, 62, 0 } } },
        { "a full pool with the layer under its limit gives up its oldest voice, of either layer",
          fullPoolUnderTheLimit, { Message::noteOn(1, 40, 0.5f) }, fullPoolAfterTheSteal },
        { "lowering poly leaves sounding voices alone",
          onlyLayer0, { Message::noteOn(1, 60, 0.5f), Message::noteOn(1, 62, 0.5f) }, { { 0, 60, 0 }, { 1, 62, 0 } },
          [](VoiceFixture& f) { f.processor->setParam(0, "poly", 1); } },
    };

    // Each scenario gets a new fixture and sends each message in its own block, so the voice ages
    // follow the order of the messages.
    for (const auto& s : scenarios)
    {
        SCOPED_TRACE(s.what);
        VoiceFixture f;
        if (s.setUp)
            s.setUp(f);
        for (const auto& m : s.messages)
            f.apply({ m });
        if (s.afterwards)
            s.afterwards(f);
        // An extra block with no MIDI is rendered before the check, so the final state includes
        // any change that the afterwards hook caused.
        f.apply({});
        EXPECT_EQ(f.sounding(), s.expected);
    }
}

TEST(VoiceAllocation, FullPoolStealsTheOldestVoiceOfTheLayer)
{
    VoiceFixture f;
    f.processor->setParam(0, "poly", 32);
    f.processor->setParam(1, "poly", 32);
    f.processor->setParam(0, "keyhi", 63);    // layer 1 plays notes 64 and up only
    f.processor->setParam(1, "keylo", 64);

    for (int i = 0; i < 32; ++i)
        f.apply({ Message::noteOn(1, 64 + i, 0.5f), Message::noteOn(1, 20 + i, 0.5f) });
    ASSERT_EQ(f.sounding().size(), 64u);

    // Layer 0's oldest voice (note 20, slot 1) gives way; layer 1 keeps all its voices.
    f.apply({ Message::noteOn(1, 10, 0.5f) });
    EXPECT_EQ(f.voices()[1].note, 10);
    EXPECT_EQ(f.sounding().size(), 64u);
    int layer1 = 0;
    // The layer indices are 0 or 1, so their sum is the number of layer 2 voices, which has to
    // stay 32.
    for (const auto& [slot, note, layer] : f.sounding())
        layer1 += layer;
    EXPECT_EQ(layer1, 32);

    // The stolen voice restarts from scratch: newest age, envelope from zero.
    const auto& stolen = f.voices()[1];
    // The stolen voice must have the highest age in the pool, meaning it counts as the newest
    // start.
    for (const auto& v : f.voices())
        EXPECT_LE(v.age, stolen.age);
    EXPECT_FALSE(stolen.released);
    EXPECT_TRUE(stolen.ampEnvelope.isActive());
}

TEST(VoiceAllocation, NoteOffAndSustainPedal)
{
    struct Step
    {
        Message message;
        bool keyReleased, released;
    };
    struct Scenario
    {
        const char* what;
        std::vector<Step> steps;
    };
    // Each step lists the expected keyReleased and released flags after that message. CC 64 counts
    // as pressed at 64 and above and as released at 63 and below.
    const Scenario scenarios[] = {
        { "note-off releases", { { Message::noteOn(1, 60, 0.5f), false, false }, { Message::noteOff(1, 60), true, true } } },
        { "velocity-0 note-on is a note-off",
          { { Message::noteOn(1, 60, 0.5f), false, false }, { Message::noteOn(1, 60, (juce::uint8) 0), true, true } } },
        { "note-off on another channel does nothing",
          { { Message::noteOn(1, 60, 0.5f), false, false }, { Message::noteOff(2, 60), false, false } } },
        { "pedal holds until it goes up",
          { { Message::controllerEvent(1, 64, 127), false, false }, { Message::noteOn(1, 60, 0.5f), false, false },
            { Message::noteOff(1, 60), true, false }, { Message::controllerEvent(1, 64, 64), true, false },
            { Message::controllerEvent(1, 64, 63), true, true } } },
        { "pedal up with the key held releases nothing",
          { { Message::controllerEvent(1, 64, 127), false, false }, { Message::noteOn(1, 60, 0.5f), false, false },
            { Message::controllerEvent(1, 64, 0), false, false }, { Message::noteOff(1, 60), true, true } } },
        { "the pedal of another channel does not hold",
          { { Message::controllerEvent(2, 64, 127), false, false }, { Message::noteOn(1, 60, 0.5f), false, false },
            { Message::noteOff(1, 60), true, true } } },
    };

    for (const auto& s : scenarios)
    {
        SCOPED_TRACE(s.what);
        VoiceFixture f;
        // Keeps layer 2 out of the way, so slot 0 is the only voice that a note starts.
        f.processor->setParam(1, "keylo", 127);
        int index = 0;
        for (const auto& step : s.steps)
        {
            SCOPED_TRACE(index++);
            f.apply({ step.message });
            const auto& voice = f.voices()[0];
            // Steps taken before the note-on have no voice to check yet.
            if (voice.sample == nullptr)
                continue;
            EXPECT_EQ(voice.keyReleased, step.keyReleased);
            EXPECT_EQ(voice.released, step.released);
        }
    }
}

TEST(VoiceAllocation, ControllersArePerChannel)
{
    VoiceFixture f;
    auto& p = *f.processor;
    // Pitch wheel 8192 is the centre. 0 maps to -1, and 16383 to 8191/8192, one step short of +1.
    // CC 1 at 127 and 64 gives mod wheel 1 and 64/127.
    f.apply({ Message::pitchWheel(1, 8192), Message::pitchWheel(2, 0), Message::pitchWheel(3, 16383),
              Message::controllerEvent(4, 1, 127), Message::controllerEvent(5, 1, 64) });
    EXPECT_EQ(Access::pitchWheel(p, 1), 0.0f);
    EXPECT_EQ(Access::pitchWheel(p, 2), -1.0f);
    EXPECT_FLOAT_EQ(Access::pitchWheel(p, 3), 8191.0f / 8192.0f);
    // Channel 4 had only a mod wheel change, so its pitch wheel is still at the centre.
    EXPECT_EQ(Access::pitchWheel(p, 4), 0.0f);
    EXPECT_EQ(Access::modWheel(p, 4), 1.0f);
    EXPECT_FLOAT_EQ(Access::modWheel(p, 5), 64.0f / 127.0f);
    EXPECT_EQ(Access::modWheel(p, 1), 0.0f);

    f.apply({ Message::controllerEvent(6, 64, 100) });
    EXPECT_TRUE(Access::sustainPedal(p, 6));
    EXPECT_FALSE(Access::sustainPedal(p, 7));

    // prepareToPlay clears the controllers and frees every voice at once.
    f.apply({ Message::noteOn(1, 60, 0.5f) });
    // The note is started first, so the empty pool afterwards shows that prepareToPlay freed a
    // voice that was sounding.
    p.prepareToPlay(44100.0, 512);
    EXPECT_EQ(Access::pitchWheel(p, 2), 0.0f);
    EXPECT_EQ(Access::modWheel(p, 4), 0.0f);
    EXPECT_FALSE(Access::sustainPedal(p, 6));
    EXPECT_TRUE(f.sounding().empty());
}

TEST(VoiceAllocation, StartSetsEveryField)
{
    VoiceFixture f;
    auto& p = *f.processor;
    p.setParam(1, "keylo", 127);
    p.setParam(0, "playstart", 0.25f);
    p.setParam(0, "playend", 0.75f);
    p.setParam(0, "release", 2.0f);
    p.setParam(0, "mute", 1.0f);
    p.setHighQuality(true);

    // Velocity 100 on channel 3 gives velocity 100/127.
    f.apply({ Message::noteOn(3, 60, (juce::uint8) 100) });
    const auto& v = f.voices()[0];
    ASSERT_NE(v.sample, nullptr);
    EXPECT_EQ(v.note, 60);
    EXPECT_EQ(v.channel, 3);
    EXPECT_EQ(v.layer, 0);
    EXPECT_FLOAT_EQ(v.velocity, 100.0f / 127.0f);
    // A 44.1 kHz sample played at 48 kHz advances 44100/48000 = 0.91875 frames per output sample.
    EXPECT_DOUBLE_EQ(v.increment, 44100.0 / 48000.0);
    EXPECT_EQ(v.age, 1u);
    // playstart 0.25 of 88200 frames gives 22050, which is both startFrame and the initial
    // position.
    EXPECT_EQ(v.startFrame, 22050);
    EXPECT_DOUBLE_EQ(v.position, 0.25 * 88200);
    EXPECT_EQ(v.direction, 1);
    EXPECT_EQ(v.playDirection, 1);
    EXPECT_FALSE(v.startedPastLoop);
    // High quality was switched on before the note, so the quality mix starts fully on it.
    EXPECT_EQ(v.qualityMix, 1.0f);
    EXPECT_EQ(v.muteGain, 0.0f);
    EXPECT_EQ(v.releaseFade, 1.0f);
    EXPECT_FLOAT_EQ(v.shownPosition, 0.25f);
    EXPECT_TRUE(v.ampEnvelope.isActive());
    EXPECT_TRUE(v.pitchEnvelope.isActive());
    EXPECT_TRUE(v.filterEnvelope.isActive());

    f.apply({ Message::noteOff(3, 60) });
    // A release of 2 s at 48 kHz gives a fade step of 1/(2 × 48000) = 1/96000 per sample.
    EXPECT_FLOAT_EQ(f.voices()[0].releaseFadeStep, static_cast<float>(1.0 / (2.0 * 48000.0)));
}

TEST(VoiceAllocation, ReverseAndPastTheLoopStarts)
{
    {
        VoiceFixture f;
        f.processor->setParam(0, "playend", 0.5f);
        f.processor->parameters.getParameter("1reverse")->setValueNotifyingHost(1.0f);
        f.apply({ Message::noteOn(1, 60, 0.5f) });
        const auto& v = f.voices()[0];
        // playend 0.5 leaves 44100 frames, so a reversed voice starts on the last one, frame
        // 44099.
        EXPECT_DOUBLE_EQ(v.position, 44100 - 1);
        EXPECT_EQ(v.direction, -1);
        EXPECT_EQ(v.playDirection, -1);
        EXPECT_FALSE(v.startedPastLoop);
        EXPECT_EQ(f.voices()[1].direction, 1);   // layer 2 plays forward
    }
    {
        // Layer 1 starts at 0.6, past its loop end of 0.5, so it is marked as starting past the
        // loop. Layer 2 starts at 0.6 inside a loop that ends at 0.7, so it is not.
        VoiceFixture f;
        f.processor->setParam(0, "loop", 1.0f);
        f.processor->setParam(0, "start", 0.1f);
        f.processor->setParam(0, "end", 0.5f);
        f.processor->setParam(0, "playstart", 0.6f);
        f.processor->setParam(1, "loop", 1.0f);
        f.processor->setParam(1, "end", 0.7f);
        f.processor->setParam(1, "playstart", 0.6f);
        f.apply({ Message::noteOn(1, 60, 0.5f) });
        EXPECT_TRUE(f.voices()[0].startedPastLoop);
        EXPECT_FALSE(f.voices()[1].startedPastLoop);
    }
}

TEST(VoiceAllocation, ReleaseAsksLoopingVoicesToExit)
{
    struct Case
    {
        bool exitloop, loop, reverse;
        int loopmode;
        bool requested;
        int playDirection, exitDirection;
    };
    // Columns: exitloop, loop, reverse, loopmode, whether an exit is requested, and the expected
    // play and exit directions. An exit is requested only when exitloop and loop are both on. With
    // loopmode 2 the exit direction is the opposite of the play direction, and with 0 or 1 it is
    // the same.
    const Case cases[] = {
        { true, true, false, 0, true, 1, 1 },
        { true, true, false, 2, true, 1, -1 },
        { true, true, true, 0, true, -1, -1 },
        { true, true, true, 2, true, -1, 1 },
        { true, true, false, 1, true, 1, 1 },
        { true, false, false, 0, false, 1, 1 },
        { false, true, false, 0, false, 1, 1 },
    };
    for (const auto& c : cases)
    {
        // The trace prints the four inputs back to back, for example "1102".
        SCOPED_TRACE(testing::Message() << c.exitloop << c.loop << c.reverse << c.loopmode);
        VoiceFixture f;
        auto& p = *f.processor;
        p.setParam(1, "keylo", 127);
        p.setParam(0, "loop", c.loop ? 1.0f : 0.0f);
        p.setParam(0, "loopmode", static_cast<float>(c.loopmode));
        p.parameters.getParameter("1exitloop")->setValueNotifyingHost(c.exitloop ? 1.0f : 0.0f);
        p.parameters.getParameter("1reverse")->setValueNotifyingHost(c.reverse ? 1.0f : 0.0f);
        f.apply({ Message::noteOn(1, 60, 0.5f) });
        f.apply({ Message::noteOff(1, 60) });
        const auto& v = f.voices()[0];
        ASSERT_NE(v.sample, nullptr);
        EXPECT_EQ(v.exitRequested, c.requested);
        // Directions are only compared when an exit was requested.
        if (c.requested)
        {
            EXPECT_EQ(v.playDirection, c.playDirection);
            EXPECT_EQ(v.exitDirection, c.exitDirection);
        }
    }
}
} // namespace
