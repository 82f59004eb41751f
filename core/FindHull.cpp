#include "FindHull.h"

#include <iterator>

double Side(const PointPtr& a, const PointPtr& b, const PointPtr& c)
{
    // Inner points of a run on one row: the formula alone gives 0 / 0 for
    // them, which would stop both walks instead of removing the point.
    if (a->y == b->y && b->y == c->y &&
        ((a->x < b->x && b->x < c->x) || (a->x > b->x && b->x > c->x))) {
        return 0.0;
    }
    return (b->x - a->x) - ((c->x - b->x) * (b->y - a->y)) / (c->y - b->y);
}

namespace {

// The walk at the back removes its candidate while Side is at most 0, the
// walk at the front while it is at least 0. Written as "unless" so that a NaN
// stops the walk at either end.
bool StopsWalk(double side, bool atBack)
{
    return atBack ? !(side <= 0.0) : !(side >= 0.0);
}

}  // namespace

void ExtendChain(const PointListPtr& list, const PointPtr& point, const PointPtr& next, bool atBack)
{
    PointList& entries = *list;
    if (entries.empty()) {
        entries.push_back(point);
        return;
    }
    // The entry at the working end before the insertion is the first inner
    // neighbour; list positions stay valid while other entries come and go.
    PointList::iterator inner = atBack ? std::prev(entries.end()) : entries.begin();
    // The new entry is the first candidate. Its test is made before it is
    // inserted: when the walk would remove it at once (the usual case at one
    // end or the other), it is never inserted, and the list, the tests and
    // their order are those of an insertion followed by that removal.
    if (StopsWalk(Side(*inner, point, next), atBack)) {
        if (atBack) {
            entries.insert(entries.end(), point);
        } else {
            entries.insert(entries.begin(), point);
        }
        return;
    }
    PointList::iterator candidate = inner;
    for (;;) {
        // The entry at the far end has no inner neighbour: the walk ends there.
        if (atBack) {
            if (inner == entries.begin()) {
                return;
            }
            --inner;
        } else {
            if (++inner == entries.end()) {
                return;
            }
        }
        if (StopsWalk(Side(*inner, *candidate, next), atBack)) {
            return;
        }
        entries.erase(candidate);
        candidate = inner;
    }
}

PointListPtr FindHull(PointQueue& queue)
{
    // The entries come from a pool of the list's own, which lives as long as
    // the list does.
    auto list = std::make_shared<PointList>(MakePoolAllocator<PointPtr>());
    PointPtr first = queue.Pop();
    if (!first) {
        return list;
    }
    list->push_back(first);

    PointPtr current = queue.Pop();
    PointPtr next = queue.Pop();
    while (next) {
        ExtendChain(list, current, next, true);
        ExtendChain(list, current, next, false);
        current = std::move(next);
        next = queue.Pop();
    }
    // The last point always ends the back chain: the walks that concern it ran
    // in the last iteration, where it was the look-ahead point.
    if (current) {
        list->push_back(std::move(current));
    }
    list->push_back(list->front());
    return list;
}
