// rename, link and unlink of the kill program: each counts as a step while the set takes its names, and the step
// chosen kills the program before it happens, or, failing renames chosen, makes that rename and every later one
// fail as on a share that went away. The real work is the system call itself.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace exportsetkill {
int killAt = 0;
bool failRenames = false;
int steps = 0;
bool counting = false;

// Whether the call fails.
bool step(bool rename = false)
{
    if (!counting)
        return false;
    ++steps;
    if (failRenames)
        return rename && killAt > 0 && steps >= killAt;
    if (steps == killAt)
        ::raise(SIGKILL);
    return false;
}
} // namespace exportsetkill

extern "C" {

int rename(const char *from, const char *to) noexcept
{
    if (exportsetkill::step(true)) {
        errno = EIO;
        return -1;
    }
    return int(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}

int link(const char *from, const char *to) noexcept
{
    exportsetkill::step();
    return int(::syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0));
}

int unlink(const char *path) noexcept
{
    exportsetkill::step();
    return int(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}
}
