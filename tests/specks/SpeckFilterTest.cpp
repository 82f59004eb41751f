// The streaming speck filter against the two-pass labelling of the whole
// mask: the same rows' ends and the same pixel count for every shape and
// every least size up to 50, each row given out as soon as no group below
// the size can still reach it.
#include "SpeckFilter.h"
#include "SpeckReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<SpeckRun> RunsOf(const InkMask& mask, int y)
{
    std::vector<SpeckRun> runs;
    for (int x = 0; x < mask.width; ++x) {
        if (mask.At(x, y) && (x == 0 || !mask.At(x - 1, y))) {
            runs.push_back({x, x});
        }
        if (mask.At(x, y)) {
            runs.back().last = x;
        }
    }
    return runs;
}

std::vector<SpeckRowEnds> RowEndsOf(const InkMask& mask)
{
    std::vector<SpeckRowEnds> rows;
    for (int y = 0; y < mask.height; ++y) {
        int left = -1;
        int right = -1;
        for (int x = 0; x < mask.width; ++x) {
            if (mask.At(x, y)) {
                left = left < 0 ? x : left;
                right = x;
            }
        }
        if (left >= 0) {
            rows.push_back({y, left, right});
        }
    }
    return rows;
}

std::int64_t InkCount(const InkMask& mask)
{
    return std::count(mask.ink.begin(), mask.ink.end(), std::uint8_t{1});
}

// Feeds the mask row by row and checks, after every row, that every row of
// kept ink that no group below the size can still reach (one more than the
// size back, or further) has come out, in order and with the oracle's ends.
void ExpectFilterMatchesOracle(const InkMask& mask, int minSpeck)
{
    const InkMask kept = WithoutSpecks(mask, minSpeck);
    const std::vector<SpeckRowEnds> expected = RowEndsOf(kept);
    SpeckFilter filter(minSpeck);
    std::vector<SpeckRowEnds> given;
    SpeckRowEnds ends{};
    for (int y = 0; y < mask.height; ++y) {
        filter.AddRow(RunsOf(mask, y));
        while (filter.NextRow(ends)) {
            given.push_back(ends);
        }
        const std::size_t due = static_cast<std::size_t>(
            std::count_if(expected.begin(), expected.end(),
                          [&](const SpeckRowEnds& row) { return row.row <= y - minSpeck + 1; }));
        ASSERT_GE(given.size(), due) << "rows held back too long after row " << y;
    }
    filter.Finish();
    while (filter.NextRow(ends)) {
        given.push_back(ends);
    }
    ASSERT_EQ(given.size(), expected.size());
    for (std::size_t i = 0; i < given.size(); ++i) {
        ASSERT_EQ(given[i].row, expected[i].row) << "row " << i << " out";
        EXPECT_EQ(given[i].left, expected[i].left) << "row " << given[i].row;
        EXPECT_EQ(given[i].right, expected[i].right) << "row " << given[i].row;
    }
    EXPECT_EQ(filter.KeptPixels(), InkCount(kept));
}

TEST(SpeckFilter, MatchesTheWholeImageLabellingOnEveryShapeAndSize)
{
    std::mt19937 random(28);
    const int kSizes[][2] = {{1, 1}, {1, 40}, {40, 1}, {7, 9}, {37, 23}, {90, 61}};
    for (const std::string& name : SpeckShapeNames()) {
        for (const auto& size : kSizes) {
            const InkMask mask = SpeckShape(name, size[0], size[1], random);
            for (int minSpeck = 2; minSpeck <= 50; ++minSpeck) {
                SCOPED_TRACE(testing::Message() << name << ", " << size[0] << " x " << size[1] << ", minSpeck "
                                                << minSpeck);
                ExpectFilterMatchesOracle(mask, minSpeck);
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

// Named cases where the labelling, not the shape generator, is the point.
TEST(SpeckFilter, JoinsAtCornersAndThroughLateMerges)
{
    struct Case {
        const char* what;
        std::vector<std::string> art;
        int minSpeck;
        std::int64_t kept;
    };
    const Case kCases[] = {
        {"two pixels touching at a corner are one group", {"#.", ".#"}, 2, 2},
        {"the other diagonal too", {".#", "#."}, 2, 2},
        {"a gap of one column parts them", {"#.#"}, 2, 0},
        {"a gap of one row parts them", {"#", ".", "#"}, 2, 0},
        {"a V whose arms meet only at its point", {"#...#", ".#.#.", "..#.."}, 5, 5},
        {"a U that merges in its last row, below the size on each arm",
         {"#...#", "#...#", "#...#", "#####"}, 11, 11},
        {"an N that merges a group above and one below", {"#.#.", "#.#.", "##.#"}, 7, 7},
        {"a lone pixel is a speck of one", {"...", ".#.", "..."}, 2, 0},
        {"a group of exactly the size stays", {"###"}, 3, 3},
        {"one pixel fewer goes", {"##."}, 3, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        InkMask mask(static_cast<int>(c.art[0].size()), static_cast<int>(c.art.size()));
        for (int y = 0; y < mask.height; ++y) {
            for (int x = 0; x < mask.width; ++x) {
                mask.At(x, y) = c.art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#';
            }
        }
        ExpectFilterMatchesOracle(mask, c.minSpeck);
        SpeckFilter filter(c.minSpeck);
        for (int y = 0; y < mask.height; ++y) {
            filter.AddRow(RunsOf(mask, y));
        }
        filter.Finish();
        EXPECT_EQ(filter.KeptPixels(), c.kept);
    }
}

// A group kept early goes on being kept, and groups below the size that
// merge into it later bring their rows: a long spiral on a tall image
// keeps every pixel however small the size, and only its rows are held.
TEST(SpeckFilter, KeepsTallGroupsWholeAndReleasesRowsAsTheyAreDecided)
{
    std::mt19937 random(3);
    for (const int minSpeck : {2, 10, 200, 5000}) {
        SCOPED_TRACE(minSpeck);
        ExpectFilterMatchesOracle(SpeckShape("spiral", 60, 400, random), minSpeck);
        ExpectFilterMatchesOracle(SpeckShape("combs", 300, 120, random), minSpeck);
    }
}

TEST(SpeckFilter, RefusesALeastSizeOutOfRange)
{
    for (const int minSpeck : {-1, 0, 1, SpeckFilter::kMaxMinPixels + 1}) {
        EXPECT_THROW(SpeckFilter{minSpeck}, std::invalid_argument) << minSpeck;
    }
    EXPECT_NO_THROW(SpeckFilter{SpeckFilter::kMaxMinPixels});
}

}  // namespace
