#include "Inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <random>
#else
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Changes ASCII letters only, whatever the locale; the bytes of longer UTF-8 sequences pass
// through.
std::string Lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

fs::path TemporaryFolder()
{
    std::error_code error;
    fs::path folder = fs::temp_directory_path(error);
    return error ? fs::path(".") : folder;
}

// A new file in the system's temporary folder that no one else has opened:
// its descriptor, and its path in `path`.
int MakeNamedTemporaryFile(const fs::path& folder, std::string& path)
{
#ifdef _WIN32
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = (folder / ("velkamo-stdin-" + std::to_string(random()) + ".tmp")).string();
        const int descriptor = _open(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, 0600);
        if (descriptor >= 0 || errno != EEXIST) {
            return descriptor;
        }
    }
    return -1;
#else
    std::string pattern = (folder / "velkamo-stdin-XXXXXX").string();
    const int descriptor = mkstemp(pattern.data());
    path = pattern;
    return descriptor;
#endif
}

#ifndef _WIN32
// The name through which the file open on `descriptor` can be opened again
// once it has no name of its own, when the system has one: Linux's
// /proc/self/fd/N, checked to lead to that very file.
std::string DescriptorPath(int descriptor)
{
    const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
    struct stat opened {};
    struct stat named {};
    if (fstat(descriptor, &opened) != 0 || stat(path.c_str(), &named) != 0 || opened.st_dev != named.st_dev ||
        opened.st_ino != named.st_ino) {
        return "";
    }
    return path;
}
#endif

bool WriteAll(int descriptor, const char* bytes, std::size_t count)
{
    // A write may take fewer bytes than asked, so the loop goes on from where it stopped; after
    // EINTR nothing was written and the same bytes are tried again.
    while (count > 0) {
#ifdef _WIN32
        const int written = _write(descriptor, bytes, static_cast<unsigned>(count));
#else
        const ssize_t written = write(descriptor, bytes, count);
#endif
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

// Copies standard input to the descriptor; the system's error, or 0. Ends
// with EINTR once `stopped` says so, also while standard input has no
// bytes to give.
int CopyStandardInput(int descriptor, const std::function<bool()>& stopped)
{
    char buffer[1 << 16];
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    for (;;) {
        const std::size_t count = std::fread(buffer, 1, sizeof buffer, stdin);
        if (count > 0 && !WriteAll(descriptor, buffer, count)) {
            return errno;
        }
        if (count < sizeof buffer) {
            return std::ferror(stdin) ? (errno != 0 ? errno : EIO) : 0;
        }
        if (stopped && stopped()) {
            return EINTR;
        }
    }
#else
    for (;;) {
        if (stopped && stopped()) {
            return EINTR;
        }
        // Waits for bytes a tenth of a second at a time, so that a stop
        // that came just before the wait is seen after it.
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&input, 1, 100);
        if (ready < 0 && errno != EINTR) {
            return errno;
        }
        if (ready <= 0) {
            continue;
        }
        const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return errno;
        }
        if (count == 0) {
            return 0;
        }
        if (!WriteAll(descriptor, buffer, static_cast<std::size_t>(count))) {
            return errno;
        }
    }
#endif
}

std::string Joined(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && (folder.back() == '/' || folder.back() == fs::path::preferred_separator)) {
        return folder + name;
    }
    return folder + "/" + name;
}

std::string Reason(const std::error_code& error)
{
    return error.message();
}

// The images under `folder` (named `shown`), depth first, each folder's
// entries in byte order of their names.
void GatherFolder(const fs::path& folder, const std::string& shown, std::vector<ShellInput>& inputs)
{
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) {
        inputs.push_back({shown, "", Reason(error)});
        return;
    }
    std::vector<std::string> names;
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        names.push_back(entries->path().filename().string());
    }
    if (error) {
        inputs.push_back({shown, "", Reason(error)});
        return;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const fs::path entry = folder / name;
        const std::string path = Joined(shown, name);
        std::error_code statusError;
        const fs::file_status link = fs::symlink_status(entry, statusError);
        if (fs::is_directory(link)) {
            GatherFolder(entry, path, inputs);
        } else if (ShellIsImageName(name)) {
            // Followed through a symbolic link: a link to a directory is
            // not taken, one to a FIFO, socket or device is refused unopened
            // (opening it could wait for ever or read without end), and a
            // broken one is left to fail when it is opened.
            const fs::file_status target = fs::status(entry, statusError);
            if (fs::is_directory(target)) {
                continue;
            }
            if (fs::exists(target) && !fs::is_regular_file(target)) {
                inputs.push_back({path, "", "not a regular file"});
            } else {
                inputs.push_back({path, path, ""});
            }
        }
    }
}

}  // namespace

