// A run of the loader that takes the row route (LoadRowByRow, the outline
// kept as runs, the save fed a row at a time from the store or from a second
// decode) writes the same file byte for byte, and finds the same corners and
// points, as the run over the whole image (Load, the outline painted into
// the buffer, EncodePng), on PNG files assembled for the shapes and chunk
// layouts that matter, and on JPEG drawings; files the row route declines
// (JPEG pictures and progressive files among them) go the whole way. A
// failed save in the row route fails as the whole route's does, and a poll
// that throws ends the row route's load.
#include "DrawLine.h"
#include "FileSizeLimit.h"
#include "FormatFixtures.h"
#include "ImageCodec.h"
#include "ImageFiles.h"
#include "LoaderFixture.h"
#include "PngBytes.h"
#include "PointLoader.h"
#include "RowStore.h"
#include "TempDir.h"
#include "VelkamoException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// How a case's file is put together: its pixels as the PNG stores them
// (palette indices for colour type 3), the chunks before the image data, the
// filter of every row and how many IDAT chunks the zlib stream is cut into.
struct PngSource {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int colourType = 2;
    std::string pixels;    // as stored: one byte a channel, or an index
    std::string before;    // PLTE, tRNS: whole chunks
    int filter = 0;        // FilterRows' filter
    int idatChunks = 1;
    int level = 9;         // zlib's level
    bool interlaced = false;  // Adam7, each pass filtered with `filter`
};

PngSource Source(std::uint32_t width, std::uint32_t height, int colourType, std::string before = "")
{
    PngSource source;
    source.width = width;
    source.height = height;
    source.colourType = colourType;
    source.before = std::move(before);
    return source;
}

int ChannelsOf(int colourType)
{
    const int channels[] = {1, 0, 3, 1, 2, 0, 4};
    return channels[colourType];
}

std::string PngOf(const PngSource& source)
{
    const int channels = ChannelsOf(source.colourType);
    const std::string zlib = DeflatedZlib(
        source.interlaced ? InterlacedRows(source.pixels, source.width, source.height, channels, 8, source.filter)
                          : FilterRows(source.pixels, source.width, source.height, channels, source.filter),
        source.level);
    std::string file = PngSignatureAndHeader(source.width, source.height, 8, source.colourType, source.interlaced ? 1 : 0) +
                       source.before;
    const std::size_t part = zlib.size() / static_cast<std::size_t>(source.idatChunks) + 1;
    for (std::size_t at = 0; at < zlib.size(); at += part) {
        file += PngChunk("IDAT", zlib.substr(at, part));
    }
    return file + PngChunk("IEND", "");
}

// A picture of `channels` bytes a pixel, white where `ink` says no and the
// colour `inkAt` gives where it says yes; `whiteAt` gives the white pixels'
// bytes (alpha that varies, say).
using Pixel = std::function<std::string(int x, int y)>;

std::string Pixels(std::uint32_t width, std::uint32_t height, const Pixel& pixel)
{
    std::string bytes;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            bytes += pixel(static_cast<int>(x), static_cast<int>(y));
        }
    }
    return bytes;
}

std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (const int value : values) {
        bytes += static_cast<char>(value);
    }
    return bytes;
}

// A ring and a cross, with a diagonal stroke: a drawing on white.
bool Drawing(int x, int y, int width, int height)
{
    const int cx = width / 2;
    const int cy = height / 2;
    const int r = std::min(width, height) / 3;
    const int d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
    return (d >= (r - 2) * (r - 2) && d <= r * r) || x == cx || y == cy / 2 || (x - y == width / 5);
}

// Which way a case's file goes through the loader.
enum class Route {
    Stored,    // LoadRowByRow, the save replaying the kept rows
    Decoded,   // LoadRowByRow, the store gives up and the save decodes again
    Whole,     // LoadRowByRow declines; Load
};

struct RouteCase {
    const char* name;
    Route route;
    std::function<PngSource()> source;
};

