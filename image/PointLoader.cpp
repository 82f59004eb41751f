/*
 * Feeds an image's non-white pixels to the hull as points, then paints the outline and saves a
 * PNG, by one of two routes. Load decodes the whole image into one buffer, which the scan reads
 * and the canvas paints. LoadRowByRow takes the points from a row-by-row decode, keeps rows in a
 * store of limited size and records the outline as runs. Whether `rows` is set picks the route in
 * Pop, PointCount, Put and Save. The order is load, Pop until empty, Put, then Save.
 */
#include "PointLoader.h"

#include "DebugOutput.h"
#include "ImageCodec.h"
#include "ImageSize.h"
#include "OutlineRows.h"
#include "RowByRowPoints.h"
#include "RowStore.h"
#include "SpeckPoints.h"
#include "VelkamoException.h"

#include <cstddef>
#include <utility>

namespace {

// The rows of a sequential JPEG on their way to the store, for
// LoadRowByRow: the decode stops as soon as the store gives up or holds
// more than its share of the rows decoded so far, and a sixteenth of its
// limit besides. A picture, whose rows keep poorly, then costs the decode
// of a few of its rows before it is loaded whole, rather than a second
// decode at the save.
class StoreWhileCompact final : public ImageRowSink {
public:
    StoreWhileCompact(RowStore& store, double share) : store(store), share(share) {}

    bool Start(std::int32_t width, std::int32_t height, std::int32_t components) override
    {
        rowBytes = static_cast<double>(width) * components;
        // The slack lets a few costly rows at the top pass. For 1000 x 1600 pixels of 3 bytes it
        // is 300,000 * share, what 100 rows are allowed, so after 50 rows the store may hold
        // 450,000 * share bytes.
        slack = rowBytes * height * share / 16;
        return store.Start(width, height, components);
    }

    bool Row(const std::uint8_t* pixels) override
    {
        store.Row(pixels);
        ++rows;
        return store.Keeping() && static_cast<double>(store.Size()) <= rowBytes * rows * share + slack;
    }

private:
    RowStore& store;
    double share;
    double rowBytes = 0;
    double slack = 0;
    double rows = 0;
};

}  // namespace

// The state of the row-by-row route. The store and the outline start with zero sizes and are
// replaced once the file's header has given the real ones.
struct PointLoader::Rows {
    Rows(const std::string& inputPath, ScanRule rule) : points(inputPath, rule) {}

    ImageRowsFile file;
    RowByRowPoints points;
    RowStore store{0};
    OutlineRuns outline{0, 0};
};

PointLoader::PointLoader(std::string inputPath, std::string outputPath, ScanRule rule, ScanStream stream)
    : inputPath(std::move(inputPath)), outputPath(std::move(outputPath)), rule(rule), stream(stream)
{
}

PointLoader::~PointLoader()
{
    if (pixels != nullptr) {
        FreeDecodedImage(pixels);
    }
}

void PointLoader::Load(const std::function<void()>& poll)
{
    pixels = DecodeImage(inputPath, width, height, components, poll);
    if (pixels == nullptr) {
        const std::string reason = DecodeFailureReason();
        const int systemError = DecodeFailureSystemError();
        DebugOutput(reason.c_str());
        // The first match wins: a system error makes the kind Open even if the data was also cut
        // short. The reasons are compared as exact text, so they must match the decoder's wording.
        const VelkamoErrorKind kind = systemError != 0 || reason == "can't fopen" ? VelkamoErrorKind::Open
                                      : DecodeFailureCutShort()                  ? VelkamoErrorKind::Truncated
                                      : reason == "too large"                    ? VelkamoErrorKind::TooLarge
                                                                                 : VelkamoErrorKind::Decode;
        throw VelkamoException("stbi error on loading the image:" + reason, kind, inputPath, systemError);
    }
    // The buffer already belongs to `pixels` here, so the destructor frees it when this check or
    // the next one throws.
    if (width == 0 || height == 0) {
        throw VelkamoException("Image file has no pixels", VelkamoErrorKind::NoPixels, inputPath);
    }
    if (ImageByteCount(width, height, components) < 0) {
        throw VelkamoException("Image file is too large", VelkamoErrorKind::TooLarge, inputPath);
    }
    const std::ptrdiff_t rowStride = width * components;
    const PixelScan scan(pixels, width, height, components, rowStride, rule, stream);
    if (RejectsSpecks(rule)) {
        specks = std::make_unique<SpeckPointQueue>(scan, rule.minSpeck);
    } else {
        points = PixelPointQueue(scan);
    }
    // The canvas paints into the buffer that the scan reads, so Put belongs after the last Pop:
    // under the default rule a painted pixel counts as non-white.
    canvas = PixelCanvas(pixels, width, height, components, rowStride);
}

