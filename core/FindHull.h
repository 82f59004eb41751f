// Convex hull of a raster-ordered point stream, built in one pass with a
// two-ended monotone chain and a look-ahead of one point. The stream is never
// stored or sorted: the working list is the only structure, and it becomes the
// result.
#pragma once

#include "Point.h"

// Drains the queue and returns the hull as a new closed list: the strict
// corners, clockwise as seen on the image (y down), the last point of the
// stream just before the closing entry, which repeats the first entry's point.
// An empty stream gives an empty list; one point p gives p, p; points on one
// line give first, last, first. The returned handle is never empty. Only hull
// corners stay alive after the call. The order of the stream is not checked:
// out-of-order input still ends, but not necessarily with the hull.
PointListPtr FindHull(PointQueue& queue);

// Adds `point` at one end of the working list (the back when atBack is true,
// the front otherwise), then walks inward and removes every entry that, judged
// against the look-ahead point `next`, cannot be a corner. The entry at the far
// end of the list is never removed.
void ExtendChain(const PointListPtr& list, const PointPtr& point, const PointPtr& next, bool atBack);

// Horizontal distance along a's row from a to the line through b and c,
// positive when that line passes to the right of a; 0 when all three lie on
// one row with b strictly between a and c. When c and b share a row the
// division by +0 gives an infinity or a NaN on purpose: the walks in
// ExtendChain rely on those values.
double Side(const PointPtr& a, const PointPtr& b, const PointPtr& c);
