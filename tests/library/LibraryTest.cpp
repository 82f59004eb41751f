// The library's operations through its public header: the hull of a caller's
// buffer in every layout against the reference hull, its painting against
// the tool's output file, the run on files with its stages and messages, the
// hull of a caller's points, and the background options.
#include "LibraryHelpers.h"
#include "PngBytes.h"
#include "ReferenceHull.h"
#include "TempDir.h"

#include <velkamo/Velkamo.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The image copied into a larger buffer whose rows are `gap` bytes apart
// beyond their own bytes, filled with non-white bytes the scan must not see;
// upside down (negative stride) when asked.
struct StridedCopy {
    std::vector<std::uint8_t> buffer;
    std::uint8_t* first;  // row 0
    std::ptrdiff_t stride;
};

StridedCopy CopyWithGaps(const Image& image, int gap, bool upsideDown)
{
    const std::ptrdiff_t rowBytes = image.width * image.components;
    const std::ptrdiff_t spacing = rowBytes + gap;
    StridedCopy copy{std::vector<std::uint8_t>(spacing * image.height + gap, 0), nullptr, 0};
    for (int y = 0; y < image.height; ++y) {
        const int at = upsideDown ? image.height - 1 - y : y;
        std::memcpy(copy.buffer.data() + gap + at * spacing, image.bytes.data() + y * rowBytes, rowBytes);
    }
    copy.stride = upsideDown ? -spacing : spacing;
    copy.first = copy.buffer.data() + gap + (upsideDown ? (image.height - 1) * spacing : 0);
    return copy;
}

struct Layout {
    const char* name;
    int gap;
    bool upsideDown;
};

const Layout kLayouts[] = {{"rows without gaps", 0, false}, {"rows 5 bytes apart", 5, false},
                           {"rows 64 bytes apart", 64, false}, {"rows stored bottom first", 3, true}};

class HullOfPixels : public testing::TestWithParam<int> {};

