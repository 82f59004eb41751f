// The size guard of the decoded image: its byte count must fit a signed
// 32-bit integer.
#include "ImageSize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

struct SizeCase {
    std::int32_t width, height, components;
    std::int32_t bytes;  // -1: rejected
};

TEST(ImageByteCount, AcceptsExactlyWhatFitsASigned32BitCount)
{
    const std::int32_t max = std::numeric_limits<std::int32_t>::max();
    const SizeCase cases[] = {
        {1, 1, 1, 1},
        {10, 10, 3, 300},
        {0, 5, 3, 0},
        {max, 1, 1, max},
        {1, max, 1, max},
        {max, 1, 2, -1},
        {65536, 32768, 1, -1},           // exactly 2^31
        {65535, 32768, 1, 2147450880},   // just below
        {46341, 46341, 1, -1},           // the product alone overflows
        {23170, 23170, 4, 2147395600},
        {23171, 23171, 4, -1},
        {max, max, 4, -1},
        {-1, 5, 3, -1},
        {5, -1, 3, -1},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(ImageByteCount(c.width, c.height, c.components), c.bytes)
            << c.width << " x " << c.height << " x " << c.components;
    }
}

}  // namespace
