// The subdivision behind DrawLine, written over any canvas that offers
// Put(x1, y1, x2, y2) with PointLoader's meaning, so that the pieces it hands
// out can be observed on their own.
#pragma once

#include "Point.h"

#include <cmath>
#include <iterator>

namespace drawline_detail {

// Moves the ends of one axis inward to whole numbers: the lower end up, the
// higher end down. Returns false when no whole number lies between them.
inline bool SnapAxis(double& a, double& b)
{
    double& low = a <= b ? a : b;
    double& high = a <= b ? b : a;
    low = std::ceil(low);
    high = std::floor(high);
    return low <= high;
}

inline bool IsWhole(double v)
{
    return std::floor(v) == v;
}

}  // namespace drawline_detail

// Halves the segment from a to b until each piece is horizontal or vertical
// (a single pixel counts as either) and hands each piece to canvas.Put, left
// piece first. See DrawLine for what it paints.
template <class Canvas>
void DrawLineOn(Point a, Point b, Canvas& canvas)
{
    using drawline_detail::IsWhole;
    using drawline_detail::SnapAxis;
    // NaN and infinite ends paint nothing. Fractional ends would let the
    // halving run forever; whole ends inside the same rectangle keep it finite.
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) {
        return;
    }
    if (!IsWhole(a.x) || !IsWhole(a.y) || !IsWhole(b.x) || !IsWhole(b.y)) {
        if (!SnapAxis(a.x, b.x) || !SnapAxis(a.y, b.y)) {
            return;
        }
    }
    if (a.x == b.x || a.y == b.y) {
        canvas.Put(a.x, a.y, b.x, b.y);
        return;
    }
    const Point& left = b.x > a.x ? a : b;
    const Point& right = b.x > a.x ? b : a;
    const Point& top = a.y > b.y ? b : a;
    const Point& bottom = a.y > b.y ? a : b;
    // Climbing: the right end lies on the upper row.
    const bool climbs = right.y < left.y;

    const double mx = left.x + (right.x - left.x) * 0.5;
    const double my = top.y + (bottom.y - top.y) * 0.5;

    // The two split points are diagonal neighbours: the near one closes the
    // left half, the far one opens the right half one column further on.
    const double c1 = std::floor(mx);
    double c2 = std::ceil(mx);
    if (c2 == c1) {
        c2 += 1.0;
    }
    double f = std::floor(my);
    double g = std::ceil(my);
    if (f == g) {
        if (climbs) {
            f -= 1.0;
        } else {
            g += 1.0;
        }
    }
    const double r1 = climbs ? g : f;
    const double r2 = climbs ? f : g;

    DrawLineOn(left, Point{c1, r1}, canvas);
    DrawLineOn(Point{c2, r2}, right, canvas);
}

// Paints every edge of a closed hull list as FindHull returns it: DrawLineOn
// for each pair of neighbouring entries, from the front, so the closing edge
// comes last. A list of fewer than two entries paints nothing.
template <class Canvas>
void DrawHullOn(const PointList& hull, Canvas& canvas)
{
    if (hull.size() < 2) {
        return;
    }
    for (auto from = hull.begin(), to = std::next(from); to != hull.end(); ++from, ++to) {
        DrawLineOn(**from, **to, canvas);
    }
}
