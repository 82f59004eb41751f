// The oracle of the hull tests, checked on cases whose answer is known.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ReferenceHull.h"

namespace {

// One row of the table. The test rotates only the computed hull, so `expected` has to be written
// in the order CanonicalRotation returns, or a correct hull would fail the comparison.
struct ReferenceCase {
    std::string name;
    std::vector<IntPoint> points;
    std::vector<IntPoint> expected;  // canonical rotation
};

void PrintTo(const ReferenceCase& tc, std::ostream* out)
{
    *out << tc.name;
}

class ReferenceHullCases : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(ReferenceHullCases, GivesStrictClockwiseCorners)
{
    const ReferenceCase& tc = GetParam();
    const std::vector<IntPoint> hull = ReferenceHull(tc.points);
    EXPECT_EQ(CanonicalRotation(hull), tc.expected);
    // With two corners, (i + 2) % 2 is i again, so the turn would be 0 and the strict check would
    // fail on a correct segment.
    if (hull.size() >= 3) {
        for (std::size_t i = 0; i < hull.size(); ++i) {
            // The indices wrap, so the corners next to the list's ends are checked too. For (0,
            // 0), (2, 0), (2, 2) the turn is 2 * 2 - 0 * 0 = 4; a point left in the middle of an
            // edge would give 0 and fail.
            EXPECT_GT(Turn(hull[i], hull[(i + 1) % hull.size()], hull[(i + 2) % hull.size()]), 0) << "at " << i;
        }
    }
}

// Expected lists start at the smallest y, then the smallest x: AntiDiagonal starts at (3, 0), not
// at (0, 3).
INSTANTIATE_TEST_SUITE_P(
    ReferenceHull, ReferenceHullCases,
    ::testing::Values(
        ReferenceCase{"Empty", {}, {}},
        ReferenceCase{"OnePoint", {{4, 7}}, {{4, 7}}},
        ReferenceCase{"OnePointRepeated", {{4, 7}, {4, 7}, {4, 7}}, {{4, 7}}},
        ReferenceCase{"Row", {{2, 0}, {0, 0}, {3, 0}, {1, 0}}, {{0, 0}, {3, 0}}},
        ReferenceCase{"Column", {{0, 1}, {0, 3}, {0, 0}}, {{0, 0}, {0, 3}}},
        ReferenceCase{"AntiDiagonal", {{3, 0}, {2, 1}, {1, 2}, {0, 3}}, {{3, 0}, {0, 3}}},
        // Clockwise on the image: from the top left to the right along the top.
        ReferenceCase{"Square3x3",
                      {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}},
                      {{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
        ReferenceCase{"Plus", {{1, 0}, {0, 1}, {1, 1}, {2, 1}, {1, 2}}, {{1, 0}, {2, 1}, {1, 2}, {0, 1}}},
        ReferenceCase{"TriangleWithEdgePoints",
                      {{0, 0}, {2, 0}, {4, 0}, {1, 1}, {3, 1}, {2, 2}, {2, 1}},
                      {{0, 0}, {4, 0}, {2, 2}}}),
    [](const ::testing::TestParamInfo<ReferenceCase>& info) { return info.param.name; });

TEST(ReferenceHullCanonical, RotationDoesNotChangeResult)
{
    const std::vector<IntPoint> hull = {{2, 2}, {0, 2}, {0, 0}, {2, 0}};
    EXPECT_EQ(CanonicalRotation(hull), (std::vector<IntPoint>{{0, 0}, {2, 0}, {2, 2}, {0, 2}}));
    // An empty hull has no corner to start from and must come back empty.
    EXPECT_TRUE(CanonicalRotation({}).empty());
}

TEST(ReferenceHullRaster, SortsByRowThenColumnAndDropsRepeats)
{
    // The row decides first, so (5, 0) comes before (0, 1) despite its larger column.
    EXPECT_EQ(ToRasterOrder({{1, 1}, {0, 2}, {5, 0}, {0, 1}, {1, 1}}),
              (std::vector<IntPoint>{{5, 0}, {0, 1}, {1, 1}, {0, 2}}));
}

}  // namespace
