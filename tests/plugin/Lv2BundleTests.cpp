// Kestrune.lv2 as an LV2 host sees it, through Debian's lilv (our host library, hosting/lv2):
// identity and ports, parameters, state, the X11 editor and the audio thread.
#include "hosting/lv2/Lv2Host.h"
#include "library/StateDocument.h"
#include "plugin/Identity.h"
#include "support/AudioThreadWatch.h"
#include "support/ProcessorFixture.h"
#include "support/StandardErrorCapture.h"
#include "support/StateBlobs.h"
#include "tools/demo/DemoMaterial.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <gtest/gtest.h>

#include "HostParentWindow.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <map>
#include <set>
#include <thread>

namespace
{
using kestrune::lv2::Bundle;
using kestrune::lv2::HostedPlugin;
using kestrune::lv2::Port;

// The state property under which the processor's own blob travels as base64 text; both
// `restoreBlob` and `savedBlob` go through it.
const juce::String stateKey = juce::String(kestrune::identity::lv2Uri) + ":StateString";

// The plug-in URI joined to the processor's LV2 symbol for the id. That symbol is also what
// dsp.ttl lists after "plug:".
juce::String parameterUri(const juce::String& id)
{
    return juce::String(kestrune::identity::lv2Uri) + ":" + KestruneProcessor::lv2Symbol(id);
}

class KestruneLv2 : public testing::Test
{
protected:
    // The stderr capture starts before the bundle loads, so any JUCE assertion printed while
    // loading is seen in `TearDown`.
    void SetUp() override
    {
        setenv("XDG_CONFIG_HOME", temp.file("config").getFullPathName().toRawUTF8(), 1);
        folder = kestrune::test::findBuiltArtefact("Kestrune.lv2");
        ASSERT_TRUE(folder.isDirectory()) << "build Kestrune_LV2 first";
        capture = std::make_unique<kestrune::test::StandardErrorCapture>(temp.file("stderr.txt"));
        bundle = Bundle::load(folder, error);
        ASSERT_NE(bundle, nullptr) << error;
        plugin = bundle->find(kestrune::identity::lv2Uri);
        ASSERT_NE(plugin, nullptr);
    }

    // Instances are dropped before the bundle that created them. Only then is captured stderr read
    // and checked for JUCE assertions.
    void TearDown() override
    {
        instances.clear();
        bundle.reset();
        if (capture != nullptr)
        {
            const auto written = capture->finish();
            EXPECT_FALSE(written.contains("JUCE Assertion failure")) << written;
        }
    }

    // This throws instead of ASSERTing because it returns a reference. gtest reports the uncaught
    // exception as a failure of the test. The vector owns every instance, so the references it
    // returns stay valid until `TearDown`.
    HostedPlugin& create()
    {
        auto hosted = bundle->create(plugin, 48000.0, 256, error);
        if (hosted == nullptr)
            throw std::runtime_error(error.toStdString());
        instances.push_back(std::move(hosted));
        return *instances.back();
    }

    // The processor's own state blob with a sample in layer 1 and a few settings.
    juce::MemoryBlock soundState()
    {
        // The blob comes from a standalone processor, independent of any LV2 instance: a tone in
        // layer index 0 with tune, filter and cutoff set, level on layer index 1, and high quality
        // on.
        EXPECT_TRUE(kestrune::demo::writeTone(temp.file("tone.wav")));
        kestrune::test::ProcessorFixture fixture;
        auto& processor = *fixture.processor;
        EXPECT_TRUE(processor.loadSample(0, temp.file("tone.wav"), true));
        processor.setParam(0, "tune", 3.5f);
        processor.setParam(0, "filter", 1.0f);
        processor.setParam(0, "cutoff", 3000.0f);
        processor.setParam(1, "level", 0.25f);
        processor.setHighQuality(true);
        return kestrune::test::saveState(processor);
    }

    static bool restoreBlob(HostedPlugin& hosted, const juce::MemoryBlock& blob)
    {
        // The blob is wrapped as base64 under `stateKey` in a state document, the form an LV2 host
        // would restore.
        return hosted.restoreState(hosted.stateDocument(stateKey, blob.toBase64Encoding()));
    }

    static juce::MemoryBlock savedBlob(HostedPlugin& hosted)
    {
        juce::MemoryBlock blob;
        // An empty block when the saved state has no string under `stateKey`.
        if (const auto text = hosted.savedString(stateKey))
            blob.fromBase64Encoding(*text);
        return blob;
    }

