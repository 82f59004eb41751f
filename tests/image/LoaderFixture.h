// A PointLoader over a small image that a test describes byte by byte: the
// bytes are written to a PNG file in a temporary folder and loaded from there,
// the same way the tool gets its pixels.
#pragma once

#include "ImageFiles.h"
#include "PointLoader.h"
#include "TempDir.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A width x height image with every pixel set to `pixel` (one byte a
// component).
Image FilledImage(int width, int height, const std::vector<std::uint8_t>& pixel);
void SetPixel(Image& image, int column, int row, const std::vector<std::uint8_t>& pixel);

// What loading `input` says: the VelkamoException's message, or "(no error)".
std::string LoadError(const std::string& input, const std::string& output);

// What a loaded loader gives when its hull is drawn and saved to `output` as
// the tool's run does it: the hull's corners (the closing entry included),
// the point count and the saved file's bytes.
struct LoaderRun {
    std::vector<std::pair<double, double>> corners;
    std::int32_t points = 0;
    std::string file;
};
LoaderRun DrawAndSaveHull(PointLoader& loader, const std::string& output);

// Owns a temporary folder and a loader that has loaded `image` from it; its
// Pop gives every non-white pixel (ScanStream::EveryPixel).
class LoadedImage {
public:
    explicit LoadedImage(const Image& image);

    PointLoader& Loader() { return *loader; }
    // Saves the loader's buffer and decodes it again: what the tool would write.
    Image Saved();

private:
    TempDir dir;
    std::unique_ptr<PointLoader> loader;
};
