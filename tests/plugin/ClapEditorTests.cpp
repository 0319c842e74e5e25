// Kestrune.clap's editor embedded in a window of ours on the X server (xvfb-run in the test run),
// with hosts that run JUCE's loop through descriptors, through a timer only, or not at all.
#include "ClapModuleFixture.h"
#include "plugin/clap/ClapParameters.h"

#include <clap/ext/gui.h>

// X11's headers after JUCE's: their macros (KeyPress, ...) would break JUCE's names.
#include "HostParentWindow.h"
#include "RealPointer.h"

#include <X11/Xlib.h>

#include <algorithm>

namespace
{
using kestrune::clap::HostOutputEvents;
using kestrune::clap::PluginModule;
using kestrune::test::HostParentWindow;

struct EditorCase
{
    const char* name;
    PluginModule::HostOptions options;
};

class KestruneClapEditor : public kestrune::test::ClapModuleFixture, public testing::WithParamInterface<EditorCase>
{
protected:
    void SetUp() override
    {
        ClapModuleFixture::SetUp();
        if (HasFatalFailure())
            return;
        if (! host.open(1300, 900))
            GTEST_SKIP() << "no X display (run under xvfb-run)";
    }

    void TearDown() override
    {
        host.close();
        ClapModuleFixture::TearDown();
    }


    // Lets the plug-in's loop (host-driven or its own thread) catch up.
    static void settle(kestrune::clap::HostedPlugin& plugin)
    {
        for (int i = 0; i < 10; ++i)
            plugin.runMainThread(20);
    }

    HostParentWindow host;
};

TEST_P(KestruneClapEditor, OpensEmbeddedAndClosesCleanly)
{
    SCOPED_TRACE(GetParam().name);
    auto& plugin = create(GetParam().options);
    const auto* p = plugin.plugin();
    const auto* gui = plugin.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);

