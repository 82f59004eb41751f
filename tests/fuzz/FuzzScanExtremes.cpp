// Arbitrary bytes as a pixel buffer, scanned twice: FindHull over every
// non-white pixel and over each row's two ends must give the same hull list
// and the same count. Input: width (1 to 64), components (1 to 4), the gap
// between rows (0 to 7 bytes) with the top bit for rows stored bottom first,
// white, minAlpha, then the pixels, as many whole rows as there are bytes
// for. The buffer is copied to its exact size, so a read past it is caught.
// Replay a finding with: fuzz_scan_extremes FILE
#include "FindHull.h"
#include "PixelScan.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The hull list's coordinates, closing entry included, and the count.
std::vector<double> Hull(const PixelScan& scan)
{
    PixelPointQueue queue(scan);
    const PointListPtr hull = FindHull(queue);
    std::vector<double> result;
    for (const PointPtr& p : *hull) {
        result.push_back(p->x);
        result.push_back(p->y);
    }
    result.push_back(static_cast<double>(queue.PointCount()));
    return result;
}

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
    const auto scan = [&](ScanStream stream) {
        return PixelScan(first, width, static_cast<std::int32_t>(height), components, stride, rule, stream);
    };
    if (Hull(scan(ScanStream::EveryPixel)) != Hull(scan(ScanStream::RowEnds))) {
        std::fprintf(stderr, "the hull of each row's ends differs from the hull of every pixel\n");
        std::abort();
    }
    return 0;
}
