// Arbitrary bytes as a raster-ordered point set, through FindHull, checked
// against the exact reference hull. The first byte picks the coordinate range
// (2 to 4096), so that small ranges give many repeated rows and collinear
// points; then every three bytes make one point of two 12-bit coordinates.
// Replay a finding with: fuzz_find_hull FILE
#include "FindHull.h"
#include "HullTestHelpers.h"
#include "VectorQueue.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void Fail(const char* what, const std::vector<IntPoint>& points)
{
    std::fprintf(stderr, "FindHull: %s; %zu points:", what, points.size());
    for (const IntPoint& p : points) {
        std::fprintf(stderr, " (%lld,%lld)", static_cast<long long>(p.x), static_cast<long long>(p.y));
    }
    std::fprintf(stderr, "\n");
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::uint32_t mask = (1u << (1 + data[0] % 12)) - 1;
    std::vector<IntPoint> points;
    for (std::size_t i = 1; i + 3 <= size; i += 3) {
        const std::uint32_t bits = data[i] | (data[i + 1] << 8) | (static_cast<std::uint32_t>(data[i + 2]) << 16);
        points.push_back({bits & mask, (bits >> 12) & mask});
    }
    points = ToRasterOrder(points);

    VectorQueue queue(ToPoints(points));
    const PointListPtr hull = FindHull(queue);
    if (!hull) {
        Fail("no list", points);
    }
    if (!hull->empty() && hull->front() != hull->back()) {
        Fail("the list is not closed by its first point", points);
    }
    std::vector<IntPoint> corners = ToIntPoints(*hull);
    if (!corners.empty()) {
        corners.pop_back();
    }
    if (CanonicalRotation(corners) != CanonicalRotation(ReferenceHull(points))) {
        Fail("corners differ from the reference hull", points);
    }
    return 0;
}
