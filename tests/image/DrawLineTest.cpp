// The subdivision of a segment into horizontal and vertical pieces, watched
// through a canvas that records every Put.
#include "DrawLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace {

struct PutCall {
    double x1, y1, x2, y2;
    bool operator==(const PutCall& o) const
    {
        return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2;
    }
};

std::ostream& operator<<(std::ostream& out, const PutCall& c)
{
    return out << "(" << c.x1 << ", " << c.y1 << ", " << c.x2 << ", " << c.y2 << ")";
}

// Records the calls and the pixels they would paint, with Put's meaning:
// vertical at x1 when x1 == x2, otherwise horizontal on row y1.
struct RecordingCanvas {
    std::vector<PutCall> calls;
    std::map<std::pair<long, long>, int> paints;  // (column, row) -> times painted

    void Put(double x1, double y1, double x2, double y2)
    {
        calls.push_back({x1, y1, x2, y2});
        const bool vertical = x1 == x2;
        const double from = vertical ? y1 : x1;
        const double to = vertical ? y2 : x2;
        for (double t = std::min(from, to); t <= std::max(from, to); t += 1.0) {
            ++paints[vertical ? std::make_pair(static_cast<long>(x1), static_cast<long>(t))
                              : std::make_pair(static_cast<long>(t), static_cast<long>(y1))];
        }
    }
};

RecordingCanvas Draw(Point a, Point b)
{
    RecordingCanvas canvas;
    DrawLineOn(a, b, canvas);
    return canvas;
}

struct CallCase {
    const char* name;
    Point a, b;
    std::vector<PutCall> calls;
};

// Test names and failure messages show the case by its name.
void PrintTo(const CallCase& c, std::ostream* out)
{
    *out << c.name;
}

class Subdivision : public testing::TestWithParam<CallCase> {};

TEST_P(Subdivision, HandsOutTheseRunsInThisOrder)
{
    const CallCase& c = GetParam();
    EXPECT_EQ(Draw(c.a, c.b).calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Segments, Subdivision,
    testing::Values(
        CallCase{"Shallow", {0, 0}, {3, 2}, {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 3, 2}}},
        CallCase{"ShallowReversed", {3, 2}, {0, 0}, {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 3, 2}}},
        CallCase{"Climbing", {5, 1}, {1, 4}, {{1, 4, 2, 4}, {3, 3, 3, 3}, {4, 2, 4, 2}, {5, 1, 5, 1}}},
        CallCase{"Steep", {0, 4}, {3, 0}, {{0, 4, 0, 3}, {1, 2, 1, 2}, {2, 1, 2, 1}, {3, 0, 3, 0}}},
        CallCase{"Diagonal", {0, 3}, {3, 0}, {{0, 3, 0, 3}, {1, 2, 1, 2}, {2, 1, 2, 1}, {3, 0, 3, 0}}},
        CallCase{"TallSliver", {0, 0}, {1, 1000}, {{0, 0, 0, 500}, {1, 501, 1, 1000}}},
        CallCase{"WideSliver", {0, 0}, {1000, 1}, {{0, 0, 500, 0}, {501, 1, 1000, 1}}},
        CallCase{"SamePoint", {4, 4}, {4, 4}, {{4, 4, 4, 4}}},
        CallCase{"Horizontal", {7, 2}, {1, 2}, {{7, 2, 1, 2}}},
        CallCase{"Vertical", {3, 0}, {3, 9}, {{3, 0, 3, 9}}}),
    [](const testing::TestParamInfo<CallCase>& info) { return std::string(info.param.name); });

TEST(Subdivision, LongDiagonalIsOnePutPerPixel)
{
    const RecordingCanvas canvas = Draw({0, 0}, {1000, 1000});
    ASSERT_EQ(canvas.calls.size(), 1001u);
    for (std::size_t i = 0; i < canvas.calls.size(); ++i) {
        const double v = static_cast<double>(i);
        EXPECT_EQ(canvas.calls[i], (PutCall{v, v, v, v}));
    }
}

