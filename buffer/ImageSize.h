// Size guard for decoded images: every offset into the pixel buffer, its byte
// count and the point counter are signed 32-bit, so an image is accepted only
// while width * height * components fits in one.
#pragma once

#include <cstdint>

// The buffer's byte count, or -1 when a dimension is negative or the count
// does not fit a signed 32-bit integer. Computed without overflow.
std::int32_t ImageByteCount(std::int32_t width, std::int32_t height, std::int32_t components);
