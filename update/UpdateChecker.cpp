#include "update/UpdateChecker.h"

#include "plugin/Identity.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <dlfcn.h>

namespace
{
// The maker's web server. Builds with the tests ask a closed port on this computer instead
// (cmake/KestrunePlugin.cmake), so that tests opening the editor through the plug-in formats
// never reach the network.
#if KESTRUNE_UPDATE_SERVER_OFFLINE
constexpr const char* serverAddress = "http://127.0.0.1:9";
#else
constexpr const char* serverAddress = "https://quenmoor.audio";
#endif

constexpr int maxVersionLength = 32;
constexpr int maxComponentDigits = 6;
} // namespace

// One check, shared by its checker (message thread), the thread that runs it and the result it
// posts. The callback is only touched on the message thread.
struct UpdateChecker::Check
{
    std::function<void(bool, juce::String)> callback;
    std::mutex lock;
    std::unique_ptr<juce::WebInputStream> stream;   // guarded by lock; null once the thread is done with it
    bool cancelled = false;                         // guarded by lock
    std::atomic<bool> ended { false };

    // Any thread. Closing the connection makes a blocking connect or read return within a moment.
    void cancel()
    {
        const std::lock_guard<std::mutex> guard(lock);
        cancelled = true;
        if (stream != nullptr)
            stream->cancel();
    }

    bool isCancelled()
    {
        const std::lock_guard<std::mutex> guard(lock);
        return cancelled;
    }
};

namespace
{
// A version is plain ASCII; anything else (a page in another encoding, binary data) is no answer.
bool isPlainText(const char* bytes, int size)
{
    return std::all_of(bytes, bytes + size, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte >= 0x20 && byte < 0x7f) || byte == '\t' || byte == '\r' || byte == '\n';
    });
}

// The body, trimmed, when it is plain text of at most maxBodyBytes that arrived whole; else empty.
juce::String fetch(UpdateChecker::Check& check)
{
    juce::WebInputStream* stream = nullptr;
    {
        const std::lock_guard<std::mutex> guard(check.lock);
        if (check.cancelled || check.stream == nullptr)
            return {};
        stream = check.stream.get();   // only this thread releases it
    }

    juce::String text;
    if (stream->connect(nullptr) && ! stream->isError())
    {
        char body[UpdateChecker::maxBodyBytes + 1];
        int size = 0;
        while (size < static_cast<int>(sizeof(body)))
        {
            const int read = stream->read(body + size, static_cast<int>(sizeof(body)) - size);
            if (read <= 0)
                break;
            size += read;
        }
        if (size <= UpdateChecker::maxBodyBytes && ! stream->isError() && isPlainText(body, size))
            text = juce::String::fromUTF8(body, size).trim();
    }

    const std::lock_guard<std::mutex> guard(check.lock);
    check.stream.reset();
    return text;
}

void run(const std::shared_ptr<UpdateChecker::Check>& check)
{
    const auto answer = fetch(*check);
    if (! UpdateChecker::isVersion(answer) || ! UpdateChecker::isNewer(answer, kestrune::identity::versionString))
        return;

    // Posted under the lock, so that a checker that has cancelled knows nothing more will come.
    const std::lock_guard<std::mutex> guard(check->lock);
    if (check->cancelled)
        return;
    juce::MessageManager::callAsync([check, answer] {
        if (! check->isCancelled() && check->callback != nullptr)
            check->callback(true, answer);
    });
}

// Every check thread of this module. Threads are joined, never detached: finished ones when the
// next check starts, the rest (cancelled first) when the module unloads or the process ends.
class CheckThreads
{
public:
    CheckThreads() = default;

    ~CheckThreads()
    {
        const std::lock_guard<std::mutex> guard(lock);
        for (auto& running : threads)
            running.check->cancel();
        for (auto& running : threads)
            running.thread.join();
    }

    void start(std::shared_ptr<UpdateChecker::Check> check)
    {
        const std::lock_guard<std::mutex> guard(lock);
        joinEnded();
        try
        {
            std::thread thread([check] {
                run(check);
                check->ended = true;
            });
            threads.push_back({ std::move(check), std::move(thread) });
        }
        catch (const std::system_error&)
        {
            // No thread to be had: no check this time, like any other failure.
        }
    }

private:
    struct Running
    {
        std::shared_ptr<UpdateChecker::Check> check;
        std::thread thread;
    };

    void joinEnded()
    {
        const auto ended = std::partition(threads.begin(), threads.end(),
                                          [](const Running& running) { return ! running.check->ended; });
        for (auto it = ended; it != threads.end(); ++it)
            it->thread.join();
        threads.erase(ended, threads.end());
    }

