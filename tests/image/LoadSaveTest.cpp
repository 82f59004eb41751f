// Decoding the input, its failures, the JPEG check, the size guard, and the
// saved PNG.
#include "HostileInputs.h"
#include "ImageSize.h"
#include "DecoderGuard.h"
#include "LoaderFixture.h"
#include "PngBytes.h"
#include "VelkamoException.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <limits>

namespace {

std::string LoadError(const std::string& input, const std::string& output)
{
    PointLoader loader(input, output);
    try {
        loader.Load();
    } catch (const VelkamoException& error) {
        return error.what();
    }
    return "(no error)";
}

std::string ReasonText(const char* reason)
{
    return reason != nullptr ? reason : "";
}

// What the check before decoding says of these bytes: its reason, or "" when
// the decoder may read them. It writes them to `path` and requires the check
// of the open file to say the same as the check of the bytes in memory.
std::string RefusalOf(const std::string& path, const std::string& bytes)
{
    WriteBytes(path, bytes);
    const std::string inMemory =
        ReasonText(DecoderRefusal(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr) << path;
    if (file != nullptr) {
        EXPECT_EQ(ReasonText(DecoderRefusal(file)), inMemory) << path;
        std::fclose(file);
    }
    return inMemory;
}

TEST(Load, MissingFileNamesTheReason)
{
    TempDir dir;
    EXPECT_EQ(LoadError(dir.File("missing.png"), dir.File("out.png")),
              "stbi error on loading the image:can't fopen");
}

TEST(Load, FileThatIsNoImage)
{
    TempDir dir;
    std::ofstream(dir.File("notes.png")) << "this is text, not an image\n";
    EXPECT_EQ(LoadError(dir.File("notes.png"), dir.File("out.png")),
              "stbi error on loading the image:unknown image type");
}

// The decoder quotes an unknown chunk's name; its bytes must not break the
// line or reach the terminal as control characters.
TEST(Load, ReasonKeepsToPrintableText)
{
    TempDir dir;
    std::string png = PngFile(1, 1, 8, 0, std::string(2, '\0'));
    png.insert(kPngFirstChunkAfterHeader, PngChunk("\n\x1b[\xC9", ""));
    WriteBytes(dir.File("odd.png"), png);
    EXPECT_EQ(LoadError(dir.File("odd.png"), dir.File("out.png")),
              "stbi error on loading the image:??[? PNG chunk not known");
}

TEST(Load, ReadsNoFileBeforeLoad)
{
    TempDir dir;
    PointLoader loader(dir.File("missing.png"), dir.File("out.png"));
    EXPECT_EQ(loader.PointCount(), 0);
    EXPECT_FALSE(std::ifstream(dir.File("out.png")).good());
}

// A Huffman table of more than 256 codes, or with more codes of some length
// than the code space leaves room for, is refused with the decoder's reason
// for it; everything else reaches the decoder as before.
TEST(DecoderGuard, RefusesHuffmanTablesTheDecoderWouldOverrun)
{
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"257-codes.jpg", JpegWithExtraHuffmanTable(257), "bad DHT header"},
        {"three-1-bit-codes.jpg", JpegWithHuffmanCodeCounts({3}), "bad code lengths"},
        {"five-2-bit-codes-after-one-1-bit.jpg", JpegWithHuffmanCodeCounts({1, 3}), "bad code lengths"},
        {"too-many-16-bit-codes.jpg", JpegWithHuffmanCodeCounts({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3}),
         "bad code lengths"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        EXPECT_EQ(RefusalOf(dir.File(c.name), c.bytes), c.reason) << c.name;
        EXPECT_EQ(LoadError(dir.File(c.name), dir.File("out.png")),
                  std::string("stbi error on loading the image:") + c.reason)
            << c.name;
    }
}

TEST(DecoderGuard, PassesJpegsTheDecoderHandles)
{
    TempDir dir;
    const std::string valid = SmallImageBytes(ImageFormat::Jpeg);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        // Exactly 256 codes: the table is full but fits.
        {"full-table.jpg", JpegWithExtraHuffmanTable(256)},
        // Codes that fill the code space exactly: one of 1 bit, two of 2 bits.
        {"full-code-space.jpg", JpegWithHuffmanCodeCounts({1, 2})},
        {"valid.jpg", valid},
        // A comment segment that holds a marker-like table of many codes is data.
        {"comment.jpg", valid.substr(0, 2) + std::string("\xFF\xFE\x00\x1A\xFF\xC4\x00\x20\x00", 9) +
                            std::string(16, '\xFF') + std::string(3, 'x') + valid.substr(2)},
        {"not-a-jpeg.png", SmallImageBytes(ImageFormat::Png)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RefusalOf(dir.File(c.name), c.bytes), "") << c.name;
    }
    EXPECT_EQ(LoadError(dir.File("full-table.jpg"), dir.File("out.png")), "(no error)");
    EXPECT_EQ(LoadError(dir.File("full-code-space.jpg"), dir.File("out.png")), "(no error)");
    EXPECT_EQ(LoadError(dir.File("valid.jpg"), dir.File("out.png")), "(no error)");
    EXPECT_EQ(LoadError(dir.File("comment.jpg"), dir.File("out.png")), "(no error)");
}

