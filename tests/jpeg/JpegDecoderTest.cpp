// The project's JPEG decoder against the codec library on fixtures the
// library's own encoder writes: every file it takes must decode to exactly
// the library's image, the same again row by row and through DecodeImage;
// every file it declines (arithmetic coding, 12-bit samples, an Adobe
// segment, RGB components, a scan that ends early or leaves bytes over) must still give the library's result through DecodeImage. Each case
// says whether the decoder takes it, so that a file meant for it cannot pass
// by silently falling back to the library.
#include "FormatFixtures.h"
#include "ImageCodec.h"
#include "JpegDecoder.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// An image as a decoder gave it, or its failure.
struct Image {
    bool ok = false;
    int width = 0;
    int height = 0;
    int components = 0;
    std::string pixels;

    bool operator==(const Image& other) const
    {
        return ok == other.ok && width == other.width && height == other.height && components == other.components &&
               pixels == other.pixels;
    }
};

Image Taken(std::uint8_t* pixels, int width, int height, int components)
{
    Image image;
    if (pixels != nullptr) {
        image = {true, width, height, components,
                 std::string(reinterpret_cast<const char*>(pixels), static_cast<std::size_t>(width) * height * components)};
    }
    std::free(pixels);
    return image;
}

Image Library(const Bytes& bytes)
{
    int w = 0;
    int h = 0;
    int c = 0;
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &c, 0);
    return Taken(pixels, w, h, c);
}

Image Ours(const Bytes& bytes)
{
    std::int32_t w = 0;
    std::int32_t h = 0;
    std::int32_t c = 0;
    std::uint8_t* pixels = DecodeJpeg(bytes.data(), bytes.size(), w, h, c);
    return Taken(pixels, w, h, c);
}

Image ThroughTheDoor(const Bytes& bytes)
{
    const TempDir folder;
    const std::string path = folder.File("image.jpg");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    std::int32_t w = 0;
    std::int32_t h = 0;
    std::int32_t c = 0;
    std::uint8_t* pixels = DecodeImage(path, w, h, c);
    return Taken(pixels, w, h, c);
}

// A picture with edges, gradients and noise, so that blocks have many
// coefficients, and chroma that changes across and down.
Bytes Written(int width, int height, int components, int quality)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * components);
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < components; ++c) {
                noise = noise * 1103515245u + 12345u;
                const double wave = 127 + 100 * std::sin(x * (0.3 + c * 0.2) + y * (0.17 - c * 0.05));
                const int edge = ((x / 5 + y / 3 + c) % 4 == 0) ? 90 : 0;
                const int value = static_cast<int>(wave) - edge + static_cast<int>(noise >> 28) * 3;
                pixels[(static_cast<std::size_t>(y) * width + x) * components + c] =
                    static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
            }
        }
    }
    Bytes bytes;
    stbi_write_jpg_to_func(
        [](void* context, void* data, int size) {
            auto& out = *static_cast<Bytes*>(context);
            out.insert(out.end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        },
        &bytes, width, height, components, pixels.data(), quality);
    return bytes;
}

// The position of the first marker `marker` in the file's headers.
std::size_t MarkerAt(const Bytes& bytes, std::uint8_t marker)
{
    for (std::size_t i = 2; i + 3 < bytes.size();) {
        if (bytes[i + 1] == marker) {
            return i;
        }
        i += 2 + (bytes[i + 2] << 8 | bytes[i + 3]);
    }
    ADD_FAILURE() << "no marker " << int{marker};
    return 0;
}

class Rows final : public ImageRowSink {
public:
    explicit Rows(int stopAfter = -1) : stopAfter(stopAfter) {}
    bool Start(std::int32_t w, std::int32_t, std::int32_t c) override
    {
        rowSize = static_cast<std::size_t>(w) * c;
        return true;
    }
    bool Row(const std::uint8_t* row) override
    {
        if (count++ == stopAfter) {
            return false;
        }
        rows.append(reinterpret_cast<const char*>(row), rowSize);
        return true;
    }
    std::string rows;
    int count = 0;

private:
    std::size_t rowSize = 0;
    int stopAfter;
};

