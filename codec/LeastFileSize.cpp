#include "LeastFileSize.h"

#include "BmpHeader.h"
#include "PnmHeader.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::int64_t kNoBound = 0;

// The decoder refuses larger widths and heights before allocating, and
// images whose bytes would not fit an int.
constexpr std::int64_t kMaxDimension = 1 << 24;

bool FitsTheDecoder(std::int64_t width, std::int64_t height, std::int64_t bytesPerPixel)
{
    return width > 0 && height > 0 && width <= kMaxDimension && height <= kMaxDimension &&
           width * height <= INT_MAX / bytesPerPixel;
}

std::int64_t CeilDiv(std::int64_t a, std::int64_t b)
{
    return (a + b - 1) / b;
}

// The bytes the decoder reads from a file before it tells the formats
// apart: it tests each format's signature on the first 92 bytes.
struct Start {
    std::uint8_t bytes[96] = {};
    std::size_t size = 0;

    explicit Start(ByteReader& in)
    {
        for (int byte; size < sizeof bytes && (byte = in.Next()) >= 0;) {
            bytes[size++] = static_cast<std::uint8_t>(byte);
        }
        in.Rewind();
    }

    // A byte as the decoder's tests read it: 0 past the end.
    unsigned At(std::size_t offset) const { return offset < size ? bytes[offset] : 0u; }
    unsigned Le16(std::size_t offset) const { return At(offset) | (At(offset + 1) << 8); }
    bool Has(std::size_t offset, const char* text) const
    {
        for (std::size_t i = 0; text[i] != '\0'; ++i) {
            if (At(offset + i) != static_cast<unsigned char>(text[i])) {
                return false;
            }
        }
        return true;
    }
};

bool IsBmp(const Start& start)
{
    return start.Has(0, "BM") && IsBmpHeaderSize(start.Le16(14) | (start.Le16(16) << 16));
}

// TGA has no signature; the decoder takes a file for one when its header's
// fields hold values that it reads.
bool IsTga(const Start& start)
{
    const unsigned colourMapType = start.At(1);
    const unsigned imageType = start.At(2);
    if (colourMapType > 1) {
        return false;
    }
    if (colourMapType == 1) {
        const unsigned entryBits = start.At(7);
        if ((imageType != 1 && imageType != 9) ||
            (entryBits != 8 && entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32)) {
            return false;
        }
    } else if (imageType != 2 && imageType != 3 && imageType != 10 && imageType != 11) {
        return false;
    }
    const unsigned bits = start.At(16);
    return start.Le16(12) >= 1 && start.Le16(14) >= 1 && (colourMapType != 1 || bits == 8 || bits == 16) &&
           (bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32);
}

