/*
 * Runs FindHull on small streams with known results and compares the returned list, entry by
 * entry, and the number of Pop calls with the expected ones. VectorQueue feeds the points, counts
 * the pops and keeps weak references to the points it handed out, so the tests can also tell which
 * of them the list still holds. A second table breaks the raster order or repeats points; there
 * the checks cover only the closing entry, the size limits, the pop count and the release of
 * dropped points. Both tables come from functions, and the name of each case becomes part of its
 * test's name.
 */
#include <algorithm>
#include <cstddef>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FindHull.h"
#include "HullTestHelpers.h"
#include "VectorQueue.h"

namespace {

struct NamedCase {
    std::string name;
    std::vector<IntPoint> stream;
    std::vector<IntPoint> expected;  // the whole list, closing entry included
    int expectedPops;
};

void PrintTo(const NamedCase& tc, std::ostream* out)
{
    *out << tc.name;
}

// Goes row by row from y = 0 with x rising in each row, the raster order that FindHull expects;
// DisorderedCases starts from it and breaks it.
std::vector<IntPoint> FilledRect(std::int64_t width, std::int64_t height)
{
    std::vector<IntPoint> points;
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            points.push_back({x, y});
        }
    }
    return points;
}

const std::vector<NamedCase>& NamedCases()
{
    // Expected lists are compared in order, not just as a set of corners. Square3x3 starts at
    // (0,2), the last point to enter at the front, runs through (0,0) and (2,0) to (2,2) and
    // closes with (0,2) again.
    static const std::vector<NamedCase> cases = {
        {"EmptyStream", {}, {}, 1},
        {"OnePoint", {{4, 7}}, {{4, 7}, {4, 7}}, 3},
        {"TwoPoints", {{0, 0}, {5, 3}}, {{0, 0}, {5, 3}, {0, 0}}, 3},
        {"TwoPointsOneRow", {{0, 0}, {5, 0}}, {{0, 0}, {5, 0}, {0, 0}}, 3},
        {"ThreePoints", {{0, 0}, {1, 1}, {0, 2}}, {{0, 0}, {1, 1}, {0, 2}, {0, 0}}, 4},
        {"OneRow", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {{0, 0}, {3, 0}, {0, 0}}, 5},
        {"OneColumn", {{0, 0}, {0, 1}, {0, 2}, {0, 3}}, {{0, 0}, {0, 3}, {0, 0}}, 5},
        {"Diagonal", {{3, 0}, {2, 1}, {1, 2}, {0, 3}}, {{3, 0}, {0, 3}, {3, 0}}, 5},
        {"PlusSign", {{1, 0}, {0, 1}, {1, 1}, {2, 1}, {1, 2}}, {{0, 1}, {1, 0}, {2, 1}, {1, 2}, {0, 1}}, 6},
        {"Square2x2", FilledRect(2, 2), {{0, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 1}}, 5},
        {"Square3x3", FilledRect(3, 3), {{0, 2}, {0, 0}, {2, 0}, {2, 2}, {0, 2}}, 10},
        {"Rectangle4x3", FilledRect(4, 3), {{0, 2}, {0, 0}, {3, 0}, {3, 2}, {0, 2}}, 13},
        // A corner that stays on the front chain: the list starts there.
        {"Diamond", {{2, 0}, {0, 2}, {4, 2}, {2, 4}}, {{0, 2}, {2, 0}, {4, 2}, {2, 4}, {0, 2}}, 5},
        // Collinear points on both slanted sides and on the bottom row.
        {"FilledTriangle",
         {{2, 0}, {1, 1}, {2, 1}, {3, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}},
         {{0, 2}, {2, 0}, {4, 2}, {0, 2}},
         10},
        // Collinear points on the top row and on both slanted sides.
        {"InvertedTriangle",
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {1, 1}, {2, 1}, {3, 1}, {2, 2}},
         {{0, 0}, {4, 0}, {2, 2}, {0, 0}},
         10},
    };
    return cases;
}

// GoogleTest needs these names to be unique within the suite and made of letters, digits and
// underscores, which limits what a new case may be called.
std::string CaseName(const ::testing::TestParamInfo<NamedCase>& info)
{
    return info.param.name;
}

class FindHullNamed : public ::testing::TestWithParam<NamedCase> {};

TEST_P(FindHullNamed, GivesExpectedListAndPopCount)
{
    const NamedCase& tc = GetParam();
    VectorQueue queue(ToPoints(tc.stream));
    const PointListPtr list = FindHull(queue);

    ASSERT_TRUE(list) << "the returned handle is empty";
    EXPECT_EQ(ToIntPoints(*list), tc.expected);
    EXPECT_EQ(queue.PopCount(), tc.expectedPops);
    // An empty stream gives a valid handle to an empty list, on which back() and front() must not
    // be called.
    if (!list->empty()) {
        EXPECT_EQ(list->back().get(), list->front().get()) << "the closing entry must share the first entry's point";
    }
}

