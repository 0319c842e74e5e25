// The application's settings file and its settings dialog, in-process.
#include "plugin/standalone/StandaloneApplication.h"
#include "plugin/standalone/StandaloneSettings.h"
#include "plugin/standalone/StandaloneWindow.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using kestrune::standalone::StandaloneSettings;
using kestrune::test::TempFolder;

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
    setenv("JACK_DEFAULT_SERVER", "kestrune-test-no-server", 1);
    setenv("ALSA_CONFIG_PATH", temp.file("asound.conf").getFullPathName().toRawUTF8(), 1);
    kestrune::standalone::DeviceManager devices;
    devices.initialise(0, 2, nullptr, true);
    EXPECT_EQ(devices.getCurrentAudioDevice(), nullptr);
    ASSERT_NE(devices.getAvailableDeviceTypes().getFirst(), nullptr);
    EXPECT_EQ(devices.getAvailableDeviceTypes().getFirst()->getTypeName(), "JACK");   // ours, first

    kestrune::standalone::SettingsPanel panel(devices);
    EXPECT_TRUE(panel.statusText().startsWith("No audio device was found.")) << panel.statusText();
    unsetenv("JACK_DEFAULT_SERVER");
    unsetenv("ALSA_CONFIG_PATH");
}
} // namespace
