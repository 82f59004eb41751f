// The raster scan: which pixels are points, in which order, and what happens
// at the end of the buffer.
#include "LoaderFixture.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace {

using Pixel = std::vector<std::uint8_t>;
using Cell = std::pair<int, int>;  // (column, row)

Pixel White(int components)
{
    return Pixel(components, 255);
}

// Pops until the first empty handle and returns the points as (column, row).
std::vector<Cell> DrainPoints(PointLoader& loader)
{
    std::vector<Cell> cells;
    while (PointPtr point = loader.Pop()) {
        cells.emplace_back(static_cast<int>(point->x), static_cast<int>(point->y));
        EXPECT_EQ(point->x, static_cast<double>(cells.back().first));
        EXPECT_EQ(point->y, static_cast<double>(cells.back().second));
    }
    return cells;
}

struct WhiteCase {
    const char* name;
    Pixel pixel;
    bool white;
};

// Test names and failure messages show the case by its name.
void PrintTo(const WhiteCase& c, std::ostream* out)
{
    *out << c.name;
}

class WhiteRule : public testing::TestWithParam<WhiteCase> {};

// A pixel between two non-white neighbours and one at the very end of the
// buffer: the test of a narrow pixel must look at that pixel alone.
TEST_P(WhiteRule, ClassifiesThePixelOnItsOwn)
{
    const WhiteCase& c = GetParam();
    const int components = static_cast<int>(c.pixel.size());
    Image image = FilledImage(4, 1, Pixel(components, 0));
    SetPixel(image, 1, 0, c.pixel);
    SetPixel(image, 3, 0, c.pixel);
    LoadedImage loaded(image);

    std::vector<Cell> expected = {{0, 0}};
    if (!c.white) {
        expected.push_back({1, 0});
    }
    expected.push_back({2, 0});
    if (!c.white) {
        expected.push_back({3, 0});
    }
    EXPECT_EQ(DrainPoints(loaded.Loader()), expected);
    EXPECT_EQ(loaded.Loader().PointCount(), static_cast<std::int32_t>(expected.size()));
}

INSTANTIATE_TEST_SUITE_P(
    PerComponentCount, WhiteRule,
    testing::Values(WhiteCase{"GreyWhite", {255}, true}, WhiteCase{"Grey254", {254}, false},
                    WhiteCase{"GreyBlack", {0}, false},
                    WhiteCase{"GreyAlphaWhiteOpaque", {255, 255}, true},
                    WhiteCase{"GreyAlphaWhiteTransparent", {255, 0}, true},
                    WhiteCase{"GreyAlpha254", {254, 255}, false},
                    WhiteCase{"RgbWhite", {255, 255, 255}, true},
                    WhiteCase{"RgbBlue254", {255, 255, 254}, false},
                    WhiteCase{"RgbRed254", {254, 255, 255}, false},
                    WhiteCase{"RgbBlack", {0, 0, 0}, false},
                    WhiteCase{"RgbaWhiteTransparent", {255, 255, 255, 0}, true},
                    WhiteCase{"RgbaBlackTransparent", {0, 0, 0, 0}, false},
                    WhiteCase{"RgbaBlue254Opaque", {255, 255, 254, 255}, false},
                    WhiteCase{"RgbaGreen254", {255, 254, 255, 255}, false}),
    [](const testing::TestParamInfo<WhiteCase>& info) { return std::string(info.param.name); });

class ScanOrder : public testing::TestWithParam<int> {};

TEST_P(ScanOrder, YieldsRowsTopFirstAndColumnsLeftToRight)
{
    const int components = GetParam();
    Image image = FilledImage(10, 3, White(components));
    const std::vector<Cell> expected = {{5, 0}, {2, 1}, {7, 1}, {0, 2}, {9, 2}};
    for (const Cell& cell : expected) {
        SetPixel(image, cell.first, cell.second, Pixel(components, 0));
    }
    LoadedImage loaded(image);
    EXPECT_EQ(DrainPoints(loaded.Loader()), expected);
}

TEST_P(ScanOrder, YieldsEveryPixelOfAnImageWithoutWhite)
{
    const int components = GetParam();
    LoadedImage loaded(FilledImage(7, 5, Pixel(components, 17)));
    std::vector<Cell> expected;
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 7; ++column) {
            expected.push_back({column, row});
        }
    }
    EXPECT_EQ(DrainPoints(loaded.Loader()), expected);
    EXPECT_EQ(loaded.Loader().PointCount(), 35);
}

