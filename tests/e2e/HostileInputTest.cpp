// Whatever the input holds, the built tool ends in one of two ways: status 0
// with the five report lines, or the failure status with one "Fatal error: "
// line; never a signal, a hang or a word on the error stream. A table of
// hostile and unusual inputs, and a sample of every format cut short (the
// in-process sweep in tests/console tries every length).
#include "FormatFixtures.h"
#include "HostileInputs.h"
#include "ImageFiles.h"
#include "PngBytes.h"
#include "TempDir.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

enum class Outcome { Either, Completes, Fails };

struct HostileCase {
    const char* name;
    // Creates the input at the given path.
    std::function<void(const std::string&)> make;
    Outcome outcome;
    // The "Points = " count of a complete run; -1 when any will do.
    int points = -1;
};

void PrintTo(const HostileCase& c, std::ostream* out)
{
    *out << c.name;
}

std::function<void(const std::string&)> Bytes(std::string bytes)
{
    return [bytes](const std::string& path) { WriteBytes(path, bytes); };
}

// A one-pixel black PNG with the given number of components.
std::function<void(const std::string&)> OnePixel(int components)
{
    return [components](const std::string& path) {
        WriteImageFile(path, ImageFormat::Png, ImageFromArt({"#"}, components));
    };
}

// PNG colour types by component count: grey, grey + alpha, RGB, RGBA.
int ColourType(int components)
{
    const int types[] = {0, 4, 2, 6};
    return types[components - 1];
}

// A 3 x 2 PNG of 16-bit channels: a black pixel in the middle of the top
// row, the rest white (and opaque).
std::string SixteenBitPng(int components)
{
    std::string scanlines;
    for (int y = 0; y < 2; ++y) {
        scanlines.push_back('\0');  // no filter
        for (int x = 0; x < 3; ++x) {
            const bool black = x == 1 && y == 0;
            for (int c = 0; c < components; ++c) {
                const bool alpha = (components == 2 || components == 4) && c == components - 1;
                scanlines.append(2, black && !alpha ? '\0' : '\xFF');
            }
        }
    }
    return PngFile(3, 2, 16, ColourType(components), scanlines);
}

// A header that claims a size; the data holds one short row of zeros.
std::string PngClaiming(std::uint32_t width, std::uint32_t height, int colourType)
{
    return PngFile(width, height, 8, colourType, std::string(64, '\0'));
}

// A critical chunk whose name holds a line feed and an escape byte, which the
// decoder quotes in its reason.
std::string PngWithControlBytesInAChunkName()
{
    std::string png = PngFile(1, 1, 8, 0, std::string(2, '\0'));
    return png.insert(kPngFirstChunkAfterHeader, PngChunk("\n\x1b[A", ""));
}

// An empty IDAT chunk before the one that holds the image: valid, and the
// decoder must take it in its stride.
std::string PngWithEmptyFirstIdat()
{
    std::string png = PngFile(2, 1, 8, 0, std::string("\0\x00\xFF", 3));
    return png.insert(kPngFirstChunkAfterHeader, PngChunk("IDAT", ""));
}

// A Softimage PIC whose pixel data the decoder rejects after reading the
// packet list: a packet of an unknown coding, or a raw run longer than the
// row. The decoder then converts an image it does not have.
std::string PicWithBadPacketType()
{
    FormatFile pic = PicFile(ImageFromArt({"....", ".#..", "....", "...."}, 3));
    pic.bytes[pic.dataStart - 2] = 3;  // the packet's coding: 0, 1 or 2
    return pic.bytes;
}

std::string PicWithScanlineOverrun()
{
    FormatFile pic = PicFile(ImageFromArt({"....", ".#..", "....", "...."}, 3));
    pic.bytes.replace(pic.dataStart, std::string::npos, 1, '\x7F');  // 128 raw pixels in a row of 4
    return pic.bytes + std::string(3 * 128, '\x10');
}

class E2eHostileInput : public ::testing::TestWithParam<HostileCase> {
protected:
    TempDir dir;
};

