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
    PointList::iterator candidate =
        atBack ? entries.insert(entries.end(), point) : entries.insert(entries.begin(), point);
    for (;;) {
        const double s = Side(*inner, *candidate, next);
        // Written as "unless" so that a NaN stops the walk at either end.
        if (atBack ? !(s <= 0.0) : !(s >= 0.0)) {
            return;
        }
        entries.erase(candidate);
        candidate = inner;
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
    }
}

PointListPtr FindHull(PointQueue& queue)
{
    auto list = std::make_shared<PointList>();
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