TEST_P(ScanOrder, StaysExhaustedAfterTheLastPixel)
{
    const int components = GetParam();
    Image image = FilledImage(3, 2, White(components));
    SetPixel(image, 2, 1, Pixel(components, 0));  // the very last pixel is a point
    LoadedImage loaded(image);
    PointLoader& loader = loaded.Loader();

    PointPtr last = loader.Pop();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->x, 2.0);
    EXPECT_EQ(last->y, 1.0);
    for (int call = 0; call < 3; ++call) {
        EXPECT_FALSE(loader.Pop()) << "call " << call;
    }
    EXPECT_EQ(loader.PointCount(), 1);
}

TEST_P(ScanOrder, WhiteImageYieldsNothing)
{
    const int components = GetParam();
    LoadedImage loaded(FilledImage(5, 4, White(components)));
    EXPECT_FALSE(loaded.Loader().Pop());
    EXPECT_FALSE(loaded.Loader().Pop());
    EXPECT_EQ(loaded.Loader().PointCount(), 0);
}

TEST_P(ScanOrder, OnePixelImage)
{
    const int components = GetParam();
    LoadedImage loaded(FilledImage(1, 1, Pixel(components, 0)));
    EXPECT_EQ(DrainPoints(loaded.Loader()), (std::vector<Cell>{{0, 0}}));
    EXPECT_FALSE(loaded.Loader().Pop());
}

INSTANTIATE_TEST_SUITE_P(Components, ScanOrder, testing::Values(1, 2, 3, 4),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Components";
                         });

TEST(Scan, OffsetMapsToColumnAndRow)
{
    // Byte 102 of a three-component image ten pixels wide starts pixel 34:
    // column 4 of row 3.
    Image image = FilledImage(10, 5, White(3));
    image.bytes[102] = 0;
    LoadedImage loaded(image);
    EXPECT_EQ(DrainPoints(loaded.Loader()), (std::vector<Cell>{{4, 3}}));
}

// The scan skips white runs several bytes at a time. These cases put the
// one non-white byte, or the ignored alpha bytes, where that can go wrong:
// at the first and last byte of the buffer, on either side of a word edge,
// at the end of a row, and after runs of white longer than a word.
struct SkipCase {
    const char* name;
    int components;
    int width;
    int height;
    std::vector<Cell> points;   // pixels set to a colour that is not white
    int changedByte;            // which byte of those pixels becomes 254 (0 = first)
    std::uint8_t otherAlpha;    // alpha of every white pixel (ignored)
};

void PrintTo(const SkipCase& c, std::ostream* out)
{
    *out << c.name;
}

class SkipWhiteRuns : public testing::TestWithParam<SkipCase> {};

TEST_P(SkipWhiteRuns, FindsExactlyTheNonWhitePixelsInOrder)
{
    const SkipCase& c = GetParam();
    Pixel white = White(c.components);
    if (c.components == 2 || c.components == 4) {
        white.back() = c.otherAlpha;
    }
    Image image = FilledImage(c.width, c.height, white);
    for (const Cell& cell : c.points) {
        Pixel pixel = Pixel(c.components, 255);
        pixel[c.changedByte] = 254;
        SetPixel(image, cell.first, cell.second, pixel);
    }
    LoadedImage loaded(image);
    EXPECT_EQ(DrainPoints(loaded.Loader()), c.points);
    EXPECT_FALSE(loaded.Loader().Pop());
}

