// The measures of a hull from its corners: the area, the perimeter, the
// axis-aligned box and the minimum-area enclosing rectangle.
//
// The corners are whole pixel coordinates, x the column and y the row
// (growing downward), in the order of a convex polygon's outline, the first
// not repeated at the end. The hull's own corners (strict corners, clockwise
// on the image) are what these are made for; any convex polygon's corners in
// either direction give the same measures, with the rectangle's corners in
// the polygon's direction. Points on an edge and repeated corners do no
// harm. A polygon that is not convex gives its own area, perimeter and box,
// and a rectangle that need not be the least.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// A corner at a pixel.
struct GridCorner {
    std::int32_t x;
    std::int32_t y;
};

// A point anywhere in the plane, in the same coordinates.
struct PlanePoint {
    double x = 0;
    double y = 0;
};

// The smallest and largest x and y of the corners; all 0 without corners.
struct CornerBox {
    std::int32_t xmin = 0;
    std::int32_t ymin = 0;
    std::int32_t xmax = 0;
    std::int32_t ymax = 0;
};

// A rectangle at an angle. `angle` is in degrees, in (-45, 45]: the angle
// from the x axis to the side called `width`, turning clockwise as seen on
// the image (y down), which makes `width` the side nearer to horizontal and
// `height` the other. The corners are, with the rectangle turned back by
// `angle`, its top left, then the next in the polygon's direction: top
// right, bottom right, bottom left for the hull's clockwise order (and for
// a polygon without area), top left, bottom left, bottom right, top right
// for the other.
struct EnclosingRect {
    std::array<PlanePoint, 4> corners{};
    double width = 0;
    double height = 0;
    double angle = 0;
};

struct HullMeasures {
    double area = 0;
    double perimeter = 0;
    CornerBox box;
    EnclosingRect rect;
};

// The shoelace area in square pixels, whatever the direction: 0 below three
// corners. Summed in 128-bit integers, so exact while twice the area is
// below 2^53, as it is for every image's hull.
double PolygonArea(const GridCorner* corners, std::size_t count);

// The length of the closed outline, the edge from the last corner back to
// the first included: twice the distance for two corners, 0 for one or none.
double PolygonPerimeter(const GridCorner* corners, std::size_t count);

CornerBox CornerExtremes(const GridCorner* corners, std::size_t count);

// The rectangle of least area that holds every corner, found by rotating
// calipers over the polygon's edges (one side of the least rectangle lies
// along an edge). Corners without area give a rectangle of zero height or
// width along the line through them (both zero for one point, or for none,
// which gives a rectangle of four corners at 0, 0).
EnclosingRect MinimumAreaRect(const GridCorner* corners, std::size_t count);

HullMeasures MeasureHull(const GridCorner* corners, std::size_t count);
