/*
 * Runs the desktop program. initialise() loads settings, then builds the processor and restores
 * its state, then the player, device manager and window; each later object is given the earlier
 * ones. shutdown() saves first and then destroys them in reverse order. A signal handler only sets
 * a flag, and a 100 ms timer turns that flag into the ordinary quit path, so a quit by signal also
 * saves. DeviceManager swaps JUCE's JACK type for the application's own, and answerCommandLine()
 * handles arguments before JUCE starts.
 */
#include "plugin/standalone/StandaloneApplication.h"

#include "editor/Dialogs.h"
#include "plugin/standalone/JackDevice.h"

#include <atomic>
#include <csignal>
#include <iostream>


namespace kestrune::standalone
{
namespace
{
// Set by the signal handler and cleared by timerCallback() on the message thread.
std::atomic<bool> quitSignalled { false };

extern "C" void onQuitSignal(int)
{
    quitSignalled.store(true);   // lock-free: safe in a signal handler; the timer acts on it
}

void installQuitSignals()
{
    // One handler serves termination, interrupt and hangup, and no extra signals are blocked while
    // it runs.
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : { SIGTERM, SIGINT, SIGHUP })
        sigaction(signal, &action, nullptr);
}

const char* const usage = "Usage: kestrune [--help | --version]\n"
                          "\n"
                          "Kestrune, the two-layer sample player, as a desktop application: play it from a MIDI\n"
                          "keyboard through JACK or ALSA. \"Options\" in the window's title bar chooses the audio\n"
                          "device and the MIDI inputs. The device set-up and the last sound are kept in\n"
                          "~/.config/Kestrune/Standalone.xml and restored at the next start.\n"
                          "\n"
                          "  --help     print this text and exit\n"
                          "  --version  print the version and exit\n";
} // namespace

// Counts down so that a removal never shifts an index still to be checked, then puts our JACK type
// first in the list.
void DeviceManager::createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    juce::AudioDeviceManager::createAudioDeviceTypes(types);
    for (int i = types.size(); --i >= 0;)
        if (types[i]->getTypeName() == "JACK")
            types.remove(i);
    types.insert(0, new JackDeviceType());
}

StandaloneApplication::StandaloneApplication() : settings(StandaloneSettings::defaultFile()) {}

const juce::String StandaloneApplication::getApplicationName()
{
    return JucePlugin_Name;
}

const juce::String StandaloneApplication::getApplicationVersion()
{
    return JucePlugin_VersionString;
}

bool StandaloneApplication::moreThanOneInstanceAllowed()
{
    return true;
}

void StandaloneApplication::anotherInstanceStarted(const juce::String&) {}

void StandaloneApplication::initialise(const juce::String&)
{
    installQuitSignals();
    // An unreadable file does not stop start-up. Defaults are used, and the warning waits until
    // the window exists to parent the dialog.
    const bool readable = settings.load();

    processor.reset(createPluginFilter());
    processor->disableNonMainBuses();
    const auto& state = settings.state();
    // An empty block means no sound was saved, and the processor keeps its defaults.
    if (state.getSize() > 0)
        processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));

    player = std::make_unique<StandalonePlayer>(*processor);
    devices = std::make_unique<DeviceManager>();
    // Asks for no inputs and two outputs. With no saved set-up, or one that fails, the final true
    // lets JUCE choose the default device.
    devices->initialise(0, 2, settings.deviceSetup(), true);
    // Only on a first start, with no saved set-up, is every MIDI input present enabled.
    if (settings.deviceSetup() == nullptr)
        for (const auto& input : juce::MidiInput::getAvailableDevices())
            devices->setMidiInputDeviceEnabled(input.identifier, true);
    // An empty identifier registers the player for every enabled MIDI input.
    devices->addMidiInputDeviceCallback({}, player.get());
    devices->addAudioCallback(player.get());

    window = std::make_unique<StandaloneWindow>(*processor, *devices);
    window->setVisible(true);

    if (!readable)
    {
        // Says where the unreadable file was kept when setAside() produced a file, and otherwise
        // warns that the settings will not be saved.
        const auto message = settings.setAside() != juce::File()
                                 ? "Kestrune could not read its settings file and kept it as "
                                       + settings.setAside().getFullPathName() + "; it started with default settings."
                                 : "Kestrune could not read its settings file " + settings.file().getFullPathName()
                                       + " nor move it aside; it started with default settings and will not "
                                         "save them.";
        std::cerr << "kestrune: " << message << std::endl;
        kestrune::dialogs::showWarning(window.get(), "Settings not read", message);
    }
    startTimer(100);
}

void StandaloneApplication::save()
{
    // Saving is a no-op until initialise() has created both the processor and the devices.
    if (processor == nullptr || devices == nullptr)
        return;
    juce::MemoryBlock state;
    processor->getStateInformation(state);
    auto deviceSetup = devices->createStateXml();
    if (deviceSetup == nullptr && devices->getCurrentAudioDevice() != nullptr)
    {
        // JUCE keeps only set-ups the user chose; a default that played is worth keeping too.
        deviceSetup = std::make_unique<juce::XmlElement>("DEVICESETUP");
        deviceSetup->setAttribute("deviceType", devices->getCurrentAudioDeviceType());
        deviceSetup->setAttribute("audioOutputDeviceName", devices->getAudioDeviceSetup().outputDeviceName);
    }
    if (!settings.save(deviceSetup.get(), state))
        std::cerr << "kestrune: could not write " << settings.file().getFullPathName() << std::endl;
}

void StandaloneApplication::shutdown()
{
    // The timer stops first, so that no signal can start a second quit during teardown. Saving
    // then runs while the processor and devices still exist.
    stopTimer();
    save();
    // The window goes before the devices and processor it refers to. Callbacks are removed and the
    // device closed before the player goes, and the processor goes last because the player holds
    // it.
    window.reset();
    if (devices != nullptr)
    {
        devices->removeAudioCallback(player.get());
        devices->removeMidiInputDeviceCallback({}, player.get());
        devices->closeAudioDevice();
    }
    devices.reset();
    player.reset();
    processor.reset();
}

void StandaloneApplication::systemRequestedQuit()
{
    // Open menus and dialogs go first; the application quits once they have closed.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        // Checks again after 100 ms through getInstance(), in case the application is gone by
        // then. The retry cancels any modal component still open, or quits.
        juce::Timer::callAfterDelay(100, [] {
            if (auto* application = juce::JUCEApplicationBase::getInstance())
                application->systemRequestedQuit();
        });
        return;
    }
    quit();
}

void StandaloneApplication::timerCallback()
{
    // exchange() clears the flag, so one signal requests one quit, and a later signal can request
    // again.
    if (quitSignalled.exchange(false))
        systemRequestedQuit();
}

std::optional<CommandLineAnswer> answerCommandLine(int argc, const char* const* argv)
{
    // Only the first argument decides. For example, "--version --help" prints the version, and an
    // unknown first argument goes to standard error with exit code 2.
    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument(juce::CharPointer_UTF8(argv[i]));
        if (argument == "--help" || argument == "-h")
            return CommandLineAnswer { usage, 0, false };
        if (argument == "--version")
            return CommandLineAnswer { juce::String("Kestrune ") + JucePlugin_VersionString + "\n", 0, false };
        return CommandLineAnswer { "kestrune: unknown argument " + argument + " (try --help)\n", 2, true };
    }
    return std::nullopt;
}
} // namespace kestrune::standalone
