#include "HullMeasures.h"

#include <algorithm>
#include <cmath>

namespace {

// g++ and clang++ (the project's compilers, for every target) have a 128-bit
// integer: a product of two differences of 32-bit coordinates needs 65 bits.
__extension__ typedef __int128 WideInt;

// A whole-number vector: a difference of two corners, 33 bits at most.
struct Step {
    std::int64_t x;
    std::int64_t y;
};

Step Between(const GridCorner& from, const GridCorner& to)
{
    return {std::int64_t{to.x} - from.x, std::int64_t{to.y} - from.y};
}

// Twice the signed shoelace area: positive for the hull's clockwise order on
// the image (y down), negative for the other direction.
WideInt TwiceSignedArea(const GridCorner* corners, std::size_t count)
{
    if (count < 3) {
        return 0;
    }
    // Relative to the first corner, so that every product is of differences.
    WideInt sum = 0;
    for (std::size_t i = 1; i + 1 < count; ++i) {
        const Step a = Between(corners[0], corners[i]);
        const Step b = Between(corners[0], corners[i + 1]);
        sum += WideInt{a.x} * b.y - WideInt{a.y} * b.x;
    }
    return sum;
}

// The rectangle whose sides run along `direction` (not zero) and across it,
// around every corner. Of the four quarter turns of `direction` the one at
// an angle in (-45, 45] on the image gives the width; `clockwise` says
// which way the corners run.
EnclosingRect RectAlong(const GridCorner* corners, std::size_t count, Step direction, bool clockwise)
{
    // A quarter turn clockwise on the image (y down) takes (x, y) to (-y, x).
    Step along = direction;
    while (!(along.x > 0 && -along.x < along.y && along.y <= along.x)) {
        along = {-along.y, along.x};
    }
    const Step across{-along.y, along.x};
    const double ax = static_cast<double>(along.x);
    const double ay = static_cast<double>(along.y);
    const double length2 = ax * ax + ay * ay;
    const double length = std::sqrt(length2);

    // Projections onto both directions, from the first corner, scaled by the
    // direction's length: whole numbers, exact in doubles for any image.
    const GridCorner& origin = corners[0];
    double minAlong = 0;
    double maxAlong = 0;
    double minAcross = 0;
    double maxAcross = 0;
    for (std::size_t i = 1; i < count; ++i) {
        const Step offset = Between(origin, corners[i]);
        const double ox = static_cast<double>(offset.x);
        const double oy = static_cast<double>(offset.y);
        const double a = ax * ox + ay * oy;
        const double c = static_cast<double>(across.x) * ox + static_cast<double>(across.y) * oy;
        minAlong = std::min(minAlong, a);
        maxAlong = std::max(maxAlong, a);
        minAcross = std::min(minAcross, c);
        maxAcross = std::max(maxAcross, c);
    }
    const auto at = [&](double a, double c) {
        // origin + (a * along + c * across) / length2, with across = (-ay, ax);
        // adding 0 makes a -0 a 0, which is how it is written out.
        return PlanePoint{origin.x + (a * ax - c * ay) / length2 + 0.0, origin.y + (a * ay + c * ax) / length2 + 0.0};
    };
    const PlanePoint topLeft = at(minAlong, minAcross);
    const PlanePoint topRight = at(maxAlong, minAcross);
    const PlanePoint bottomRight = at(maxAlong, maxAcross);
    const PlanePoint bottomLeft = at(minAlong, maxAcross);

    EnclosingRect rect;
    rect.corners = clockwise ? std::array<PlanePoint, 4>{topLeft, topRight, bottomRight, bottomLeft}
                             : std::array<PlanePoint, 4>{topLeft, bottomLeft, bottomRight, topRight};
    rect.width = (maxAlong - minAlong) / length;
    rect.height = (maxAcross - minAcross) / length;
    rect.angle = std::atan2(ay, ax) * (45.0 / std::atan(1.0));
    return rect;
}

// The direction of the polygon's edge along which the enclosing rectangle
// is least, by rotating calipers: for each edge in turn, the corner farthest
// along it, the one farthest from it and the one farthest back along it.
// Each of the three only moves forward as the edges turn, so the whole walk
// is linear in the corners. `sign` is +1 for the hull's clockwise order, -1
// for the other, which puts the polygon on the positive side of each edge.
Step LeastRectDirection(const GridCorner* corners, std::size_t count, int sign)
{
    const auto next = [count](std::size_t i) { return i + 1 == count ? 0 : i + 1; };
    std::size_t ahead = 1;     // farthest along the edge
    std::size_t opposite = 1;  // farthest from the edge's line
    std::size_t behind = 1;    // farthest back along the edge
    bool first = true;
    Step best{0, 0};
    double bestArea = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const GridCorner& start = corners[i];
        const Step edge = Between(start, corners[next(i)]);
        if (edge.x == 0 && edge.y == 0) {
            continue;  // a repeated corner has no edge
        }
        const double ex = static_cast<double>(edge.x);
        const double ey = static_cast<double>(edge.y);
        const auto along = [&](std::size_t k) {
            const Step o = Between(start, corners[k]);
            return ex * static_cast<double>(o.x) + ey * static_cast<double>(o.y);
        };
        const auto away = [&](std::size_t k) {
            const Step o = Between(start, corners[k]);
            return sign * (ex * static_cast<double>(o.y) - ey * static_cast<double>(o.x));
        };
        // Past ties as well: where an edge lies across the direction, its
        // later end is the one the next edge keeps. The step count bounds a
        // walk over repeated corners.
        const auto walk = [&](std::size_t& k, auto value, int towards) {
            for (std::size_t steps = 0; steps < count && towards * (value(next(k)) - value(k)) >= 0; ++steps) {
                k = next(k);
            }
        };
        if (first) {
            ahead = next(i);
        }
        walk(ahead, along, +1);
        if (first) {
            opposite = ahead;
        }
        walk(opposite, away, +1);
        if (first) {
            behind = opposite;
        }
        walk(behind, along, -1);
        const double area = (along(ahead) - along(behind)) * away(opposite) / (ex * ex + ey * ey);
        if (first || area < bestArea) {
            best = edge;
            bestArea = area;
        }
        first = false;
    }
    return best;
}

}  // namespace