// PGM and PPM header numbers must fit an int; one digit more is refused.
TEST(DecoderGuard, RefusesPnmHeaderNumbersBeyondAnInt)
{
    TempDir dir;
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"width.pgm", "P5 21474836470 1 255\n\x00", "integer parse overflow"},
        {"height.ppm", "P6\n1\n# a comment\n99999999999\n255\n", "integer parse overflow"},
        {"maximum.pgm", "P5 1 1 2147483648\n\x00", "integer parse overflow"},
        {"largest.pgm", "P5 2147483647 1 255\n", ""},
        {"small.pgm", std::string("P5\n# two by one\n2 1\n255\n\x00\xff", 26), ""},
        {"text.pgm", "P2 99999999999 1 255\n", ""},  // not a format the decoder reads
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RefusalOf(dir.File(c.name), c.bytes), c.reason) << c.name;
    }
    EXPECT_EQ(LoadError(dir.File("width.pgm"), dir.File("out.png")),
              "stbi error on loading the image:integer parse overflow");
    EXPECT_EQ(LoadError(dir.File("small.pgm"), dir.File("out.png")), "(no error)");
}

class SaveRoundTrip : public testing::TestWithParam<int> {};

// A save without painting holds the decoded pixels, at the input's size and
// component count.
TEST_P(SaveRoundTrip, KeepsEveryByteAndTheComponentCount)
{
    const int components = GetParam();
    Image image = FilledImage(9, 4, std::vector<std::uint8_t>(components, 0));
    for (std::size_t i = 0; i < image.bytes.size(); ++i) {
        image.bytes[i] = static_cast<std::uint8_t>((i * 37) % 256);
    }
    LoadedImage loaded(image);
    const Image saved = loaded.Saved();
    EXPECT_EQ(saved.width, 9);
    EXPECT_EQ(saved.height, 4);
    EXPECT_EQ(saved.components, components);
    EXPECT_EQ(saved.bytes, image.bytes);
}

INSTANTIATE_TEST_SUITE_P(Components, SaveRoundTrip, testing::Values(1, 2, 3, 4),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Components";
                         });

TEST(Save, IntoMissingFolderFails)
{
    TempDir dir;
    const std::string input = dir.File("in.png");
    WriteImageFile(input, ImageFormat::Png, FilledImage(2, 2, {0, 0, 0}));
    PointLoader loader(input, dir.File("no/such/folder/out.png"));
    loader.Load();
    try {
        loader.Save();
        FAIL() << "Save reported success";
    } catch (const VelkamoException& error) {
        EXPECT_STREQ(error.what(), "PointLoader::Save: Cannot save image.");
    }
}

struct SizeCase {
    std::int32_t width, height, components;
    std::int32_t bytes;  // -1: rejected
};

TEST(ImageByteCount, AcceptsExactlyWhatFitsASigned32BitCount)
{
    const std::int32_t max = std::numeric_limits<std::int32_t>::max();
    const SizeCase cases[] = {
        {1, 1, 1, 1},
        {10, 10, 3, 300},
        {0, 5, 3, 0},
        {max, 1, 1, max},
        {1, max, 1, max},
        {max, 1, 2, -1},
        {65536, 32768, 1, -1},           // exactly 2^31
        {65535, 32768, 1, 2147450880},   // just below
        {46341, 46341, 1, -1},           // the product alone overflows
        {23170, 23170, 4, 2147395600},
        {23171, 23171, 4, -1},
        {max, max, 4, -1},
        {-1, 5, 3, -1},
        {5, -1, 3, -1},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(ImageByteCount(c.width, c.height, c.components), c.bytes)
            << c.width << " x " << c.height << " x " << c.components;
    }
}

}  // namespace