TEST_P(E2eHostileInput, EndsInOneReportOrOneFatalLine)
{
    const HostileCase& c = GetParam();
    const std::string input = dir.File("input");
    const std::string output = dir.File("out.png");
    c.make(input);
    const ProcessResult result = RunTool({input, "-o", output});
    ASSERT_EQ(ProcessOutcomeProblem(result), "");

    const bool completed = result.exitStatus == 0;
    if (c.outcome != Outcome::Either) {
        EXPECT_EQ(completed, c.outcome == Outcome::Completes) << result.out;
    }
    if (!completed) {
        EXPECT_FALSE(std::filesystem::exists(output));
        return;
    }
    if (c.points >= 0) {
        EXPECT_EQ(PrintedLines(result.out)[3], "Points = " + std::to_string(c.points));
    }
    // The output is the decoded input, same size and component count.
    const auto decoded = ReadImageFile(input);
    const auto written = ReadImageFile(output);
    ASSERT_TRUE(decoded.has_value() && written.has_value());
    EXPECT_EQ(written->width, decoded->width);
    EXPECT_EQ(written->height, decoded->height);
    EXPECT_EQ(written->components, decoded->components);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, E2eHostileInput,
    ::testing::Values(
        HostileCase{"EmptyFile", Bytes(""), Outcome::Fails},
        HostileCase{"Folder", [](const std::string& path) { std::filesystem::create_directory(path); },
                    Outcome::Fails},
        HostileCase{"OneRandomByte", Bytes(RandomBytes(1, 1)), Outcome::Either},
        HostileCase{"RandomBytes", Bytes(RandomBytes(2, 5000)), Outcome::Either},
        HostileCase{"PngSignatureThenRandomBytes",
                    Bytes(std::string("\x89PNG\r\n\x1a\n", 8) + RandomBytes(3, 2000)), Outcome::Either},
        HostileCase{"JpegMarkerThenRandomBytes", Bytes("\xFF\xD8\xFF" + RandomBytes(4, 2000)), Outcome::Either},
        HostileCase{"GifHeaderThenRandomBytes", Bytes("GIF89a" + RandomBytes(5, 2000)), Outcome::Either},
        HostileCase{"BmpHeaderThenRandomBytes", Bytes("BM" + RandomBytes(6, 2000)), Outcome::Either},
        HostileCase{"PngClaims30000x30000Rgb", Bytes(PngClaiming(30000, 30000, 2)), Outcome::Fails},
        HostileCase{"PngClaims30000x30000Grey", Bytes(PngClaiming(30000, 30000, 0)), Outcome::Fails},
        HostileCase{"PngClaims16777216x1", Bytes(PngClaiming(1u << 24, 1, 0)), Outcome::Fails},
        HostileCase{"PngClaims1x16777216", Bytes(PngClaiming(1, 1u << 24, 0)), Outcome::Fails},
        HostileCase{"JpegHuffmanTableOfTooManyCodes", Bytes(JpegWithExtraHuffmanTable(257)), Outcome::Fails},
        HostileCase{"PgmWidthBeyondAnInt", Bytes("P5 222222222222222222222\n3 4\n255\n"), Outcome::Fails},
        HostileCase{"PngChunkNamedWithControlBytes", Bytes(PngWithControlBytesInAChunkName()), Outcome::Fails},
        HostileCase{"PicBadPacketType", Bytes(PicWithBadPacketType()), Outcome::Fails},
        HostileCase{"PicScanlineOverrun", Bytes(PicWithScanlineOverrun()), Outcome::Fails},
        HostileCase{"PngEmptyFirstIdat", Bytes(PngWithEmptyFirstIdat()), Outcome::Completes, 1},
        HostileCase{"AnimatedGif", Bytes(AnimatedGifBytes()), Outcome::Completes, 1},
        HostileCase{"SixteenBitGrey", Bytes(SixteenBitPng(1)), Outcome::Completes, 1},
        HostileCase{"SixteenBitGreyAlpha", Bytes(SixteenBitPng(2)), Outcome::Completes, 1},
        HostileCase{"SixteenBitRgb", Bytes(SixteenBitPng(3)), Outcome::Completes, 1},
        HostileCase{"SixteenBitRgba", Bytes(SixteenBitPng(4)), Outcome::Completes, 1},
        HostileCase{"OnePixelGrey", OnePixel(1), Outcome::Completes, 1},
        HostileCase{"OnePixelGreyAlpha", OnePixel(2), Outcome::Completes, 1},
        HostileCase{"OnePixelRgb", OnePixel(3), Outcome::Completes, 1},
        HostileCase{"OnePixelRgba", OnePixel(4), Outcome::Completes, 1}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// Each format cut short at a sample of lengths: every one of the first 40
// bytes (signature and headers), then every 23rd, and the last byte missing.
std::vector<std::size_t> SampleLengths(std::size_t size)
{
    std::vector<std::size_t> lengths;
    for (std::size_t length = 0; length + 1 < size; length += (length < 40 ? 1 : 23)) {
        lengths.push_back(length);
    }
    lengths.push_back(size - 1);
    return lengths;
}

class E2eTruncatedInput : public ::testing::TestWithParam<ImageFormat> {};

TEST_P(E2eTruncatedInput, EveryLengthEndsInOneReportOrOneFatalLine)
{
    const std::string whole = SmallImageBytes(GetParam());
    TempDir dir;
    const std::string input = dir.File("input");
    for (const std::size_t length : SampleLengths(whole.size())) {
        WriteBytes(input, whole.substr(0, length));
        const ProcessResult result = RunTool({input, "-o", dir.File("out.png")});
        EXPECT_EQ(ProcessOutcomeProblem(result), "") << "cut to " << length << " of " << whole.size() << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, E2eTruncatedInput,
                         ::testing::Values(ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::Gif),
                         [](const ::testing::TestParamInfo<ImageFormat>& info) {
                             return std::string(FileExtension(info.param) + 1);
                         });

#ifndef _WIN32
// Sets an environment variable for the programs the test starts, and puts
// back what it held when it goes.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name(name)
    {
        if (const char* old = std::getenv(name)) {
            previous = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        if (previous) {
            setenv(name, previous->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name;
    std::optional<std::string> previous;
};

// The tool runs three times with the memory it allocates filled with a
// different byte each time (glibc's MALLOC_PERTURB_; AddressSanitizer's own
// fill in the sanitizer build). A decoder that read memory it had not
// written, here the Huffman table that the file never defines, would give
// different points or pixels from run to run.
TEST(E2eDecoderMemory, AnUndefinedHuffmanTableDecodesTheSameWhateverTheMemoryHeld)
{
    TempDir dir;
    WriteBytes(dir.File("in.jpg"), JpegWithUndefinedHuffmanTable());
    std::vector<std::string> outcomes;
    for (const char* fill : {"1", "170", "254"}) {
        const ScopedEnvironment perturb("MALLOC_PERTURB_", fill);
        const std::string previous = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
        const ScopedEnvironment asan("ASAN_OPTIONS", previous + (previous.empty() ? "" : ":") +
                                                         "max_malloc_fill_size=268435456:malloc_fill_byte=" + fill);
        std::filesystem::remove(dir.File("out.png"));
        const ProcessResult result = RunTool({dir.File("in.jpg"), "-o", dir.File("out.png")});
        ASSERT_EQ(ProcessOutcomeProblem(result), "") << "fill " << fill;
        const auto lines = PrintedLines(result.out);
        // The counts and the written pixels, or the one fatal line.
        outcomes.push_back(result.exitStatus == 0
                               ? lines[3] + " / " + lines[4] + " / " + ReadBytes(dir.File("out.png"))
                               : result.out);
    }
    EXPECT_EQ(outcomes[0], outcomes[1]);
    EXPECT_EQ(outcomes[0], outcomes[2]);
}
#endif

}  // namespace
