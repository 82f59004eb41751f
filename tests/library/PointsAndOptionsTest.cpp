// The hull of a caller's points and its raster-order check, the background
// options of every hull function, and the outline's paint.
#include "LibraryHelpers.h"
#include "TempDir.h"

#include <velkamo/Velkamo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<VelkamoCorner> AsCorners(const std::vector<IntPoint>& points)
{
    std::vector<VelkamoCorner> corners;
    for (const IntPoint& point : points) {
        corners.push_back({static_cast<std::int32_t>(point.x), static_cast<std::int32_t>(point.y)});
    }
    return corners;
}

// Random point sets in raster order, sparse and dense, on small grids: the
// corners are the reference hull's in the same cyclic order, the last one
// the last point, and points counts them all.
TEST(HullOfPoints, IsTheExactHullOfRasterOrderedPoints)
{
    std::mt19937 random(7);
    for (int trial = 0; trial < 2000; ++trial) {
        const int width = 1 + static_cast<int>(random() % 30);
        const int height = 1 + static_cast<int>(random() % 30);
        const int percent = static_cast<int>(random() % 101);
        std::vector<IntPoint> points;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (static_cast<int>(random() % 100) < percent) {
                    points.push_back({x - 15, y - 15});  // negative coordinates too
                }
            }
        }
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << points.size() << " points");
        const std::vector<VelkamoCorner> input = AsCorners(points);
        const VelkamoHullResult hull = VelkamoHullOfPoints(input.data(), input.size());
        EXPECT_EQ(hull.points, static_cast<std::int64_t>(points.size()));
        EXPECT_EQ(CanonicalRotation(AsIntPoints(hull.corners)), CanonicalRotation(ReferenceHull(points)));
        if (!points.empty()) {
            ASSERT_FALSE(hull.corners.empty());
            EXPECT_EQ(hull.corners.back(), input.back());
        }
    }
    EXPECT_TRUE(VelkamoHullOfPoints(nullptr, 0).corners.empty());
}

