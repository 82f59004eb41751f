#include "PointLoader.h"

#include "DebugOutput.h"
#include "ImageCodec.h"
#include "ImageSize.h"
#include "VelkamoException.h"

#include <utility>

PointLoader::PointLoader(std::string inputPath, std::string outputPath, ScanRule rule, ScanStream stream)
    : inputPath(std::move(inputPath)), outputPath(std::move(outputPath)), rule(rule), stream(stream)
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
        const int systemError = DecodeFailureSystemError();
        DebugOutput(reason.c_str());
        const VelkamoErrorKind kind = systemError != 0 || reason == "can't fopen" ? VelkamoErrorKind::Open
                                      : reason == "truncated"                    ? VelkamoErrorKind::Truncated
                                      : reason == "too large"                    ? VelkamoErrorKind::TooLarge
                                                                                 : VelkamoErrorKind::Decode;
        throw VelkamoException("stbi error on loading the image:" + reason, kind, inputPath, systemError);
    }
    if (width == 0 || height == 0) {
        throw VelkamoException("Image file has no pixels", VelkamoErrorKind::NoPixels, inputPath);
    }
    if (ImageByteCount(width, height, components) < 0) {
        throw VelkamoException("Image file is too large", VelkamoErrorKind::TooLarge, inputPath);
    }
    const std::ptrdiff_t rowStride = width * components;
    points = PixelPointQueue(PixelScan(pixels, width, height, components, rowStride, rule, stream));
    canvas = PixelCanvas(pixels, width, height, components, rowStride);
}

void PointLoader::Save(const std::function<void()>& betweenBlocks) const
{
    int systemError = 0;
    if (!EncodePng(outputPath, width, height, components, pixels, betweenBlocks, &systemError)) {
        throw VelkamoException("PointLoader::Save: Cannot save image.", VelkamoErrorKind::Save, outputPath, systemError);
    }
}
