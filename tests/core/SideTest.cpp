#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "FindHull.h"
#include "HullTestHelpers.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

PointPtr Make(const IntPoint& p)
{
    return std::make_shared<Point>(ToPoint(p));
}

struct SideCase {
    std::string name;
    IntPoint a;
    IntPoint b;
    IntPoint c;
    double expected;
};

void PrintTo(const SideCase& tc, std::ostream* out)
{
    *out << tc.name;
}

class SideValues : public ::testing::TestWithParam<SideCase> {};

TEST_P(SideValues, MatchesTable)
{
    const SideCase& tc = GetParam();
    const double s = Side(Make(tc.a), Make(tc.b), Make(tc.c));
    if (std::isnan(tc.expected)) {
        EXPECT_TRUE(std::isnan(s)) << "got " << s;
    } else if (std::isinf(tc.expected)) {
        EXPECT_EQ(s, tc.expected);
    } else {
        EXPECT_DOUBLE_EQ(s, tc.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Side, SideValues,
    ::testing::Values(
        // Inner point of a run on one row, in either direction: 0, not 0 / 0.
        SideCase{"RowInnerRightward", {0, 0}, {1, 0}, {2, 0}, 0.0},
        SideCase{"RowInnerLeftward", {2, 0}, {1, 0}, {0, 0}, 0.0},
        SideCase{"RowInnerWideGaps", {0, 5}, {7, 5}, {100, 5}, 0.0},
        // Look-ahead on the candidate's row: infinities and NaN on purpose.
        SideCase{"SameRowCRightOfBAEarlierRow", {2, 0}, {0, 1}, {1, 1}, -kInf},
        SideCase{"SameRowCRightOfBALaterRow", {1, 1}, {0, 0}, {2, 0}, kInf},
        SideCase{"SameRowCLeftOfBAEarlierRow", {0, 0}, {3, 2}, {1, 2}, kInf},
        SideCase{"CAtBPosition", {0, 0}, {1, 0}, {1, 0}, kNaN},
        SideCase{"RowBNotBetween", {0, 0}, {2, 0}, {1, 0}, kNaN},
        SideCase{"RowBeyondBothEnds", {1, 3}, {0, 3}, {2, 3}, kNaN},
        SideCase{"SameRowANotOnRowCAtB", {0, 0}, {4, 2}, {4, 2}, kNaN},
        // Look-ahead on a later row: horizontal distance from a to line bc.
        SideCase{"LineRightOfA", {0, 0}, {2, 0}, {0, 1}, 2.0},
        SideCase{"CollinearDiagonal", {0, 0}, {1, 1}, {2, 2}, 0.0},
        SideCase{"CollinearColumn", {0, 0}, {0, 1}, {0, 2}, 0.0},
        SideCase{"CollinearSteepSlope", {1, 0}, {3, 4}, {4, 6}, 0.0},
        SideCase{"LineRightOfAFraction", {0, 0}, {2, 1}, {3, 4}, 2.0 - 1.0 / 3.0},
        SideCase{"LineLeftOfAFraction", {5, 0}, {2, 2}, {1, 5}, -3.0 + 2.0 / 3.0},
        SideCase{"LineLeftOfA", {3, 0}, {1, 1}, {0, 2}, -1.0},
        // Steps of the filled 3 x 3 square walk.
        SideCase{"SquareFrontRemovesCandidate", {0, 1}, {2, 1}, {0, 2}, 2.0},
        SideCase{"SquareFrontRemovesColumnPoint", {0, 0}, {0, 1}, {0, 2}, 0.0},
        SideCase{"SquareFrontStopsAtFirstPoint", {2, 0}, {0, 0}, {0, 2}, -2.0},
        SideCase{"SquareBackRemovesBottomMiddle", {2, 1}, {1, 2}, {2, 2}, -kInf},
        SideCase{"SquareBackRemovesRightMiddle", {2, 0}, {2, 1}, {2, 2}, 0.0},
        SideCase{"SquareBackStopsAtTopRight", {0, 0}, {2, 0}, {2, 2}, 2.0}),
    [](const ::testing::TestParamInfo<SideCase>& info) { return info.param.name; });

// With the look-ahead on a later row, the sign of Side is the sign of the
// integer turn (b - a) x (c - b), and collinear triples give exactly 0.
TEST(SideSign, FollowsTurnWhenLookAheadIsBelow)
{
    std::mt19937 rng(12345u);
    auto pick = [&rng](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
    for (int i = 0; i < 20000; ++i) {
        const IntPoint a{pick(0, 60), pick(0, 60)};
        const IntPoint b{pick(0, 60), pick(0, 60)};
        IntPoint c{pick(0, 60), b.y + pick(1, 30)};
        if (i % 4 == 0) {
            // Force a collinear triple: c on the line through a and b, below b.
            const std::int64_t dx = b.x - a.x;
            const std::int64_t dy = b.y - a.y;
            if (dy == 0) {
                continue;
            }
            const std::int64_t k = dy > 0 ? pick(1, 3) : -pick(1, 3);
            c = IntPoint{b.x + dx * k, b.y + dy * k};
        }
        const std::int64_t turn = Turn(a, b, c);
        const double s = Side(Make(a), Make(b), Make(c));
        SCOPED_TRACE(::testing::Message() << "i=" << i << " a=" << a << " b=" << b << " c=" << c);
        ASSERT_FALSE(std::isnan(s));
        ASSERT_FALSE(std::isinf(s));
        if (turn > 0) {
            ASSERT_GT(s, 0.0);
        } else if (turn < 0) {
            ASSERT_LT(s, 0.0);
        } else {
            ASSERT_EQ(s, 0.0);
        }
    }
}

}  // namespace