void PrintTo(const RouteCase& c, std::ostream* out)
{
    *out << c.name;
}

const RouteCase kRouteCases[] = {
    // Paletted, decoded as RGB: ink down both long sides, so that the hull's
    // vertical edges add every row after the runs of the bottom row. Rows
    // shorter than the store's block hold no repeat: the save decodes again.
    {"TallThinPalettedWithVerticalEdges", Route::Decoded,
     [] {
         PngSource s = Source(3, 1024, 3, PngChunk("PLTE", Bytes({255, 255, 255, 0, 0, 0, 200, 30, 30})));
         s.pixels = Pixels(3, 1024, [](int x, int y) { return Bytes({x == 1 ? 0 : (y % 3 == 0 ? 2 : 1)}); });
         return s;
     }},
    {"TallThinGreyDiagonal", Route::Decoded,
     [] {
         PngSource s = Source(5, 2000, 0);
         s.pixels = Pixels(5, 2000, [](int x, int y) { return Bytes({x == (y / 400) ? 0 : 255}); });
         return s;
     }},
    {"WideThinRgb", Route::Stored,
     [] {
         PngSource s = Source(3000, 4, 2);
         s.pixels = Pixels(3000, 4, [](int x, int y) {
             return (x > 100 + y * 300 && x < 2900 - y * 7) ? Bytes({10, 20, 30}) : Bytes({255, 255, 255});
         });
         return s;
     }},
    {"OneInkPixel", Route::Stored,
     [] {
         PngSource s = Source(400, 300, 2);
         s.pixels = Pixels(400, 300, [](int x, int y) { return x == 123 && y == 211 ? Bytes({0, 0, 0}) : Bytes({255, 255, 255}); });
         return s;
     }},
    {"AllWhiteNoHull", Route::Stored,
     [] {
         PngSource s = Source(800, 600, 2);
         s.pixels = std::string(800 * 600 * 3, '\xff');
         return s;
     }},
    {"RgbaVariedAlphaInWhite", Route::Stored,
     [] {
         PngSource s = Source(600, 400, 6);
         s.pixels = Pixels(600, 400, [](int x, int y) {
             return Drawing(x, y, 600, 400) ? Bytes({0, 90, 200, 255}) : Bytes({255, 255, 255, (x / 50 + y / 40) * 9 % 256});
         });
         return s;
     }},
    {"Grey", Route::Stored,
     [] {
         PngSource s = Source(700, 500, 0);
         s.pixels = Pixels(700, 500, [](int x, int y) { return Bytes({Drawing(x, y, 700, 500) ? 40 : 255}); });
         return s;
     }},
    {"GreyAlpha", Route::Stored,
     [] {
         PngSource s = Source(500, 700, 4);
         s.pixels = Pixels(500, 700, [](int x, int y) {
             return Drawing(x, y, 500, 700) ? Bytes({0, 128}) : Bytes({255, y < 350 ? 0 : 255});
         });
         return s;
     }},
    // Paletted with tRNS, decoded as RGBA.
    {"PalettedWithTransparency", Route::Stored,
     [] {
         PngSource s = Source(640, 480, 3,
                     PngChunk("PLTE", Bytes({255, 255, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255})) +
                         PngChunk("tRNS", Bytes({255, 255, 128, 0})));
         s.pixels = Pixels(640, 480, [](int x, int y) { return Bytes({Drawing(x, y, 640, 480) ? 1 + x % 2 : (y < 100 ? 3 : 0)}); });
         return s;
     }},
    // A drawing in several bands of rows (over 1 MiB), saved in several of
    // the writer's blocks, its zlib stream in many IDAT chunks of every
    // filter.
    {"LargeDrawingInManyIdatChunks", Route::Stored,
     [] {
         PngSource s = Source(1500, 1000, 2);
         s.pixels = Pixels(1500, 1000, [](int x, int y) { return Drawing(x, y, 1500, 1000) ? Bytes({200, 0, 0}) : Bytes({255, 255, 255}); });
         s.filter = kMixedFilters;
         s.idatChunks = 37;
         return s;
     }},
    // Noise in a triangle, each row the one above with a few more pixels:
    // the Up filter leaves little for deflate, yet no byte repeats the one a
    // pixel to its left, so the store gives up and the save decodes again.
    {"NoiseRowsRepeatingTheRowAbove", Route::Decoded,
     [] {
         PngSource s = Source(900, 600, 2);
         std::mt19937 random(11);
         std::string noise(900 * 3, '\0');
         for (char& byte : noise) {
             byte = static_cast<char>(random() % 250);
         }
         s.pixels = Pixels(900, 600, [&noise](int x, int y) {
             return x < 300 + y ? noise.substr(static_cast<std::size_t>(x) * 3, 3) : Bytes({255, 255, 255});
         });
         s.filter = 2;
         s.idatChunks = 3;
         return s;
     }},
    // Over the file share: noise everywhere compresses too little.
    {"NoiseOverTheFileShare", Route::Whole,
     [] {
         PngSource s = Source(300, 200, 2);
         std::mt19937 random(12);
         s.pixels = Pixels(300, 200, [&random](int x, int y) {
             return (x - 150) * (x - 150) + (y - 100) * (y - 100) < 90 * 90
                        ? Bytes({static_cast<int>(random() % 256), static_cast<int>(random() % 256), static_cast<int>(random() % 256)})
                        : Bytes({255, 255, 255});
         });
         s.level = 1;
         return s;
     }},
    // Interlaced files, whose rows reach the loader out of order: a drawing
    // of odd size over several bands, paletted with transparency, grey, and
    // noise that the store gives up on.
    {"InterlacedDrawingOfOddSize", Route::Stored,
     [] {
         PngSource s = Source(1501, 999, 2);
         s.pixels = Pixels(1501, 999, [](int x, int y) { return Drawing(x, y, 1501, 999) ? Bytes({200, 0, 0}) : Bytes({255, 255, 255}); });
         s.filter = kMixedFilters;
         s.idatChunks = 5;
         s.interlaced = true;
         return s;
     }},
    {"InterlacedPalettedWithTransparency", Route::Stored,
     [] {
         PngSource s = Source(641, 479, 3,
                     PngChunk("PLTE", Bytes({255, 255, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255})) +
                         PngChunk("tRNS", Bytes({255, 255, 128, 0})));
         s.pixels = Pixels(641, 479, [](int x, int y) { return Bytes({Drawing(x, y, 641, 479) ? 1 + x % 2 : (y < 100 ? 3 : 0)}); });
         s.interlaced = true;
         return s;
     }},
    {"InterlacedGrey", Route::Stored,
     [] {
         PngSource s = Source(700, 500, 0);
         s.pixels = Pixels(700, 500, [](int x, int y) { return Bytes({Drawing(x, y, 700, 500) ? 40 : 255}); });
         s.interlaced = true;
         return s;
     }},
    {"InterlacedNoiseRowsRepeatingTheRowAbove", Route::Decoded,
     [] {
         PngSource s = Source(900, 600, 2);
         std::mt19937 random(11);
         std::string noise(900 * 3, '\0');
         for (char& byte : noise) {
             byte = static_cast<char>(random() % 250);
         }
         s.pixels = Pixels(900, 600, [&noise](int x, int y) {
             return x < 300 + y ? noise.substr(static_cast<std::size_t>(x) * 3, 3) : Bytes({255, 255, 255});
         });
         s.filter = 2;
         s.interlaced = true;
         return s;
     }},
    // One pixel: the file's header alone is far over a quarter of its image.
    {"OnePixelImage", Route::Whole,
     [] {
         PngSource s = Source(1, 1, 2);
         s.pixels = Bytes({3, 4, 5});
         return s;
     }},
};

