// Point types shared by the whole tool: a point, its shared handle, the
// stream that yields points and the list that holds a hull.
// core/ never sees pixels; image/ turns pixels into these points.
#pragma once

#include "BlockPool.h"

#include <list>
#include <memory>

// One point at a pixel: x is the column, y the row, row 0 at the top of the
// image and y growing downward. Both hold whole numbers.
struct Point {
    double x;
    double y;
};

// Shared, reference-counted handle to a Point; an empty handle means "no point".
using PointPtr = std::shared_ptr<Point>;

// A source of points in raster order: y never decreases, within one row x
// strictly increases, and no point comes twice. Once Pop has returned an
// empty handle, every later call returns an empty handle too.
class PointQueue {
public:
    // The next point, or an empty handle when the source is exhausted.
    virtual PointPtr Pop() = 0;

protected:
    // Not virtual: a queue is never destroyed through this interface, and the
    // protected destructor makes sure nobody can try.
    ~PointQueue() = default;
};

// Doubly linked list of point handles. A hull list is closed: its last entry
// shares the point of its first entry. FindHull gives its list a pool of its
// own for the entries; a default-made list takes them from operator new.
using PointList = std::list<PointPtr, PoolAllocator<PointPtr>>;
using PointListPtr = std::shared_ptr<PointList>;
