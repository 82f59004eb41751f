#include "RowByRowPoints.h"

#include "ImageCodec.h"
#include "ImageRows.h"
#include "ImageSize.h"
#include "SpeckPoints.h"

#include <algorithm>
#include <climits>
#include <memory>

namespace {

// Each row scanned on its own as it comes, as the whole image's scan would
// scan it, its row number the one it has in the image.
class ScannedRows final : public ImageRowSink {
public:
    ScannedRows(ScanRule rule, const std::function<void()>& poll,
                std::vector<std::pair<std::int32_t, std::int32_t>>& points, ImageRowSink* copyTo,
                SpeckRowPoints* specks)
        : rule(rule), poll(poll), points(points), copyTo(copyTo), specks(specks)
    {
    }

    bool Start(std::int32_t w, std::int32_t h, std::int32_t c) override
    {
        if (w <= 0 || h <= 0 || ImageByteCount(w, h, c) < 0) {
            return false;
        }
        width = w;
        components = c;
        const std::int64_t rowBytes = std::int64_t{w} * c;
        // At least one row, however wide the image: 1000 pixels of 3 components are 3000 bytes,
        // and 1048576 / 3000 gives 349 rows a band.
        bandRows = static_cast<std::int32_t>(std::max<std::int64_t>(1, kBandBytes / rowBytes));
        return copyTo == nullptr || copyTo->Start(w, h, c);
    }

    bool Row(const std::uint8_t* pixels) override
    {
        Poll();
        if (specks != nullptr) {
            specks->Row(pixels, width, components);
        } else {
            ScanRow(pixels, row);
        }
        ++row;
        return copyTo == nullptr || copyTo->Row(pixels);
    }

    // The rows may come in any order where the copy (if any) takes them so:
    // their points are put in raster order once all have come
    // (InRasterOrder). Not while specks are left out: the groups of ink are
    // labelled row after row, top to bottom.
    bool TakesRowsInAnyOrder() const override
    {
        return specks == nullptr && (copyTo == nullptr || copyTo->TakesRowsInAnyOrder());
    }

    bool RowAt(std::int32_t y, const std::uint8_t* pixels, const std::uint8_t* oddColumns) override
    {
        if (!TakesRowsInAnyOrder()) {
            return false;
        }
        Poll();
        ++row;
        anyOrder = true;
        if (copyTo != nullptr) {
            // The copy takes the row whole, which is then scanned whole.
            if (oddColumns != nullptr) {
                joined.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(components) + kImageRowSlack);
                JoinColumnHalves(pixels, oddColumns, width, components, joined.data());
                pixels = joined.data();
            }
            ScanRow(pixels, y);
            return copyTo->RowAt(y, pixels, nullptr);
        }
        if (oddColumns == nullptr) {
            ScanRow(pixels, y);
            return true;
        }
        // Each half scanned as a row of its own: the row's ends are the
        // outer ones of the two halves' ends, its count theirs together.
        const Ends even = HalfEnds(pixels, (width + 1) / 2);
        const Ends odd = HalfEnds(oddColumns, width / 2);
        const std::int32_t left = std::min(even.left < 0 ? INT32_MAX : 2 * even.left,
                                           odd.left < 0 ? INT32_MAX : 2 * odd.left + 1);
        const std::int32_t right = std::max(even.right < 0 ? -1 : 2 * even.right, odd.right < 0 ? -1 : 2 * odd.right + 1);
        if (right >= 0) {
            points.emplace_back(left, y);
            if (right != left) {
                points.emplace_back(right, y);
            }
        }
        count += even.count + odd.count;
        return true;
    }

    // The points in raster order, rows having come in any order.
    void InRasterOrder()
    {
        if (anyOrder) {
            std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) {
                return a.second != b.second ? a.second < b.second : a.first < b.first;
            });
        }
    }

    std::int64_t count = 0;

private:
    // A band's rows hold about this many bytes (at least one row), the size
    // of the whole image's scan's bands.
    static constexpr std::int64_t kBandBytes = std::int64_t{1} << 20;

    ScanRule rule;
    const std::function<void()>& poll;
    std::vector<std::pair<std::int32_t, std::int32_t>>& points;
    ImageRowSink* copyTo;
    SpeckRowPoints* specks;  // null: every non-white pixel counts
    std::int32_t width = 0;
    std::int32_t components = 0;
    std::int32_t row = 0;  // rows that have come
    std::int32_t bandRows = 1;
    bool anyOrder = false;  // some came through RowAt
    std::vector<std::uint8_t> joined;  // a row that came as two halves, put together for the copy

    // A row's ends (columns, -1 without ink) and its non-white pixels.
    struct Ends {
        std::int32_t left = -1;
        std::int32_t right = -1;
        std::int64_t count = 0;
    };

    // Before the first row, and then before the first row of each band:
    // unlike the whole image's scan, which polls first as it enters its
    // second band, this one also polls once before it scans anything.
    void Poll()
    {
        if (poll && row % bandRows == 0) {
            poll();
        }
    }

    // Row `y`'s points and non-white pixels kept.
    void ScanRow(const std::uint8_t* pixels, std::int32_t y)
    {
        PixelScan scan(pixels, width, 1, components, std::ptrdiff_t{width} * components, rule, ScanStream::RowEnds);
        std::int32_t column = 0;
        std::int32_t ignored = 0;
        while (scan.Next(column, ignored)) {
            points.emplace_back(column, y);
        }
        count += scan.Passed();
    }

    // The ends of `columns` pixels taken as a row of their own.
    Ends HalfEnds(const std::uint8_t* pixels, std::int32_t columns) const
    {
        Ends ends;
        if (columns == 0) {
            return ends;
        }
        PixelScan scan(pixels, columns, 1, components, std::ptrdiff_t{columns} * components, rule, ScanStream::RowEnds);
        std::int32_t column = 0;
        std::int32_t ignored = 0;
        while (scan.Next(column, ignored)) {
            ends.left = ends.left < 0 ? column : ends.left;
            ends.right = column;
        }
        ends.count = scan.Passed();
        return ends;
    }
};

}  // namespace

bool RowByRowPoints::Load(const std::function<void()>& poll)
{
    ImageRowsFile file;
    return file.Open(inputPath) && Load(file, poll);
}

bool RowByRowPoints::Load(const ImageRowsFile& file, const std::function<void()>& poll, ImageRowSink* copyTo)
{
    points.clear();
    next = 0;
    count = 0;
    std::unique_ptr<SpeckRowPoints> specks;
    if (RejectsSpecks(rule)) {
        specks = std::make_unique<SpeckRowPoints>(rule, points);
    }
    ScannedRows rows(rule, poll, points, copyTo, specks.get());
    if (!file.Decode(rows, poll)) {
        points.clear();
        return false;
    }
    if (specks) {
        specks->Finish();
        count = specks->KeptPixels();
    } else {
        rows.InRasterOrder();
        count = rows.count;
    }
    return true;
}

PointPtr RowByRowPoints::Pop()
{
    if (next == points.size()) {
        return PointPtr();
    }
    const auto& point = points[next++];
    return std::allocate_shared<Point>(allocator, Point{static_cast<double>(point.first), static_cast<double>(point.second)});
}
