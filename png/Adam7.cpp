#include "Adam7.h"

#include <cstring>


const Adam7Step kAdam7[kAdam7Passes] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

Adam7Pass Adam7PassOf(int pass, std::uint32_t width, std::uint32_t height)
{
    const Adam7Step& step = kAdam7[pass];
    Adam7Pass size;
    size.width = width > step.x ? (width - step.x + step.dx - 1) / step.dx : 0;
    size.height = height > step.y ? (height - step.y + step.dy - 1) / step.dy : 0;
    return size;
}

std::uint64_t Adam7InflatedSize(std::uint32_t width, std::uint32_t height, int channels)
{
    std::uint64_t size = 0;
    for (int pass = 0; pass < kAdam7Passes; ++pass) {
        const Adam7Pass rows = Adam7PassOf(pass, width, height);
        if (!rows.Empty()) {
            size += (std::uint64_t{rows.width} * static_cast<std::uint64_t>(channels) + 1) * rows.height;
        }
    }
    return size;
}

namespace {

// A pixel's bytes at a time, their count known to the compiler, so that
// each copy is one or two moves.
template <int kChannels>
void Place(const std::uint8_t* pixels, std::uint32_t count, std::uint8_t* out, std::uint32_t dx)
{
    const std::size_t stride = std::size_t{dx} * kChannels;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::memcpy(out, pixels, kChannels);
        pixels += kChannels;
        out += stride;
    }
}

// Three-byte pixels of the first five passes, which hold only even columns:
// each written as a word whose fourth byte falls on the
// odd column after it, which the sixth pass writes later. The last pixel,
// whose next column may be past the row, is written as three bytes.
void PlaceEvenColumns3(const std::uint8_t* pixels, std::uint32_t count, std::uint8_t* out, std::uint32_t dx)
{
    const std::size_t stride = std::size_t{dx} * 3;
    for (std::uint32_t i = 1; i < count; ++i) {
        std::uint32_t word;
        std::memcpy(&word, pixels, sizeof word);
        std::memcpy(out, &word, sizeof word);
        pixels += 3;
        out += stride;
    }
    std::memcpy(out, pixels, 3);
}

}  // namespace

void PlaceAdam7Pixels(const std::uint8_t* pixels, std::uint32_t count, int channels, std::uint32_t dx, bool nextLater,
                      std::uint8_t* out)
{
    if (count == 0) {
        return;
    }
    if (dx == 1) {
        std::memcpy(out, pixels, std::size_t{count} * static_cast<std::size_t>(channels));
        return;
    }
    switch (channels) {
    case 1: Place<1>(pixels, count, out, dx); break;
    case 2: Place<2>(pixels, count, out, dx); break;
    case 3:
        if (nextLater) {
            PlaceEvenColumns3(pixels, count, out, dx);
        } else {
            Place<3>(pixels, count, out, dx);
        }
        break;
    default: Place<4>(pixels, count, out, dx); break;
    }
}

void PlaceAdam7Row(int pass, const std::uint8_t* pixels, std::uint32_t count, int channels, std::uint8_t* imageRow)
{
    const Adam7Step& step = kAdam7[pass];
    PlaceAdam7Pixels(pixels, count, channels, step.dx, step.x % 2 == 0,
                     imageRow + std::size_t{step.x} * static_cast<std::size_t>(channels));
}
