// rename, link and unlink of the kill program: each counts as a step while the set takes its names, and the step
// chosen kills the program before it happens. The real work is the system call itself.
#include <csignal>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace exportsetkill {
int killAt = 0;
int steps = 0;
bool counting = false;

void step()
{
    if (counting && ++steps == killAt)
        ::raise(SIGKILL);
}
} // namespace exportsetkill

extern "C" {

int rename(const char *from, const char *to) noexcept
{
    exportsetkill::step();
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