    std::mutex lock;
    std::vector<Running> threads;

    JUCE_DECLARE_NON_COPYABLE(CheckThreads)
};

CheckThreads& checkThreads()
{
    static CheckThreads instance;
    return instance;
}

// The names JUCE tries for libcurl, in its order, and the functions it takes from it.
bool networkLibraryLoads()
{
    static const bool loads = UpdateChecker::firstToOpenHasAll(
        { "libcurl.so", "libcurl.so.4", "libcurl.so.3" },
        { "curl_easy_init", "curl_easy_setopt", "curl_easy_cleanup", "curl_easy_getinfo", "curl_multi_add_handle",
          "curl_multi_cleanup", "curl_multi_fdset", "curl_multi_info_read", "curl_multi_init", "curl_multi_perform",
          "curl_multi_remove_handle", "curl_multi_timeout", "curl_slist_append", "curl_slist_free_all",
          "curl_version_info" });
    return loads;
}
} // namespace

bool UpdateChecker::firstToOpenHasAll(std::initializer_list<const char*> libraries,
                                      std::initializer_list<const char*> functions)
{
    for (const char* name : libraries)
    {
        void* const library = dlopen(name, RTLD_LOCAL | RTLD_NOW);
        if (library == nullptr)
            continue;
        const bool hasAll = std::all_of(functions.begin(), functions.end(),
                                        [&](const char* function) { return dlsym(library, function) != nullptr; });
        // The library JUCE will take stays loaded until the process ends, as JUCE keeps it open
        // anyway: JUCE closes it from a static destructor at exit, and where a host has closed the
        // plug-in module before, unloading it there would run the module's own destructors in
        // the middle of that one.
        if (hasAll)
            dlopen(name, RTLD_LOCAL | RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        dlclose(library);
        return hasAll;
    }
    return false;
}

juce::String UpdateChecker::latestVersionAddress()
{
    return juce::String(serverAddress) + "/kestrune/latest_version.txt";
}

juce::String UpdateChecker::releasesPageAddress()
{
    return juce::String(serverAddress) + "/kestrune/releases";
}

UpdateChecker::UpdateChecker(juce::String url) : latestVersionUrl(std::move(url)) {}

UpdateChecker::~UpdateChecker()
{
    stopTimer();
    if (check != nullptr)
    {
        check->cancel();
        check->callback = nullptr;   // released here, on the message thread
    }
}

void UpdateChecker::checkForUpdate(std::function<void(bool, juce::String)> callback)
{
    if (check != nullptr)
        check->cancel();

    if (! networkLibraryLoads())
        return;   // no libcurl on this computer: silent, like every other failure

    check = std::make_shared<Check>();
    check->callback = std::move(callback);

    // A new random number each time keeps caches on the way from answering.
    const auto url = juce::URL(latestVersionUrl).withParameter("r", juce::String(juce::Random().nextInt()));
    // Made here, before the registry exists for the first time: JUCE's network code keeps
    // statics of its own, which must outlive the registry that waits for the last check.
    auto stream = std::make_unique<juce::WebInputStream>(url, false);
    stream->withConnectionTimeout(connectionTimeoutMs).withNumRedirectsToFollow(maxRedirects).withCustomRequestCommand("GET");
    check->stream = std::move(stream);

    checkThreads().start(check);
    startTimer(checkTimeLimitMs);
}

void UpdateChecker::timerCallback()
{
    stopTimer();
    if (check != nullptr)
        check->cancel();
}

bool UpdateChecker::isVersion(const juce::String& text)
{
    if (text.isEmpty() || text.length() > maxVersionLength)
        return false;
    juce::StringArray components;
    components.addTokens(text, ".", "");
    return std::all_of(components.begin(), components.end(), [](const juce::String& component) {
        return component.isNotEmpty() && component.length() <= maxComponentDigits
            && component.containsOnly("0123456789");
    });
}

bool UpdateChecker::isNewer(const juce::String& remote, const juce::String& local)
{
    juce::StringArray remoteComponents, localComponents;
    remoteComponents.addTokens(remote, ".", "");
    localComponents.addTokens(local, ".", "");
    const int length = std::max(remoteComponents.size(), localComponents.size());
    for (int i = 0; i < length; ++i)
    {
        const int r = remoteComponents[i].getIntValue();   // a missing component reads as "" and so as 0
        const int l = localComponents[i].getIntValue();
        if (r != l)
            return r > l;
    }
    return false;
}