struct WrittenCase {
    int width;
    int height;
    int components;  // of the picture given to the encoder
    int quality;     // the library's encoder subsamples chroma at 90 and below
};

class TakenFiles : public testing::TestWithParam<WrittenCase> {};

TEST_P(TakenFiles, DecodeToTheLibrarysImage)
{
    const WrittenCase& p = GetParam();
    const Bytes bytes = Written(p.width, p.height, p.components, p.quality);
    const Image library = Library(bytes);
    ASSERT_TRUE(library.ok);
    const Image ours = Ours(bytes);
    ASSERT_TRUE(ours.ok) << "declined";
    EXPECT_TRUE(ours == library);
    EXPECT_TRUE(ThroughTheDoor(bytes) == library);

    // Row by row, twice from one opening, the same rows each time.
    JpegRows file;
    ASSERT_TRUE(file.Open(bytes.data(), bytes.size()));
    EXPECT_EQ(file.Width(), p.width);
    EXPECT_EQ(file.Height(), p.height);
    EXPECT_EQ(file.Components(), 3);  // the encoder writes grey as YCbCr too
    for (int run = 0; run < 2; ++run) {
        Rows rows;
        ASSERT_TRUE(file.Decode(rows));
        EXPECT_EQ(rows.rows, library.pixels);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, TakenFiles,
                         testing::Values(WrittenCase{1, 1, 3, 90}, WrittenCase{1, 1, 1, 90}, WrittenCase{2, 3, 3, 50},
                                         WrittenCase{7, 5, 3, 90}, WrittenCase{8, 8, 3, 95}, WrittenCase{9, 17, 3, 75},
                                         WrittenCase{16, 16, 1, 100}, WrittenCase{17, 9, 1, 30}, WrittenCase{31, 33, 3, 100},
                                         WrittenCase{100, 75, 3, 90}, WrittenCase{129, 97, 3, 97}, WrittenCase{257, 3, 1, 60},
                                         WrittenCase{3, 257, 3, 85}),
                         [](const testing::TestParamInfo<WrittenCase>& info) {
                             const WrittenCase& p = info.param;
                             return std::to_string(p.width) + "x" + std::to_string(p.height) + "x" +
                                    std::to_string(p.components) + "q" + std::to_string(p.quality);
                         });

// Changes that make a file one the decoder does not take; the library
// decodes or refuses each as it likes, and DecodeImage must give that.
struct Change {
    const char* name;
    std::function<void(Bytes&)> apply;
};

const Change kDeclined[] = {
    // A progressive frame whose one scan holds every coefficient at once,
    // as only a sequential frame's may.
    {"progressive frame, sequential scan", [](Bytes& b) { b[MarkerAt(b, 0xC0) + 1] = 0xC2; }},
    {"arithmetic", [](Bytes& b) { b[MarkerAt(b, 0xC0) + 1] = 0xC9; }},
    {"twelve bits", [](Bytes& b) { b[MarkerAt(b, 0xC0) + 4] = 12; }},
    {"rgb components",
     [](Bytes& b) {
         const std::size_t frame = MarkerAt(b, 0xC0);
         const std::size_t scan = MarkerAt(b, 0xDA);
         for (int c = 0; c < 3; ++c) {
             b[frame + 10 + 3 * c] = static_cast<std::uint8_t>("RGB"[c]);
             b[scan + 5 + 2 * c] = static_cast<std::uint8_t>("RGB"[c]);
         }
     }},
    {"two components of one id",
     [](Bytes& b) {
         b[MarkerAt(b, 0xC0) + 10 + 3 * 2] = 2;
         b[MarkerAt(b, 0xDA) + 5 + 2 * 2] = 2;
     }},
    {"adobe segment",
     [](Bytes& b) {
         const std::uint8_t adobe[] = {0xFF, 0xEE, 0, 14, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0};
         b.insert(b.begin() + 2, std::begin(adobe), std::end(adobe));
     }},
    {"four to one across",
     [](Bytes& b) {
         const std::size_t frame = MarkerAt(b, 0xC0);
         b[frame + 11] = 0x41;  // luma 4x1 against chroma 1x1
     }},
    {"no end marker", [](Bytes& b) { b.resize(b.size() - 2); }},
    {"cut in the scan", [](Bytes& b) { b.resize(b.size() * 2 / 3); }},
    {"bytes before the end marker", [](Bytes& b) { b.insert(b.end() - 2, {0x12, 0x34}); }},
    {"a marker after the scan", [](Bytes& b) { b.insert(b.end() - 2, {0xFF, 0xFE, 0x00, 0x02}); }},
    {"an undefined quantisation table", [](Bytes& b) { b[MarkerAt(b, 0xC0) + 12] = 3; }},
};

TEST(DeclinedFiles, GiveTheLibrarysResultThroughDecodeImage)
{
    for (const Change& change : kDeclined) {
        SCOPED_TRACE(change.name);
        Bytes bytes = Written(40, 24, 3, 80);
        change.apply(bytes);
        EXPECT_FALSE(Ours(bytes).ok);
        JpegRows file;
        Rows rows;
        EXPECT_FALSE(file.Open(bytes.data(), bytes.size()) && file.Decode(rows));
        const Image tool = ThroughTheDoor(bytes);
        const Image library = Library(bytes);
        // DecodeImage refuses some damaged files that the library decodes;
        // whatever it gives is the library's.
        if (tool.ok) {
            EXPECT_TRUE(tool == library);
        }
    }
}

TEST(DamagedFiles, AreDeclinedOrDecodedAsTheLibraryDoes)
{
    // Every length cut short is declined; every single flipped bit in the
    // scan is declined or gives the library's image.
    const Bytes bytes = Written(24, 16, 3, 90);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        EXPECT_FALSE(Ours(Bytes(bytes.begin(), bytes.begin() + cut)).ok) << "cut to " << cut;
    }
    const std::size_t scan = MarkerAt(bytes, 0xDA);
    int taken = 0;
    for (std::size_t bit = scan * 8; bit < bytes.size() * 8; bit += 3) {
        Bytes flipped = bytes;
        flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        const Image ours = Ours(flipped);
        if (ours.ok) {
            ++taken;
            EXPECT_TRUE(ours == Library(flipped)) << "bit " << bit;
        }
    }
    EXPECT_GT(taken, 0);
}

