// How a decoder hands an image on row by row, for a reader that never needs
// the whole image at once.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes that may be read after the end of each row an ImageRowSink is
// given: a reader of pixels may read a whole word past a row's last pixel.
constexpr std::size_t kImageRowSlack = 8;

// Where a row-by-row decode puts the image: its width, height and
// components first, then each row, top first. Either returning false stops
// the decode, which then declines.
class ImageRowSink {
public:
    // The image's width, height and components, before any row.
    virtual bool Start(std::int32_t width, std::int32_t height, std::int32_t components) = 0;
    // The next row's pixels, `width * components` bytes and kImageRowSlack
    // more that may be read; valid only during the call.
    virtual bool Row(const std::uint8_t* pixels) = 0;

    // Whether the sink also takes the rows in any order, each once, through
    // RowAt: a decode that has some rows long before the rows above them (an
    // interlaced PNG's) may then hand every row on that way as soon as it has
    // it, instead of keeping it until its turn.
    virtual bool TakesRowsInAnyOrder() const { return false; }
    // Row `y`'s pixels, for a sink that takes rows in any order; or, when
    // `oddColumns` is not null, the row's even columns at `pixels`
    // ((width + 1) / 2 pixels) and its odd ones at `oddColumns` (width / 2),
    // each with kImageRowSlack more bytes that may be read. Valid only
    // during the call.
    virtual bool RowAt(std::int32_t /*y*/, const std::uint8_t* /*pixels*/, const std::uint8_t* /*oddColumns*/)
    {
        return false;
    }

protected:
    ~ImageRowSink() = default;
};

// A row of `width` pixels of `components` bytes (1 to 4) put together into
// `out` from its even columns (`even`, (width + 1) / 2 pixels) and its odd
// ones (`odd`, width / 2 pixels), as RowAt may give it: each half read in
// order and the row written in order.
void JoinColumnHalves(const std::uint8_t* even, const std::uint8_t* odd, std::int32_t width, std::int32_t components,
                      std::uint8_t* out);