    // A phrase of notes on odd frames; returns the rendered audio, channel after channel.
    static std::vector<float> renderPhrase(HostedPlugin& hosted)
    {
        // 40 blocks of 256 frames. Blocks 0, 8, 16, 24 and 32 start keys 57 to 61 at frames 37 + b
        // (37, 45, 53, 61, 69), and each key is released five blocks later at frame 101. For
        // example, block 8 plays key 58 at frame 45 and block 13 releases it. The result holds 40
        // × 2 × 256 = 20480 floats.
        hosted.activate();
        std::vector<float> result;
        juce::AudioBuffer<float> block(2, 256);
        for (int b = 0; b < 40; ++b)
        {
            juce::MidiBuffer midi;
            if (b % 8 == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 57 + b / 8, 0.8f), 37 + b);
            if (b % 8 == 5)
                midi.addEvent(juce::MidiMessage::noteOff(1, 57 + b / 8), 101);
            block.clear();
            hosted.process(block, midi);
            for (int channel = 0; channel < 2; ++channel)
                result.insert(result.end(), block.getReadPointer(channel), block.getReadPointer(channel) + 256);
        }
        return result;
    }

    kestrune::test::TempFolder temp;
    juce::File folder;
    juce::String error;
    std::unique_ptr<kestrune::test::StandardErrorCapture> capture;
    std::unique_ptr<Bundle> bundle;
    const LilvPlugin* plugin = nullptr;
    std::vector<std::unique_ptr<HostedPlugin>> instances;
};

TEST_F(KestruneLv2, BundleHoldsOneInstrumentWithItsIdentityAndPorts)
{
    ASSERT_EQ(bundle->plugins().size(), 1u);
    auto* world = bundle->world();
    EXPECT_STREQ(lilv_node_as_uri(lilv_plugin_get_uri(plugin)), kestrune::identity::lv2Uri);

    // Takes ownership of the node and frees it, so it suits only nodes the caller owns.
    const auto text = [](LilvNode* node)
    {
        const juce::String result = node != nullptr ? lilv_node_as_string(node) : "";
        lilv_node_free(node);
        return result;
    };
    EXPECT_EQ(text(lilv_plugin_get_name(plugin)), kestrune::identity::pluginName);
    EXPECT_EQ(text(lilv_plugin_get_author_name(plugin)), kestrune::identity::manufacturerName);
    EXPECT_STREQ(lilv_node_as_uri(lilv_plugin_class_get_uri(lilv_plugin_get_class(plugin))), LV2_CORE__InstrumentPlugin);

    // The version as LV2 hosts compare it (minor and micro) and as JUCE writes it in full.
    const auto property = [&](const LilvNode* subject, const char* predicate)
    {
        // The caller owns the returned node; `text` or `lilv_node_free` releases it.
        auto* p = lilv_new_uri(world, predicate);
        auto* value = lilv_world_get(world, subject, p, nullptr);
        lilv_node_free(p);
        return value;
    };
    const auto* uri = lilv_plugin_get_uri(plugin);
    // The minor and micro versions, joined as "minor.micro", must be the tail of the full version
    // string, and the doap revision must equal it exactly.
    const juce::String version = text(property(uri, LV2_CORE__minorVersion)) + "."
                                 + text(property(uri, LV2_CORE__microVersion));
    auto* release = property(uri, "http://usefulinc.com/ns/doap#release");
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(text(property(release, "http://usefulinc.com/ns/doap#revision")), kestrune::identity::versionString);
    lilv_node_free(release);
    EXPECT_TRUE(juce::String(kestrune::identity::versionString).endsWith(version)) << version;

    // No audio input, one stereo output, one atom input that takes MIDI.
    int audioIn = 0, audioOut = 0, midiIn = 0;
    // A MIDI atom input counts 1 and any other atom input counts 100, so any extra atom input
    // pushes `midiIn` away from 1.
    for (const auto& port : bundle->ports(plugin))
    {
        if (port.kind == Port::Kind::audio)
            ++(port.input ? audioIn : audioOut);
        if (port.kind == Port::Kind::atom && port.input)
            midiIn += port.midi ? 1 : 100;
    }
    EXPECT_EQ(audioIn, 0);
    EXPECT_EQ(audioOut, 2);
    EXPECT_EQ(midiIn, 1);
}