// A run of the loader, through the row route when `tryRows` and the route
// takes the file, otherwise over the whole image; and which it took.
struct RunOutcome {
    bool rowByRow = false;
    LoaderRun run;
};

RunOutcome RunLoader(const std::string& input, const std::string& output, bool tryRows)
{
    RunOutcome outcome;
    PointLoader loader(input, output);
    outcome.rowByRow = tryRows && loader.LoadRowByRow();
    if (!outcome.rowByRow) {
        loader.Load();
    }
    outcome.run = DrawAndSaveHull(loader, output);
    return outcome;
}

// Whether the decoded image keeps in a store of the loader's limit.
bool KeepsInTheStore(const Image& image)
{
    const std::size_t imageBytes = image.bytes.size();
    RowStore store(static_cast<std::size_t>(static_cast<double>(imageBytes) * PointLoader::kRowStoreShare));
    store.Start(image.width, image.height, image.components);
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * image.components;
    std::vector<std::uint8_t> row(rowBytes + kImageRowSlack);
    for (int y = 0; y < image.height; ++y) {
        std::copy_n(image.Pixel(0, y), rowBytes, row.begin());
        store.Row(row.data());
    }
    return store.Complete();
}

class RowRoute : public testing::TestWithParam<RouteCase> {};

TEST_P(RowRoute, SavesTheWholeRoutesFileAndFindsItsHull)
{
    const RouteCase& c = GetParam();
    TempDir dir;
    const std::string input = dir.File("in.png");
    WriteBytes(input, PngOf(c.source()));
    const std::optional<Image> image = ReadImageFile(input);
    ASSERT_TRUE(image) << "the fixture does not decode";
    // The file is the kind of input the case stands for.
    if (c.route != Route::Whole) {
        EXPECT_EQ(KeepsInTheStore(*image), c.route == Route::Stored);
    }

    const RunOutcome whole = RunLoader(input, dir.File("whole.png"), false);
    const RunOutcome rows = RunLoader(input, dir.File("rows.png"), true);
    // A build that cannot save row by row loads every file whole.
    EXPECT_EQ(rows.rowByRow, c.route != Route::Whole && PngSavesRowByRow());
    EXPECT_EQ(rows.run.corners, whole.run.corners);
    EXPECT_EQ(rows.run.points, whole.run.points);
    EXPECT_TRUE(rows.run.file == whole.run.file)
        << "the files differ: " << rows.run.file.size() << " and " << whole.run.file.size() << " bytes";
    // A second save of the same load writes the same file again (the store
    // and the file are read, not used up).
    if (rows.rowByRow) {
        PointLoader loader(input, dir.File("twice.png"));
        ASSERT_TRUE(loader.LoadRowByRow());
        EXPECT_TRUE(DrawAndSaveHull(loader, dir.File("twice.png")).file == whole.run.file);
        loader.Save();
        EXPECT_TRUE(ReadBytes(dir.File("twice.png")) == whole.run.file);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RowRoute, testing::ValuesIn(kRouteCases),
                         [](const testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

// A JPEG file for the row route, and whether the route takes it: a
// sequential file whose rows keep in the store as they come.
struct JpegRouteCase {
    const char* name;
    bool rowByRow;
    std::function<std::string(const std::string& folder)> write;  // returns the file's path
};

void PrintTo(const JpegRouteCase& c, std::ostream* out)
{
    *out << c.name;
}

// The codec's JPEG writer's file of an image whose pixel `pixel` gives.
std::string WrittenJpeg(const std::string& folder, int width, int height, int components,
                        const std::function<std::uint8_t(int x, int y, int channel)>& pixel)
{
    Image image;
    image.width = width;
    image.height = height;
    image.components = components;
    image.bytes.resize(static_cast<std::size_t>(width) * height * components);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < components; ++c) {
                image.Pixel(x, y)[c] = pixel(x, y, c);
            }
        }
    }
    const std::string path = folder + "/in.jpg";
    WriteImageFile(path, ImageFormat::Jpeg, image);
    return path;
}

