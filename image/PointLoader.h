// The image point source. PointLoader owns the decoded pixel buffer for the
// whole run: it decodes the input, yields its non-white pixels as points in
// raster order, takes the hull's outline painted into the buffer, and saves
// the buffer as PNG. DrawLine paints one hull edge through PointLoader::Put.
// A PNG that compresses well, and a sequential JPEG whose rows keep
// compactly (a drawing), are instead loaded row by row (LoadRowByRow): then
// it holds the file, each row's two ends and the rows kept compactly, the
// outline's runs, and no buffer.
//
// Buffer layout: `height` rows of `width` pixels, top row first, each pixel
// `components` bytes (1 grey, 2 grey+alpha, 3 RGB, 4 RGBA), no gaps; the pixel
// in column c of row r starts at byte (r * width + c) * components. Its byte
// count always fits a signed 32-bit integer: Load rejects larger images.
#pragma once

#include "FindHull.h"
#include "PixelScan.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

class SpeckPointQueue;

class PointLoader final : public PointQueue {
public:
    // Keeps both paths, the rule of what is background and which of the
    // non-white pixels Pop gives; reads and writes nothing yet. The defaults
    // are the tool's: its white rule, and each row's two ends.
    PointLoader(std::string inputPath, std::string outputPath, ScanRule rule = ScanRule{},
                ScanStream stream = ScanStream::RowEnds);
    ~PointLoader();

    // The loader owns its buffer exclusively and is never copied or moved.
    PointLoader(const PointLoader&) = delete;
    PointLoader& operator=(const PointLoader&) = delete;

    // Decodes the input file with its own number of components, 8 bits each.
    // Throws VelkamoException with the input path: "stbi error on loading
    // the image:" and the decoder's reason (which also goes to the debug
    // output), of kind Open with the system's error number when the file
    // cannot be opened or read (a directory: EISDIR), Truncated when it ends
    // before its image (DecodeFailureCutShort: "truncated", or the decoder's
    // "outofdata" and the like), TooLarge for "too large" and Decode for
    // every other reason; "Image file has no pixels" (NoPixels), or "Image
    // file is too large" (TooLarge). `poll` is called as DecodeImage calls
    // it; what it throws ends the load.
    void Load(const std::function<void()>& poll = {});

    // Load for a file that is saved again at the end, without holding its
    // image: a PNG file that the fast path decodes row by row, and that
    // compresses to at most kRowByRowFileShare of its image data, is held
    // in memory as it is and decoded once here, keeping each row's ends and
    // the ink count (what Pop and PointCount then give) and the rows in a
    // RowStore. Save takes the rows from the store, or decodes the file
    // once more where the store gave up, and paints the outline into each
    // row on its way to the writer. A sequential JPEG file that the
    // project's decoder takes is loaded so too while the store keeps up
    // with its rows (at most kRowStoreShare of the bytes decoded so far,
    // and a sixteenth of the store's limit besides): its decode stops where
    // the store falls behind, and the file is then loaded whole. `poll` is
    // called between bands of rows as the scan calls it. False, keeping
    // nothing, when the file is not one of those, turns out damaged, the
    // stream is not
    // ScanStream::RowEnds, or the build cannot save row by row: Load then
    // gives the image or the failure as for any file. What `poll` throws
    // ends the load.
    bool LoadRowByRow(const std::function<void()>& poll = {});

    // The share of its image data above which a file is loaded whole: a
    // second decode of a file that compresses less well takes longer than
    // holding its image.
    static constexpr double kRowByRowFileShare = 0.25;

    // The share of its image's bytes up to which the rows decoded by
    // LoadRowByRow are also kept compactly (RowStore) for Save, which then
    // does not decode the file again.
    static constexpr double kRowStoreShare = 0.25;

    // The next pixel of the scan's stream in raster order as a new Point
    // (x column, y row): each row's leftmost and rightmost non-white pixel,
    // or with ScanStream::EveryPixel every non-white pixel. An empty handle
    // once the last pixel has been passed; after that it reads nothing and
    // keeps returning empty handles. With the rule's minSpeck above 1, the
    // rows' ends of the ink SpeckFilter keeps, whichever the stream. White
    // as the rule says (PixelScan); by
    // default red, green and blue all 255 (alpha not looked at), in grey
    // images grey 255. Requires a successful Load. The points come from a pool of the
    // loader's own, which lives on while any of them does.
    PointPtr Pop() override;

    // Paints a horizontal or vertical run in the outline colour: cyan (0, 255,
    // 255) in colour images, grey 178 in grey ones; alpha keeps its value.
    // Vertical at column x1 from row y1 to y2 when x1 == x2, otherwise
    // horizontal on row y1 from column x1 to x2; both ends are painted.
    // Coordinates must lie inside the image. Throws VelkamoException "Put:
    // Image is not loaded" before painting anything without a loaded image.
    void Put(double x1, double y1, double x2, double y2);

    // Writes the buffer as PNG to the output path, with the input's size and
    // component count. Throws VelkamoException "PointLoader::Save: Cannot
    // save image." (kind Save, the output path, the error number of the call
    // that failed) when the file is not written. Requires a successful Load.
    // `betweenBlocks` is called between the blocks of the file (see
    // EncodePng); what it throws ends the save and leaves no file behind.
    void Save(const std::function<void()>& betweenBlocks = {}) const;

    // How many non-white pixels the scan has passed, at or before the last
    // point Pop gave: all of them once Pop has returned an empty handle,
    // whichever the stream, and all of them from the start after
    // LoadRowByRow. Load makes sure it fits.
    std::int32_t PointCount() const;

    // Calls `poll` while Pop scans, between bands of rows and every so many
    // points (PixelPointQueue::PollEvery), so that a long hull can be
    // stopped part way. Requires a successful Load; after LoadRowByRow,
    // which has scanned already, it does nothing.
    void PollWhileScanning(std::function<void()> poll);

private:
    std::string inputPath;
    std::string outputPath;
    ScanRule rule;
    ScanStream stream;
    std::uint8_t* pixels = nullptr;  // owned; released by the destructor
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t components = 0;
    // Both over `pixels` once Load has succeeded, over nothing before.
    PixelPointQueue points;          // the scan behind Pop
    std::unique_ptr<SpeckPointQueue> specks;  // instead, when the rule leaves specks out
    PixelCanvas canvas;              // what Put paints into; without a buffer, Put refuses
    // After LoadRowByRow: the file, its kept points and the outline's runs.
    struct Rows;
    std::unique_ptr<Rows> rows;
};

// Paints the segment from a to b into the loader's buffer by halving it until
// every piece is horizontal or vertical, and handing each piece to Put. For
// whole-number ends inside the image it paints max(dx, dy) + 1 pixels, each
// once, both ends included, every one touching the next at a side or corner
// and all inside the rectangle spanned by a and b; (a, b) and (b, a) paint
// the same pixels. Fractional ends are first moved inward to whole numbers,
// so the painting stays inside the segment's rectangle and always ends; a
// rectangle that holds no whole column or row, or a non-finite end, paints
// nothing.
void DrawLine(Point a, Point b, PointLoader& loader);
