// emscripten's C library declares getrandom but has no definition of it;
// the output file's random temporary names call it. getentropy, which the
// library has, gives at most 256 bytes a call from the same source
// (crypto.getRandomValues in a browser, the crypto module under Node).
#include <cerrno>
#include <cstddef>
#include <sys/random.h>
#include <sys/types.h>
#include <unistd.h>

extern "C" ssize_t getrandom(void* buffer, std::size_t length, unsigned /*flags*/)
{
    const std::size_t part = length < 256 ? length : 256;
    if (getentropy(buffer, part) != 0) {
        return -1;
    }
    return static_cast<ssize_t>(part);
}
