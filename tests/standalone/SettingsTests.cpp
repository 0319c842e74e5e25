// The application's settings file and its settings dialog, in-process.
#include "plugin/standalone/StandaloneApplication.h"
#include "plugin/standalone/StandaloneSettings.h"
#include "plugin/standalone/StandaloneWindow.h"
#include "editor/KestruneTheme.h"
#include "processor/KestruneProcessor.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{
using kestrune::standalone::StandaloneSettings;
using kestrune::test::TempFolder;

// Environment variables set (or removed, when empty) for one test, restored after it.
class EnvironmentOverride
{
public:
    EnvironmentOverride(std::initializer_list<std::pair<const char*, juce::String>> changes)
    {
        for (const auto& [name, value] : changes)
        {
            const char* previous = std::getenv(name);
            saved.emplace_back(name, previous != nullptr ? std::optional<std::string>(previous) : std::nullopt);
            if (value.isEmpty())
                unsetenv(name);
            else
                setenv(name, value.toRawUTF8(), 1);
        }
    }
    ~EnvironmentOverride()
    {
        for (const auto& [name, value] : saved)
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST(StandaloneSettings, KeepsTheDeviceSetUpAndTheStateAcrossARestart)
{
    TempFolder temp;
    const auto file = temp.file("Kestrune/Standalone.xml");
    StandaloneSettings first(file);
    ASSERT_TRUE(first.load());   // no file yet: defaults
    EXPECT_EQ(first.deviceSetup(), nullptr);

    juce::XmlElement setup("DEVICESETUP");
    setup.setAttribute("deviceType", "ALSA");
    const juce::MemoryBlock state("state bytes\0with a zero", 22);
    ASSERT_TRUE(first.save(&setup, state));

    StandaloneSettings second(file);
    ASSERT_TRUE(second.load());
    ASSERT_NE(second.deviceSetup(), nullptr);
    EXPECT_EQ(second.deviceSetup()->getStringAttribute("deviceType"), "ALSA");
    EXPECT_EQ(second.state(), state);

    // A session that did not touch the devices keeps the set-up it read.
    ASSERT_TRUE(second.save(nullptr, state));
    StandaloneSettings third(file);
    ASSERT_TRUE(third.load());
    ASSERT_NE(third.deviceSetup(), nullptr);
}

TEST(StandaloneSettings, SetsEachUnreadableFileAsideWithoutOverwritingAnother)
{
    TempFolder temp;
    const auto file = temp.file("Standalone.xml");
    const char* const unreadable[] = { "garbage", "<OTHER/>", "<KESTRUNE_STANDALONE><STATE>%%</STATE></KESTRUNE_STANDALONE>" };
    juce::Array<juce::File> asides;
    for (const char* content : unreadable)
    {
        SCOPED_TRACE(content);
        ASSERT_TRUE(file.replaceWithText(content));
        StandaloneSettings settings(file);
        EXPECT_FALSE(settings.load());
        EXPECT_FALSE(file.exists());
        EXPECT_EQ(settings.setAside().loadFileAsString(), juce::String(content));
        EXPECT_FALSE(asides.contains(settings.setAside()));
        asides.add(settings.setAside());
        EXPECT_TRUE(settings.save(nullptr, juce::MemoryBlock("s", 1)));   // a new file beside them
    }
    EXPECT_EQ(asides.getFirst().getFileName(), "Standalone-unreadable.xml");
}

// No JACK server (a name none uses) and an ALSA configuration without devices: the dialog says so.
TEST(StandaloneSettingsDialog, SaysWhenThereIsNoAudioDevice)
{
    TempFolder temp;
    temp.file("asound.conf").replaceWithText("");
    const EnvironmentOverride environment { { "JACK_DEFAULT_SERVER", "kestrune-test-no-server" },
                                            { "ALSA_CONFIG_PATH", temp.file("asound.conf").getFullPathName() } };
    kestrune::standalone::DeviceManager devices;
    devices.initialise(0, 2, nullptr, true);
    EXPECT_EQ(devices.getCurrentAudioDevice(), nullptr);
    ASSERT_NE(devices.getAvailableDeviceTypes().getFirst(), nullptr);
    EXPECT_EQ(devices.getAvailableDeviceTypes().getFirst()->getTypeName(), "JACK");   // ours, first

    kestrune::standalone::SettingsPanel panel(devices);
    EXPECT_TRUE(panel.statusText().startsWith("No audio device was found.")) << panel.statusText();
}
} // namespace

namespace
{
// A bare Xvfb has no window manager; JUCE's requests for one answer with errors that Xlib's
// default handler would end the process for. Installed before any window reaches the server.
int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}
const auto previousXErrorHandler = XSetErrorHandler(ignoreXErrors);

// The window keeps the editor's size limits and proportions, title bar aside, and its Options
// button opens the themed settings dialog. Needs an X server (xvfb-run).
TEST(StandaloneWindow, KeepsTheEditorsSizeLimitsAndOpensTheSettings)
{
    TempFolder temp;
    // The window reads the colour scheme from the user's folder: a temporary one, dark.
    const EnvironmentOverride environment { { "HOME", temp.folder().getFullPathName() }, { "XDG_CONFIG_HOME", {} } };
    ASSERT_TRUE(kestrune::writeAppearance(temp.file(".config/Kestrune/Appearance.xml"), true));
    KestruneProcessor processor(temp.file("SampleLibraries.xml"), temp.file("Presets"));
    kestrune::standalone::DeviceManager devices;
    kestrune::standalone::StandaloneWindow window(processor, devices);
    auto* editor = window.getEditor();
    ASSERT_NE(editor, nullptr);

    struct Case
    {
        int width, height, expectedEditorWidth;   // the area asked for inside the title bar and frame
    };
    const Case cases[] = { { 300, 200, 825 }, { 5000, 5000, 2200 }, { 1100, 729, 1100 }, { 1650, 1093, 1650 } };
    const auto frame = window.getContentComponentBorder();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        window.setBoundsConstrained(frame.addedTo(juce::Rectangle<int>(10, 10, c.width, c.height)));
        EXPECT_EQ(editor->getWidth(), c.expectedEditorWidth);
        EXPECT_NEAR(editor->getHeight(), c.expectedEditorWidth * 729.0 / 1100.0, 1.0);
        EXPECT_EQ(window.getHeight() - editor->getHeight(), frame.getTopAndBottom());
    }

    auto* options = dynamic_cast<juce::TextButton*>(window.getChildComponent(window.getNumChildComponents() - 1));
    for (int i = 0; i < window.getNumChildComponents() && (options == nullptr || options->getButtonText() != "Options"); ++i)
        options = dynamic_cast<juce::TextButton*>(window.getChildComponent(i));
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->getButtonText(), "Options");
    options->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);

    juce::DialogWindow* dialog = nullptr;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* found = dynamic_cast<juce::DialogWindow*>(juce::Desktop::getInstance().getComponent(i)))
            dialog = found;
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getName(), "Audio/MIDI Settings");
    // Drawn with the window's look-and-feel, in the saved scheme.
    EXPECT_EQ(&dialog->getLookAndFeel(), &window.getLookAndFeel());
    EXPECT_EQ(dialog->getContentComponent()->findColour(juce::ResizableWindow::backgroundColourId),
              KestruneTheme { true }.background());
}
} // namespace
