/*
 * Sorts runs of ink into connected groups and queues, row by row, the ends of the ink whose group
 * is large enough. AddRow does the work: it matches new runs to those of the row above, merges
 * groups that a run joins, counts pixels, closes groups that did not go on, and moves rows no
 * undecided group reaches from held to decided, where NextRow takes them. Call AddRow once a row,
 * NextRow at any point between, and Finish after the last row; the row count is not set back, so a
 * filter serves one sequence of rows.
 */
#include "SpeckFilter.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// As a left end, with -1 as the right, it marks a row without ink, and the first run folded in by
// min and max simply replaces both.
constexpr std::int32_t kNoInk = std::numeric_limits<std::int32_t>::max();

}  // namespace

SpeckFilter::SpeckFilter(std::int32_t minPixels) : minPixels(minPixels)
{
    if (minPixels < 2 || minPixels > kMaxMinPixels) {
        throw std::invalid_argument("SpeckFilter: the least size is 2 to " + std::to_string(kMaxMinPixels) +
                                    ", got " + std::to_string(minPixels));
    }
}

// Growing groups may move its records, so a Group reference or pointer does not survive this call;
// callers hold indices.
std::int32_t SpeckFilter::NewGroup()
{
    std::int32_t index = 0;
    if (freeGroups.empty()) {
        index = static_cast<std::int32_t>(groups.size());
        groups.emplace_back();
    } else {
        index = freeGroups.back();
        freeGroups.pop_back();
    }
    Group& group = groups[static_cast<std::size_t>(index)];
    group.parent = index;
    group.firstRow = row;
    group.seenRow = row;
    group.kept = false;
    group.pixels = 0;
    group.rows.clear();
    return index;
}

// The second loop points every record on the path straight at the root: with 5 -> 3 -> 1, Find(5)
// returns 1 and leaves both 5 and 3 pointing at 1.
std::int32_t SpeckFilter::Find(std::int32_t group)
{
    std::int32_t root = group;
    while (groups[static_cast<std::size_t>(root)].parent != root) {
        root = groups[static_cast<std::size_t>(root)].parent;
    }
    while (group != root) {
        std::int32_t& parent = groups[static_cast<std::size_t>(group)].parent;
        group = std::exchange(parent, root);
    }
    return root;
}

void SpeckFilter::Hold(std::int32_t atRow, std::int32_t left, std::int32_t right)
{
    assert(atRow >= heldFirst && atRow - heldFirst < static_cast<std::int64_t>(held.size()));
    Ends& ends = held[static_cast<std::size_t>(atRow - heldFirst)];
    ends.left = std::min(ends.left, left);
    ends.right = std::max(ends.right, right);
}

// Must run once a group, since it adds the group's pixels to the total; from then on AddRun writes
// to held and kept directly.
void SpeckFilter::Keep(Group& group)
{
    for (std::size_t i = 0; i < group.rows.size(); ++i) {
        Hold(group.firstRow + static_cast<std::int32_t>(i), group.rows[i].left, group.rows[i].right);
    }
    group.rows.clear();
    kept += group.pixels;
    group.kept = true;
}

// Takes two different roots. Either may end as the root, so the caller has to call Find again.
void SpeckFilter::Union(std::int32_t a, std::int32_t b)
{
    // The record that starts higher up keeps the rows, so that the other's
    // rows only ever fold into it or extend it downward.
    Group* root = &groups[static_cast<std::size_t>(a)];
    Group* other = &groups[static_cast<std::size_t>(b)];
    if (other->firstRow < root->firstRow) {
        std::swap(root, other);
        std::swap(a, b);
    }
    other->parent = a;
    // Not free yet: labels of this row and the row above may still name this record, and NewGroup
    // would give it to another group.
    merged.push_back(b);
    root->seenRow = std::max(root->seenRow, other->seenRow);
    if (root->kept || other->kept) {
        if (!root->kept) {
            Keep(*root);
        }
        if (!other->kept) {
            Keep(*other);
        }
        return;
    }
    root->pixels += other->pixels;
    // With root rows 4 to 6 and other rows 6 to 7 the offset is 2: row 6 is folded in, row 7
    // appended. Both groups have a run in the row above, so appending leaves no gap.
    const std::size_t offset = static_cast<std::size_t>(other->firstRow - root->firstRow);
    for (std::size_t i = 0; i < other->rows.size(); ++i) {
        const Ends& ends = other->rows[i];
        if (offset + i < root->rows.size()) {
            Ends& into = root->rows[offset + i];
            into.left = std::min(into.left, ends.left);
            into.right = std::max(into.right, ends.right);
        } else {
            root->rows.push_back(ends);
        }
    }
    other->rows.clear();
    // Whether the merged group reaches the size is seen when the run that
    // joined them is added to it, right after.
}

