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

// One row of `rowBytes` bytes into `out` with the Sub filter: the filter type
// byte, then each byte minus the one `components` bytes before it (the first
// pixel as it is). `out` holds rowBytes + 1 bytes.
void FilterRow(const std::uint8_t* row, std::size_t rowBytes, std::size_t components, std::uint8_t* out)
{
    out[0] = 1;
    const std::size_t first = std::min(components, rowBytes);
    std::memcpy(out + 1, row, first);
    for (std::size_t i = first; i < rowBytes; ++i) {
        out[1 + i] = static_cast<std::uint8_t>(row[i] - row[i - components]);
    }
}

// The rows, filtered a block at a time into RunDeflate, and its stream as
// IDAT chunks.
bool WriteRows(OutputFile& file, std::size_t rowBytes, std::size_t height, std::size_t components,
               const std::uint8_t* pixels)
{
    const std::size_t filteredRow = rowBytes + 1;
    const std::size_t rowsPerBlock = std::max<std::size_t>(1, kPngBlockBytes / filteredRow);
    std::vector<std::uint8_t> block(filteredRow * std::min(rowsPerBlock, height));
    std::vector<std::uint8_t> stream;
    RunDeflate deflate;
    std::size_t sent = 0;
    for (std::size_t y = 0; y < height;) {
        const std::size_t rows = std::min(rowsPerBlock, height - y);
        for (std::size_t r = 0; r < rows; ++r) {
            FilterRow(pixels + rowBytes * (y + r), rowBytes, components, block.data() + filteredRow * r);
        }
        y += rows;
        const bool last = y == height;
        deflate.AddBlock(block.data(), filteredRow * rows, last, stream);
        while (stream.size() - sent >= kPngIdatChunkBytes || (last && sent < stream.size())) {
            const std::size_t size = std::min(kPngIdatChunkBytes, stream.size() - sent);
            if (!WriteChunk(file, "IDAT", stream.data() + sent, size)) {
                return false;
            }
            sent += size;
        }
        // What has gone out leaves the buffer.
        stream.erase(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(sent));
        sent = 0;
    }
    return true;
}

}  // namespace
#endif

bool PngWriterAvailable()
{
#if VELKAMO_HAVE_LIBDEFLATE || VELKAMO_HAVE_ZLIB
    return true;
#else
    return false;
#endif
}

bool WritePng(OutputFile& file, std::int32_t width, std::int32_t height, std::int32_t components,
              const std::uint8_t* pixels)
{
    if (width <= 0 || height <= 0 || components < 1 || components > 4) {
        return false;
    }
    // Each row and the filtered image, one filter byte a row, in size_t.
    const std::uint64_t rowBytes = std::uint64_t{static_cast<std::uint32_t>(width)} * static_cast<std::uint32_t>(components);
    if ((rowBytes + 1) > SIZE_MAX / static_cast<std::uint32_t>(height)) {
        return false;
    }
#if VELKAMO_HAVE_LIBDEFLATE || VELKAMO_HAVE_ZLIB
    return WriteSignatureAndHeader(file, width, height, components) &&
           WriteRows(file, static_cast<std::size_t>(rowBytes), static_cast<std::size_t>(height),
                     static_cast<std::size_t>(components), pixels) &&
           WriteChunk(file, "IEND", nullptr, 0);
#else
    (void)file;
    (void)pixels;
    return false;
#endif
}