INSTANTIATE_TEST_SUITE_P(
    EdgesOfTheFastPath, SkipWhiteRuns,
    testing::Values(
        // 100 x 1 RGB: 300 bytes; pixel 99 holds the last three.
        SkipCase{"RgbLastByteOfTheBuffer", 3, 100, 1, {{99, 0}}, 2, 0},
        SkipCase{"RgbFirstByteOfTheBuffer", 3, 100, 1, {{0, 0}}, 0, 0},
        // Pixel 10 spans bytes 30..32: its blue byte is the first of word 4.
        SkipCase{"RgbPixelAcrossAWordEdge", 3, 40, 2, {{10, 0}, {10, 1}}, 2, 0},
        SkipCase{"RgbRunsAcrossRowEnds", 3, 11, 9, {{10, 0}, {0, 3}, {10, 3}, {5, 8}}, 1, 0},
        SkipCase{"RgbAfterTwoLongRuns", 3, 50, 3, {{37, 1}, {1, 2}}, 0, 0},
        SkipCase{"RgbNothingInAPartialLastWord", 3, 13, 1, {}, 0, 0},
        // Alpha of white pixels is 0 everywhere: those bytes must not stop the scan.
        SkipCase{"RgbaTransparentWhiteRuns", 4, 37, 3, {{36, 0}, {0, 2}, {35, 2}}, 2, 0},
        SkipCase{"RgbaHalfTransparentWhiteRuns", 4, 20, 4, {{19, 3}}, 0, 128},
        SkipCase{"RgbaAlphaOnlyDiffersNothingFound", 4, 33, 5, {}, 0, 7},
        // Opaque white: whole words of 0xFF, skipped at once.
        SkipCase{"RgbaOpaqueBlueOnlyDiffers", 4, 41, 3, {{17, 0}, {40, 1}, {9, 2}}, 2, 255},
        SkipCase{"RgbaOpaqueRedOnlyDiffers", 4, 41, 3, {{16, 1}, {40, 2}}, 0, 255},
        SkipCase{"GreyAlphaOpaqueRuns", 2, 45, 3, {{31, 0}, {44, 1}}, 0, 255},
        SkipCase{"GreyAlphaTransparentWhiteRuns", 2, 45, 3, {{44, 0}, {17, 2}, {44, 2}}, 0, 0},
        SkipCase{"GreyAlphaOnlyDiffersNothingFound", 2, 64, 2, {}, 0, 1},
        SkipCase{"GreyLastByteOfTheBuffer", 1, 70, 1, {{69, 0}}, 0, 0},
        SkipCase{"GreyEveryWordEdge", 1, 16, 4, {{7, 0}, {8, 0}, {15, 1}, {0, 2}, {31 - 16, 3}}, 0, 0}),
    [](const testing::TestParamInfo<SkipCase>& info) { return std::string(info.param.name); });

// The white test applied pixel by pixel, as the scan is defined.
std::vector<Cell> NonWhiteOneByOne(const Image& image)
{
    std::vector<Cell> cells;
    for (int row = 0; row < image.height; ++row) {
        for (int column = 0; column < image.width; ++column) {
            const std::uint8_t* p = image.Pixel(column, row);
            const bool white = image.components >= 3 ? (p[0] == 255 && p[1] == 255 && p[2] == 255) : p[0] == 255;
            if (!white) {
                cells.push_back({column, row});
            }
        }
    }
    return cells;
}

// Random images of every component count and many small sizes, nearly all
// white (with opaque or random alpha), a few pixels off white by one in one
// byte: the scan yields what the pixel-by-pixel test finds, in order.
TEST(Scan, AgreesWithThePixelByPixelTestOnRandomImages)
{
    std::mt19937 random(20261222);
    for (int components = 1; components <= 4; ++components) {
        for (int trial = 0; trial < 40; ++trial) {
            const int width = 1 + static_cast<int>(random() % 37);
            const int height = 1 + static_cast<int>(random() % 5);
            const bool randomAlpha = trial % 2 == 1;
            Image image = FilledImage(width, height, White(components));
            for (std::size_t i = 0; i < image.bytes.size(); ++i) {
                const bool alpha = (components == 2 && i % 2 == 1) || (components == 4 && i % 4 == 3);
                if (alpha && randomAlpha) {
                    image.bytes[i] = static_cast<std::uint8_t>(random() % 256);
                } else if (!alpha && random() % 40 == 0) {
                    image.bytes[i] = 254;
                }
            }
            SCOPED_TRACE(testing::Message() << components << " components, " << width << " x " << height);
            LoadedImage loaded(image);
            EXPECT_EQ(DrainPoints(loaded.Loader()), NonWhiteOneByOne(image));
        }
    }
}

// Points that Pop made stay valid after their loader is gone.
TEST(Scan, PointsOutliveTheirLoader)
{
    PointPtr point;
    {
        Image image = FilledImage(3, 2, White(3));
        SetPixel(image, 1, 1, Pixel(3, 0));
        LoadedImage loaded(image);
        point = loaded.Loader().Pop();
    }
    ASSERT_TRUE(point);
    EXPECT_EQ(point->x, 1.0);
    EXPECT_EQ(point->y, 1.0);
}

}  // namespace