// PNG: the rows, each with its filter byte (seven passes when interlaced),
// deflated at no better than 1032 to 1 (a match of 258 bytes costs at least
// one bit of length code and one of distance code).
std::int64_t PngLeast(ByteReader& in)
{
    in.Skip(8);
    std::uint32_t length = in.Next32BigEndian();
    std::uint32_t type = in.Next32BigEndian();
    if (type == 0x43674249) {  // "CgBI", which the decoder skips
        in.Skip(static_cast<std::int64_t>(length) + 4);
        length = in.Next32BigEndian();
        type = in.Next32BigEndian();
    }
    if (type != 0x49484452 || length != 13) {  // "IHDR"
        return kNoBound;
    }
    const std::int64_t width = in.Next32BigEndian();
    const std::int64_t height = in.Next32BigEndian();
    const unsigned depth = in.Byte();
    const unsigned colour = in.Byte();
    const unsigned compression = in.Byte();
    const unsigned filter = in.Byte();
    const unsigned interlace = in.Byte();
    in.Skip(4);  // CRC
    const bool palette = colour == 3;
    if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension ||
        (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) || colour > 6 ||
        (palette && depth == 16) || (!palette && (colour & 1) != 0) || compression != 0 || filter != 0 ||
        interlace > 1) {
        return kNoBound;
    }
    const std::int64_t channels = palette ? 1 : (colour & 2 ? 3 : 1) + (colour & 4 ? 1 : 0);
    // The decoder's own limit, which it gives as "too large".
    if ((1 << 30) / width / (palette ? 4 : channels) < height) {
        return kNoBound;
    }
    auto rawBytes = [&](std::int64_t columns, std::int64_t rows) {
        return columns > 0 && rows > 0 ? rows * (1 + CeilDiv(columns * channels * depth, 8)) : 0;
    };
    std::int64_t raw = 0;
    if (interlace == 0) {
        raw = rawBytes(width, height);
    } else {
        const int x0[] = {0, 4, 0, 2, 0, 1, 0};
        const int y0[] = {0, 0, 4, 0, 2, 0, 1};
        const int dx[] = {8, 8, 4, 4, 2, 2, 1};
        const int dy[] = {8, 8, 8, 4, 4, 2, 2};
        for (int pass = 0; pass < 7; ++pass) {
            raw += rawBytes((width - x0[pass] + dx[pass] - 1) / dx[pass], (height - y0[pass] + dy[pass] - 1) / dy[pass]);
        }
    }
    // An IDAT chunk's length, type and CRC come around the stream.
    return in.Position() + 12 + raw / 1032;
}

// BMP: the pixel rows from the pixel data's offset, each padded to a
// multiple of four bytes but the last, whose padding the decoder skips.
std::int64_t BmpLeast(ByteReader& in)
{
    const BmpHeader header = ReadBmpHeader(in);
    const std::int64_t offset = header.dataOffset;
    const std::int64_t headerSize = header.headerSize;
    const std::int64_t width = header.width;
    const std::int64_t height = std::abs(header.height);
    const std::int64_t bits = header.bits;
    const std::uint32_t compression = header.compression;
    // Where the header ends; colour masks follow a 40- or 56-byte header
    // with bit fields.
    std::int64_t headerEnd = 14 + headerSize;
    if (compression == 3 && (headerSize == 40 || headerSize == 56)) {
        headerEnd += 12;
    }
    // A 12-byte header has no colour masks, which 16 and 32 bits need.
    if (offset < 0 || header.planes != 1 || !FitsTheDecoder(width, height, 4) ||
        (compression != 0 && compression != 3) || (headerSize == 12 && bits >= 16 && bits != 24)) {
        return kNoBound;
    }
    std::int64_t rowBytes = 0;
    std::int64_t dataStart = offset;
    if (bits < 16) {
        const std::int64_t entries = header.PaletteEntries();
        if (entries <= 0 || entries > 256 || (bits != 1 && bits != 4 && bits != 8)) {
            return kNoBound;
        }
        rowBytes = bits == 1 ? CeilDiv(width, 8) : bits == 4 ? CeilDiv(width, 2) : width;
        // An offset inside the palette: the decoder reads on from there.
        dataStart = std::max(offset, 14 + headerSize + entries * header.PaletteEntrySize());
    } else {
        if ((bits != 16 && bits != 24 && bits != 32) || offset != headerEnd) {
            return kNoBound;
        }
        rowBytes = width * (bits / 8);
    }
    const std::int64_t padding = (4 - rowBytes % 4) % 4;
    return dataStart + (height - 1) * (rowBytes + padding) + rowBytes;
}

