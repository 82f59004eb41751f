// The one door to the image codec library: every decoder and encoder call of
// the tool goes through these functions, so the codec can be tuned or the
// save changed without touching the point source (image/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "ImageRows.h"

// Decodes the file at `path` with its own number of components, 8 bits each.
// Returns the buffer (release it with FreeDecodedImage) and fills width,
// height and components, or returns nullptr on failure.
std::uint8_t* DecodeImage(const std::string& path, std::int32_t& width, std::int32_t& height,
                          std::int32_t& components);

// Why the last DecodeImage of the calling thread failed: the decoder's
// short reason, printable ASCII only (other bytes become '?'), or "unknown
// reason" when it gives none. Each thread has its own, so threads may decode
// at the same time.
std::string DecodeFailureReason();

// The system's error number (errno) of the failed open when the last
// DecodeImage of the calling thread could not open its file; 0 otherwise.
int DecodeFailureSystemError();

void FreeDecodedImage(std::uint8_t* pixels);

// The file at `path` decoded row by row, for a caller that reads each row
// once: without the whole image in memory, only a regular file that the
// PNG fast path takes. True when every row has gone to `rows`, which then
// hold exactly DecodeImage's image. False when the file is not one of those
// or turns out damaged part way (the rows given so far are then not the
// file's image), and the caller takes DecodeImage's image or failure as for
// any other file. What the sink throws ends the decode and goes through.
bool DecodeImageRows(const std::string& path, ImageRowSink& rows);

// Whether the encoder can take an image of this size: the filtered image
// (each row one filter byte longer) within a little under 2 GiB, less in a
// build without libdeflate and zlib, whose codec writer sizes its buffers in
// int and grows its compressed output in them.
bool PngFitsTheEncoder(std::int32_t width, std::int32_t height, std::int32_t components);

// Writes the buffer as a PNG file at `path` through OutputFile: a regular
// file is replaced whole or not at all. Returns false when the file was not
// written, also when PngFitsTheEncoder refuses the size; `path` then holds
// what it held before, and *systemError, when given, the error number of the
// call that failed (0 when none did, as for a refused size). Throws
// std::bad_alloc when memory runs out. `betweenBlocks`, when given, is called
// before each block of the file is written (once before the whole file with
// the codec's own writer); what it throws ends the save with nothing of the
// new file left behind.
bool EncodePng(const std::string& path, std::int32_t width, std::int32_t height, std::int32_t components,
               const std::uint8_t* pixels, const std::function<void()>& betweenBlocks = {},
               int* systemError = nullptr);