// Random images of every size up to 45 x 20 pixels in four layouts: the
// corners are the reference hull's, in the same cyclic order, the last one
// the last point of the raster, and the count is the number of points.
TEST_P(HullOfPixels, IsTheExactHullInEveryLayout)
{
    const int components = GetParam();
    std::mt19937 random(static_cast<unsigned>(components));
    const double densities[] = {0.0, 0.002, 0.03, 0.3, 1.0};
    for (int trial = 0; trial < 300; ++trial) {
        const int width = 1 + static_cast<int>(random() % 45);
        const int height = 1 + static_cast<int>(random() % 20);
        const Image image = RandomImage(random, width, height, components, densities[trial % 5]);
        const std::vector<IntPoint> points = PointsOf(image);
        for (const Layout& layout : kLayouts) {
            SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << width << " x " << height << ", "
                                            << layout.name);
            const StridedCopy copy = CopyWithGaps(image, layout.gap, layout.upsideDown);
            const VelkamoHullResult hull = VelkamoHullOfPixels(copy.first, width, height, components, copy.stride);
            EXPECT_EQ(hull.points, static_cast<std::int64_t>(points.size()));
            EXPECT_EQ(CanonicalRotation(AsIntPoints(hull.corners)), CanonicalRotation(ReferenceHull(points)));
            if (!points.empty()) {
                ASSERT_FALSE(hull.corners.empty());
                EXPECT_EQ(AsIntPoints({hull.corners.back()}).front(), ToRasterOrder(points).back());
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Components, HullOfPixels, testing::Values(1, 2, 3, 4),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "components";
                         });

// The outline painted into a caller's buffer is the tool's: the output file of
// VelkamoDrawHull decoded, pixel for pixel, in every layout; the bytes
// between the rows stay as they were.
TEST(DrawOutline, PaintsWhatTheToolWritesAndNothingBetweenTheRows)
{
    TempDir dir;
    std::mt19937 random(42);
    for (int components = 1; components <= 4; ++components) {
        const Image image = RandomImage(random, 37, 23, components, 0.01);
        WriteImageFile(dir.File("in.png"), ImageFormat::Png, image);
        const VelkamoRunResult run = VelkamoDrawHull(dir.File("in.png"), dir.File("out.png"));
        const Image written = ReadImageFile(dir.File("out.png")).value();
        for (const Layout& layout : kLayouts) {
            SCOPED_TRACE(testing::Message() << components << " components, " << layout.name);
            StridedCopy copy = CopyWithGaps(image, layout.gap, layout.upsideDown);
            StridedCopy expected = CopyWithGaps(written, layout.gap, layout.upsideDown);
            const VelkamoHullResult hull =
                VelkamoDrawOutline(copy.first, image.width, image.height, components, copy.stride);
            EXPECT_EQ(AsIntPoints(hull.corners), AsIntPoints(run.corners));
            EXPECT_EQ(hull.points, run.points);
            EXPECT_EQ(copy.buffer, expected.buffer);
        }
    }
}

TEST(HullOfPixels, RefusesABufferThatIsNoImage)
{
    const std::uint8_t pixels[16] = {};
    const struct {
        const char* name;
        const std::uint8_t* pixels;
        int width, height, components;
        const char* message;
    } cases[] = {
        {"null", nullptr, 2, 2, 1, "Velkamo: the pixel buffer is null"},
        {"no width", pixels, 0, 2, 1, "Velkamo: an image needs a width and height of at least 1, got 0 x 2"},
        {"negative height", pixels, 2, -1, 1, "Velkamo: an image needs a width and height of at least 1, got 2 x -1"},
        {"no components", pixels, 2, 2, 0, "Velkamo: an image has 1 to 4 components a pixel, got 0"},
        {"five components", pixels, 1, 1, 5, "Velkamo: an image has 1 to 4 components a pixel, got 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool paint : {false, true}) {
            try {
                std::vector<std::uint8_t> copy(pixels, pixels + 16);
                if (paint) {
                    VelkamoDrawOutline(c.pixels ? copy.data() : nullptr, c.width, c.height, c.components, 4);
                } else {
                    VelkamoHullOfPixels(c.pixels, c.width, c.height, c.components, 4);
                }
                ADD_FAILURE() << "accepted";
            } catch (const std::invalid_argument& error) {
                EXPECT_STREQ(error.what(), c.message);
            }
        }
    }
}

// Records the stages the run reports, in order.
class StageLog final : public VelkamoProgress {
public:
    void StageDone(const char* stage, std::clock_t ticks) override
    {
        stages.emplace_back(stage);
        EXPECT_GE(ticks, 0);
    }
    std::vector<std::string> stages;
};

TEST(DrawHull, ReportsItsStagesAndCountsAsTheTool)
{
    TempDir dir;
    const Image image = ImageFromArt({"......", ".#..#.", "......", "...#..", "......"}, 3);
    WriteImageFile(dir.File("in.png"), ImageFormat::Png, image);
    StageLog log;
    const VelkamoRunResult run = VelkamoDrawHull(dir.File("in.png"), dir.File("out.png"), {}, &log);
    EXPECT_EQ(log.stages, (std::vector<std::string>{"Loading the file", "FindHull"}));
    EXPECT_EQ(run.points, 3);
    EXPECT_EQ(AsIntPoints(run.corners), (std::vector<IntPoint>{{1, 1}, {4, 1}, {3, 3}}));
    EXPECT_GE(run.totalTicks, run.loadTicks);
    EXPECT_TRUE(ReadImageFile(dir.File("out.png")).has_value());

    const VelkamoHullResult hull = VelkamoHullOfFile(dir.File("in.png"));
    EXPECT_EQ(hull.points, 3);
    EXPECT_EQ(AsIntPoints(hull.corners), AsIntPoints(run.corners));
}

// A failed load reports no stage; a failed save reports both first, as the
// tool prints both lines before the error.
TEST(DrawHull, FailuresCarryTheToolsMessagesAfterTheStagesDone)
{
    TempDir dir;
    WriteImageFile(dir.File("in.png"), ImageFormat::Png, ImageFromArt({"#."}, 1));
    WriteBytes(dir.File("text.png"), "no image here");
    const struct {
        const char* name;
        std::string input;
        std::string output;
        std::vector<std::string> stages;
        std::string message;
    } cases[] = {
        {"missing input", dir.File("missing.png"), dir.File("out.png"), {},
         "stbi error on loading the image:can't fopen"},
        {"not an image", dir.File("text.png"), dir.File("out.png"), {},
         "stbi error on loading the image:unknown image type"},
        {"unwritable output", dir.File("in.png"), dir.File("no/such/folder.png"), {"Loading the file", "FindHull"},
         "PointLoader::Save: Cannot save image."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StageLog log;
        try {
            VelkamoDrawHull(c.input, c.output, {}, &log);
            ADD_FAILURE() << "no exception";
        } catch (const VelkamoException& error) {
            EXPECT_EQ(error.what(), c.message);
        }
        EXPECT_EQ(log.stages, c.stages);
        if (c.stages.empty()) {
            EXPECT_THROW(VelkamoHullOfFile(c.input), VelkamoException);
        }
    }
}

// Runs on several threads at once, some failing for different reasons, each
// get their own result and message.
TEST(DrawHull, RunsOnSeveralThreadsEachWithItsOwnMessage)
{
    TempDir dir;
    const Image image = ImageFromArt({"#..#", "....", ".#.."}, 3);
    WriteImageFile(dir.File("in.png"), ImageFormat::Png, image);
    const std::string png = ReadBytes(dir.File("in.png"));
    WriteBytes(dir.File("cut.png"), png.substr(0, png.size() - 20));
    std::string cutMessage;
    try {
        VelkamoHullOfFile(dir.File("cut.png"));
    } catch (const VelkamoException& error) {
        cutMessage = error.what();
    }
    ASSERT_FALSE(cutMessage.empty()) << "the cut file loads";

    const std::vector<std::pair<std::string, std::string>> inputs = {
        {dir.File("in.png"), ""},
        {dir.File("cut.png"), cutMessage},
        {dir.File("missing.png"), "stbi error on loading the image:can't fopen"},
    };
    std::vector<std::string> wrong[3];
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int run = 0; run < 200; ++run) {
                std::string message;
                try {
                    const VelkamoRunResult result =
                        VelkamoDrawHull(inputs[t].first, dir.File("out" + std::to_string(t) + ".png"));
                    if (result.points != 3) {
                        message = "points " + std::to_string(result.points);
                    }
                } catch (const VelkamoException& error) {
                    message = error.what();
                }
                if (message != inputs[t].second) {
                    wrong[t].push_back(message);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < 3; ++t) {
        EXPECT_TRUE(wrong[t].empty()) << inputs[t].first << ": " << wrong[t].size() << " runs, the first: "
                                      << wrong[t].front();
    }
}

// A NUL byte would cut the path short and open another file than the one
// named: such a path is refused before anything is opened.
TEST(DrawHull, RefusesAPathWithANulByte)
{
    TempDir dir;
    WriteImageFile(dir.File("in.png"), ImageFormat::Png, ImageFromArt({"#."}, 1));
    const std::string cut = dir.File("in.png") + std::string("\0.jpg", 5);
    const std::string out = dir.File("out.png");
    EXPECT_THROW(VelkamoDrawHull(cut, out), std::invalid_argument);
    EXPECT_THROW(VelkamoDrawHull(dir.File("in.png"), out + std::string("\0x", 2)), std::invalid_argument);
    EXPECT_THROW(VelkamoHullOfFile(cut), std::invalid_argument);
    EXPECT_TRUE(FileNames(dir.Path()) == std::vector<std::string>{"in.png"});
}

TEST(Version, IsTheProjectsInTheHeaderAndTheArchive)
{
    EXPECT_STREQ(VELKAMO_VERSION, VELKAMO_PROJECT_VERSION);
    EXPECT_STREQ(VelkamoVersion(), VELKAMO_PROJECT_VERSION);
    EXPECT_EQ(std::to_string(VELKAMO_VERSION_MAJOR) + "." + std::to_string(VELKAMO_VERSION_MINOR) + "." +
                  std::to_string(VELKAMO_VERSION_PATCH),
              VELKAMO_PROJECT_VERSION);
}

}  // namespace

namespace {

// The hull of a PNG file, which VelkamoHullOfFile decodes and scans row by
// row, against the hull of the same pixels in memory: every component
// count, widths of one pixel and odd ones, heights of one row and more, all
// white, one pixel, ink in the corners and on the edge rows and columns,
// scattered dots, under the default rule and under the options; the file
// written plain and interlaced (whose rows reach the scan out of order,
// even rows as two halves of columns).
TEST(HullOfFile, RowByRowGivesTheHullOfThePixels)
{
    TempDir dir;
    std::mt19937 random(5);
    const VelkamoOptions kRules[] = {VelkamoOptions{}, VelkamoOptions{200, 0}, VelkamoOptions{255, 128}};
    for (int components = 1; components <= 4; ++components) {
        for (const auto& size : std::vector<std::pair<int, int>>{{1, 1}, {1, 9}, {9, 1}, {2, 2}, {7, 5}, {33, 17}, {301, 40}}) {
            for (int pattern = 0; pattern < 4; ++pattern) {
                const int width = size.first;
                const int height = size.second;
                std::vector<std::string> art(static_cast<std::size_t>(height), std::string(static_cast<std::size_t>(width), '.'));
                if (pattern == 1) {
                    art[0][0] = '#';
                } else if (pattern == 2) {
                    art[0][static_cast<std::size_t>(width - 1)] = 'r';
                    art[static_cast<std::size_t>(height - 1)][0] = 'm';
                    art[static_cast<std::size_t>(height - 1)].assign(static_cast<std::size_t>(width), 'h');
                } else if (pattern == 3) {
                    const char kInks[] = "#tkwvpyrgbmh";
                    for (auto& row : art) {
                        for (char& cell : row) {
                            if (random() % 5 == 0) {
                                cell = kInks[random() % 12];
                            }
                        }
                    }
                }
                const Image image = ImageFromArt(art, components);
                const std::string path = dir.File("in.png");
                WriteImageFile(path, ImageFormat::Png, image);
                const std::string interlaced = dir.File("interlaced.png");
                WriteBytes(interlaced, InterlacedPngFile(std::string(image.bytes.begin(), image.bytes.end()),
                                                         static_cast<std::uint32_t>(width),
                                                         static_cast<std::uint32_t>(height), components));
                for (const VelkamoOptions& options : kRules) {
                    const VelkamoHullResult pixels = VelkamoHullOfPixels(image.bytes.data(), width, height, components,
                                                                         width * components, options);
                    for (const std::string& input : {path, interlaced}) {
                        const VelkamoHullResult file = VelkamoHullOfFile(input, options);
                        EXPECT_EQ(file.points, pixels.points)
                            << input << ", " << components << " components, " << width << " x " << height
                            << ", pattern " << pattern << ", white " << options.white;
                        EXPECT_EQ(AsIntPoints(file.corners), AsIntPoints(pixels.corners))
                            << input << ", " << components << " components, " << width << " x " << height
                            << ", pattern " << pattern << ", white " << options.white;
                    }
                }
            }
        }
    }
}

}  // namespace
