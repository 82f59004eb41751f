// A point source over a fixed sequence of points, for driving FindHull in
// tests. It yields the points in the order given, without checking it, each as
// a new Point object, and keeps only weak handles to what it handed out, so a
// test can see which points are still held by somebody after the call.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "Point.h"

class VectorQueue final : public PointQueue {
public:
    explicit VectorQueue(std::vector<Point> points);

    // The next point, or an empty handle once the sequence is used up, on
    // this and every later call.
    PointPtr Pop() override;

    // Number of Pop calls so far, the ones that returned an empty handle included.
    int PopCount() const { return popCount; }

    // Weak handles to every point handed out, in the order they were handed out.
    const std::vector<std::weak_ptr<Point>>& Issued() const { return issued; }

    // Number of handed-out points that somebody still holds.
    std::size_t AliveCount() const;

private:
    std::vector<Point> points;
    std::size_t nextIndex = 0;
    int popCount = 0;
    std::vector<std::weak_ptr<Point>> issued;
};
