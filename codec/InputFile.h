// The input of a decode, opened so that the caller's poll keeps running
// while the system makes the call wait: a FIFO opens without waiting for a
// writer, and the bytes of anything but a regular file (a pipe, a FIFO, a
// device) are waited for in short slices with the poll called between them.
// A regular file is read through the C library, as the decoder reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens `path` for reading; false, with SystemError set, when the
    // system refuses it or it is a directory (EISDIR). Calls `poll`, when
    // given, while it waits for a FIFO's writer; what `poll` throws ends the
    // wait, with nothing left open.
    bool Open(const std::string& path, const std::function<void()>& poll = {});

    // The open file when it is a regular file; nullptr for anything else.
    std::FILE* Regular() const { return regular; }
    // The regular file's size; -1 for anything else.
    std::int64_t RegularSize() const { return regularSize; }

    // Reads up to `count` bytes of an input that is not a regular file,
    // waiting for them as long as the poll lets it; returns how many there
    // were, fewer only at the end or after an error (SystemError then set).
    std::size_t ReadSome(std::uint8_t* out, std::size_t count);

    // The error number of the open or read that failed, or that NoteError
    // was given first; 0 when none did.
    int SystemError() const { return systemError; }
    void NoteError(int error)
    {
        if (systemError == 0) {
            systemError = error;
        }
    }

private:
    std::function<void()> poll;
    std::FILE* regular = nullptr;
    std::int64_t regularSize = -1;
    int descriptor = -1;  // a stream's, read without the C library
    std::FILE* stream = nullptr;  // a stream's on Windows, read through it
    int systemError = 0;
};
