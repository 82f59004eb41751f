// An exact convex hull over whole-number points, independent of FindHull,
// used as the oracle in the hull tests.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

struct IntPoint {
    std::int64_t x;
    std::int64_t y;
};

bool operator==(const IntPoint& a, const IntPoint& b);
bool operator!=(const IntPoint& a, const IntPoint& b);
std::ostream& operator<<(std::ostream& out, const IntPoint& p);

// Raster order: by row (y) first, then by column (x).
bool RasterLess(const IntPoint& a, const IntPoint& b);

// Sorts the points into raster order and drops repeats.
std::vector<IntPoint> ToRasterOrder(std::vector<IntPoint> points);

// (v - u) x (w - v): positive when u, v, w turn clockwise as seen on the image
// (x to the right, y downward), 0 when they are collinear.
std::int64_t Turn(const IntPoint& u, const IntPoint& v, const IntPoint& w);

// The strict corners of the convex hull of `points` (any order, repeats
// allowed), clockwise on the image: Turn > 0 for every three consecutive
// corners, cyclically. No point lying on an edge between two corners is kept.
// 0 points give an empty result, one distinct point gives that point, points
// on one line give the two extreme points.
std::vector<IntPoint> ReferenceHull(std::vector<IntPoint> points);

// The same cyclic sequence, rotated to start at its smallest point in raster
// order, so that two hulls compare equal exactly when they hold the same
// corners in the same cyclic order.
std::vector<IntPoint> CanonicalRotation(std::vector<IntPoint> hull);
