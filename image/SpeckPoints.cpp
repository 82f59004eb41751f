/*
 * Turns runs of non-white pixels into points by pull or by push. Pop reads another row of the scan
 * only when the filter has no decided row to give; SpeckRowPoints is handed rows and drains the
 * filter after each. Both finish the filter after the last row, which releases rows still held
 * back.
 */
#include "SpeckPoints.h"

#include <utility>

SpeckPointQueue::SpeckPointQueue(const PixelScan& scan, std::int32_t minSpeck) : scan(scan), filter(minSpeck) {}

PointPtr SpeckPointQueue::Pop()
{
    std::int32_t column = 0;
    if (rightEnd) {
        rightEnd = false;
        column = ends.right;
    } else {
        while (!filter.NextRow(ends)) {
            if (finished) {
                return PointPtr();
            }
            if (scan.NextRuns(runs)) {
                filter.AddRow(runs);
            } else {
                // The loop then asks the filter again, so rows released here go out before the
                // empty handle.
                filter.Finish();
                finished = true;
            }
        }
        // Ends 3 and 7 give column 3 now and 7 on the next call; ends 5 and 5 give one point.
        rightEnd = ends.right != ends.left;
        column = ends.left;
    }
    if (poll && --untilPoll == 0) {
        untilPoll = kPointsPerPoll;
        poll();
    }
    return std::allocate_shared<Point>(pointAllocator,
                                       Point{static_cast<double>(column), static_cast<double>(ends.row)});
}

void SpeckPointQueue::PollEvery(std::function<void()> poll)
{
    // Passed on before the move below empties it.
    scan.PollBetweenBands(poll);
    this->poll = std::move(poll);
}

void SpeckRowPoints::Row(const std::uint8_t* pixels, std::int32_t width, std::int32_t components)
{
    // Widened before multiplying, so a 64-bit ptrdiff_t keeps the stride from overflowing 32 bits.
    PixelScan scan(pixels, width, 1, components, std::ptrdiff_t{width} * components, rule);
    scan.NextRuns(runs);
    filter.AddRow(runs);
    Collect();
}

void SpeckRowPoints::Finish()
{
    filter.Finish();
    Collect();
}

void SpeckRowPoints::Collect()
{
    SpeckRowEnds ends{};
    while (filter.NextRow(ends)) {
        points.emplace_back(ends.left, ends.row);
        if (ends.right != ends.left) {
            points.emplace_back(ends.right, ends.row);
        }
    }
}
