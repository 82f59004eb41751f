#include "ReferenceHull.h"

#include <algorithm>

bool operator==(const IntPoint& a, const IntPoint& b)
{
    return a.x == b.x && a.y == b.y;
}

bool operator!=(const IntPoint& a, const IntPoint& b)
{
    return !(a == b);
}

std::ostream& operator<<(std::ostream& out, const IntPoint& p)
{
    return out << '(' << p.x << ", " << p.y << ')';
}

bool RasterLess(const IntPoint& a, const IntPoint& b)
{
    return a.y != b.y ? a.y < b.y : a.x < b.x;
}

std::vector<IntPoint> ToRasterOrder(std::vector<IntPoint> points)
{
    std::sort(points.begin(), points.end(), RasterLess);
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

std::int64_t Turn(const IntPoint& u, const IntPoint& v, const IntPoint& w)
{
    return (v.x - u.x) * (w.y - v.y) - (v.y - u.y) * (w.x - v.x);
}

std::vector<IntPoint> ReferenceHull(std::vector<IntPoint> points)
{
    // Andrew's monotone chain over points sorted by x, then y. Popping while
    // the turn is not strictly positive drops collinear boundary points and
    // leaves the corners with Turn > 0, which is clockwise with y downward.
    std::sort(points.begin(), points.end(), [](const IntPoint& a, const IntPoint& b) {
        return a.x != b.x ? a.x < b.x : a.y < b.y;
    });
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (points.size() <= 1) {
        return points;
    }

    std::vector<IntPoint> hull;
    hull.reserve(points.size() * 2);
    for (const IntPoint& p : points) {
        while (hull.size() >= 2 && Turn(hull[hull.size() - 2], hull.back(), p) <= 0) {
            hull.pop_back();
        }
        hull.push_back(p);
    }
    const std::size_t lowerSize = hull.size() + 1;
    for (auto it = points.rbegin() + 1; it != points.rend(); ++it) {
        while (hull.size() >= lowerSize && Turn(hull[hull.size() - 2], hull.back(), *it) <= 0) {
            hull.pop_back();
        }
        hull.push_back(*it);
    }
    // The upper pass ends where the lower one began.
    hull.pop_back();
    return hull;
}

std::vector<IntPoint> CanonicalRotation(std::vector<IntPoint> hull)
{
    if (!hull.empty()) {
        std::rotate(hull.begin(), std::min_element(hull.begin(), hull.end(), RasterLess), hull.end());
    }
    return hull;
}
