#include "PngWriter.h"

#include "OutputFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if VELKAMO_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#if VELKAMO_HAVE_ZLIB
#define ZLIB_CONST
#include <zlib.h>
#endif

#if VELKAMO_HAVE_LIBDEFLATE
constexpr bool kHaveLibdeflate = true;
#else
constexpr bool kHaveLibdeflate = false;
#endif
#if VELKAMO_HAVE_ZLIB
constexpr bool kHaveZlib = true;
#else
constexpr bool kHaveZlib = false;
#endif

bool PngCompressionAvailable(PngCompression how)
{
    return how == PngCompression::Streaming ? kHaveZlib : kHaveLibdeflate;
}

// Measured on 12-megapixel drawings, scans and pictures: the stream is about
// twice as fast as libdeflate where a few percent of the pixels are ink, as
// fast near half, and libdeflate a tenth to a fifth faster on a full picture.
// At a tie the stream wins, as it holds far less memory.
PngCompression PngCompressionFor(std::int64_t pixelCount, std::int64_t nonWhitePixels)
{
    if (!kHaveLibdeflate) {
        return PngCompression::Streaming;
    }
    if (!kHaveZlib) {
        return PngCompression::WholeBuffer;
    }
    return nonWhitePixels > pixelCount - nonWhitePixels ? PngCompression::WholeBuffer : PngCompression::Streaming;
}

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

#if VELKAMO_HAVE_ZLIB
// zlib's allocations go through operator new, as the rest of the run's do.
voidpf AllocateForZlib(voidpf /*opaque*/, uInt items, uInt size)
{
    return ::operator new(std::size_t{items} * size, std::nothrow);
}

void ReleaseForZlib(voidpf /*opaque*/, voidpf block)
{
    ::operator delete(block);
}

// zlib's deflate stream from the filtered rows into IDAT chunks of
// kPngIdatChunkBytes. Run-length matching only (distance 1, which after the
// Sub filter covers the runs of white and of flat colour) is faster than
// the fastest level's general matching on every kind of image measured, and
// its files are smaller.
class IdatStream {
public:
    explicit IdatStream(OutputFile& file) : file(file), chunk(kPngIdatChunkBytes)
    {
        stream.zalloc = AllocateForZlib;
        stream.zfree = ReleaseForZlib;
        const int status = deflateInit2(&stream, 1, Z_DEFLATED, 15, 8, Z_RLE);
        if (status == Z_MEM_ERROR) {
            throw std::bad_alloc();
        }
        started = status == Z_OK;
        stream.next_out = chunk.data();
        stream.avail_out = static_cast<uInt>(chunk.size());
    }
    ~IdatStream()
    {
        if (started) {
            deflateEnd(&stream);
        }
    }
    IdatStream(const IdatStream&) = delete;
    IdatStream& operator=(const IdatStream&) = delete;

    // Compresses the bytes, writing each chunk as it fills. False when the
    // stream could not start or a write failed.
    bool Add(const std::uint8_t* data, std::size_t size)
    {
        stream.next_in = data;
        stream.avail_in = static_cast<uInt>(size);
        return Deflate(Z_NO_FLUSH);
    }

    // Ends the stream (the Adler-32 of what was added follows the data) and
    // writes the rest as the last chunk.
    bool Finish() { return Deflate(Z_FINISH); }

private:
    bool Deflate(int flush)
    {
        if (!started) {
            return false;
        }
        for (;;) {
            const int result = deflate(&stream, flush);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                return false;
            }
            const bool full = stream.avail_out == 0;
            const bool ended = result == Z_STREAM_END;
            if ((full || ended) && !WriteOutput()) {
                return false;
            }
            // With room left in the chunk, deflate has taken all the input;
            // Z_FINISH goes on until the stream has ended.
            if (ended || (!full && flush == Z_NO_FLUSH)) {
                return true;
            }
            if (!full) {
                return false;
            }
        }
    }

    bool WriteOutput()
    {
        const std::size_t produced = chunk.size() - stream.avail_out;
        stream.next_out = chunk.data();
        stream.avail_out = static_cast<uInt>(chunk.size());
        return produced == 0 || WriteChunk(file, "IDAT", chunk.data(), produced);
    }

    OutputFile& file;
    std::vector<std::uint8_t> chunk;  // the next chunk's data as deflate makes it
    z_stream stream{};
    bool started = false;             // deflateInit2 succeeded; deflateEnd is owed
};