// Only corners outlive the call, and each is held by the list entries alone:
// the first point by the first and the closing entry, every other by one.
TEST_P(FindHullNamed, OnlyCornersStayAlive)
{
    const NamedCase& tc = GetParam();
    VectorQueue queue(ToPoints(tc.stream));
    const PointListPtr list = FindHull(queue);
    ASSERT_TRUE(list);

    ASSERT_EQ(queue.Issued().size(), tc.stream.size());
    // The closing entry repeats the first corner and is not counted: OnePoint expects 2 entries
    // and 1 corner. The check for empty keeps the unsigned size from wrapping round.
    const std::size_t corners = tc.expected.empty() ? 0 : tc.expected.size() - 1;
    EXPECT_EQ(queue.AliveCount(), corners);

    for (std::size_t i = 0; i < queue.Issued().size(); ++i) {
        const std::weak_ptr<Point>& weak = queue.Issued()[i];
        // Read before lock(), whose handle would count as a holder too. For a released point both
        // this and the number of entries are 0.
        const long holders = weak.use_count();
        const PointPtr point = weak.lock();
        const long entries = static_cast<long>(std::count_if(
            list->begin(), list->end(), [&point](const PointPtr& e) { return point && e.get() == point.get(); }));
        SCOPED_TRACE(::testing::Message() << "stream point " << i << " " << tc.stream[i]);
        EXPECT_EQ(holders, entries);
        const bool isCorner = std::find(tc.expected.begin(), tc.expected.end(), tc.stream[i]) != tc.expected.end();
        EXPECT_EQ(entries > 0, isCorner);
    }
    if (!list->empty()) {
        EXPECT_EQ(list->front().use_count(), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(FindHull, FindHullNamed, ::testing::ValuesIn(NamedCases()), CaseName);

// Streams that break the raster order or repeat points: the walks still end,
// the list is closed, every entry is a real point, and points that left the
// list are released. The entries themselves need not be the hull.
struct DisorderedCase {
    std::string name;
    std::vector<IntPoint> stream;
};

void PrintTo(const DisorderedCase& tc, std::ostream* out)
{
    *out << tc.name;
}

// Each stream needs at least two points, since the test below expects n + 1 pops and three or more
// entries, while a single point gives 3 pops and two entries.
std::vector<DisorderedCase> DisorderedCases()
{
    std::vector<DisorderedCase> cases;
    std::vector<IntPoint> square = FilledRect(3, 3);

    std::vector<IntPoint> reversed(square.rbegin(), square.rend());
    cases.push_back({"ReversedSquare", reversed});

    std::vector<IntPoint> rowsUpward;
    for (std::int64_t y = 4; y >= 0; --y) {
        for (std::int64_t x = 0; x < 5; ++x) {
            rowsUpward.push_back({x, y});
        }
    }
    cases.push_back({"RowsBottomToTop", rowsUpward});

    cases.push_back({"RowRightToLeft", {{3, 0}, {2, 0}, {1, 0}, {0, 0}}});
    cases.push_back({"SamePointRepeated", std::vector<IntPoint>(6, IntPoint{1, 1})});
    cases.push_back({"TwoPointsBothRepeated", {{0, 0}, {0, 0}, {3, 2}, {3, 2}}});

    std::vector<IntPoint> doubled;
    for (const IntPoint& p : square) {
        doubled.push_back(p);
        doubled.push_back(p);
    }
    cases.push_back({"EveryPointTwice", doubled});

    std::vector<IntPoint> zigzag;
    for (std::int64_t i = 0; i < 40; ++i) {
        zigzag.push_back({i, (i % 2) * 7});
    }
    cases.push_back({"RowsAlternate", zigzag});

    std::vector<IntPoint> shuffled = FilledRect(20, 15);
    std::mt19937 rng(777u);
    // mt19937 with a fixed seed gives the same numbers in every standard library, so this loop
    // gives the same order too; std::shuffle does not promise that.
    for (std::size_t i = shuffled.size() - 1; i > 0; --i) {
        std::swap(shuffled[i], shuffled[rng() % (i + 1)]);
    }
    shuffled.insert(shuffled.end(), shuffled.begin(), shuffled.begin() + 50);
    cases.push_back({"ShuffledWithRepeats", shuffled});
    return cases;
}

class FindHullDisordered : public ::testing::TestWithParam<DisorderedCase> {};

TEST_P(FindHullDisordered, StillEndsWithClosedList)
{
    const DisorderedCase& tc = GetParam();
    VectorQueue queue(ToPoints(tc.stream));
    const PointListPtr list = FindHull(queue);

    ASSERT_TRUE(list);
    ASSERT_GE(list->size(), 3u);
    // A point can enter once at the back and once at the front, hence two entries per stream
    // point: six repeated points allow 12.
    EXPECT_LE(list->size(), 2 * tc.stream.size());
    EXPECT_EQ(list->back().get(), list->front().get());
    EXPECT_EQ(queue.PopCount(), static_cast<int>(tc.stream.size()) + 1);
    for (const PointPtr& entry : *list) {
        EXPECT_TRUE(entry);
    }
    std::size_t listed = 0;
    for (const auto& weak : queue.Issued()) {
        // Entries are matched by handle because these streams repeat coordinates. The locked
        // handle is gone at the end of each round, so it does not add to AliveCount below.
        const PointPtr point = weak.lock();
        if (point && std::any_of(list->begin(), list->end(), [&point](const PointPtr& e) { return e == point; })) {
            ++listed;
        }
    }
    EXPECT_EQ(queue.AliveCount(), listed) << "a point that left the list is still held";
}

INSTANTIATE_TEST_SUITE_P(FindHull, FindHullDisordered, ::testing::ValuesIn(DisorderedCases()),
                         [](const ::testing::TestParamInfo<DisorderedCase>& info) { return info.param.name; });

}  // namespace
