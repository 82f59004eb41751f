// The outline for an image that is not held whole: the runs that painting
// the hull would paint are kept, grouped by row, and painted into each row
// as a second decode hands the rows on to the writer.
#pragma once

#include "ImageRows.h"
#include "PixelScan.h"
#include "RowStore.h"

#include <cstdint>
#include <vector>

class OutlineRuns final : public RowTouch {
public:
    // Keeps the image's width and components and the outline's colour.
    OutlineRuns(std::int32_t width, std::int32_t components, OutlinePaint paint = OutlinePaint{})
        : width(width), components(components), paint(paint)
    {
    }

    // Keeps the run that PixelCanvas::Put would paint for the same
    // arguments, split into its rows, for whole-number ends, which are all
    // DrawLine hands on (it moves fractional ends to whole numbers first).
    // Fractional ends are cut to whole pixels here, both of them, while Put
    // steps from the lower end a whole pixel at a time while it stays at or
    // below the higher one: from 0.5 to 2.2 this keeps pixels 0 to 2 and Put
    // paints 0 and 1.
    void Put(double x1, double y1, double x2, double y2);

    // Whether any kept run lies in row `row`; and painting them into
    // `pixels`, that row's bytes, as PixelCanvas paints them into the whole
    // image. Rows are asked for in order, top first, after the last Put.
    bool PaintsRow(std::int32_t row);
    void PaintRow(std::int32_t row, std::uint8_t* pixels);

    // Starts again at the top, for another pass over the rows.
    void Rewind() { next = 0; }

    // PaintRow, for a replay that lets its rows be painted where they are.
    void Touch(std::int32_t row, std::uint8_t* pixels) override { PaintRow(row, pixels); }

private:
    struct Run {
        std::int32_t row;
        std::int32_t from;  // the first and last column, from <= to
        std::int32_t to;
    };

    void Keep(const Run& run);
    // Puts the runs in row order (the hull's edges come in any order),
    // before the first row is painted.
    void SortOnce();

    std::int32_t width;
    std::int32_t components;
    OutlinePaint paint;
    std::vector<Run> runs;
    bool sorted = true;
    std::size_t next = 0;  // the first run of a row not yet painted
};

// Hands each row on to `out` with the outline painted in: a row that has
// runs is copied and painted, the others go on as they came. Start goes on
// unchanged.
class PaintedRows final : public ImageRowSink {
public:
    PaintedRows(OutlineRuns& outline, ImageRowSink& out) : outline(outline), out(out) {}

    bool Start(std::int32_t width, std::int32_t height, std::int32_t components) override;
    bool Row(const std::uint8_t* pixels) override;

private:
    OutlineRuns& outline;
    ImageRowSink& out;
    std::vector<std::uint8_t> painted;  // a row and its slack
    std::int32_t row = 0;
};
