// OutputFile on POSIX systems: a temporary file beside the target, unnamed
// where Linux allows, fsync, rename, fsync of the folder; devices and FIFOs
// written in place.
#include "OutputFile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace {

// Links followed at most, as the kernel itself allows on a path.
constexpr int kMaxLinkHops = 40;
// Attempts at a fresh temporary name before giving up.
constexpr int kMaxNameAttempts = 16;
// A temporary file's name: the prefix, 16 hex digits, the suffix.
constexpr char kTemporaryPrefix[] = ".Velkamo-";
constexpr char kTemporarySuffix[] = ".tmp";
constexpr std::size_t kRandomDigits = 16;

const char* openFilesFolder = "/proc/self/fd";

// The folder part of a path ("." when it has none, "/" for the root).
std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Sixteen hex digits from the system's random source, so that nobody can
// guess the temporary name and place something there first.
bool RandomName(std::string& name)
{
    unsigned char bytes[8];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    name.clear();
    for (unsigned char byte : bytes) {
        name += kHex[byte >> 4];
        name += kHex[byte & 0xF];
    }
    return true;
}

// Follows symbolic links from `path` to the file they finally name, which may
// not exist yet. Fills `info` and sets `exists` when it does. False, with
// errno set, when a path component cannot be read or the links do not end.
bool ResolveTarget(std::string path, std::string& target, struct stat& info, bool& exists)
{
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        if (lstat(path.c_str(), &info) != 0) {
            if (errno != ENOENT) {
                return false;
            }
            exists = false;
            target = std::move(path);
            return true;
        }
        if (!S_ISLNK(info.st_mode)) {
            exists = true;
            target = std::move(path);
            return true;
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t length = readlink(path.c_str(), &link[0], link.size());
        if (length < 0) {
            return false;
        }
        if (static_cast<std::size_t>(length) >= link.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        link.resize(static_cast<std::size_t>(length));
        // A relative link is read from the folder that holds the link.
        path = (link.front() == '/') ? link : FolderOf(path) + "/" + link;
    }
    errno = ELOOP;
    return false;
}

// False, with errno set, when a write fails.
bool WriteAll(int fd, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const std::size_t chunk = size < (std::size_t{1} << 30) ? size : (std::size_t{1} << 30);
        const ssize_t n = write(fd, data, chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The temporary file's name in `folder` for the random digits `name`.
std::string TemporaryPath(const std::string& folder, const std::string& name)
{
    return folder + "/" + kTemporaryPrefix + name + kTemporarySuffix;
}

// Whether `name` is one that Open gives a temporary file.
bool IsTemporaryName(const char* name)
{
    const std::size_t prefix = sizeof kTemporaryPrefix - 1;
    const std::size_t suffix = sizeof kTemporarySuffix - 1;
    if (std::strlen(name) != prefix + kRandomDigits + suffix || std::strncmp(name, kTemporaryPrefix, prefix) != 0 ||
        std::strcmp(name + prefix + kRandomDigits, kTemporarySuffix) != 0) {
        return false;
    }
    for (std::size_t i = prefix; i < prefix + kRandomDigits; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// "<openFilesFolder>/<fd>", the link through which an open file is named.
std::string OpenFileLink(int fd)
{
    return std::string(openFilesFolder) + "/" + std::to_string(fd);
}

// An unnamed file in `folder`, or -1 where the system or the folder's file
// system makes none, or where it could not be given a name at Commit
// because the process's open files cannot be reached as links.
int OpenUnnamed(const std::string& folder)
{
#ifdef O_TMPFILE
    if (access(openFilesFolder, X_OK) != 0) {
        return -1;
    }
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        return -1;
    }
    struct stat opened {};
    struct stat linked {};
    if (fstat(fd, &opened) != 0 || stat(OpenFileLink(fd).c_str(), &linked) != 0 || opened.st_dev != linked.st_dev ||
        opened.st_ino != linked.st_ino) {
        close(fd);
        return -1;
    }
    return fd;
#else
    (void)folder;
    return -1;
#endif
}

// Blocks the signals that end a process by default and that a terminal, a
// broken pipe or a service manager sends (SIGHUP, SIGINT, SIGPIPE, SIGTERM)
// in the calling thread while it lives, so that the short step between a
// temporary file's name and its rename runs whole; a signal sent meanwhile
// arrives when the object goes.
class TerminatingSignalsBlocked {
public:
    TerminatingSignalsBlocked()
    {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int signal : {SIGHUP, SIGINT, SIGPIPE, SIGTERM}) {
            sigaddset(&blocked, signal);
        }
        active = pthread_sigmask(SIG_BLOCK, &blocked, &previous) == 0;
    }
    ~TerminatingSignalsBlocked()
    {
        if (active) {
            pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        }
    }
    TerminatingSignalsBlocked(const TerminatingSignalsBlocked&) = delete;
    TerminatingSignalsBlocked& operator=(const TerminatingSignalsBlocked&) = delete;

private:
    sigset_t previous;
    bool active = false;
};

// Makes the rename itself durable. A folder that cannot be opened for reading,
// or a file system that cannot sync folders, leaves it to the system. False,
// with errno set, when the sync fails.
bool SyncFolder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return true;
    }
    const bool synced = fsync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    close(fd);
    errno = error;
    return synced;
}

}  // namespace

