// FindHull against the reference hull on many raster-ordered point sets: random
// ones from a fixed seed, and every subset of a few small grids.
#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "FindHull.h"
#include "HullTestHelpers.h"
#include "VectorQueue.h"

namespace {

std::string Describe(const std::vector<IntPoint>& points)
{
    ::testing::Message out;
    out << points.size() << " points";
    if (points.size() <= 64) {
        out << ":";
        for (const IntPoint& p : points) {
            out << " " << p;
        }
    }
    return out.GetString();
}

// Runs FindHull over `stream` (raster order, no repeats, at least one point)
// and checks the whole contract of its result; the message names the first
// check that fails.
::testing::AssertionResult CheckHull(const std::vector<IntPoint>& stream)
{
    VectorQueue queue(ToPoints(stream));
    const PointListPtr list = FindHull(queue);
    if (!list) {
        return ::testing::AssertionFailure() << "empty handle returned";
    }
    // n points take n + 1 calls, the last one finding the queue empty: 9 points give 10, 2 points
    // give 3. A single point takes 3, one more than that rule.
    const int expectedPops = stream.size() == 1 ? 3 : static_cast<int>(stream.size()) + 1;
    if (queue.PopCount() != expectedPops) {
        return ::testing::AssertionFailure() << "Pop called " << queue.PopCount() << " times, expected "
                                             << expectedPops;
    }
    const std::vector<IntPoint> got = ToIntPoints(*list);
    // This must pass first: corners below drops the closing entry with end() - 1 and is then asked
    // for back(), so the list needs at least two entries. Even a single point gives two, itself
    // and the closing entry.
    if (list->size() < 2) {
        return ::testing::AssertionFailure() << "list too short: " << Describe(got);
    }
    for (const PointPtr& entry : *list) {
        if (!entry) {
            return ::testing::AssertionFailure() << "list holds an empty handle";
        }
    }
    if (list->back().get() != list->front().get()) {
        return ::testing::AssertionFailure() << "list not closed by the first entry's point: " << Describe(got);
    }

    const std::vector<IntPoint> corners(got.begin(), got.end() - 1);
    const std::vector<IntPoint> reference = ReferenceHull(stream);
    // FindHull's list starts at whichever corner the front chain ended on, so both sides are
    // rotated to a common start before they are compared. The cyclic order still counts: the right
    // corners in the wrong order fail.
    if (CanonicalRotation(corners) != CanonicalRotation(reference)) {
        return ::testing::AssertionFailure() << "corners differ from the reference hull\n  got:      "
                                             << Describe(corners) << "\n  expected: " << Describe(reference);
    }
    // In raster order the last point has the largest y and, in that row, the largest x, so it is
    // always a corner. It has to stand just before the closing entry: the 3 x 3 square ends with
    // (2,2), (0,2).
    if (corners.back() != stream.back()) {
        return ::testing::AssertionFailure() << "entry before the closing one is " << corners.back()
                                             << ", the last point of the stream is " << stream.back();
    }
    if (std::find(corners.begin(), corners.end(), stream.front()) == corners.end()) {
        return ::testing::AssertionFailure() << "first point of the stream " << stream.front() << " missing";
    }
    // At most two reference corners for two or more points means that all lie on one line. The
    // list is then compared entry by entry, the closing one included: (0,0), (1,0), (2,0) must
    // give (0,0), (2,0), (0,0).
    if (reference.size() <= 2 && stream.size() >= 2) {
        const std::vector<IntPoint> line = {stream.front(), stream.back(), stream.front()};
        if (got != line) {
            return ::testing::AssertionFailure() << "collinear input must give first, last, first; got "
                                                 << Describe(got);
        }
    }
    // Orientation on the list itself, so that a wrong oracle cannot hide it.
    if (corners.size() >= 3) {
        // The indices wrap, so the turns across the closing entry are checked too: with three
        // corners, i = 2 looks at corners 2, 0 and 1. A turn of zero fails as well, which rejects
        // a point left in the middle of an edge.
        for (std::size_t i = 0; i < corners.size(); ++i) {
            const IntPoint& u = corners[i];
            const IntPoint& v = corners[(i + 1) % corners.size()];
            const IntPoint& w = corners[(i + 2) % corners.size()];
            if (Turn(u, v, w) <= 0) {
                return ::testing::AssertionFailure() << "no clockwise turn at " << v << ": " << Describe(got);
            }
        }
    }

    // Only corners stay alive, each held by its list entries alone, and the
    // entries share the points the queue made.
    std::unordered_set<const Point*> alive;
    for (const auto& weak : queue.Issued()) {
        // The count is read before lock(), because the handle that lock() returns would add a
        // holder of its own. Zero means that the point has been released.
        const long holders = weak.use_count();
        if (holders == 0) {
            continue;
        }
        const PointPtr point = weak.lock();
        alive.insert(point.get());
        const long entries = static_cast<long>(
            std::count_if(list->begin(), list->end(), [&point](const PointPtr& e) { return e == point; }));
        if (holders != entries) {
            return ::testing::AssertionFailure() << "point " << ToIntPoint(*point) << " has " << holders
                                                 << " holders but " << entries << " list entries";
        }
    }
    if (alive.size() != corners.size()) {
        return ::testing::AssertionFailure() << alive.size() << " points alive for " << corners.size() << " corners";
    }
    // New Point objects with the right coordinates would pass the comparisons by value above;
    // looking up the address catches them.
    for (const PointPtr& entry : *list) {
        if (alive.count(entry.get()) == 0) {
            return ::testing::AssertionFailure() << "entry " << ToIntPoint(*entry) << " is not a point of the queue";
        }
    }
    return ::testing::AssertionSuccess();
}

// Portable draws from mt19937 (the standard distributions differ between
// standard libraries, which would change the cases).
class Draw {
public:
    explicit Draw(std::uint32_t seed) : rng(seed) {}
    // Both ends are included, and hi - lo + 1 must be at least 1 and fit in 32 bits. Int(-7, 7)
    // has 15 values, so a raw draw of 20 gives 20 % 15 = 5 and returns -2.
    std::int64_t Int(std::int64_t lo, std::int64_t hi)
    {
        return lo + static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(hi - lo + 1));
    }
    bool Chance(std::uint32_t perMille) { return rng() % 1000u < perMille; }

private:
    std::mt19937 rng;
};

