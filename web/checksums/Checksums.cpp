// CRC-32 (the reflected polynomial 0xEDB88320 of PNG and zlib) eight bytes
// at a time through eight tables, and Adler-32 with its sums reduced every
// 5552 bytes, the most that keeps the second sum within 32 bits; with wasm
// SIMD, Adler-32 takes 16 bytes a step. The PNG writer runs Adler-32 over
// every byte of the filtered image and CRC-32 only over the compressed
// stream, so Adler-32 is the one that has to be fast.
#include "zlib.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace {

using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

Tables MakeTables()
{
    Tables tables{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        tables[0][byte] = crc;
    }
    for (std::size_t byte = 0; byte < 256; ++byte) {
        for (std::size_t slice = 1; slice < 8; ++slice) {
            const std::uint32_t previous = tables[slice - 1][byte];
            tables[slice][byte] = (previous >> 8) ^ tables[0][previous & 0xFF];
        }
    }
    return tables;
}

const Tables kTables = MakeTables();

std::uint32_t LoadLittle32(const Bytef* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

extern "C" uLong crc32(uLong start, const Bytef* buf, uInt len)
{
    std::uint32_t crc = ~static_cast<std::uint32_t>(start);
    for (; len >= 8; len -= 8, buf += 8) {
        const std::uint32_t low = LoadLittle32(buf) ^ crc;
        const std::uint32_t high = LoadLittle32(buf + 4);
        crc = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
              kTables[4][low >> 24] ^ kTables[3][high & 0xFF] ^ kTables[2][(high >> 8) & 0xFF] ^
              kTables[1][(high >> 16) & 0xFF] ^ kTables[0][high >> 24];
    }
    for (; len > 0; --len, ++buf) {
        crc = (crc >> 8) ^ kTables[0][(crc ^ *buf) & 0xFF];
    }
    return ~crc;
}

#if defined(__wasm_simd128__)
namespace {

std::uint32_t Sum(v128_t lanes)
{
    return wasm_i32x4_extract_lane(lanes, 0) + static_cast<std::uint32_t>(wasm_i32x4_extract_lane(lanes, 1)) +
           static_cast<std::uint32_t>(wasm_i32x4_extract_lane(lanes, 2)) +
           static_cast<std::uint32_t>(wasm_i32x4_extract_lane(lanes, 3));
}

// `blocks` blocks of 16 bytes, a part that the caller reduces after. Over a
// block b gains 16 times a as it was before the block and each byte weighted
// by how many sums follow it (16 for the first, 1 for the last), and a the
// bytes. The sums run modulo 2^32 in the lanes; the part's exact result
// stays below 2^32, so the wrapped sums give it exactly.
void Adler32Blocks(std::uint32_t& a, std::uint32_t& b, const Bytef* buf, std::size_t blocks)
{
    const v128_t firstWeights = wasm_i16x8_make(16, 15, 14, 13, 12, 11, 10, 9);
    const v128_t lastWeights = wasm_i16x8_make(8, 7, 6, 5, 4, 3, 2, 1);
    v128_t bytes = wasm_i32x4_splat(0);     // the bytes so far
    v128_t before = wasm_i32x4_splat(0);    // the bytes before each block, added up
    v128_t weighted = wasm_i32x4_splat(0);  // each block's weighted bytes
    for (std::size_t i = 0; i < blocks; ++i, buf += 16) {
        const v128_t block = wasm_v128_load(buf);
        const v128_t first = wasm_u16x8_extend_low_u8x16(block);
        const v128_t last = wasm_u16x8_extend_high_u8x16(block);
        before = wasm_i32x4_add(before, bytes);
        bytes = wasm_i32x4_add(bytes, wasm_u32x4_extadd_pairwise_u16x8(wasm_i16x8_add(first, last)));
        weighted = wasm_i32x4_add(weighted, wasm_i32x4_add(wasm_i32x4_dot_i16x8(first, firstWeights),
                                                             wasm_i32x4_dot_i16x8(last, lastWeights)));
    }
    b += static_cast<std::uint32_t>(blocks) * 16 * a + 16 * Sum(before) + Sum(weighted);
    a += Sum(bytes);
}

}  // namespace
#endif

extern "C" uLong adler32(uLong start, const Bytef* buf, uInt len)
{
    constexpr std::uint32_t kBase = 65521;
    std::uint32_t a = static_cast<std::uint32_t>(start) & 0xFFFF;
    std::uint32_t b = static_cast<std::uint32_t>(start) >> 16;
    while (len > 0) {
        uInt part = len < 5552 ? len : 5552;
        len -= part;
#if defined(__wasm_simd128__)
        Adler32Blocks(a, b, buf, part / 16);
        buf += part / 16 * 16;
        part %= 16;
#endif
        for (; part >= 8; part -= 8, buf += 8) {
            // b gains 8a and then each byte weighted by how many sums follow it.
            b += 8 * a + 8u * buf[0] + 7u * buf[1] + 6u * buf[2] + 5u * buf[3] + 4u * buf[4] + 3u * buf[5] +
                 2u * buf[6] + buf[7];
            a += static_cast<std::uint32_t>(buf[0]) + buf[1] + buf[2] + buf[3] + buf[4] + buf[5] + buf[6] + buf[7];
        }
        for (; part > 0; --part, ++buf) {
            a += *buf;
            b += a;
        }
        a %= kBase;
        b %= kBase;
    }
    return static_cast<uLong>(b) << 16 | a;
}
