// The scan over a buffer in memory: its background rule (white and minAlpha)
// against a per-pixel predicate written here, and its stream of each row's
// two ends against the full stream of every non-white pixel, which must give
// FindHull the same corners and the same count. Buffers come in rows without
// gaps, with gaps and stored bottom row first, each allocated to its exact
// size so that AddressSanitizer sees any read past the rows.
#include "FindHull.h"
#include "ImageFiles.h"
#include "PixelScan.h"
#include "PointLoader.h"
#include "ReferenceHull.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Cell = std::pair<int, int>;  // (column, row)

enum class Layout { Packed, Gaps, BottomUp };

const Layout kLayouts[] = {Layout::Packed, Layout::Gaps, Layout::BottomUp};

const char* Name(Layout layout)
{
    switch (layout) {
    case Layout::Packed: return "rows without gaps";
    case Layout::Gaps: return "rows with gaps";
    default: return "rows bottom first";
    }
}

// An image in a buffer of one of the layouts. The bytes between rows are 0,
// which any rule but white 0 takes for ink: a scan that reads them shows it.
class Buffer {
public:
    Buffer(int width, int height, int components, Layout layout)
        : width(width), height(height), components(components)
    {
        const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(width) * components;
        const std::ptrdiff_t gap = layout == Layout::Gaps ? 5 : 0;
        storage.assign(static_cast<std::size_t>((height - 1) * (rowBytes + gap) + rowBytes), 0);
        stride = rowBytes + gap;
        first = storage.data();
        if (layout == Layout::BottomUp) {
            first = storage.data() + (height - 1) * rowBytes;
            stride = -rowBytes;
        }
    }

    std::uint8_t* Pixel(int column, int row) { return first + row * stride + column * components; }
    const std::uint8_t* Pixel(int column, int row) const { return first + row * stride + column * components; }

    PixelScan Scan(ScanRule rule, ScanStream stream) const
    {
        return PixelScan(first, width, height, components, stride, rule, stream);
    }

    int width;
    int height;
    int components;

private:
    std::vector<std::uint8_t> storage;
    std::uint8_t* first = nullptr;
    std::ptrdiff_t stride = 0;
};

// The background rule, pixel by pixel.
bool IsBackground(const std::uint8_t* p, int components, ScanRule rule)
{
    const bool light = components >= 3 ? p[0] >= rule.white && p[1] >= rule.white && p[2] >= rule.white
                                       : p[0] >= rule.white;
    const bool transparent = (components == 2 || components == 4) && p[components - 1] < rule.minAlpha;
    return light || transparent;
}

std::vector<Cell> NonBackground(const Buffer& image, ScanRule rule)
{
    std::vector<Cell> cells;
    for (int row = 0; row < image.height; ++row) {
        for (int column = 0; column < image.width; ++column) {
            if (!IsBackground(image.Pixel(column, row), image.components, rule)) {
                cells.push_back({column, row});
            }
        }
    }
    return cells;
}

// The first and the last cell of every row of a raster-ordered list.
std::vector<Cell> RowEnds(const std::vector<Cell>& cells)
{
    std::vector<Cell> ends;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const bool firstOfRow = i == 0 || cells[i - 1].second != cells[i].second;
        const bool lastOfRow = i + 1 == cells.size() || cells[i + 1].second != cells[i].second;
        if (firstOfRow || lastOfRow) {
            ends.push_back(cells[i]);
        }
    }
    return ends;
}

// What a scan gives: its pixels, and after each one how many non-white
// pixels it says it has passed.
struct Stream {
    std::vector<Cell> cells;
    std::vector<std::int64_t> passed;
    std::int64_t total = 0;
};

Stream Drain(PixelScan scan)
{
    Stream stream;
    std::int32_t column = 0;
    std::int32_t row = 0;
    while (scan.Next(column, row)) {
        stream.cells.push_back({column, row});
        stream.passed.push_back(scan.Passed());
    }
    stream.total = scan.Passed();
    EXPECT_FALSE(scan.Next(column, row)) << "the scan goes on after its end";
    return stream;
}

// FindHull over a scan's points: the whole list, closing entry included,
// and the queue's count.
struct Hull {
    std::vector<Cell> list;
    std::int64_t points = 0;
};

Hull HullOf(const PixelScan& scan)
{
    PixelPointQueue queue(scan);
    const PointListPtr hull = FindHull(queue);
    Hull result;
    for (const PointPtr& p : *hull) {
        result.list.push_back({static_cast<int>(p->x), static_cast<int>(p->y)});
    }
    result.points = queue.PointCount();
    return result;
}

// The rules every case runs under: the default, white at and around the
// word tests' limits, minAlpha alone and with white.
const ScanRule kRules[] = {
    {255, 0}, {254, 0}, {250, 0}, {200, 0}, {129, 0},   {128, 0},  {100, 0},
    {1, 0},   {0, 0},   {255, 1}, {255, 128}, {255, 255}, {250, 100}, {128, 200},
};