TEST_F(KestruneLv2, PublishesEveryParameterOnceAsTheProcessorDefinesIt)
{
    kestrune::test::ProcessorFixture fixture;
    const auto& expected = fixture.processor->getParameters();
    const auto published = bundle->parameters(plugin);
    // Checks the count in the processor and in the bundle. The set below then rules out any URI
    // published twice.
    ASSERT_EQ(expected.size(), 119);
    ASSERT_EQ(published.size(), 119u);

    std::set<juce::String> uris;
    for (const auto& parameter : published)
        uris.insert(parameter.uri);
    EXPECT_EQ(uris.size(), 119u);

    // RDF keeps no order; the bundle's Turtle lists them in the processor's order.
    const auto turtle = folder.getChildFile("dsp.ttl").loadFileAsString();
    int previous = -1;
    for (auto* each : expected)
    {
        const auto& parameter = dynamic_cast<const juce::RangedAudioParameter&>(*each);
        const auto uri = parameterUri(parameter.paramID);
        SCOPED_TRACE(uri.toStdString());
        const auto found = std::find_if(published.begin(), published.end(), [&](const auto& p) { return p.uri == uri; });
        ASSERT_NE(found, published.end());
        EXPECT_EQ(found->label, parameter.getName(1024));
        EXPECT_FLOAT_EQ(found->minimum, parameter.getNormalisableRange().start);
        EXPECT_FLOAT_EQ(found->maximum, parameter.getNormalisableRange().end);
        // The published default is a plain value, so the processor's normalised default is
        // converted before comparing.
        EXPECT_FLOAT_EQ(found->defaultValue, parameter.convertFrom0to1(parameter.getDefaultValue()));

        // Each parameter's "plug:<symbol>" line must come later in dsp.ttl than the previous one.
        // A missing symbol gives -1, which also fails the check.
        const auto at = turtle.indexOf("plug:" + KestruneProcessor::lv2Symbol(parameter.paramID) + "\n");
        EXPECT_GT(at, previous);
        previous = at;
    }
}

TEST_F(KestruneLv2, ProcessorBlobRestoresAndSavesBackUnchanged)
{
    const auto blob = soundState();
    auto& hosted = create();
    ASSERT_TRUE(restoreBlob(hosted, blob));
    EXPECT_TRUE(savedBlob(hosted) == blob);

    // And the LV2 instance's blob restores into the processor as VST3 and CLAP hosts give it.
    kestrune::test::ProcessorFixture fixture;
    // A blob saved by the LV2 instance must restore into a bare processor, through the same path
    // VST3 and CLAP hosts use, and save back byte for byte.
    kestrune::test::restoreHostState(*fixture.processor, savedBlob(hosted));
    EXPECT_TRUE(kestrune::test::saveState(*fixture.processor) == blob);
}

TEST_F(KestruneLv2, SavedStateRestoresInAFreshInstanceThatSoundsTheSame)
{
    auto& first = create();
    ASSERT_TRUE(restoreBlob(first, soundState()));
    // The host's change is queued and applied when the instance processes, so one block runs
    // before saving to bring it into the state.
    first.setParameter(parameterUri("2tune"), 7.0f);   // a change the host made, not in the blob
    juce::AudioBuffer<float> block(2, 256);
    first.activate();
    first.process(block, {});
    first.deactivate();

    const auto saved = first.saveState();
    ASSERT_TRUE(saved.contains(kestrune::identity::lv2Uri)) << saved;
    auto& second = create();
    ASSERT_TRUE(second.restoreState(saved));
    EXPECT_TRUE(savedBlob(second) == savedBlob(first));

    // The restored instance must both make sound (a peak above 0.01) and render the same phrase,
    // sample for sample, as the instance it was saved from.
    const auto heard = renderPhrase(second);
    EXPECT_GT(juce::FloatVectorOperations::findMaximum(heard.data(), static_cast<int>(heard.size())), 0.01f);
    EXPECT_TRUE(heard == renderPhrase(first));
}

TEST_F(KestruneLv2, BadStateLeavesTheInstanceAsItWas)
{
    auto& hosted = create();
    const auto good = soundState();
    ASSERT_TRUE(restoreBlob(hosted, good));
    const auto before = savedBlob(hosted);

    // 4000 bytes from a fixed seed, so the noise is the same on every run. Together with half a
    // good blob and XML under the wrong root element, these make three bad states.
    juce::MemoryBlock noise(4000);
    juce::Random random(20);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = static_cast<char>(random.nextInt(256));
    juce::MemoryBlock half(good.getData(), good.getSize() / 2);
    for (const auto& bad : { noise, half, kestrune::test::wrapXmlText("<OTHER><PARAM id=\"1tune\" value=\"9\"/></OTHER>") })
    {
        // The result is not checked; what matters is that the saved blob stays as it was before.
        restoreBlob(hosted, bad);
        EXPECT_TRUE(savedBlob(hosted) == before);
    }
    EXPECT_FALSE(hosted.restoreState("not a state"));
    EXPECT_TRUE(savedBlob(hosted) == before);
}

