// The library's operations: the tool's run sequence over PointLoader, and the
// hull of a caller's buffer over the same scan and painting.
#include "Velkamo.h"

#include "DrawLine.h"
#include "PixelScan.h"
#include "PointLoader.h"

#include <mutex>
#include <stdexcept>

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

// The decoder keeps the reason for a refused file in one place for the
// whole process, so files are decoded one at a time: runs on several threads
// then each get their own failure reason. Hull, painting and saving need no
// lock.
void LoadAlone(PointLoader& loader)
{
    static std::mutex decoder;
    const std::lock_guard<std::mutex> hold(decoder);
    loader.Load();
}

VelkamoHullResult HullOfScan(const PixelScan& scan, PointListPtr& hull)
{
    PixelPointQueue points(scan);
    hull = FindHull(points);
    VelkamoHullResult result;
    result.points = points.PointCount();
    result.corners = VelkamoCorners(*hull);
    return result;
}

}  // namespace

const char* VelkamoVersion()
{
    return VELKAMO_VERSION;
}

std::vector<VelkamoCorner> VelkamoCorners(const PointList& hull)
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

VelkamoRunResult VelkamoDrawHull(const std::string& inputPath, const std::string& outputPath,
                                 VelkamoProgress* progress)
{
    CheckPath(inputPath);
    CheckPath(outputPath);
    VelkamoRunResult result;
    const std::clock_t runStart = std::clock();
    PointLoader loader(inputPath, outputPath);

    const std::clock_t loadStart = std::clock();
    LoadAlone(loader);
    result.loadTicks = std::clock() - loadStart;
    if (progress != nullptr) {
        progress->StageDone("Loading the file", result.loadTicks);
    }

    const std::clock_t hullStart = std::clock();
    PointListPtr hull = FindHull(loader);
    result.hullTicks = std::clock() - hullStart;
    if (progress != nullptr) {
        progress->StageDone("FindHull", result.hullTicks);
    }

    result.corners = VelkamoCorners(*hull);
    DrawHullOn(*hull, loader);
    loader.Save();
    result.totalTicks = std::clock() - runStart;
    result.points = loader.PointCount();
    return result;
}

VelkamoHullResult VelkamoHullOfFile(const std::string& inputPath)
{
    CheckPath(inputPath);
    PointLoader loader(inputPath, std::string());
    LoadAlone(loader);
    PointListPtr hull = FindHull(loader);
    VelkamoHullResult result;
    result.points = loader.PointCount();
    result.corners = VelkamoCorners(*hull);
    return result;
}

VelkamoHullResult VelkamoHullOfPixels(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                      std::int32_t components, std::ptrdiff_t rowStride)
{
    CheckBuffer(pixels, width, height, components);
    PointListPtr hull;
    return HullOfScan(PixelScan(pixels, width, height, components, rowStride), hull);
}

VelkamoHullResult VelkamoDrawOutline(std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                     std::int32_t components, std::ptrdiff_t rowStride)
{
    CheckBuffer(pixels, width, height, components);
    PointListPtr hull;
    VelkamoHullResult result = HullOfScan(PixelScan(pixels, width, height, components, rowStride), hull);
    PixelCanvas canvas(pixels, width, height, components, rowStride);
    DrawHullOn(*hull, canvas);
    return result;
}
