#include "BmpHeader.h"

bool IsBmpHeaderSize(std::uint32_t headerSize)
{
    return headerSize == 12 || headerSize == 40 || headerSize == 56 || headerSize == 108 || headerSize == 124;
}

std::int64_t BmpHeader::PaletteEntries() const
{
    if (headerSize == 12) {
        // Divided as the decoder divides, towards zero.
        return (dataOffset - 14 - 24) / 3;
    }
    // Shifted as the decoder shifts, towards minus infinity.
    const std::int64_t room = dataOffset - 14 - headerSize;
    return room >= 0 ? room / 4 : -((3 - room) / 4);
}

BmpHeader ReadBmpHeader(ByteReader& in)
{
    BmpHeader header;
    in.Skip(10);
    header.dataOffset = static_cast<std::int32_t>(in.Next32LittleEndian());
    header.headerSize = in.Next32LittleEndian();
    if (header.headerSize == 12) {
        header.width = in.Next16LittleEndian();
        header.height = in.Next16LittleEndian();
    } else {
        header.width = static_cast<std::int32_t>(in.Next32LittleEndian());
        header.height = static_cast<std::int32_t>(in.Next32LittleEndian());
    }
    header.planes = in.Next16LittleEndian();
    header.bits = in.Next16LittleEndian();
    if (header.headerSize == 12) {
        return header;
    }
    header.compression = in.Next32LittleEndian();
    if (header.headerSize == 108 || header.headerSize == 124) {
        // Image size, resolutions, colours used and important, then the
        // red, green and blue masks before the alpha one.
        in.Skip(5 * 4 + 3 * 4);
        header.alphaMask = in.Next32LittleEndian();
    }
    return header;
}
