/*
 * Decodes a file over stack memory prefilled with one byte value, then with another, and compares
 * the outcomes.
 */
#include "StackFilledDecode.h"

#include "ImageCodec.h"

#include <cstddef>

namespace {

// Kept out of line so that its frame is released on return and DecodeImage's frames can reuse that
// memory.
[[gnu::noinline]] void FillStack(unsigned char value)
{
    // Volatile, or the compiler could drop stores that nothing reads.
    volatile unsigned char area[256 * 1024];
    for (volatile unsigned char& byte : area) {
        byte = value;
    }
}

}  // namespace

StackFilledDecode DecodeAfterFillingTheStack(const std::string& path, unsigned char value)
{
    FillStack(value);
    StackFilledDecode decoded;
    std::uint8_t* pixels = DecodeImage(path, decoded.width, decoded.height, decoded.components);
    if (pixels == nullptr) {
        decoded.reason = DecodeFailureReason();
        return decoded;
    }
    decoded.pixels.assign(pixels, pixels + static_cast<std::size_t>(decoded.width) * decoded.height * decoded.components);
    FreeDecodedImage(pixels);
    return decoded;
}

StackFilledDecode DecodeAfterBothFillings(const std::string& path, bool& same)
{
    const StackFilledDecode zeros = DecodeAfterFillingTheStack(path, 0x00);
    // Two failures with equal reasons and sizes also count as the same.
    same = DecodeAfterFillingTheStack(path, 0xFF) == zeros;
    return zeros;
}
