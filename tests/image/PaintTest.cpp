// Put paints runs of the outline colour into the buffer, and DrawLine reaches
// the buffer through it: every pixel of the image is checked afterwards.
#include "LoaderFixture.h"
#include "OutlineColour.h"
#include "VelkamoException.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace {

using Pixel = std::vector<std::uint8_t>;
using Cell = std::pair<int, int>;  // (column, row)

// The pixel a painted pixel becomes, given what it was.
Pixel Painted(const Pixel& before)
{
    Pixel after = before;
    PaintExpectedOutline(after.data(), static_cast<int>(after.size()));
    return after;
}

Pixel PixelAt(const Image& image, int column, int row)
{
    const std::uint8_t* p = image.Pixel(column, row);
    return Pixel(p, p + image.components);
}

// Every pixel in `painted` holds the outline colour over its old alpha;
// every other pixel is unchanged.
void ExpectPainted(const Image& before, const Image& after, const std::set<Cell>& painted)
{
    ASSERT_EQ(after.width, before.width);
    ASSERT_EQ(after.height, before.height);
    ASSERT_EQ(after.components, before.components);
    for (int row = 0; row < before.height; ++row) {
        for (int column = 0; column < before.width; ++column) {
            const Pixel old = PixelAt(before, column, row);
            const Pixel expected = painted.count({column, row}) ? Painted(old) : old;
            EXPECT_EQ(PixelAt(after, column, row), expected) << "pixel (" << column << ", " << row << ")";
        }
    }
}

// A test image whose pixels all differ, with alpha bytes that are neither 0
// nor 255, so a stray write or a changed alpha shows.
Image Patterned(int width, int height, int components)
{
    Image image = FilledImage(width, height, Pixel(components, 0));
    for (std::size_t i = 0; i < image.bytes.size(); ++i) {
        image.bytes[i] = static_cast<std::uint8_t>(40 + (i * 7) % 150);
    }
    return image;
}

struct PutCase {
    const char* name;
    double x1, y1, x2, y2;
    std::set<Cell> painted;
};

// Test names and failure messages show the case by its name.
void PrintTo(const PutCase& c, std::ostream* out)
{
    *out << c.name;
}

class PutRun : public testing::TestWithParam<std::tuple<PutCase, int>> {};

TEST_P(PutRun, PaintsExactlyTheRun)
{
    const PutCase& c = std::get<0>(GetParam());
    const Image before = Patterned(7, 5, std::get<1>(GetParam()));
    LoadedImage loaded(before);
    loaded.Loader().Put(c.x1, c.y1, c.x2, c.y2);
    ExpectPainted(before, loaded.Saved(), c.painted);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PutRun,
    testing::Combine(
        testing::Values(
            PutCase{"Vertical", 2, 1, 2, 4, {{2, 1}, {2, 2}, {2, 3}, {2, 4}}},
            PutCase{"VerticalDescending", 2, 4, 2, 1, {{2, 1}, {2, 2}, {2, 3}, {2, 4}}},
            PutCase{"Horizontal", 1, 3, 5, 3, {{1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}}},
            PutCase{"HorizontalDescending", 5, 3, 1, 3, {{1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}}},
            // Not axis-parallel: a horizontal run on the first row.
            PutCase{"SlantedTakesFirstRow", 1, 1, 3, 4, {{1, 1}, {2, 1}, {3, 1}}},
            PutCase{"SinglePixel", 6, 4, 6, 4, {{6, 4}}},
            PutCase{"LastPixelOfBuffer", 6, 4, 5, 4, {{5, 4}, {6, 4}}},
            PutCase{"WholeColumn", 0, 0, 0, 4, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}}),
        testing::Values(1, 2, 3, 4)),
    [](const testing::TestParamInfo<std::tuple<PutCase, int>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               std::to_string(std::get<1>(info.param)) + "Components";
    });

TEST(Put, RefusesWithoutALoadedImage)
{
    PointLoader loader("never-loaded.png", "never-saved.png");
    try {
        loader.Put(0, 0, 0, 0);
        FAIL() << "Put painted into no image";
    } catch (const VelkamoException& error) {
        EXPECT_STREQ(error.what(), "Put: Image is not loaded");
    }
}

TEST(Put, RefusesAfterAFailedLoad)
{
    TempDir dir;
    PointLoader loader(dir.File("missing.png"), dir.File("out.png"));
    EXPECT_THROW(loader.Load(), VelkamoException);
    EXPECT_THROW(loader.Put(0, 0, 3, 0), VelkamoException);
}

struct LineCase {
    const char* name;
    Point a, b;
    std::set<Cell> painted;
};

// Test names and failure messages show the case by its name.
void PrintTo(const LineCase& c, std::ostream* out)
{
    *out << c.name;
}

class DrawLineIntoImage : public testing::TestWithParam<std::tuple<LineCase, int>> {};

TEST_P(DrawLineIntoImage, PaintsTheSubdividedSegmentOnly)
{
    const LineCase& c = std::get<0>(GetParam());
    const Image before = Patterned(6, 5, std::get<1>(GetParam()));
    LoadedImage loaded(before);
    DrawLine(c.a, c.b, loaded.Loader());
    ExpectPainted(before, loaded.Saved(), c.painted);
}

INSTANTIATE_TEST_SUITE_P(
    Segments, DrawLineIntoImage,
    testing::Combine(
        testing::Values(
            LineCase{"Shallow", {0, 0}, {3, 2}, {{0, 0}, {1, 1}, {2, 2}, {3, 2}}},
            LineCase{"ShallowReversed", {3, 2}, {0, 0}, {{0, 0}, {1, 1}, {2, 2}, {3, 2}}},
            LineCase{"Climbing", {5, 1}, {1, 4}, {{1, 4}, {2, 4}, {3, 3}, {4, 2}, {5, 1}}},
            LineCase{"Steep", {0, 4}, {3, 0}, {{0, 3}, {0, 4}, {1, 2}, {2, 1}, {3, 0}}},
            LineCase{"Diagonal", {0, 3}, {3, 0}, {{0, 3}, {1, 2}, {2, 1}, {3, 0}}},
            LineCase{"Corner", {5, 4}, {5, 4}, {{5, 4}}}),
        testing::Values(1, 2, 3, 4)),
    [](const testing::TestParamInfo<std::tuple<LineCase, int>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               std::to_string(std::get<1>(info.param)) + "Components";
    });

}  // namespace