// For every pair of whole-number ends in a small grid: max(dx, dy) + 1 pixels,
// each painted once, inside the ends' rectangle, one per column (shallow) or
// per row (steep), each touching the next, and the same pixels and the same
// calls whichever end comes first.
TEST(Subdivision, EveryPairOfEndsInAGrid)
{
    const int size = 13;
    for (int ax = 0; ax < size; ++ax) {
        for (int ay = 0; ay < size; ++ay) {
            for (int bx = 0; bx < size; ++bx) {
                for (int by = 0; by < size; ++by) {
                    SCOPED_TRACE(testing::Message() << "(" << ax << ", " << ay << ") to (" << bx << ", " << by << ")");
                    const RecordingCanvas forward = Draw({double(ax), double(ay)}, {double(bx), double(by)});
                    const RecordingCanvas backward = Draw({double(bx), double(by)}, {double(ax), double(ay)});
                    const int dx = std::abs(bx - ax);
                    const int dy = std::abs(by - ay);
                    const bool shallow = dx >= dy;

                    ASSERT_EQ(forward.paints.size(), static_cast<std::size_t>(std::max(dx, dy) + 1));
                    std::vector<std::pair<long, long>> cells;
                    for (const auto& [cell, times] : forward.paints) {
                        ASSERT_EQ(times, 1) << "painted twice";
                        ASSERT_GE(cell.first, std::min(ax, bx));
                        ASSERT_LE(cell.first, std::max(ax, bx));
                        ASSERT_GE(cell.second, std::min(ay, by));
                        ASSERT_LE(cell.second, std::max(ay, by));
                        cells.push_back(cell);
                    }
                    ASSERT_EQ(forward.paints.count({ax, ay}), 1u);
                    ASSERT_EQ(forward.paints.count({bx, by}), 1u);
                    // Ordered along the major axis, neighbours touch at a side
                    // or a corner and the major coordinate grows by one.
                    std::sort(cells.begin(), cells.end(), [shallow](const auto& p, const auto& q) {
                        return shallow ? p.first < q.first : p.second < q.second;
                    });
                    for (std::size_t i = 1; i < cells.size(); ++i) {
                        const long major = shallow ? cells[i].first - cells[i - 1].first
                                                   : cells[i].second - cells[i - 1].second;
                        const long minor = shallow ? cells[i].second - cells[i - 1].second
                                                   : cells[i].first - cells[i - 1].first;
                        ASSERT_EQ(major, 1);
                        ASSERT_LE(std::abs(minor), 1);
                    }
                    ASSERT_EQ(forward.paints, backward.paints);
                    if (dx != 0 && dy != 0) {
                        ASSERT_EQ(forward.calls, backward.calls);
                        for (const PutCall& call : forward.calls) {
                            // Shallow pieces are rows, steep ones columns.
                            ASSERT_TRUE(shallow ? call.y1 == call.y2 : call.x1 == call.x2) << call;
                        }
                    }
                }
            }
        }
    }
}

struct OddEndCase {
    const char* name;
    Point a, b;
};

// Test names and failure messages show the case by its name.
void PrintTo(const OddEndCase& c, std::ostream* out)
{
    *out << c.name;
}

class OddEnds : public testing::TestWithParam<OddEndCase> {};

// Ends that no caller in the tool passes still end the drawing, and whatever
// is painted lies in the rectangle spanned by the ends.
TEST_P(OddEnds, EndAndStayInsideTheRectangle)
{
    const OddEndCase& c = GetParam();
    const RecordingCanvas canvas = Draw(c.a, c.b);
    for (const auto& [cell, times] : canvas.paints) {
        EXPECT_GE(cell.first, std::min(c.a.x, c.b.x));
        EXPECT_LE(cell.first, std::max(c.a.x, c.b.x));
        EXPECT_GE(cell.second, std::min(c.a.y, c.b.y));
        EXPECT_LE(cell.second, std::max(c.a.y, c.b.y));
        EXPECT_EQ(times, 1);
    }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Ends, OddEnds,
    testing::Values(OddEndCase{"HalfPixelDiagonal", {0, 0}, {0.5, 0.5}},
                    OddEndCase{"FractionalBothEnds", {0.25, 7.75}, {9.5, 0.5}},
                    OddEndCase{"FractionalSteep", {1.1, 0.2}, {2.9, 30.7}},
                    OddEndCase{"NoWholeColumnBetween", {0.2, 0}, {0.8, 5}},
                    OddEndCase{"FractionalVertical", {3.5, 0}, {3.5, 4}},
                    OddEndCase{"NaN", {kNaN, 0}, {3, 3}},
                    OddEndCase{"Infinite", {0, 0}, {kInf, 3}},
                    OddEndCase{"NegativeInfinite", {0, -kInf}, {3, 3}}),
    [](const testing::TestParamInfo<OddEndCase>& info) { return std::string(info.param.name); });

TEST(OddEnds, FractionalEndsPaintTheWholeEndsInside)
{
    // Moved inward, (0.5, 0.5)-(4.5, 2.5) becomes (1, 1)-(4, 2).
    EXPECT_EQ(Draw({0.5, 0.5}, {4.5, 2.5}).paints, Draw({1, 1}, {4, 2}).paints);
    EXPECT_TRUE(Draw({0.2, 0}, {0.8, 5}).paints.empty());
    EXPECT_TRUE(Draw({kNaN, 0}, {3, 3}).paints.empty());
}

}  // namespace