double PolygonArea(const GridCorner* corners, std::size_t count)
{
    const WideInt twice = TwiceSignedArea(corners, count);
    return static_cast<double>(twice < 0 ? -twice : twice) / 2;
}

double PolygonPerimeter(const GridCorner* corners, std::size_t count)
{
    if (count < 2) {
        return 0;
    }
    double length = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Step edge = Between(corners[i], corners[i + 1 == count ? 0 : i + 1]);
        length += std::hypot(static_cast<double>(edge.x), static_cast<double>(edge.y));
    }
    return length;
}

CornerBox CornerExtremes(const GridCorner* corners, std::size_t count)
{
    if (count == 0) {
        return {};
    }
    CornerBox box{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (std::size_t i = 1; i < count; ++i) {
        box.xmin = std::min(box.xmin, corners[i].x);
        box.ymin = std::min(box.ymin, corners[i].y);
        box.xmax = std::max(box.xmax, corners[i].x);
        box.ymax = std::max(box.ymax, corners[i].y);
    }
    return box;
}

EnclosingRect MinimumAreaRect(const GridCorner* corners, std::size_t count)
{
    if (count == 0) {
        return {};
    }
    const WideInt twice = TwiceSignedArea(corners, count);
    if (twice != 0) {
        return RectAlong(corners, count, LeastRectDirection(corners, count, twice > 0 ? 1 : -1), twice > 0);
    }
    // No area: the corners lie on one line, whose two ends are the least and
    // the greatest corner by x, then y.
    const auto less = [](const GridCorner& a, const GridCorner& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); };
    const auto [low, high] = std::minmax_element(corners, corners + count, less);
    if (low->x == high->x && low->y == high->y) {
        EnclosingRect rect;
        rect.corners.fill(PlanePoint{static_cast<double>(low->x), static_cast<double>(low->y)});
        return rect;
    }
    return RectAlong(corners, count, Between(*low, *high), true);
}

HullMeasures MeasureHull(const GridCorner* corners, std::size_t count)
{
    return {PolygonArea(corners, count), PolygonPerimeter(corners, count), CornerExtremes(corners, count),
            MinimumAreaRect(corners, count)};
}
