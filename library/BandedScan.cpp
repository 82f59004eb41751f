/*
 * Splits a pixel buffer into bands of rows and runs a fresh point queue over each, Pop moving on
 * when the current band is empty. The total joins finished bands with the current one.
 */
#include "BandedScan.h"

#include <algorithm>
#include <utility>

BandedScan::BandedScan(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                       std::int32_t components, std::ptrdiff_t rowStride, ScanRule rule,
                       std::function<void()> poll)
    : pixels(pixels), width(width), height(height), components(components), rowStride(rowStride), rule(rule),
      poll(std::move(poll)),
      bandRows(static_cast<std::int32_t>(
          std::clamp<std::ptrdiff_t>(kBandBytes / (std::ptrdiff_t{width} * components), 1, height)))
{
    StartBand(0);
}

void BandedScan::StartBand(std::int32_t top)
{
    bandTop = top;
    const std::int32_t rows = std::min(bandRows, height - top);
    band = PixelPointQueue(PixelScan(pixels + top * rowStride, width, rows, components, rowStride, rule));
}

PointPtr BandedScan::Pop()
{
    for (;;) {
        if (PointPtr point = band.Pop()) {
            // Each band's scan numbers its rows from 0.
            point->y += bandTop;
            if (--untilPoll == 0) {
                untilPoll = kPointsPerPoll;
                if (poll) {
                    poll();
                }
            }
            return point;
        }
        // With 1000 rows in bands of 349, the tops are 0, 349 and 698; there 302 rows remain, so
        // the scan ends.
        if (height - bandTop <= bandRows) {
            return PointPtr();
        }
        // Taken before StartBand replaces the queue, and its count with it.
        countedBefore += band.PointCount();
        if (poll) {
            poll();
        }
        StartBand(bandTop + bandRows);
    }
}
