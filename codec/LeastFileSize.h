// The fewest bytes a file needs for the image its header declares. The
// decoder allocates an image by its header's word and fills whatever the
// file lacks with zeros, so a file of a few bytes that claims a huge image
// costs seconds and gigabytes before it yields pixels that are not in it.
// Comparing the header's claim with the file's length refuses such a file
// before the decoder sees it.
#pragma once

#include "ByteReader.h"

#include <cstddef>
#include <cstdint>

// The least length, in bytes, of a file of the format that the decoder
// takes `in` for (it tries the formats in its own order) whose header
// declares the image it declares; 0 when there is no such bound: a format
// the decoder does not read, or a header that it refuses itself before
// allocating anything. The bound is sound: every file that holds its whole
// image is at least that long.
// - Pixels stored plainly (BMP, TGA, PGM/PPM, PSD and HDR without
//   compression): the offset of the pixel data plus their exact size; a
//   BMP's last row may lack its padding, which the decoder skips unread.
// - Compressed pixels: the smallest stream the format's densest coding
//   could make of that many pixels: deflate gives at most 1032 bytes for
//   one (PNG), GIF's LZW at most 4096 pixels for one byte (a code yields
//   at most 4096, and one of n pixels takes more than log2(n) bits), RLE
//   at most 128 pixels for one packet (TGA, PSD's PackBits), Softimage
//   PIC's at most 65535 per run, and a JPEG at least 2 bits per 8 x 8
//   block of every component (1 bit when progressive).
// - HDR's run-length rows: exactly where they end, walked as the decoder
//   walks them, since it never ends on a file that stops inside them.
// - A file that ends inside the part of its header that the decoder reads
//   after allocating the image (GIF, PIC), or before its pixels (PGM/PPM,
//   HDR): one byte more than the file has.
// `in` is read from its first byte; its position is left anywhere. With
// `signatureTests` false, the formats the decoder knows by a signature
// before JPEG (PNG, BMP, GIF, PSD, PIC) are not considered: for an input
// that the decoder reads after those tests have failed on the file's start.
std::int64_t LeastFileSize(ByteReader& in, bool signatureTests = true);

// Whether the decoder takes a file whose first bytes are `start` (`size` of
// them; the decoder's test reads 92) for a Softimage PIC: its signature,
// then "PICT" at byte 88.
bool IsSoftimagePic(const std::uint8_t* start, std::size_t size);
