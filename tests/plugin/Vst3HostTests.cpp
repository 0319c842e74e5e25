// Loads the built Kestrune.vst3 through JUCE's own VST3 hosting, as a DAW does.
#include "plugin/Identity.h"
#include "processor/KestruneProcessor.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

// X11's headers after JUCE's: their macros (KeyPress, ...) would break JUCE's names.
#include "RealPointer.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace
{
class HostedKestrune : public testing::Test
{
protected:
    void SetUp() override
    {
        const auto bundle = kestrune::test::findBuiltArtefact("Kestrune.vst3");
        ASSERT_TRUE(bundle.exists()) << "build the VST3 module first";
        vst3.findAllTypesForFile(descriptions, bundle.getFullPathName());
        ASSERT_EQ(descriptions.size(), 1);
    }

    std::unique_ptr<juce::AudioPluginInstance> instantiate(double rate = 48000.0, int block = 512)
    {
        juce::String error;
        auto instance = vst3.createInstanceFromDescription(*descriptions[0], rate, block, error);
        EXPECT_NE(instance, nullptr) << error;
        return instance;
    }

    // The product's parameters as the host lists them: the wrapper's MIDI-controller stand-ins
    // are not automatable and are left out.
    static juce::Array<juce::AudioProcessorParameter*> automatable(juce::AudioPluginInstance& instance)
    {
        juce::Array<juce::AudioProcessorParameter*> result;
        for (auto* p : instance.getParameters())
            if (p->isAutomatable())
                result.add(p);
        return result;
    }

    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> descriptions;
};

TEST_F(HostedKestrune, DescriptionIsTheProductsIdentity)
{
    const auto& d = *descriptions[0];
    EXPECT_EQ(d.name, "Kestrune");
    EXPECT_EQ(d.manufacturerName, "Quenmoor Audio");
    EXPECT_EQ(d.version, kestrune::identity::versionString);
    EXPECT_EQ(d.category, "Instrument|Synth");
    EXPECT_TRUE(d.isInstrument);
    EXPECT_EQ(d.pluginFormatName, "VST3");

    // The channels come from an instance: a scan that reads the bundle's moduleinfo.json (JUCE 8
    // writes one) learns none.
    auto instance = instantiate();
    ASSERT_NE(instance, nullptr);
    const auto instanceDescription = instance->getPluginDescription();
    EXPECT_EQ(instanceDescription.numInputChannels, 0);
    EXPECT_EQ(instanceDescription.numOutputChannels, 2);
}

TEST_F(HostedKestrune, ParametersInHostOrderThenBypass)
{
    auto instance = instantiate();
    ASSERT_NE(instance, nullptr);
    const auto list = automatable(*instance);
    ASSERT_EQ(list.size(), 120);

    // The product's own processor, for the expected order, names and ranges.
    kestrune::test::TempFolder temp;
    KestruneProcessor reference(temp.file("SampleLibraries.xml"), temp.file("Presets"));
    const auto& expected = reference.getParameters();

    for (int i = 0; i < 119; ++i)
    {
        auto* ours = dynamic_cast<juce::RangedAudioParameter*>(expected[i]);
        auto* hosted = list[i];
        SCOPED_TRACE(ours->paramID);
        EXPECT_EQ(hosted->getName(100), ours->getName(100));

        auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*>(hosted);
        ASSERT_NE(withId, nullptr);
        EXPECT_EQ(withId->getParameterID(), juce::String(ours->paramID.hashCode() & 0x7fffffff));

        // The range shows through the text of the normalised ends and the default.
        for (const float normalised : { 0.0f, 1.0f, ours->getDefaultValue() })
            EXPECT_EQ(hosted->getText(normalised, 100), ours->getText(normalised, 100));
        EXPECT_NEAR(hosted->getDefaultValue(), ours->getDefaultValue(), 1e-6f);
    }
    EXPECT_EQ(list[119]->getName(100), "Bypass");
}

TEST_F(HostedKestrune, ANoteWithoutASampleRendersSilence)
{
    auto instance = instantiate();
    ASSERT_NE(instance, nullptr);
    instance->enableAllBuses();
    instance->prepareToPlay(48000.0, 512);

    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 1.0f), 10);
    for (int block = 0; block < 8; ++block)
    {
        buffer.clear();
        instance->processBlock(buffer, midi);
        midi.clear();
        EXPECT_EQ(buffer.getMagnitude(0, 512), 0.0f);
    }
    instance->releaseResources();
}

TEST_F(HostedKestrune, StateSavedThroughTheHostRestores)
{
    auto first = instantiate();
    ASSERT_NE(first, nullptr);
    const auto list = automatable(*first);
    list[14]->setValueNotifyingHost(0.75f);    // 1tune
    list[112]->setValueNotifyingHost(1.0f);    // playbackQuality

    juce::MemoryBlock state;
    first->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);

    auto second = instantiate();
    ASSERT_NE(second, nullptr);
    second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    const auto restored = automatable(*second);
    EXPECT_NEAR(restored[14]->getValue(), 0.75f, 1e-4f);
    EXPECT_NEAR(restored[112]->getValue(), 1.0f, 1e-6f);
    EXPECT_NEAR(restored[0]->getValue(), list[0]->getValue(), 1e-6f);
}
} // namespace

namespace
{
int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

// The editor in a host window on the X server: opened at 1100 x 729, resized by the host to the
// limits and off the aspect ratio, where the plug-in's constraints decide the size, then closed.
TEST_F(HostedKestrune, EditorOpensResizesWithinItsLimitsAndCloses)
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        GTEST_SKIP() << "no X display (run under xvfb-run)";
    XCloseDisplay(display);
    XSetErrorHandler(ignoreXErrors);

