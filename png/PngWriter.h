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

#include "ImageRows.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class OutputFile;
class RunDeflate;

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

// The writer fed a row at a time, for a caller that never holds the whole
// image: Start writes the signature and the header, each Row filters its
// row into the block being filled (compressing and writing the block when
// it is full), and the last row also writes the end. The file it writes is
// byte for byte WritePng's for the same pixels. False, from any of them,
// when the build has neither libdeflate nor zlib, the sizes are not valid,
// a row comes before Start or after the last, or a write fails; the file is
// then not to be committed. Throws std::bad_alloc when memory runs out.
class PngRowWriter final : public ImageRowSink {
public:
    explicit PngRowWriter(OutputFile& file);
    ~PngRowWriter();
    PngRowWriter(const PngRowWriter&) = delete;
    PngRowWriter& operator=(const PngRowWriter&) = delete;

    bool Start(std::int32_t width, std::int32_t height, std::int32_t components) override;
    bool Row(const std::uint8_t* pixels) override;

    // Whether every row has been written, and the end with it.
    bool Done() const;

private:
    // Compresses the full block, writes what the stream has for whole IDAT
    // chunks (all of it after the last block), and starts the next block.
    bool BlockDone();

    // A build without libdeflate and zlib has no writer and reads none of
    // these but the two below.
    [[maybe_unused]] OutputFile& file;
    bool started = false;
    [[maybe_unused]] std::size_t components = 0;
    [[maybe_unused]] std::size_t rowBytes = 0;
    std::size_t rowsLeft = 0;
    std::vector<std::uint8_t> block;
    [[maybe_unused]] std::size_t blockLeft = 0;     // the block's bytes still to fill
    [[maybe_unused]] std::size_t filteredLeft = 0;  // the filtered bytes after this block
    std::unique_ptr<RunDeflate> deflate;
    std::vector<std::uint8_t> stream;  // compressed, not yet written
};

// Writes the image (`height` rows of `width` pixels of `components` bytes, 1
// to 4, rows without gaps) as a PNG into `file`, which Open has opened, and
// leaves Commit to the caller. Returns false when the build has neither
// libdeflate nor zlib, the sizes are not valid, or a write fails. Throws
// std::bad_alloc when memory runs out.
bool WritePng(OutputFile& file, std::int32_t width, std::int32_t height, std::int32_t components,
              const std::uint8_t* pixels);
