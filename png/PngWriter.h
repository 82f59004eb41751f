// The tool's PNG writer: an 8-bit image as signature, IHDR, IDAT chunks and
// IEND, each with its CRC, written through an OutputFile. It owns the row
// filter, the framing and, through RunDeflate, the compression; libdeflate
// or zlib gives it the checksums. EncodePng (ImageCodec.h) is the door that
// the rest of the tool uses.
//
// Every row is written with the Sub filter (each byte minus the byte one
// pixel to its left). The filtered rows are made a block at a time and each
// block is compressed as it fills, so that beyond the image the writer holds
// one block, its tokens and a chunk's worth of the stream, whatever the
// image's size and shape, not a filtered copy of the image. The IDAT chunks
// hold kPngIdatChunkBytes of the zlib stream each, the last one the rest.
#pragma once

#include <cstddef>
#include <cstdint>

class OutputFile;

// How much of the zlib stream one IDAT chunk holds.
constexpr std::size_t kPngIdatChunkBytes = 256 * 1024;

// How many filtered bytes make a block (the last one holds the rest); a
// block may end inside a row.
constexpr std::size_t kPngBlockBytes = 256 * 1024;

// Whether this build has the writer: libdeflate or zlib for its checksums.
bool PngWriterAvailable();

// The Sub filter over part of one row of `components`-byte pixels: of the
// row's filtered bytes (the filter type byte first, then each byte less the
// one `components` bytes before it, the first pixel as it is), those from
// `from` up to `to` go to `out`. WritePng's filter; declared here for the
// benchmark of the save's stages.
void SubFilterRowPart(const std::uint8_t* row, std::size_t components, std::size_t from, std::size_t to,
                      std::uint8_t* out);

// Writes the image (`height` rows of `width` pixels of `components` bytes, 1
// to 4, rows without gaps) as a PNG into `file`, which Open has opened, and
// leaves Commit to the caller. Returns false when the build has neither
// libdeflate nor zlib, the sizes are not valid, or a write fails. Throws
// std::bad_alloc when memory runs out.
bool WritePng(OutputFile& file, std::int32_t width, std::int32_t height, std::int32_t components,
              const std::uint8_t* pixels);
