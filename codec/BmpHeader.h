// The header of a BMP file, read the way the decoder reads it.
#pragma once

#include "ByteReader.h"

#include <cstdint>

struct BmpHeader {
    std::int64_t dataOffset = 0;  // the pixel data's offset, a signed 32-bit value
    std::int64_t headerSize = 0;
    std::int64_t width = 0;       // signed 32 bits (unsigned 16 in a 12-byte header)
    std::int64_t height = 0;      // negative: rows top first
    unsigned planes = 0;
    unsigned bits = 0;
    std::uint32_t compression = 0;  // 0 in a 12-byte header, which has none
    std::uint32_t alphaMask = 0;    // read from a 108- or 124-byte header only

    // How many palette entries the decoder reads for a file of fewer than 16
    // bits a pixel: what lies between the header and the pixel data's offset,
    // four bytes an entry. After a 12-byte header the entries take three
    // bytes and the decoder counts them as if that header were 24 bytes long,
    // so it reads four fewer than the file holds. Zero or negative when the
    // offset leaves no room for one, above 256 when it leaves room for more
    // than the decoder takes.
    std::int64_t PaletteEntries() const;

    // The size of a palette entry in the file: three bytes after a 12-byte
    // header, four after the others.
    std::int64_t PaletteEntrySize() const { return headerSize == 12 ? 3 : 4; }
};

// Whether the decoder takes a BMP with a header of this size.
bool IsBmpHeaderSize(std::uint32_t headerSize);

// Reads the header of the BMP whose first byte `in` stands at ("BM" is not
// checked). Afterwards `in` stands somewhere inside the header, at most 70
// bytes from the start (short of where a 12-byte header's palette ends).
BmpHeader ReadBmpHeader(ByteReader& in);
