#include "VelkamoException.h"

VelkamoException::VelkamoException(const std::string& message, VelkamoErrorKind kind, const std::string& path,
                                   int systemError)
    : std::runtime_error(message), path(std::make_shared<const std::string>(path)), kind(kind),
      systemError(systemError)
{
}

// Out of line, so that the class's type information and virtual table live
// in the library once, and a program catches what the library throws.
VelkamoException::~VelkamoException() = default;