void SpeckFilter::AddRun(std::int32_t index, const SpeckRun& run)
{
    Group& group = groups[static_cast<std::size_t>(index)];
    const std::int64_t length = std::int64_t{run.last} - run.first + 1;
    group.seenRow = row;
    if (group.kept) {
        kept += length;
        Hold(row, run.first, run.last);
        return;
    }
    group.pixels += length;
    // One past the end for the group's first run in this row, which appends; a further run in the
    // same row finds the entry and widens it.
    const std::size_t at = static_cast<std::size_t>(row - group.firstRow);
    if (at == group.rows.size()) {
        group.rows.push_back({run.first, run.last});
    } else {
        Ends& ends = group.rows[at];
        ends.left = std::min(ends.left, run.first);
        ends.right = std::max(ends.right, run.last);
    }
    if (group.pixels >= minPixels) {
        Keep(group);
    }
}

void SpeckFilter::AddRow(const SpeckRun* runs, std::size_t count)
{
    ++row;
    held.push_back({kNoInk, -1});
    labels.resize(count);
    // Runs of the row above touch a run when they share a column or meet
    // at a corner: first <= run.last + 1 and last + 1 >= run.first.
    std::size_t above = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const SpeckRun& run = runs[i];
        // A run above ending at column 4 is passed for a run starting at 6, but not at 5, where
        // they meet at a corner. The inner loop uses its own index because one run above may touch
        // several below.
        while (above < previousRuns.size() && previousRuns[above].last + 1 < run.first) {
            ++above;
        }
        std::int32_t group = -1;
        for (std::size_t k = above; k < previousRuns.size() && previousRuns[k].first <= run.last + 1; ++k) {
            const std::int32_t root = Find(previousLabels[k]);
            if (group < 0) {
                group = root;
            } else if (root != group) {
                Union(group, root);
                group = Find(group);
            }
        }
        if (group < 0) {
            group = NewGroup();
        }
        labels[i] = group;
        AddRun(group, run);
    }
    // A later run may have merged the group of an earlier one, so labels are brought up to their
    // roots before merged records are freed.
    for (std::int32_t& label : labels) {
        label = Find(label);
    }
    // A group of the row above without a run in this row is closed: below
    // the size it is a speck, and its rows' ends go with it.
    for (const std::int32_t label : previousLabels) {
        const std::int32_t root = Find(label);
        Group& group = groups[static_cast<std::size_t>(root)];
        if (group.seenRow != row) {
            // Marked as seen so that a second run of the same group in the row above does not free
            // the record twice.
            group.seenRow = row;
            group.rows.clear();
            freeGroups.push_back(root);
        }
    }
    freeGroups.insert(freeGroups.end(), merged.begin(), merged.end());
    merged.clear();
    // With undecided groups starting at rows 3 and 8, rows up to 2 are released; with none, the
    // latest row goes too.
    std::int32_t decidedUntil = row + 1;
    for (const std::int32_t label : labels) {
        const Group& group = groups[static_cast<std::size_t>(label)];
        if (!group.kept) {
            decidedUntil = std::min(decidedUntil, group.firstRow);
        }
    }
    Release(decidedUntil);
    previousRuns.assign(runs, runs + count);
    std::swap(previousLabels, labels);
}

// Groups still undecided are dropped as specks; kept ones already have their ends in held, so all
// held rows can go.
void SpeckFilter::Finish()
{
    for (const std::int32_t label : previousLabels) {
        Group& group = groups[static_cast<std::size_t>(label)];
        group.rows.clear();
    }
    previousRuns.clear();
    previousLabels.clear();
    groups.clear();
    freeGroups.clear();
    Release(row + 1);
}

void SpeckFilter::Release(std::int32_t untilRow)
{
    while (heldFirst < untilRow && !held.empty()) {
        const Ends& ends = held.front();
        // A row without kept ink is passed over silently, so the row numbers NextRow gives may
        // skip.
        if (ends.left <= ends.right) {
            decided.push_back({heldFirst, ends.left, ends.right});
        }
        held.pop_front();
        ++heldFirst;
    }
}

bool SpeckFilter::NextRow(SpeckRowEnds& ends)
{
    if (decided.empty()) {
        return false;
    }
    ends = decided.front();
    decided.pop_front();
    return true;
}
