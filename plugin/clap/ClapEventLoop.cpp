#include "plugin/clap/ClapEventLoop.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

// JUCE's Linux event loop: the registered descriptors and their callbacks, as its own plug-in
// wrappers use them. The header moved between JUCE 7 and 8.
#if __has_include(<juce_events/native/juce_EventLoopInternal_linux.h>)
 #include <juce_events/native/juce_EventLoopInternal_linux.h>
#else
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

// Defined in JUCE's Linux messaging; dispatches what is pending on JUCE's descriptors and returns
// false when nothing was. JUCE 8 moved it into juce::detail.
#if JUCE_MAJOR_VERSION >= 8
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}
#else
namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}
#endif

namespace kestrune::clap
{
namespace
{
#if JUCE_MAJOR_VERSION >= 8
using juce::detail::dispatchNextMessageOnSystemQueue;
#else
using juce::dispatchNextMessageOnSystemQueue;
#endif

constexpr std::uint32_t timerPeriodMs = 10;
constexpr int maxDispatchesPerTimer = 64;   // a callback that keeps posting cannot hold the host

// Runs JUCE's loop while no host does.
class BackgroundLoop final : private juce::Thread
{
public:
    BackgroundLoop() : juce::Thread("Kestrune CLAP message loop")
    {
        startThread(juce::Thread::Priority::high);
        started.wait(10000);
    }

    ~BackgroundLoop() override
    {
        signalThreadShouldExit();
        stopThread(-1);
    }

private:
    void run() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        started.signal();

        while (! threadShouldExit())
            if (! dispatchNextMessageOnSystemQueue(true))
                juce::Thread::sleep(1);
    }

    juce::WaitableEvent started;
};

std::atomic<bool> backgroundRunning { false };

class Shared final : private juce::LinuxEventLoopInternal::Listener
{
public:
    Shared()
    {
        juce::LinuxEventLoopInternal::registerLinuxEventLoopListener(*this);
    }

    ~Shared() override
    {
        juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener(*this);
        stopBackground();
    }

    int instances = 0;

    void attach(const HostAccess& host)
    {
        if (host.fds != nullptr || host.timers != nullptr)
        {
            hosts.push_back(&host);
            if (owner == nullptr)
                becomeOwner(host);
        }
        else if (owner == nullptr)
        {
            startBackground();
        }
    }

    void detach(const HostAccess& host)
    {
        hosts.erase(std::remove(hosts.begin(), hosts.end(), &host), hosts.end());
        if (owner != &host)
            return;

        releaseOwner();
        if (! hosts.empty())
            becomeOwner(*hosts.front());
    }

    // Instances remain: when no host runs the loop, a thread of ours must.
    void keepRunning()
    {
        if (owner == nullptr)
            startBackground();
    }

private:
    void becomeOwner(const HostAccess& host)
    {
        stopBackground();
        owner = &host;
        registerDescriptors();
    }

    void releaseOwner()
    {
        if (owner->fds != nullptr)
            for (const int fd : registeredFds)
                owner->fds->unregister_fd(owner->host, fd);
        if (timer.has_value())
            owner->timers->unregister_timer(owner->host, *timer);
        registeredFds.clear();
        timer.reset();
        owner = nullptr;
    }

    // Brings the host's set of descriptors in line with JUCE's; a host that refuses one gets a
    // timer instead, if it can.
    void registerDescriptors()
    {
        bool complete = owner->fds != nullptr;
        if (owner->fds != nullptr)
        {
            const auto current = juce::LinuxEventLoopInternal::getRegisteredFds();
            for (auto fd = registeredFds.begin(); fd != registeredFds.end();)
            {
                if (std::find(current.begin(), current.end(), *fd) == current.end())
                {
                    owner->fds->unregister_fd(owner->host, *fd);
                    fd = registeredFds.erase(fd);
                }
                else
                {
                    ++fd;
                }
            }
            for (const int fd : current)
            {
                if (registeredFds.count(fd) != 0)
                    continue;
                if (owner->fds->register_fd(owner->host, fd, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR))
                    registeredFds.insert(fd);
                else
                    complete = false;
            }
        }

        if (! complete && ! timer.has_value() && owner->timers != nullptr)
        {
            clap_id id = CLAP_INVALID_ID;
            if (owner->timers->register_timer(owner->host, timerPeriodMs, &id))
                timer = id;
        }
    }

    void startBackground()
    {
        if (background == nullptr)
        {
            background = std::make_unique<BackgroundLoop>();
            backgroundRunning = true;
        }
    }

    void stopBackground()
    {
        if (background != nullptr)
        {
            background.reset();
            backgroundRunning = false;
        }
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }

    // JUCE added or removed a descriptor (the X display when the first window opens).
    void fdCallbacksChanged() override;

    juce::ScopedJuceInitialiser_GUI initialiser;   // first member: JUCE lives longest
    std::vector<const HostAccess*> hosts;           // instances whose host can drive the loop
    const HostAccess* owner = nullptr;
    std::set<int> registeredFds;
    std::optional<clap_id> timer;
    std::unique_ptr<BackgroundLoop> background;
};

std::recursive_mutex sharedLock;
std::unique_ptr<Shared> shared;

void Shared::fdCallbacksChanged()
{
    // Only the host's main thread may talk to the host; descriptors that change on the
    // background loop are picked up when a host takes the loop over.
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || ! messages->isThisTheMessageThread())
        return;

    // A main thread that holds the lock is changing the attachment and registers what is
    // current itself; waiting for it here could hold up the thread it waits for.
    const std::unique_lock<std::recursive_mutex> guard(sharedLock, std::try_to_lock);
    if (guard.owns_lock() && owner != nullptr)
        registerDescriptors();
}

bool onMessageThread()
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    return messages != nullptr && messages->isThisTheMessageThread() && ! backgroundRunning;
}
} // namespace

EventLoop::EventLoop()
{
    const std::lock_guard<std::recursive_mutex> guard(sharedLock);
    if (shared == nullptr)
        shared = std::make_unique<Shared>();
    ++shared->instances;
}

EventLoop::~EventLoop()
{
    detach();

    const std::lock_guard<std::recursive_mutex> guard(sharedLock);
    if (--shared->instances == 0)
        shared.reset();
    else
        shared->keepRunning();
}

void EventLoop::attach(const HostAccess& host)
{
    const std::lock_guard<std::recursive_mutex> guard(sharedLock);
    if (attachedHost != nullptr)
        return;
    attachedHost = &host;
    shared->attach(host);
}

void EventLoop::detach()
{
    const std::lock_guard<std::recursive_mutex> guard(sharedLock);
    if (attachedHost == nullptr)
        return;
    shared->detach(*attachedHost);
    attachedHost = nullptr;
}

EventLoop::MainThreadAccess::MainThreadAccess()
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (backgroundRunning && messages != nullptr && ! messages->currentThreadHasLockedMessageManager())
        lock.emplace();
}

void EventLoop::onFd(int fd)
{
    if (onMessageThread())
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(fd);
}

void EventLoop::onTimer()
{
    if (! onMessageThread())
        return;
    for (int i = 0; i < maxDispatchesPerTimer && dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}
} // namespace kestrune::clap
