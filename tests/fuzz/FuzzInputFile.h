// The file through which a fuzz target hands its input to code that reads
// files: one a process, under TMPDIR (or /tmp), named after the target, so
// that fuzzers running side by side never share one.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

// The process's input file for the target named `target`; the same path on
// every call.
inline std::string FuzzInputPath(const char* target)
{
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder != nullptr ? folder : "/tmp") + "/velkamo-fuzz-" + target + std::to_string(getpid());
}

// Writes `size` bytes from `data` to `path`, replacing what it held.
inline void WriteFuzzInput(const std::string& path, const void* data, std::size_t size)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}