std::string Describe(int components, Layout layout, ScanRule rule)
{
    return std::to_string(components) + " components, " + Name(layout) + ", white " + std::to_string(rule.white) +
           ", minAlpha " + std::to_string(rule.minAlpha);
}

// The ends stream against the full stream and against the predicate: the
// same ends, the same counts at each end and in all, the same hull list.
void ExpectEndsMatchFullStream(const Buffer& image, ScanRule rule)
{
    const std::vector<Cell> expected = NonBackground(image, rule);
    const Stream full = Drain(image.Scan(rule, ScanStream::EveryPixel));
    EXPECT_EQ(full.cells, expected);
    EXPECT_EQ(full.total, static_cast<std::int64_t>(expected.size()));

    const Stream ends = Drain(image.Scan(rule, ScanStream::RowEnds));
    EXPECT_EQ(ends.cells, RowEnds(expected));
    EXPECT_EQ(ends.total, full.total);
    // After each end, the count is that of every non-white pixel up to it.
    for (std::size_t i = 0; i < ends.cells.size(); ++i) {
        const auto at = std::find(expected.begin(), expected.end(), ends.cells[i]);
        ASSERT_NE(at, expected.end());
        EXPECT_EQ(ends.passed[i], at - expected.begin() + 1) << "after (" << ends.cells[i].first << ", "
                                                             << ends.cells[i].second << ")";
    }

    const Hull fromFull = HullOf(image.Scan(rule, ScanStream::EveryPixel));
    const Hull fromEnds = HullOf(image.Scan(rule, ScanStream::RowEnds));
    EXPECT_EQ(fromEnds.list, fromFull.list);
    EXPECT_EQ(fromEnds.points, fromFull.points);
    EXPECT_EQ(fromEnds.points, full.total);

    // And those corners are the exact hull's.
    std::vector<IntPoint> points;
    for (const Cell& cell : expected) {
        points.push_back({cell.first, cell.second});
    }
    std::vector<IntPoint> corners;
    for (std::size_t i = 0; i + 1 < fromEnds.list.size(); ++i) {
        corners.push_back({fromEnds.list[i].first, fromEnds.list[i].second});
    }
    EXPECT_EQ(CanonicalRotation(corners), CanonicalRotation(ReferenceHull(points)));
}

// Colour and alpha values around every threshold the rules use, so that a
// marked pixel is ink under some rules and background under others. Every
// colour value is below 255: under the default rule a marked pixel is ink.
std::uint8_t InkValue(std::mt19937& random)
{
    static const std::uint8_t values[] = {0,   1,   2,   99,  100, 101, 127, 128, 129,
                                          130, 199, 200, 201, 249, 250, 251, 253, 254};
    return values[random() % (sizeof values)];
}

std::uint8_t AlphaValue(std::mt19937& random)
{
    static const std::uint8_t values[] = {0, 1, 2, 99, 100, 101, 127, 128, 129, 199, 200, 201, 254, 255};
    return values[random() % (sizeof values)];
}

// Paper: white colour bytes, any alpha. Ink: a marked pixel, one to all of
// its colour bytes below 255.
void Paint(Buffer& image, int column, int row, bool ink, std::mt19937& random)
{
    std::uint8_t* p = image.Pixel(column, row);
    const int colours = image.components >= 3 ? 3 : 1;
    for (int c = 0; c < colours; ++c) {
        p[c] = 255;
    }
    if (ink) {
        const int changed = 1 + static_cast<int>(random() % colours);
        for (int c = 0; c < changed; ++c) {
            p[(c + static_cast<int>(random() % 3)) % colours] = InkValue(random);
        }
    }
    if (image.components == 2 || image.components == 4) {
        p[image.components - 1] = AlphaValue(random);
    }
}

struct Shape {
    const char* name;
    int width;
    int height;
    // Whether the pixel at (column, row) is marked; `random` for shapes that
    // scatter their marks.
    std::function<bool(int column, int row, std::mt19937& random)> marked;
};

void PrintTo(const Shape& shape, std::ostream* out)
{
    *out << shape.name;
}

class ScanEnds : public testing::TestWithParam<Shape> {};

TEST_P(ScanEnds, GiveTheFullStreamsCornersAndCount)
{
    const Shape& shape = GetParam();
    std::mt19937 random(7);
    for (int components = 1; components <= 4; ++components) {
        for (const Layout layout : kLayouts) {
            Buffer image(shape.width, shape.height, components, layout);
            for (int row = 0; row < shape.height; ++row) {
                for (int column = 0; column < shape.width; ++column) {
                    Paint(image, column, row, shape.marked(column, row, random), random);
                }
            }
            for (const ScanRule rule : kRules) {
                SCOPED_TRACE(Describe(components, layout, rule));
                ExpectEndsMatchFullStream(image, rule);
            }
        }
    }
}

