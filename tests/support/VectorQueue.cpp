/*
 * Pop copies stored points into new shared objects and logs weak handles, which AliveCount later
 * tests for expiry.
 */
#include "VectorQueue.h"

#include <utility>

VectorQueue::VectorQueue(std::vector<Point> points) : points(std::move(points)) {}

PointPtr VectorQueue::Pop()
{
    ++popCount;
    if (nextIndex >= points.size()) {
        return PointPtr();
    }
    // A copy, so changes made through the handle leave the stored sequence untouched.
    auto point = std::make_shared<Point>(points[nextIndex++]);
    issued.push_back(point);
    return point;
}

std::size_t VectorQueue::AliveCount() const
{
    std::size_t alive = 0;
    // Expired entries are skipped, not removed, so Issued keeps its full order.
    for (const auto& weak : issued) {
        if (!weak.expired()) {
            ++alive;
        }
    }
    return alive;
}