// GIF: the first image's LZW stream. A code names a string of at most 4096
// pixels, and a string of n pixels needs a code of more than log2(n) bits,
// so a byte yields no more than 4095 / 12 * 8 pixels, about 2730; 4096
// leaves room. The
// decoder allocates the whole screen before it reads the first image, so a
// file that ends before that image's stream is short.
std::int64_t GifLeast(ByteReader& in)
{
    in.Skip(6);
    const std::int64_t screenWidth = in.Next16LittleEndian();
    const std::int64_t screenHeight = in.Next16LittleEndian();
    const unsigned flags = in.Byte();
    in.Skip(2);
    if (!FitsTheDecoder(screenWidth, screenHeight, 4)) {
        return kNoBound;
    }
    const bool globalTable = (flags & 0x80) != 0;
    if (globalTable) {
        in.Skip(3 * (2 << (flags & 7)));
    }
    for (;;) {
        const int tag = in.Next();
        if (tag < 0) {
            return in.Position() + 1;
        }
        if (tag == 0x2C) {
            const std::int64_t x = in.Next16LittleEndian();
            const std::int64_t y = in.Next16LittleEndian();
            const std::int64_t width = in.Next16LittleEndian();
            const std::int64_t height = in.Next16LittleEndian();
            const unsigned imageFlags = in.Byte();
            if (x + width > screenWidth || y + height > screenHeight || (!globalTable && !(imageFlags & 0x80))) {
                return kNoBound;
            }
            if (imageFlags & 0x80) {
                in.Skip(3 * (2 << (imageFlags & 7)));
            }
            if (in.Byte() > 12) {  // LZW code size
                return kNoBound;
            }
            return in.AtEnd() ? in.Position() + 1 : in.Position() + CeilDiv(width * height, 4096);
        }
        if (tag != 0x21) {
            return kNoBound;  // the trailer, or a block the decoder does not know
        }
        // An extension: a graphic control block of the usual length is read
        // field by field, one of another length skipped whole; any other
        // extension's sub-blocks are skipped up to the empty one.
        if (in.Byte() == 0xF9) {
            const unsigned length = in.Byte();
            if (length != 4) {
                in.Skip(length);
                continue;
            }
            in.Skip(4);
        }
        for (unsigned length; (length = in.Byte()) != 0;) {
            in.Skip(length);
        }
    }
}

// PSD: after the three sections, each channel (the first four) whole, or
// PackBits runs of at most 128 bytes for two after a table of row lengths.
std::int64_t PsdLeast(ByteReader& in)
{
    in.Skip(4);
    const unsigned version = in.Next16BigEndian();
    in.Skip(6);
    const std::int64_t channels = in.Next16BigEndian();
    const std::int64_t height = static_cast<std::int32_t>(in.Next32BigEndian());
    const std::int64_t width = static_cast<std::int32_t>(in.Next32BigEndian());
    const unsigned depth = in.Next16BigEndian();
    const unsigned mode = in.Next16BigEndian();
    if (version != 1 || channels > 16 || (depth != 8 && depth != 16) || mode != 3 || !FitsTheDecoder(width, height, 4)) {
        return kNoBound;
    }
    for (int section = 0; section < 3; ++section) {
        const std::uint32_t length = in.Next32BigEndian();
        if (length > INT_MAX) {
            return kNoBound;  // the decoder's skip would go somewhere else
        }
        in.Skip(length);
    }
    const unsigned compression = in.Next16BigEndian();
    if (compression > 1) {
        return kNoBound;
    }
    const std::int64_t pixels = width * height;
    const std::int64_t readChannels = std::min<std::int64_t>(channels, 4);
    if (compression == 0) {
        return in.Position() + readChannels * pixels * (depth / 8);
    }
    return in.Position() + height * channels * 2 + readChannels * 2 * CeilDiv(pixels, 128);
}

