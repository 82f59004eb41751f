// The hull's points with the specks left out: the runs of non-white pixels
// of a scan, row by row, through SpeckFilter, which gives back each row's
// two ends of the ink it keeps once no undecided group has ink in the row.
#pragma once

#include "PixelScan.h"
#include "SpeckFilter.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// A whole buffer's scan as a PointQueue: the kept ink's two ends of each
// row (one when they are the same) in raster order, each a new Point from a
// pool of the queue's own.
class SpeckPointQueue final : public PointQueue {
public:
    // minSpeck as ScanRule's, at least 2.
    SpeckPointQueue(const PixelScan& scan, std::int32_t minSpeck);

    PointPtr Pop() override;

    // The non-white pixels of the groups kept so far: all of them once Pop
    // has returned an empty handle.
    std::int64_t PointCount() const { return filter.KeptPixels(); }

    // Calls `poll` between the scan's bands of rows and every so many
    // points, as PixelPointQueue::PollEvery does.
    void PollEvery(std::function<void()> poll);

private:
    static constexpr std::int64_t kPointsPerPoll = std::int64_t{1} << 16;

    PixelScan scan;
    SpeckFilter filter;
    std::vector<SpeckRun> runs;
    SpeckRowEnds ends{};
    bool rightEnd = false;   // ends.right still to be given
    bool finished = false;   // the scan is done and the filter finished
    PoolAllocator<Point> pointAllocator = MakePoolAllocator<Point>();
    std::function<void()> poll;
    std::int64_t untilPoll = kPointsPerPoll;
};

// One row of a file decoded row by row through SpeckFilter, as the whole
// buffer's scan would give it, the kept rows' ends collected as columns and
// rows.
class SpeckRowPoints {
public:
    SpeckRowPoints(ScanRule rule, std::vector<std::pair<std::int32_t, std::int32_t>>& points)
        : rule(rule), filter(rule.minSpeck), points(points)
    {
    }

    void Row(const std::uint8_t* pixels, std::int32_t width, std::int32_t components);

    // After the last row: the rows still held back are decided.
    void Finish();

    std::int64_t KeptPixels() const { return filter.KeptPixels(); }

private:
    void Collect();

    ScanRule rule;
    SpeckFilter filter;
    std::vector<SpeckRun> runs;
    std::vector<std::pair<std::int32_t, std::int32_t>>& points;
};