bool PointLoader::LoadRowByRow(const std::function<void()>& poll)
{
    if (stream != ScanStream::RowEnds || !PngSavesRowByRow()) {
        return false;
    }
    // Built in a local, so that each early return of false leaves the loader's members as they
    // were and Load can still be called.
    auto loaded = std::make_unique<Rows>(inputPath, rule);
    // A JPEG file costs as much to decode again as the first time: only a
    // sequential one whose rows all keep in the store is taken.
    if (!loaded->file.Open(inputPath, kRowByRowFileShare, true)) {
        return false;
    }
    const bool jpeg = loaded->file.SequentialJpeg();
    const ImageRowsFile& file = loaded->file;
    const double imageBytes = static_cast<double>(file.Width()) * file.Height() * file.Components();
    loaded->store = RowStore(static_cast<std::size_t>(imageBytes * kRowStoreShare));
    StoreWhileCompact compact(loaded->store, kRowStoreShare);
    // A JPEG must end with a complete store; any other file may overrun it, and Save then decodes
    // that file again.
    if (!loaded->points.Load(file, poll, jpeg ? static_cast<ImageRowSink*>(&compact) : &loaded->store) ||
        (jpeg && !loaded->store.Complete())) {
        return false;
    }
    width = file.Width();
    height = file.Height();
    components = file.Components();
    loaded->outline = OutlineRuns(width, components);
    // Set last, since this switches the other methods to this route. Moving the pointer leaves the
    // Rows object at its address, so references into it stay valid.
    rows = std::move(loaded);
    return true;
}

PointPtr PointLoader::Pop()
{
    if (rows) {
        return rows->points.Pop();
    }
    return specks ? specks->Pop() : points.Pop();
}

// Call this after Load, which replaces the queue and any poll set on it. On the row-by-row route
// `poll` is dropped, as LoadRowByRow was given its own.
void PointLoader::PollWhileScanning(std::function<void()> poll)
{
    if (specks) {
        specks->PollEvery(std::move(poll));
    } else if (!rows) {
        points.PollEvery(std::move(poll));
    }
}

std::int32_t PointLoader::PointCount() const
{
    // PixelPointQueue counts as it scans, so its number covers the whole image only once Pop has
    // returned an empty handle.
    return static_cast<std::int32_t>(rows     ? rows->points.PointCount()
                                     : specks ? specks->PointCount()
                                              : points.PointCount());
}

void PointLoader::Put(double x1, double y1, double x2, double y2)
{
    if (rows) {
        rows->outline.Put(x1, y1, x2, y2);
    } else {
        canvas.Put(x1, y1, x2, y2);
    }
}

void PointLoader::Save(const std::function<void()>& betweenBlocks) const
{
    int systemError = 0;
    const bool saved =
        rows ? EncodePngRows(
                   outputPath, width, height, components,
                   [this](ImageRowSink& out) {
                       // The store's rows are painted where they are; a
                       // decoder's, in a copy.
                       rows->outline.Rewind();
                       // The runs are only stepped through forwards, hence the rewind before a
                       // replay. Without a complete store the input file is read again, so it must
                       // still be there unchanged.
                       if (rows->store.Complete()) {
                           return rows->store.Replay(out, &rows->outline);
                       }
                       PaintedRows painted(rows->outline, out);
                       return rows->file.Decode(painted);
                   },
                   betweenBlocks, &systemError)
             : EncodePng(outputPath, width, height, components, pixels, betweenBlocks, &systemError);
    if (!saved) {
        throw VelkamoException("PointLoader::Save: Cannot save image.", VelkamoErrorKind::Save, outputPath, systemError);
    }
}