// Softimage PIC: every row holds each channel packet's pixels, uncompressed
// or in runs of at most 255 (pure) or 65535 (mixed) pixels, each run a count
// and one value. The decoder allocates the image before it reads the packet
// list, so a file that ends inside that list is short.
std::int64_t PicLeast(ByteReader& in)
{
    in.Skip(92);
    const std::int64_t width = in.Next16BigEndian();
    const std::int64_t height = in.Next16BigEndian();
    in.Skip(8);
    if (!FitsTheDecoder(width, height, 4) || in.AtEnd()) {
        return kNoBound;
    }
    std::int64_t rowBytes = 0;
    int packets = 0;
    for (bool chained = true; chained;) {
        if (++packets > 10) {
            return kNoBound;
        }
        chained = in.Byte() != 0;
        const unsigned size = in.Byte();
        const unsigned type = in.Byte();
        const unsigned channel = in.Byte();
        if (in.AtEnd()) {
            return in.Position() + 1;
        }
        if (size != 8 || type > 2) {
            return kNoBound;
        }
        int values = 0;
        for (unsigned mask = 0x80; mask >= 0x10; mask >>= 1) {
            values += (channel & mask) != 0;
        }
        const std::int64_t perRun[] = {0, 255, 65535};
        rowBytes += type == 0 ? width * values : CeilDiv(width, perRun[type]) * (1 + values);
    }
    return in.Position() + height * rowBytes;
}

// PGM/PPM: the samples, one or two bytes each, right after the one white
// space character that ends the header. A file that ends inside its header
// is short.
std::int64_t PnmLeast(ByteReader& in)
{
    in.Next();
    const std::int64_t components = in.Next() == '6' ? 3 : 1;
    const PnmHeader header = ReadPnmHeader(in);
    const std::int64_t sampleBytes = header.maxValue > 255 ? 2 : 1;
    if (header.overflow || header.maxValue > 65535 ||
        !FitsTheDecoder(header.width, header.height, components * sampleBytes)) {
        return kNoBound;
    }
    if (header.endsInside) {
        return in.Position() + 1;
    }
    return in.Position() + header.width * header.height * components * sampleBytes;
}

// Where an HDR file's run-length rows end, read as the decoder reads them:
// each row a four-byte start (2, 2 and the width), then each of its four
// channels in runs (a count above 128 and one value) and dumps (a count and
// that many values). A row that does not start so makes the decoder read the
// rest of the image as four bytes a pixel. The decoder takes a missing count
// for a dump of none and so never ends: a file that ends inside its rows is
// short by at least a byte. 0 where the decoder refuses the rows itself.
std::int64_t HdrRowsEnd(ByteReader& in, std::int64_t width, std::int64_t height)
{
    for (std::int64_t row = 0; row < height; ++row) {
        const int c1 = in.Next();
        const int c2 = in.Next();
        const int lengthHigh = in.Next();
        if (c1 != 2 || c2 != 2 || (lengthHigh & 0x80) != 0) {
            in.Next();
            return in.AtEnd() ? in.Position() + 1 : in.Position() + (width * height - 1) * 4;
        }
        if (((lengthHigh << 8) | in.Next()) != width) {
            return in.AtEnd() ? in.Position() + 1 : kNoBound;
        }
        for (int channel = 0; channel < 4; ++channel) {
            for (std::int64_t filled = 0; filled < width;) {
                int count = in.Next();
                if (count < 0) {
                    return in.Position() + 1;
                }
                const bool run = count > 128;
                count -= run ? 128 : 0;
                if (count > width - filled) {
                    return kNoBound;
                }
                in.Skip(run ? 1 : count);
                filled += count;
            }
        }
    }
    return in.Position();
}

