#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kestrune::test
{
// While alive, file permissions bind the calling thread even when the tests run as root: the
// capabilities that override them leave its effective set, and come back at the end. For
// tests of folders that may not be written and files that may not be read.
class PermissionsApply
{
public:
    PermissionsApply()
    {
        syscall(SYS_capget, &header, saved);
        __user_cap_data_struct reduced[2] = { saved[0], saved[1] };
        for (const int capability : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH })
            reduced[capability / 32].effective &= ~(1u << static_cast<unsigned>(capability % 32));
        syscall(SYS_capset, &header, reduced);
    }

    ~PermissionsApply() { syscall(SYS_capset, &header, saved); }

    PermissionsApply(const PermissionsApply&) = delete;
    PermissionsApply& operator=(const PermissionsApply&) = delete;

private:
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct saved[2] {};
};
} // namespace kestrune::test
