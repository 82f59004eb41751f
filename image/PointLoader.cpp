#include "PointLoader.h"

#include "DebugOutput.h"
#include "ImageCodec.h"
#include "ImageSize.h"
#include "OutlineRows.h"
#include "RowByRowPoints.h"
#include "RowStore.h"
#include "SpeckPoints.h"
#include "VelkamoException.h"

#include <utility>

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
        const VelkamoErrorKind kind = systemError != 0 || reason == "can't fopen" ? VelkamoErrorKind::Open
                                      : DecodeFailureCutShort()                  ? VelkamoErrorKind::Truncated
                                      : reason == "too large"                    ? VelkamoErrorKind::TooLarge
                                                                                 : VelkamoErrorKind::Decode;
        throw VelkamoException("stbi error on loading the image:" + reason, kind, inputPath, systemError);
    }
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
    canvas = PixelCanvas(pixels, width, height, components, rowStride);
}

bool PointLoader::LoadRowByRow(const std::function<void()>& poll)
{
    if (stream != ScanStream::RowEnds || !PngSavesRowByRow()) {
        return false;
    }
    auto loaded = std::make_unique<Rows>(inputPath, rule);
    if (!loaded->file.Open(inputPath, kRowByRowFileShare)) {
        return false;
    }
    const ImageRowsFile& file = loaded->file;
    const double imageBytes = static_cast<double>(file.Width()) * file.Height() * file.Components();
    loaded->store = RowStore(static_cast<std::size_t>(imageBytes * kRowStoreShare));
    if (!loaded->points.Load(file, poll, &loaded->store)) {
        return false;
    }
    width = file.Width();
    height = file.Height();
    components = file.Components();
    loaded->outline = OutlineRuns(width, components);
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
