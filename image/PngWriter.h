// The tool's PNG writer: an 8-bit image as signature, IHDR, IDAT chunks and
// IEND, each with its CRC, written through an OutputFile. It owns the row
// filter and the framing; the compressors are zlib's deflate stream and
// libdeflate. EncodePng (ImageCodec.h) is the door that the rest of the
// tool uses; it also decides which compression fits.
//
// Every row is written with the Sub filter (each byte minus the byte one
// pixel to its left). The IDAT chunks hold kPngIdatChunkBytes of the zlib
// stream each, the last one the rest.
#pragma once

#include <cstddef>
#include <cstdint>

class OutputFile;

// How the filtered rows are compressed.
enum class PngCompression {
    // One row at a time, filtered into a row buffer and fed to zlib's deflate
    // stream, whose output goes out as IDAT chunks as it comes: beyond the
    // image, memory for a row and one chunk. Fastest where most of the image
    // is white.
    Streaming,
    // Every row filtered into one buffer, which libdeflate compresses in one
    // call: beyond the image, a filtered copy of it and the compressed stream.
    // Fastest where most pixels are not white.
    WholeBuffer,
};

// How much of the zlib stream one IDAT chunk holds.
constexpr std::size_t kPngIdatChunkBytes = 256 * 1024;

// Whether this build has the compressor that `how` needs: zlib for
// Streaming, libdeflate for WholeBuffer.
bool PngCompressionAvailable(PngCompression how);

// The faster compression for an image of `pixelCount` pixels of which
// `nonWhitePixels` are not white, among those this build has: WholeBuffer
// once more than half the pixels are not white, Streaming otherwise.
PngCompression PngCompressionFor(std::int64_t pixelCount, std::int64_t nonWhitePixels);

// Writes the image (`height` rows of `width` pixels of `components` bytes, 1
// to 4, rows without gaps) as a PNG into `file`, which Open has opened, and
// leaves Commit to the caller. Uses `how`, or the other compression when this
// build lacks it. Returns false when the build has neither compressor, the
// sizes are not positive, or a write fails. Throws std::bad_alloc when memory
// runs out.
bool WritePng(OutputFile& file, std::int32_t width, std::int32_t height, std::int32_t components,
              const std::uint8_t* pixels, PngCompression how);
