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
#include "SpeckFilter.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Which pixels are background; the defaults are the tool's own rule.
struct ScanRule {
    std::uint8_t white = 255;    // grey value, or each of red, green, blue, at least this: background
    std::uint8_t minAlpha = 0;   // in images with alpha: alpha below this is background
    // Above 1: the non-white pixels of an 8-connected group of fewer pixels
    // than this are background too. PixelScan itself does not look at it;
    // the point queues over a scan do (SpeckPointQueue, RowByRowPoints,
    // PointLoader).
    std::int32_t minSpeck = 0;
};

// Whether a rule leaves specks out.
inline bool RejectsSpecks(const ScanRule& rule)
{
    return rule.minSpeck > 1;
}

// Which of the non-white pixels a scan gives. Every non-white pixel of a row
// that lies strictly between the row's leftmost and rightmost one is on the
// segment joining them, so it can never be a strict corner of the hull: the
// hull needs only each row's two ends. The full stream gives every one.
enum class ScanStream {
    RowEnds,     // each row's leftmost and rightmost non-white pixel (one when they are the same)
    EveryPixel,  // every non-white pixel
};

// The rule as the constants of the scan's tests, made once for a scan.
struct ScanInkTest {
    std::uint8_t white = 255;
    std::uint8_t minAlpha = 0;
    std::uint64_t ignored = 0;     // 0xFF in the alpha bytes when alpha is not looked at
    std::uint64_t threshold = 0;   // the word test's per-byte constant
    std::uint64_t alphaHigh = 0;   // 0x80 in the alpha bytes
};

// The searches of one row, chosen for the rule and the component count when
// a scan is made: the byte offsets in the row of the first and the last
// non-white pixel in [from, end), -1 when there is none, and how many
// non-white pixels lie in [from, end). `from` and `end` are pixel boundaries;
// the searches read only that stretch, the count also up to components - 1
// bytes after it.
struct ScanSearches {
    using Find = std::ptrdiff_t (*)(const std::uint8_t* row, std::ptrdiff_t from, std::ptrdiff_t end,
                                    const ScanInkTest& test);
    using Count = std::int64_t (*)(const std::uint8_t* row, std::ptrdiff_t from, std::ptrdiff_t end,
                                   const ScanInkTest& test);
    Find first = nullptr;
    Find last = nullptr;
    Count count = nullptr;
    // The runs of non-white pixels of a row of `end` bytes, appended to
    // `runs` left to right.
    using Runs = void (*)(const std::uint8_t* row, std::ptrdiff_t end, const ScanInkTest& test,
                          std::vector<SpeckRun>& runs);
    Runs runs = nullptr;
};

// Finds the non-white pixels, top row first, each row left to right. A pixel
// is non-white unless the rule makes it background: its grey value, or each
// of its red, green and blue values, at least `white`, or, in an image with
// alpha, its alpha below `minAlpha`. The default rule is the tool's: white
// is red, green and blue all 255 (alpha not looked at), in grey images grey
// 255.
class PixelScan {
public:
    // A scan over nothing: Next finds no pixel.
    PixelScan() = default;
    // Width, height and components must be at least 1 (components at most
    // 4); the buffer must hold the rows described above.
    PixelScan(const std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::int32_t components,
              std::ptrdiff_t rowStride, ScanRule rule = ScanRule{}, ScanStream stream = ScanStream::RowEnds);

    // Moves past the next pixel of the stream and gives its column and row.
    // False once the last pixel has been passed; after that it reads nothing
    // and keeps returning false.
    bool Next(std::int32_t& column, std::int32_t& row);

    // The runs of non-white pixels of the next row, left to right, into
    // `runs` (emptied first), and moves past that row; false, leaving
    // `runs` empty, once the last row has been passed. Polls as Next does.
    // Not to be mixed with Next on one scan.
    bool NextRuns(std::vector<SpeckRun>& runs);

    // How many non-white pixels lie, in raster order, at or before the last
    // pixel Next gave: every non-white pixel of the image once Next has
    // returned false, whichever stream the scan gives.
    std::int64_t Passed() const { return passed; }

    // Calls `poll` each time the scan reaches another band of rows of about
    // a mebibyte, all-background rows included, so that a long scan can be
    // stopped part way: an exception from `poll` ends Next.
    void PollBetweenBands(std::function<void()> poll);

private:
    // Bands of rows between two polls hold about this many bytes: the scan
    // of one takes well under a millisecond when it is all background.
    static constexpr std::ptrdiff_t kBandBytes = std::ptrdiff_t{1} << 20;

    // Moves to the next row, the pointer only to rows that exist.
    void NextRow();

    const std::uint8_t* rowStart = nullptr;  // first byte of the current row
    std::ptrdiff_t rowStride = 0;
    std::ptrdiff_t rowBytes = 0;             // width * components
    std::int32_t components = 1;
    std::int32_t row = 0;                    // the current row
    std::int32_t height = 0;
    ScanStream stream = ScanStream::RowEnds;
    ScanInkTest test;
    ScanSearches searches;
    std::ptrdiff_t offset = 0;               // byte offset in the row of the next pixel to look at
    std::ptrdiff_t rightEnd = -1;            // RowEnds: the row's rightmost pixel, still to be given
    std::int64_t between = 0;                // RowEnds: the non-white pixels before it in its row, after the leftmost
    std::int64_t passed = 0;
    std::function<void()> poll;              // empty: no polling
    std::int32_t bandRows = 0;
    std::int32_t nextPollRow = -1;           // the row at which poll is called next; -1: never
};

// The pixels of a scan's stream as a PointQueue: each one a new Point
// (x column, y row) from a pool of the queue's own, which lives on while any
// of the points does.
class PixelPointQueue final : public PointQueue {
public:
    // A queue that yields nothing.
    PixelPointQueue() = default;
    explicit PixelPointQueue(const PixelScan& scan) : scan(scan), pointAllocator(MakePoolAllocator<Point>()) {}

    PointPtr Pop() override;

    // How many non-white pixels the scan has passed (PixelScan::Passed):
    // all of them once Pop has returned an empty handle, whether the scan
    // gives every one or only each row's ends.
    std::int64_t PointCount() const { return scan.Passed(); }

    // Calls `poll` between the scan's bands of rows (PixelScan::
    // PollBetweenBands) and every kPointsPerPoll points, so that a long hull
    // can be stopped part way: an exception from `poll` ends Pop.
    void PollEvery(std::function<void()> poll);

private:
    // Points between two polls, a millisecond or two of hull.
    static constexpr std::int64_t kPointsPerPoll = std::int64_t{1} << 16;

    PixelScan scan;
    PoolAllocator<Point> pointAllocator;
    std::function<void()> poll;  // empty: no polling
    std::int64_t untilPoll = kPointsPerPoll;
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
