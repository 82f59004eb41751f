#include "PointLoader.h"

#include "DebugOutput.h"
#include "ImageCodec.h"
#include "ImageSize.h"
#include "VelkamoException.h"

#include <utility>

PointLoader::PointLoader(std::string inputPath, std::string outputPath)
    : inputPath(std::move(inputPath)), outputPath(std::move(outputPath))
{
}

PointLoader::~PointLoader()
{
    if (pixels != nullptr) {
        FreeDecodedImage(pixels);
    }
}

void PointLoader::Load()
{
    pixels = DecodeImage(inputPath, width, height, components);
    if (pixels == nullptr) {
        const std::string reason = DecodeFailureReason();
        DebugOutput(reason.c_str());
        throw VelkamoException("stbi error on loading the image:" + reason);
    }
    if (width == 0 || height == 0) {
        throw VelkamoException("Image file has no pixels");
    }
    if (ImageByteCount(width, height, components) < 0) {
        throw VelkamoException("Image file is too large");
    }
    const std::ptrdiff_t rowStride = width * components;
    points = PixelPointQueue(PixelScan(pixels, width, height, components, rowStride));
    canvas = PixelCanvas(pixels, width, height, components, rowStride);
}

void PointLoader::Save() const
{
    if (!EncodePng(outputPath, width, height, components, pixels)) {
        throw VelkamoException("PointLoader::Save: Cannot save image.");
    }
}
