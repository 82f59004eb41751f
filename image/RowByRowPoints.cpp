#include "RowByRowPoints.h"

#include "ImageCodec.h"
#include "ImageSize.h"
#include "SpeckPoints.h"

#include <algorithm>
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
        bandRows = static_cast<std::int32_t>(std::max<std::int64_t>(1, kBandBytes / rowBytes));
        return copyTo == nullptr || copyTo->Start(w, h, c);
    }

    bool Row(const std::uint8_t* pixels) override
    {
        // Before the first row, and then before the first row of each band:
        // unlike the whole image's scan, which polls first as it enters its
        // second band, this one also polls once before it scans anything.
        if (poll && row % bandRows == 0) {
            poll();
        }
        if (specks != nullptr) {
            specks->Row(pixels, width, components);
        } else {
            PixelScan scan(pixels, width, 1, components, std::ptrdiff_t{width} * components, rule,
                           ScanStream::RowEnds);
            std::int32_t column = 0;
            std::int32_t ignored = 0;
            while (scan.Next(column, ignored)) {
                points.emplace_back(column, row);
            }
            count += scan.Passed();
        }
        ++row;
        return copyTo == nullptr || copyTo->Row(pixels);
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
    std::int32_t row = 0;
    std::int32_t bandRows = 1;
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
