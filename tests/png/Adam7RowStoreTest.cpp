// The rows of an interlaced image's first six passes kept by Adam7RowStore
// and put together again: every even row of the image exactly, for pixels
// of one to four bytes, widths from one pixel up (passes empty, rows of one
// pixel, an even row's last column even or odd), and textures that keep
// compactly (white, flat areas with specks, runs that start and end at
// every byte, one long run after a literal start) and that do not (noise,
// kept plain), the kind changing from row to row. A noisy image keeps about
// half its bytes and a white one a small share of that.
#include "Adam7.h"
#include "Adam7RowStore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

enum Texture { kWhite, kNoise, kSpecks, kRuns, kMixed };

std::vector<std::uint8_t> Image(Texture texture, std::uint32_t width, std::uint32_t height, int channels)
{
    std::mt19937 random(width * 131 + height * 7 + static_cast<unsigned>(channels));
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t y = 0; y < height; ++y) {
        const Texture row = texture == kMixed ? static_cast<Texture>(y % 4) : texture;
        // A run of one colour between two columns that move with the row.
        const std::uint32_t runStart = (y * 7) % (width + 1);
        const std::uint32_t runEnd = runStart + (y * 13) % (width + 1 - runStart);
        for (std::uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                unsigned value = 255;
                switch (row) {
                case kNoise: value = random() & 255; break;
                case kSpecks: value = random() % 23 == 0 ? random() & 255 : 255; break;
                case kRuns: value = x >= runStart && x < runEnd ? 40u + static_cast<unsigned>(c) : random() & 255; break;
                default: break;
                }
                bytes.push_back(static_cast<std::uint8_t>(value));
            }
        }
    }
    return bytes;
}

// Keeps every row of the first six passes of `image`, as a decoder would
// have them; the store's size afterwards.
std::size_t KeepPasses(Adam7RowStore& store, const std::vector<std::uint8_t>& image, std::uint32_t width,
                       std::uint32_t height, int channels)
{
    const auto pixelBytes = static_cast<std::size_t>(channels);
    for (int pass = 0; pass < 6; ++pass) {
        const Adam7Pass size = Adam7PassOf(pass, width, height);
        if (size.Empty()) {
            continue;
        }
        for (std::uint32_t row = 0; row < size.height; ++row) {
            std::vector<std::uint8_t> pixels;
            const std::size_t y = kAdam7[pass].y + std::size_t{row} * kAdam7[pass].dy;
            for (std::uint32_t i = 0; i < size.width; ++i) {
                const std::size_t x = kAdam7[pass].x + std::size_t{i} * kAdam7[pass].dx;
                const auto at = image.begin() + static_cast<std::ptrdiff_t>((y * width + x) * pixelBytes);
                pixels.insert(pixels.end(), at, at + static_cast<std::ptrdiff_t>(pixelBytes));
            }
            pixels.resize(pixels.size() + 8);  // the slack a decoder's rows have
            EXPECT_TRUE(store.Keep(pass, row, pixels.data()));
        }
    }
    return store.Size();
}

TEST(Adam7RowStore, PutsEveryEvenRowTogetherExactly)
{
    for (const Texture texture : {kWhite, kNoise, kSpecks, kRuns, kMixed}) {
        for (int channels = 1; channels <= 4; ++channels) {
            for (const std::uint32_t width : {1u, 2u, 3u, 5u, 8u, 9u, 16u, 33u, 100u, 257u}) {
                const std::uint32_t height = 11 + width % 7;
                const std::vector<std::uint8_t> image = Image(texture, width, height, channels);
                Adam7RowStore store(width, height, channels);
                KeepPasses(store, image, width, height, channels);
                const std::size_t rowBytes = std::size_t{width} * static_cast<std::size_t>(channels);
                for (std::uint32_t even = 0; 2 * even < height; ++even) {
                    std::vector<std::uint8_t> row(rowBytes + 8, 0x5A);
                    store.EvenRow(even, row.data());
                    const auto expected = image.begin() + static_cast<std::ptrdiff_t>(2 * even * rowBytes);
                    EXPECT_TRUE(std::equal(expected, expected + static_cast<std::ptrdiff_t>(rowBytes), row.begin()))
                        << "texture " << texture << ", " << channels << " channels, " << width << " x " << height
                        << ", even row " << even;
                    EXPECT_EQ(row[rowBytes], 0x5A) << "written past the row";
                }
            }
        }
    }
}

TEST(Adam7RowStore, KeepsFlatRowsCompactlyAndNoisyOnesPlain)
{
    const std::uint32_t width = 1000, height = 200;
    const std::size_t evenBytes = std::size_t{width} * 3 * (height / 2);
    Adam7RowStore white(width, height, 3);
    EXPECT_LT(KeepPasses(white, Image(kWhite, width, height, 3), width, height, 3), evenBytes / 50);
    Adam7RowStore noise(width, height, 3);
    EXPECT_EQ(KeepPasses(noise, Image(kNoise, width, height, 3), width, height, 3), evenBytes);
}

}  // namespace