std::string FixtureJpeg(const std::string& folder, const FormatFile& file)
{
    const std::string path = folder + "/in.jpg";
    WriteBytes(path, file.bytes);
    return path;
}

const JpegRouteCase kJpegRouteCases[] = {
    {"ColourDrawing", true,
     [](const std::string& folder) {
         return WrittenJpeg(folder, 640, 480, 3, [](int x, int y, int c) {
             return static_cast<std::uint8_t>(Drawing(x, y, 640, 480) ? 60 * c : 255);
         });
     }},
    {"GreyDrawing", true,
     [](const std::string& folder) {
         return WrittenJpeg(folder, 333, 517, 1,
                            [](int x, int y, int) { return static_cast<std::uint8_t>(Drawing(x, y, 333, 517) ? 0 : 255); });
     }},
    {"AllWhite", true, [](const std::string& folder) { return FixtureJpeg(folder, DenseWhiteJpegFile(800, 600)); }},
    // Noise everywhere: the store falls behind within the first rows.
    {"Picture", false,
     [](const std::string& folder) {
         return WrittenJpeg(folder, 500, 400, 3, [](int x, int y, int c) {
             return static_cast<std::uint8_t>((x * 7919 + y * 104729 + c * 31) * 2654435761u >> 24);
         });
     }},
    // A drawing's rows at the top, noise below: the store keeps up at first
    // and falls behind part way.
    {"DrawingAboveAPicture", false,
     [](const std::string& folder) {
         return WrittenJpeg(folder, 500, 400, 3, [](int x, int y, int c) {
             return static_cast<std::uint8_t>(
                 y < 100 ? (Drawing(x, y, 500, 400) ? 0 : 255) : (x * 7919 + y * 104729 + c * 31) * 2654435761u >> 24);
         });
     }},
    // Progressive: its rows come out only after all its scans.
    {"ProgressiveAllWhite", false,
     [](const std::string& folder) { return FixtureJpeg(folder, DenseWhiteJpegFile(800, 600, true)); }},
};

