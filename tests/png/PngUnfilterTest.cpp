// The PNG fast path's unfilter against the pixels the rows were filtered
// from and against the codec library's decode of the same rows: every
// filter type, alone and mixed, for pixels of one to four bytes, on noise
// over all byte values, on a few values close together and at the ends of
// the range (Paeth's ties and the sums that wrap), and on flat areas with
// specks, dense and sparse (the runs the unfilter takes in shortcuts of 16
// and 48 bytes, starting and ending at every column). Each image is undone
// both in place and one row at a time into two rows, as a decoder that does
// not hold the whole image does it.
#include "PngBytes.h"
#include "PngUnfilter.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

enum Texture { kNoise, kFewValues, kFlatWithSpecks, kFlatWithFewSpecks };

std::string Pixels(Texture texture, std::uint32_t width, std::uint32_t height, int channels, unsigned seed)
{
    std::mt19937 random(seed);
    static const unsigned char kFew[] = {0, 1, 2, 3, 127, 128, 129, 253, 254, 255};
    std::string bytes;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const bool speck = random() % (texture == kFlatWithFewSpecks ? 40 : 9) == 0;
            for (int c = 0; c < channels; ++c) {
                unsigned value = random() & 255;
                if (texture == kFewValues) {
                    value = kFew[random() % sizeof kFew];
                } else if ((texture == kFlatWithSpecks || texture == kFlatWithFewSpecks) && !speck) {
                    value = y % 3 == 0 ? 255 : 40 + 10 * static_cast<unsigned>(c);
                }
                bytes.push_back(static_cast<char>(value));
            }
        }
    }
    return bytes;
}

std::string Unfiltered(std::string rows, std::uint32_t width, std::uint32_t height, int channels)
{
    const std::size_t rowBytes = std::size_t{width} * static_cast<std::size_t>(channels);
    auto* image = reinterpret_cast<std::uint8_t*>(&rows[0]);
    if (!UnfilterImage(image, rowBytes, height, channels)) {
        return "refused";
    }
    return rows.substr(0, rowBytes * height);
}

// The same rows undone one at a time, each into the one of two row buffers
// that does not hold the row above.
std::string UnfilteredRowByRow(const std::string& rows, std::uint32_t width, std::uint32_t height, int channels)
{
    const std::size_t rowBytes = std::size_t{width} * static_cast<std::size_t>(channels);
    std::vector<std::uint8_t> two(2 * rowBytes + 4);  // and the bytes that may be read after a row
    std::string image;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* out = two.data() + (y % 2) * rowBytes;
        const std::uint8_t* up = y == 0 ? nullptr : two.data() + ((y + 1) % 2) * rowBytes;
        const auto* in = reinterpret_cast<const std::uint8_t*>(rows.data()) + y * (rowBytes + 1);
        if (!UnfilterOneRow(in, out, up, rowBytes, channels)) {
            return "refused";
        }
        image.append(reinterpret_cast<const char*>(out), rowBytes);
    }
    return image;
}

std::string LibraryDecode(const std::string& rows, std::uint32_t width, std::uint32_t height, int channels)
{
    static const int kColourTypes[5] = {0, 0, 4, 2, 6};
    const std::string png = PngFile(width, height, 8, kColourTypes[channels], rows);
    int w = 0, h = 0, c = 0;
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), static_cast<int>(png.size()),
                                            &w, &h, &c, 0);
    if (pixels == nullptr) {
        return "refused";
    }
    std::string image(reinterpret_cast<const char*>(pixels), std::size_t{static_cast<std::size_t>(w)} * h * c);
    stbi_image_free(pixels);
    return image;
}

TEST(PngUnfilter, EveryFilterGivesTheLibrarysPixels)
{
    const char* kTextures[] = {"noise", "few values", "flat with specks", "flat with few specks"};
    for (int channels = 1; channels <= 4; ++channels) {
        for (int filter = kMixedFilters; filter <= 4; ++filter) {
            for (Texture texture : {kNoise, kFewValues, kFlatWithSpecks, kFlatWithFewSpecks}) {
                // Widths around the vector steps: a pixel, part of a
                // 16-byte step, and many with a tail, in a row a few
                // 48-byte steps long.
                for (std::uint32_t width : {1u, 2u, 5u, 6u, 61u, 203u}) {
                    const std::uint32_t height = 12;
                    const std::string pixels =
                        Pixels(texture, width, height, channels, width * 31 + static_cast<unsigned>(channels));
                    const std::string rows = FilterRows(pixels, width, height, channels, filter);
                    const std::string unfiltered = Unfiltered(rows, width, height, channels);
                    EXPECT_TRUE(unfiltered == pixels && unfiltered == LibraryDecode(rows, width, height, channels) &&
                                unfiltered == UnfilteredRowByRow(rows, width, height, channels))
                        << channels << " channels, filter " << filter << ", " << kTextures[texture] << ", width "
                        << width;
                }
            }
        }
    }
}

TEST(PngUnfilter, FilterTypeAboveFourIsRefused)
{
    std::string rows = FilterRows(Pixels(kNoise, 8, 3, 3, 1), 8, 3, 3, 4);
    rows[2 * (8 * 3 + 1)] = 5;
    EXPECT_EQ(Unfiltered(rows, 8, 3, 3), "refused");
    EXPECT_EQ(UnfilteredRowByRow(rows, 8, 3, 3), "refused");
}

}  // namespace
