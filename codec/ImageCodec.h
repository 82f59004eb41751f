// The one door to the image codec library: every decoder and encoder call of
// the tool goes through these functions, so the codec can be tuned or the
// save changed without touching the point source (image/).
#pragma once

#include <cstdint>
#include <string>

// Decodes the file at `path` with its own number of components, 8 bits each.
// Returns the buffer (release it with FreeDecodedImage) and fills width,
// height and components, or returns nullptr on failure.
std::uint8_t* DecodeImage(const std::string& path, std::int32_t& width, std::int32_t& height,
                          std::int32_t& components);

// Why the last DecodeImage failed: the decoder's short reason, printable
// ASCII only (other bytes become '?'), or "unknown reason" when it gives none.
std::string DecodeFailureReason();

void FreeDecodedImage(std::uint8_t* pixels);

// Whether the encoder can take an image of this size: the filtered image
// (each row one filter byte longer) within a little under 2 GiB, less in a
// build without libdeflate and zlib, whose codec writer sizes its buffers in
// int and grows its compressed output in them.
bool PngFitsTheEncoder(std::int32_t width, std::int32_t height, std::int32_t components);

// Writes the buffer as a PNG file at `path` through OutputFile: a regular
// file is replaced whole or not at all. Returns false when the file was not
// written, also when PngFitsTheEncoder refuses the size; `path` then holds
// what it held before. Throws std::bad_alloc when memory runs out.
bool EncodePng(const std::string& path, std::int32_t width, std::int32_t height,
               std::int32_t components, const std::uint8_t* pixels);
