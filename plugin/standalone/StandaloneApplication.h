#pragma once

#include "plugin/standalone/StandalonePlayer.h"
#include "plugin/standalone/StandaloneSettings.h"
#include "plugin/standalone/StandaloneWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

// The desktop application `kestrune`: one processor, played through JACK (our device type, with
// its MIDI input) or ALSA, its editor in a window, and the settings file restored at start and
// saved at every way out (the window's close button, SIGTERM, SIGINT, SIGHUP, a desktop quit).
namespace kestrune::standalone
{
// JUCE's device manager with our JACK device type in place of JUCE's own, listed first so that a
// fresh start plays through a running JACK server and falls back to ALSA without one.
class DeviceManager : public juce::AudioDeviceManager
{
public:
    void createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types) override;
};

class StandaloneApplication : public juce::JUCEApplication, private juce::Timer
{
public:
    StandaloneApplication();

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void anotherInstanceStarted(const juce::String&) override;

    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

private:
    void timerCallback() override;
    void save();

    StandaloneSettings settings;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<StandalonePlayer> player;
    std::unique_ptr<DeviceManager> devices;
    std::unique_ptr<StandaloneWindow> window;
};

// What `kestrune` prints and returns for its command line without starting: --help, --version,
// or an unknown option. Nothing for a command line that starts the application.
struct CommandLineAnswer
{
    juce::String text;
    int exitCode = 0;
    bool toStandardError = false;
};
std::optional<CommandLineAnswer> answerCommandLine(int argc, const char* const* argv);
} // namespace kestrune::standalone
