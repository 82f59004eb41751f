// The PNG file that the save writes, with the tool's writer or the codec's
// (in a build without libdeflate and zlib), and the writer fed a row at a
// time: every chunk's CRC, the zlib stream's header and checksum, the
// header's size and colour type, the IDAT chunks' sizes, and pixels that
// decode to exactly the image, both through the codec library's decoder and
// through zlib's inflater and a plain unfilter of the test's own (and to what an
// encode with the codec library's default settings holds). A save that fails
// part way keeps the old file.
#include "FileSizeLimit.h"
#include "ImageCodec.h"
#include "LoaderFixture.h"
#include "OutputFile.h"
#include "PngBytes.h"
#include "PngWriter.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

std::uint32_t BigEndian32(const std::string& bytes, std::size_t at)
{
    return (std::uint32_t{static_cast<unsigned char>(bytes[at])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8) |
           std::uint32_t{static_cast<unsigned char>(bytes[at + 3])};
}

struct OutputCase {
    const char* name;
    int width;
    int height;
    int components;
    bool photo;  // grain everywhere; otherwise white with a few dark strokes
    std::size_t minIdatChunks;  // at least this many IDAT chunks from the tool's writer
};

void PrintTo(const OutputCase& c, std::ostream* out)
{
    *out << c.name;
}

Image MakeImage(const OutputCase& c)
{
    Image image = FilledImage(c.width, c.height, std::vector<std::uint8_t>(c.components, 255));
    std::mt19937 random(static_cast<unsigned>(c.width * 31 + c.components));
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            std::uint8_t* p = image.Pixel(x, y);
            if (c.photo) {
                for (int k = 0; k < c.components; ++k) {
                    p[k] = static_cast<std::uint8_t>((x * 3 + y * 5 + k * 40) % 200 + random() % 50);
                }
            } else if ((x + 2 * y) % 17 == 0 || y == c.height / 2) {
                p[0] = 20;
            }
        }
    }
    return image;
}

const OutputCase kOutputCases[] = {
    {"OnePixelGrey", 1, 1, 1, true, 1},
    {"PhotoGrey", 61, 40, 1, true, 1},
    {"PhotoGreyAlpha", 33, 29, 2, true, 1},
    {"PhotoRgb", 127, 53, 3, true, 1},
    {"PhotoRgba", 64, 64, 4, true, 1},
    {"DrawingGrey", 211, 97, 1, false, 1},
    {"DrawingRgb", 300, 200, 3, false, 1},
    {"DrawingRgba", 97, 51, 4, false, 1},
    {"OneRowRgb", 500, 1, 3, true, 1},
    {"OneColumnGrey", 1, 257, 1, true, 1},
    {"OneColumnGreyAlpha", 1, 300, 2, false, 1},
    {"OneColumnRgb", 1, 123, 3, true, 1},
    {"OneColumnRgba", 1, 300, 4, true, 1},
    // Its stream spans several IDAT chunks, and its rows several blocks.
    {"PhotoRgbInManyChunks", 1000, 600, 3, true, 3},
    {"DrawingRgbaInManyBlocks", 2000, 300, 4, false, 1},
    // Rows longer than a block, and blocks (262,144 filtered bytes) that end
    // right after a row's filter byte and inside a row's first pixel.
    {"WideRowsRgb", 90000, 3, 3, true, 1},
    {"BlockEndsAfterTheFilterByteGrey", 262142, 2, 1, true, 1},
    {"BlockEndsInsideTheFirstPixelRgba", 65535, 3, 4, true, 1},
    // Filtered rows of 31, 32 and 33 bytes, about the compressor's window.
    {"RowsOf31BytesRgb", 10, 40, 3, false, 1},
    {"RowsOf32BytesGrey", 31, 40, 1, false, 1},
    {"RowsOf33BytesRgba", 8, 40, 4, true, 1},
};

// The image that inflated PNG rows hold (each a filter type byte and
// width * components bytes), undone by the five filters as the PNG format
// defines them; nothing when a filter type is not one of them or the rows
// are not of that size.
std::optional<std::vector<std::uint8_t>> Unfiltered(const std::string& inflated, int width, int height,
                                                    int components)
{
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(components);
    if (inflated.size() != (rowBytes + 1) * static_cast<std::size_t>(height)) {
        return std::nullopt;
    }
    const std::size_t pixel = static_cast<std::size_t>(components);
    std::vector<std::uint8_t> image(rowBytes * static_cast<std::size_t>(height));
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        const auto* in = reinterpret_cast<const std::uint8_t*>(inflated.data()) + y * (rowBytes + 1);
        std::uint8_t* out = image.data() + y * rowBytes;
        const std::uint8_t* above = y > 0 ? out - rowBytes : nullptr;
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const int a = i >= pixel ? out[i - pixel] : 0;
            const int b = above != nullptr ? above[i] : 0;
            const int c = above != nullptr && i >= pixel ? above[i - pixel] : 0;
            int predicted = 0;
            switch (in[0]) {
            case 0: break;
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) / 2; break;
            case 4: {
                const int p = a + b - c;
                const int pa = std::abs(p - a);
                const int pb = std::abs(p - b);
                const int pc = std::abs(p - c);
                predicted = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
                break;
            }
            default: return std::nullopt;
            }
            out[i] = static_cast<std::uint8_t>(in[1 + i] + predicted);
        }
    }
    return image;
}

