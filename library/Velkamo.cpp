// The library's operations: the tool's run sequence over PointLoader, the
// hull of a caller's buffer over the same scan and painting, and the hull of
// a caller's points.
#include "Velkamo.h"

#include "DrawLine.h"
#include "FindHull.h"
#include "PixelScan.h"
#include "PointLoader.h"
#include "RowByRowPoints.h"
#include "SpeckFilter.h"
#include "SpeckPoints.h"

#include <chrono>
#include <iterator>
#include <stdexcept>
#include <string>

static_assert(VELKAMO_MAX_MIN_SPECK == SpeckFilter::kMaxMinPixels, "the public limit is the filter's");

namespace {

// Refuses a buffer that does not describe an image, before it is read.
void CheckBuffer(const void* pixels, std::int32_t width, std::int32_t height, std::int32_t components)
{
    if (pixels == nullptr) {
        throw std::invalid_argument("Velkamo: the pixel buffer is null");
    }
    if (width < 1 || height < 1) {
        throw std::invalid_argument("Velkamo: an image needs a width and height of at least 1, got " +
                                    std::to_string(width) + " x " + std::to_string(height));
    }
    if (components < 1 || components > 4) {
        throw std::invalid_argument("Velkamo: an image has 1 to 4 components a pixel, got " +
                                    std::to_string(components));
    }
}

// A path with a NUL byte in it would open the file named by its part before
// the NUL, which is not the file the caller named.
void CheckPath(const std::string& path)
{
    if (path.find('\0') != std::string::npos) {
        throw std::invalid_argument("Velkamo: a path holds a NUL byte");
    }
}

std::uint8_t OptionByte(int value, const char* name)
{
    if (value < 0 || value > 255) {
        throw std::invalid_argument(std::string("Velkamo: ") + name + " is 0 to 255, got " + std::to_string(value));
    }
    return static_cast<std::uint8_t>(value);
}

// The options as the scan's rule, refused when a value is out of range.
ScanRule RuleOf(const VelkamoOptions& options)
{
    ScanRule rule;
    rule.white = OptionByte(options.white, "white");
    rule.minAlpha = OptionByte(options.minAlpha, "minAlpha");
    if (options.minSpeck < 0 || options.minSpeck > VELKAMO_MAX_MIN_SPECK) {
        throw std::invalid_argument("Velkamo: minSpeck is 0 to " + std::to_string(VELKAMO_MAX_MIN_SPECK) + ", got " +
                                    std::to_string(options.minSpeck));
    }
    rule.minSpeck = options.minSpeck;
    return rule;
}

std::function<void()> PollOf(VelkamoProgress* progress)
{
    if (progress == nullptr) {
        return {};
    }
    return [progress] { progress->Poll(); };
}

void Poll(VelkamoProgress* progress)
{
    if (progress != nullptr) {
        progress->Poll();
    }
}

// The corners of a closed hull list as FindHull returns it, the closing
// entry left out.
std::vector<VelkamoCorner> CornersOf(const PointList& hull)
{
    std::vector<VelkamoCorner> corners;
    if (hull.empty()) {
        return corners;
    }
    corners.reserve(hull.size() - 1);
    for (auto entry = hull.begin(), closing = std::prev(hull.end()); entry != closing; ++entry) {
        corners.push_back({static_cast<std::int32_t>((*entry)->x), static_cast<std::int32_t>((*entry)->y)});
    }
    return corners;
}

// The scan of a buffer and its hull, the progress polled as the scan goes.
PointListPtr HullOfBuffer(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                          std::int32_t components, std::ptrdiff_t rowStride, ScanRule rule,
                          VelkamoProgress* progress, std::int64_t& points)
{
    const PixelScan scan(pixels, width, height, components, rowStride, rule);
    if (RejectsSpecks(rule)) {
        SpeckPointQueue queue(scan, rule.minSpeck);
        queue.PollEvery(PollOf(progress));
        PointListPtr hull = FindHull(queue);
        points = queue.PointCount();
        return hull;
    }
    PixelPointQueue queue(scan);
    queue.PollEvery(PollOf(progress));
    PointListPtr hull = FindHull(queue);
    points = queue.PointCount();
    return hull;
}

// The hull of a loaded image, the loader itself the queue FindHull pulls
// its points from.
PointListPtr HullOfLoaded(PointLoader& loader, VelkamoProgress* progress)
{
    loader.PollWhileScanning(PollOf(progress));
    return FindHull(loader);
}

// A caller's points in raster order as a PointQueue, each a new Point from
// a pool of the queue's own.
class CornerQueue final : public PointQueue {
public:
    CornerQueue(const VelkamoCorner* points, std::size_t count)
        : next(points), end(points + count), allocator(MakePoolAllocator<Point>())
    {
    }

