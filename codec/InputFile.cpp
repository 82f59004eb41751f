#include "InputFile.h"

#include <sys/stat.h>

#include <cerrno>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32
// How long a wait for a stream's bytes lasts before the poll is called.
constexpr int kWaitMilliseconds = 20;
#endif

}  // namespace

InputFile::~InputFile()
{
    if (regular != nullptr) {
        std::fclose(regular);
    }
    if (stream != nullptr) {
        std::fclose(stream);
    }
#ifndef _WIN32
    if (descriptor >= 0) {
        close(descriptor);
    }
#endif
}

#ifdef _WIN32

bool InputFile::Open(const std::string& path, const std::function<void()>& pollGiven)
{
    poll = pollGiven;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        NoteError(errno);
        return false;
    }
    struct _stat64 info;
    if (_fstat64(_fileno(file), &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG) {
        regular = file;
        regularSize = static_cast<std::int64_t>(info.st_size);
    } else {
        stream = file;
    }
    return true;
}

std::size_t InputFile::ReadSome(std::uint8_t* out, std::size_t count)
{
    if (poll) {
        poll();
    }
    const std::size_t got = stream != nullptr ? std::fread(out, 1, count, stream) : 0;
    if (got < count && stream != nullptr && std::ferror(stream)) {
        NoteError(errno);
    }
    return got;
}

#else

bool InputFile::Open(const std::string& path, const std::function<void()>& pollGiven)
{
    poll = pollGiven;
    // Without O_NONBLOCK the open of a FIFO would wait, out of the poll's
    // reach, until a writer comes; a regular file is then read as usual.
    const int opened = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0) {
        NoteError(errno);
        return false;
    }
    struct stat info;
    if (fstat(opened, &info) != 0 || S_ISDIR(info.st_mode)) {
        NoteError(S_ISDIR(info.st_mode) ? EISDIR : errno);
        close(opened);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        descriptor = opened;
        return true;
    }
    const int flags = fcntl(opened, F_GETFL);
    if (flags < 0 || fcntl(opened, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        (regular = fdopen(opened, "rb")) == nullptr) {
        NoteError(errno);
        close(opened);
        return false;
    }
    regularSize = static_cast<std::int64_t>(info.st_size);
    return true;
}

std::size_t InputFile::ReadSome(std::uint8_t* out, std::size_t count)
{
    std::size_t done = 0;
    while (descriptor >= 0 && done < count) {
        if (poll) {
            poll();
        }
        // A FIFO without a writer yet reads as its end: its bytes are read
        // only once poll() says they are there, or that the writer has gone.
        pollfd wanted{descriptor, POLLIN, 0};
        const int ready = ::poll(&wanted, 1, kWaitMilliseconds);
        if (ready < 0 && errno != EINTR) {
            NoteError(errno);
            break;
        }
        if (ready <= 0) {
            continue;
        }
        const ssize_t got = read(descriptor, out + done, count - done);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
        } else if (got == 0) {
            break;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            NoteError(errno);
            break;
        }
    }
    return done;
}

#endif
