// PNG files assembled chunk by chunk, for inputs the codec's own writer does
// not make: 16-bit channels, headers that claim more pixels than the file
// holds, image data split or broken in chosen ways.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// CRC-32 as PNG defines it, and zlib's Adler-32, computed bit by bit and byte
// by byte: independent of any table or library.
std::uint32_t Crc32(const std::string& bytes);
std::uint32_t Adler32(const std::string& bytes);

// A PNG with one IHDR, one IDAT and IEND, every CRC correct. `scanlines` is
// the image data before compression (each row a filter byte and its pixel
// bytes); it goes into the zlib stream uncompressed, in stored blocks, and
// need not match what the header claims.
std::string PngFile(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType,
                    const std::string& scanlines);

// One chunk: length, `type` (four bytes), `data` and the CRC over both. To
// go between the chunks of a PngFile, after the signature and IHDR, at byte
// kPngFirstChunkAfterHeader.
std::string PngChunk(const std::string& type, const std::string& data);
constexpr std::size_t kPngFirstChunkAfterHeader = 8 + 25;

// The signature and the IHDR chunk, for a file whose other chunks a test
// puts together itself (ending it with PngChunk("IEND", "")).
std::string PngSignatureAndHeader(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType,
                                  int interlace = 0);

// `data` in a zlib stream of stored (uncompressed) deflate blocks of at most
// 65535 bytes each, and its Adler-32.
std::string StoredZlib(const std::string& data);

// `data` compressed by zlib into a zlib stream (header, deflate blocks,
// Adler-32) at `level`, with zlib's `strategy` (Z_DEFAULT_STRATEGY 0,
// Z_FILTERED 1, Z_HUFFMAN_ONLY 2, Z_RLE 3, Z_FIXED 4).
std::string DeflatedZlib(const std::string& data, int level, int strategy = 0);

// The zlib stream inflated by zlib, which checks the stream strictly (every
// Huffman code complete, the Adler-32, nothing missing); false when it
// refuses the stream or bytes follow its end.
bool InflatedByZlib(const std::string& zlib, std::string& out);

// Pixel rows (`channels` bytes a pixel, no gaps) with their filter bytes, as
// an encoder writes them: each byte less its predictor from the left, upper
// and upper-left bytes (0 outside the image) for `filter` 0 to 4 (None,
// Sub, Up, Average, Paeth), or with kMixedFilters row r taking filter r % 5.
constexpr int kMixedFilters = -1;
std::string FilterRows(const std::string& pixels, std::uint32_t width, std::uint32_t height, int channels, int filter);

// An interlaced image's data before compression: Adam7's seven passes, each
// a small image of the pixels it takes, packed and filtered (with FilterRows'
// `filter`, each pass starting again at its own row 0) on its own; a pass
// with no pixels has no rows. `pixels` holds `width` × `height` pixels of
// `channels` samples each, one byte a sample (a value below 2^bitDepth) for
// bit depths 1 to 8, two bytes (most significant first) for 16; depths below
// 8 are packed into bytes, most significant bits first, each row ending on a
// byte.
std::string InterlacedRows(const std::string& pixels, std::uint32_t width, std::uint32_t height, int channels,
                           int bitDepth, int filter);

// A whole interlaced 8-bit PNG of `pixels` (grey, grey and alpha, RGB or
// RGBA by `channels`, 1 to 4), its passes' rows under mixed filters,
// compressed by zlib.
std::string InterlacedPngFile(const std::string& pixels, std::uint32_t width, std::uint32_t height, int channels);
