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
        // Behind bytes that are no marker, across more than the file
        // reader's buffer of them, as behind a long scan.
        {"257-codes-behind-100000-bytes.jpg",
         JpegWithExtraHuffmanTable(257).insert(2, std::string(100000, '\x01')), "bad DHT header"},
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

// A file that starts with 128 bytes of 0xFF or more the decoder reads from
// the last multiple of 128 that run reaches; when the file ends within the
// next 128 bytes, it reads 0xFF after the end. The checks read that stream
// too, so a Huffman table or a PGM header that only that stream holds is
// refused, and a file the decoder reads from there still loads.
TEST(DecoderGuard, ReadsALongRunOf0xFFAsTheDecoderDoes)
{
    const std::string run128(128, '\xFF');
    const std::string pgm = std::string("P5 2 1 255\n\x00\x10", 13);
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
        const char* load;  // the load's error
    } cases[] = {
        // The table's code counts are past the end: the decoder reads them
        // as 0xFF, sixteen counts of 255.
        {"counts-past-the-end.jpg", std::string(150, '\xFF') + std::string("\xD8\xFF\xC4\x00\x40\x00", 6),
         "bad DHT header", "stbi error on loading the image:bad DHT header"},
        // The same table in a file that goes on: its counts are zeros.
        {"counts-then-more.jpg",
         std::string(150, '\xFF') + std::string("\xD8\xFF\xC4\x00\x40\x00", 6) + std::string(200, '\0'), "",
         nullptr},
        {"257-codes-after-the-run.jpg", run128 + JpegWithExtraHuffmanTable(257), "bad DHT header",
         "stbi error on loading the image:bad DHT header"},
        // The file as it is still counts: here the decoder's stream starts
        // at the 0xD8, so that the decoder finds no JPEG in it, but the file
        // holds a table it would overrun when read from memory.
        {"257-codes-in-the-file.jpg", std::string(127, '\xFF') + JpegWithExtraHuffmanTable(257), "bad DHT header",
         "stbi error on loading the image:bad DHT header"},
        {"jpeg-after-the-run.jpg", std::string(300, '\xFF') + SmallImageBytes(ImageFormat::Jpeg), "",
         "(no error)"},
        {"width-after-the-run.pgm", run128 + "P5 21474836470 1 255\n\x00", "integer parse overflow",
         "stbi error on loading the image:integer parse overflow"},
        {"pgm-after-the-run.pgm", run128 + pgm, "", "(no error)"},
        {"pgm-short-after-the-run.pgm", run128 + "P5 1000 1000 255\n\x00", "truncated",
         "stbi error on loading the image:truncated"},
        // The decoder's stream starts with 0xFF here, so it finds no PGM.
        {"pgm-inside-the-run.pgm", std::string(200, '\xFF') + "P5 21474836470 1 255\n\x00", "",
         "stbi error on loading the image:unknown image type"},
        // Only the formats tested from JPEG's on read that stream.
        {"bmp-after-the-run.bmp", run128 + SmallImageBytes(ImageFormat::Bmp).substr(0, 40), "",
         "stbi error on loading the image:unknown image type"},
        {"only-0xFF.jpg", std::string(300, '\xFF'), "", "stbi error on loading the image:unknown image type"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        EXPECT_EQ(RefusalOf(dir.File(c.name), c.bytes), c.reason) << c.name;
        if (c.load != nullptr) {
            EXPECT_EQ(LoadError(dir.File(c.name), dir.File("out.png")), c.load) << c.name;
        }
    }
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
