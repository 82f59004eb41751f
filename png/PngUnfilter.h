// Undoing PNG's row filters (None, Sub, Up, Average, Paeth) for 8-bit
// pixels of one to four bytes, as the codec library does: the PNG fast
// path's last step before the pixels are given out.
#pragma once

#include <cstddef>
#include <cstdint>

// Undoes the row filters of an inflated image in place: row r's filter byte
// and its `rowBytes` filtered bytes start at r * (rowBytes + 1), and its
// pixels end up at r * rowBytes, rows in order, `channels` bytes a pixel
// (1 to 4). The first row has no row above: Up is None there, Average takes
// only the left half, Paeth is Sub. False on a filter type above 4.
bool UnfilterImage(std::uint8_t* image, std::size_t rowBytes, std::uint32_t height, int channels);

// Undoes one row's filter, for a decoder that takes the rows one at a time:
// `in` holds the row's filter byte and its `rowBytes` filtered bytes, `out`
// gets its pixels (in another buffer, or before `in` in the same one, as in
// UnfilterImage) and must be followed by at least 4 bytes that may be read
// (a 3-byte pixel is read as a word), `up` holds the row above's pixels, or
// is null for the first row. False on a filter type above 4.
bool UnfilterOneRow(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* up, std::size_t rowBytes,
                    int channels);
