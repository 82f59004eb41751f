// The PNG file that the save writes, whichever compressor the build uses:
// every chunk's CRC, the zlib stream's header and checksum, the header's
// size and colour type, and pixels that decode to exactly what an encode
// with the codec library's default settings holds.
#include "ImageCodec.h"
#include "LoaderFixture.h"
#include "PngBytes.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdint>
#include <cstdlib>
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

class PngOutput : public testing::TestWithParam<OutputCase> {};

TEST_P(PngOutput, IsValidAndDecodesLikeADefaultEncode)
{
    const OutputCase& c = GetParam();
    const Image image = MakeImage(c);
    TempDir dir;
    const std::string path = dir.File("out.png");
    ASSERT_TRUE(EncodePng(path, c.width, c.height, c.components, image.bytes.data()));
    const std::string file = ReadBytes(path);

    ASSERT_GT(file.size(), 8u);
    EXPECT_EQ(file.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    std::string zlib;
    std::vector<std::string> types;
    for (std::size_t at = 8; at < file.size();) {
        ASSERT_LE(at + 12, file.size());
        const std::uint32_t length = BigEndian32(file, at);
        ASSERT_LE(at + 12 + length, file.size());
        const std::string typeAndData = file.substr(at + 4, 4 + length);
        types.push_back(typeAndData.substr(0, 4));
        EXPECT_EQ(BigEndian32(file, at + 8 + length), Crc32(typeAndData)) << types.back();
        if (types.back() == "IHDR") {
            ASSERT_EQ(length, 13u);
            EXPECT_EQ(BigEndian32(file, at + 8), static_cast<std::uint32_t>(c.width));
            EXPECT_EQ(BigEndian32(file, at + 12), static_cast<std::uint32_t>(c.height));
            EXPECT_EQ(file[at + 16], 8);  // bits per component
            const int colourTypes[] = {0, 0, 4, 2, 6};
            EXPECT_EQ(file[at + 17], colourTypes[c.components]);
        } else if (types.back() == "IDAT") {
            zlib += typeAndData.substr(4);
        }
        at += 12 + length;
    }
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types.front(), "IHDR");
    EXPECT_EQ(types.back(), "IEND");

    // The zlib stream: a valid header, and an Adler-32 that matches the
    // inflated rows (one filter byte and width * components bytes each).
    ASSERT_GT(zlib.size(), 6u);
    const auto cmf = static_cast<unsigned char>(zlib[0]);
    const auto flg = static_cast<unsigned char>(zlib[1]);
    EXPECT_EQ(cmf & 0x0F, 8);
    EXPECT_EQ((cmf * 256 + flg) % 31, 0);
    int inflatedLength = 0;
    char* inflated = stbi_zlib_decode_malloc(zlib.data(), static_cast<int>(zlib.size()), &inflatedLength);
    ASSERT_NE(inflated, nullptr);
    EXPECT_EQ(inflatedLength, c.height * (c.width * c.components + 1));
    EXPECT_EQ(Adler32(std::string(inflated, static_cast<std::size_t>(inflatedLength))),
              BigEndian32(zlib, zlib.size() - 4));
    std::free(inflated);

    const std::string defaultPath = dir.File("default.png");
    ASSERT_NE(stbi_write_png(defaultPath.c_str(), c.width, c.height, c.components, image.bytes.data(),
                             c.width * c.components),
              0);
    const std::optional<Image> ours = ReadImageFile(path);
    const std::optional<Image> theirs = ReadImageFile(defaultPath);
    ASSERT_TRUE(ours && theirs);
    EXPECT_EQ(ours->components, c.components);
    EXPECT_EQ(ours->bytes, image.bytes);
    EXPECT_EQ(ours->bytes, theirs->bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Images, PngOutput,
    testing::Values(OutputCase{"OnePixelGrey", 1, 1, 1, true}, OutputCase{"PhotoGrey", 61, 40, 1, true},
                    OutputCase{"PhotoGreyAlpha", 33, 29, 2, true}, OutputCase{"PhotoRgb", 127, 53, 3, true},
                    OutputCase{"PhotoRgba", 64, 64, 4, true}, OutputCase{"DrawingRgb", 300, 200, 3, false},
                    OutputCase{"DrawingRgba", 97, 51, 4, false}, OutputCase{"OneRowRgb", 500, 1, 3, true},
                    OutputCase{"OneColumnRgba", 1, 300, 4, true}),
    [](const testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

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
