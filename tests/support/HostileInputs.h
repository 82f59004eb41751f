// Inputs for the tests of bad and unusual files: small valid images to cut
// short, an animated GIF, and random bytes.
#pragma once

#include "ImageFiles.h"

#include <cstdint>
#include <string>
#include <vector>

// A small valid image with a non-empty hull, as the bytes of a file in
// `format`: small enough that every truncation of it can be tried.
std::string SmallImageBytes(ImageFormat format);

// A GIF of two frames, the second a different picture: the decoder reads the
// first.
std::string AnimatedGifBytes();

// The small JPEG with one more Huffman table, right after its start marker,
// of `codes` codes (1 to 510) of 15 and 16 bits; the file's own tables
// replace it before the image data. More than 256 codes do not fit a table.
std::string JpegWithExtraHuffmanTable(int codes);

// The small JPEG with one more Huffman table, as above, with counts[i] codes
// of i + 1 bits (up to 16 counts).
std::string JpegWithHuffmanCodeCounts(const std::vector<int>& counts);

// A 32 x 32 colour JPEG whose chroma scans use an AC Huffman table that the
// file never defines (its definition is turned into a second one of the
// luma table).
std::string JpegWithUndefinedHuffmanTable();

// `count` bytes from a fixed pseudo-random sequence.
std::string RandomBytes(std::uint32_t seed, std::size_t count);