    EXPECT_TRUE(gui->is_api_supported(p, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(gui->is_api_supported(p, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE(gui->is_api_supported(p, CLAP_WINDOW_API_WAYLAND, false));
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui->get_preferred_api(p, &api, &floating));
    EXPECT_STREQ(api, CLAP_WINDOW_API_X11);
    EXPECT_FALSE(floating);

    ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
    HostParentWindow::ignoreErrors();   // in case the plug-in's first window changed it

    // 1100 x 729 at scale 1, scaled by the host's factor.
    std::uint32_t width = 0, height = 0;
    EXPECT_TRUE(gui->set_scale(p, 2.0));
    ASSERT_TRUE(gui->get_size(p, &width, &height));
    EXPECT_EQ(width, 2200u);
    EXPECT_EQ(height, 1458u);
    EXPECT_TRUE(gui->set_scale(p, 1.0));
    EXPECT_FALSE(gui->set_scale(p, 0.0));
    ASSERT_TRUE(gui->get_size(p, &width, &height));
    EXPECT_EQ(width, 1100u);
    EXPECT_EQ(height, 729u);

    // Resizable within 825 x 547 .. 2200 x 1458 at the fixed aspect ratio.
    EXPECT_TRUE(gui->can_resize(p));
    clap_gui_resize_hints_t hints {};
    ASSERT_TRUE(gui->get_resize_hints(p, &hints));
    EXPECT_TRUE(hints.can_resize_horizontally);
    EXPECT_TRUE(hints.can_resize_vertically);
    EXPECT_TRUE(hints.preserve_aspect_ratio);
    EXPECT_EQ(hints.aspect_ratio_width, 1100u);
    EXPECT_EQ(hints.aspect_ratio_height, 729u);
    struct SizeCase
    {
        std::uint32_t askedWidth, askedHeight, width, height;
    };
    for (const auto& size : { SizeCase { 800, 600, 825, 547 }, SizeCase { 825, 547, 825, 547 },
                              SizeCase { 2200, 1458, 2200, 1458 }, SizeCase { 5000, 5000, 2200, 1458 },
                              SizeCase { 1500, 729, 1100, 729 } })
    {
        width = size.askedWidth;
        height = size.askedHeight;
        ASSERT_TRUE(gui->adjust_size(p, &width, &height));
        EXPECT_EQ(width, size.width);
        EXPECT_EQ(height, size.height);
        ASSERT_TRUE(gui->set_size(p, size.askedWidth, size.askedHeight));
        ASSERT_TRUE(gui->get_size(p, &width, &height));
        EXPECT_EQ(width, size.width);
        EXPECT_EQ(height, size.height);
    }
    EXPECT_TRUE(gui->set_size(p, 1100, 729));

    clap_window_t wrongApi {};
    wrongApi.api = CLAP_WINDOW_API_WIN32;
    wrongApi.x11 = host.window;
    EXPECT_FALSE(gui->set_parent(p, &wrongApi));
    clap_window_t window {};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = host.window;
    ASSERT_TRUE(gui->set_parent(p, &window));
    ASSERT_TRUE(gui->show(p));
    settle(plugin);

    auto embedded = host.children();
    ASSERT_EQ(embedded.size(), 1u);
    XWindowAttributes attributes {};
    ASSERT_NE(XGetWindowAttributes(host.display, embedded.front(), &attributes), 0);
    EXPECT_EQ(attributes.width, 1100);
    EXPECT_EQ(attributes.height, 729);
    EXPECT_EQ(attributes.map_state, IsViewable);

    ASSERT_TRUE(gui->hide(p));
    settle(plugin);
    ASSERT_NE(XGetWindowAttributes(host.display, embedded.front(), &attributes), 0);
    EXPECT_EQ(attributes.map_state, IsUnmapped);

    ASSERT_TRUE(gui->show(p));
    settle(plugin);
    gui->destroy(p);
    settle(plugin);
    EXPECT_TRUE(host.children().empty());
    EXPECT_FALSE(gui->show(p));

    // Open again on the same instance, then let the instance go with its editor open.
    ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(gui->set_parent(p, &window));
    ASSERT_TRUE(gui->show(p));
    settle(plugin);
    EXPECT_EQ(host.children().size(), 1u);
    destroy(plugin);
    EXPECT_TRUE(host.children().empty());
}

// Where the window's controls are, in the editor's units (the window is opened at scale 1).
constexpr int cutoffDialX = 466, cutoffDialY = 540;   // the middle of CUTOFF's dial
constexpr int layerTwoPanelX = 1075, layerTwoPanelY = 140;   // layer 2's panel, beside its waveform

// A drag on CUTOFF held with the real pointer while the host closes the window: the host sees
// the gesture end (audio running), and in the window opened next the first click in layer 2's
// panel selects it, so that the next drag is on "2cutoff". A drag held while the host hides the
// window ends too.
TEST_P(KestruneClapEditor, AGestureHeldWhenTheWindowClosesEnds)
{
    SCOPED_TRACE(GetParam().name);
    auto& plugin = create(GetParam().options);
    const auto* p = plugin.plugin();
    const auto* gui = plugin.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
    ASSERT_TRUE(plugin.activate(48000.0, 256));

    kestrune::test::RealPointer pointer(host.display, [&plugin] { settle(plugin); });
    if (! pointer.isAvailable())
        GTEST_SKIP() << "the X server has no XTest extension";

    clap_window_t window {};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = host.window;
    int x = 0, y = 0;
    const auto openWindow = [&] {
        ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
        HostParentWindow::ignoreErrors();
        ASSERT_TRUE(gui->set_scale(p, 1.0));
        ASSERT_TRUE(gui->set_parent(p, &window));
        ASSERT_TRUE(gui->show(p));
        settle(plugin);
        const auto embedded = host.children();
        ASSERT_EQ(embedded.size(), 1u);
        kestrune::test::RealPointer::originOf(host.display, embedded.front(), x, y);
    };

    // What the host hears, block by block while the audio runs.
    std::vector<HostOutputEvents::Event> heard;
    const auto runAudio = [&plugin, &heard](int blocks) {
        juce::AudioBuffer<float> output(2, 256);
        const kestrune::clap::HostEventList none;
        for (int b = 0; b < blocks; ++b)
        {
            plugin.process(output, none);
            const auto& events = plugin.outputEvents();
            heard.insert(heard.end(), events.begin(), events.end());
        }
    };
    const auto count = [&heard](std::uint16_t type, clap_id id) {
        return std::count_if(heard.begin(), heard.end(), [=](const auto& e) { return e.type == type && e.id == id; });
    };
    const auto cutoff1 = kestrune::clap::Parameters::idFor("1cutoff");
    const auto cutoff2 = kestrune::clap::Parameters::idFor("2cutoff");

    openWindow();
    if (HasFatalFailure())
        return;
    pointer.pressAndDragUp(x + cutoffDialX, y + cutoffDialY, 40);
    runAudio(4);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(count(CLAP_EVENT_PARAM_GESTURE_BEGIN, cutoff1), 1);
    EXPECT_GE(count(CLAP_EVENT_PARAM_VALUE, cutoff1), 1);
    EXPECT_EQ(count(CLAP_EVENT_PARAM_GESTURE_END, cutoff1), 0);

    gui->destroy(p);
    settle(plugin);
    runAudio(8);
    EXPECT_EQ(count(CLAP_EVENT_PARAM_GESTURE_END, cutoff1), 1);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back().type, CLAP_EVENT_PARAM_GESTURE_END);
    pointer.release();

    heard.clear();
    openWindow();
    if (HasFatalFailure())
        return;
    pointer.click(x + layerTwoPanelX, y + layerTwoPanelY);
    pointer.pressAndDragUp(x + cutoffDialX, y + cutoffDialY, 40);
    pointer.release();
    runAudio(4);
    EXPECT_EQ(count(CLAP_EVENT_PARAM_GESTURE_BEGIN, cutoff1), 0);
    EXPECT_EQ(count(CLAP_EVENT_PARAM_GESTURE_BEGIN, cutoff2), 1);
    EXPECT_GE(count(CLAP_EVENT_PARAM_VALUE, cutoff2), 1);
    EXPECT_EQ(count(CLAP_EVENT_PARAM_GESTURE_END, cutoff2), 1);

    // Hidden by the host with a drag held (down: the drag before took it to the top): the gesture
    // ends as well.
    pointer.pressAndDragUp(x + cutoffDialX, y + cutoffDialY, -40);
    ASSERT_TRUE(gui->hide(p));
    settle(plugin);
    pointer.release();
    runAudio(4);
    EXPECT_EQ(count(CLAP_EVENT_PARAM_GESTURE_BEGIN, cutoff2), 2);
    EXPECT_EQ(count(CLAP_EVENT_PARAM_GESTURE_END, cutoff2), 2);
    gui->destroy(p);
    settle(plugin);
}

INSTANTIATE_TEST_SUITE_P(Hosts, KestruneClapEditor,
                         testing::Values(EditorCase { "descriptors and timers", { true, true } },
                                         EditorCase { "timer only", { false, true } },
                                         EditorCase { "no event loop", { false, false } }));
} // namespace
