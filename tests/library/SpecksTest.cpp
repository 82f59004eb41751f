// Speck rejection through the public interface: VelkamoOptions::minSpeck
// against a whole-image labelling and the reference hull, for buffers of
// every component count, under the other options, from files by both
// routes, and its range.
#include "LibraryHelpers.h"
#include "PngBytes.h"
#include "SpeckReference.h"
#include "TempDir.h"

#include <velkamo/Velkamo.h>

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The mask of the pixels the options' white and minAlpha make points.
InkMask InkOf(const Image& image, const VelkamoOptions& options)
{
    InkMask mask(image.width, image.height);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            mask.At(x, y) = IsPoint(image, x, y, options) ? 1 : 0;
        }
    }
    return mask;
}

// An image whose ink is the mask's, each ink pixel of a random kind that
// some rule takes for background (254 in one byte, half transparent), so
// that white and minAlpha change the groups.
Image ImageOf(const InkMask& mask, int components, std::mt19937& random)
{
    Image image{mask.width, mask.height, components,
                std::vector<std::uint8_t>(static_cast<std::size_t>(mask.width) * mask.height * components, 255)};
    const int colour = components >= 3 ? 3 : 1;
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            if (!mask.At(x, y)) {
                continue;
            }
            std::uint8_t* pixel = image.Pixel(x, y);
            const int kind = static_cast<int>(random() % 4);
            pixel[random() % colour] = kind == 0 ? 254 : kind == 1 ? 100 : 0;
            if (colour != components) {
                pixel[components - 1] = kind == 3 ? 100 : 255;
            }
        }
    }
    return image;
}

struct Expected {
    std::vector<IntPoint> corners;
    std::int64_t points;
};

Expected Reference(const Image& image, const VelkamoOptions& options)
{
    const InkMask kept = WithoutSpecks(InkOf(image, options), options.minSpeck);
    const std::vector<IntPoint> points = InkPoints(kept);
    return {CanonicalRotation(ReferenceHull(points)), static_cast<std::int64_t>(points.size())};
}

void ExpectReference(const VelkamoHullResult& hull, const Expected& expected)
{
    EXPECT_EQ(hull.points, expected.points);
    EXPECT_EQ(CanonicalRotation(AsIntPoints(hull.corners)), expected.corners);
}

const VelkamoOptions kRules[] = {VelkamoOptions{}, VelkamoOptions{200, 0}, VelkamoOptions{255, 128}};

// Every shape, every component count, every least size from 0 to 50 and
// each rule: the corners and the count of the labelling's kept pixels.
TEST(Specks, HullOfPixelsIsTheHullOfTheGroupsOfTheSize)
{
    std::mt19937 random(28);
    for (const std::string& name : SpeckShapeNames()) {
        for (int components = 1; components <= 4; ++components) {
            const Image image = ImageOf(SpeckShape(name, 53, 37, random), components, random);
            for (VelkamoOptions options : kRules) {
                for (options.minSpeck = 0; options.minSpeck <= 50; ++options.minSpeck) {
                    SCOPED_TRACE(testing::Message() << name << ", " << components << " components, white "
                                                    << options.white << ", minAlpha " << options.minAlpha
                                                    << ", minSpeck " << options.minSpeck);
                    ExpectReference(VelkamoHullOfPixels(image.bytes.data(), image.width, image.height, components,
                                                        image.width * components, options),
                                    Reference(image, options));
                }
            }
        }
    }
}

// A slice of a larger buffer, stored bottom row first: the groups are
// those of the slice, cut where the slice ends.
TEST(Specks, HullOfPixelsTakesTheSliceItIsGiven)
{
    std::mt19937 random(4);
    const Image whole = ImageOf(SpeckShape("dusty page", 80, 60, random), 3, random);
    Image slice{40, 30, 3, {}};
    for (int y = 0; y < slice.height; ++y) {
        const std::uint8_t* from = whole.Pixel(20, 10 + y);
        slice.bytes.insert(slice.bytes.end(), from, from + slice.width * 3);
    }
    VelkamoOptions options;
    options.minSpeck = 6;
    const std::uint8_t* bottomRow = whole.Pixel(20, 10 + slice.height - 1);
    const VelkamoHullResult upright =
        VelkamoHullOfPixels(whole.Pixel(20, 10), slice.width, slice.height, 3, whole.width * 3, options);
    ExpectReference(upright, Reference(slice, options));
    Image flipped = slice;
    for (int y = 0; y < slice.height; ++y) {
        std::copy(slice.Pixel(0, y), slice.Pixel(0, y) + slice.width * 3, flipped.Pixel(0, slice.height - 1 - y));
    }
    ExpectReference(VelkamoHullOfPixels(bottomRow, slice.width, slice.height, 3, -whole.width * 3, options),
                    Reference(flipped, options));
}

