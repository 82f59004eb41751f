// Velkamo as a library: the convex hull of an image's non-white pixels, as
// corners a program can use, from a file or from pixels already in memory.
// The command-line tool is one caller of this header; the Python module
// `velkamo` is another.
//
// Synopsis:
//
//     #include <velkamo/Velkamo.h>
//
//     // The tool's whole run: decode, hull, paint, save as PNG.
//     VelkamoRunResult run = VelkamoDrawHull("scan.jpg", "scan-hull.png");
//     for (const VelkamoCorner& corner : run.corners) { use(corner.x, corner.y); }
//
//     // The hull of a caller's pixels, read in place (RGB, rows without gaps).
//     VelkamoHullResult hull = VelkamoHullOfPixels(rgb, width, height, 3, width * 3);
//
// Coordinates: x is the column, y the row, row 0 at the top and y growing
// downward. Corners are the hull's strict corners (points on an edge between
// two corners are left out), clockwise as seen on the image, in the order the
// hull list holds them, without repeating the first at the end: the last
// corner is the rightmost non-white pixel of the lowest row that has any. An
// image without non-white pixels has no corners, a single pixel one, pixels
// on one line two.
//
// White: a colour pixel (RGB, RGBA) is white when red, green and blue are all
// 255, whatever its alpha; a grey pixel (grey, grey and alpha) when its grey
// value is 255. Every other pixel is a point.
//
// Failures: a run that cannot do its job throws VelkamoException with the
// tool's own message (see VelkamoDrawHull). A buffer that does not describe an
// image, or a path with a NUL byte, throws std::invalid_argument. Memory exhaustion throws std::bad_alloc,
// which the tool reports as "Out of memory". Nothing is left allocated, and
// no file half-written, after any of them.
//
// Every function may run on several threads at once on different images;
// files are decoded one at a time (the rest of a run is not held up), and two
// calls must not paint into the same buffer at the same time.
//
// Link with the CMake package (find_package(Velkamo), target
// Velkamo::velkamo) or pkg-config (velkamo).
#pragma once

#include "FindHull.h"
#include "VelkamoException.h"
#include "VelkamoVersion.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct VelkamoOptions {
    int white = 255;
    int minAlpha = 0;
};

struct VelkamoPaint {
    std::uint8_t red = 0, green = 255, blue = 255;
    std::uint8_t grey = 178;
};

struct VelkamoCorner {
    std::int32_t x;
    std::int32_t y;
};

inline bool operator==(const VelkamoCorner& a, const VelkamoCorner& b)
{
    return a.x == b.x && a.y == b.y;
}

struct VelkamoRunResult {
    std::vector<VelkamoCorner> corners;
    std::int32_t points = 0;
    std::clock_t loadTicks = 0;
    std::clock_t hullTicks = 0;
    std::clock_t totalTicks = 0;
    double loadSeconds = 0, hullSeconds = 0, totalSeconds = 0;
};

struct VelkamoHullResult {
    std::vector<VelkamoCorner> corners;
    std::int64_t points = 0;
};

class VelkamoProgress {
public:
    virtual void StageDone(const char* /*stage*/, std::clock_t /*ticks*/) {}
    virtual void Poll() {}

protected:
    ~VelkamoProgress() = default;
};

const char* VelkamoVersion();

VelkamoRunResult VelkamoDrawHull(const std::string& inputPath, const std::string& outputPath,
                                 const VelkamoOptions& options = {}, VelkamoProgress* progress = nullptr);
VelkamoRunResult VelkamoDrawHull(const std::string& inputPath, const std::string& outputPath,
                                 VelkamoProgress* progress);
VelkamoHullResult VelkamoHullOfFile(const std::string& inputPath, const VelkamoOptions& options = {},
                                    VelkamoProgress* progress = nullptr);
VelkamoHullResult VelkamoHullOfPixels(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                      std::int32_t components, std::ptrdiff_t rowStride,
                                      const VelkamoOptions& options = {}, VelkamoProgress* progress = nullptr);
VelkamoHullResult VelkamoDrawOutline(std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                     std::int32_t components, std::ptrdiff_t rowStride,
                                     const VelkamoOptions& options = {}, const VelkamoPaint& paint = {},
                                     VelkamoProgress* progress = nullptr);

std::vector<VelkamoCorner> VelkamoCorners(const PointList& hull);
