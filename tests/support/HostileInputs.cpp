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

std::string RandomBytes(std::uint32_t seed, std::size_t count)
{
    std::mt19937 random(seed);
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes.push_back(static_cast<char>(random() & 0xFF));
    }
    return bytes;
}