// Widths that put rows across the 32-byte words in every component count;
// 4100 pixels need more than the 255 blocks of sixteen a lane counter holds.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ScanEnds,
    testing::Values(
        Shape{"OnePixel", 1, 1, [](int, int, std::mt19937&) { return true; }},
        Shape{"AllWhite", 45, 6, [](int, int, std::mt19937&) { return false; }},
        Shape{"OnePixelRows", 45, 12, [](int column, int row, std::mt19937&) { return column == (row * 7) % 45; }},
        Shape{"TwoPixelRows", 45, 12,
              [](int column, int row, std::mt19937&) { return column == row || column == 44 - row * 2; }},
        Shape{"AdjacentPair", 40, 4,
              [](int column, int row, std::mt19937&) { return column == 10 + row || column == 11 + row; }},
        Shape{"FullRows", 37, 5, [](int, int, std::mt19937&) { return true; }},
        Shape{"SingleColumn", 1, 20, [](int, int row, std::mt19937&) { return row % 3 != 1; }},
        Shape{"RowsEndingAtTheLastColumn", 33, 8,
              [](int column, int row, std::mt19937&) { return column == 32 || (row % 2 == 0 && column == row); }},
        Shape{"RowsStartingAtTheFirstColumn", 50, 6,
              [](int column, int row, std::mt19937&) { return column == 0 || column == 20 + row; }},
        Shape{"InkNextToBothEnds", 70, 5,
              [](int column, int, std::mt19937&) {
                  return column == 3 || column == 4 || column == 65 || column == 66;
              }},
        Shape{"FilledDisc", 61, 61,
              [](int column, int row, std::mt19937&) {
                  return (column - 30) * (column - 30) + (row - 30) * (row - 30) <= 29 * 29;
              }},
        Shape{"Scattered", 97, 9, [](int, int, std::mt19937& random) { return random() % 9 == 0; }},
        Shape{"LongRows", 4100, 3, [](int column, int row, std::mt19937& random) {
                  return column == row || column == 4099 - row || random() % 3 == 0;
              }}),
    [](const testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

// The rule against the predicate on random images of every component count
// and layout, their bytes drawn from the values around the thresholds and a
// quarter of the pixels paper, under random rules: the full stream gives
// exactly the pixels the predicate finds, the ends stream their row ends.
TEST(ScanRuleOptions, MatchThePixelPredicateOnRandomImages)
{
    std::mt19937 random(20270117);
    for (int components = 1; components <= 4; ++components) {
        for (const Layout layout : kLayouts) {
            for (int trial = 0; trial < 30; ++trial) {
                const int width = 1 + static_cast<int>(random() % 90);
                const int height = 1 + static_cast<int>(random() % 6);
                Buffer image(width, height, components, layout);
                for (int row = 0; row < height; ++row) {
                    for (int column = 0; column < width; ++column) {
                        std::uint8_t* p = image.Pixel(column, row);
                        const bool paper = random() % 4 == 0;
                        for (int c = 0; c < components; ++c) {
                            const bool alpha = (components == 2 || components == 4) && c == components - 1;
                            p[c] = alpha ? AlphaValue(random) : paper ? 255 : InkValue(random);
                        }
                    }
                }
                const ScanRule rule{static_cast<std::uint8_t>(trial % 3 == 0 ? 255 : random() % 256),
                                    static_cast<std::uint8_t>(trial % 2 == 0 ? 0 : random() % 256)};
                SCOPED_TRACE(Describe(components, layout, rule) + ", " + std::to_string(width) + " x " +
                             std::to_string(height));
                const std::vector<Cell> expected = NonBackground(image, rule);
                const Stream full = Drain(image.Scan(rule, ScanStream::EveryPixel));
                EXPECT_EQ(full.cells, expected);
                const Stream ends = Drain(image.Scan(rule, ScanStream::RowEnds));
                EXPECT_EQ(ends.cells, RowEnds(expected));
                EXPECT_EQ(ends.total, static_cast<std::int64_t>(expected.size()));
            }
        }
    }
}

// One pixel against each rule at the value on either side of its limit:
// the comparisons are "at least white" and "below minAlpha", alpha only
// where the image has it.
struct RuleCase {
    const char* name;
    std::vector<std::uint8_t> pixel;
    ScanRule rule;
    bool background;
};

void PrintTo(const RuleCase& c, std::ostream* out)
{
    *out << c.name;
}

class ScanRuleLimits : public testing::TestWithParam<RuleCase> {};

TEST_P(ScanRuleLimits, ClassifyThePixel)
{
    const RuleCase& c = GetParam();
    const int components = static_cast<int>(c.pixel.size());
    // The pixel in the middle of a row of 40 and at the row's end, the rest
    // paper that every rule takes for background.
    for (const int column : {17, 39}) {
        Buffer image(40, 1, components, Layout::Packed);
        for (int x = 0; x < 40; ++x) {
            std::uint8_t* p = image.Pixel(x, 0);
            std::fill(p, p + components, 255);
            if (components == 2 || components == 4) {
                p[components - 1] = 0;
            }
        }
        std::copy(c.pixel.begin(), c.pixel.end(), image.Pixel(column, 0));
        const std::vector<Cell> expected =
            c.background ? std::vector<Cell>{} : std::vector<Cell>{{column, 0}};
        EXPECT_EQ(Drain(image.Scan(c.rule, ScanStream::EveryPixel)).cells, expected) << "column " << column;
        EXPECT_EQ(Drain(image.Scan(c.rule, ScanStream::RowEnds)).cells, expected) << "column " << column;
    }
}

INSTANTIATE_TEST_SUITE_P(
    EitherSideOfTheLimits, ScanRuleLimits,
    testing::Values(
        RuleCase{"GreyAtWhite", {250}, {250, 0}, true}, RuleCase{"GreyBelowWhite", {249}, {250, 0}, false},
        RuleCase{"GreyWhiteZero", {0}, {0, 0}, true}, RuleCase{"GreyWhiteOne", {0}, {1, 0}, false},
        RuleCase{"GreyAt128", {128}, {128, 0}, true}, RuleCase{"GreyBelow129", {128}, {129, 0}, false},
        RuleCase{"RgbAllAtWhite", {200, 201, 255}, {200, 0}, true},
        RuleCase{"RgbBlueBelowWhite", {200, 201, 199}, {200, 0}, false},
        RuleCase{"RgbRedBelowWhite", {99, 255, 255}, {100, 0}, false},
        RuleCase{"RgbIgnoresMinAlpha", {0, 0, 0}, {255, 255}, false},
        RuleCase{"GreyIgnoresMinAlpha", {0}, {255, 255}, false},
        RuleCase{"GreyAlphaBelowMinAlpha", {0, 127}, {255, 128}, true},
        RuleCase{"GreyAlphaAtMinAlpha", {0, 128}, {255, 128}, false},
        RuleCase{"GreyAlphaLightAndOpaque", {251, 255}, {250, 1}, true},
        RuleCase{"RgbaAlphaBelowMinAlpha", {0, 0, 0, 254}, {255, 255}, true},
        RuleCase{"RgbaAlphaAtMinAlpha", {0, 0, 0, 255}, {255, 255}, false},
        RuleCase{"RgbaTransparentInkByDefault", {0, 0, 0, 0}, {255, 0}, false},
        RuleCase{"RgbaGreenBelowWhiteOpaqueEnough", {250, 249, 250, 1}, {250, 1}, false},
        RuleCase{"RgbaLightButOpaque", {250, 250, 250, 255}, {250, 1}, true}),
    [](const testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

// The loader scans with the rule it is given, and by default gives each
// row's ends while counting every non-white pixel.
TEST(ScanRuleOptions, PointLoaderScansWithItsRuleAndStream)
{
    TempDir dir;
    const std::string input = dir.File("input.png");
    Image image;
    image.width = 6;
    image.height = 2;
    image.components = 3;
    image.bytes = {252, 252, 252, 0,   0,   0,   255, 255, 255, 10, 10, 10, 251, 255, 255, 255, 255, 255,
                   255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 249, 255, 255};
    WriteImageFile(input, ImageFormat::Png, image);
    const auto drain = [&input, &dir](ScanRule rule, ScanStream stream, std::int32_t& count) {
        PointLoader loader(input, dir.File("output.png"), rule, stream);
        loader.Load();
        std::vector<Cell> cells;
        while (const PointPtr p = loader.Pop()) {
            cells.push_back({static_cast<int>(p->x), static_cast<int>(p->y)});
        }
        count = loader.PointCount();
        return cells;
    };
    std::int32_t count = 0;
    EXPECT_EQ(drain(ScanRule{}, ScanStream::EveryPixel, count),
              (std::vector<Cell>{{0, 0}, {1, 0}, {3, 0}, {4, 0}, {5, 1}}));
    EXPECT_EQ(count, 5);
    EXPECT_EQ(drain(ScanRule{}, ScanStream::RowEnds, count), (std::vector<Cell>{{0, 0}, {4, 0}, {5, 1}}));
    EXPECT_EQ(count, 5);
    EXPECT_EQ(drain(ScanRule{250, 0}, ScanStream::RowEnds, count), (std::vector<Cell>{{1, 0}, {3, 0}, {5, 1}}));
    EXPECT_EQ(count, 3);
}

}  // namespace