TEST(JpegRows, StopsWhenTheSinkDoes)
{
    const Bytes bytes = Written(20, 40, 3, 90);
    JpegRows file;
    ASSERT_TRUE(file.Open(bytes.data(), bytes.size()));
    Rows rows(5);
    EXPECT_FALSE(file.Decode(rows));
    EXPECT_EQ(rows.count, 6);
    JpegRows unopened;
    EXPECT_FALSE(unopened.Decode(rows));
    EXPECT_EQ(unopened.Width(), 0);
}

// A progressive file's scans poll before any row comes out, every few
// thousand blocks, and the rows poll each row of MCUs. A poll that throws,
// in the scans or among the rows, ends the decode with its exception and
// leaves nothing of the decoder's memory behind (the sanitizer build's leak
// check sees it); the file then decodes whole again.
TEST(JpegRows, PollsDuringAProgressiveFilesScansAndStopsWhereAPollThrows)
{
    constexpr int kWidth = 1024;
    constexpr int kHeight = 2048;
    const std::string written = DenseWhiteJpegFile(kWidth, kHeight, true).bytes;
    const Bytes bytes(written.begin(), written.end());
    JpegRows file;
    ASSERT_TRUE(file.Open(bytes.data(), bytes.size()));

    class PollsAtFirstRow final : public ImageRowSink {
    public:
        explicit PollsAtFirstRow(const int& polls) : polls(polls) {}
        bool Start(std::int32_t, std::int32_t, std::int32_t) override { return true; }
        bool Row(const std::uint8_t*) override
        {
            if (rows++ == 0) {
                pollsBefore = polls;
            }
            return true;
        }
        const int& polls;
        int pollsBefore = -1;
        int rows = 0;
    };
    int polls = 0;
    PollsAtFirstRow counted(polls);
    ASSERT_TRUE(file.Decode(counted, [&polls]() { ++polls; }));
    EXPECT_EQ(counted.rows, kHeight);
    const int blocks = (kWidth / 8) * (kHeight / 8);
    EXPECT_GE(counted.pollsBefore, blocks / 4096);
    EXPECT_GE(polls - counted.pollsBefore, kHeight / 8 - 1);

    struct Stop {};
    for (const int stopAt : {1, 2, counted.pollsBefore, counted.pollsBefore + 1, polls / 2, polls}) {
        SCOPED_TRACE(testing::Message() << "stopped at poll " << stopAt << " of " << polls);
        int calls = 0;
        Rows rows;
        EXPECT_THROW(file.Decode(rows,
                                 [&calls, stopAt]() {
                                     if (++calls == stopAt) {
                                         throw Stop{};
                                     }
                                 }),
                     Stop);
        EXPECT_EQ(calls, stopAt);
    }
    Rows whole;
    ASSERT_TRUE(file.Decode(whole, [] {}));
    EXPECT_EQ(whole.rows, Library(bytes).pixels);
}

}  // namespace