// Radiance HDR: after the header's lines, four bytes a pixel, or, where the
// width allows them, run-length rows (HdrRowsEnd). A file that ends inside
// the size line is short: the decoder would go on to read its pixels past
// the end.
std::int64_t HdrLeast(ByteReader& in)
{
    // One line, without its line end, as the decoder keeps it: its first
    // 1023 bytes, up to the first zero byte (the decoder compares lines as
    // C strings).
    auto line = [&in]() {
        std::string text;
        bool ended = false;
        for (int c; (c = in.Next()) >= 0 && c != '\n';) {
            ended = ended || c == 0 || text.size() == 1023;
            if (!ended) {
                text.push_back(static_cast<char>(c));
            }
        }
        return text;
    };
    line();
    bool runLengthFormat = false;
    for (std::string text; !(text = line()).empty();) {
        runLengthFormat = runLengthFormat || text == "FORMAT=32-bit_rle_rgbe";
    }
    const std::string size = line();
    const bool endsInSizeLine = in.AtEnd();
    if (!runLengthFormat || size.compare(0, 3, "-Y ") != 0) {
        return kNoBound;
    }
    char* end = nullptr;
    // The decoder keeps the numbers as ints.
    const std::int64_t height = static_cast<int>(std::strtol(size.c_str() + 3, &end, 10));
    while (*end == ' ') {
        ++end;
    }
    if (std::strncmp(end, "+X ", 3) != 0) {
        return kNoBound;
    }
    const std::int64_t width = static_cast<int>(std::strtol(end + 3, nullptr, 10));
    if (!FitsTheDecoder(width, height, 3 * 4)) {
        return kNoBound;
    }
    // A file that ends in the size line has none of its pixels.
    if (endsInSizeLine) {
        return in.Position() + 1;
    }
    if (width < 8 || width >= 32768) {
        return in.Position() + 4 * width * height;
    }
    return HdrRowsEnd(in, width, height);
}

// JPEG: the segments up to the frame header, then at least 2 bits for each
// 8 x 8 block of every component (a DC code and an end-of-block code, one
// bit each at the shortest); 1 bit in a progressive file, whose end-of-band
// runs can cover thousands of blocks' AC coefficients at once.
std::int64_t JpegLeast(ByteReader& in)
{
    // Start of image: 0xFF bytes, then 0xD8; the caller has seen that.
    while (in.Next() == 0xFF) {
    }
    // Segments until the frame header. Bytes other than 0xFF between
    // segments are passed over, as the decoder does.
    for (bool first = true;; first = false) {
        int byte = in.Next();
        while (!first && byte >= 0 && byte != 0xFF) {
            byte = in.Next();
        }
        if (byte != 0xFF) {
            return kNoBound;
        }
        int marker = in.Next();
        while (marker == 0xFF) {
            marker = in.Next();
        }
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            const std::int64_t segmentLength = in.Next16BigEndian();
            const unsigned precision = in.Byte();
            const std::int64_t height = in.Next16BigEndian();
            const std::int64_t width = in.Next16BigEndian();
            const std::int64_t components = in.Byte();
            if (precision != 8 || (components != 1 && components != 3 && components != 4) ||
                segmentLength != 8 + 3 * components || !FitsTheDecoder(width, height, components)) {
                return kNoBound;
            }
            std::int64_t sampling[4][2] = {};
            std::int64_t maxH = 1;
            std::int64_t maxV = 1;
            for (std::int64_t i = 0; i < components; ++i) {
                in.Byte();
                const unsigned factors = in.Byte();
                in.Byte();
                sampling[i][0] = factors >> 4;
                sampling[i][1] = factors & 15;
                if (sampling[i][0] < 1 || sampling[i][0] > 4 || sampling[i][1] < 1 || sampling[i][1] > 4) {
                    return kNoBound;
                }
                maxH = std::max(maxH, sampling[i][0]);
                maxV = std::max(maxV, sampling[i][1]);
            }
            std::int64_t blocks = 0;
            for (std::int64_t i = 0; i < components; ++i) {
                if (maxH % sampling[i][0] != 0 || maxV % sampling[i][1] != 0) {
                    return kNoBound;
                }
                blocks += CeilDiv(CeilDiv(width * sampling[i][0], maxH), 8) *
                          CeilDiv(CeilDiv(height * sampling[i][1], maxV), 8);
            }
            const std::int64_t bitsPerBlock = marker == 0xC2 ? 1 : 2;
            return in.Position() + CeilDiv(blocks * bitsPerBlock, 8);
        }
        // Tables, restart interval, application data and comments come
        // with a length; any other marker here the decoder refuses.
        if (marker != 0xC4 && marker != 0xDB && marker != 0xDD && marker != 0xFE && (marker < 0xE0 || marker > 0xEF)) {
            return kNoBound;
        }
        const std::int64_t length = in.Next16BigEndian();
        if (length < 2) {
            return kNoBound;
        }
        in.Skip(length - 2);
    }
}