class JpegRowRoute : public testing::TestWithParam<JpegRouteCase> {};

TEST_P(JpegRowRoute, SavesTheWholeRoutesFileAndFindsItsHull)
{
    const JpegRouteCase& c = GetParam();
    TempDir dir;
    const std::string input = c.write(dir.Path().string());
    const RunOutcome whole = RunLoader(input, dir.File("whole.png"), false);
    const RunOutcome rows = RunLoader(input, dir.File("rows.png"), true);
    EXPECT_EQ(rows.rowByRow, c.rowByRow && PngSavesRowByRow());
    EXPECT_EQ(rows.run.corners, whole.run.corners);
    EXPECT_EQ(rows.run.points, whole.run.points);
    EXPECT_TRUE(rows.run.file == whole.run.file)
        << "the files differ: " << rows.run.file.size() << " and " << whole.run.file.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Files, JpegRowRoute, testing::ValuesIn(kJpegRouteCases),
                         [](const testing::TestParamInfo<JpegRouteCase>& info) { return std::string(info.param.name); });

// A JPEG drawing cut short in its entropy data: the row route declines
// part way, and the load fails as the whole route's does.
TEST(JpegRowRouteCut, FailsAsTheWholeRoute)
{
    TempDir dir;
    const std::string path = WrittenJpeg(dir.Path().string(), 640, 480, 3, [](int x, int y, int c) {
        return static_cast<std::uint8_t>(Drawing(x, y, 640, 480) ? 60 * c : 255);
    });
    const std::string bytes = ReadBytes(path);
    WriteBytes(path, bytes.substr(0, bytes.size() * 2 / 3));
    PointLoader loader(path, dir.File("out.png"));
    EXPECT_FALSE(loader.LoadRowByRow());
    try {
        loader.Load();
        ADD_FAILURE() << "the load succeeded";
    } catch (const VelkamoException& error) {
        EXPECT_EQ(error.Kind(), VelkamoErrorKind::Truncated) << error.what();
    }
}

