// The deflate format's fixed tables, shared by the PNG
// fast path's inflater (ZlibInflate.cpp) and the PNG writer's compressor
// (RunDeflate.cpp).
#pragma once

#include <cstdint>

namespace deflate_format {

// Length symbols 257 to 285 and distance symbols 0 to 29: base and extra
// bits. Symbol 284 with all its extra bits set gives 258, as symbol 285 does.
inline constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr std::uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,
                                                    33,   49,   65,   97,   129,  193,   257,   385,   513,   769,
                                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The order in which a dynamic block's header gives the code lengths of the
// code-length code.
inline constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The low `length` bits of `code` (at most 15) in reverse order: Huffman
// codes go into the stream from their first bit, the stream's bits are read
// from each byte's lowest.
inline std::uint32_t ReverseBits(std::uint32_t code, int length)
{
    std::uint32_t value = code;
    value = ((value & 0x5555u) << 1) | ((value >> 1) & 0x5555u);
    value = ((value & 0x3333u) << 2) | ((value >> 2) & 0x3333u);
    value = ((value & 0x0F0Fu) << 4) | ((value >> 4) & 0x0F0Fu);
    value = ((value & 0x00FFu) << 8) | ((value >> 8) & 0x00FFu);
    return value >> (16 - length);
}

}  // namespace deflate_format
