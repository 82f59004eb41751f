// PNG files assembled chunk by chunk, for inputs the codec's own writer does
// not make: 16-bit channels, and headers that claim more pixels than the file
// holds.
#pragma once

#include <cstdint>
#include <string>

// A PNG with one IHDR, one IDAT and IEND, every CRC correct. `scanlines` is
// the image data before compression (each row a filter byte and its pixel
// bytes); it goes into the zlib stream uncompressed, in stored blocks, and
// need not match what the header claims.
std::string PngFile(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType,
                    const std::string& scanlines);