TEST_F(KestruneLv2, RunAllocatesAndFreesNothingOnceActive)
{
    if (! kestrune::test::AudioThreadWatch::isAvailable())
        GTEST_SKIP() << "the audio-thread watch does not run under a sanitizer";

    auto& hosted = create();
    ASSERT_TRUE(restoreBlob(hosted, soundState()));
    hosted.activate();
    // Every block's MIDI is built and four blocks are processed before the watch starts, so setup
    // and first-use costs are not counted. Tune steps 0 to 7.5 and quality alternates between 0
    // and 1 through the watched blocks.
    std::vector<juce::MidiBuffer> blocks(16);
    for (int b = 0; b < 16; ++b)
    {
        blocks[static_cast<size_t>(b)].addEvent(juce::MidiMessage::noteOn(1, 60 + b, 0.9f), 3);
        blocks[static_cast<size_t>(b)].addEvent(juce::MidiMessage::controllerEvent(1, 1, b * 8), 20);
        blocks[static_cast<size_t>(b)].addEvent(juce::MidiMessage::pitchWheel(1, 9000), 30);
        blocks[static_cast<size_t>(b)].addEvent(juce::MidiMessage::controllerEvent(1, 64, b % 2 == 0 ? 127 : 0), 40);
        blocks[static_cast<size_t>(b)].addEvent(juce::MidiMessage::noteOff(1, 60 + b), 200);
    }
    juce::AudioBuffer<float> output(2, 256);
    for (int b = 0; b < 4; ++b)   // warm up
        hosted.process(output, blocks[static_cast<size_t>(b)]);
    const auto tune = parameterUri("1tune"), quality = parameterUri("playbackQuality");

    const kestrune::test::AudioThreadWatch scope;
    for (int b = 0; b < 16; ++b)
    {
        hosted.setParameter(tune, static_cast<float>(b) * 0.5f);   // as a host's audio thread queues them
        hosted.setParameter(quality, static_cast<float>(b % 2));
        hosted.process(output, blocks[static_cast<size_t>(b)]);
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
}

// JUCE's client tells the host a value only when the processor reports a change; Kestrune reports
// every value once the instance is made and after a state restore, so hosts need not show 0s. All
// 119 come in the next block: the out port's declared minimum size holds them.
TEST_F(KestruneLv2, TellsTheHostEveryValueWhenMadeAndAfterARestoreWithoutDirtyingThePreset)
{
    // The last value the plug-in wrote for each parameter over `blocks` blocks, by parameter URI.
    const auto heard = [](HostedPlugin& hosted, int blocks)
    {
        // The last value reported for each parameter URI over the given blocks, so a parameter
        // reported several times counts once.
        std::map<juce::String, float> values;
        juce::AudioBuffer<float> output(2, 256);
        for (int b = 0; b < blocks; ++b)
        {
            hosted.process(output, {});
            for (const auto& change : hosted.parameterChanges())
                values[hosted.uriOf(change.property)] = change.value;
        }
        return values;
    };
    const auto valuesOf = [](const KestruneProcessor& processor)
    {
        std::map<juce::String, float> values;
        for (const auto& [id, value] : kestrune::test::parameterValues(processor))
            values[parameterUri(id)] = value;
        return values;
    };
    const auto expectSame = [](const std::map<juce::String, float>& actual, const std::map<juce::String, float>& expected)
    {
        // 119 values on both sides; the loop then checks each URI appears once with an equal
        // value.
        ASSERT_EQ(actual.size(), 119u);
        ASSERT_EQ(expected.size(), 119u);
        for (const auto& [uri, value] : expected)
        {
            ASSERT_EQ(actual.count(uri), 1u) << uri;
            EXPECT_FLOAT_EQ(actual.at(uri), value) << uri;
        }
    };
    const auto dirtyFlag = [](const juce::MemoryBlock& blob)
    {
        const auto xml = kestrune::state::unwrap(blob.getData(), blob.getSize());
        // A blob that does not unwrap to XML, or lacks the flag, counts as dirty.
        return xml == nullptr || xml->getBoolAttribute(kestrune::state::presetDirty, true);
    };

    kestrune::test::ProcessorFixture fixture;
    auto& hosted = create();
    hosted.activate();
    // A fresh instance reports every default value in its first block and nothing in its second,
    // and its state is not marked dirty.
    expectSame(heard(hosted, 1), valuesOf(*fixture.processor));
    EXPECT_TRUE(heard(hosted, 1).empty());   // once, not every block
    EXPECT_FALSE(dirtyFlag(savedBlob(hosted)));

    // A clean preset that changes a few values: the host learns the others too, and the preset stays clean.
    auto& sound = *fixture.processor;
    sound.setParam(0, "tune", 3.5f);
    sound.setParam(1, "level", 0.25f);
    sound.setHighQuality(true);
    // The current values become the preset, so the blob saved next is asserted clean before it is
    // restored.
    sound.getPresetManager()->capture();
    const auto blob = kestrune::test::saveState(sound);
    ASSERT_FALSE(dirtyFlag(blob));
    ASSERT_TRUE(restoreBlob(hosted, blob));
    expectSame(heard(hosted, 1), valuesOf(sound));
    // Restoring the blob makes the instance report every value again, yet it saves the blob back
    // unchanged, with the preset still clean.
    EXPECT_TRUE(savedBlob(hosted) == blob);
}

//==============================================================================
// The editor, embedded as an LV2 host embeds an X11 UI: the UI descriptor from the bundle's binary,
// a parent window, instance access, the host's resize feature and idle calls.
class KestruneLv2Editor : public KestruneLv2
{
protected:
    void SetUp() override
    {
        // An ASSERT in the base SetUp only returns from that function, so its fatal failure is
        // checked here before any more setup runs.
        KestruneLv2::SetUp();
        if (HasFatalFailure())
            return;
        // The parent window is larger than the largest size a drag below reaches (2200 x 1458).
        if (! host.open(2400, 1600))
            GTEST_SKIP() << "no X display (run under xvfb-run)";
    }

    void TearDown() override
    {
        // The UI is cleaned up before its library is unloaded, and the parent window closes before
        // the base drops the instances.
        closeUi();
        if (library != nullptr)
            dlclose(library);
        host.close();
        KestruneLv2::TearDown();
    }

    void openUi(HostedPlugin& hosted)
    {
        // The bundle must declare exactly one UI, and it must be an X11 UI.
        auto* uis = lilv_plugin_get_uis(plugin);
        ASSERT_EQ(lilv_uis_size(uis), 1u);
        const auto* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
        auto* x11 = lilv_new_uri(bundle->world(), LV2_UI__X11UI);
        EXPECT_TRUE(lilv_ui_is_a(ui, x11));
        lilv_node_free(x11);
        const juce::String uiUri = lilv_node_as_uri(lilv_ui_get_uri(ui));
        char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
        library = dlopen(binary, RTLD_NOW | RTLD_LOCAL);
        lilv_free(binary);
        lilv_uis_free(uis);
        ASSERT_NE(library, nullptr) << dlerror();

        auto* entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
        ASSERT_NE(entry, nullptr);
        // Walks the binary's descriptors until one matches the UI's URI. If none does, `entry`
        // returns null, `descriptor` is null, and the ASSERT below fails.
        for (std::uint32_t i = 0; (descriptor = entry(i)) != nullptr; ++i)
            if (uiUri == descriptor->URI)
                break;
        ASSERT_NE(descriptor, nullptr);

        resizeFeature.handle = this;
        // Records the size the UI asks for. The tests compare it against the window's actual size.
        resizeFeature.ui_resize = [](LV2UI_Feature_Handle self, int width, int height)
        {
            static_cast<KestruneLv2Editor*>(self)->requested = { width, height };
            return 0;
        };
        // The parent window, direct access to the instance, the resize feature and the idle
        // interface come first. They are followed by the host's own features and a null
        // terminator.
        const LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*>(host.window) };
        const LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle(hosted.instance()) };
        const LV2_Feature resize { LV2_UI__resize, &resizeFeature };
        const LV2_Feature idle { LV2_UI__idleInterface, nullptr };
        std::vector<const LV2_Feature*> features { &parentFeature, &instanceFeature, &resize, &idle };
        for (auto* f = hosted.features(); *f != nullptr; ++f)
            features.push_back(*f);
        features.push_back(nullptr);

        LV2UI_Widget widget = nullptr;
        char* bundlePath = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_bundle_uri(plugin)), nullptr);
        // The write function ignores everything, so the UI's control writes go nowhere; the
        // instance is reached only through instance access.
        handle = descriptor->instantiate(descriptor, kestrune::identity::lv2Uri, bundlePath,
                                         [](LV2UI_Controller, std::uint32_t, std::uint32_t, std::uint32_t, const void*) {},
                                         this, &widget, features.data());
        lilv_free(bundlePath);
        ASSERT_NE(handle, nullptr);
        kestrune::test::HostParentWindow::ignoreErrors();   // in case the plug-in's first window changed it
        window = reinterpret_cast<Window>(widget);
        // The editor gets idle time before the test inspects its window.
        idleUi();
    }

    void idleUi()
    {
        const auto* idle = static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
        // 20 rounds of idle, an X sync and a 10 ms sleep give JUCE about 200 ms to handle queued X
        // events and repaint.
        for (int i = 0; i < 20; ++i)
        {
            idle->idle(handle);
            XSync(host.display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    void closeUi()
    {
        // Safe to call twice; the test closes the UI itself and `TearDown` calls this again.
        if (handle != nullptr)
            descriptor->cleanup(handle);
        handle = nullptr;
    }

    juce::Point<int> windowSize()
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes(host.display, window, &attributes);
        return { attributes.width, attributes.height };
    }

    // Drags the editor's resize corner (its bottom-right pixels) by the given distance, as a user does.
    void dragCorner(juce::Point<int> size, juce::Point<int> by)
    {
        const auto send = [this](int type, juce::Point<int> at, unsigned int state)
        {
            XEvent event {};
            event.type = type;
            auto& common = event.xbutton;   // motion events share the fields up to state
            common.send_event = True;
            common.display = host.display;
            common.window = window;
            common.root = DefaultRootWindow(host.display);
            common.x = common.x_root = at.x;
            common.y = common.y_root = at.y;
            common.state = state;
            // Motion and button events are sent with different event masks; only button events
            // carry a button.
            if (type == MotionNotify)
            {
                event.xmotion.is_hint = NotifyNormal;
                event.xmotion.same_screen = True;
                XSendEvent(host.display, window, True, PointerMotionMask | ButtonMotionMask, &event);
            }
            else
            {
                common.button = Button1;
                common.same_screen = True;
                XSendEvent(host.display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
            }
            XFlush(host.display);
            idleUi();
        };
        // The drag starts 4 pixels in from the bottom-right corner, moves by half the distance,
        // then the full distance, and releases there.
        const auto from = size - juce::Point<int>(4, 4);
        send(ButtonPress, from, 0);
        send(MotionNotify, from + by / 2, Button1Mask);
        send(MotionNotify, from + by, Button1Mask);
        send(ButtonRelease, from + by, Button1Mask);
    }

    kestrune::test::HostParentWindow host;
    Window window = 0;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    LV2UI_Resize resizeFeature {};
    juce::Point<int> requested;
};

TEST_F(KestruneLv2Editor, OpensInTheHostsWindowResizesWithinItsLimitsAndCloses)
{
    auto& hosted = create();
    openUi(hosted);
    ASSERT_NE(handle, nullptr);

    // The UI's widget must be the host window's only child.
    ASSERT_EQ(host.children().size(), 1u);
    EXPECT_EQ(host.children().front(), window);
    EXPECT_EQ(requested, juce::Point<int>(1100, 729));
    EXPECT_EQ(windowSize(), juce::Point<int>(1100, 729));

    // Dragged by the corner it keeps its proportions and its limits, and asks the host for its size.
    struct Drag
    {
        juce::Point<int> by, size;   // the last to within a pixel: the ratio rounds
    };
    // The starting size is 1100 x 729. Dragging outward clamps at twice that, 2200 x 1458, and
    // dragging inward at three quarters, 825 x 547 (546.75 rounded). From 825 x 547, adding 825 in
    // width gives 1650, and keeping the ratio gives 1650 × 729 / 1100 = 1093.5, hence 1094 within
    // a pixel.
    for (const auto& drag : { Drag { { 3000, 3000 }, { 2200, 1458 } }, Drag { { -3000, -3000 }, { 825, 547 } },
                              Drag { { 825, 547 }, { 1650, 1094 } } })
    {
        dragCorner(windowSize(), drag.by);
        EXPECT_NEAR(requested.x, drag.size.x, 1);
        EXPECT_NEAR(requested.y, drag.size.y, 1);
        EXPECT_EQ(windowSize(), requested);
    }

    // Closing the UI removes its window from the host's parent window.
    closeUi();
    EXPECT_TRUE(host.children().empty());
}
} // namespace
