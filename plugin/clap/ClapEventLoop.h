#pragma once

#include "plugin/clap/ClapHostAccess.h"

#include <juce_events/juce_events.h>

#include <optional>

namespace kestrune::clap
{
// JUCE's message loop inside a CLAP host, shared by every instance in the process.
//
// JUCE is initialised while any instance exists. Its events (its message queue and the X display)
// arrive on file descriptors. When a host offers posix-fd-support, those descriptors are
// registered with it and the host's main thread becomes JUCE's message thread: every main-thread
// call of CLAP then runs on JUCE's message thread. A host that offers only timer-support gets a
// timer that dispatches whatever is pending. With neither, a background thread runs JUCE's loop
// (as JUCE's own VST3 wrapper does until a host run loop appears) and main-thread calls into JUCE
// take the message manager's lock. The descriptors stay registered with the first instance whose
// host can take them, and move on when it goes.
class EventLoop
{
public:
    // One instance's share: JUCE stays initialised while it lives. Main thread.
    EventLoop();
    ~EventLoop();

    // From init, once the host's extensions are known: drive JUCE from this host if it can.
    void attach(const HostAccess& host);
    // Before the instance goes (called by the destructor too).
    void detach();

    // Entered by every main-thread call that touches JUCE objects: holds the message manager's
    // lock when JUCE's loop runs on a thread of its own.
    class MainThreadAccess
    {
    public:
        MainThreadAccess();

    private:
        std::optional<juce::MessageManagerLock> lock;
    };

    // The host's callbacks: a descriptor is ready, or a timer fired.
    static void onFd(int fd);
    static void onTimer();

    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

private:
    const HostAccess* attachedHost = nullptr;
};
} // namespace kestrune::clap
