/*
 * Assembles PNG data from raw samples, from checksums and chunks up to finished files, and can
 * inflate a zlib stream to check it. Samples pass through InterlacedRows, which hands each pass to
 * FilterRows; the filtered rows then become a zlib stream, stored or deflated, and PutChunk frames
 * that stream with its length and CRC. PngFile instead takes rows that already carry their filter
 * bytes. The functions share no state, and sizes and header values are written as given, without
 * being checked against each other.
 */
#include "PngBytes.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace {

void PutBig32(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

// Length, type, data, and the CRC over type and data.
void PutChunk(std::string& out, const char* type, const std::string& data)
{
    // The length counts the data alone, while the CRC below also covers the four type bytes.
    PutBig32(out, static_cast<std::uint32_t>(data.size()));
    const std::string typed = type + data;
    out += typed;
    PutBig32(out, Crc32(typed));
}

}  // namespace

std::string StoredZlib(const std::string& data)
{
    std::string out = "\x78\x01";
    std::size_t start = 0;
    // The test comes last so that empty data still yields one final block of length 0, which a
    // deflate stream needs in order to end.
    do {
        // A stored block's length field has 16 bits, so 70000 bytes go out as blocks of 65535 and
        // 4465.
        const std::size_t length = std::min<std::size_t>(65535, data.size() - start);
        const bool last = start + length == data.size();
        // The low bit marks the final block and the two zero bits above it mean "stored"; the
        // other bits pad to the byte boundary where the length must start.
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<char>(length & 0xFF));
        out.push_back(static_cast<char>(length >> 8));
        // The length is repeated as its one's complement, low byte first like the length itself;
        // inflaters reject a block where the two disagree.
        out.push_back(static_cast<char>(~length & 0xFF));
        out.push_back(static_cast<char>((~length >> 8) & 0xFF));
        out.append(data, start, length);
        start += length;
    } while (start < data.size());
    // The checksum is of the uncompressed data and, unlike the block lengths, goes most
    // significant byte first.
    PutBig32(out, Adler32(data));
    return out;
}

std::uint32_t Crc32(const std::string& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            // The subtraction gives a mask of all ones when the low bit is set and zero otherwise,
            // so the polynomial is applied without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

std::uint32_t Adler32(const std::string& bytes)
{
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (unsigned char byte : bytes) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

std::string PngSignatureAndHeader(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType,
                                  int interlace)
{
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string header;
    PutBig32(header, width);
    PutBig32(header, height);
    header.push_back(static_cast<char>(bitDepth));
    header.push_back(static_cast<char>(colourType));
    header.append(2, '\0');  // deflate, adaptive filtering
    header.push_back(static_cast<char>(interlace));
    PutChunk(out, "IHDR", header);
    return out;
}

std::string DeflatedZlib(const std::string& data, int level, int strategy)
{
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, 15, 8, strategy) != Z_OK) {
        throw std::runtime_error("DeflatedZlib: deflateInit2 failed");
    }
    // With room for deflateBound's worst case, a single Z_FINISH call can complete the stream.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // Cuts the buffer from the bound to the bytes really written; the stream is released before
    // the result is tested, so the throw leaks nothing.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw std::runtime_error("DeflatedZlib: deflate did not finish");
    }
    return out;
}

// True only when the stream ends properly and exactly at the end of the input: bytes left over
// after it give false, as does a stream cut short. Either way `out` keeps whatever was decoded.
bool InflatedByZlib(const std::string& zlib, std::string& out)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        throw std::runtime_error("InflatedByZlib: inflateInit failed");
    }
    out.clear();
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zlib.data()));
    stream.avail_in = static_cast<uInt>(zlib.size());
    int result = Z_OK;
    char buffer[65536];
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
        if (result == Z_BUF_ERROR && stream.avail_in == 0) {
            break;
        }
    }
    const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return whole;
}

std::string PngFile(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType,
                    const std::string& scanlines)
{
    std::string out = PngSignatureAndHeader(width, height, bitDepth, colourType);
    PutChunk(out, "IDAT", StoredZlib(scanlines));
    PutChunk(out, "IEND", "");
    return out;
}

std::string PngChunk(const std::string& type, const std::string& data)
{
    std::string out;
    PutChunk(out, type.c_str(), data);
    return out;
}

