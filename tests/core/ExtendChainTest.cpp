#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FindHull.h"
#include "HullTestHelpers.h"

namespace {

struct WalkCase {
    std::string name;
    std::vector<IntPoint> initial;
    IntPoint point;
    IntPoint next;
    bool atBack;
    std::vector<IntPoint> expected;
};

void PrintTo(const WalkCase& tc, std::ostream* out)
{
    *out << tc.name;
}

class ExtendChainWalk : public ::testing::TestWithParam<WalkCase> {};

// One call on a prepared list: the resulting entries, and every entry still
// shares the Point object it was built from (no copies, no new points).
TEST_P(ExtendChainWalk, LeavesExpectedEntries)
{
    const WalkCase& tc = GetParam();
    PointPool pool;
    const PointListPtr list = pool.MakeList(tc.initial);
    ExtendChain(list, pool.Get(tc.point), pool.Get(tc.next), tc.atBack);

    EXPECT_EQ(ToIntPoints(*list), tc.expected);
    for (const PointPtr& entry : *list) {
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry.get(), pool.Get(ToIntPoint(*entry)).get()) << "entry " << ToIntPoint(*entry);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ExtendChain, ExtendChainWalk,
    ::testing::Values(
        WalkCase{"EmptyListBack", {}, {3, 4}, {5, 6}, true, {{3, 4}}},
        WalkCase{"EmptyListFront", {}, {3, 4}, {5, 6}, false, {{3, 4}}},
        // Row inner points (Side 0) go at both ends; the walk then stops at the
        // far end, which is never removed.
        WalkCase{"BackRowRemovesAllButFarEnd", {{0, 0}, {1, 0}}, {2, 0}, {3, 0}, true, {{0, 0}}},
        WalkCase{"FrontWalksPastFirstEntryToFarEnd", {{1, 0}, {0, 0}}, {2, 0}, {3, 0}, false, {{0, 0}}},
        // -inf: removed at the back, kept at the front.
        WalkCase{"MinusInfinityBackRemoves", {{2, 0}}, {0, 1}, {1, 1}, true, {{2, 0}}},
        WalkCase{"MinusInfinityFrontStops", {{2, 0}}, {0, 1}, {1, 1}, false, {{0, 1}, {2, 0}}},
        // +inf: kept at the back, removed at the front.
        WalkCase{"PlusInfinityBackStops", {{1, 1}}, {0, 0}, {2, 0}, true, {{1, 1}, {0, 0}}},
        WalkCase{"PlusInfinityFrontRemoves", {{1, 1}}, {0, 0}, {2, 0}, false, {{1, 1}}},
        // NaN stops both walks.
        WalkCase{"NaNBackStops", {{0, 0}}, {1, 0}, {1, 0}, true, {{0, 0}, {1, 0}}},
        WalkCase{"NaNFrontStops", {{0, 0}}, {1, 0}, {1, 0}, false, {{1, 0}, {0, 0}}},
        // A walk that removes the new entry and continues inward: the back
        // chain (2,0),(2,1) loses (2,1) against (2,2) and stops at (2,0).
        WalkCase{"BackRemovesSeveral", {{0, 2}, {0, 0}, {2, 0}, {2, 1}}, {1, 2}, {2, 2}, true,
                 {{0, 2}, {0, 0}, {2, 0}}},
        // The front walk removes the new entry and an old front entry, then
        // stops at the first entry of the stream.
        WalkCase{"FrontRemovesSeveral", {{0, 1}, {0, 0}, {2, 0}, {2, 1}}, {2, 1}, {0, 2}, false,
                 {{0, 0}, {2, 0}, {2, 1}}},
        // A convex turn keeps the new entry.
        WalkCase{"BackKeepsConvexTurn", {{0, 0}, {2, 0}}, {3, 1}, {3, 3}, true, {{0, 0}, {2, 0}, {3, 1}}},
        WalkCase{"FrontKeepsConvexTurn", {{0, 0}, {2, 0}}, {0, 1}, {1, 3}, false, {{0, 1}, {0, 0}, {2, 0}}}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return info.param.name; });

// The filled 3 x 3 square, driven step by step as FindHull drives it: in each
// iteration the back step and then the front step, with the same current and
// look-ahead points, starting from the list that holds only the first point.
TEST(ExtendChainTrace, FilledSquare3x3)
{
    struct Step {
        IntPoint current;
        IntPoint lookAhead;
        std::vector<IntPoint> afterBack;
        std::vector<IntPoint> afterFront;
    };
    const std::vector<Step> steps = {
        {{1, 0}, {2, 0}, {{0, 0}}, {{0, 0}}},
        {{2, 0}, {0, 1}, {{0, 0}, {2, 0}}, {{0, 0}, {2, 0}}},
        {{0, 1}, {1, 1}, {{0, 0}, {2, 0}}, {{0, 1}, {0, 0}, {2, 0}}},
        {{1, 1}, {2, 1}, {{0, 1}, {0, 0}, {2, 0}}, {{0, 1}, {0, 0}, {2, 0}}},
        {{2, 1}, {0, 2}, {{0, 1}, {0, 0}, {2, 0}, {2, 1}}, {{0, 0}, {2, 0}, {2, 1}}},
        {{0, 2}, {1, 2}, {{0, 0}, {2, 0}, {2, 1}}, {{0, 2}, {0, 0}, {2, 0}, {2, 1}}},
        {{1, 2}, {2, 2}, {{0, 2}, {0, 0}, {2, 0}}, {{0, 2}, {0, 0}, {2, 0}}},
    };

    PointPool pool;
    const PointListPtr list = pool.MakeList({{0, 0}});
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(::testing::Message() << "iteration " << i + 1 << ", current " << step.current
                                          << ", look-ahead " << step.lookAhead);
        ExtendChain(list, pool.Get(step.current), pool.Get(step.lookAhead), true);
        ASSERT_EQ(ToIntPoints(*list), step.afterBack) << "after the back step";
        ExtendChain(list, pool.Get(step.current), pool.Get(step.lookAhead), false);
        ASSERT_EQ(ToIntPoints(*list), step.afterFront) << "after the front step";
    }
}

}  // namespace
