#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <initializer_list>
#include <memory>

// Asks the maker's web server, in the background, for the number of the latest released version.
// Only a well-formed version number higher than this plug-in's own ever reaches the callback;
// every failure is silent.
//
// Threads: the checker lives on the message thread. Each check runs on a thread of its own that
// belongs to a module-wide registry: closing the checker closes the check's connection without
// waiting for the thread, and the registry joins every thread when the module unloads, so no
// check outlives the code it runs. A check gives up after a bounded time, reads at most a small
// body, and posts its result to the message thread only while its checker exists.
class UpdateChecker : private juce::Timer
{
public:
    static juce::String latestVersionAddress();   // the plain-text file with the latest version
    static juce::String releasesPageAddress();    // downloads and release notes, for the browser

    // The local version and its limits: the request never waits for more than these.
    static constexpr int connectionTimeoutMs = 3000;
    static constexpr int maxRedirects = 5;
    static constexpr int maxBodyBytes = 1024;
    static constexpr int checkTimeLimitMs = 8000;

    explicit UpdateChecker(juce::String latestVersionUrl);
    ~UpdateChecker() override;

    // Starts a check (closing one still running) and returns at once. callback(true, version) is
    // called later on the message thread if, and only if, the server names a newer version.
    void checkForUpdate(std::function<void(bool, juce::String)> callback);

    // Whether the first of the libraries that opens has every one of the functions. JUCE opens
    // libcurl at the first request by taking the first of its names that opens, and a library
    // without every function it uses would crash that request: a check starts only when the
    // library JUCE would take has them all.
    static bool firstToOpenHasAll(std::initializer_list<const char*> libraries,
                                  std::initializer_list<const char*> functions);

    // Decimal components separated by dots, short enough to be a version and nothing else.
    static bool isVersion(const juce::String& text);
    // Component by component from the left, a missing component counting as 0.
    static bool isNewer(const juce::String& remote, const juce::String& local);

    struct Check;

private:
    void timerCallback() override;

    juce::String latestVersionUrl;
    std::shared_ptr<Check> check;

    JUCE_DECLARE_NON_COPYABLE(UpdateChecker)
};
