// The output file, written so that a failed save never leaves a part of it
// behind. A regular file, or a path that does not exist yet, is written to a
// new temporary file in the same folder (created exclusively, under an
// unpredictable name), flushed to disk and then renamed over the path: the
// path holds either its old file, untouched, or the complete new one. A path
// that is a symbolic link replaces the file the link points to and keeps the
// link. A path that names something other than a regular file (a device such
// as /dev/null, a FIFO) is written in place and never renamed over.
//
// New files get the permissions of a plain create (0666 less the umask on
// POSIX); a replaced file keeps its permissions, and its owner and group
// where the process may set them. Every write, flush and close is checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#ifdef _WIN32
using NativePath = std::wstring;
#else
using NativePath = std::string;
#endif

class OutputFile {
public:
    // Keeps the path; touches no file yet. `beforeWrite`, when given, is
    // called at the start of every Write: a long save's chance to be stopped
    // between the writer's blocks by an exception, after which the
    // destructor removes the temporary file as after any failure.
    explicit OutputFile(std::string path, std::function<void()> beforeWrite = {})
        : path(std::move(path)), beforeWrite(std::move(beforeWrite))
    {
    }
    // Removes the temporary file unless Commit succeeded.
    ~OutputFile()
    {
        if (!committed) {
            Abandon();
        }
    }

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file, or opens the device or FIFO to write in
    // place. False when that fails.
    bool Open();

    // Appends the bytes. False when this or any earlier write failed; after a
    // failure nothing more is written.
    bool Write(const void* data, std::size_t size)
    {
        if (beforeWrite) {
            beforeWrite();
        }
        return WriteBytes(data, size);
    }

    // Flushes and closes the file and moves it to the path. False when any
    // step, or an earlier Open or Write, failed; the temporary file is then
    // removed and the path keeps what it held.
    bool Commit();

    // The system's error number (errno) of the first call that failed, 0
    // while none has, and on Windows, where the save gives none.
    int SystemError() const { return systemError; }

private:
    void Abandon();
    bool WriteBytes(const void* data, std::size_t size);
    // Notes a failure with the error number of the call that failed (the
    // first one counts); false.
    bool Fail(int error)
    {
        if (!failed && systemError == 0) {
            systemError = error;
        }
        failed = true;
        return false;
    }

    std::string path;         // as the caller named it
    std::function<void()> beforeWrite;
    NativePath targetPath;    // the file that is replaced, links followed
    NativePath tempPath;      // empty while none exists, and when writing in place
    std::intptr_t handle = -1;  // POSIX file descriptor or Windows HANDLE; -1: none
    bool failed = false;
    bool committed = false;
    int systemError = 0;
};
