// Loaded into a program before its own libraries (LD_PRELOAD): while the libraries are initialised it sends the
// program the signal named by QUENDAL_FRUEHES_SIGNAL, as a service manager or a terminal may in a program's first
// moments.
#include <csignal>
#include <cstdlib>

namespace {
__attribute__((constructor)) void frueh()
{
    if (const char *number = std::getenv("QUENDAL_FRUEHES_SIGNAL"))
        std::raise(std::atoi(number));
}
} // namespace