// Predictors are taken from the unfiltered pixels, the same values a decoder has rebuilt by then.
// `channels` is really the distance in bytes to the pixel on the left, which is how InterlacedRows
// uses it for 16-bit and packed samples.
std::string FilterRows(const std::string& pixels, std::uint32_t width, std::uint32_t height, int channels, int filter)
{
    const std::size_t rowBytes = std::size_t{width} * static_cast<std::size_t>(channels);
    std::string out;
    for (std::size_t row = 0; row < height; ++row) {
        const int type = filter == kMixedFilters ? static_cast<int>(row % 5) : filter;
        out.push_back(static_cast<char>(type));
        auto at = [&](std::size_t r, std::size_t i) -> int {
            return static_cast<unsigned char>(pixels[r * rowBytes + i]);
        };
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const bool hasLeft = i >= static_cast<std::size_t>(channels);
            const int a = hasLeft ? at(row, i - channels) : 0;
            const int b = row > 0 ? at(row - 1, i) : 0;
            const int c = hasLeft && row > 0 ? at(row - 1, i - channels) : 0;
            int predictor = 0;
            switch (type) {
            case 1: predictor = a; break;
            case 2: predictor = b; break;
            case 3: predictor = (a + b) / 2; break;
            case 4: {
                const int p = a + b - c;
                const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                // Ties go to left, then above, then upper left; a decoder repeats this choice, so
                // the order matters. For a = 50, b = 60, c = 55, p is 55 and c wins with distance
                // 0.
                predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            default: break;
            }
            // The difference wraps modulo 256: 5 with a predictor of 10 is stored as 251.
            out.push_back(static_cast<char>(at(row, i) - predictor));
        }
    }
    return out;
}

// `pixels` holds one byte per sample even below 8 bits, where the samples are packed here, and two
// per sample at 16 bits.
std::string InterlacedRows(const std::string& pixels, std::uint32_t width, std::uint32_t height, int channels,
                           int bitDepth, int filter)
{
    struct Step {
        std::uint32_t x, y, dx, dy;
    };
    const Step steps[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    const std::size_t pixelBytes = static_cast<std::size_t>(channels) * (bitDepth == 16 ? 2 : 1);
    std::string out;
    for (const Step& step : steps) {
        // Rounds up, and the test keeps the unsigned subtraction from wrapping. In the second pass
        // (x = 4, dx = 8) a width of 5 gives 1 column and a width of 4 gives none.
        const std::uint32_t passWidth = width > step.x ? (width - step.x + step.dx - 1) / step.dx : 0;
        const std::uint32_t passHeight = height > step.y ? (height - step.y + step.dy - 1) / step.dy : 0;
        // An empty pass adds nothing to the stream, not even filter bytes.
        if (passWidth == 0 || passHeight == 0) {
            continue;
        }
        std::string rows;
        std::size_t rowBytes = 0;
        for (std::uint32_t r = 0; r < passHeight; ++r) {
            std::string row;
            unsigned bits = 0;
            int filled = 0;
            for (std::uint32_t i = 0; i < passWidth; ++i) {
                const std::size_t at =
                    ((std::size_t{step.y} + std::size_t{r} * step.dy) * width + step.x + std::size_t{i} * step.dx) *
                    pixelBytes;
                if (bitDepth >= 8) {
                    row.append(pixels, at, pixelBytes);
                    continue;
                }
                for (std::size_t c = 0; c < pixelBytes; ++c) {
                    // Earlier samples end up in the higher bits: 4-bit samples 3 and 10 make 0x3A.
                    // A sample must fit in bitDepth bits or it would spill into its neighbour.
                    bits = (bits << bitDepth) | static_cast<unsigned char>(pixels[at + c]);
                    filled += bitDepth;
                    if (filled == 8) {
                        row.push_back(static_cast<char>(bits));
                        bits = 0;
                        filled = 0;
                    }
                }
            }
            // Each row starts on a new byte, so a partial one is padded with low zero bits: the
            // 1-bit samples 1, 0, 1 become 0xA0.
            if (filled > 0) {
                row.push_back(static_cast<char>(bits << (8 - filled)));
            }
            rowBytes = row.size();
            rows += row;
        }
        // Below 8 bits the filters work on whole bytes, one to a step.
        const int filterBytes = bitDepth >= 8 ? static_cast<int>(pixelBytes) : 1;
        // Filtering each pass separately makes its first row see zeros above it and restarts the
        // mixed filter cycle. The width passed is in filter steps, so that multiplied by
        // filterBytes it gives rowBytes again.
        out += FilterRows(rows, static_cast<std::uint32_t>(rowBytes / static_cast<std::size_t>(filterBytes)), passHeight,
                          filterBytes, filter);
    }
    return out;
}

std::string InterlacedPngFile(const std::string& pixels, std::uint32_t width, std::uint32_t height, int channels)
{
    // Indexed by channel count, which must be 1 to 4: grey, grey with alpha, RGB, RGBA.
    const int kColourTypes[] = {0, 4, 2, 6};
    return PngSignatureAndHeader(width, height, 8, kColourTypes[channels - 1], 1) +
           PngChunk("IDAT", DeflatedZlib(InterlacedRows(pixels, width, height, channels, 8, kMixedFilters), 6)) +
           PngChunk("IEND", "");
}