ShellStdinCopy::ShellStdinCopy(std::function<bool()> stopped) : stopped(std::move(stopped)) {}

ShellStdinCopy::~ShellStdinCopy()
{
    Discard();
}

void ShellStdinCopy::Discard()
{
    if (descriptor >= 0) {
#ifdef _WIN32
        _close(descriptor);
#else
        close(descriptor);
#endif
        descriptor = -1;
    }
    RemoveName();
}

void ShellStdinCopy::RemoveName()
{
    if (!name.empty()) {
        std::remove(name.c_str());
        name.clear();
    }
}

const std::string& ShellStdinCopy::Path()
{
    if (!made) {
        made = true;
        failure = Make();
        if (!failure.empty()) {
            Discard();
        }
    }
    if (!failure.empty()) {
        throw std::runtime_error(failure);
    }
    return path;
}

std::string ShellStdinCopy::Make()
{
    const fs::path folder = TemporaryFolder();
#if defined(O_TMPFILE) && !defined(_WIN32)
    // A file that never has a name, so that nothing is left of it however
    // the process ends.
    descriptor = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
        path = DescriptorPath(descriptor);
        if (path.empty()) {
            close(descriptor);
            descriptor = -1;
        }
    }
#endif
    if (descriptor < 0) {
        descriptor = MakeNamedTemporaryFile(folder, name);
        if (descriptor < 0) {
            name.clear();
            return "cannot make a temporary file for standard input: " + std::string(std::strerror(errno));
        }
        path = name;
#ifndef _WIN32
        // Read through the descriptor's name instead, where there is one,
        // and the name in the folder goes at once.
        const std::string unnamed = DescriptorPath(descriptor);
        if (!unnamed.empty()) {
            path = unnamed;
            RemoveName();
        }
#endif
    }
    int error = CopyStandardInput(descriptor, stopped);
    // A copy with a name is closed once written, and opened again by that
    // name; one without is held open, as the descriptor is its only link.
    if (error == 0 && !name.empty()) {
#ifdef _WIN32
        const int closed = _close(descriptor);
#else
        const int closed = close(descriptor);
#endif
        descriptor = -1;
        if (closed != 0) {
            error = errno;
        }
    }
    if (error != 0) {
        return "cannot copy standard input: " + std::string(std::strerror(error));
    }
    return "";
}

bool ShellIsImageName(const std::string& name)
{
    static const char* const extensions[] = {".png", ".jpg", ".jpeg", ".jpe", ".bmp", ".gif", ".psd",
                                             ".tga", ".hdr", ".pic",  ".pgm", ".ppm", ".pnm"};
    const std::string lower = Lower(name);
    for (const char* extension : extensions) {
        const std::size_t length = std::strlen(extension);
        // The strict size test leaves out a name that is nothing but an extension, such as .png.
        if (lower.size() > length && lower.compare(lower.size() - length, length, extension) == 0) {
            return true;
        }
    }
    return false;
}

std::vector<ShellInput> ShellGatherInputs(const std::vector<std::string>& arguments, bool recursive,
                                          ShellStdinCopy& stdinCopy)
{
    std::vector<ShellInput> inputs;
    for (const std::string& argument : arguments) {
        if (argument == "-") {
            try {
                inputs.push_back({argument, stdinCopy.Path(), ""});
            } catch (const std::runtime_error& error) {
                inputs.push_back({argument, "", error.what()});
            }
            continue;
        }
        std::error_code error;
        // status follows links, so with recursive a link to a directory given as an argument is
        // walked, unlike one found inside a folder.
        if (fs::is_directory(fs::status(argument, error))) {
            if (recursive) {
                GatherFolder(argument, argument, inputs);
            } else {
                inputs.push_back({argument, "", "is a directory (-r reads the images under it)"});
            }
            continue;
        }
        // Neither the extension nor the existence of a named file is checked here.
        inputs.push_back({argument, argument, ""});
    }
    return inputs;
}
