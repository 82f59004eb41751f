// The output file, written so that a failed save never leaves a part of it
// behind. A regular file, or a path that does not exist yet, is written to a
// new temporary file in the same folder, flushed to disk and then renamed
// over the path: the path holds either its old file, untouched, or the
// complete new one. On Linux the temporary file has no name while it is
// written (O_TMPFILE), so a process killed part way leaves nothing behind:
// at Commit it is linked to a fresh hidden name and at once renamed over the
// path, with the terminating signals (SIGHUP, SIGINT, SIGPIPE, SIGTERM)
// blocked in the calling thread between the two calls. Where the folder's
// file system refuses unnamed files, or /proc is missing, and on other
// systems, the temporary file is named from the start (created exclusively,
// under an unpredictable name). A path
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

#ifndef _WIN32
    // True between an Open that made an unnamed temporary file and Commit.
    bool WritesUnnamed() const { return unnamed; }
#endif

private:
    void Abandon();
#ifndef _WIN32
    // Gives the unnamed file at `fd` a fresh temporary name beside the
    // target (tempPath); 0, or the error number.
    int LinkUnnamed(int fd);
#endif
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
    bool unnamed = false;     // POSIX: the open file is an unnamed temporary file
    bool failed = false;
    bool committed = false;
    int systemError = 0;
};

#ifndef _WIN32
// The folder in which a save to `path` makes its temporary file: the folder
// of the file that the path names, links followed ("." for a bare name).
std::string TemporaryFolderFor(const std::string& path);

// Removes, from `folder`, the named temporary files of this process's saves
// that have not been committed: files named as OutputFile names them that
// are open in this process, under descriptors below `descriptorLimit`.
// Makes system calls only and allocates nothing, so a signal handler may call
// it (the process then dies with its saves unfinished).
void RemoveUnfinishedTemporaryFiles(const char* folder, int descriptorLimit);

// The folder where the process's open files show as links, through which
// Commit names an unnamed temporary file: "/proc/self/fd". A folder that
// does not exist makes Open name its temporary files from the start, as on
// a system without /proc; tests set one to take that path. Not thread-safe:
// set it before any OutputFile is opened.
void SetOpenFilesFolder(const char* folder);
#endif
