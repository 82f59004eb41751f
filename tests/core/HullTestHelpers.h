// Conversions between the tool's point types and the whole-number points of
// the reference hull, shared by the hull tests.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "Point.h"
#include "ReferenceHull.h"

inline Point ToPoint(const IntPoint& p)
{
    return Point{static_cast<double>(p.x), static_cast<double>(p.y)};
}

inline IntPoint ToIntPoint(const Point& p)
{
    return IntPoint{static_cast<std::int64_t>(p.x), static_cast<std::int64_t>(p.y)};
}

inline std::vector<Point> ToPoints(const std::vector<IntPoint>& points)
{
    std::vector<Point> result;
    result.reserve(points.size());
    for (const IntPoint& p : points) {
        result.push_back(ToPoint(p));
    }
    return result;
}

// The coordinates of the list's entries, in list order. An empty entry, which
// a hull list must never hold, shows up as (-1, -1).
inline std::vector<IntPoint> ToIntPoints(const PointList& list)
{
    std::vector<IntPoint> result;
    result.reserve(list.size());
    for (const PointPtr& p : list) {
        result.push_back(p ? ToIntPoint(*p) : IntPoint{-1, -1});
    }
    return result;
}

// One shared Point object per coordinate, so that tests can build lists that
// share points the way FindHull does and check identity afterwards.
class PointPool {
public:
    const PointPtr& Get(const IntPoint& p)
    {
        auto& slot = points[{p.x, p.y}];
        if (!slot) {
            slot = std::make_shared<Point>(ToPoint(p));
        }
        return slot;
    }

    PointListPtr MakeList(const std::vector<IntPoint>& entries)
    {
        auto list = std::make_shared<PointList>();
        for (const IntPoint& p : entries) {
            list->push_back(Get(p));
        }
        return list;
    }

private:
    std::map<std::pair<std::int64_t, std::int64_t>, PointPtr> points;
};
