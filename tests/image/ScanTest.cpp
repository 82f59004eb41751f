// The raster scan: which pixels are points, in which order, and what happens
// at the end of the buffer.
#include "LoaderFixture.h"

#include <gtest/gtest.h>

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

}  // namespace
