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

// One hull corner at a pixel: x the column, y the row.
struct VelkamoCorner {
    std::int32_t x;
    std::int32_t y;
};

inline bool operator==(const VelkamoCorner& a, const VelkamoCorner& b)
{
    return a.x == b.x && a.y == b.y;
}

// What the tool's run found, and how long its stages took.
struct VelkamoRunResult {
    std::int32_t points = 0;                // non-white pixels: the tool's "Points" line
    std::vector<VelkamoCorner> corners;     // the "Convex Points" line counts them
    // Ticks of the C library's clock(), raw: "Loading the file" (decoding),
    // "FindHull" (the scan and the hull, interleaved) and "Total ticks" (from
    // before loading to after the save, the drawing included).
    std::clock_t loadTicks = 0;
    std::clock_t hullTicks = 0;
    std::clock_t totalTicks = 0;
};

// The hull of pixels in memory.
struct VelkamoHullResult {
    std::int64_t points = 0;                // non-white pixels
    std::vector<VelkamoCorner> corners;
};

// Told about each stage of VelkamoDrawHull as soon as it is over, before the
// next one starts, so that a caller can report the stages of a run that then
// fails. The tool prints its report lines from here.
class VelkamoProgress {
public:
    // `stage` is "Loading the file" after decoding and "FindHull" after the
    // hull; `ticks` is the stage's clock() interval. May throw; the exception
    // then ends the run.
    virtual void StageDone(const char* stage, std::clock_t ticks) = 0;

protected:
    ~VelkamoProgress() = default;
};

// The version of the library linked in, "0.1.0" for instance; the same as
// VELKAMO_VERSION of the header it was built with.
const char* VelkamoVersion();

// The tool's whole run: decodes the image at inputPath (any format the
// tool reads), finds the hull of its non-white pixels, paints the outline in
// cyan (grey 178 in grey images) and saves the result as PNG at outputPath,
// replacing the file whole or leaving it as it was. `progress`, when given,
// hears of each stage as it ends. Throws VelkamoException with the tool's
// messages: "stbi error on loading the image:" and the decoder's reason,
// "Image file has no pixels", "Image file is too large", "PointLoader::Save:
// Cannot save image.". A path with a NUL byte in it throws
// std::invalid_argument before anything is read.
VelkamoRunResult VelkamoDrawHull(const std::string& inputPath, const std::string& outputPath,
                                 VelkamoProgress* progress = nullptr);

// The hull of a decoded image file's non-white pixels, without painting or
// saving anything. Throws VelkamoException with the loading messages of
// VelkamoDrawHull, std::invalid_argument for a path with a NUL byte.
VelkamoHullResult VelkamoHullOfFile(const std::string& inputPath);

// The hull of the non-white pixels of a caller's buffer, read in place and
// never written: `height` rows of `width` pixels, each pixel `components`
// bytes (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA) with no gap between the
// pixels of a row; row r starts at pixels + r * rowStride (bytes; rowStride is
// width * components for rows without gaps, larger for a slice of a larger
// image, negative for rows stored bottom first). Throws std::invalid_argument
// when pixels is null, width or height is below 1, or components is not 1 to
// 4. The caller keeps the buffer.
VelkamoHullResult VelkamoHullOfPixels(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                      std::int32_t components, std::ptrdiff_t rowStride);

// VelkamoHullOfPixels, and then the outline painted into the same buffer with
// exactly the pixels the tool paints into its output image.
VelkamoHullResult VelkamoDrawOutline(std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                     std::int32_t components, std::ptrdiff_t rowStride);

// The corners of a closed hull list as FindHull returns it (the closing entry
// left out), coordinates truncated to whole numbers. For FindHull over a
// caller's own PointQueue.
std::vector<VelkamoCorner> VelkamoCorners(const PointList& hull);
