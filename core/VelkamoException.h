// The tool's one exception type. Every operation that cannot do its job
// throws it with a short one-line message; only the driver catches it.
#pragma once

#include <stdexcept>

class VelkamoException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
