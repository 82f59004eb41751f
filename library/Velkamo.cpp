// The library's operations: the tool's run sequence over PointLoader, and the
// hull of a caller's buffer over the same scan and painting.
#include "Velkamo.h"

#include "DrawLine.h"
#include "PixelScan.h"
#include "PointLoader.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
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

ScanRule RuleOf(const VelkamoOptions& options)
{
    if (options.white < 0 || options.white > 255) {
        throw std::invalid_argument("Velkamo: white must be 0 to 255, got " + std::to_string(options.white));
    }
    if (options.minAlpha < 0 || options.minAlpha > 255) {
        throw std::invalid_argument("Velkamo: minAlpha must be 0 to 255, got " + std::to_string(options.minAlpha));
    }
    return ScanRule{static_cast<std::uint8_t>(options.white), static_cast<std::uint8_t>(options.minAlpha)};
}

class PolledQueue final : public PointQueue {
public:
    PolledQueue(PointQueue& inner, VelkamoProgress* progress) : inner(inner), progress(progress) {}
    PointPtr Pop() override
    {
        if (progress != nullptr && (++pops & 4095) == 0) {
            progress->Poll();
        }
        return inner.Pop();
    }

private:
    PointQueue& inner;
    VelkamoProgress* progress;
    unsigned pops = 0;
};

void LoadKinded(PointLoader& loader, const std::string& path)
{
    try {
        LoadAlone(loader);
    } catch (const VelkamoException& error) {
        const std::string message = error.what();
        VelkamoErrorKind kind = VelkamoErrorKind::Decode;
        int openError = 0;
        if (message.find("can't fopen") != std::string::npos) {
            kind = VelkamoErrorKind::Open;
            std::FILE* probe = std::fopen(path.c_str(), "rb");
            openError = probe == nullptr ? errno : 0;
            if (probe != nullptr) {
                std::fclose(probe);
            }
        } else if (message == "Image file has no pixels") {
            kind = VelkamoErrorKind::NoPixels;
        } else if (message == "Image file is too large") {
            kind = VelkamoErrorKind::TooLarge;
        }
        throw VelkamoException(message, kind, path, kind == VelkamoErrorKind::Open ? openError : 0);
    }
}

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

VelkamoHullResult HullOfScan(const PixelScan& scan, PointListPtr& hull, VelkamoProgress* progress)
{
    PixelPointQueue points(scan);
    PolledQueue polled(points, progress);
    hull = FindHull(polled);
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
    return VelkamoDrawHull(inputPath, outputPath, VelkamoOptions{}, progress);
}

VelkamoRunResult VelkamoDrawHull(const std::string& inputPath, const std::string& outputPath,
                                 const VelkamoOptions& options, VelkamoProgress* progress)
{
    CheckPath(inputPath);
    CheckPath(outputPath);
    const ScanRule rule = RuleOf(options);
    VelkamoRunResult result;
    const std::clock_t runStart = std::clock();
    const auto wallStart = std::chrono::steady_clock::now();
    PointLoader loader(inputPath, outputPath);
    loader.SetRule(rule);

    const std::clock_t loadStart = std::clock();
    LoadKinded(loader, inputPath);
    result.loadTicks = std::clock() - loadStart;
    result.loadSeconds = Since(wallStart);
    if (progress != nullptr) {
        progress->StageDone("Loading the file", result.loadTicks);
    }

    const std::clock_t hullStart = std::clock();
    const auto wallHull = std::chrono::steady_clock::now();
    PolledQueue polled(loader, progress);
    PointListPtr hull = FindHull(polled);
    result.hullTicks = std::clock() - hullStart;
    result.hullSeconds = Since(wallHull);
    if (progress != nullptr) {
        progress->StageDone("FindHull", result.hullTicks);
    }

    result.corners = VelkamoCorners(*hull);
    DrawHullOn(*hull, loader);
    try {
        loader.Save();
    } catch (const VelkamoException& error) {
        const int saveError = errno;
        throw VelkamoException(error.what(), VelkamoErrorKind::Save, outputPath, saveError);
    }
    result.totalTicks = std::clock() - runStart;
    result.totalSeconds = Since(wallStart);
    result.points = loader.PointCount();
    return result;
}

VelkamoHullResult VelkamoHullOfFile(const std::string& inputPath, const VelkamoOptions& options,
                                    VelkamoProgress* progress)
{
    CheckPath(inputPath);
    PointLoader loader(inputPath, std::string());
    loader.SetRule(RuleOf(options));
    LoadKinded(loader, inputPath);
    PolledQueue polled(loader, progress);
    PointListPtr hull = FindHull(polled);
    VelkamoHullResult result;
    result.points = loader.PointCount();
    result.corners = VelkamoCorners(*hull);
    return result;
}

VelkamoHullResult VelkamoHullOfPixels(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                      std::int32_t components, std::ptrdiff_t rowStride,
                                      const VelkamoOptions& options, VelkamoProgress* progress)
{
    CheckBuffer(pixels, width, height, components);
    PointListPtr hull;
    return HullOfScan(PixelScan(pixels, width, height, components, rowStride, RuleOf(options)), hull, progress);
}

VelkamoHullResult VelkamoDrawOutline(std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                     std::int32_t components, std::ptrdiff_t rowStride,
                                     const VelkamoOptions& options, const VelkamoPaint& paint,
                                     VelkamoProgress* progress)
{
    CheckBuffer(pixels, width, height, components);
    PointListPtr hull;
    VelkamoHullResult result =
        HullOfScan(PixelScan(pixels, width, height, components, rowStride, RuleOf(options)), hull, progress);
    PixelCanvas canvas(pixels, width, height, components, rowStride);
    canvas.SetPaint(paint.red, paint.green, paint.blue, paint.grey);
    DrawHullOn(*hull, canvas);
    return result;
}
