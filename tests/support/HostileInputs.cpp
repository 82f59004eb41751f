#include "HostileInputs.h"

#include "TempDir.h"

#include <random>

namespace {

std::string FileBytes(ImageFormat format, const Image& image)
{
    TempDir scratch;
    const std::string path = scratch.File(std::string("image") + FileExtension(format));
    WriteImageFile(path, format, image);
    return ReadBytes(path);
}

// Where the first image block of a file from WriteGif begins: after the
// header, the screen descriptor and the palette of 256 colours.
constexpr std::size_t kGifFirstFrame = 6 + 7 + 3 * 256;

}  // namespace

std::string SmallImageBytes(ImageFormat format)
{
    return FileBytes(format, ImageFromArt({"....", ".#r.", ".g#.", "...."}, 3));
}

std::string AnimatedGifBytes()
{
    const std::string first = FileBytes(ImageFormat::Gif, ImageFromArt({"....", ".#..", "....", "...."}, 3));
    const std::string second = FileBytes(ImageFormat::Gif, ImageFromArt({"....", "####", "####", "...."}, 3));
    // Both palettes list white, then black, so the second frame's indices
    // mean the same colours under the first file's palette.
    const std::string firstFrame = first.substr(kGifFirstFrame, first.size() - kGifFirstFrame - 1);
    const std::string secondFrame = second.substr(kGifFirstFrame, second.size() - kGifFirstFrame - 1);
    // Graphic control extensions before each frame make it an animation:
    // a delay of 10 hundredths of a second, no transparency.
    const std::string control("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);
    return first.substr(0, kGifFirstFrame) + control + firstFrame + control + secondFrame + ";";
}

std::string JpegWithExtraHuffmanTable(int codes)
{
    // The codes are all 15 and 16 bits long, so that any count up to 256
    // fits the code space.
    const int longest = codes < 255 ? codes : 255;
    std::vector<int> counts(16, 0);
    counts[14] = codes - longest;
    counts[15] = longest;
    return JpegWithHuffmanCodeCounts(counts);
}

std::string JpegWithHuffmanCodeCounts(const std::vector<int>& counts)
{
    std::string table = "\xFF\xC4";
    int codes = 0;
    for (const int count : counts) {
        codes += count;
    }
    const int length = 2 + 17 + codes;
    table.push_back(static_cast<char>(length >> 8));
    table.push_back(static_cast<char>(length & 0xFF));
    table.push_back('\0');  // DC table 0
    for (std::size_t bits = 0; bits < 16; ++bits) {
        table.push_back(static_cast<char>(bits < counts.size() ? counts[bits] : 0));
    }
    for (int value = 0; value < codes; ++value) {
        table.push_back(static_cast<char>(value & 0xFF));
    }
    const std::string jpeg = SmallImageBytes(ImageFormat::Jpeg);
    return jpeg.substr(0, 2) + table + jpeg.substr(2);
}

std::string JpegWithUndefinedHuffmanTable()
{
    std::string jpeg = FileBytes(ImageFormat::Jpeg, ImageFromArt({"#rg.", "g#.r", ".rg#", "r..g"}, 3, 8));
    // The writer defines its four tables in one DHT segment, each after a
    // byte of class and number; the second AC table (0x11) is made a second
    // definition of the first (0x10), so the chroma scans use a table that
    // the file never defines.
    const std::size_t dht = jpeg.find("\xFF\xC4");
    if (dht == std::string::npos) {
        return jpeg;
    }
    const std::size_t end = dht + 2 + (static_cast<unsigned char>(jpeg[dht + 2]) << 8) +
                            static_cast<unsigned char>(jpeg[dht + 3]);
    for (std::size_t at = dht + 4; at + 17 <= end;) {
        std::size_t codes = 0;
        for (std::size_t i = 1; i <= 16; ++i) {
            codes += static_cast<unsigned char>(jpeg[at + i]);
        }
        if (jpeg[at] == '\x11') {
            jpeg[at] = '\x10';
        }
        at += 17 + codes;
    }
    return jpeg;
}

std::string RandomBytes(std::uint32_t seed, std::size_t count)
{
    std::mt19937 random(seed);
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes.push_back(static_cast<char>(random() & 0xFF));
    }
    return bytes;
}