// The unfilter above undoes rows filtered each way by the fixtures' own
// filter, over every component count.
TEST(PngPlainUnfilter, UndoesEveryFilter)
{
    for (const int filter : {0, 1, 2, 3, 4, kMixedFilters}) {
        for (int components = 1; components <= 4; ++components) {
            const int width = 7;
            const int height = 6;
            std::string pixels;
            for (int i = 0; i < width * height * components; ++i) {
                pixels.push_back(static_cast<char>((i * 97 + i / 5 * 31) % 256));
            }
            const std::string rows = FilterRows(pixels, width, height, components, filter);
            const std::optional<std::vector<std::uint8_t>> unfiltered = Unfiltered(rows, width, height, components);
            ASSERT_TRUE(unfiltered) << "filter " << filter << ", " << components << " components";
            EXPECT_EQ(std::string(unfiltered->begin(), unfiltered->end()), pixels)
                << "filter " << filter << ", " << components << " components";
        }
    }
    std::string badType = FilterRows(std::string(3, 'x'), 3, 1, 1, 0);
    badType[0] = 5;
    EXPECT_FALSE(Unfiltered(badType, 3, 1, 1));
    EXPECT_FALSE(Unfiltered(std::string(3, '\0'), 3, 1, 1));
}

// What the checks found in a PNG file.
struct PngLayout {
    std::vector<std::string> types;          // every chunk's type, in order
    std::vector<std::uint32_t> idatLengths;  // the IDAT chunks' data lengths
};

// Checks the PNG file at `path` against `image`: the signature, every chunk's
// CRC, the header's fields, IHDR first and IEND last, the zlib stream's
// header, the stream as zlib inflates it, strictly (one filter byte and
// width * components bytes a row), its Adler-32 against those rows, and
// pixels that decode to the image exactly, from those rows unfiltered here
// and from the codec library's decode of the file. Fills `layout`.
void ExpectPngOf(const std::string& path, const Image& image, PngLayout& layout)
{
    const std::string file = ReadBytes(path);
    ASSERT_GT(file.size(), 8u);
    EXPECT_EQ(file.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    std::string zlib;
    for (std::size_t at = 8; at < file.size();) {
        ASSERT_LE(at + 12, file.size());
        const std::uint32_t length = BigEndian32(file, at);
        ASSERT_LE(at + 12 + length, file.size());
        const std::string typeAndData = file.substr(at + 4, 4 + length);
        layout.types.push_back(typeAndData.substr(0, 4));
        EXPECT_EQ(BigEndian32(file, at + 8 + length), Crc32(typeAndData)) << layout.types.back();
        if (layout.types.back() == "IHDR") {
            ASSERT_EQ(length, 13u);
            EXPECT_EQ(BigEndian32(file, at + 8), static_cast<std::uint32_t>(image.width));
            EXPECT_EQ(BigEndian32(file, at + 12), static_cast<std::uint32_t>(image.height));
            EXPECT_EQ(file[at + 16], 8);  // bits per component
            const int colourTypes[] = {0, 0, 4, 2, 6};
            EXPECT_EQ(file[at + 17], colourTypes[image.components]);
            EXPECT_EQ(file.substr(at + 18, 3), std::string(3, '\0'));  // deflate, filters, no interlace
        } else if (layout.types.back() == "IDAT") {
            zlib += typeAndData.substr(4);
            layout.idatLengths.push_back(length);
        }
        at += 12 + length;
    }
    ASSERT_GE(layout.types.size(), 3u);
    EXPECT_EQ(layout.types.front(), "IHDR");
    EXPECT_EQ(layout.types.back(), "IEND");

    ASSERT_GT(zlib.size(), 6u);
    const auto cmf = static_cast<unsigned char>(zlib[0]);
    const auto flg = static_cast<unsigned char>(zlib[1]);
    EXPECT_EQ(cmf & 0x0F, 8);
    EXPECT_EQ((cmf * 256 + flg) % 31, 0);
    std::string rows;
    ASSERT_TRUE(InflatedByZlib(zlib, rows)) << "zlib refuses the stream";
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(image.height) * (static_cast<std::size_t>(image.width) * image.components + 1));
    EXPECT_EQ(Adler32(rows), BigEndian32(zlib, zlib.size() - 4));
    const std::optional<std::vector<std::uint8_t>> unfiltered =
        Unfiltered(rows, image.width, image.height, image.components);
    ASSERT_TRUE(unfiltered) << "rows of another size, or a filter type that is none of the five";
    EXPECT_TRUE(*unfiltered == image.bytes) << "the unfiltered rows differ from the image";

    const std::optional<Image> decoded = ReadImageFile(path);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, image.width);
    EXPECT_EQ(decoded->height, image.height);
    EXPECT_EQ(decoded->components, image.components);
    EXPECT_EQ(decoded->bytes, image.bytes);
}

