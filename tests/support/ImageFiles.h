// Fixture images for the tests: pixel buffers drawn as ASCII art, written in
// the formats the tool reads, and decoded again the way the tool decodes.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

enum class ImageFormat { Png, Bmp, Tga, Jpeg, Gif };

// ".png", ".bmp", ".tga", ".jpg" or ".gif".
const char* FileExtension(ImageFormat format);

// Test names show the format by its file extension.
inline void PrintTo(ImageFormat format, std::ostream* out)
{
    *out << FileExtension(format);
}

// A decoded image in the tool's buffer layout: rows top first, each pixel
// `components` bytes (1 grey, 2 grey + alpha, 3 RGB, 4 RGBA), no gaps.
struct Image {
    int width = 0;
    int height = 0;
    int components = 0;
    std::vector<std::uint8_t> bytes;

    std::uint8_t* Pixel(int x, int y) { return bytes.data() + (y * width + x) * components; }
    const std::uint8_t* Pixel(int x, int y) const { return bytes.data() + (y * width + x) * components; }
};

// Builds an image from rows of characters, one character per cell of
// cellSize x cellSize pixels. All rows must have the same length.
//
//   char  RGBA                 grey  alpha  meaning
//   '.'   255 255 255 255      255   255    white
//   '#'     0   0   0 255        0   255    black
//   't'   255 255 255   0      255     0    white, fully transparent
//   'h'   255 255 255 128      255   128    white, half transparent
//   'k'     0   0   0   0        0     0    black, fully transparent
//   'w'   255 255 254 255      254   255    white but for blue (grey 254)
//   'v'   254 255 255 255      254   255    white but for red
//   'p'   255   0 255 255      105   255    magenta: only green below 255
//   'y'   255 255   0 255      226   255    yellow: only blue below 255
//   'r'   255   0   0 255       76   255    red
//   'g'     0 255   0 255      150   255    green
//   'b'     0   0 255 255       29   255    blue
//   'm'   128 128 128 200      128   200    grey, partly transparent
//
// A one- or two-component image takes the grey (and alpha) column, a three-
// or four-component one the RGB (and alpha) columns.
Image ImageFromArt(const std::vector<std::string>& rows, int components, int cellSize = 1);

// Writes `image` in `format`; throws std::runtime_error when that fails.
// JPEG is written at quality 100 (which keeps chroma at full resolution);
// GIF goes through WriteGif.
void WriteImageFile(const std::string& path, ImageFormat format, const Image& image);

// A GIF89a file with one frame and a global palette of the image's distinct
// colours. The image must have 3 or 4 components, every alpha 255 and at
// most 256 colours. The LZW stream restarts with a clear code often enough
// that codes never need more than 9 bits.
void WriteGif(const std::string& path, const Image& image);

// Decodes `path` with the file's own component count; nothing when the
// decoder fails.
std::optional<Image> ReadImageFile(const std::string& path);

// Whole-file helpers for raw bytes.
void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
