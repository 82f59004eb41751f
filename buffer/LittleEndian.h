// Eight bytes as a number with the byte at offset i in bits 8i to 8i + 7,
// whatever the machine's byte order, and the other way round: deflate packs
// its bits in that order, and the scan's masks and shifts over a row's
// bytes are written for it.
#pragma once

#include <cstdint>
#include <cstring>

inline std::uint64_t LoadLittleEndian64(const std::uint8_t* bytes)
{
    std::uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    value = __builtin_bswap64(value);
#endif
    return value;
}

inline void StoreLittleEndian64(std::uint8_t* bytes, std::uint64_t value)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    value = __builtin_bswap64(value);
#endif
    std::memcpy(bytes, &value, sizeof value);
}