bool WriteStreaming(OutputFile& file, std::size_t rowBytes, std::int32_t height, std::size_t components,
                    const std::uint8_t* pixels)
{
    IdatStream idat(file);
    std::vector<std::uint8_t> filtered(rowBytes + 1);
    for (std::int32_t y = 0; y < height; ++y) {
        FilterRow(pixels + rowBytes * static_cast<std::size_t>(y), rowBytes, components, filtered.data());
        if (!idat.Add(filtered.data(), filtered.size())) {
            return false;
        }
    }
    return idat.Finish();
}
#endif

#if VELKAMO_HAVE_LIBDEFLATE
struct FreeCompressor {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

bool WriteWholeBuffer(OutputFile& file, std::size_t rowBytes, std::int32_t height, std::size_t components,
                      const std::uint8_t* pixels)
{
    const std::size_t filteredBytes = (rowBytes + 1) * static_cast<std::size_t>(height);
    std::unique_ptr<std::uint8_t[]> filtered(new std::uint8_t[filteredBytes]);
    for (std::int32_t y = 0; y < height; ++y) {
        const std::size_t row = static_cast<std::size_t>(y);
        FilterRow(pixels + rowBytes * row, rowBytes, components, filtered.get() + (rowBytes + 1) * row);
    }
    // The fastest level: about a tenth faster than the next on a picture, for
    // files a few percent larger.
    const std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor(libdeflate_alloc_compressor(1));
    if (!compressor) {
        throw std::bad_alloc();
    }
    // Only the bytes the compressor writes are touched, so the worst-case
    // buffer costs what the stream takes.
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), filteredBytes);
    std::unique_ptr<std::uint8_t[]> stream(new std::uint8_t[bound]);
    const std::size_t streamBytes =
        libdeflate_zlib_compress(compressor.get(), filtered.get(), filteredBytes, stream.get(), bound);
    filtered.reset();
    if (streamBytes == 0) {
        return false;
    }
    for (std::size_t at = 0; at < streamBytes; at += kPngIdatChunkBytes) {
        if (!WriteChunk(file, "IDAT", stream.get() + at, std::min(kPngIdatChunkBytes, streamBytes - at))) {
            return false;
        }
    }
    return true;
}
#endif

}  // namespace
#endif

bool WritePng(OutputFile& file, std::int32_t width, std::int32_t height, std::int32_t components,
              const std::uint8_t* pixels, PngCompression how)
{
    if (width <= 0 || height <= 0 || components < 1 || components > 4) {
        return false;
    }
    // Each row and the filtered image, one filter byte a row, in size_t.
    const std::uint64_t rowBytes = std::uint64_t{static_cast<std::uint32_t>(width)} * static_cast<std::uint32_t>(components);
    if ((rowBytes + 1) > SIZE_MAX / static_cast<std::uint32_t>(height)) {
        return false;
    }
    if (!PngCompressionAvailable(how)) {
        how = how == PngCompression::Streaming ? PngCompression::WholeBuffer : PngCompression::Streaming;
    }
#if VELKAMO_HAVE_LIBDEFLATE || VELKAMO_HAVE_ZLIB
    const auto row = static_cast<std::size_t>(rowBytes);
    const auto pixelBytes = static_cast<std::size_t>(components);
    if (!WriteSignatureAndHeader(file, width, height, components)) {
        return false;
    }
    bool written = false;
#if VELKAMO_HAVE_ZLIB
    if (how == PngCompression::Streaming) {
        written = WriteStreaming(file, row, height, pixelBytes, pixels);
    }
#endif
#if VELKAMO_HAVE_LIBDEFLATE
    if (how == PngCompression::WholeBuffer) {
        written = WriteWholeBuffer(file, row, height, pixelBytes, pixels);
    }
#endif
    return written && WriteChunk(file, "IEND", nullptr, 0);
#else
    (void)file;
    (void)pixels;
    (void)how;
    return false;
#endif
}