// Points out of raster order would give a polygon that is not the hull:
// refused, the message naming the first offending index.
TEST(HullOfPoints, RefusesPointsOutOfRasterOrder)
{
    const struct {
        const char* name;
        std::vector<VelkamoCorner> points;
        const char* message;
    } cases[] = {
        {"row goes up", {{0, 0}, {5, 1}, {2, 2}, {3, 1}},
         "Velkamo: point 3 (3, 1) is not in raster order after point 2 (2, 2) (y never decreases, and within a "
         "row x strictly increases)"},
        {"x goes back within a row", {{4, 0}, {2, 0}},
         "Velkamo: point 1 (2, 0) is not in raster order after point 0 (4, 0) (y never decreases, and within a "
         "row x strictly increases)"},
        {"a point twice", {{0, 0}, {1, 3}, {1, 3}, {0, 2}},
         "Velkamo: point 2 (1, 3) is not in raster order after point 1 (1, 3) (y never decreases, and within a "
         "row x strictly increases)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            VelkamoHullOfPoints(c.points.data(), c.points.size());
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    EXPECT_THROW(VelkamoHullOfPoints(nullptr, 1), std::invalid_argument);
}

// Every hull function refuses an option outside 0 to 255 before reading
// anything, naming the field.
TEST(Options, OutOfRangeValuesAreRefusedByEveryFunction)
{
    TempDir dir;
    std::vector<std::uint8_t> pixels(12, 255);
    const std::vector<std::function<void(const VelkamoOptions&)>> calls = {
        [&](const VelkamoOptions& o) { VelkamoHullOfPixels(pixels.data(), 2, 2, 3, 6, o); },
        [&](const VelkamoOptions& o) { VelkamoDrawOutline(pixels.data(), 2, 2, 3, 6, o); },
        [&](const VelkamoOptions& o) { VelkamoHullOfFile(dir.File("missing.png"), o); },
        [&](const VelkamoOptions& o) { VelkamoDrawHull(dir.File("missing.png"), dir.File("out.png"), o); },
    };
    const struct {
        VelkamoOptions options;
        const char* message;
    } cases[] = {
        {{256, 0}, "Velkamo: white is 0 to 255, got 256"},
        {{-1, 0}, "Velkamo: white is 0 to 255, got -1"},
        {{255, 256}, "Velkamo: minAlpha is 0 to 255, got 256"},
        {{0, -7}, "Velkamo: minAlpha is 0 to 255, got -7"},
    };
    for (const auto& c : cases) {
        for (std::size_t call = 0; call < calls.size(); ++call) {
            SCOPED_TRACE(testing::Message() << c.message << ", function " << call);
            try {
                calls[call](c.options);
                ADD_FAILURE() << "accepted";
            } catch (const std::invalid_argument& error) {
                EXPECT_STREQ(error.what(), c.message);
            }
        }
    }
    EXPECT_EQ(pixels, std::vector<std::uint8_t>(12, 255));
}

// Random images under random thresholds: the points are exactly those the
// rule as written gives, pixel by pixel, and so is the hull; the defaults
// give the tool's own rule.
TEST(Options, DecideWhichPixelsArePoints)
{
    std::mt19937 random(11);
    for (int trial = 0; trial < 400; ++trial) {
        const int components = 1 + trial % 4;
        const int width = 1 + static_cast<int>(random() % 40);
        const int height = 1 + static_cast<int>(random() % 20);
        Image image{width, height, components, std::vector<std::uint8_t>(width * height * components)};
        for (std::uint8_t& byte : image.bytes) {
            byte = static_cast<std::uint8_t>(random() % 2 ? 200 + random() % 56 : random() % 256);
        }
        VelkamoOptions options;
        if (trial % 5 != 0) {
            options.white = static_cast<int>(random() % 256);
            options.minAlpha = static_cast<int>(random() % 256);
        }
        SCOPED_TRACE(testing::Message() << "trial " << trial << ": " << width << " x " << height << " x "
                                        << components << ", white " << options.white << ", minAlpha "
                                        << options.minAlpha);
        const std::vector<IntPoint> points = PointsOf(image, options);
        const VelkamoHullResult hull =
            VelkamoHullOfPixels(image.bytes.data(), width, height, components, width * components, options);
        EXPECT_EQ(hull.points, static_cast<std::int64_t>(points.size()));
        EXPECT_EQ(CanonicalRotation(AsIntPoints(hull.corners)), CanonicalRotation(ReferenceHull(points)));
    }
}

// The same options reach the scan of a file: the hull of the decoded file
// under the options is the hull of its pixels under them.
TEST(Options, ReachTheScanOfAFile)
{
    TempDir dir;
    std::mt19937 random(5);
    const Image image = RandomImage(random, 31, 17, 4, 0.05);
    WriteImageFile(dir.File("in.png"), ImageFormat::Png, image);
    const VelkamoOptions options{200, 128};
    const VelkamoHullResult pixels = VelkamoHullOfPixels(image.bytes.data(), 31, 17, 4, 31 * 4, options);
    const VelkamoHullResult file = VelkamoHullOfFile(dir.File("in.png"), options);
    const VelkamoRunResult run = VelkamoDrawHull(dir.File("in.png"), dir.File("out.png"), options);
    EXPECT_EQ(file.points, static_cast<std::int64_t>(PointsOf(image, options).size()));
    EXPECT_EQ(AsIntPoints(file.corners), AsIntPoints(pixels.corners));
    EXPECT_EQ(AsIntPoints(run.corners), AsIntPoints(pixels.corners));
    EXPECT_EQ(run.points, file.points);
}

// Another paint puts its colour on exactly the pixels the default paint
// covers, in colour and grey images, and leaves alpha and every other pixel
// as it was.
TEST(DrawOutline, PaintsTheCallersColourWhereTheToolPaintsCyan)
{
    const std::vector<std::string> art = {"..........", "..#.......", "......#...", ".........#", "...#......"};
    const VelkamoPaint paint{10, 20, 30, 40};
    for (int components = 1; components <= 4; ++components) {
        SCOPED_TRACE(testing::Message() << components << " components");
        Image image = ImageFromArt(art, components);
        if (components == 2 || components == 4) {
            for (int i = components - 1; i < static_cast<int>(image.bytes.size()); i += components) {
                image.bytes[i] = static_cast<std::uint8_t>(i);
            }
        }
        Image cyan = image;
        Image painted = image;
        const int stride = image.width * components;
        VelkamoDrawOutline(cyan.bytes.data(), image.width, image.height, components, stride);
        VelkamoDrawOutline(painted.bytes.data(), image.width, image.height, components, stride, {}, paint);
        const std::uint8_t colour[3] = {paint.red, paint.green, paint.blue};
        int paintedPixels = 0;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                const bool touched = !std::equal(cyan.Pixel(x, y), cyan.Pixel(x, y) + components, image.Pixel(x, y));
                std::vector<std::uint8_t> expected(image.Pixel(x, y), image.Pixel(x, y) + components);
                if (touched) {
                    ++paintedPixels;
                    if (components >= 3) {
                        std::copy(colour, colour + 3, expected.begin());
                    } else {
                        expected[0] = paint.grey;
                    }
                }
                EXPECT_EQ(std::vector<std::uint8_t>(painted.Pixel(x, y), painted.Pixel(x, y) + components), expected)
                    << "at " << x << ", " << y;
            }
        }
        EXPECT_GT(paintedPixels, 10);
    }
}

}  // namespace
