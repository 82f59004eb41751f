// Decoding after the stack has been filled with one value. The decoder keeps
// some of its working memory (a BMP's or a PNG's palette) on the stack without clearing
// it; a file decoded after two different fillings must come out the same,
// or its image depends on what that memory held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct StackFilledDecode {
    std::string reason;  // DecodeFailureReason, or "" when it decoded
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t components = 0;
    std::vector<std::uint8_t> pixels;

    bool operator==(const StackFilledDecode& other) const
    {
        return reason == other.reason && width == other.width && height == other.height &&
               components == other.components && pixels == other.pixels;
    }
};

// DecodeImage on `path` after the stack below the caller (256 KiB of it,
// where the decoder's frames will lie) has been filled with `value`.
StackFilledDecode DecodeAfterFillingTheStack(const std::string& path, unsigned char value);

// DecodeImage on `path` after the stack was filled with 0x00, and again
// after it was filled with 0xFF: the first outcome, and in `same` whether
// the second was the same.
StackFilledDecode DecodeAfterBothFillings(const std::string& path, bool& same);