    PointPtr Pop() override
    {
        if (next == end) {
            return PointPtr();
        }
        const VelkamoCorner& point = *next++;
        return std::allocate_shared<Point>(allocator, Point{static_cast<double>(point.x), static_cast<double>(point.y)});
    }

private:
    const VelkamoCorner* next;
    const VelkamoCorner* end;
    PoolAllocator<Point> allocator;
};

std::string PointText(const VelkamoCorner& point)
{
    return "(" + std::to_string(point.x) + ", " + std::to_string(point.y) + ")";
}

// The hull walk relies on raster order; any other order would give a
// polygon that is not the hull, without a word.
void CheckRasterOrder(const VelkamoCorner* points, std::size_t count)
{
    if (points == nullptr && count > 0) {
        throw std::invalid_argument("Velkamo: the point array is null");
    }
    for (std::size_t i = 1; i < count; ++i) {
        const VelkamoCorner& before = points[i - 1];
        const VelkamoCorner& point = points[i];
        if (point.y < before.y || (point.y == before.y && point.x <= before.x)) {
            throw std::invalid_argument("Velkamo: point " + std::to_string(i) + " " + PointText(point) +
                                        " is not in raster order after point " + std::to_string(i - 1) + " " +
                                        PointText(before) +
                                        " (y never decreases, and within a row x strictly increases)");
        }
    }
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void VelkamoProgress::StageDone(const char* /*stage*/, std::clock_t /*ticks*/) {}

void VelkamoProgress::Poll() {}

const char* VelkamoVersion()
{
    return VELKAMO_VERSION;
}

VelkamoRunResult VelkamoDrawHull(const std::string& inputPath, const std::string& outputPath,
                                 const VelkamoOptions& options, VelkamoProgress* progress)
{
    CheckPath(inputPath);
    CheckPath(outputPath);
    const ScanRule rule = RuleOf(options);
    VelkamoRunResult result;
    const auto runStart = std::chrono::steady_clock::now();
    const std::clock_t runTicks = std::clock();
    PointLoader loader(inputPath, outputPath, rule);

    Poll(progress);
    const auto loadStart = std::chrono::steady_clock::now();
    const std::clock_t loadTicks = std::clock();
    if (!loader.LoadRowByRow(PollOf(progress))) {
        loader.Load(PollOf(progress));
    }
    result.loadTicks = std::clock() - loadTicks;
    result.loadSeconds = SecondsSince(loadStart);
    if (progress != nullptr) {
        progress->StageDone("Loading the file", result.loadTicks);
    }
    Poll(progress);

    const auto hullStart = std::chrono::steady_clock::now();
    const std::clock_t hullTicks = std::clock();
    PointListPtr hull = HullOfLoaded(loader, progress);
    result.hullTicks = std::clock() - hullTicks;
    result.hullSeconds = SecondsSince(hullStart);
    if (progress != nullptr) {
        progress->StageDone("FindHull", result.hullTicks);
    }

    result.corners = CornersOf(*hull);
    DrawHullOn(*hull, loader);
    loader.Save(PollOf(progress));
    result.totalTicks = std::clock() - runTicks;
    result.totalSeconds = SecondsSince(runStart);
    result.points = loader.PointCount();
    return result;
}

VelkamoHullResult VelkamoHullOfFile(const std::string& inputPath, const VelkamoOptions& options,
                                    VelkamoProgress* progress)
{
    CheckPath(inputPath);
    Poll(progress);
    // Only the hull is wanted: a PNG file that the fast path takes is
    // decoded and scanned row by row, without the whole image in memory;
    // any other file, or one found damaged on the way, is loaded whole,
    // which gives its hull or its failure as always.
    RowByRowPoints rows(inputPath, RuleOf(options));
    if (rows.Load(PollOf(progress))) {
        Poll(progress);
        VelkamoHullResult result;
        result.corners = CornersOf(*FindHull(rows));
        result.points = rows.PointCount();
        return result;
    }
    PointLoader loader(inputPath, std::string(), RuleOf(options));
    loader.Load(PollOf(progress));
    Poll(progress);
    VelkamoHullResult result;
    const PointListPtr hull = HullOfLoaded(loader, progress);
    result.corners = CornersOf(*hull);
    result.points = loader.PointCount();
    return result;
}

VelkamoHullResult VelkamoHullOfPixels(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                      std::int32_t components, std::ptrdiff_t rowStride,
                                      const VelkamoOptions& options, VelkamoProgress* progress)
{
    CheckBuffer(pixels, width, height, components);
    VelkamoHullResult result;
    const PointListPtr hull =
        HullOfBuffer(pixels, width, height, components, rowStride, RuleOf(options), progress, result.points);
    result.corners = CornersOf(*hull);
    return result;
}

VelkamoHullResult VelkamoDrawOutline(std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                     std::int32_t components, std::ptrdiff_t rowStride,
                                     const VelkamoOptions& options, const VelkamoPaint& paint,
                                     VelkamoProgress* progress)
{
    CheckBuffer(pixels, width, height, components);
    VelkamoHullResult result;
    const PointListPtr hull =
        HullOfBuffer(pixels, width, height, components, rowStride, RuleOf(options), progress, result.points);
    result.corners = CornersOf(*hull);
    PixelCanvas canvas(pixels, width, height, components, rowStride,
                       OutlinePaint{paint.red, paint.green, paint.blue, paint.grey});
    DrawHullOn(*hull, canvas);
    return result;
}

VelkamoHullResult VelkamoHullOfPoints(const VelkamoCorner* points, std::size_t count)
{
    CheckRasterOrder(points, count);
    CornerQueue queue(points, count);
    VelkamoHullResult result;
    result.corners = CornersOf(*FindHull(queue));
    result.points = static_cast<std::int64_t>(count);
    return result;
}
