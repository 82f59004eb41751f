// Velkamo as a library: the convex hull of an image's non-white pixels, as
// corners a program can use, from a file, from pixels already in memory or
// from a caller's own points. The command-line tool is one caller of this
// header; the Python module `velkamo` is another.
//
// Synopsis:
//
//     #include <velkamo/Velkamo.h>
//
//     // The tool's whole run: decode, hull, paint, save as PNG.
//     VelkamoRunResult run = VelkamoDrawHull("scan.jpg", "scan-hull.png");
//     for (const VelkamoCorner& corner : run.corners) { use(corner.x, corner.y); }
//
//     // The hull of a caller's pixels, read in place (RGB, rows without gaps),
//     // with pixels of 250 and more in red, green and blue taken for white.
//     VelkamoOptions options;
//     options.white = 250;
//     VelkamoHullResult hull = VelkamoHullOfPixels(rgb, width, height, 3, width * 3, options);
//
// Coordinates: x is the column, y the row, row 0 at the top and y growing
// downward. Corners are the hull's strict corners (points on an edge between
// two corners are left out), without repeating the first at the end, in
// clockwise order as seen on the image with y down; in the x-right, y-up
// convention of OpenCV, scipy and shapely that is counter-clockwise, with a
// positive shoelace area. The last corner is the rightmost point of the
// lowest row that has any. An image without points has no corners, a single
// point one, points on one line two.
//
// Background: with the default VelkamoOptions a colour pixel (RGB, RGBA) is
// white when red, green and blue are all 255, whatever its alpha, and a grey
// pixel (grey, grey and alpha) when its grey value is 255: the tool's rule.
// Every other pixel is a point, unless VelkamoOptions::minSpeck leaves it
// out as part of a speck.
//
// Failures: a run that cannot do its job throws VelkamoException with the
// tool's own message, the file it is about and the kind of failure (see
// VelkamoException.h). Arguments that describe no image, options out of
// range, points out of raster order and a path with a NUL byte throw
// std::invalid_argument. Memory exhaustion throws std::bad_alloc, which the
// tool reports as "Out of memory". Whatever a VelkamoProgress throws ends the
// call with that exception. Nothing is left allocated, and no file
// half-written, after any of them.
//
// Every function may run on several threads at once on different images;
// two calls must not paint into the same buffer at the same time.
//
// Link with the CMake package (find_package(Velkamo): Velkamo::velkamo, the
// shared library libvelkamo.so.0, or Velkamo::velkamo_static, the archive) or
// with pkg-config (velkamo; --static for the archive). Only names that begin
// with Velkamo (macros: VELKAMO_) are declared here.
#pragma once

#include "VelkamoApi.h"
#include "VelkamoException.h"
#include "VelkamoVersion.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// The largest VelkamoOptions::minSpeck taken.
#define VELKAMO_MAX_MIN_SPECK 1048576

// Which pixels are background. white and minAlpha are 0 to 255, minSpeck 0
// to VELKAMO_MAX_MIN_SPECK; any other value throws std::invalid_argument
// naming the field.
struct VelkamoOptions {
    // A pixel is background when its grey value, or each of its red, green
    // and blue values, is at least `white`.
    int white = 255;
    // A pixel of an image with alpha (2 or 4 components) is background when
    // its alpha is below `minAlpha`; 0 looks at no alpha.
    int minAlpha = 0;
    // Speck rejection: above 1, the pixels that the two rules above leave
    // non-white and that belong to an 8-connected group (pixels touching at
    // a side or a corner) of fewer than `minSpeck` of them are background
    // too: not points, not counted, not in the hull. 0 and 1 keep every
    // pixel. The image is still read in one pass, holding back only the
    // rows that an undecided group touches.
    int minSpeck = 0;
};

// The outline's paint for VelkamoDrawOutline: colour images take red, green
// and blue (alpha keeps its value), grey images take grey. The defaults are
// the tool's: cyan, and grey 178, the grey value of cyan.
struct VelkamoPaint {
    std::uint8_t red = 0;
    std::uint8_t green = 255;
    std::uint8_t blue = 255;
    std::uint8_t grey = 178;
};

// One hull corner at a pixel, or one of a caller's points: x the column, y
// the row.
struct VelkamoCorner {
    std::int32_t x;
    std::int32_t y;
};

inline bool operator==(const VelkamoCorner& a, const VelkamoCorner& b)
{
    return a.x == b.x && a.y == b.y;
}

