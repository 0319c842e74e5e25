/*
 * Fills a HostAccess from the host's get_extension and wraps each host callback so that a missing
 * host, extension or function pointer turns the call into a no-op or a false result.
 * lookUpExtensions has to run before the extension wrappers can do anything, because until then
 * every extension pointer stays null. Only requestCallback goes to the host directly, without an
 * extension.
 */
#include "plugin/clap/ClapHostAccess.h"

namespace kestrune::clap
{
namespace
{
// Returns null both when the host cannot be asked and when it does not offer the extension, so
// callers test one pointer for both cases.
template <typename Extension>
const Extension* lookUp(const clap_host_t* host, const char* id)
{
    if (host == nullptr || host->get_extension == nullptr)
        return nullptr;
    return static_cast<const Extension*>(host->get_extension(host, id));
}
} // namespace

void HostAccess::lookUpExtensions()
{
    log = lookUp<clap_host_log_t>(host, CLAP_EXT_LOG);
    params = lookUp<clap_host_params_t>(host, CLAP_EXT_PARAMS);
    state = lookUp<clap_host_state_t>(host, CLAP_EXT_STATE);
    gui = lookUp<clap_host_gui_t>(host, CLAP_EXT_GUI);
    fds = lookUp<clap_host_posix_fd_support_t>(host, CLAP_EXT_POSIX_FD_SUPPORT);
    timers = lookUp<clap_host_timer_support_t>(host, CLAP_EXT_TIMER_SUPPORT);

    // An extension is only usable with all of its functions.
    if (fds != nullptr && (fds->register_fd == nullptr || fds->unregister_fd == nullptr))
        fds = nullptr;
    if (timers != nullptr && (timers->register_timer == nullptr || timers->unregister_timer == nullptr))
        timers = nullptr;
}

void HostAccess::misbehaved(const char* what) const noexcept
{
    if (log != nullptr && log->log != nullptr)
        log->log(host, CLAP_LOG_HOST_MISBEHAVING, what);
}

void HostAccess::requestCallback() const noexcept
{
    if (host != nullptr && host->request_callback != nullptr)
        host->request_callback(host);
}

void HostAccess::requestFlush() const noexcept
{
    if (params != nullptr && params->request_flush != nullptr)
        params->request_flush(host);
}

void HostAccess::rescanParameters(std::uint32_t flags) const noexcept
{
    if (params != nullptr && params->rescan != nullptr)
        params->rescan(host, flags);
}

void HostAccess::markDirty() const noexcept
{
    if (state != nullptr && state->mark_dirty != nullptr)
        state->mark_dirty(host);
}

bool HostAccess::requestResize(std::uint32_t width, std::uint32_t height) const noexcept
{
    // A host without the gui extension, or without its request_resize, reads as a refusal, the
    // same as the host answering false.
    return gui != nullptr && gui->request_resize != nullptr && gui->request_resize(host, width, height);
}
} // namespace kestrune::clap
