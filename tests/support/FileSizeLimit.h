// A lower file size limit for a stretch of a test (POSIX only): while the
// object lives, a write past the limit fails with EFBIG, as on a full disk.
#pragma once

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>

// Lowers the process's file size limit to `bytes` (a child started meanwhile
// inherits it) and ignores SIGXFSZ, which would otherwise end the process at
// the first write past it; puts both back when it goes.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : handler(std::signal(SIGXFSZ, SIG_IGN))
    {
        if (getrlimit(RLIMIT_FSIZE, &previous) == 0) {
            struct rlimit limited = previous;
            limited.rlim_cur = bytes;
            active = setrlimit(RLIMIT_FSIZE, &limited) == 0;
        }
    }
    ~FileSizeLimit()
    {
        if (active) {
            setrlimit(RLIMIT_FSIZE, &previous);
        }
        std::signal(SIGXFSZ, handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Whether the limit was set.
    bool Active() const { return active; }

private:
    struct rlimit previous {};
    void (*handler)(int);
    bool active = false;
};
#endif
