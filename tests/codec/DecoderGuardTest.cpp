// The checks made before the decoder sees a file: broken JPEG Huffman tables
// and PGM/PPM header numbers beyond an int are refused with the decoder's
// later reasons, through the check alone and through a load.
#include "DecoderGuard.h"
#include "HostileInputs.h"
#include "LoaderFixture.h"
#include "PngBytes.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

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

}  // namespace
