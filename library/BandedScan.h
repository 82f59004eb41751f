// The scan of a pixel buffer band after band of rows, so that a long scan
// can be stopped part way: between bands, and every so many points within
// one, it calls the caller's poll, whose exception then ends the hull.
#pragma once

#include "PixelScan.h"

#include <cstddef>
#include <cstdint>
#include <functional>

class BandedScan final : public PointQueue {
public:
    // The buffer as PixelScan takes it. `poll` may be empty.
    BandedScan(const std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::int32_t components,
               std::ptrdiff_t rowStride, ScanRule rule, std::function<void()> poll);

    // The points of the whole buffer in raster order, as PixelPointQueue
    // gives them over the buffer at once.
    PointPtr Pop() override;

    // How many points (non-background pixels) the scan has passed.
    std::int64_t PointCount() const { return countedBefore + band.PointCount(); }

private:
    // A band of rows holds about this many bytes: its scan takes well under
    // a millisecond when the band is all background.
    static constexpr std::ptrdiff_t kBandBytes = std::ptrdiff_t{1} << 20;
    // Points between two polls within a band, a millisecond or two of hull.
    static constexpr std::int64_t kPointsPerPoll = std::int64_t{1} << 16;

    void StartBand(std::int32_t top);

    const std::uint8_t* pixels;
    std::int32_t width;
    std::int32_t height;
    std::int32_t components;
    std::ptrdiff_t rowStride;
    ScanRule rule;
    std::function<void()> poll;
    std::int32_t bandRows;
    std::int32_t bandTop = 0;
    PixelPointQueue band;
    std::int64_t countedBefore = 0;  // points of the bands before this one
    std::int64_t untilPoll = kPointsPerPoll;
};
