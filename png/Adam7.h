// Adam7, PNG's interlacing: the image's pixels sent in seven passes, each a
// smaller image of its own (rows, each with its filter byte, unfiltered
// within the pass), which the decoder puts back in place.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kAdam7Passes = 7;

// Where a pass's first pixel lies and how far apart its pixels lie.
struct Adam7Step {
    std::uint32_t x, y, dx, dy;
};
extern const Adam7Step kAdam7[kAdam7Passes];

// One pass of an image of a given size: its pixels' columns and rows, none
// of either when the image is too small for the pass to reach (its width
// or height then 0). The last pass takes every odd row whole; the six
// before it only even rows.
struct Adam7Pass {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool Empty() const { return width == 0 || height == 0; }
};
Adam7Pass Adam7PassOf(int pass, std::uint32_t width, std::uint32_t height);

// The bytes of all seven passes' rows of an image of `channels` bytes a
// pixel, one filter byte to each row: what its image data inflates to.
std::uint64_t Adam7InflatedSize(std::uint32_t width, std::uint32_t height, int channels);

// Puts one row of `pass` (`count` pixels of `channels` bytes, 1 to 4) into
// `imageRow`, the image's row that it belongs to: pixel i at column
// kAdam7[pass].x + i * kAdam7[pass].dx. The passes are to be placed in
// order: one before the sixth may write over the odd column after each of
// its pixels but the last, which the sixth pass fills later.
void PlaceAdam7Row(int pass, const std::uint8_t* pixels, std::uint32_t count, int channels, std::uint8_t* imageRow);

// `count` pixels of `channels` bytes (1 to 4) put at `out`, `dx` pixels
// apart. With `nextLater`, each pixel but the last may also be written over
// the pixel after it, which is to be written later.
void PlaceAdam7Pixels(const std::uint8_t* pixels, std::uint32_t count, int channels, std::uint32_t dx, bool nextLater,
                      std::uint8_t* out);