void OutputFile::Abandon()
{
    // The name goes before the descriptor, so that the file is open in this
    // process for as long as it has a name (see RemoveUnfinishedTemporaryFiles).
    if (!tempPath.empty()) {
        unlink(tempPath.c_str());
        tempPath.clear();
    }
    if (handle >= 0) {
        close(static_cast<int>(handle));
        handle = -1;
    }
    unnamed = false;
}

bool OutputFile::Open()
{
    struct stat info {};
    bool exists = false;
    if (!ResolveTarget(path, targetPath, info, exists)) {
        return Fail(errno);
    }

    if (exists && !S_ISREG(info.st_mode)) {
        // A device or FIFO is written where it is; O_TRUNC and O_CREAT are
        // left out so that a regular file swapped in meanwhile is not touched.
        const int fd = open(targetPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        struct stat opened {};
        if (fd < 0 || fstat(fd, &opened) != 0 || S_ISREG(opened.st_mode)) {
            // A regular file swapped in meanwhile is no call's failure.
            const int error = fd < 0 || !S_ISREG(opened.st_mode) ? errno : 0;
            if (fd >= 0) {
                close(fd);
            }
            return Fail(error);
        }
        handle = fd;
        return true;
    }

    // A file that the process may not write stays as it is, as it would
    // under a plain open for writing, although the folder would allow the
    // rename.
    if (exists && faccessat(AT_FDCWD, targetPath.c_str(), W_OK, AT_EACCESS) != 0) {
        return Fail(errno);
    }

    // Created with 0666 so that the umask applies exactly as for a plain
    // create. An unnamed file first; where there is none to be had, a named
    // one, whose O_EXCL and O_NOFOLLOW refuse anything already at the name,
    // and whose failure gives the error number of the save.
    const std::string folder = FolderOf(targetPath);
    const int unnamedFd = OpenUnnamed(folder);
    if (unnamedFd >= 0) {
        handle = unnamedFd;
        unnamed = true;
    }
    std::string name;
    int error = EEXIST;  // when every name was taken
    for (int attempt = 0; attempt < kMaxNameAttempts && handle < 0; ++attempt) {
        if (!RandomName(name)) {
            error = errno != 0 ? errno : EIO;
            break;
        }
        const std::string candidate = TemporaryPath(folder, name);
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            handle = fd;
            tempPath = candidate;
        } else if (errno != EEXIST) {
            error = errno;
            break;
        }
    }
    if (handle < 0) {
        return Fail(error);
    }

    if (exists) {
        // The replacement takes over the old file's owner and group where the
        // process may give them (root can, others only their own groups), then
        // its permission bits; the order matters, as chown clears set-id bits.
        const int fd = static_cast<int>(handle);
        if (info.st_uid != geteuid() || info.st_gid != getegid()) {
            if (fchown(fd, info.st_uid, info.st_gid) != 0) {
                (void)!fchown(fd, static_cast<uid_t>(-1), info.st_gid);
            }
        }
        if (fchmod(fd, info.st_mode & 07777) != 0) {
            const int error = errno;
            Abandon();
            return Fail(error);
        }
    }
    return true;
}