    auto instance = instantiate();
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    editor->setVisible(true);
    editor->addToDesktop(0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(editor->getWidth(), 1100);
    EXPECT_EQ(editor->getHeight(), 729);

    struct SizeCase
    {
        int askedWidth, askedHeight, width, height;
    };
    for (const auto& size : { SizeCase { 825, 547, 825, 547 }, SizeCase { 2200, 1458, 2200, 1458 },
                              SizeCase { 600, 400, 825, 547 }, SizeCase { 1500, 729, 1100, 729 } })
    {
        SCOPED_TRACE(juce::String(size.askedWidth) + "x" + juce::String(size.askedHeight));
        editor->setSize(size.askedWidth, size.askedHeight);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        // The plug-in's constrainer rounds to whole pixels at the fixed aspect ratio.
        EXPECT_NEAR(editor->getWidth(), size.width, 1);
        EXPECT_NEAR(editor->getHeight(), size.height, 1);
        EXPECT_NEAR(editor->getWidth(), editor->getHeight() * 1100.0 / 729.0, 1.0);
    }

    // JUCE's hosting window queues calls on itself as the embedded window moves and does not
    // cancel them when it goes: let them run while it exists, and run none after.
    editor->setVisible(false);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    instance->editorBeingDeleted(editor.get());
    editor.reset();
}

// The change gestures that reach the host's component handler (the module's beginEdit and
// endEdit, which JUCE's hosting passes on to the hosted parameters), in order.
class HostGestures : private juce::AudioProcessorListener
{
public:
    explicit HostGestures(juce::AudioProcessor& hosted) : processor(hosted) { processor.addListener(this); }
    ~HostGestures() override { processor.removeListener(this); }

    long count(int index, bool begins)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return std::count(heard.begin(), heard.end(), std::make_pair(index, begins));
    }

    std::pair<int, bool> last()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return heard.empty() ? std::make_pair(-1, false) : heard.back();
    }

    void clear()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        heard.clear();
    }

private:
    void add(int index, bool begins)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        heard.emplace_back(index, begins);
    }
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override { add(index, true); }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override { add(index, false); }

    juce::AudioProcessor& processor;
    std::mutex mutex;
    std::vector<std::pair<int, bool>> heard;
};

int indexOf(juce::AudioPluginInstance& instance, const char* parameterId)
{
    const juce::String hostId(juce::String(parameterId).hashCode() & 0x7fffffff);
    for (auto* p : instance.getParameters())
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*>(p); withId != nullptr && withId->getParameterID() == hostId)
            return p->getParameterIndex();
    return -1;
}

// The module carries its own JUCE, out of the test's reach: the window is driven with the X
// server's real pointer, as a user drives it. A drag on CUTOFF is held while the host closes the
// window; the host still hears the gesture end. In the window opened next, the first click in
// layer 2's panel selects it, so that the next drag is on "2cutoff".
TEST_F(HostedKestrune, AGestureHeldWhenTheWindowClosesEnds)
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        GTEST_SKIP() << "no X display (run under xvfb-run)";
    XSetErrorHandler(ignoreXErrors);
    const auto dispatch = [](int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds); };
    {
        kestrune::test::RealPointer pointer(display, [&dispatch] { dispatch(150); });
        if (! pointer.isAvailable())
        {
            XCloseDisplay(display);
            GTEST_SKIP() << "the X server has no XTest extension";
        }

        auto instance = instantiate();
        ASSERT_NE(instance, nullptr);
        HostGestures gestures(*instance);
        const int cutoff1 = indexOf(*instance, "1cutoff");
        const int cutoff2 = indexOf(*instance, "2cutoff");
        ASSERT_GE(cutoff1, 0);
        ASSERT_GE(cutoff2, 0);

        std::unique_ptr<juce::AudioProcessorEditor> editor;
        int x = 0, y = 0;
        const auto openWindow = [&] {
            editor.reset(instance->createEditorIfNeeded());
            ASSERT_NE(editor, nullptr);
            editor->setTopLeftPosition(0, 0);
            editor->setVisible(true);
            editor->addToDesktop(0);
            dispatch(300);
            ASSERT_EQ(editor->getWidth(), 1100);
            kestrune::test::RealPointer::originOf(display, reinterpret_cast<Window>(editor->getPeer()->getNativeHandle()), x, y);
        };
        // As EditorOpensResizesWithinItsLimitsAndCloses closes it.
        const auto closeWindow = [&] {
            editor->setVisible(false);
            dispatch(100);
            instance->editorBeingDeleted(editor.get());
            editor.reset();
            dispatch(100);
        };

        openWindow();
        if (HasFatalFailure())
            return;
        pointer.pressAndDragUp(x + 466, y + 540, 40);   // the middle of CUTOFF's dial
        EXPECT_EQ(gestures.count(cutoff1, true), 1);
        EXPECT_EQ(gestures.count(cutoff1, false), 0);
        closeWindow();
        EXPECT_EQ(gestures.count(cutoff1, false), 1);
        EXPECT_EQ(gestures.last(), std::make_pair(cutoff1, false));
        pointer.release();

        gestures.clear();
        openWindow();
        if (HasFatalFailure())
            return;
        pointer.click(x + 1075, y + 140);   // layer 2's panel, beside its waveform
        pointer.pressAndDragUp(x + 466, y + 540, 40);
        pointer.release();
        EXPECT_EQ(gestures.count(cutoff1, true), 0);
        EXPECT_EQ(gestures.count(cutoff2, true), 1);
        EXPECT_EQ(gestures.count(cutoff2, false), 1);
        closeWindow();
    }
    XCloseDisplay(display);
}
} // namespace
