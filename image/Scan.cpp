// The raster scan behind Pop: non-white pixels, top row first, left to right.
#include "PointLoader.h"

#include <cstring>

namespace {

// Colour pixels are white when red, green and blue are all 255; alpha is not
// looked at. Grey pixels are white when the grey byte is 255, so a test never
// reaches into the next pixel or past the buffer. In byte terms: a pixel is
// white when every one of its counted bytes is 0xFF, the counted bytes being
// all of a one- or three-component pixel and all but the last (alpha) of a
// two- or four-component one.
bool IsCounted(std::int32_t offset, std::int32_t components)
{
    switch (components) {
    case 2: return offset % 2 == 0;
    case 4: return offset % 4 != 3;
    default: return true;
    }
}

std::uint64_t LoadWord(const std::uint8_t* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The bytes that the white test ignores in an 8-byte word that starts on a
// pixel boundary, as 0xFF in the word's memory order, so that OR-ing them in
// makes a word of white pixels all ones, whatever the byte order.
std::uint64_t IgnoredBytes(std::int32_t components)
{
    std::uint8_t mask[8] = {};
    for (int i = 0; i < 8; ++i) {
        mask[i] = IsCounted(i, components) ? 0x00 : 0xFF;
    }
    return LoadWord(mask);
}

// offset / components, with the division by a constant for each count.
std::int32_t PixelIndex(std::int32_t offset, std::int32_t components)
{
    switch (components) {
    case 1: return offset;
    case 2: return offset / 2;
    case 3: return offset / 3;
    default: return offset / 4;
    }
}

}  // namespace

// A run of white pixels is a run of counted 0xFF bytes, so the scan looks at
// four 8-byte words at a time while they are all white, then byte by byte.
// The first counted byte that is not 0xFF lies in the first non-white pixel,
// and every pixel before it is white. `from` is a pixel boundary; returns the
// offset of that pixel's first byte, or byteCount when there is none.
std::int32_t PointLoader::NextNonWhite(std::int32_t from) const
{
    const std::uint64_t ignored = IgnoredBytes(components);
    const std::uint64_t allOnes = ~std::uint64_t{0};
    std::int32_t offset = from;
    // Offsets stay multiples of 8 from a pixel boundary, so `ignored` lines
    // up with the alpha bytes of two- and four-component pixels.
    while (byteCount - offset >= 32) {
        const std::uint8_t* p = pixels + offset;
        if (((LoadWord(p) & LoadWord(p + 8) & LoadWord(p + 16) & LoadWord(p + 24)) | ignored) != allOnes) {
            break;
        }
        offset += 32;
    }
    for (; offset < byteCount; ++offset) {
        if (pixels[offset] != 0xFF && IsCounted(offset, components)) {
            return offset - offset % components;
        }
    }
    return byteCount;
}

PointPtr PointLoader::Pop()
{
    if (exhausted) {
        return PointPtr();
    }
    const std::int32_t offset = NextNonWhite(scanOffset);
    if (offset >= byteCount) {
        scanOffset = byteCount;
        exhausted = true;
        return PointPtr();
    }
    scanOffset = offset + components;

    ++pointCount;
    // The row is worked out again only when the scan has left the last
    // point's row; the column is a division by a small constant.
    const std::int32_t rowBytes = components * width;
    if (offset >= rowEnd) {
        row = offset / rowBytes;
        rowEnd = (row + 1) * rowBytes;
    }
    const std::int32_t column = PixelIndex(offset - row * rowBytes, components);
    // Each Point and its shared count are one block from the loader's pool;
    // the block goes back to the pool when the last handle is dropped.
    return std::allocate_shared<Point>(pointAllocator,
                                       Point{static_cast<double>(column), static_cast<double>(row)});
}