struct Generated {
    std::string kind;
    std::vector<IntPoint> points;
};

// About three calls in ten move the case by up to 100000 on each axis, so that large coordinates
// are tried too. The braces make sure that x is drawn before y.
IntPoint Offset(Draw& draw)
{
    return draw.Chance(300) ? IntPoint{draw.Int(0, 100000), draw.Int(0, 100000)} : IntPoint{0, 0};
}

// One density, in per mille, holds for the whole grid. The result may be empty: at 5 per mille a
// 10 x 10 grid holds half a point on average.
std::vector<IntPoint> GridSubset(Draw& draw, std::int64_t width, std::int64_t height)
{
    static const std::uint32_t densities[] = {5, 30, 150, 500, 850, 990, 1000};
    const std::uint32_t density = densities[draw.Int(0, 6)];
    const IntPoint origin = Offset(draw);
    std::vector<IntPoint> points;
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            if (draw.Chance(density)) {
                points.push_back({origin.x + x, origin.y + y});
            }
        }
    }
    return points;
}

// Points b + k * (dx, dy) for a random subset of k in [0, count).
std::vector<IntPoint> LinePoints(Draw& draw, std::int64_t dx, std::int64_t dy, std::int64_t count)
{
    const IntPoint origin = Offset(draw);
    // A line that runs left starts far enough right to keep x from falling below the origin: with
    // dx = -2 and count = 5 it starts 10 to the right, and its last point, k = 4, is still 2 to
    // the right.
    const std::int64_t baseX = origin.x + (dx < 0 ? -dx * count : 0);
    const bool sparse = draw.Chance(500);
    std::vector<IntPoint> points;
    for (std::int64_t k = 0; k < count; ++k) {
        // A sparse line keeps about one point in five, but k = 0 in any case, so the result is not
        // empty while count is at least 1.
        if (!sparse || draw.Chance(200) || k == 0) {
            points.push_back({baseX + k * dx, origin.y + k * dy});
        }
    }
    return points;
}

// Redraws (0,0), which would put every point of a line in one place. dy is never negative, so y
// does not fall along a line; case 6 of Generate relies on that.
std::pair<std::int64_t, std::int64_t> Direction(Draw& draw)
{
    for (;;) {
        const std::int64_t dx = draw.Int(-7, 7);
        const std::int64_t dy = draw.Int(0, 7);
        if (dx != 0 || dy != 0) {
            return {dx, dy};
        }
    }
}

