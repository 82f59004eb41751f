// The raster scan behind Pop and the library's hull of a caller's pixels:
// non-white pixels, top row first, left to right.
#include "PixelScan.h"

#include "PointLoader.h"

#include <cstring>

namespace {

// Colour pixels are white when red, green and blue are all 255; alpha is not
// looked at. Grey pixels are white when the grey byte is 255, so a test never
// reaches into the next pixel or past the buffer. In byte terms: a pixel is
// white when every one of its counted bytes is 0xFF, the counted bytes being
// all of a one- or three-component pixel and all but the last (alpha) of a
// two- or four-component one.
bool IsCounted(std::ptrdiff_t offset, std::int32_t components)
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
std::int32_t PixelIndex(std::ptrdiff_t offset, std::int32_t components)
{
    switch (components) {
    case 1: return static_cast<std::int32_t>(offset);
    case 2: return static_cast<std::int32_t>(offset / 2);
    case 3: return static_cast<std::int32_t>(offset / 3);
    default: return static_cast<std::int32_t>(offset / 4);
    }
}

}  // namespace

PixelScan::PixelScan(const std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::int32_t components,
                     std::ptrdiff_t rowStride, ScanRule /*rule*/)
    : run(pixels), rowStride(rowStride), components(components),
      rowBytes(static_cast<std::ptrdiff_t>(width) * components)
{
    // Rows without gaps between them make one run, so that the word-wise
    // skipping crosses row ends; otherwise every row is a run of its own.
    if (rowStride == rowBytes || height == 1) {
        runBytes = rowBytes * height;
    } else {
        runBytes = rowBytes;
        runsLeft = height - 1;
    }
}

// A run of white pixels is a run of counted 0xFF bytes, so the scan looks at
// four 8-byte words at a time while they are all white, then byte by byte.
// The first counted byte that is not 0xFF lies in the first non-white pixel,
// and every pixel before it is white. `from` is a pixel boundary.
std::ptrdiff_t PixelScan::NextNonWhite(std::ptrdiff_t from) const
{
    const std::uint64_t ignored = IgnoredBytes(components);
    const std::uint64_t allOnes = ~std::uint64_t{0};
    std::ptrdiff_t at = from;
    // Offsets stay multiples of 8 from a pixel boundary, so `ignored` lines
    // up with the alpha bytes of two- and four-component pixels.
    while (runBytes - at >= 32) {
        const std::uint8_t* p = run + at;
        if (((LoadWord(p) & LoadWord(p + 8) & LoadWord(p + 16) & LoadWord(p + 24)) | ignored) != allOnes) {
            break;
        }
        at += 32;
    }
    for (; at < runBytes; ++at) {
        if (run[at] != 0xFF && IsCounted(at, components)) {
            return at - at % components;
        }
    }
    return runBytes;
}

bool PixelScan::Next(std::int32_t& column, std::int32_t& row)
{
    for (;;) {
        if (offset < runBytes) {
            const std::ptrdiff_t found = NextNonWhite(offset);
            if (found < runBytes) {
                offset = found + components;
                // The row is worked out again only when the scan has left the
                // last point's row; the column is a division by a small constant.
                if (found >= rowEnd) {
                    rowInRun = static_cast<std::int32_t>(found / rowBytes);
                    rowEnd = (rowInRun + 1) * rowBytes;
                }
                row = runRow + rowInRun;
                column = PixelIndex(found - rowInRun * rowBytes, components);
                return true;
            }
            offset = runBytes;
        }
        if (runsLeft == 0) {
            return false;
        }
        --runsLeft;
        ++runRow;
        run += rowStride;
        offset = 0;
        rowInRun = 0;
        rowEnd = 0;
    }
}

PointPtr PixelPointQueue::Pop()
{
    std::int32_t column = 0;
    std::int32_t row = 0;
    if (!scan.Next(column, row)) {
        return PointPtr();
    }
    ++pointCount;
    // Each Point and its shared count are one block from the queue's pool;
    // the block goes back to the pool when the last handle is dropped.
    return std::allocate_shared<Point>(pointAllocator,
                                       Point{static_cast<double>(column), static_cast<double>(row)});
}

PointPtr PointLoader::Pop()
{
    return points.Pop();
}
