// The raster scan of a pixel buffer and the point stream made from it, shared
// by PointLoader (the decoded input) and by the library's hull of a caller's
// pixels. The scan only reads the buffer and never owns it.
//
// Buffer layout: `height` rows of `width` pixels, each pixel `components`
// bytes (1 grey, 2 grey+alpha, 3 RGB, 4 RGBA) with no gap between the pixels
// of a row; the first byte of row r is `pixels + r * rowStride`. A buffer
// without gaps between rows has rowStride == width * components; a slice of a
// larger image has a larger one, and a buffer stored bottom row first a
// negative one.
#pragma once

#include "Point.h"

#include <cstddef>
#include <cstdint>

// Which pixels are background; the defaults are the tool's own rule.
struct ScanRule {
    std::uint8_t white = 255;    // grey value, or each of red, green, blue, at least this: background
    std::uint8_t minAlpha = 0;   // in images with alpha: alpha below this is background
};

// Finds the non-white pixels, top row first, each row left to right. White:
// red, green and blue all 255, alpha not looked at; in grey images, grey 255.
class PixelScan {
public:
    // A scan over nothing: Next finds no pixel.
    PixelScan() = default;
    // Width, height and components must be at least 1 (components at most
    // 4); the buffer must hold the rows described above.
    PixelScan(const std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::int32_t components,
              std::ptrdiff_t rowStride, ScanRule rule = ScanRule{});

    // Moves past the next non-white pixel and gives its column and row.
    // False once the last pixel has been passed; after that it reads nothing
    // and keeps returning false.
    bool Next(std::int32_t& column, std::int32_t& row);

private:
    // Offset in the current run of the first non-white pixel at or after
    // `from`, or runBytes when there is none.
    std::ptrdiff_t NextNonWhite(std::ptrdiff_t from) const;

    // A run is a stretch of pixels without gaps: the whole buffer when its
    // rows follow each other without gaps, otherwise one row.
    const std::uint8_t* run = nullptr;
    std::ptrdiff_t runBytes = 0;
    std::ptrdiff_t offset = 0;       // byte offset in the run of the next pixel to test
    std::int32_t runRow = 0;         // image row at which the run begins
    std::int32_t runsLeft = 0;       // runs after the current one
    std::ptrdiff_t rowStride = 0;
    std::int32_t components = 1;
    std::ptrdiff_t rowBytes = 0;     // width * components
    std::int32_t rowInRun = 0;       // row, within the run, of the last pixel found
    std::ptrdiff_t rowEnd = 0;       // offset just past that row
};

// The non-white pixels of a scan as a PointQueue: each one a new Point
// (x column, y row) from a pool of the queue's own, which lives on while any
// of the points does.
class PixelPointQueue final : public PointQueue {
public:
    // A queue that yields nothing.
    PixelPointQueue() = default;
    explicit PixelPointQueue(const PixelScan& scan) : scan(scan), pointAllocator(MakePoolAllocator<Point>()) {}

    PointPtr Pop() override;

    // How many points Pop has yielded.
    std::int64_t PointCount() const { return pointCount; }

private:
    PixelScan scan;
    std::int64_t pointCount = 0;
    PoolAllocator<Point> pointAllocator;
};

// The outline's colour: red, green and blue in colour images, grey in grey
// ones. The defaults are the tool's: cyan, and in grey images the grey value
// of cyan as the decoder itself would compute it (77 r + 150 g + 29 b) / 256,
// so a grey output shows the outline as a colour one would after conversion.
struct OutlinePaint {
    std::uint8_t red = 0;
    std::uint8_t green = 255;
    std::uint8_t blue = 255;
    std::uint8_t grey = 178;
};

// Paints into a pixel buffer laid out as above, in the outline colour.
class PixelCanvas {
public:
    // A canvas without a buffer: Put refuses to paint.
    PixelCanvas() = default;
    PixelCanvas(std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::int32_t components,
                std::ptrdiff_t rowStride, OutlinePaint paint = OutlinePaint{})
        : pixels(pixels), width(width), height(height), components(components), rowStride(rowStride), paint(paint)
    {
    }

    // Paints a horizontal or vertical run in the outline colour (cyan, 0,
    // 255, 255, in colour images and grey 178 in grey ones unless the canvas
    // was given another); alpha keeps its value.
    // Vertical at column x1 from row y1 to y2 when x1 == x2, otherwise
    // horizontal on row y1 from column x1 to x2; both ends are painted.
    // Coordinates must lie inside the image. Throws VelkamoException "Put:
    // Image is not loaded" before painting anything when there is no buffer.
    void Put(double x1, double y1, double x2, double y2);

private:
    std::uint8_t* pixels = nullptr;
    // Only Put's assertion reads the size: callers keep to the image.
    [[maybe_unused]] std::int32_t width = 0;
    [[maybe_unused]] std::int32_t height = 0;
    std::int32_t components = 0;
    std::ptrdiff_t rowStride = 0;
    OutlinePaint paint;
};