Generated Generate(std::uint32_t seed)
{
    Draw draw(seed);
    Generated g;
    switch (draw.Int(0, 10)) {
    case 0:
    case 1:
        g.kind = "grid subset";
        g.points = GridSubset(draw, draw.Int(1, 70), draw.Int(1, 70));
        break;
    case 2: {
        g.kind = "thin grid subset";
        const std::int64_t across = draw.Int(1, 3);
        const std::int64_t along = draw.Int(1, 2000);
        g.points = draw.Chance(500) ? GridSubset(draw, across, along) : GridSubset(draw, along, across);
        break;
    }
    case 3: {
        g.kind = "full row or column";
        const std::int64_t length = draw.Int(1, 3000);
        g.points = draw.Chance(500) ? LinePoints(draw, 1, 0, length) : LinePoints(draw, 0, 1, length);
        break;
    }
    case 4: {
        g.kind = "diagonal";
        const std::int64_t step = draw.Int(1, 3);
        g.points = LinePoints(draw, draw.Chance(500) ? step : -step, step, draw.Int(1, 2000));
        break;
    }
    case 5: {
        g.kind = "rational line";
        const auto d = Direction(draw);
        g.points = LinePoints(draw, d.first, d.second, draw.Int(2, 1500));
        break;
    }
    case 6: {
        g.kind = "line and one point off it";
        const auto d = Direction(draw);
        g.points = LinePoints(draw, d.first, d.second, draw.Int(2, 800));
        if (g.points.size() < 2) {
            break;
        }
        // The x range needs a search because dx may be negative. The y range does not: with dy >=
        // 0 the first point has the smallest y and the last the largest.
        const auto [minX, maxX] = std::minmax_element(g.points.begin(), g.points.end(),
                                                       [](const IntPoint& a, const IntPoint& b) { return a.x < b.x; });
        const std::int64_t lowX = minX->x;
        const std::int64_t highX = maxX->x;
        const std::int64_t lowY = g.points.front().y;
        const std::int64_t highY = g.points.back().y;
        // A point on the line, which includes a repeat of one already there, has Turn 0 and is
        // drawn again. If all 100 tries fail, the case stays a plain line, which is still valid
        // input.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const IntPoint extra{std::max<std::int64_t>(0, draw.Int(lowX - 5, highX + 5)),
                                 std::max<std::int64_t>(0, draw.Int(lowY - 5, highY + 5))};
            if (Turn(g.points.front(), g.points.back(), extra) != 0) {
                g.points.push_back(extra);
                break;
            }
        }
        break;
    }
    case 7: {
        g.kind = "small cluster";
        const std::int64_t size = draw.Int(1, 5);
        const IntPoint origin = Offset(draw);
        const std::int64_t count = draw.Int(1, 8);
        for (std::int64_t i = 0; i < count; ++i) {
            // Eight draws from a box as small as 2 x 2 must repeat points, while CheckHull needs
            // each one once, so ToRasterOrder below has to drop the repeats.
            g.points.push_back({origin.x + draw.Int(0, size), origin.y + draw.Int(0, size)});
        }
        break;
    }
    case 8: {
        g.kind = "disk";
        const std::int64_t radius = draw.Int(1, 35);
        const std::uint32_t density = draw.Chance(500) ? 1000 : static_cast<std::uint32_t>(draw.Int(5, 300));
        const IntPoint origin = Offset(draw);
        for (std::int64_t y = -radius; y <= radius; ++y) {
            for (std::int64_t x = -radius; x <= radius; ++x) {
                if (x * x + y * y <= radius * radius && draw.Chance(density)) {
                    g.points.push_back({origin.x + radius + x, origin.y + radius + y});
                }
            }
        }
        break;
    }
    default: {
        g.kind = "scattered over a wide area";
        const std::int64_t count = draw.Int(1, 3000);
        const std::int64_t side = draw.Int(2, 4000);
        for (std::int64_t i = 0; i < count; ++i) {
            g.points.push_back({draw.Int(0, side), draw.Int(0, side)});
        }
        break;
    }
    }
    g.points = ToRasterOrder(std::move(g.points));
    return g;
}

TEST(FindHullProperty, RandomRasterSetsMatchReferenceHull)
{
    constexpr std::uint32_t kBaseSeed = 0x5eed1234u;
    constexpr int kCases = 3000;
    std::set<std::string> kinds;
    for (int i = 0; i < kCases; ++i) {
        const std::uint32_t seed = kBaseSeed + static_cast<std::uint32_t>(i);
        const Generated g = Generate(seed);
        // Grids and disks of low density can come out empty, and CheckHull needs at least one
        // point. A skipped case does not count towards the kinds below.
        if (g.points.empty()) {
            continue;
        }
        kinds.insert(g.kind);
        SCOPED_TRACE(::testing::Message() << "case " << i << ", seed " << seed << ", " << g.kind << ", "
                                          << Describe(g.points));
        ASSERT_TRUE(CheckHull(g.points));
    }
    // Nine is the number of different kind strings in Generate, where cases 0 and 1 share one; a
    // new kind has to raise it.
    EXPECT_EQ(kinds.size(), 9u) << "a generator never produced a case";
}

// Every non-empty subset of a few small grids, as the pixels of a tiny image.
TEST(FindHullProperty, EverySubsetOfSmallGrids)
{
    const std::pair<int, int> grids[] = {{4, 4}, {5, 3}, {3, 5}, {6, 2}, {2, 6}, {10, 1}, {1, 10}};
    for (const auto& grid : grids) {
        const int width = grid.first;
        const int height = grid.second;
        const int cells = width * height;
        for (std::uint32_t mask = 1; mask < (1u << cells); ++mask) {
            std::vector<IntPoint> points;
            // Bits are read in ascending order, which is raster order already. In the 4 x 4 grid
            // mask 33 has bits 0 and 5 set, so the points are (0,0) and (1,1).
            for (int cell = 0; cell < cells; ++cell) {
                if (mask & (1u << cell)) {
                    points.push_back({cell % width, cell / width});
                }
            }
            ASSERT_TRUE(CheckHull(points)) << width << " x " << height << " grid, mask " << mask << ", "
                                           << Describe(points);
        }
    }
}

}  // namespace
