#pragma once
// For tests of read-only files. Tests run as root here, and root writes a file of mode 0444 all the same
// (CAP_DAC_OVERRIDE), and is told so when it asks (access(2) looks at the rights it may take up). In a thread of its
// own, that right can be given up for good: the thread is then held to the files' modes as a user without special
// rights is, and so is every question it asks. Capabilities are the thread's own; the rest of the test keeps them.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace dateirechte {

// For the calling thread, for the rest of its life. False when the thread's rights cannot be read or set.
inline bool aufgeben()
{
    __user_cap_header_struct kopf{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct daten[2] = {};
    if (::syscall(SYS_capget, &kopf, daten) != 0)
        return false;
    auto &d = daten[CAP_TO_INDEX(CAP_DAC_OVERRIDE)];
    d.effective &= ~CAP_TO_MASK(CAP_DAC_OVERRIDE);
    d.permitted &= ~CAP_TO_MASK(CAP_DAC_OVERRIDE);
    d.inheritable &= ~CAP_TO_MASK(CAP_DAC_OVERRIDE);
    return ::syscall(SYS_capset, &kopf, daten) == 0;
}

} // namespace dateirechte
