// A program with names of its own that the library uses inside: Point,
// Side, PointList, BlockPool (with members of the same signatures as the
// library's), FindHull, and GridCorner with PolygonArea (the signature of
// the library's own). Built against the installed prefix with
// -Wall -Wextra -Wpedantic -Wshadow -Werror, it must compile with the
// headers under -I as well as -isystem, and link with the shared library
// as well as with the archive, each name meaning the program's own.
//   name-clash IMAGE   prints the program's own hull's corner count, then
//                      the library's corners of IMAGE, one "x,y" a line
#include <velkamo/Velkamo.h>

#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <vector>

struct Point {
    int x;
    int y;
};

enum Side { Left, Right, OnTheLine };

using PointList = std::vector<Point>;

// The same class name and member signatures as the library's inner pool.
class BlockPool {
public:
    BlockPool() = default;
    ~BlockPool();
    void* Refill(std::size_t sizeClass);
    void Destroy() noexcept;
    int refills = 0;
};

BlockPool::~BlockPool() = default;

void* BlockPool::Refill(std::size_t sizeClass)
{
    ++refills;
    return reinterpret_cast<void*>(sizeClass);
}

void BlockPool::Destroy() noexcept
{
    refills = -1;
}

Side SideOf(const Point& a, const Point& b, const Point& c)
{
    const long turn = static_cast<long>(b.x - a.x) * (c.y - a.y) - static_cast<long>(b.y - a.y) * (c.x - a.x);
    return turn > 0 ? Left : turn < 0 ? Right : OnTheLine;
}

// The program's own hull of a closed outline: the points where it turns.
PointList FindHull(const PointList& points)
{
    PointList hull;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point& before = points[(i + points.size() - 1) % points.size()];
        const Point& after = points[(i + 1) % points.size()];
        if (SideOf(before, points[i], after) != OnTheLine) {
            hull.push_back(points[i]);
        }
    }
    return hull;
}

struct GridCorner {
    int x;
    int y;
};

// Not an area at all: the library's PolygonArea, of the same signature,
// must not be the one called.
double PolygonArea(const GridCorner* corners, std::size_t count)
{
    return count > 0 ? -corners[0].x : 0;
}

int main(int argc, char* argv[])
{
    if (argc != 2) {
        return 2;
    }
    BlockPool pool;
    if (pool.Refill(3) != reinterpret_cast<void*>(3) || pool.refills != 1) {
        return 3;
    }
    const PointList square = {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}};
    std::cout << FindHull(square).size() << '\n';
    const GridCorner own[] = {{7, 0}};
    if (PolygonArea(own, 1) != -7) {
        return 4;
    }
    const VelkamoHullResult hull = VelkamoHullOfFile(argv[1]);
    if (!(VelkamoMeasureHull(hull.corners).area > 0)) {
        return 5;
    }
    for (const VelkamoCorner& corner : hull.corners) {
        std::cout << corner.x << ',' << corner.y << '\n';
    }
    return EXIT_SUCCESS;
}
