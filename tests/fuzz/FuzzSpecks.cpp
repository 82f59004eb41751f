// Arbitrary bytes as a pixel buffer whose specks are left out, checked
// against a plain two-pass 8-connected labelling of the whole image: the
// runs a scan gives each row, the points of the whole buffer's speck queue
// and of the row-by-row route, their count, and the hull over them, which
// must be FindHull's over the labelling's kept pixels. Input: width (1 to
// 64), components (1 to 4), the gap between rows (0 to 7 bytes) with the
// top bit for rows stored bottom first, white, minAlpha, the least size
// (2 to 65), then the pixels, as many whole rows as there are bytes for.
// The buffer is copied to its exact size, so a read past it is caught.
// Replay a finding with: fuzz_specks FILE
#include "FindHull.h"
#include "FuzzHullCorners.h"
#include "PixelScan.h"
#include "SpeckPoints.h"
#include "SpeckReference.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

bool NotWhite(const std::uint8_t* pixel, std::int32_t components, const ScanRule& rule)
{
    bool ink = pixel[0] < rule.white;
    if (components >= 3) {
        ink = ink || pixel[1] < rule.white || pixel[2] < rule.white;
    }
    if ((components == 2 || components == 4) && pixel[components - 1] < rule.minAlpha) {
        ink = false;
    }
    return ink;
}

using Points = std::vector<std::pair<std::int32_t, std::int32_t>>;

class ListQueue final : public PointQueue {
public:
    explicit ListQueue(const Points& points) : points(points) {}
    PointPtr Pop() override
    {
        if (next == points.size()) {
            return PointPtr();
        }
        const auto& p = points[next++];
        return std::make_shared<Point>(Point{static_cast<double>(p.first), static_cast<double>(p.second)});
    }

private:
    const Points& points;
    std::size_t next = 0;
};

// Pops every point, keeping them.
class Recorded final : public PointQueue {
public:
    explicit Recorded(PointQueue& queue) : queue(queue) {}
    PointPtr Pop() override
    {
        PointPtr point = queue.Pop();
        if (point) {
            points.emplace_back(static_cast<std::int32_t>(point->x), static_cast<std::int32_t>(point->y));
        }
        return point;
    }
    Points points;

private:
    PointQueue& queue;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 7) {
        return 0;
    }
    const std::int32_t width = 1 + data[0] % 64;
    const std::int32_t components = 1 + data[1] % 4;
    const std::ptrdiff_t rowBytes = std::ptrdiff_t{width} * components;
    const std::ptrdiff_t gap = data[2] % 8;
    ScanRule rule{data[3], data[4]};
    rule.minSpeck = 2 + data[5] % 64;
    const std::ptrdiff_t height = static_cast<std::ptrdiff_t>(size - 6 + gap) / (rowBytes + gap);
    if (height < 1) {
        return 0;
    }
    const std::vector<std::uint8_t> pixels(data + 6, data + 6 + (height - 1) * (rowBytes + gap) + rowBytes);
    const bool bottomFirst = (data[2] & 0x80) != 0;
    const std::uint8_t* first = bottomFirst ? pixels.data() + (height - 1) * (rowBytes + gap) : pixels.data();
    const std::ptrdiff_t stride = bottomFirst ? -(rowBytes + gap) : rowBytes + gap;
    const auto rowAt = [&](std::ptrdiff_t row) { return first + row * stride; };

    InkMask mask(width, static_cast<int>(height));
    for (std::ptrdiff_t row = 0; row < height; ++row) {
        for (std::int32_t column = 0; column < width; ++column) {
            mask.At(column, static_cast<int>(row)) =
                NotWhite(rowAt(row) + std::ptrdiff_t{column} * components, components, rule) ? 1 : 0;
        }
    }

    // The runs of each row, against the mask.
    PixelScan scan(first, width, static_cast<std::int32_t>(height), components, stride, rule);
    std::vector<SpeckRun> runs;
    for (std::ptrdiff_t row = 0; row < height; ++row) {
        if (!scan.NextRuns(runs)) {
            Fail("the scan ran out of rows early");
        }
        std::vector<SpeckRun> expected;
        for (std::int32_t column = 0; column < width; ++column) {
            if (mask.At(column, static_cast<int>(row))) {
                if (column == 0 || !mask.At(column - 1, static_cast<int>(row))) {
                    expected.push_back({column, column});
                }
                expected.back().last = column;
            }
        }
        if (runs.size() != expected.size()) {
            Fail("a row's runs differ in number from the plain loop's");
        }
        for (std::size_t i = 0; i < runs.size(); ++i) {
            if (runs[i].first != expected[i].first || runs[i].last != expected[i].last) {
                Fail("a row's runs differ from the plain loop's");
            }
        }
    }
    if (scan.NextRuns(runs) || !runs.empty()) {
        Fail("the scan gave a row past the last");
    }

    // The labelling's kept pixels, each row's two ends of them, their hull.
    const InkMask kept = WithoutSpecks(mask, rule.minSpeck);
    Points every;
    Points ends;
    for (int row = 0; row < kept.height; ++row) {
        const std::size_t rowStart = every.size();
        for (int column = 0; column < width; ++column) {
            if (kept.At(column, row)) {
                every.emplace_back(column, row);
            }
        }
        if (every.size() > rowStart) {
            ends.push_back(every[rowStart]);
            if (every.size() - rowStart > 1) {
                ends.push_back(every.back());
            }
        }
    }
    ListQueue plain(every);
    const std::vector<std::pair<double, double>> expected = HullCorners(plain);

    SpeckPointQueue queue(PixelScan(first, width, static_cast<std::int32_t>(height), components, stride, rule),
                          rule.minSpeck);
    Recorded whole(queue);
    if (HullCorners(whole) != expected) {
        Fail("the hull of the speck queue differs from the hull of the labelling's kept pixels");
    }
    if (whole.points != ends) {
        Fail("the speck queue's points differ from each row's ends of the labelling's kept pixels");
    }
    if (queue.PointCount() != static_cast<std::int64_t>(every.size())) {
        Fail("the speck queue's count differs from the labelling's kept pixels");
    }

    // The row-by-row route, each row copied on its own.
    Points byRows;
    SpeckRowPoints rows(rule, byRows);
    for (std::ptrdiff_t row = 0; row < height; ++row) {
        const std::vector<std::uint8_t> copy(rowAt(row), rowAt(row) + rowBytes);
        rows.Row(copy.data(), width, components);
    }
    rows.Finish();
    if (byRows != ends || rows.KeptPixels() != static_cast<std::int64_t>(every.size())) {
        Fail("the row-by-row route differs from the labelling");
    }
    return 0;
}
