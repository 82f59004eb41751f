// The one exception type of a failed run. what() is the tool's own message,
// the line it prints after "Fatal error: "; the exception also tells which
// file the failure is about, what kind of failure it is and, for a file that
// could not be opened or saved, the system's error number.
#pragma once

#include "VelkamoApi.h"

#include <memory>
#include <stdexcept>
#include <string>

// What went wrong.
enum class VelkamoErrorKind {
    Open,       // the input file cannot be opened or read (a directory, a read error)
    Decode,     // the decoder cannot read it
    Truncated,  // it ends before the image its header declares
    TooLarge,   // the image is larger than the tool takes
    NoPixels,   // the image has a width or height of 0
    Save,       // the output file cannot be written
};

class VELKAMO_API VelkamoException : public std::runtime_error {
public:
    VelkamoException(const std::string& message, VelkamoErrorKind kind, const std::string& path = std::string(),
                     int systemError = 0);
    VelkamoException(const VelkamoException&) noexcept = default;
    VelkamoException& operator=(const VelkamoException&) noexcept = default;
    ~VelkamoException() override;

    // The file the failure is about, as the caller named it; empty when none.
    const std::string& Path() const noexcept { return *path; }
    VelkamoErrorKind Kind() const noexcept { return kind; }
    // The system's error number (errno) of the call that failed, for Open
    // (EISDIR for a directory, EIO for a failed read, say) and Save
    // failures where the system gave one; 0 otherwise. Windows
    // builds give errno of the C library for the input, and 0 for a save.
    int SystemError() const noexcept { return systemError; }

private:
    // Shared, so that copying the exception, as throwing may, cannot throw.
    std::shared_ptr<const std::string> path;
    VelkamoErrorKind kind;
    int systemError;
};