// A PNG file goes row by row, a BMP of the same pixels whole: both give the
// reference, and so does the run that draws, whose outline is the one
// VelkamoDrawOutline paints into the buffer. The PNG also interlaced, whose
// rows the decoder would hand on out of order to a scan that takes them so:
// the labelling needs them top to bottom.
TEST(Specks, BothRoutesOfAFileAndTheDrawingAgree)
{
    TempDir dir;
    std::mt19937 random(9);
    for (const std::string& name : SpeckShapeNames()) {
        for (const int components : {1, 3, 4}) {
            const Image image = ImageOf(SpeckShape(name, 64, 48, random), components, random);
            const std::string png = dir.File("in.png");
            const std::string bmp = dir.File("in.bmp");
            const std::string interlaced = dir.File("interlaced.png");
            WriteImageFile(png, ImageFormat::Png, image);
            WriteBytes(interlaced, InterlacedPngFile(std::string(image.bytes.begin(), image.bytes.end()),
                                                     static_cast<std::uint32_t>(image.width),
                                                     static_cast<std::uint32_t>(image.height), components));
            if (components != 1) {
                WriteImageFile(bmp, ImageFormat::Bmp, image);
            }
            for (VelkamoOptions options : kRules) {
                for (const int minSpeck : {0, 2, 5, 12, 40}) {
                    options.minSpeck = minSpeck;
                    SCOPED_TRACE(testing::Message() << name << ", " << components << " components, white "
                                                    << options.white << ", minAlpha " << options.minAlpha
                                                    << ", minSpeck " << minSpeck);
                    const Expected expected = Reference(image, options);
                    ExpectReference(VelkamoHullOfFile(png, options), expected);
                    ExpectReference(VelkamoHullOfFile(interlaced, options), expected);
                    if (components != 1) {
                        ExpectReference(VelkamoHullOfFile(bmp, options), expected);
                    }
                    const VelkamoRunResult run = VelkamoDrawHull(png, dir.File("out.png"), options);
                    EXPECT_EQ(run.points, expected.points);
                    EXPECT_EQ(CanonicalRotation(AsIntPoints(run.corners)), expected.corners);
                    Image painted = image;
                    ExpectReference(VelkamoDrawOutline(painted.bytes.data(), image.width, image.height, components,
                                                       image.width * components, options),
                                    expected);
                    const std::optional<Image> drawn = ReadImageFile(dir.File("out.png"));
                    ASSERT_TRUE(drawn.has_value());
                    EXPECT_EQ(drawn->bytes, painted.bytes);
                }
            }
        }
    }
}

// 0 and 1 keep every pixel: the results of the options without the field.
TEST(Specks, ZeroAndOneChangeNothing)
{
    std::mt19937 random(2);
    const Image image = ImageOf(SpeckShape("grid", 30, 30, random), 3, random);
    const VelkamoHullResult plain = VelkamoHullOfPixels(image.bytes.data(), 30, 30, 3, 90);
    for (const int minSpeck : {0, 1}) {
        VelkamoOptions options;
        options.minSpeck = minSpeck;
        const VelkamoHullResult hull = VelkamoHullOfPixels(image.bytes.data(), 30, 30, 3, 90, options);
        EXPECT_EQ(hull.points, plain.points);
        EXPECT_EQ(AsIntPoints(hull.corners), AsIntPoints(plain.corners));
    }
}

TEST(Specks, ALeastSizeOutOfRangeIsRefusedByName)
{
    TempDir dir;
    const std::string png = dir.File("in.png");
    const Image image = ImageFromArt({"#."}, 3);
    WriteImageFile(png, ImageFormat::Png, image);
    for (const int minSpeck : {-1, VELKAMO_MAX_MIN_SPECK + 1}) {
        VelkamoOptions options;
        options.minSpeck = minSpeck;
        const std::string expected =
            "Velkamo: minSpeck is 0 to " + std::to_string(VELKAMO_MAX_MIN_SPECK) + ", got " + std::to_string(minSpeck);
        const auto refuses = [&](const std::function<void()>& call) {
            try {
                call();
                ADD_FAILURE() << "no exception for " << minSpeck;
            } catch (const std::invalid_argument& error) {
                EXPECT_EQ(error.what(), expected);
            }
        };
        Image pixels = image;
        refuses([&] { VelkamoHullOfPixels(pixels.bytes.data(), 2, 1, 3, 6, options); });
        refuses([&] { VelkamoDrawOutline(pixels.bytes.data(), 2, 1, 3, 6, options); });
        refuses([&] { VelkamoHullOfFile(png, options); });
        refuses([&] { VelkamoDrawHull(png, dir.File("out.png"), options); });
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.png")));
    }
    VelkamoOptions largest;
    largest.minSpeck = VELKAMO_MAX_MIN_SPECK;
    EXPECT_EQ(VelkamoHullOfFile(png, largest).points, 0);
}

}  // namespace
