// A PointLoader over a small image that a test describes byte by byte: the
// bytes are written to a PNG file in a temporary folder and loaded from there,
// the same way the tool gets its pixels.
#pragma once

#include "PointLoader.h"
#include "TempDir.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct RawImage {
    int width = 0;
    int height = 0;
    int components = 0;
    std::vector<std::uint8_t> bytes;  // rows top first, no padding

    // A width x height image with every pixel set to `pixel` (components bytes).
    static RawImage Filled(int width, int height, std::vector<std::uint8_t> pixel);
    std::uint8_t* At(int column, int row) { return &bytes[(row * width + column) * components]; }
    const std::uint8_t* At(int column, int row) const
    {
        return &bytes[(row * width + column) * components];
    }
    void Set(int column, int row, const std::vector<std::uint8_t>& pixel);
};

// Writes `image` as PNG to `path`; fails the test when it cannot.
void WritePng(const std::string& path, const RawImage& image);

// Decodes the PNG at `path` with its own component count.
RawImage ReadImage(const std::string& path);

// Owns a temporary folder and a loader that has loaded `image` from it.
class LoadedImage {
public:
    explicit LoadedImage(const RawImage& image);

    PointLoader& Loader() { return *loader; }
    // Saves the loader's buffer and decodes it again: what the tool would write.
    RawImage Saved();

private:
    TempDir dir;
    std::unique_ptr<PointLoader> loader;
};