// TGA: after the header, the image ID and the colour map, each pixel (or
// colour index) whole, or in RLE packets of at most 128 pixels for one
// packet byte and one pixel.
std::int64_t TgaLeast(ByteReader& in)
{
    const std::int64_t idLength = in.Byte();
    const bool indexed = in.Byte() == 1;
    const unsigned imageType = in.Byte();
    const std::int64_t mapStart = in.Next16LittleEndian();
    const std::int64_t mapLength = in.Next16LittleEndian();
    const unsigned mapBits = in.Byte();
    in.Skip(4);
    const std::int64_t width = in.Next16LittleEndian();
    const std::int64_t height = in.Next16LittleEndian();
    const unsigned bits = in.Byte();
    const bool runLength = imageType >= 8;
    const bool grey = imageType == 3 || imageType == 11;
    // Components in the decoded image, and whether a pixel is stored as
    // 16 bits of RGB.
    const unsigned componentBits = indexed ? mapBits : bits;
    const bool rgb16 = componentBits == 15 || (componentBits == 16 && (indexed || !grey));
    const std::int64_t components = componentBits == 8 ? 1 : componentBits == 16 && grey && !indexed ? 2
                                    : rgb16 || componentBits == 24                                ? 3
                                                                                                  : 4;
    if (!FitsTheDecoder(width, height, components) || (indexed && mapLength == 0)) {
        return kNoBound;
    }
    std::int64_t dataStart = 18 + idLength;
    std::int64_t pixelBytes = rgb16 ? 2 : components;
    if (indexed) {
        // The decoder skips the colour map's first index as a byte count.
        dataStart += mapStart + mapLength * (rgb16 ? 2 : components);
        pixelBytes = bits == 8 ? 1 : 2;
    }
    const std::int64_t pixels = width * height;
    return dataStart + (runLength ? CeilDiv(pixels, 128) * (1 + pixelBytes) : pixels * pixelBytes);
}

}  // namespace

bool IsSoftimagePic(const std::uint8_t* start, std::size_t size)
{
    return size >= 92 && std::memcmp(start, "\x53\x80\xF6\x34", 4) == 0 && std::memcmp(start + 88, "PICT", 4) == 0;
}

std::int64_t LeastFileSize(ByteReader& in, bool signatureTests)
{
    const Start start(in);
    // The decoder's order of tests: the signatures first, then JPEG, PGM/PPM
    // and HDR, whose tests need only a byte or two, and TGA last.
    if (signatureTests) {
        if (start.Has(0, "\x89PNG\r\n\x1A\n")) {
            return PngLeast(in);
        }
        if (IsBmp(start)) {
            return BmpLeast(in);
        }
        if (start.Has(0, "GIF8") && (start.At(4) == '7' || start.At(4) == '9') && start.At(5) == 'a') {
            return GifLeast(in);
        }
        if (start.Has(0, "8BPS")) {
            return PsdLeast(in);
        }
        if (IsSoftimagePic(start.bytes, start.size)) {
            return PicLeast(in);
        }
    }
    if (start.At(0) == 0xFF) {
        std::size_t i = 1;
        while (i < start.size && start.At(i) == 0xFF) {
            ++i;
        }
        if (start.At(i) == 0xD8) {
            return JpegLeast(in);
        }
    }
    if (start.At(0) == 'P' && (start.At(1) == '5' || start.At(1) == '6')) {
        return PnmLeast(in);
    }
    if (start.Has(0, "#?RADIANCE\n") || start.Has(0, "#?RGBE\n")) {
        return HdrLeast(in);
    }
    return IsTga(start) ? TgaLeast(in) : kNoBound;
}
