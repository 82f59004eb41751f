#include "ImageSize.h"

#include <limits>

std::int32_t ImageByteCount(std::int32_t width, std::int32_t height, std::int32_t components)
{
    if (width < 0 || height < 0 || components < 0) {
        return -1;
    }
    // Each factor is below 2^31, so the 64-bit product of two cannot overflow;
    // checking after each step keeps the second product in range too.
    const std::int64_t limit = std::numeric_limits<std::int32_t>::max();
    std::int64_t count = std::int64_t{width} * height;
    if (count > limit) {
        return -1;
    }
    count *= components;
    return count > limit ? -1 : static_cast<std::int32_t>(count);
}