// A hull: its corners (see above), then how many points it was made of.
struct VelkamoHullResult {
    std::vector<VelkamoCorner> corners;
    std::int64_t points = 0;                // points: non-background pixels, or the caller's
};

// What the tool's run found, in the order of VelkamoHullResult, and how long
// its stages took.
struct VelkamoRunResult {
    std::vector<VelkamoCorner> corners;     // the "Convex Points" line counts them
    std::int32_t points = 0;                // non-background pixels: the tool's "Points" line
    // The tool's report: ticks of the C library's clock(), raw, for
    // "Loading the file" (decoding), "FindHull" (the scan and the hull,
    // interleaved) and "Total ticks" (from before loading to after the save,
    // the drawing included). clock() counts the processor time of the whole
    // process on POSIX systems, all its threads together.
    std::clock_t loadTicks = 0;
    std::clock_t hullTicks = 0;
    std::clock_t totalTicks = 0;
    // The same intervals of this run alone: wall seconds of a steady clock,
    // on the calling thread.
    double loadSeconds = 0;
    double hullSeconds = 0;
    double totalSeconds = 0;
};

// Told of each stage of VelkamoDrawHull as it ends, and polled while any
// long call works, so that a caller can report a run's stages before it
// fails and stop a call part way.
class VELKAMO_API VelkamoProgress {
public:
    // `stage` is "Loading the file" after decoding and "FindHull" after the
    // hull, before the next stage starts; `ticks` is the stage's clock()
    // interval. The tool prints its report lines from here. Default: does
    // nothing.
    virtual void StageDone(const char* stage, std::clock_t ticks);
    // Called on the calling thread at least every 20 ms or so of work:
    // before and after decoding, while decoding (every few KiB the decoder
    // reads, between bands of rows, and every 20 ms while the open or a read
    // of a FIFO, a pipe or a device waits), between bands of rows of the
    // scan, and between the blocks of the saved file.
    // May throw any exception: the call then ends with it, releases
    // everything and leaves no output file behind. Default: does nothing.
    virtual void Poll();

protected:
    ~VelkamoProgress() = default;
};

// The version of the library linked in, "0.3.0" for instance; the same as
// VELKAMO_VERSION of the header it was built with.
VELKAMO_API const char* VelkamoVersion();

// The tool's whole run: decodes the image at inputPath (any format the
// tool reads), finds the hull of its points, paints the outline in cyan
// (grey 178 in grey images) and saves the result as PNG at outputPath,
// replacing the file whole or leaving it as it was. `progress`, when given,
// hears of each stage as it ends and is polled. Throws VelkamoException with
// the tool's messages: "stbi error on loading the image:" and the decoder's
// reason, "Image file has no pixels", "Image file is too large" (all with
// the input path), "PointLoader::Save: Cannot save image." (with the output
// path). The kinds: Open with the system's error number for an input that
// cannot be opened or read (ENOENT, EACCES, EISDIR for a directory, EIO for
// a failed read), Truncated for a file that ends before its image, whichever
// decoder noticed. A FIFO, a pipe or a device is read only as far as the
// image its first bytes declare allows: an endless one (/dev/zero) fails
// after a few MiB. A path with a NUL byte in it throws std::invalid_argument
// before anything is read.
VELKAMO_API VelkamoRunResult VelkamoDrawHull(const std::string& inputPath, const std::string& outputPath,
                                             const VelkamoOptions& options = {},
                                             VelkamoProgress* progress = nullptr);

// The hull of a decoded image file's points, without painting or saving
// anything. Throws VelkamoException with the loading messages of
// VelkamoDrawHull, std::invalid_argument for a path with a NUL byte.
VELKAMO_API VelkamoHullResult VelkamoHullOfFile(const std::string& inputPath, const VelkamoOptions& options = {},
                                                VelkamoProgress* progress = nullptr);

// The hull of the points of a caller's buffer, read in place and never
// written: `height` rows of `width` pixels, each pixel `components` bytes
// (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA) with no gap between the pixels
// of a row; row r starts at pixels + r * rowStride (bytes; rowStride is
// width * components for rows without gaps, larger for a slice of a larger
// image, negative for rows stored bottom first). Throws
// std::invalid_argument when pixels is null, width or height is below 1, or
// components is not 1 to 4. The caller keeps the buffer.
VELKAMO_API VelkamoHullResult VelkamoHullOfPixels(const std::uint8_t* pixels, std::int32_t width,
                                                  std::int32_t height, std::int32_t components,
                                                  std::ptrdiff_t rowStride, const VelkamoOptions& options = {},
                                                  VelkamoProgress* progress = nullptr);

