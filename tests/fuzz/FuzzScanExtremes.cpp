// Arbitrary bytes as a pixel buffer, scanned both ways and checked against a
// plain loop over every pixel that decides, with the rule's own words, which
// pixels are not white: the full stream must give exactly those, in raster
// order, the row-ends stream each row's leftmost and rightmost of them (one
// when they are the same), each with the count of those passed so far, and
// FindHull over either stream the hull of the plain loop's points. Input:
// width (1 to 64), components (1 to 4), the gap between rows (0 to 7 bytes)
// with the top bit for rows stored bottom first, white, minAlpha, then the
// pixels, as many whole rows as there are bytes for. The buffer is copied to
// its exact size, so a read past it is caught.
// Replay a finding with: fuzz_scan_extremes FILE
#include "FindHull.h"
#include "FuzzHullCorners.h"
#include "PixelScan.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace {

struct Pixel {
    std::int32_t column;
    std::int32_t row;
    std::int64_t passed;  // the non-white pixels at or before it in raster order
    bool operator==(const Pixel& other) const
    {
        return column == other.column && row == other.row && passed == other.passed;
    }
};

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Whether the pixel is not background: grey (with or without alpha) below
// white, or any of red, green and blue below it; and, with alpha, alpha at
// least minAlpha.
bool NotWhite(const std::uint8_t* pixel, std::int32_t components, const ScanRule& rule)
{
    const bool colour = components >= 3;
    const bool hasAlpha = components == 2 || components == 4;
    bool ink = pixel[0] < rule.white;
    if (colour) {
        ink = ink || pixel[1] < rule.white || pixel[2] < rule.white;
    }
    if (hasAlpha && pixel[components - 1] < rule.minAlpha) {
        ink = false;
    }
    return ink;
}

// What a scan's Next gives, with Passed after each.
std::vector<Pixel> Streamed(PixelScan scan)
{
    std::vector<Pixel> pixels;
    std::int32_t column = 0;
    std::int32_t row = 0;
    while (scan.Next(column, row)) {
        pixels.push_back(Pixel{column, row, scan.Passed()});
    }
    return pixels;
}

// Points of a list, one after the other.
class ListQueue final : public PointQueue {
public:
    explicit ListQueue(const std::vector<Pixel>& pixels) : pixels(pixels) {}
    PointPtr Pop() override
    {
        if (next == pixels.size()) {
            return PointPtr();
        }
        const Pixel& p = pixels[next++];
        return std::make_shared<Point>(Point{static_cast<double>(p.column), static_cast<double>(p.row)});
    }

private:
    const std::vector<Pixel>& pixels;
    std::size_t next = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 6) {
        return 0;
    }
    const std::int32_t width = 1 + data[0] % 64;
    const std::int32_t components = 1 + data[1] % 4;
    const std::ptrdiff_t rowBytes = std::ptrdiff_t{width} * components;
    const std::ptrdiff_t gap = data[2] % 8;
    const ScanRule rule{data[3], data[4]};
    const std::ptrdiff_t height = static_cast<std::ptrdiff_t>(size - 5 + gap) / (rowBytes + gap);
    if (height < 1) {
        return 0;
    }
    const std::vector<std::uint8_t> pixels(data + 5, data + 5 + (height - 1) * (rowBytes + gap) + rowBytes);
    const bool bottomFirst = (data[2] & 0x80) != 0;
    const std::uint8_t* first = bottomFirst ? pixels.data() + (height - 1) * (rowBytes + gap) : pixels.data();
    const std::ptrdiff_t stride = bottomFirst ? -(rowBytes + gap) : rowBytes + gap;

    // The plain loop: every pixel, top row first, each row left to right.
    std::vector<Pixel> every;
    std::vector<Pixel> ends;
    std::int64_t passed = 0;
    for (std::ptrdiff_t row = 0; row < height; ++row) {
        const std::size_t rowStart = every.size();
        for (std::int32_t column = 0; column < width; ++column) {
            if (NotWhite(first + row * stride + std::ptrdiff_t{column} * components, components, rule)) {
                every.push_back(Pixel{column, static_cast<std::int32_t>(row), ++passed});
            }
        }
        if (every.size() > rowStart) {
            ends.push_back(every[rowStart]);
            if (every.size() - rowStart > 1) {
                ends.push_back(every.back());
            }
        }
    }

    const auto scan = [&](ScanStream stream) {
        return PixelScan(first, width, static_cast<std::int32_t>(height), components, stride, rule, stream);
    };
    if (Streamed(scan(ScanStream::EveryPixel)) != every) {
        Fail("the full stream differs from the non-white pixels of a plain loop over every pixel");
    }
    if (Streamed(scan(ScanStream::RowEnds)) != ends) {
        Fail("the row-ends stream differs from each row's first and last non-white pixel of a plain loop");
    }
    ListQueue plain(every);
    const std::vector<std::pair<double, double>> expected = HullCorners(plain);
    for (const ScanStream stream : {ScanStream::EveryPixel, ScanStream::RowEnds}) {
        PixelPointQueue queue(scan(stream));
        if (HullCorners(queue) != expected) {
            Fail("the hull of a scan's stream differs from the hull of the plain loop's points");
        }
        if (queue.PointCount() != passed) {
            Fail("the scan's count of non-white pixels differs from the plain loop's");
        }
    }
    return 0;
}
