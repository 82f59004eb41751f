// Byte-exact writers for every format the decoder reads, for the tests of
// files cut short and of headers that claim more than a file holds: each
// writer also says where its pixel data begin and end, so that a test can cut
// a file inside its header, inside its pixels or only in what follows them.
// The compressed writers reach their format's densest coding on long runs of
// one colour, which the tests of the largest legitimate ratios need.
#pragma once

#include "ImageFiles.h"

#include <cstddef>
#include <cstdint>
#include <string>

// A whole file and where its pixel data lie: [dataStart, dataEnd). Bytes
// before dataStart are headers (and palettes); bytes from dataEnd on are a
// trailer or padding that the decoder need not read (a GIF's end of data and
// 0x3B, a JPEG's EOI, a BMP's padding of its last row, PNG's IEND).
struct FormatFile {
    std::string bytes;
    std::size_t dataStart = 0;
    std::size_t dataEnd = 0;
};

// Binary PGM ("P5", one component) or PPM ("P6", three) with a comment in
// its header; maximum value 255 (a byte a sample) or 65535 (two bytes, most
// significant first, each byte of the image repeated).
FormatFile PnmFile(const Image& image, int maximumValue = 255);

// An 18-byte-header TGA, top row first: grey (8 bits), RGB (24, stored BGR)
// or RGBA (32). With `rle`, repeated pixels go out in run packets of up to
// 128 (a run may go on into the next row, as the decoder reads it) and the
// rest in raw packets.
FormatFile TgaFile(const Image& image, bool rle);

// A colour-mapped TGA of an RGB image: a palette of its colours (24 bits an
// entry, at most 256), then a byte a pixel, uncompressed, top row first.
FormatFile TgaColourMappedFile(const Image& image);

// A Photoshop file in RGB mode: three channels, four with alpha (an RGBA
// image). Uncompressed, 8 or 16 bits a channel (16: each byte of the image
// repeated), or with `rle` (8 bits) each row of each channel packed on its
// own (PackBits, runs of up to 128), after the table of the rows' packed
// lengths. The decoder always gives four components.
FormatFile PsdFile(const Image& image, bool rle, int bitsPerChannel = 8);

// A Radiance HDR file of an RGB image: a channel of 255 is stored as 1.0 and
// one of 0 as 0, which the decoder gives back as 255 and 0; other values come
// back near what they were. Flat (four bytes a pixel), or with `rle` (width 8
// to 32767) each row's four byte planes run-length coded, runs of up to 127.
FormatFile HdrFile(const Image& image, bool rle);

// A Softimage PIC with one packet of mixed run-length coding: RGB, or RGBA
// for a four-component image. Runs of 2 to 128 pixels take the short form,
// longer ones (up to 65535) the long form. The decoder always gives four
// components before converting to the file's three or four.
FormatFile PicFile(const Image& image);

// A Windows BMP with a 40-byte header, rows bottom first, each padded to four
// bytes: 24 bits a pixel (BGR), 32 (BGRA; the decoder then gives four
// components), or 1, 4 or 8 with a palette of the image's colours. The image
// is grey or RGB (RGBA at 32 bits); else the decoder gives three components.
FormatFile BmpFile(const Image& image, int bitsPerPixel);

// A GIF89a of one frame covering the screen, with a global palette of the
// image's colours (RGB or opaque RGBA, at most 256) and a real LZW stream:
// codes widen up to 12 bits and the table is cleared when full, so long runs
// of one colour compress as far as the format allows.
FormatFile LzwGifFile(const Image& image);

// An all-white grey JPEG coded as densely as the format allows: the DC table
// has a 1-bit code for "no change" and the AC table a 1-bit end of block, so
// every block after the first costs exactly 2 bits; a progressive file has
// its one scan of DC only, 1 bit a block. The first block's DC (64,
// quantised by 16) takes the samples past 255, where the decoder clamps them
// to white. The scan header (10 bytes) is all that lies between the frame
// header and the coded blocks.
FormatFile DenseWhiteJpegFile(int width, int height, bool progressive = false);

// An all-white 8-bit grey PNG, its rows (Adam7's passes when `interlaced`)
// deflated by zlib at level 9, the best ratio zlib reaches, into one IDAT.
FormatFile WhitePngFile(int width, int height, bool interlaced = false);

// The JPEG, PNG or GIF bytes of the codec's writers (or WriteGif) for
// `image`, with where their pixel data lie: the entropy-coded data of the
// first scan up to the EOI marker, the IDAT chunks, the LZW sub-blocks.
FormatFile LocateData(ImageFormat format, const std::string& bytes);
