// The tool's one exception type. Every operation that cannot do its job
// throws it with a short one-line message; only the driver catches it.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

enum class VelkamoErrorKind { Open, Decode, Truncated, TooLarge, NoPixels, Save };

class VelkamoException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    VelkamoException(const std::string& message, VelkamoErrorKind kind, std::string path, int systemError)
        : std::runtime_error(message), path(std::move(path)), kind(kind), systemError(systemError)
    {
    }
    const std::string& Path() const { return path; }
    VelkamoErrorKind Kind() const { return kind; }
    int SystemError() const { return systemError; }

private:
    std::string path;
    VelkamoErrorKind kind = VelkamoErrorKind::Decode;
    int systemError = 0;
};
