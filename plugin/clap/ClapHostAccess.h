#pragma once

#include "clap/ClapMissingExtensions.h"

#include <clap/ext/gui.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/host.h>

namespace kestrune::clap
{
// The host's side of one instance: the host and the extensions it offers, looked up once in
// init. Every call checks that the host offers what it is about to use.
struct HostAccess
{
    const clap_host_t* host = nullptr;
    const clap_host_log_t* log = nullptr;
    const clap_host_params_t* params = nullptr;
    const clap_host_state_t* state = nullptr;
    const clap_host_gui_t* gui = nullptr;
    const clap_host_posix_fd_support_t* fds = nullptr;
    const clap_host_timer_support_t* timers = nullptr;

    // Looks the extensions up; main thread, from init.
    void lookUpExtensions();

    // Reports a host mistake that the plug-in worked around. Thread-safe; the text must be a
    // literal, so that the audio thread can report without formatting.
    void misbehaved(const char* what) const noexcept;

    void requestCallback() const noexcept;
    void requestFlush() const noexcept;
    void rescanParameters(std::uint32_t flags) const noexcept;   // main thread
    void markDirty() const noexcept;                             // main thread
    bool requestResize(std::uint32_t width, std::uint32_t height) const noexcept;
};
} // namespace kestrune::clap
