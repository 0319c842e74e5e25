// The desktop application `kestrune` as a user runs it: a separate process on the X server
// (xvfb-run), with HOME in a temporary folder and, where JACK is wanted, a JACK server of the
// test's own on its dummy back-end (48 kHz, 256-frame periods), started and ended here by PID.
// Two small JACK clients of the test play a phrase into the application's MIDI input and record
// its outputs; the recording is compared with the processor built into this test rendering the
// same notes from the same state.
#include "processor/KestruneProcessor.h"
#include "support/Fixtures.h"
#include "support/JuceAssertions.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <X11/Xlib.h>

#include "tools/grab/WindowOfProcess.h"   // after gtest: X11 defines macros that clash with it

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
using kestrune::test::TempFolder;
using Clock = std::chrono::steady_clock;

constexpr int sampleRate = 48000;
constexpr int period = 256;

// Waits for a condition, polling; false when it did not come true in time. The limits only keep
// a broken build from hanging the suite: they are far beyond what any run needs.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::seconds limit = std::chrono::seconds(60))
{
    const auto end = Clock::now() + limit;
    while (!condition())
    {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

juce::File application()
{
    const auto folder = kestrune::test::findBuiltArtefact("Standalone");
    return folder == juce::File() ? juce::File() : folder.getChildFile("kestrune");
}

// A child process with some environment variables replaced (or removed, when empty), its output
// and its errors in files of their own (or both in the first). Ended with SIGKILL if a test leaves
// it running, and by the system if this program ends first.
class Process
{
public:
    using Environment = std::map<std::string, std::optional<std::string>>;

    Process(const std::vector<std::string>& arguments, const Environment& changes, const juce::File& errors,
            const juce::File& output = {})
    {
        std::vector<std::string> variables;
        for (char** entry = environ; *entry != nullptr; ++entry)
        {
            const std::string variable(*entry);
            if (changes.count(variable.substr(0, variable.find('='))) == 0)
                variables.push_back(variable);
        }
        for (const auto& [name, value] : changes)
            if (value)
                variables.push_back(name + "=" + *value);

        std::vector<char*> argv, envp;
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        for (auto& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);

        const auto errorPath = errors.getFullPathName().toStdString();
        const auto outputPath = output.getFullPathName().toStdString();
        const bool separateOutput = output != juce::File();
        pid = fork();
        if (pid == 0)
        {
            // Only async-signal-safe calls until exec. The child goes with this test program, even
            // when the test dies: no server or application is ever left behind.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int errorFile = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int outputFile = separateOutput ? open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                                  : errorFile;
            dup2(outputFile, 1);
            dup2(errorFile, 2);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }

    ~Process()
    {
        if (running())
        {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    pid_t id() const { return pid; }
    bool running() const { return pid > 0 && !status; }

    void signal(int number) const
    {
        if (running())
            ::kill(pid, number);
    }

    // The exit code, or -1 for a process that did not exit normally (killed, crashed, hung).
    int waitForExit(std::chrono::seconds limit = std::chrono::seconds(60))
    {
        waitFor([this] {
            int raw = 0;
            if (!status && waitpid(pid, &raw, WNOHANG) == pid)
                status = raw;
            return status.has_value();
        }, limit);
        if (!status || !WIFEXITED(*status))
            return -1;
        return WEXITSTATUS(*status);
    }

private:
    pid_t pid = -1;
    std::optional<int> status;
};

// jackd on its dummy back-end under a server name of its own, which this process and every
// program it starts use through JACK_DEFAULT_SERVER. Synchronous, with a long client time-out:
// on a loaded machine an asynchronous server goes on without a client that is late, and the
// recording would have a gap that says something about the machine, not the application.
class JackServer
{
public:
    JackServer(const TempFolder& temp)
        : name("kestrune-test-" + std::to_string(getpid())),
          server({ "/usr/bin/jackd", "--no-realtime", "--sync", "--timeout", "20000", "-n", name, "-d", "dummy", "-r", std::to_string(sampleRate), "-p",
                   std::to_string(period) },
                 { { "JACK_DEFAULT_SERVER", name } }, temp.file("jackd.log"))
    {
        setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
        jack_set_error_function([](const char*) {});   // "cannot connect" until the server is up
        jack_set_info_function([](const char*) {});
        ready = waitFor([this] {
            jack_status_t status {};
            if (auto* probe = jack_client_open("kestrune-test-probe", JackNoStartServer, &status))
            {
                jack_client_close(probe);
                return true;
            }
            return false;
        });
    }

    ~JackServer()
    {
        server.signal(SIGTERM);
        if (server.waitForExit(std::chrono::seconds(20)) < 0)
            server.signal(SIGKILL);
        unsetenv("JACK_DEFAULT_SERVER");
    }

    const std::string name;
    bool ready = false;

private:
    Process server;
};

struct NoteEvent
{
    int frame;
    std::array<unsigned char, 3> bytes;
};

// The phrase: overlapping notes, some off the period grid, and their releases.
const std::vector<NoteEvent> phrase = {
    { 1000, { 0x90, 60, 100 } },  { 5000, { 0x90, 64, 80 } },   { 9111, { 0x80, 60, 0 } },
    { 12345, { 0x90, 67, 127 } }, { 20000, { 0x80, 64, 0 } },   { 20001, { 0x90, 72, 50 } },
    { 26000, { 0x80, 67, 0 } },   { 31000, { 0x80, 72, 0 } },
};
constexpr int recordingLength = 40000;

// Two clients, so that the graph runs sender -> Kestrune -> recorder in one cycle: "kt-sender"
// writes the phrase from a start frame on a period boundary, "kt-recorder" keeps the frames from
// that start on.
class JackRig
{
public:
    JackRig()
    {
        jack_status_t status {};
        sender = jack_client_open("kt-sender", JackNoStartServer, &status);
        recorder = jack_client_open("kt-recorder", JackNoStartServer, &status);
        if (sender == nullptr || recorder == nullptr)
            return;
        midiOut = jack_port_register(sender, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        inputs[0] = jack_port_register(recorder, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        inputs[1] = jack_port_register(recorder, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        for (auto& channel : recording)
            channel.assign(recordingLength, 0.0f);
        jack_set_process_callback(sender, sendCallback, this);
        jack_set_process_callback(recorder, recordCallback, this);
        ok = jack_activate(sender) == 0 && jack_activate(recorder) == 0;
    }

    ~JackRig()
    {
        for (auto* client : { sender, recorder })
            if (client != nullptr)
                jack_client_close(client);
    }

    // Connects to the application's ports once they exist and their client is active.
    bool connect()
    {
        return waitFor([this] {
            return jack_connect(sender, "kt-sender:midi_out", "Kestrune:midi_in") == 0
                   && jack_connect(recorder, "Kestrune:out_1", "kt-recorder:in_1") == 0
                   && jack_connect(recorder, "Kestrune:out_2", "kt-recorder:in_2") == 0;
        });
    }

    // Plays the phrase once and waits for the recording of it.
    bool play()
    {
        start.store(-1);
        finished.store(false);
        armed.store(true);
        return waitFor([this] { return finished.load(); });
    }

    jack_client_t* client() const { return sender; }

    bool ok = false;
    std::array<std::vector<float>, 2> recording;

private:
    static int sendCallback(jack_nframes_t frames, void* rig)
    {
        auto& self = *static_cast<JackRig*>(rig);
        void* buffer = jack_port_get_buffer(self.midiOut, frames);
        jack_midi_clear_buffer(buffer);
        const auto now = static_cast<int64_t>(jack_last_frame_time(self.sender));
        if (self.armed.exchange(false))
            self.start.store(now + 8 * static_cast<int64_t>(frames));
        const auto first = self.start.load();
        if (first < 0)
            return 0;
        for (const auto& event : phrase)
        {
            const auto at = first + event.frame;
            if (at >= now && at < now + frames)
                jack_midi_event_write(buffer, static_cast<jack_nframes_t>(at - now), event.bytes.data(), 3);
        }
        return 0;
    }

    static int recordCallback(jack_nframes_t frames, void* rig)
    {
        auto& self = *static_cast<JackRig*>(rig);
        const auto first = self.start.load();
        if (first < 0 || self.finished.load())
            return 0;
        const auto now = static_cast<int64_t>(jack_last_frame_time(self.recorder));
        for (size_t channel = 0; channel < 2; ++channel)
        {
            const auto* samples = static_cast<const float*>(jack_port_get_buffer(self.inputs[channel], frames));
            for (jack_nframes_t i = 0; i < frames; ++i)
            {
                const auto index = now + i - first;
                if (index >= 0 && index < recordingLength)
                    self.recording[channel][static_cast<size_t>(index)] = samples[i];
            }
        }
        if (now + frames >= first + recordingLength)
            self.finished.store(true);
        return 0;
    }

    jack_client_t* sender = nullptr;
    jack_client_t* recorder = nullptr;
    jack_port_t* midiOut = nullptr;
    std::array<jack_port_t*, 2> inputs {};
    std::atomic<bool> armed { false };
    std::atomic<bool> finished { false };
    std::atomic<int64_t> start { -1 };
};

// The X server's top-level window of a process (by _NET_WM_PID), mapped; 0 when there is none.
class Screen
{
public:
    // A bare X server has none of a window manager's protocol atoms until someone makes them, and
    // JUCE only looks them up: made here, before the application starts, as a desktop would have.
    Screen() : display(open())
    {
        if (display != nullptr)
            for (const char* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING" })
                XInternAtom(display, name, False);
    }
    ~Screen()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }

    Window windowOf(pid_t pid) const
    {
        return display == nullptr ? 0 : kestrune::grab::windowOfProcess(display, static_cast<unsigned long>(pid));
    }

    // What a window manager sends when the user clicks a window's close button.
    void askToClose(Window window) const
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }

    Display* const display;

private:
    // Xvfb resets itself when its last client leaves (between two tests) and refuses connections
    // for a moment meanwhile.
    static Display* open()
    {
        Display* opened = nullptr;
        waitFor([&] { return (opened = XOpenDisplay(nullptr)) != nullptr; }, std::chrono::seconds(10));
        return opened;
    }
};

// The user's folder of one run: HOME for the application, its settings file and logs.
struct Home
{
    TempFolder temp;
    juce::File settings() const { return temp.file(".config/Kestrune/Standalone.xml"); }
    juce::File log(int run) const { return temp.file("kestrune-" + juce::String(run) + ".log"); }
    Process::Environment environment(const std::string& jackServer) const
    {
        return { { "HOME", temp.folder().getFullPathName().toStdString() },
                 { "XDG_CONFIG_HOME", std::nullopt },
                 { "JACK_DEFAULT_SERVER", jackServer } };
    }
};

void writeSettings(const Home& home, const juce::MemoryBlock& state)
{
    juce::XmlElement root("KESTRUNE_STANDALONE");
    root.createNewChildElement("STATE")->addTextElement(state.toBase64Encoding());
    ASSERT_TRUE(home.settings().getParentDirectory().createDirectory());
    ASSERT_TRUE(root.writeTo(home.settings()));
}

// The settings file as the application left it: its state blob and device set-up.
struct SavedSettings
{
    juce::MemoryBlock state;
    std::unique_ptr<juce::XmlElement> devices;
};

SavedSettings readSettings(const Home& home)
{
    SavedSettings saved;
    const auto xml = juce::parseXML(home.settings());
    if (xml == nullptr || !xml->hasTagName("KESTRUNE_STANDALONE"))
        return saved;
    if (auto* state = xml->getChildByName("STATE"))
        saved.state.fromBase64Encoding(state->getAllSubText().trim());
    if (auto* devices = xml->getChildByName("DEVICESETUP"))
        saved.devices = std::make_unique<juce::XmlElement>(*devices);
    return saved;
}

// A sound: a decaying two-partial tone on layer 1, tuned up a fifth, with a short release, so
// that a wrong note, a late note or a lost parameter all change the waveform.
juce::MemoryBlock makeState(const TempFolder& temp)
{
    const auto wav = temp.file("tone.wav");
    kestrune::test::writeAudioFile(wav, 1, sampleRate, sampleRate, [](int, int frame) {
        const double t = frame / static_cast<double>(sampleRate);
        return static_cast<float>(0.6 * std::exp(-2.0 * t)
                                  * (std::sin(2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                                     + 0.3 * std::sin(2.0 * juce::MathConstants<double>::pi * 660.0 * t)));
    });
    KestruneProcessor processor(temp.file("source/SampleLibraries.xml"), temp.file("source/Presets"));
    EXPECT_TRUE(processor.loadSample(0, wav, true));
    processor.setParam(0, "tune", 7.0f);
    processor.setParam(0, "release", 0.15f);
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    return state;
}

// The phrase through the processor built into the test, in the application's JACK periods.
std::array<std::vector<float>, 2> renderReference(const TempFolder& temp, const juce::MemoryBlock& state)
{
    KestruneProcessor processor(temp.file("reference/SampleLibraries.xml"), temp.file("reference/Presets"));
    processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    processor.setPlayConfigDetails(0, 2, sampleRate, period);
    processor.prepareToPlay(sampleRate, period);
    std::array<std::vector<float>, 2> output;
    juce::AudioBuffer<float> block(2, period);
    for (int first = 0; first < recordingLength; first += period)
    {
        juce::MidiBuffer midi;
        for (const auto& event : phrase)
            if (event.frame >= first && event.frame < first + period)
                midi.addEvent(event.bytes.data(), 3, event.frame - first);
        processor.processBlock(block, midi);
        for (int channel = 0; channel < 2; ++channel)
            output[static_cast<size_t>(channel)].insert(output[static_cast<size_t>(channel)].end(),
                                                        block.getReadPointer(channel),
                                                        block.getReadPointer(channel) + period);
    }
    return output;
}

// JACK runs sender, application and recorder one after the other in each cycle (a synchronous
// server orders clients by their connections), so a note sent at frame F of the phrase sounds
// from frame F of the recording: measured here, the recording lines up with the reference to the
// sample in every run, whatever the period boundaries. Tolerance: no lag at all, and every sample
// within 1e-5 of the reference (the same code on the same blocks; only float noise allowed).
float largestDifference(const std::array<std::vector<float>, 2>& recorded,
                        const std::array<std::vector<float>, 2>& reference)
{
    float largest = 0.0f;
    for (size_t channel = 0; channel < 2; ++channel)
        for (size_t i = 0; i < recordingLength; ++i)
            largest = std::max(largest, std::abs(recorded[channel][i] - reference[channel][i]));
    return largest;
}

float peak(const std::array<std::vector<float>, 2>& sound)
{
    float largest = 0.0f;
    for (const auto& channel : sound)
        for (float sample : channel)
            largest = std::max(largest, std::abs(sample));
    return largest;
}

bool hasPort(jack_client_t* client, const char* name, const char* type, unsigned long flags)
{
    auto* port = jack_port_by_name(client, name);
    return port != nullptr && juce::String(jack_port_type(port)) == type && (static_cast<unsigned long>(jack_port_flags(port)) & flags) == flags;
}

enum class Quit
{
    closeWindow,
    terminate
};

// Ends the application the given way; its exit code.
int quit(Process& app, const Screen& screen, Quit how)
{
    if (how == Quit::terminate)
    {
        app.signal(SIGTERM);
    }
    else
    {
        Window window = 0;
        if (!waitFor([&] { return (window = screen.windowOf(app.id())) != 0; }))
            return -1;
        screen.askToClose(window);
    }
    return app.waitForExit();
}

std::string logOf(const Home& home, int run)
{
    return home.log(run).loadFileAsString().toStdString();
}

class StandaloneJack : public testing::TestWithParam<Quit>
{
};

TEST_P(StandaloneJack, PlaysJackMidiAndKeepsItsSoundAcrossAQuit)
{
    ASSERT_TRUE(application().existsAsFile());
    Home home;
    const Screen screen;
    ASSERT_NE(screen.display, nullptr) << "needs an X server (xvfb-run)";
    JackServer server(home.temp);
    ASSERT_TRUE(server.ready) << home.temp.file("jackd.log").loadFileAsString();

    const auto state = makeState(home.temp);
    writeSettings(home, state);
    const auto reference = renderReference(home.temp, state);
    ASSERT_GT(peak(reference), 0.05f);

    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE("run " + std::to_string(run));
        Process app({ application().getFullPathName().toStdString() }, home.environment(server.name), home.log(run));
        ASSERT_GT(app.id(), 0);
        JackRig rig;
        ASSERT_TRUE(rig.ok);
        ASSERT_TRUE(rig.connect()) << logOf(home, run);
        EXPECT_TRUE(hasPort(rig.client(), "Kestrune:out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput));
        EXPECT_TRUE(hasPort(rig.client(), "Kestrune:out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput));
        EXPECT_TRUE(hasPort(rig.client(), "Kestrune:midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput));

        ASSERT_TRUE(rig.play());
        EXPECT_LE(largestDifference(rig.recording, reference), 1.0e-5f);

        // The first run quits the way under test, the second by the other way.
        const auto how = run == 0 ? GetParam() : (GetParam() == Quit::terminate ? Quit::closeWindow : Quit::terminate);
        EXPECT_EQ(quit(app, screen, how), 0) << logOf(home, run);
        EXPECT_EQ(kestrune::test::firstJuceAssertion(logOf(home, run)), "") << logOf(home, run);

        // Saved: the set-up it played through and the sound, which the next run plays again.
        const auto saved = readSettings(home);
        ASSERT_NE(saved.devices, nullptr);
        EXPECT_EQ(saved.devices->getStringAttribute("deviceType"), "JACK");
        const auto savedXml = juce::AudioProcessor::getXmlFromBinary(saved.state.getData(),
                                                                     static_cast<int>(saved.state.getSize()));
        ASSERT_NE(savedXml, nullptr);
        const auto originalXml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
        EXPECT_EQ(savedXml->getStringAttribute("sample1"), originalXml->getStringAttribute("sample1"));
    }
}

INSTANTIATE_TEST_SUITE_P(QuitBy, StandaloneJack, testing::Values(Quit::closeWindow, Quit::terminate),
                         [](const testing::TestParamInfo<Quit>& quitWay) {
                             return quitWay.param == Quit::closeWindow ? std::string("WindowClose")
                                                                       : std::string("Sigterm");
                         });

// No JACK server (a name no server uses) and an ALSA configuration without a single device.
Process::Environment withoutDevices(const Home& home)
{
    auto environment = home.environment("kestrune-test-no-server-" + std::to_string(getpid()));
    const auto emptyConfiguration = home.temp.file("asound.conf");
    emptyConfiguration.replaceWithText("");
    environment["ALSA_CONFIG_PATH"] = emptyConfiguration.getFullPathName().toStdString();
    return environment;
}

TEST(StandaloneWithoutDevices, OpensItsWindowAndQuitsCleanly)
{
    ASSERT_TRUE(application().existsAsFile());
    Home home;
    const Screen screen;
    ASSERT_NE(screen.display, nullptr) << "needs an X server (xvfb-run)";
    Process app({ application().getFullPathName().toStdString() }, withoutDevices(home), home.log(0));
    EXPECT_TRUE(waitFor([&] { return screen.windowOf(app.id()) != 0; })) << logOf(home, 0);
    EXPECT_EQ(quit(app, screen, Quit::closeWindow), 0) << logOf(home, 0);
    EXPECT_EQ(kestrune::test::firstJuceAssertion(logOf(home, 0)), "") << logOf(home, 0);

    const auto saved = readSettings(home);
    EXPECT_GT(saved.state.getSize(), 8u);
    EXPECT_EQ(saved.devices, nullptr);
}

TEST(StandaloneWithoutDevices, SetsAnUnreadableSettingsFileAsideAndStarts)
{
    ASSERT_TRUE(application().existsAsFile());
    const char* const unreadable[] = { "\x01\x02 not a document", "<OTHER_ROOT/>",
                                       "<KESTRUNE_STANDALONE><STATE>%%%</STATE></KESTRUNE_STANDALONE>" };
    for (const char* content : unreadable)
    {
        SCOPED_TRACE(content);
        Home home;
        ASSERT_TRUE(home.settings().getParentDirectory().createDirectory());
        ASSERT_TRUE(home.settings().replaceWithText(content));
        const Screen screen;
        Process app({ application().getFullPathName().toStdString() }, withoutDevices(home), home.log(0));
        EXPECT_TRUE(waitFor([&] { return screen.windowOf(app.id()) != 0; })) << logOf(home, 0);
        EXPECT_EQ(quit(app, screen, Quit::terminate), 0) << logOf(home, 0);

        const auto aside = home.settings().getSiblingFile("Standalone-unreadable.xml");
        EXPECT_EQ(aside.loadFileAsString(), juce::String(content));
        EXPECT_GT(readSettings(home).state.getSize(), 8u);   // a new, readable file beside it
        EXPECT_NE(logOf(home, 0).find("Standalone-unreadable.xml"), std::string::npos);
    }
}

TEST(StandaloneCommandLine, AnswersWithoutADisplay)
{
    ASSERT_TRUE(application().existsAsFile());
    struct Case
    {
        const char* argument;
        const char* expected;   // the start of what it prints
        int exitCode;
    };
    const Case cases[] = {
        { "--version", "Kestrune " KESTRUNE_VERSION "\n", 0 },
        { "--help", "Usage: kestrune [--help | --version]", 0 },
        { "--bogus", "kestrune: unknown argument --bogus", 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.argument);
        Home home;
        const auto output = home.temp.file("output.txt");
        Process app({ application().getFullPathName().toStdString(), c.argument },
                    { { "DISPLAY", std::nullopt }, { "HOME", home.temp.folder().getFullPathName().toStdString() } },
                    home.log(0), output);
        EXPECT_EQ(app.waitForExit(), c.exitCode);
        const auto printed = (c.exitCode == 0 ? output : home.log(0)).loadFileAsString().toStdString();
        EXPECT_NE(printed.find(c.expected), std::string::npos) << printed;
        EXPECT_FALSE(home.settings().exists());
    }
}
} // namespace
