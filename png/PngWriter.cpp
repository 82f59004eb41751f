#include "PngWriter.h"

#include "OutputFile.h"
#include "RunDeflate.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if VELKAMO_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#if !VELKAMO_HAVE_LIBDEFLATE && VELKAMO_HAVE_ZLIB
#include <zlib.h>
#endif

#if VELKAMO_HAVE_LIBDEFLATE || VELKAMO_HAVE_ZLIB
namespace {

void PutBigEndian32(std::uint8_t* out, std::uint32_t value)
{
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

// The CRC-32 of `crc` continued over `size` bytes; libdeflate's is the faster
// where both are there.
std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return crc;
    }
#if VELKAMO_HAVE_LIBDEFLATE
    return libdeflate_crc32(crc, data, size);
#else
    // zlib counts in uInt; a chunk is far smaller.
    return static_cast<std::uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
#endif
}

// One chunk: the length of its data, its four-letter type, the data, and the
// CRC over type and data.
bool WriteChunk(OutputFile& file, const char* type, const std::uint8_t* data, std::size_t size)
{
    std::uint8_t head[8];
    PutBigEndian32(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    std::uint8_t tail[4];
    PutBigEndian32(tail, Crc32(Crc32(0, head + 4, 4), data, size));
    return file.Write(head, sizeof head) && (size == 0 || file.Write(data, size)) && file.Write(tail, sizeof tail);
}

// The signature and the header: the size, 8 bits per component, the colour
// type of the component count, no interlacing.
bool WriteSignatureAndHeader(OutputFile& file, std::int32_t width, std::int32_t height, std::int32_t components)
{
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Grey, grey and alpha, RGB, RGBA.
    static const std::uint8_t kColourTypes[5] = {0, 0, 4, 2, 6};
    std::uint8_t header[13] = {};
    PutBigEndian32(header, static_cast<std::uint32_t>(width));
    PutBigEndian32(header + 4, static_cast<std::uint32_t>(height));
    header[8] = 8;
    header[9] = kColourTypes[components];
    return file.Write(kSignature, sizeof kSignature) && WriteChunk(file, "IHDR", header, sizeof header);
}

// Whether the writer takes an image of this size: 1 to 4 components, and
// the filtered image (one filter byte more a row) within size_t.
bool FitsTheWriter(std::int32_t width, std::int32_t height, std::int32_t components)
{
    if (width <= 0 || height <= 0 || components < 1 || components > 4) {
        return false;
    }
    // Each row and the filtered image, one filter byte a row, in size_t.
    const std::uint64_t rowBytes = std::uint64_t{static_cast<std::uint32_t>(width)} * static_cast<std::uint32_t>(components);
    return (rowBytes + 1) <= SIZE_MAX / static_cast<std::uint32_t>(height);
}

}  // namespace
#endif

void SubFilterRowPart(const std::uint8_t* row, std::size_t components, std::size_t from, std::size_t to,
                      std::uint8_t* out)
{
    std::size_t j = from;
    if (j == 0 && j < to) {
        *out++ = 1;
        ++j;
    }
    for (; j < to && j <= components; ++j) {
        *out++ = row[j - 1];
    }
    for (; j < to; ++j) {
        *out++ = static_cast<std::uint8_t>(row[j - 1] - row[j - 1 - components]);
    }
}

bool PngWriterAvailable()
{
#if VELKAMO_HAVE_LIBDEFLATE || VELKAMO_HAVE_ZLIB
    return true;
#else
    return false;
#endif
}

PngRowWriter::PngRowWriter(OutputFile& file) : file(file) {}

PngRowWriter::~PngRowWriter() = default;

bool PngRowWriter::Start(std::int32_t width, std::int32_t height, std::int32_t components)
{
#if VELKAMO_HAVE_LIBDEFLATE || VELKAMO_HAVE_ZLIB
    if (started || !FitsTheWriter(width, height, components)) {
        return false;
    }
    started = true;
    this->components = static_cast<std::size_t>(components);
    rowBytes = static_cast<std::size_t>(width) * this->components;
    rowsLeft = static_cast<std::size_t>(height);
    const std::size_t total = (rowBytes + 1) * rowsLeft;
    block.resize(std::min(kPngBlockBytes, total));
    blockLeft = std::min(kPngBlockBytes, total);
    filteredLeft = total - blockLeft;
    deflate = std::make_unique<RunDeflate>();
    return WriteSignatureAndHeader(file, width, height, components);
#else
    (void)width;
    (void)height;
    (void)components;
    return false;
#endif
}

// The filtered rows are one stream of (rowBytes + 1) * height bytes, cut into
// blocks of kPngBlockBytes (a row may span blocks, so that a block never
// grows with the image's width); each block goes through RunDeflate as it
// fills, and the compressed stream out as IDAT chunks as it grows.
bool PngRowWriter::Row(const std::uint8_t* pixels)
{
#if VELKAMO_HAVE_LIBDEFLATE || VELKAMO_HAVE_ZLIB
    if (!started || rowsLeft == 0) {
        return false;
    }
    const std::size_t filteredRow = rowBytes + 1;
    for (std::size_t inRow = 0; inRow < filteredRow;) {
        const std::size_t part = std::min(filteredRow - inRow, blockLeft);
        const std::size_t filled = block.size() - blockLeft;
        SubFilterRowPart(pixels, components, inRow, inRow + part, block.data() + filled);
        inRow += part;
        blockLeft -= part;
        if (blockLeft == 0 && !BlockDone()) {
            return false;
        }
    }
    --rowsLeft;
    return rowsLeft > 0 || WriteChunk(file, "IEND", nullptr, 0);
#else
    (void)pixels;
    return false;
#endif
}

bool PngRowWriter::Done() const
{
    return started && rowsLeft == 0;
}

bool PngRowWriter::BlockDone()
{
#if VELKAMO_HAVE_LIBDEFLATE || VELKAMO_HAVE_ZLIB
    const bool last = filteredLeft == 0;
    deflate->AddBlock(block.data(), block.size(), last, stream);
    std::size_t sent = 0;
    while (stream.size() - sent >= kPngIdatChunkBytes || (last && sent < stream.size())) {
        const std::size_t chunk = std::min(kPngIdatChunkBytes, stream.size() - sent);
        if (!WriteChunk(file, "IDAT", stream.data() + sent, chunk)) {
            return false;
        }
        sent += chunk;
    }
    // What has gone out leaves the buffer.
    stream.erase(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(sent));
    const std::size_t next = std::min(kPngBlockBytes, filteredLeft);
    filteredLeft -= next;
    if (next > 0) {
        block.resize(next);
    }
    blockLeft = next;
    return true;
#else
    return false;
#endif
}

bool WritePng(OutputFile& file, std::int32_t width, std::int32_t height, std::int32_t components,
              const std::uint8_t* pixels)
{
    PngRowWriter writer(file);
    if (!writer.Start(width, height, components)) {
        return false;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(components);
    for (std::int32_t row = 0; row < height; ++row) {
        if (!writer.Row(pixels + rowBytes * static_cast<std::size_t>(row))) {
            return false;
        }
    }
    return true;
}
