// CRC-32 (the reflected polynomial 0xEDB88320 of PNG and zlib) eight bytes
// at a time through eight tables, and Adler-32 with its sums reduced every
// 5552 bytes, the most that keeps the second sum within 32 bits.
#include "zlib.h"

#include <array>
#include <cstdint>
#include <cstring>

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

extern "C" uLong adler32(uLong start, const Bytef* buf, uInt len)
{
    constexpr std::uint32_t kBase = 65521;
    std::uint32_t a = static_cast<std::uint32_t>(start) & 0xFFFF;
    std::uint32_t b = static_cast<std::uint32_t>(start) >> 16;
    while (len > 0) {
        uInt part = len < 5552 ? len : 5552;
        len -= part;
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
