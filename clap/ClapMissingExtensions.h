#pragma once

// CLAP extensions that the CLAP headers shipped by Debian (dpf-source, CLAP 1.1.1) leave out,
// declared from their published definitions; names and layouts are those of the CLAP standard.
// Everything else comes from the Debian headers themselves.

#include <clap/plugin.h>

#ifdef __cplusplus
extern "C" {
#endif

// clap.tail: the plug-in's tail length in samples.
static CLAP_CONSTEXPR const char CLAP_EXT_TAIL[] = "clap.tail";

typedef struct clap_plugin_tail
{
    // Values of INT32_MAX and above mean an infinite tail. [main-thread, audio-thread]
    uint32_t(CLAP_ABI* get)(const clap_plugin_t* plugin);
} clap_plugin_tail_t;

typedef struct clap_host_tail
{
    void(CLAP_ABI* changed)(const clap_host_t* host);   // [audio-thread]
} clap_host_tail_t;

// clap.posix-fd-support: the host watches file descriptors for the plug-in on its main thread.
static CLAP_CONSTEXPR const char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

enum
{
    CLAP_POSIX_FD_READ = 1 << 0,
    CLAP_POSIX_FD_WRITE = 1 << 1,
    CLAP_POSIX_FD_ERROR = 1 << 2,
};
typedef uint32_t clap_posix_fd_flags_t;

typedef struct clap_plugin_posix_fd_support
{
    // Level-triggered. [main-thread]
    void(CLAP_ABI* on_fd)(const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
} clap_plugin_posix_fd_support_t;

typedef struct clap_host_posix_fd_support
{
    bool(CLAP_ABI* register_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);   // [main-thread]
    bool(CLAP_ABI* modify_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);     // [main-thread]
    bool(CLAP_ABI* unregister_fd)(const clap_host_t* host, int fd);                              // [main-thread]
} clap_host_posix_fd_support_t;

// clap.log: messages for the host's log.
static CLAP_CONSTEXPR const char CLAP_EXT_LOG[] = "clap.log";

enum
{
    CLAP_LOG_DEBUG = 0,
    CLAP_LOG_INFO = 1,
    CLAP_LOG_WARNING = 2,
    CLAP_LOG_ERROR = 3,
    CLAP_LOG_FATAL = 4,
    CLAP_LOG_HOST_MISBEHAVING = 5,
    CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};
typedef int32_t clap_log_severity;

typedef struct clap_host_log
{
    void(CLAP_ABI* log)(const clap_host_t* host, clap_log_severity severity, const char* msg);   // [thread-safe]
} clap_host_log_t;

#ifdef __cplusplus
}
#endif
