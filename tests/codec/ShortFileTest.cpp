// Files that end before their pixels do, decoded in-process. Plainly stored
// pixels are counted exactly: every cut that takes a byte of them is
// refused, and only what follows them (a BMP's padding of its last row) may
// be missing. Compressed pixels cut short are refused too, or fail with the
// decoder's own reason. Trailers that carry no pixels may be missing as
// before. And the least size that a header's claim needs is sound: the
// densest files each format allows, all white and thousands of pixels a
// side, still load.
#include "FormatFixtures.h"
#include "ImageCodec.h"
#include "LoaderFixture.h"
#include "PngBytes.h"
#include "VelkamoException.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <functional>
#include <ostream>
#include <string>

namespace {

// What decoding a file gives: the decoder's reason ("" when it decoded) and
// the image.
struct Decoded {
    std::string reason;
    Image image;
};

// The decoder's buffer of w x h pixels of c bytes, as an Image.
Image Copied(const std::uint8_t* pixels, int w, int h, int c)
{
    Image image;
    image.width = w;
    image.height = h;
    image.components = c;
    image.bytes.assign(pixels, pixels + static_cast<std::size_t>(w) * h * c);
    return image;
}

Decoded Decode(const std::string& path)
{
    Decoded decoded;
    std::int32_t w = 0;
    std::int32_t h = 0;
    std::int32_t c = 0;
    std::uint8_t* pixels = DecodeImage(path, w, h, c);
    if (pixels == nullptr) {
        decoded.reason = DecodeFailureReason();
        return decoded;
    }
    // The loader refuses an image of no pixels after decoding.
    if (w == 0 || h == 0) {
        FreeDecodedImage(pixels);
        decoded.reason = "(no pixels)";
        return decoded;
    }
    decoded.image = Copied(pixels, w, h, c);
    FreeDecodedImage(pixels);
    return decoded;
}

// Decodes the first `length` bytes of `bytes`.
Decoded DecodeCut(const TempDir& dir, const std::string& bytes, std::size_t length)
{
    const std::string path = dir.File("cut");
    WriteBytes(path, bytes.substr(0, length));
    return Decode(path);
}

bool SameImage(const Image& a, const Image& b)
{
    return a.width == b.width && a.height == b.height && a.components == b.components && a.bytes == b.bytes;
}

struct FileCase {
    const char* name;
    FormatFile file;
    // For compressed data: the decoder's own reason for a cut inside it, or
    // nullptr when any reason will do.
    const char* reason = nullptr;
};

void PrintTo(const FileCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string CaseName(const ::testing::TestParamInfo<FileCase>& info)
{
    return info.param.name;
}

// Five pixels a row, so that BMP rows carry padding.
const Image kRgb = ImageFromArt({".....", ".#r..", "..g#.", "....."}, 3);
const Image kRgba = ImageFromArt({".....", ".#r..", "..g#.", "....."}, 4);
const Image kGrey = ImageFromArt({".....", ".#...", "..##.", "....."}, 1);
// Eight pixels a row, the least that HDR codes by runs.
const Image kWideRgb = ImageFromArt({"........", ".#rr....", "...g#...", "........"}, 3);

class PlainPixels : public ::testing::TestWithParam<FileCase> {};

TEST_P(PlainPixels, EveryCutIntoThePixelsIsRefused)
{
    const FormatFile& file = GetParam().file;
    TempDir dir;
    const Decoded whole = DecodeCut(dir, file.bytes, file.bytes.size());
    ASSERT_EQ(whole.reason, "");
    // The decoder's own copy in the tests reads the same pixels.
    const auto reference = ReadImageFile(dir.File("cut"));
    ASSERT_TRUE(reference.has_value());
    EXPECT_TRUE(SameImage(whole.image, *reference));

    // Inside the header the decoder may give a reason of its own.
    EXPECT_NE(DecodeCut(dir, file.bytes, file.dataStart / 2).reason, "") << "cut inside the header";
    for (std::size_t length = file.dataStart; length < file.dataEnd; ++length) {
        EXPECT_EQ(DecodeCut(dir, file.bytes, length).reason, "truncated")
            << "cut to " << length << " of " << file.bytes.size() << " bytes, pixels " << file.dataStart << " to "
            << file.dataEnd;
    }
    // What follows the pixels may be missing: the same image.
    for (std::size_t length = file.dataEnd; length < file.bytes.size(); ++length) {
        const Decoded cut = DecodeCut(dir, file.bytes, length);
        EXPECT_EQ(cut.reason, "") << "cut to " << length;
        EXPECT_TRUE(SameImage(cut.image, whole.image)) << "cut to " << length;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PlainPixels,
                         ::testing::Values(FileCase{"Pgm", PnmFile(kGrey)},
                                           FileCase{"Ppm", PnmFile(kRgb)},
                                           FileCase{"TgaGrey", TgaFile(kGrey, false)},
                                           FileCase{"TgaRgb", TgaFile(kRgb, false)},
                                           FileCase{"TgaRgba", TgaFile(kRgba, false)},
                                           FileCase{"TgaColourMapped", TgaColourMappedFile(kRgb)},
                                           FileCase{"Pgm16Bits", PnmFile(kGrey, 65535)},
                                           FileCase{"Ppm16Bits", PnmFile(kRgb, 65535)},
                                           FileCase{"Bmp24BitsLastRowPadded", BmpFile(kRgb, 24)},
                                           FileCase{"Bmp32Bits", BmpFile(kRgba, 32)},
                                           FileCase{"BmpPaletteLastRowPadded", BmpFile(kRgb, 8)},
                                           FileCase{"BmpGreyPalette", BmpFile(kGrey, 8)},
                                           FileCase{"Bmp4BitPalette", BmpFile(kRgb, 4)},
                                           FileCase{"Bmp1BitPalette", BmpFile(kGrey, 1)},
                                           FileCase{"PsdRgb", PsdFile(kRgb, false)},
                                           FileCase{"PsdRgba", PsdFile(kRgba, false)},
                                           FileCase{"Psd16Bits", PsdFile(kRgb, false, 16)},
                                           FileCase{"HdrFlat", HdrFile(kRgb, false)},
                                           FileCase{"HdrFlatWide", HdrFile(kWideRgb, false)}),
                         CaseName);

// The pixels the fixtures hold are what the decoder gives for them.
TEST(PlainPixels, FixturesDecodeToTheirImages)
{
    TempDir dir;
    EXPECT_TRUE(SameImage(DecodeCut(dir, PnmFile(kGrey).bytes, SIZE_MAX).image, kGrey));
    EXPECT_TRUE(SameImage(DecodeCut(dir, PnmFile(kRgb).bytes, SIZE_MAX).image, kRgb));
    EXPECT_TRUE(SameImage(DecodeCut(dir, TgaFile(kRgba, true).bytes, SIZE_MAX).image, kRgba));
    EXPECT_TRUE(SameImage(DecodeCut(dir, BmpFile(kRgb, 8).bytes, SIZE_MAX).image, kRgb));
    EXPECT_TRUE(SameImage(DecodeCut(dir, BmpFile(kRgb, 4).bytes, SIZE_MAX).image, kRgb));
    EXPECT_TRUE(SameImage(DecodeCut(dir, BmpFile(kRgba, 32).bytes, SIZE_MAX).image, kRgba));
    EXPECT_TRUE(SameImage(DecodeCut(dir, TgaColourMappedFile(kRgb).bytes, SIZE_MAX).image, kRgb));
    EXPECT_TRUE(SameImage(DecodeCut(dir, PnmFile(kRgb, 65535).bytes, SIZE_MAX).image, kRgb));
    EXPECT_TRUE(SameImage(DecodeCut(dir, PsdFile(kRgba, false, 16).bytes, SIZE_MAX).image, kRgba));
    EXPECT_TRUE(SameImage(DecodeCut(dir, HdrFile(kWideRgb, true).bytes, SIZE_MAX).image, kWideRgb));
    EXPECT_TRUE(SameImage(DecodeCut(dir, PicFile(kRgb).bytes, SIZE_MAX).image, kRgb));
    EXPECT_TRUE(SameImage(DecodeCut(dir, LzwGifFile(kRgb).bytes, SIZE_MAX).image, kRgba));
    EXPECT_TRUE(SameImage(DecodeCut(dir, PsdFile(kRgba, true).bytes, SIZE_MAX).image, kRgba));
}

// The bytes of the codec's own writers for `image`.
std::string CodecFile(ImageFormat format, const Image& image)
{
    TempDir dir;
    const std::string path = dir.File("image");
    WriteImageFile(path, format, image);
    return ReadBytes(path);
}

class CompressedPixels : public ::testing::TestWithParam<FileCase> {};

TEST_P(CompressedPixels, ACutInsideThePixelDataIsRefused)
{
    const FileCase& c = GetParam();
    const FormatFile& file = c.file;
    TempDir dir;
    ASSERT_EQ(DecodeCut(dir, file.bytes, file.bytes.size()).reason, "");
    // Right at the start of the data, the file is too short for any coding
    // of the image; in the middle, the decoder may run out of data itself.
    for (const std::size_t length : {file.dataStart, file.dataStart + 1}) {
        EXPECT_NE(DecodeCut(dir, file.bytes, length).reason, "") << "cut to " << length << " of " << file.bytes.size();
    }
    const std::size_t middle = file.dataStart + (file.dataEnd - file.dataStart) / 2;
    const Decoded cut = DecodeCut(dir, file.bytes, middle);
    if (c.reason != nullptr) {
        EXPECT_EQ(cut.reason, c.reason) << "cut to " << middle << " of " << file.bytes.size();
    } else {
        EXPECT_NE(cut.reason, "") << "cut to " << middle << " of " << file.bytes.size();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CompressedPixels,
    ::testing::Values(
        // Cut inside IDAT, the decoder's own reason stays.
        FileCase{"Png", LocateData(ImageFormat::Png, CodecFile(ImageFormat::Png, kRgb)), "outofdata"},
        FileCase{"Jpeg", LocateData(ImageFormat::Jpeg, CodecFile(ImageFormat::Jpeg, kRgb))},
        FileCase{"Gif", LocateData(ImageFormat::Gif, CodecFile(ImageFormat::Gif, kRgb))},
        FileCase{"GifLzw", LzwGifFile(ImageFromArt({"........", ".#rr....", "...g#...", "........"}, 3, 4))},
        FileCase{"TgaRle", TgaFile(kRgb, true)},
        FileCase{"TgaRleGrey", TgaFile(kGrey, true)},
        FileCase{"PsdRle", PsdFile(kRgb, true)},
        FileCase{"HdrRle", HdrFile(kWideRgb, true)},
        FileCase{"Pic", PicFile(kRgb)},
        FileCase{"PicRgba", PicFile(kRgba)}),
    CaseName);

// In an HDR row coded by runs, a count of 0 moves the decoder on by no
// pixel, and past the end of the file it reads nothing but zeros: without a
// check it never finishes the row. Every cut inside the rows, also those
// longer than the least size the header asks for, must end, refused.
TEST(HdrRle, EveryCutInsideTheRowsEnds)
{
    const FormatFile file = HdrFile(ImageFromArt({"..#.r...g.", "#.#.#.#.#.", ".r.g.b.#.."}, 3, 1), true);
    TempDir dir;
    ASSERT_EQ(DecodeCut(dir, file.bytes, file.bytes.size()).reason, "");
    for (std::size_t length = file.dataStart; length < file.dataEnd; ++length) {
        EXPECT_NE(DecodeCut(dir, file.bytes, length).reason, "") << "cut to " << length << " of " << file.bytes.size();
    }
}

// What the decoder itself makes of a file, read whole from memory: its
// reason, or the image. This is how the tool decoded every file before it
// looked for missing bytes.
Decoded DecodeDirectly(const std::string& bytes)
{
    Decoded decoded;
    int w = 0;
    int h = 0;
    int c = 0;
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                            static_cast<int>(bytes.size()), &w, &h, &c, 0);
    if (pixels == nullptr) {
        // The tool's words for a failure without a reason.
        const char* reason = stbi_failure_reason();
        decoded.reason = reason != nullptr && *reason != '\0' ? reason : "unknown reason";
        return decoded;
    }
    decoded.image = Copied(pixels, w, h, c);
    stbi_image_free(pixels);
    return decoded;
}

// A file whose pixels are all there but whose closing bytes are missing
// decodes, or fails, as the decoder alone has it: a GIF without its 0x3B
// decodes; a JPEG without EOI and a PNG without IEND fail with the
// decoder's reasons.
TEST(MissingTrailer, EndsAsTheDecoderAloneHasIt)
{
    TempDir dir;
    const std::string jpeg = CodecFile(ImageFormat::Jpeg, ImageFromArt({"#rg.", "g#.r", ".rg#", "r..g"}, 3, 4));
    const std::string png = CodecFile(ImageFormat::Png, kRgb);
    const std::string gif = LzwGifFile(kRgb).bytes;
    const std::string oldGif = CodecFile(ImageFormat::Gif, kRgb);
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;  // the decoder's, "" when it decodes
    } cases[] = {
        {"JPEG without EOI", jpeg.substr(0, jpeg.size() - 2), "expected marker"},
        {"PNG without IEND", png.substr(0, png.size() - 12), "unknown reason"},
        {"GIF without 0x3B", gif.substr(0, gif.size() - 1), ""},
        {"GIF without the end of its data and 0x3B", gif.substr(0, gif.size() - 2), ""},
        {"WriteGif's GIF without 0x3B", oldGif.substr(0, oldGif.size() - 1), ""},
    };
    for (const auto& c : cases) {
        const Decoded direct = DecodeDirectly(c.bytes);
        EXPECT_EQ(direct.reason, c.reason) << c.name;
        WriteBytes(dir.File("input"), c.bytes);
        const Decoded decoded = Decode(dir.File("input"));
        EXPECT_EQ(decoded.reason, direct.reason) << c.name;
        EXPECT_TRUE(SameImage(decoded.image, direct.image)) << c.name;
    }
}

// A huge logical screen is no claim on the file: the first frame, small
// here, is what must be in it. Outside the frame the screen takes the
// background colour, white.
TEST(HugeClaim, GifScreenLargerThanItsFrameLoads)
{
    std::string gif = "GIF89a";
    gif += std::string("\xB8\x0B\xB8\x0B\x80\x01\x00", 7);          // 3000 x 3000, 2 colours, background 1
    gif += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);              // black, white
    gif += std::string(",\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);  // a 1 x 1 frame at 0, 0
    gif += std::string("\x02\x02\x44\x01\x00;", 6);                 // clear, black, end
    TempDir dir;
    WriteBytes(dir.File("screen.gif"), gif);
    PointLoader loader(dir.File("screen.gif"), dir.File("out.png"));
    ASSERT_NO_THROW(loader.Load());
    int points = 0;
    while (loader.Pop()) {
        ++points;
    }
    EXPECT_EQ(points, 1);
}

// The densest files: the least size a claim needs must let each of them
// through.
struct RatioCase {
    const char* name;
    std::function<FormatFile()> make;
    int width;
    int height;
};

void PrintTo(const RatioCase& c, std::ostream* out)
{
    *out << c.name;
}

Image White(int width, int height, int components)
{
    Image image;
    image.width = width;
    image.height = height;
    image.components = components;
    image.bytes.assign(static_cast<std::size_t>(width) * height * components, 255);
    return image;
}

class LargestRatio : public ::testing::TestWithParam<RatioCase> {};

TEST_P(LargestRatio, AllWhiteLoadsWithNoPoint)
{
    const RatioCase& c = GetParam();
    TempDir dir;
    const std::string input = dir.File("input");
    {
        const FormatFile file = c.make();
        WriteBytes(input, file.bytes);
        RecordProperty("bytes", static_cast<int>(file.bytes.size()));
    }
    PointLoader loader(input, dir.File("out.png"));
    try {
        loader.Load();
    } catch (const VelkamoException& error) {
        FAIL() << error.what();
    }
    EXPECT_FALSE(loader.Pop());
    EXPECT_EQ(loader.PointCount(), 0);
    // Painting the far corner works only inside an image of the full size.
    EXPECT_NO_THROW(loader.Put(c.width - 1, c.height - 1, c.width - 1, c.height - 1));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LargestRatio,
    ::testing::Values(RatioCase{"Png12000x12000Level9", [] { return WhitePngFile(12000, 12000); }, 12000, 12000},
                      // One long row comes nearest deflate's 1032 to 1.
                      RatioCase{"PngOneRow16777216", [] { return WhitePngFile(1 << 24, 1); }, 1 << 24, 1},
                      RatioCase{"PngInterlaced6000x6000", [] { return WhitePngFile(6000, 6000, true); }, 6000, 6000},
                      RatioCase{"Gif4000x4000", [] { return LzwGifFile(White(4000, 4000, 3)); }, 4000, 4000},
                      RatioCase{"TgaRle8000x8000", [] { return TgaFile(White(8000, 8000, 1), true); }, 8000, 8000},
                      RatioCase{"Jpeg4096x4096", [] { return DenseWhiteJpegFile(4096, 4096); }, 4096, 4096},
                      RatioCase{"Jpeg4095x4097", [] { return DenseWhiteJpegFile(4095, 4097); }, 4095, 4097},
                      RatioCase{"JpegProgressive4096x4096", [] { return DenseWhiteJpegFile(4096, 4096, true); }, 4096, 4096},
                      RatioCase{"TgaRleRgb4000x4000", [] { return TgaFile(White(4000, 4000, 3), true); }, 4000, 4000},
                      RatioCase{"PsdRle4000x4000", [] { return PsdFile(White(4000, 4000, 3), true); }, 4000, 4000},
                      RatioCase{"HdrRle3000x2000", [] { return HdrFile(White(3000, 2000, 3), true); }, 3000, 2000},
                      RatioCase{"Pic4000x4000", [] { return PicFile(White(4000, 4000, 3)); }, 4000, 4000},
                      RatioCase{"Pic65535x256", [] { return PicFile(White(65535, 256, 3)); }, 65535, 256}),
    [](const ::testing::TestParamInfo<RatioCase>& info) { return std::string(info.param.name); });

// The densest JPEGs cut short: the zeros the decoder would read in place of
// the missing bytes happen to code white blocks, yet the file is refused.
// Fewer bytes after the frame header than 2 bits a block (1 when
// progressive) are refused before decoding; a few more, and the decoder
// misses the EOI.
TEST(DenseJpeg, CutShortIsRefused)
{
    TempDir dir;
    for (const bool progressive : {false, true}) {
        const FormatFile file = DenseWhiteJpegFile(1024, 1024, progressive);
        const char* kind = progressive ? "progressive" : "baseline";
        ASSERT_EQ(DecodeCut(dir, file.bytes, file.bytes.size()).reason, "") << kind;
        const std::size_t blocks = 128 * 128;
        const std::size_t frameEnd = file.dataStart - 10;  // before the scan header
        const std::size_t least = frameEnd + blocks * (progressive ? 1 : 2) / 8;
        for (const std::size_t length : {file.dataStart + 1, (file.dataStart + least) / 2, least - 1}) {
            EXPECT_EQ(DecodeCut(dir, file.bytes, length).reason, "truncated") << kind << " cut to " << length;
        }
        for (const std::size_t length : {least, file.dataEnd - 1, file.dataEnd}) {
            EXPECT_NE(DecodeCut(dir, file.bytes, length).reason, "") << kind << " cut to " << length;
        }
    }
}

}  // namespace
