// Speck rejection in one pass over the rows: the runs of ink of each row
// are labelled into 8-connected groups with a union-find over the groups
// still open (those with a run in the latest row), and only the groups of
// at least a given number of pixels are kept. What a group keeps while it
// is undecided is its pixel count and each of its rows' two ends, which is
// all a convex hull needs of it; a group that reaches the size is kept at
// once. Rows come out in order, each with the two ends of its kept ink, as
// soon as no undecided group has ink in them: a group below the size spans
// fewer rows than the size, so that is never more rows back than that.
// Memory: the runs of two rows, the open groups and their rows' ends, and
// the rows held back; never a label per pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// One run of ink in a row: its first and last column, both inclusive.
struct SpeckRun {
    std::int32_t first;
    std::int32_t last;
};

// The leftmost and rightmost kept ink pixel of a row.
struct SpeckRowEnds {
    std::int32_t row;
    std::int32_t left;
    std::int32_t right;
};

class SpeckFilter {
public:
    // The largest least size taken: a speck of a mebipixel is far beyond
    // any dust, and the rows held back stay a few MiB.
    static constexpr std::int32_t kMaxMinPixels = std::int32_t{1} << 20;

    // Keeps the groups of at least minPixels pixels (2 to kMaxMinPixels).
    explicit SpeckFilter(std::int32_t minPixels);

    // The runs of the next row, row 0 first: left to right, none touching
    // or overlapping another (a background pixel at least between two).
    void AddRow(const SpeckRun* runs, std::size_t count);
    void AddRow(const std::vector<SpeckRun>& runs) { AddRow(runs.data(), runs.size()); }

    // After the last row: every open group closes, and every row is
    // decided.
    void Finish();

    // The next decided row that has kept ink, in row order; false when
    // there is none yet (or, after Finish, none left).
    bool NextRow(SpeckRowEnds& ends);

    // The pixels of the groups kept so far: all of them after Finish.
    std::int64_t KeptPixels() const { return kept; }

private:
    // The ends of one row of a group, or of the kept ink of a row held back;
    // left > right while it has none.
    struct Ends {
        std::int32_t left;
        std::int32_t right;
    };

    struct Group {
        std::int32_t parent;      // itself for a root
        std::int32_t firstRow;    // the group's rows are firstRow to firstRow + rows.size() - 1
        std::int32_t seenRow;     // the last row that has a run of the group
        bool kept;
        std::int64_t pixels;      // while undecided, below minPixels
        std::vector<Ends> rows;   // while undecided: the ends of each of its rows
    };

    std::int32_t NewGroup();
    std::int32_t Find(std::int32_t group);
    void Union(std::int32_t a, std::int32_t b);
    void AddRun(std::int32_t group, const SpeckRun& run);
    void Keep(Group& group);
    void Hold(std::int32_t row, std::int32_t left, std::int32_t right);
    void Release(std::int32_t untilRow);

    std::int32_t minPixels;
    std::int32_t row = -1;                   // the latest row added
    std::vector<Group> groups;
    std::vector<std::int32_t> freeGroups;
    std::vector<std::int32_t> merged;        // records merged away in the latest row
    std::vector<SpeckRun> previousRuns;
    std::vector<std::int32_t> previousLabels;
    std::vector<std::int32_t> labels;        // the latest row's runs' groups
    std::deque<Ends> held;                   // rows heldFirst, heldFirst + 1, ... to the latest
    std::int32_t heldFirst = 0;
    std::deque<SpeckRowEnds> decided;
    std::int64_t kept = 0;
};
