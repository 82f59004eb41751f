#include "LoaderFixture.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cstring>

RawImage RawImage::Filled(int width, int height, std::vector<std::uint8_t> pixel)
{
    RawImage image;
    image.width = width;
    image.height = height;
    image.components = static_cast<int>(pixel.size());
    for (int i = 0; i < width * height; ++i) {
        image.bytes.insert(image.bytes.end(), pixel.begin(), pixel.end());
    }
    return image;
}

void RawImage::Set(int column, int row, const std::vector<std::uint8_t>& pixel)
{
    std::memcpy(At(column, row), pixel.data(), pixel.size());
}

void WritePng(const std::string& path, const RawImage& image)
{
    ASSERT_NE(stbi_write_png(path.c_str(), image.width, image.height, image.components,
                             image.bytes.data(), image.width * image.components),
              0)
        << path;
}

RawImage ReadImage(const std::string& path)
{
    RawImage image;
    stbi_uc* data = stbi_load(path.c_str(), &image.width, &image.height, &image.components, 0);
    if (data == nullptr) {
        ADD_FAILURE() << "cannot decode " << path << ": " << stbi_failure_reason();
        return image;
    }
    image.bytes.assign(data, data + image.width * image.height * image.components);
    stbi_image_free(data);
    return image;
}

LoadedImage::LoadedImage(const RawImage& image)
{
    const std::string input = dir.File("input.png");
    WritePng(input, image);
    loader = std::make_unique<PointLoader>(input, dir.File("output.png"));
    loader->Load();
}

RawImage LoadedImage::Saved()
{
    loader->Save();
    return ReadImage(dir.File("output.png"));
}
