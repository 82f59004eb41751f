// The outline kept as runs (OutlineRuns) and painted into each row on its
// way to a sink (PaintedRows) gives exactly the image PixelCanvas paints
// whole, whatever order the runs come in: horizontal ones either way round,
// vertical ones with either end first, single pixels, and vertical edges put
// after runs of later rows; in one to four components, over two passes, and
// with the rows handed in left as they were.
#include "DrawLine.h"
#include "ImageFiles.h"
#include "ImageRows.h"
#include "OutlineRows.h"
#include "PixelScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct Run {
    double x1, y1, x2, y2;
};

// What the rows look like after the sink: each row copied out, with its
// slack read.
class RecordedRows final : public ImageRowSink {
public:
    bool Start(std::int32_t w, std::int32_t h, std::int32_t c) override
    {
        rowBytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(c);
        height = h;
        bytes.clear();
        return true;
    }
    bool Row(const std::uint8_t* pixels) override
    {
        std::uint8_t slack[kImageRowSlack];
        std::memcpy(slack, pixels + rowBytes, sizeof slack);
        bytes.insert(bytes.end(), pixels, pixels + rowBytes);
        return true;
    }
    std::size_t rowBytes = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> bytes;
};

// An image of distinct bytes (alpha too), so that a byte painted in the
// wrong place, or alpha painted, shows.
Image Background(int width, int height, int components)
{
    Image image{width, height, components, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * components)};
    for (std::size_t i = 0; i < image.bytes.size(); ++i) {
        image.bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return image;
}

// The image with the runs painted by the canvas over the whole of it.
Image PaintedWhole(Image image, const std::vector<Run>& runs)
{
    PixelCanvas canvas(image.bytes.data(), image.width, image.height, image.components,
                       std::ptrdiff_t{image.width} * image.components);
    for (const Run& run : runs) {
        canvas.Put(run.x1, run.y1, run.x2, run.y2);
    }
    return image;
}

// The image's rows, each in a buffer of its own with its slack, through
// PaintedRows into a recording sink; the rows handed in must be left as
// they were.
std::vector<std::uint8_t> PaintedRowByRow(const Image& image, OutlineRuns& outline)
{
    RecordedRows recorded;
    PaintedRows painted(outline, recorded);
    EXPECT_TRUE(painted.Start(image.width, image.height, image.components));
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * image.components;
    for (int y = 0; y < image.height; ++y) {
        std::vector<std::uint8_t> row(image.Pixel(0, y), image.Pixel(0, y) + rowBytes);
        row.resize(rowBytes + kImageRowSlack);
        const std::vector<std::uint8_t> before = row;
        EXPECT_TRUE(painted.Row(row.data()));
        EXPECT_EQ(row, before) << "row " << y << " was changed in place";
    }
    return recorded.bytes;
}

void ExpectSamePainting(int width, int height, const std::vector<Run>& runs)
{
    for (int components = 1; components <= 4; ++components) {
        SCOPED_TRACE(testing::Message() << components << " components");
        const Image image = Background(width, height, components);
        const Image whole = PaintedWhole(image, runs);
        OutlineRuns outline(width, components);
        for (const Run& run : runs) {
            outline.Put(run.x1, run.y1, run.x2, run.y2);
        }
        ASSERT_EQ(PaintedRowByRow(image, outline), whole.bytes);
        // A second pass (a save done again) paints the same.
        ASSERT_EQ(PaintedRowByRow(image, outline), whole.bytes);
    }
}

struct RunsCase {
    const char* name;
    int width;
    int height;
    std::vector<Run> runs;
};

void PrintTo(const RunsCase& c, std::ostream* out)
{
    *out << c.name;
}

