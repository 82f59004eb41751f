// The measures of a hull through the public interface: of a drawn image's
// hull, of the vector and the pointer forms alike, and the null check.
#include <velkamo/Velkamo.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

// A grey image with a filled parallelogram: its hull's measures are known
// in closed form. Rows 10 to 29, each from x = 5 + row to 44 + row.
TEST(MeasureHull, MeasuresAnImagesHull)
{
    const int width = 100;
    const int height = 40;
    std::vector<std::uint8_t> pixels(width * height, 255);
    for (int y = 10; y < 30; ++y) {
        for (int x = 5 + y; x < 45 + y; ++x) {
            pixels[y * width + x] = 0;
        }
    }
    const VelkamoHullResult hull = VelkamoHullOfPixels(pixels.data(), width, height, 1, width);
    ASSERT_EQ(hull.corners.size(), 4u);
    const VelkamoMeasures m = VelkamoMeasureHull(hull.corners);
    // Corners (34, 29), (15, 10), (54, 10), (73, 29): a base of 39, a height of 19.
    EXPECT_EQ(m.area, 39.0 * 19);
    EXPECT_DOUBLE_EQ(m.perimeter, 2 * 39 + 2 * std::hypot(19.0, 19.0));
    EXPECT_EQ(m.box.xmin, 15);
    EXPECT_EQ(m.box.ymin, 10);
    EXPECT_EQ(m.box.xmax, 73);
    EXPECT_EQ(m.box.ymax, 29);
    // Level along the long sides, 58 by 19 (along the slanted sides it
    // would be 77 / sqrt(2) by 39 / sqrt(2)): the box itself.
    EXPECT_DOUBLE_EQ(m.rect.width, 58);
    EXPECT_DOUBLE_EQ(m.rect.height, 19);
    EXPECT_EQ(m.rect.angle, 0);
    const double expected[4][2] = {{15, 10}, {73, 10}, {73, 29}, {15, 29}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(m.rect.corners[i].x, expected[i][0]) << i;
        EXPECT_DOUBLE_EQ(m.rect.corners[i].y, expected[i][1]) << i;
    }
    const VelkamoMeasures fromPointer = VelkamoMeasureHull(hull.corners.data(), hull.corners.size());
    EXPECT_EQ(fromPointer.area, m.area);
    EXPECT_EQ(fromPointer.rect.width, m.rect.width);
}

TEST(MeasureHull, NullCornersThrowUnlessThereAreNone)
{
    EXPECT_THROW(VelkamoMeasureHull(nullptr, 1), std::invalid_argument);
    const VelkamoMeasures none = VelkamoMeasureHull(nullptr, 0);
    EXPECT_EQ(none.area, 0);
    EXPECT_EQ(none.rect.width, 0);
}

}  // namespace