// VelkamoHullOfPixels, and then the outline painted into the same buffer:
// with the default paint exactly the pixels the tool paints into its output
// image.
VELKAMO_API VelkamoHullResult VelkamoDrawOutline(std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                                 std::int32_t components, std::ptrdiff_t rowStride,
                                                 const VelkamoOptions& options = {},
                                                 const VelkamoPaint& paint = {},
                                                 VelkamoProgress* progress = nullptr);

// The hull of a caller's own points, `count` of them at `points`, in raster
// order: y never decreases, and within a row x strictly increases (so no
// point comes twice). Points out of that order throw std::invalid_argument
// whose message names the index of the first one out of order; so does a
// null `points` with a count above 0. The result's points is count.
VELKAMO_API VelkamoHullResult VelkamoHullOfPoints(const VelkamoCorner* points, std::size_t count);

// ---------------------------------------------------------------------------
// The measures of a hull, from its corners.
//
//     VelkamoHullResult hull = VelkamoHullOfFile("scan.png");
//     VelkamoMeasures measures = VelkamoMeasureHull(hull.corners);
//     double skew = measures.rect.angle;   // rotate by this to deskew
//
// The corners are those of the functions above, or any convex polygon's in
// the order of its outline, either way round, without repeating the first
// at the end (points on an edge and repeated corners do no harm; a polygon
// that is not convex gets its own area, perimeter and box, and a rectangle
// that need not be the least).

// A point anywhere in the plane: x along the columns, y down the rows.
struct VelkamoPlanePoint {
    double x = 0;
    double y = 0;
};

// The corners' smallest and largest x and y: the pixels of the box run from
// xmin to xmax and ymin to ymax, both included (xmax - xmin + 1 columns).
struct VelkamoBox {
    std::int32_t xmin = 0;
    std::int32_t ymin = 0;
    std::int32_t xmax = 0;
    std::int32_t ymax = 0;
};

// The rectangle of least area around the corners, found by rotating
// calipers over the hull's edges. `angle` is in degrees, in (-45, 45]: the
// angle from the x axis to the side called `width`, turning clockwise as
// seen on the image (y down), so `width` is the side nearer to horizontal
// and `height` the other. OpenCV's minAreaRect gives the same rectangle with
// an angle in (0, 90] measured the same way; above 45 it is this angle plus
// 90 with width and height swapped. To deskew, turn the image by `angle` as
// given: PIL's Image.rotate(angle) and OpenCV's getRotationMatrix2D(centre,
// angle, 1) both turn counter-clockwise on the image for a positive angle,
// which brings `width` level. The corners are the rectangle's top left once
// turned level, then the others in the hull's order: top right, bottom
// right, bottom left for corners clockwise on the image (the hull's, and
// corners without area), top left, bottom left, bottom right, top right for
// the other direction. Corners on one line give a rectangle along that line
// of zero height (of zero width for a line nearer to upright); one corner,
// or none, a rectangle of zero size at that corner (at 0, 0 for none) with
// angle 0.
struct VelkamoRotatedRect {
    VelkamoPlanePoint corners[4];
    double width = 0;
    double height = 0;
    double angle = 0;
};

// A hull's measures, in pixels:
// - area: the shoelace area in square pixels (the polygon through the
//   corners' pixel centres, not a count of pixels), exact: twice it is a
//   whole number, exact in a double below 2^53, which every image's hull
//   is; 0 below three corners;
// - perimeter: the length of the closed outline, its last edge back to the
//   first corner included: twice the distance for two corners, 0 for one
//   corner or none;
// - box: see VelkamoBox; all 0 without corners;
// - rect: see VelkamoRotatedRect.
struct VelkamoMeasures {
    double area = 0;
    double perimeter = 0;
    VelkamoBox box;
    VelkamoRotatedRect rect;
};

// The measures of `count` corners at `corners`. A null `corners` with a
// count above 0 throws std::invalid_argument.
VELKAMO_API VelkamoMeasures VelkamoMeasureHull(const VelkamoCorner* corners, std::size_t count);

inline VelkamoMeasures VelkamoMeasureHull(const std::vector<VelkamoCorner>& corners)
{
    return VelkamoMeasureHull(corners.data(), corners.size());
}