// A drawing the row route takes, in a folder of its own, for the failures
// below; skipped in a build that saves whole images only.
class RowRouteDrawing : public testing::Test {
protected:
    void SetUp() override
    {
        if (!PngSavesRowByRow()) {
            GTEST_SKIP() << "this build saves with the codec's writer, which takes only whole images";
        }
        PngSource s = Source(1200, 900, 2);
        s.pixels = Pixels(1200, 900, [](int x, int y) {
            return Drawing(x, y, 1200, 900) ? Bytes({0, 0, 0}) : Bytes({255, 255, 255});
        });
        WriteBytes(input, PngOf(s));
    }

    TempDir dir;
    const std::string input = dir.File("in.png");
};

// The message, kind and path of a save that fails in the row route.
void ExpectSaveFailure(const std::string& input, const std::string& output)
{
    PointLoader loader(input, output);
    ASSERT_TRUE(loader.LoadRowByRow());
    const PointListPtr hull = FindHull(loader);
    DrawHullOn(*hull, loader);
    try {
        loader.Save();
        ADD_FAILURE() << "the save succeeded";
    } catch (const VelkamoException& error) {
        EXPECT_STREQ(error.what(), "PointLoader::Save: Cannot save image.");
        EXPECT_EQ(error.Kind(), VelkamoErrorKind::Save);
        EXPECT_EQ(error.Path(), output);
#ifndef _WIN32
        // The call that failed gives its error number; a save on Windows
        // gives none.
        EXPECT_NE(error.SystemError(), 0);
#endif
    }
}

// A save in the row route that cannot be written throws the save's
// failure and leaves the folder as it was: into a missing folder, a folder
// the user may not write, and past a file size limit part way (the old file
// kept).
TEST_F(RowRouteDrawing, SaveFailsAsTheWholeRoutesSaveAndLeavesNoFile)
{
    ExpectSaveFailure(input, dir.File("missing/out.png"));
    EXPECT_EQ(FileNames(dir.Path()), std::vector<std::string>{"in.png"});
#ifndef _WIN32
    if (geteuid() != 0) {
        const std::string folder = dir.File("locked");
        ASSERT_EQ(mkdir(folder.c_str(), 0555), 0);
        ExpectSaveFailure(input, folder + "/out.png");
        EXPECT_TRUE(FileNames(folder).empty());
        chmod(folder.c_str(), 0755);
        ASSERT_EQ(rmdir(folder.c_str()), 0);
    }
    const std::string old = "the old file\n";
    WriteBytes(dir.File("out.png"), old);
    {
        const FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.Active());
        ExpectSaveFailure(input, dir.File("out.png"));
    }
    EXPECT_EQ(ReadBytes(dir.File("out.png")), old);
    EXPECT_EQ(FileNames(dir.Path()), (std::vector<std::string>{"in.png", "out.png"}));
#endif
}

// The row route's load polls between bands of rows, several times on a file
// of several mebibytes of rows, and a poll that throws at any of those calls
// ends the load with its exception.
TEST_F(RowRouteDrawing, LoadPollsBetweenBandsAndAThrowingPollEndsIt)
{
    int polls = 0;
    {
        PointLoader loader(input, dir.File("out.png"));
        ASSERT_TRUE(loader.LoadRowByRow([&polls] { ++polls; }));
    }
    // 3.2 MB of rows in bands of about a mebibyte.
    ASSERT_GE(polls, 3);
    struct Stop {};
    for (int stopAt = 1; stopAt <= polls; ++stopAt) {
        int calls = 0;
        PointLoader loader(input, dir.File("out.png"));
        EXPECT_THROW(loader.LoadRowByRow([&calls, stopAt] {
            if (++calls == stopAt) {
                throw Stop();
            }
        }),
                     Stop)
            << "stopped at poll " << stopAt;
        EXPECT_EQ(calls, stopAt);
    }
    EXPECT_EQ(FileNames(dir.Path()), std::vector<std::string>{"in.png"});
}

}  // namespace
