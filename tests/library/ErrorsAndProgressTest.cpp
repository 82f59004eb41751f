// What a failure tells besides the tool's message (the file, the kind, the
// system's error number), the progress's Poll stopping a call part way
// without leaving a file behind, the run's own seconds, and decoding on
// several threads at once.
#include "LibraryHelpers.h"
#include "PngBytes.h"
#include "TempDir.h"

#include <velkamo/Velkamo.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

struct Failure {
    std::string message;
    VelkamoErrorKind kind;
    std::string path;
    int systemError;
};

template <class Call>
Failure FailureOf(Call call)
{
    try {
        call();
    } catch (const VelkamoException& error) {
        return {error.what(), error.Kind(), error.Path(), error.SystemError()};
    }
    ADD_FAILURE() << "no exception";
    return {};
}

// A PNG that the decoder refuses for a critical chunk it does not know,
// which its failure reason names.
std::string PngWithUnknownChunk(const std::string& name)
{
    const std::string png = PngFile(1, 1, 8, 0, std::string("\0\0", 2));
    return png.substr(0, kPngFirstChunkAfterHeader) + PngChunk(name, "") + png.substr(kPngFirstChunkAfterHeader);
}

// A BMP of one pixel at 1 bit, whose palette holds one entry and whose pixel
// is index 1.
std::string BmpWithIndexPastItsPalette()
{
    std::string bytes("BM\x3E\0\0\0\0\0\0\0\x3A\0\0\0"
                      "\x28\0\0\0\1\0\0\0\1\0\0\0\1\0\1\0\0\0\0\0\4\0\0\0\0\0\0\0\0\0\0\0\1\0\0\0\0\0\0\0",
                      54);
    return bytes + std::string("\x10\x20\x30\0", 4) + std::string("\x80\0\0\0", 4);
}

// A PNG of 4 × 1 pixels at 2 bits, interlaced, whose palette holds one
// entry and whose third pixel is index 3.
std::string PngWithIndexPastItsPalette()
{
    // Adam7 puts pixel 0 in the first pass, 2 in the fourth, 1 and 3 in the
    // sixth: one row each, a filter byte (None) and the packed indices.
    const std::string rows("\0\0" "\0\xC0" "\0\0", 6);
    return PngSignatureAndHeader(4, 1, 2, 3, 1) + PngChunk("PLTE", "\x10\x20\x30") +
           PngChunk("IDAT", StoredZlib(rows)) + PngChunk("IEND", "");
}

