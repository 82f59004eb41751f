// The corners FindHull gives for a queue's points, as pairs the fuzz
// targets compare between one way of finding the points and another.
#pragma once

#include "FindHull.h"

#include <utility>
#include <vector>

inline std::vector<std::pair<double, double>> HullCorners(PointQueue& queue)
{
    const PointListPtr hull = FindHull(queue);
    std::vector<std::pair<double, double>> corners;
    for (const PointPtr& p : *hull) {
        corners.emplace_back(p->x, p->y);
    }
    return corners;
}