bool OutputFile::WriteBytes(const void* data, std::size_t size)
{
    if (failed || handle < 0) {
        return Fail(0);
    }
    if (!WriteAll(static_cast<int>(handle), static_cast<const unsigned char*>(data), size)) {
        return Fail(errno);
    }
    return true;
}

bool OutputFile::Commit()
{
    if (failed || handle < 0 || committed) {
        Abandon();
        return false;
    }
    const int fd = static_cast<int>(handle);
    const bool inPlace = tempPath.empty() && !unnamed;
    // Character devices and FIFOs cannot be synced (EINVAL); that is no failure.
    const bool synced = fsync(fd) == 0 || (inPlace && errno == EINVAL);
    int error = synced ? 0 : errno;
    if (inPlace) {
        handle = -1;
        const bool closed = close(fd) == 0;
        if (!closed && error == 0) {
            error = errno;
        }
        committed = closed && synced;
        return committed || Fail(error);
    }
    if (error != 0) {
        Abandon();
        return Fail(error);
    }
    {
        // From the moment an unnamed file gets its name, and from the close
        // of a named one (after which RemoveUnfinishedTemporaryFiles no
        // longer finds it), until the rename, no stop signal ends the
        // process on this thread: one sent meanwhile arrives once the name
        // is gone.
        const TerminatingSignalsBlocked blocked;
        if (unnamed) {
            error = LinkUnnamed(fd);
        }
        handle = -1;
        if (close(fd) != 0 && error == 0) {
            error = errno;
        }
        if (error == 0 && std::rename(tempPath.c_str(), targetPath.c_str()) != 0) {
            error = errno;
        }
        if (error != 0) {
            Abandon();
            return Fail(error);
        }
        tempPath.clear();
        unnamed = false;
    }
    committed = true;
    return SyncFolder(FolderOf(targetPath)) || Fail(errno);
}

int OutputFile::LinkUnnamed(int fd)
{
    const std::string folder = FolderOf(targetPath);
    const std::string link = OpenFileLink(fd);
    std::string name;
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        if (!RandomName(name)) {
            return errno != 0 ? errno : EIO;
        }
        const std::string candidate = TemporaryPath(folder, name);
        if (linkat(AT_FDCWD, link.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            tempPath = candidate;
            return 0;
        }
        if (errno != EEXIST) {
            return errno;
        }
    }
    return EEXIST;
}

std::string TemporaryFolderFor(const std::string& path)
{
    std::string target;
    struct stat info {};
    bool exists = false;
    return FolderOf(ResolveTarget(path, target, info, exists) ? target : path);
}

void RemoveUnfinishedTemporaryFiles(const char* folder, int descriptorLimit)
{
    const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return;
    }
    // Removes the entry when it is a temporary file that this process has open.
    const auto removeIfUnfinished = [dir, descriptorLimit](const char* name) {
        struct stat named {};
        if (!IsTemporaryName(name) || fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)) {
            return;
        }
        for (int fd = 0; fd < descriptorLimit; ++fd) {
            struct stat opened {};
            if (fd != dir && fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
                unlinkat(dir, name, 0);
                return;
            }
        }
    };
#ifdef __EMSCRIPTEN__
    // Its C library has no getdents64, and a WebAssembly module gets no
    // signals to be safe from: readdir serves.
    DIR* listing = fdopendir(dir);
    if (listing == nullptr) {
        close(dir);
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        removeIfUnfinished(entry->d_name);
    }
    closedir(listing);
#else
    // getdents64 rather than readdir, which may allocate.
    alignas(dirent64) char entries[4096];
    for (;;) {
        const ssize_t size = getdents64(dir, entries, sizeof entries);
        if (size <= 0) {
            break;
        }
        for (ssize_t at = 0; at < size;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            removeIfUnfinished(entry->d_name);
        }
    }
    close(dir);
#endif
}

void SetOpenFilesFolder(const char* folder)
{
    openFilesFolder = folder;
}