namespace {

// The row route of the codec's door: a JPEG file is opened for it only when
// no file share is asked, or when sequential files are asked for and it is
// one, and then gives DecodeImage's image row by row; one cut short is
// opened but its decode fails, so the caller goes to DecodeImage, which
// gives the library's result.
TEST(ImageRowsFileJpeg, GivesDecodeImagesRowsOnlyWithoutAShare)
{
    const TempDir folder;
    const Bytes bytes = Written(45, 30, 3, 80);
    const std::string path = folder.File("image.jpg");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    ImageRowsFile file;
    EXPECT_FALSE(file.Open(path, 0.25));
    EXPECT_EQ(file.Width(), 0);
    ASSERT_TRUE(file.Open(path, 0.25, true));
    EXPECT_TRUE(file.SequentialJpeg());
    EXPECT_EQ(file.Width(), 45);
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(file.Width(), 45);
    EXPECT_EQ(file.Height(), 30);
    EXPECT_EQ(file.Components(), 3);
    for (int run = 0; run < 2; ++run) {
        Rows rows;
        ASSERT_TRUE(file.Decode(rows));
        EXPECT_EQ(rows.rows, Library(bytes).pixels);
    }
    Rows again;
    ImageRowsFile another;
    EXPECT_TRUE(another.Open(path) && another.Decode(again));
    EXPECT_EQ(again.rows, Library(bytes).pixels);

    const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(cut.data()), static_cast<std::streamsize>(cut.size()));
    Rows rows;
    EXPECT_FALSE(file.Open(path) && file.Decode(rows));

    // A progressive file: its rows come only after all its scans.
    const std::string progressive = DenseWhiteJpegFile(64, 48, true).bytes;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(progressive.data(), static_cast<std::streamsize>(progressive.size()));
    EXPECT_FALSE(file.Open(path, 0.25, true));
    EXPECT_EQ(file.Width(), 0);
    ASSERT_TRUE(file.Open(path));
    EXPECT_FALSE(file.SequentialJpeg());
    EXPECT_EQ(file.Width(), 64);
}

}  // namespace