const RunsCase kRunsCases[] = {
    {"Nothing", 5, 4, {}},
    {"OnePixel", 1, 1, {{0, 0, 0, 0}}},
    {"HorizontalEitherWay", 9, 4, {{1, 2, 7, 2}, {8, 0, 0, 0}, {3, 3, 3, 3}}},
    {"VerticalBottomEndFirst", 4, 12, {{2, 11, 2, 0}, {0, 3, 0, 5}}},
    {"RowsFromBottomToTop", 6, 6, {{0, 5, 5, 5}, {1, 4, 4, 4}, {2, 3, 3, 3}, {0, 0, 5, 0}}},
    {"OverlappingRunsInOneRow", 10, 2, {{0, 1, 6, 1}, {4, 1, 9, 1}, {5, 1, 5, 1}, {5, 0, 5, 1}}},
    // A run of a later row, then a vertical edge that adds many rows above
    // it: the tall thin paletted image whose outline came out wrong.
    {"VerticalEdgesAfterALaterRow", 3, 1024, {{0, 1023, 2, 1023}, {0, 0, 0, 1023}, {2, 1023, 2, 0}, {0, 0, 2, 0}}},
    {"VerticalEdgeLastAfterTheBottomRow", 3, 1024, {{0, 1023, 2, 1023}, {0, 0, 0, 1023}}},
    {"UpwardVerticalEdgeLastAfterTheBottomRow", 3, 1024, {{0, 1023, 2, 1023}, {2, 1023, 2, 0}}},
    // The edges of that image's hull as the run draws them.
    {"TallThinHullInDrawingOrder", 3, 1024, {{0, 1023, 0, 0}, {0, 0, 2, 0}, {2, 0, 2, 1023}, {2, 1023, 0, 1023}}},
    {"VerticalAfterAHorizontalInTheMiddle", 5, 300, {{1, 150, 3, 150}, {4, 0, 4, 299}, {0, 299, 0, 1}}},
    {"SinglePixelsInReverseOrder", 7, 7, {{6, 6, 6, 6}, {5, 5, 5, 5}, {0, 0, 0, 0}, {3, 1, 3, 1}, {3, 6, 3, 6}}},
};

class OutlineRowsPainting : public testing::TestWithParam<RunsCase> {};

TEST_P(OutlineRowsPainting, IsTheWholeImagesPainting)
{
    const RunsCase& c = GetParam();
    ExpectSamePainting(c.width, c.height, c.runs);
}

INSTANTIATE_TEST_SUITE_P(Runs, OutlineRowsPainting, testing::ValuesIn(kRunsCases),
                         [](const testing::TestParamInfo<RunsCase>& info) { return std::string(info.param.name); });

// Collects the pieces DrawLineOn hands out, to put them in another order.
struct PieceList {
    void Put(double x1, double y1, double x2, double y2) { runs.push_back({x1, y1, x2, y2}); }
    std::vector<Run> runs;
};

// Random segments drawn as the hull's edges are (DrawLineOn), their pieces
// shuffled: every order of horizontal, vertical and single-pixel runs.
TEST(OutlineRows, ShuffledLinePiecesPaintAsTheWholeImage)
{
    std::mt19937 random(3);
    for (int round = 0; round < 60; ++round) {
        const int width = 1 + static_cast<int>(random() % 40);
        const int height = 1 + static_cast<int>(random() % 90);
        PieceList pieces;
        const int segments = 1 + static_cast<int>(random() % 8);
        for (int s = 0; s < segments; ++s) {
            const Point a{static_cast<double>(random() % width), static_cast<double>(random() % height)};
            const Point b{static_cast<double>(random() % width), static_cast<double>(random() % height)};
            DrawLineOn(a, b, pieces);
        }
        std::shuffle(pieces.runs.begin(), pieces.runs.end(), random);
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << width << " x " << height << ", "
                                        << pieces.runs.size() << " runs");
        ExpectSamePainting(width, height, pieces.runs);
    }
}

// The outline's colour given to OutlineRuns is the one painted, as with
// the canvas.
TEST(OutlineRows, PaintsTheColourItIsGiven)
{
    const OutlinePaint paint{10, 20, 30, 40};
    for (int components = 1; components <= 4; ++components) {
        const Image image = Background(4, 3, components);
        Image whole = image;
        PixelCanvas canvas(whole.bytes.data(), 4, 3, components, 4 * components, paint);
        canvas.Put(0, 1, 3, 1);
        canvas.Put(2, 2, 2, 0);
        OutlineRuns outline(4, components, paint);
        outline.Put(2, 2, 2, 0);
        outline.Put(0, 1, 3, 1);
        EXPECT_EQ(PaintedRowByRow(image, outline), whole.bytes) << components << " components";
    }
}

}  // namespace
