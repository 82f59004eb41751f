/*
 * Builds small images in memory and takes them through PNG files, so that tests use the loader's
 * real decoding and saving. An image is written to a temporary folder and loaded; after any
 * painting it is saved and decoded again for comparison. Loading comes before drawing and saving.
 */
#include "LoaderFixture.h"
#include "DrawLine.h"
#include "VelkamoException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

Image FilledImage(int width, int height, const std::vector<std::uint8_t>& pixel)
{
    Image image;
    image.width = width;
    image.height = height;
    image.components = static_cast<int>(pixel.size());
    for (int i = 0; i < width * height; ++i) {
        image.bytes.insert(image.bytes.end(), pixel.begin(), pixel.end());
    }
    return image;
}

void SetPixel(Image& image, int column, int row, const std::vector<std::uint8_t>& pixel)
{
    // Copies as many bytes as `pixel` holds, so it needs exactly image.components of them; a
    // longer one would run into the next pixel.
    std::copy(pixel.begin(), pixel.end(), image.Pixel(column, row));
}

std::string LoadError(const std::string& input, const std::string& output)
{
    PointLoader loader(input, output);
    try {
        loader.Load();
    } catch (const VelkamoException& error) {
        return error.what();
    }
    return "(no error)";
}

LoaderRun DrawAndSaveHull(PointLoader& loader, const std::string& output)
{
    LoaderRun run;
    const PointListPtr hull = FindHull(loader);
    for (const PointPtr& point : *hull) {
        run.corners.emplace_back(point->x, point->y);
    }
    DrawHullOn(*hull, loader);
    loader.Save();
    run.points = loader.PointCount();
    // Has to follow Save, and `output` must be the path the loader was constructed with.
    run.file = ReadBytes(output);
    return run;
}

LoadedImage::LoadedImage(const Image& image)
{
    const std::string input = dir.File("input.png");
    WriteImageFile(input, ImageFormat::Png, image);
    // The scan's tests look at every non-white pixel the rule finds, so this
    // loader gives all of them, not only each row's ends.
    loader = std::make_unique<PointLoader>(input, dir.File("output.png"), ScanRule{}, ScanStream::EveryPixel);
    loader->Load();
}

Image LoadedImage::Saved()
{
    loader->Save();
    std::optional<Image> saved = ReadImageFile(dir.File("output.png"));
    if (!saved) {
        // FAIL cannot be used in a function that returns a value; the empty image lets the
        // caller's checks go on.
        ADD_FAILURE() << "the saved file does not decode";
        return Image();
    }
    return *saved;
}