TEST(Failures, NameTheFileTheKindAndTheSystemsError)
{
    TempDir dir;
    WriteImageFile(dir.File("in.png"), ImageFormat::Png, ImageFromArt({"#."}, 3));
    WriteBytes(dir.File("text.png"), "no image here");
    std::mt19937 random(3);
    WriteImageFile(dir.File("in.bmp"), ImageFormat::Bmp, RandomImage(random, 40, 30, 3, 0.5));
    const std::string bmp = ReadBytes(dir.File("in.bmp"));
    WriteBytes(dir.File("cut.bmp"), bmp.substr(0, bmp.size() / 2));
    WriteBytes(dir.File("chunk.png"), PngWithUnknownChunk("QQQQ"));
    WriteBytes(dir.File("palette.bmp"), BmpWithIndexPastItsPalette());
    WriteBytes(dir.File("palette.png"), PngWithIndexPastItsPalette());
    // Noise, so that the file's half is more than its header's least size:
    // the decoder meets the cut inside the image data.
    WriteImageFile(dir.File("noise.png"), ImageFormat::Png, RandomImage(random, 60, 40, 3, 1.0));
    const std::string noise = ReadBytes(dir.File("noise.png"));
    WriteBytes(dir.File("half.png"), noise.substr(0, noise.size() / 2));
    ASSERT_TRUE(std::filesystem::create_directory(dir.File("folder")));
    const std::string in = dir.File("in.png");
    const std::string out = dir.File("out.png");
    const struct {
        const char* name;
        std::string input;
        std::string output;
        Failure expected;
    } cases[] = {
        {"missing input", dir.File("missing.png"), out,
         {"stbi error on loading the image:can't fopen", VelkamoErrorKind::Open, dir.File("missing.png"), ENOENT}},
        {"not an image", dir.File("text.png"), out,
         {"stbi error on loading the image:unknown image type", VelkamoErrorKind::Decode, dir.File("text.png"), 0}},
        {"unknown chunk", dir.File("chunk.png"), out,
         {"stbi error on loading the image:QQQQ PNG chunk not known", VelkamoErrorKind::Decode, dir.File("chunk.png"),
          0}},
        {"index past the palette", dir.File("palette.bmp"), out,
         {"stbi error on loading the image:palette index out of range", VelkamoErrorKind::Decode,
          dir.File("palette.bmp"), 0}},
        {"index past the PNG palette", dir.File("palette.png"), out,
         {"stbi error on loading the image:palette index out of range", VelkamoErrorKind::Decode,
          dir.File("palette.png"), 0}},
        {"cut short", dir.File("cut.bmp"), out,
         {"stbi error on loading the image:truncated", VelkamoErrorKind::Truncated, dir.File("cut.bmp"), 0}},
        // The decoder's own words for the cut, of the same kind.
        {"cut inside its image data", dir.File("half.png"), out,
         {"stbi error on loading the image:outofdata", VelkamoErrorKind::Truncated, dir.File("half.png"), 0}},
#ifndef _WIN32
        // The decoder opens a folder and reads nothing from it; the system
        // says why.
        {"a folder", dir.File("folder"), out,
         {"stbi error on loading the image:unknown image type", VelkamoErrorKind::Open, dir.File("folder"), EISDIR}},
#endif
#ifdef __linux__
        // A read that fails: the memory of this process at address 0.
        {"a read error", "/proc/self/mem", out,
         {"stbi error on loading the image:unknown image type", VelkamoErrorKind::Open, "/proc/self/mem", EIO}},
#endif
        {"output folder missing", in, dir.File("no/such/folder.png"),
         {"PointLoader::Save: Cannot save image.", VelkamoErrorKind::Save, dir.File("no/such/folder.png"),
#ifdef _WIN32
          0
#else
          ENOENT
#endif
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Failure run = FailureOf([&] { VelkamoDrawHull(c.input, c.output); });
        EXPECT_EQ(run.message, c.expected.message);
        EXPECT_EQ(run.kind, c.expected.kind);
        EXPECT_EQ(run.path, c.expected.path);
        EXPECT_EQ(run.systemError, c.expected.systemError);
        if (c.expected.kind != VelkamoErrorKind::Save) {
            const Failure hull = FailureOf([&] { VelkamoHullOfFile(c.input); });
            EXPECT_EQ(hull.message, run.message);
            EXPECT_EQ(hull.kind, run.kind);
            EXPECT_EQ(hull.path, run.path);
        }
    }
}

#ifndef _WIN32
// A folder the user may not write: the save fails with EACCES (root may
// write anywhere, so the case needs another user).
TEST(Failures, ASaveIntoAReadOnlyFolderGivesEacces)
{
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    TempDir dir;
    WriteImageFile(dir.File("in.png"), ImageFormat::Png, ImageFromArt({"#."}, 3));
    const std::string folder = dir.File("locked");
    ASSERT_EQ(mkdir(folder.c_str(), 0555), 0);
    const Failure save = FailureOf([&] { VelkamoDrawHull(dir.File("in.png"), folder + "/out.png"); });
    EXPECT_EQ(save.kind, VelkamoErrorKind::Save);
    EXPECT_EQ(save.systemError, EACCES);
    chmod(folder.c_str(), 0755);
}
#endif

// A noisy image whose saved file takes several of the writer's blocks.
Image NoisyImage(int width, int height)
{
    std::mt19937 random(9);
    Image image{width, height, 3, std::vector<std::uint8_t>(width * height * 3)};
    for (std::uint8_t& byte : image.bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    return image;
}

// A drawing on white whose file compresses far below a quarter of its
// image, which the run decodes row by row and saves from its kept rows.
Image DrawingImage(int width, int height)
{
    Image image{width, height, 3, std::vector<std::uint8_t>(width * height * 3, 255)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (x == width / 2 || y == height / 3 || x + y == width / 2 || (x * 7 + y * 3) % 997 == 0) {
                std::uint8_t* pixel = image.Pixel(x, y);
                pixel[0] = 0;
                pixel[1] = static_cast<std::uint8_t>(y % 200);
            }
        }
    }
    return image;
}

// The run of `image` polled at every call in turn: a Poll that throws ends
// the run with its exception, and leaves the folder as it was, no output
// file, no temporary file. Returns how many polls a whole run makes.
int ExpectEveryPollEndsTheRun(const Image& image)
{
    TempDir dir;
    WriteImageFile(dir.File("in.png"), ImageFormat::Png, image);
    Stopper counter(0);
    VelkamoDrawHull(dir.File("in.png"), dir.File("first.png"), {}, &counter);
    EXPECT_EQ(std::remove(dir.File("first.png").c_str()), 0);
    for (int stopAt = 1; stopAt <= counter.polls; ++stopAt) {
        SCOPED_TRACE(testing::Message() << "stopped at poll " << stopAt << " of " << counter.polls);
        Stopper stopper(stopAt);
        EXPECT_THROW(VelkamoDrawHull(dir.File("in.png"), dir.File("out.png"), {}, &stopper), Stopper::Stop);
        EXPECT_EQ(stopper.polls, stopAt);
        EXPECT_EQ(FileNames(dir.Path()), std::vector<std::string>{"in.png"});
    }
    return counter.polls;
}

// A Poll that throws at any of its calls ends the run with its exception,
// before loading, during the scan and during the save alike, and leaves the
// folder as it was.
TEST(Progress, APollThatThrowsEndsTheRunAndLeavesNoFile)
{
    // Before and after the load, between the scan's four bands, and before
    // the save's blocks (one or more, as the writer goes); the last polls
    // are the save's.
    EXPECT_GE(ExpectEveryPollEndsTheRun(NoisyImage(1200, 900)), 6);
}

// The same for a file the run decodes row by row: the load polls between
// its bands of rows (3.2 MB of them) as the scan of a whole image does,
// and a throw at any of those calls ends the load.
TEST(Progress, APollThatThrowsEndsARowByRowRunAndLeavesNoFile)
{
    EXPECT_GE(ExpectEveryPollEndsTheRun(DrawingImage(1200, 900)), 6);
}

// The scan polls at least once a band of rows: a large all-white buffer,
// which yields no point at all, is polled all the same, and a Poll that
// throws ends every hull function.
TEST(Progress, TheScanPollsBetweenBandsOfRows)
{
    const int width = 2000;
    const int height = 3000;
    std::vector<std::uint8_t> white(static_cast<std::size_t>(width) * height * 3, 255);
    Stopper counter(0);
    const VelkamoHullResult hull = VelkamoHullOfPixels(white.data(), width, height, 3, width * 3, {}, &counter);
    EXPECT_TRUE(hull.corners.empty());
    // About a mebibyte a band: 18 MB in at least 17 bands.
    EXPECT_GE(counter.polls, 16);
    Stopper stopper(3);
    EXPECT_THROW(VelkamoHullOfPixels(white.data(), width, height, 3, width * 3, {}, &stopper), Stopper::Stop);
    Stopper painter(3);
    EXPECT_THROW(VelkamoDrawOutline(white.data(), width, height, 3, width * 3, {}, {}, &painter), Stopper::Stop);
}

// The seconds are this run's wall time: each stage within the whole, the
// whole within the time measured around the call.
TEST(DrawHull, SecondsAreTheRunsOwnWallTime)
{
    TempDir dir;
    WriteImageFile(dir.File("in.png"), ImageFormat::Png, NoisyImage(800, 600));
    const auto before = std::chrono::steady_clock::now();
    const VelkamoRunResult run = VelkamoDrawHull(dir.File("in.png"), dir.File("out.png"));
    const double around = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    EXPECT_GT(run.loadSeconds, 0.0);
    EXPECT_GT(run.hullSeconds, 0.0);
    EXPECT_GE(run.totalSeconds, run.loadSeconds + run.hullSeconds);
    EXPECT_LE(run.totalSeconds, around);
}

// Files refused for chunks of different names, decoded on several threads
// at once: each thread's message names its own file's chunk.
TEST(Threads, EachRefusalNamesItsOwnFilesChunk)
{
    TempDir dir;
    const std::vector<std::string> names = {"QQQQ", "RRRR", "SSSS", "TTTT"};
    for (const std::string& name : names) {
        WriteBytes(dir.File(name + ".png"), PngWithUnknownChunk(name));
    }
    std::vector<int> wrong(names.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < names.size(); ++t) {
        threads.emplace_back([&, t] {
            const std::string expected = "stbi error on loading the image:" + names[t] + " PNG chunk not known";
            for (int run = 0; run < 300; ++run) {
                try {
                    VelkamoHullOfFile(dir.File(names[t] + ".png"));
                    ++wrong[t];
                } catch (const VelkamoException& error) {
                    wrong[t] += error.what() != expected;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(names.size(), 0));
}

}  // namespace