// The door the tool saves through, in every build: the codec's writer in a
// build without libdeflate and zlib, otherwise the tool's writer.
class PngOutput : public testing::TestWithParam<OutputCase> {};

TEST_P(PngOutput, IsValidAndDecodesLikeADefaultEncode)
{
    const OutputCase& c = GetParam();
    const Image image = MakeImage(c);
    TempDir dir;
    const std::string path = dir.File("out.png");
    ASSERT_TRUE(EncodePng(path, c.width, c.height, c.components, image.bytes.data()));
    PngLayout layout;
    ASSERT_NO_FATAL_FAILURE(ExpectPngOf(path, image, layout));

    const std::string defaultPath = dir.File("default.png");
    ASSERT_NE(stbi_write_png(defaultPath.c_str(), c.width, c.height, c.components, image.bytes.data(),
                             c.width * c.components),
              0);
    const std::optional<Image> theirs = ReadImageFile(defaultPath);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(theirs->bytes, image.bytes);
}

INSTANTIATE_TEST_SUITE_P(Images, PngOutput, testing::ValuesIn(kOutputCases),
                         [](const testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

const char* const kWithoutThePngWriter = "this build has neither libdeflate nor zlib and saves with the codec's writer";

// ExpectPngOf, and the stream cut into IDAT chunks of the fixed size but for
// the last, at least `minIdatChunks` of them, with nothing between them.
void ExpectTheWritersPngOf(const std::string& path, const Image& image, std::size_t minIdatChunks)
{
    PngLayout layout;
    ASSERT_NO_FATAL_FAILURE(ExpectPngOf(path, image, layout));
    ASSERT_GE(layout.idatLengths.size(), minIdatChunks);
    for (std::size_t i = 0; i + 1 < layout.idatLengths.size(); ++i) {
        EXPECT_EQ(layout.idatLengths[i], kPngIdatChunkBytes) << "IDAT chunk " << i;
    }
    EXPECT_GT(layout.idatLengths.back(), 0u);
    // Nothing between the chunks but IDAT: IHDR, the IDAT chunks, IEND.
    EXPECT_EQ(layout.types.size(), layout.idatLengths.size() + 2);
}

// The tool's writer on every image: the same checks, and the stream cut into
// IDAT chunks of the fixed size but for the last.
class PngWriterOutput : public testing::TestWithParam<OutputCase> {};

TEST_P(PngWriterOutput, IsValidInChunksOfTheFixedSize)
{
    const OutputCase& c = GetParam();
    if (!PngWriterAvailable()) {
        GTEST_SKIP() << kWithoutThePngWriter;
    }
    const Image image = MakeImage(c);
    TempDir dir;
    const std::string path = dir.File("out.png");
    {
        OutputFile file(path);
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(WritePng(file, c.width, c.height, c.components, image.bytes.data()));
        ASSERT_TRUE(file.Commit());
    }
    ASSERT_NO_FATAL_FAILURE(ExpectTheWritersPngOf(path, image, c.minIdatChunks));
}

INSTANTIATE_TEST_SUITE_P(Images, PngWriterOutput, testing::ValuesIn(kOutputCases),
                         [](const testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

// The writer fed a row at a time, each row in a buffer of its own with the
// slack after it and nothing before (so that a read outside the row shows
// under the sanitizers, which rows inside a whole image would hide), writes
// a file that passes the same checks as WritePng's, decoding to exactly the
// rows it was fed: blocks that end inside rows, rows longer than a block,
// many IDAT chunks. Done only after the last row; a row or a Start after it
// is refused.
class PngRowWriterOutput : public testing::TestWithParam<OutputCase> {};

TEST_P(PngRowWriterOutput, WritesAFileThatDecodesToItsRows)
{
    const OutputCase& c = GetParam();
    if (!PngWriterAvailable()) {
        GTEST_SKIP() << kWithoutThePngWriter;
    }
    const Image image = MakeImage(c);
    TempDir dir;
    const std::string path = dir.File("rows.png");
    {
        OutputFile file(path);
        ASSERT_TRUE(file.Open());
        PngRowWriter writer(file);
        ASSERT_TRUE(writer.Start(c.width, c.height, c.components));
        const std::size_t rowBytes = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.components);
        for (int y = 0; y < c.height; ++y) {
            EXPECT_FALSE(writer.Done());
            std::vector<std::uint8_t> row(rowBytes + kImageRowSlack);
            std::copy_n(image.Pixel(0, y), rowBytes, row.begin());
            ASSERT_TRUE(writer.Row(row.data())) << "row " << y;
        }
        EXPECT_TRUE(writer.Done());
        std::vector<std::uint8_t> extra(rowBytes + kImageRowSlack);
        EXPECT_FALSE(writer.Row(extra.data()));
        EXPECT_FALSE(writer.Start(c.width, c.height, c.components));
        ASSERT_TRUE(file.Commit());
    }
    ASSERT_NO_FATAL_FAILURE(ExpectTheWritersPngOf(path, image, c.minIdatChunks));
}

INSTANTIATE_TEST_SUITE_P(Images, PngRowWriterOutput, testing::ValuesIn(kOutputCases),
                         [](const testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

// A row before Start, and sizes the writer does not take, are refused.
TEST(PngRowWriter, RefusesRowsBeforeStartAndSizesItDoesNotTake)
{
    TempDir dir;
    OutputFile file(dir.File("out.png"));
    ASSERT_TRUE(file.Open());
    const std::uint8_t row[4 + kImageRowSlack] = {};
    {
        PngRowWriter writer(file);
        EXPECT_FALSE(writer.Row(row));
        EXPECT_FALSE(writer.Done());
    }
    struct Size {
        std::int32_t width, height, components;
    };
    for (const Size size : {Size{0, 1, 3}, Size{1, 0, 3}, Size{-1, 1, 1}, Size{1, 1, 0}, Size{1, 1, 5}}) {
        PngRowWriter writer(file);
        EXPECT_FALSE(writer.Start(size.width, size.height, size.components))
            << size.width << " x " << size.height << " x " << size.components;
        EXPECT_FALSE(writer.Row(row));
    }
}

#ifndef _WIN32
// A save that fails part way (writes past a file size limit, as on a full
// disk; a device that takes nothing) fails, on a picture and on a drawing,
// and leaves the old file as it was.
TEST(PngOutput, FailedWriteKeepsTheOldFile)
{
    for (const OutputCase& c : {OutputCase{"Photo", 300, 200, 3, true, 1}, OutputCase{"Drawing", 3000, 2000, 3, false, 1}}) {
        SCOPED_TRACE(c.name);
        const Image image = MakeImage(c);
        EXPECT_FALSE(EncodePng("/dev/full", c.width, c.height, c.components, image.bytes.data()));

        TempDir dir;
        const std::string old = "the old file\n";
        WriteBytes(dir.File("out.png"), old);
        bool saved = true;
        {
            const FileSizeLimit limit(5000);
            ASSERT_TRUE(limit.Active());
            saved = EncodePng(dir.File("out.png"), c.width, c.height, c.components, image.bytes.data());
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(ReadBytes(dir.File("out.png")), old);
        EXPECT_EQ(FileNames(dir.Path()), std::vector<std::string>{"out.png"});
    }
}
#endif

// The encoder's buffer sizes are ints. An image whose filtered rows would not
// fit one (127 x 16,777,216 grey is 2^31 bytes with its filter bytes, yet
// loads, being 2^31 - 2^24 pixels) must be refused before the encoder reads a
// pixel: the buffer handed over here is far smaller than the sizes claim, so
// a read would show under the sanitizers.
TEST(PngOutput, RefusesImagesTooLargeForTheEncoderBeforeReadingThem)
{
    struct Size {
        std::int32_t width, height, components;
    };
    for (const Size size : {Size{127, 16777216, 1}, Size{16777216, 128, 1},
                            Size{1, INT32_MAX, 1}}) {
        EXPECT_FALSE(PngFitsTheEncoder(size.width, size.height, size.components))
            << size.width << " x " << size.height << " x " << size.components;
        TempDir dir;
        const std::uint8_t pixel[4] = {};
        EXPECT_FALSE(EncodePng(dir.File("out.png"), size.width, size.height, size.components, pixel));
        EXPECT_TRUE(FileNames(dir.Path()).empty());
    }
    for (const Size size : {Size{1, 1, 4}, Size{4000, 3000, 4}, Size{8000, 6000, 3}}) {
        EXPECT_TRUE(PngFitsTheEncoder(size.width, size.height, size.components))
            << size.width << " x " << size.height << " x " << size.components;
    }
}

}  // namespace
