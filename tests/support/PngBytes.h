// PNG files assembled chunk by chunk, for inputs the codec's own writer does
// not make: 16-bit channels, and headers that claim more pixels than the file
// holds.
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
