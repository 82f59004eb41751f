#include "DecoderGuard.h"

#include "BmpHeader.h"
#include "ByteReader.h"
#include "LeastFileSize.h"
#include "PnmHeader.h"
#include "PngUnfilter.h"
#include "ZlibInflate.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

const char* const kNoPaletteEntryReason = "palette index out of range";

namespace {

// Walks the tables of one DHT segment the way the decoder does (table after
// table while the segment's length lasts). A table of more than 256 codes
// would be written past its end; one whose codes of some length do not fit
// in that many bits (more codes than the code space has room for) would
// make the decoder look up symbols past the table. Returns the reason for
// the first such table, or nullptr.
const char* DhtSegmentProblem(ByteReader& in)
{
    long remaining = static_cast<long>(in.Next16BigEndian()) - 2;
    while (remaining > 0) {
        if (in.Next() < 0) {
            return nullptr;
        }
        int counts[16];
        long codes = 0;
        for (int& count : counts) {
            const int byte = in.Next();
            count = byte < 0 ? 0 : byte;
            codes += count;
        }
        if (codes > 256) {
            return "bad DHT header";
        }
        // Canonical codes: each length's codes follow the last code of the
        // length before, shifted left by one.
        unsigned long code = 0;
        for (int length = 1; length <= 16; ++length) {
            if (counts[length - 1] > 0) {
                code += static_cast<unsigned long>(counts[length - 1]);
                if (code - 1 >= (1ul << length)) {
                    return "bad code lengths";
                }
            }
            code <<= 1;
        }
        in.Skip(codes);
        remaining -= 17 + codes;
    }
    return nullptr;
}

const char* JpegTableProblem(ByteReader& in)
{
    int byte = in.Next();
    if (byte != 0xFF) {
        return nullptr;
    }
    while (byte == 0xFF) {
        byte = in.Next();
    }
    if (byte != 0xD8) {
        return nullptr;
    }
    // Segments are skipped by their length; between them, in the scans'
    // entropy-coded data, every 0xFF is followed by a stuffed 0 or by a marker.
    // Markers without a length: restarts and start of image. The decoder
    // reads nothing after the first end of image, so neither does the check:
    // whatever follows it cannot make the decoder fail.
    for (byte = in.Next(); byte >= 0;) {
        if (byte != 0xFF) {
            byte = in.NextEqualTo(0xFF);
            continue;
        }
        int marker = in.Next();
        while (marker == 0xFF) {
            marker = in.Next();
        }
        if (marker < 0) {
            break;
        }
        if (marker == 0xD9) {
            break;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            byte = in.Next();
            continue;
        }
        if (marker == 0xC4) {
            if (const char* problem = DhtSegmentProblem(in)) {
                return problem;
            }
        } else {
            in.Skip(static_cast<long>(in.Next16BigEndian()) - 2);
        }
        byte = in.Next();
    }
    return nullptr;
}

const char* PnmNumberProblem(ByteReader& in)
{
    const int p = in.Next();
    const int kind = in.Next();
    if (p != 'P' || (kind != '5' && kind != '6')) {
        return nullptr;
    }
    return ReadPnmHeader(in).overflow ? "integer parse overflow" : nullptr;
}

// A file shorter than the image its header declares needs.
const char* ShortFileProblem(ByteReader& in, std::int64_t size, bool signatureTests = true)
{
    return size < LeastFileSize(in, signatureTests) ? "truncated" : nullptr;
}

// The decoder reads its input through a buffer of 128 bytes and, after each
// test of a format, goes back to the start of what that buffer holds. Its
// tests before JPEG's read less than the buffer. Its JPEG test passes every
// 0xFF byte at the start; when they fill the buffer, it has been refilled
// from further on, and from then on the decoder reads the input from where
// the last refill began: the last multiple of 128 that the run of 0xFF
// reached. Where the input ends inside that refill, the rest of the buffer
// still holds bytes of the run before it, which the decoder reads as if the
// input went on with them. The JPEG, and the formats it tests after JPEG
// (PGM/PPM, HDR, TGA), are read from there.
constexpr std::int64_t kDecoderBuffer = 128;

struct DecoderStart {
    std::int64_t origin = 0;  // where the decoder's stream begins in the input
    std::int64_t stale = 0;   // bytes of 0xFF it reads after the input's end
};

// Where the decoder reads from once its JPEG test is done with `in`, an
// input of `end` bytes, read from its first byte. An input of nothing but
// 0xFF is taken as read from its start: the decoder finds no format in it
// either way.
DecoderStart WhereTheDecoderReads(ByteReader& in, std::int64_t end)
{
    std::int64_t run = 0;
    while (in.Next() == 0xFF) {
        ++run;
    }
    DecoderStart start;
    if (run < kDecoderBuffer || run >= end) {
        return start;
    }
    start.origin = run / kDecoderBuffer * kDecoderBuffer;
    start.stale = std::max<std::int64_t>(0, kDecoderBuffer - (end - start.origin));
    return start;
}

std::int64_t FileSize(std::FILE* file)
{
#ifdef _WIN32
    struct _stat64 info;
    return _fstat64(_fileno(file), &info) == 0 ? info.st_size : -1;
#else
    struct stat info;
    return fstat(fileno(file), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
#endif
}

// The chunks of a PNG walked as the decoder walks them when it loads one:
// each chunk's length and type, then its data and CRC passed. The chunks it
// knows by name are the critical ones it reads and CgBI; an ancillary chunk
// (bit 5 of the first type byte set) it passes unread.
bool MayNameAChunk(ByteReader& in)
{
    static const int kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const int byte : kSignature) {
        if (in.Next() != byte) {
            return false;
        }
    }
    const auto type = [](const char (&name)[5]) {
        return (std::uint32_t{static_cast<unsigned char>(name[0])} << 24) |
               (std::uint32_t{static_cast<unsigned char>(name[1])} << 16) |
               (std::uint32_t{static_cast<unsigned char>(name[2])} << 8) | static_cast<unsigned char>(name[3]);
    };
    const std::uint32_t known[] = {type("CgBI"), type("IHDR"), type("PLTE"), type("IDAT")};
    const std::uint32_t end = type("IEND");
    constexpr std::uint32_t kAncillary = std::uint32_t{1} << 29;
    for (;;) {
        const std::uint32_t length = in.Next32BigEndian();
        const std::uint32_t chunk = in.Next32BigEndian();
        if (in.AtEnd() || length > 0x7FFFFFFFu) {
            return true;
        }
        if (chunk == end) {
            return false;
        }
        if ((chunk & kAncillary) == 0 && std::find(std::begin(known), std::end(known), chunk) == std::end(known)) {
            return true;
        }
        in.Skip(std::int64_t{length} + 4);
    }
}

// Whether palette indices of `depth` bits (1, 2, 4 or 8; from the most
// significant bits of each byte down) are `entries` or more: each byte full
// of indices looked up in a table, a row's last byte, whose low bits may be
// no index, taken apart.
class IndexCheck {
public:
    IndexCheck(unsigned depth, std::uint32_t entries) : depth(depth), entries(entries)
    {
        for (unsigned byte = 0; byte < 256; ++byte) {
            wholeBytePast[byte] = Past(byte, 8 / depth);
        }
    }

    bool WholeBytePast(std::uint8_t byte) const { return wholeBytePast[byte]; }

    // Whether one of the first `count` indices of `byte` is past the entries.
    bool Past(unsigned byte, unsigned count) const
    {
        const unsigned mask = (1u << depth) - 1;
        for (unsigned k = 1; k <= count; ++k) {
            if (((byte >> (8 - depth * k)) & mask) >= entries) {
                return true;
            }
        }
        return false;
    }

    // A row of `width` indices.
    bool RowHasIndexPast(const std::uint8_t* row, std::uint32_t width) const
    {
        const std::size_t bits = std::size_t{width} * depth;
        const std::size_t wholeBytes = bits / 8;
        if (std::any_of(row, row + wholeBytes, [this](std::uint8_t byte) { return wholeBytePast[byte]; })) {
            return true;
        }
        return bits % 8 != 0 && Past(row[wholeBytes], static_cast<unsigned>(bits % 8 / depth));
    }

private:
    unsigned depth;
    std::uint32_t entries;
    bool wholeBytePast[256];
};

// The decoder's palette for a BMP of 1, 4 or 8 bits a pixel is an array of
// 256 entries on its stack, of which it fills only those the file holds
// (BmpHeader::PaletteEntries); a pixel whose index has no entry takes its
// colour from whatever that memory held, so the image would differ from
// run to run. Such a file is refused. A palette of 2^bits entries (or more)
// covers every index and is passed without reading the pixels; a shorter
// one has the pixel data walked as the decoder reads it (rows from the
// pixel data's offset, each padded to four bytes, an index's bits from the
// most significant down, the bits after a row's last pixel unused). A
// palette that the offset leaves no room for at all (a negative count,
// which the decoder reads as none) leaves every pixel without an entry.
// Files the decoder refuses before it reads their pixels are left to it,
// with its own reasons. A file that ends inside the header, and a short
// palette whose pixel data is cut short, give "truncated": the decoder
// would take the missing indices from fillings (see DecodeImage) that may
// lie past the palette.
const char* PaletteProblem(ByteReader& in)
{
    if (in.Next() != 'B' || in.Next() != 'M') {
        return nullptr;
    }
    in.Rewind();
    const BmpHeader header = ReadBmpHeader(in);
    const unsigned bits = header.bits;
    // Compression 1 and 2 (RLE), 3 (bit fields, for 16 and 32 bits only) and
    // from 4 up the decoder refuses; it reads the field as a signed int, so
    // values from 2^31 up pass as if they were none.
    const bool compressionPasses = header.compression == 0 || header.compression >= 0x80000000u;
    if (!IsBmpHeaderSize(static_cast<std::uint32_t>(header.headerSize)) || header.dataOffset < 0 ||
        header.planes != 1 || !compressionPasses || (bits != 1 && bits != 4 && bits != 8)) {
        return nullptr;
    }
    // The decoder's limits on the size, and on the bytes of the image it
    // allocates: three components, or four when a 108- or 124-byte header
    // whose compression it does not know gives an alpha mask.
    constexpr std::int64_t kMaxDimension = 1 << 24;
    const std::int64_t width = header.width;
    const std::int64_t height = header.height < 0 ? -header.height : header.height;
    const std::int64_t components = (header.compression != 0 && header.alphaMask != 0) ? 4 : 3;
    if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension ||
        components * width * height > INT32_MAX) {
        return nullptr;
    }
    const std::int64_t entries = header.PaletteEntries();
    if (entries == 0 || entries > 256) {
        return nullptr;
    }
    // A file that ends inside its header: the decoder took the missing
    // fields for zeros.
    const std::int64_t headerEnd = 14 + header.headerSize;
    if (in.Position() < headerEnd) {
        in.Skip(headerEnd - 1 - in.Position());
        in.Next();
    }
    if (in.AtEnd()) {
        return "truncated";
    }
    if (entries < 0) {
        return kNoPaletteEntryReason;
    }
    if (entries >= (std::int64_t{1} << bits)) {
        return nullptr;
    }
    // A byte's indices, and for the last byte of a row the row's remaining
    // ones.
    const IndexCheck check(bits, static_cast<std::uint32_t>(entries));
    const std::int64_t perByte = 8 / bits;
    const std::int64_t rowBytes = (width + perByte - 1) / perByte;
    const std::int64_t lastPixels = width - (rowBytes - 1) * perByte;
    const std::int64_t padding = (4 - rowBytes % 4) % 4;
    in.Skip(header.dataOffset - in.Position());
    // Each row read in pieces of at most a block, its last byte apart.
    std::uint8_t block[1 << 14];
    for (std::int64_t row = 0; row < height; ++row) {
        for (std::int64_t left = rowBytes - 1; left > 0;) {
            const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(left, sizeof block));
            if (in.Read(block, wanted) < wanted) {
                return "truncated";
            }
            for (std::size_t i = 0; i < wanted; ++i) {
                if (check.WholeBytePast(block[i])) {
                    return kNoPaletteEntryReason;
                }
            }
            left -= static_cast<std::int64_t>(wanted);
        }
        const int last = in.Next();
        if (last < 0) {
            return "truncated";
        }
        if (check.Past(static_cast<unsigned>(last), static_cast<unsigned>(lastPixels))) {
            return kNoPaletteEntryReason;
        }
        in.Skip(padding);
    }
    return nullptr;
}

// A PNG read as the decoder reads it through DecodeImage's callbacks: byte
// by byte (the header, PLTE, tRNS) from a buffer it fills 128 bytes at a
// time, and a block (image data, a skip) longer than what is left in the
// buffer straight from the input, after which the buffer is empty. A chunk length from 2^31 up, which the decoder passes on
// to its skip as a negative count, passes only what is left in the buffer.
class DecoderPngStream {
public:
    explicit DecoderPngStream(ByteReader& in) : in(in) {}

    // Whether a byte the decoder read so far was past the end of the input
    // (it reads zeros there).
    bool Missing() const { return missing; }

    unsigned Next8()
    {
        if (position == bufferEnd) {
            bufferEnd = position + kBufferSize;
        }
        ++position;
        const int byte = in.Next();
        missing = missing || byte < 0;
        return byte < 0 ? 0 : static_cast<unsigned>(byte);
    }

    std::uint32_t Next32()
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value = (value << 8) | Next8();
        }
        return value;
    }

    // Passes `count` bytes that the decoder reads one at a time.
    void PassBytes(std::uint32_t count)
    {
        for (std::uint32_t i = 0; i < count; ++i) {
            Next8();
        }
    }

    // The decoder's skip of `length` bytes (a chunk's length field).
    void Skip(std::uint32_t length)
    {
        if (length >= 0x80000000u) {
            in.Skip(bufferEnd - position);
            position = bufferEnd;
            return;
        }
        Pass(length);
        in.Skip(length);
    }

    // Reads `count` bytes to the end of `out`, as the decoder reads a block;
    // `out` grows a piece at a time, so that a length the file does not
    // hold costs no more memory than the file.
    void Append(std::vector<std::uint8_t>& out, std::uint32_t count)
    {
        Pass(count);
        constexpr std::size_t kPiece = std::size_t{1} << 20;
        for (std::size_t left = count; left > 0 && !missing;) {
            const std::size_t piece = std::min(left, kPiece);
            const std::size_t start = out.size();
            out.resize(start + piece);
            missing = in.Read(out.data() + start, piece) < piece;
            left -= piece;
        }
    }

private:
    static constexpr std::int64_t kBufferSize = 128;

    void Pass(std::int64_t count)
    {
        position += count;
        bufferEnd = std::max(bufferEnd, position);
    }

    ByteReader& in;
    // Where the decoder is in the input, and where its buffer's bytes end.
    // After it has checked the signature it starts again from the first
    // 128 bytes that it had read.
    std::int64_t position = 0;
    std::int64_t bufferEnd = kBufferSize;
    bool missing = false;
};

// What the chunks of a paletted PNG give the decoder by the time it meets
// IEND, for the decoders that reach it.
struct PalettedPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned depth = 0;
    bool interlaced = false;
    bool zlibHeader = true;      // false after a CgBI chunk: bare deflate
    std::uint32_t entries = 0;   // palette entries set: the longest PLTE's
    std::vector<std::uint8_t> imageData;
};

constexpr std::uint32_t PngType(const char (&name)[5])
{
    return (std::uint32_t{static_cast<unsigned char>(name[0])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(name[1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(name[2])} << 8) | static_cast<unsigned char>(name[3]);
}

// Walks a PNG's chunks as the decoder does when it loads one, as far as
// IEND. False when the file is no PNG, not paletted, or one the decoder
// refuses before it looks at the pixels (with its own reasons): a header it
// does not take, a chunk out of place, a PLTE or tRNS of a length it
// refuses, image data without a palette or adding up past 2^31 - 1, an
// unknown critical chunk, or a byte it reads past the end (it reads zeros
// there, which make an unknown chunk at the latest).
bool WalkPalettedPng(ByteReader& in, PalettedPng& png)
{
    DecoderPngStream stream(in);
    static const unsigned kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const unsigned byte : kSignature) {
        if (stream.Next8() != byte) {
            return false;
        }
    }
    constexpr std::uint32_t kAncillary = std::uint32_t{1} << 29;
    bool header = false;
    std::uint32_t paletteLength = 0;
    std::uint64_t imageDataSize = 0;
    for (;;) {
        const std::uint32_t length = stream.Next32();
        const std::uint32_t type = stream.Next32();
        if (stream.Missing()) {
            return false;
        }
        if (type == PngType("CgBI")) {
            png.zlibHeader = false;
            stream.Skip(length);
        } else if (!header && type != PngType("IHDR")) {
            return false;
        } else if (type == PngType("IHDR")) {
            if (header || length != 13) {
                return false;
            }
            header = true;
            png.width = stream.Next32();
            png.height = stream.Next32();
            png.depth = stream.Next8();
            const unsigned colour = stream.Next8();
            const unsigned compression = stream.Next8();
            const unsigned filter = stream.Next8();
            const unsigned interlace = stream.Next8();
            constexpr std::uint32_t kMaxDimension = 1u << 24;
            if (png.width > kMaxDimension || png.height > kMaxDimension || colour != 3 ||
                (png.depth != 1 && png.depth != 2 && png.depth != 4 && png.depth != 8) || compression != 0 ||
                filter != 0 || interlace > 1 || png.width == 0 || png.height == 0 ||
                (1u << 30) / png.width / 4 < png.height) {
                return false;
            }
            png.interlaced = interlace == 1;
        } else if (type == PngType("PLTE")) {
            if (length > 256 * 3 || length % 3 != 0) {
                return false;
            }
            // A later PLTE overwrites the first entries; those past it keep
            // the colours an earlier one gave them.
            paletteLength = length / 3;
            png.entries = std::max(png.entries, paletteLength);
            stream.PassBytes(length);
        } else if (type == PngType("tRNS")) {
            if (!png.imageData.empty() || paletteLength == 0 || length > paletteLength) {
                return false;
            }
            stream.PassBytes(length);
        } else if (type == PngType("IDAT")) {
            imageDataSize += length;
            if (paletteLength == 0 || imageDataSize > INT32_MAX) {
                return false;
            }
            stream.Append(png.imageData, length);
        } else if (type == PngType("IEND")) {
            return !png.imageData.empty() && !stream.Missing();
        } else if ((type & kAncillary) == 0) {
            return false;
        } else {
            stream.Skip(length);
        }
        stream.Next32();  // the CRC, which the decoder does not check
        if (stream.Missing()) {
            return false;
        }
    }
}

// The decoder keeps a PNG's palette in an array of 256 entries on its stack
// and sets only those its PLTE chunks give (the longest one's count); an
// index past them takes its colour from whatever that memory held. When the
// entries cover fewer than the 2^depth indices, the image data is inflated,
// each interlace pass's rows unfiltered, and every pixel's index compared
// with the entries. Files the decoder refuses for something it meets first
// (in the chunks, the inflated stream, too few bytes for the image, a filter
// type past 4 in any pass) keep its reasons.
const char* PngPaletteProblem(ByteReader& in, DecoderInflater inflate)
{
    PalettedPng png;
    if (!WalkPalettedPng(in, png) || png.entries >= (1u << png.depth)) {
        return nullptr;
    }
    // Adam7's passes: where each starts and how far apart its pixels lie;
    // the decoder reads them one after the other, each row a filter byte
    // and its indices.
    struct Interlace {
        std::uint32_t x, y, dx, dy;
    };
    static const Interlace kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    static const Interlace kWhole[1] = {{0, 0, 1, 1}};
    struct Rows {
        std::uint32_t width, height;
        std::size_t rowBytes;
    };
    std::vector<Rows> passes;
    std::size_t imageBytes = 0;
    const Interlace* const first = png.interlaced ? kAdam7 : kWhole;
    for (const Interlace* pass = first; pass != first + (png.interlaced ? 7 : 1); ++pass) {
        const std::uint32_t width = png.width > pass->x ? (png.width - pass->x + pass->dx - 1) / pass->dx : 0;
        const std::uint32_t height = png.height > pass->y ? (png.height - pass->y + pass->dy - 1) / pass->dy : 0;
        if (width != 0 && height != 0) {
            passes.push_back({width, height, (std::size_t{width} * png.depth + 7) / 8});
            imageBytes += (passes.back().rowBytes + 1) * height;
        }
    }
    // The fast path's inflater gives the decoder's bytes when it succeeds on
    // a stream that makes the image's bytes and no more; any other stream
    // (one that makes more, a bare deflate stream after CgBI, one it leaves
    // to the decoder) goes through the decoder's own inflater, whose first
    // guess at the size (it only decides how the buffer grows) is its own.
    struct Free {
        void operator()(std::uint8_t* block) const { std::free(block); }
    };
    std::unique_ptr<std::uint8_t, Free> inflated(static_cast<std::uint8_t*>(std::malloc(imageBytes)));
    std::size_t inflatedSize = imageBytes;
    if (!inflated || !png.zlibHeader ||
        !InflateZlibExactly(png.imageData.data(), png.imageData.size(), inflated.get(), imageBytes)) {
        const std::size_t guess = (std::size_t{png.width} * png.depth + 7) / 8 * png.height + png.height;
        inflated.reset(inflate(png.imageData.data(), png.imageData.size(), guess, png.zlibHeader, inflatedSize));
        if (!inflated) {
            return nullptr;
        }
    }
    png.imageData = {};
    if (inflatedSize < imageBytes) {
        return nullptr;  // "not enough pixels"
    }
    const IndexCheck check(png.depth, png.entries);
    bool indexPast = false;
    std::uint8_t* rows = inflated.get();
    for (const Rows& pass : passes) {
        if (!UnfilterImage(rows, pass.rowBytes, pass.height, 1)) {
            return nullptr;  // "invalid filter"
        }
        for (std::uint32_t r = 0; r < pass.height && !indexPast; ++r) {
            indexPast = check.RowHasIndexPast(rows + r * pass.rowBytes, pass.width);
        }
        rows += (pass.rowBytes + 1) * pass.height;
    }
    return indexPast ? kNoPaletteEntryReason : nullptr;
}

// The headers the decoder mishandles: a JPEG's Huffman tables, a PGM/PPM
// header's numbers.
const char* HeaderProblem(ByteReader& in)
{
    if (const char* problem = JpegTableProblem(in)) {
        return problem;
    }
    in.Rewind();
    return PnmNumberProblem(in);
}

// Each check reads from the first byte. `size` is the input's length, -1
// when unknown. The file is checked as it is, and then, where the decoder
// reads it from further on, as the decoder reads it (only its tests from
// JPEG's on see that stream).
const char* Refusal(ByteReader& in, std::int64_t size)
{
    if (const char* problem = HeaderProblem(in)) {
        return problem;
    }
    in.Rewind();
    if (size < 0) {
        return PaletteProblem(in);
    }
    if (const char* problem = ShortFileProblem(in, size)) {
        return problem;
    }
    in.Rewind();
    if (const char* problem = PaletteProblem(in)) {
        return problem;
    }
    in.Rewind();
    const DecoderStart start = WhereTheDecoderReads(in, size);
    if (start.origin == 0) {
        return nullptr;
    }
    in.View(start.origin, size, 0xFF, start.stale);
    in.Rewind();
    if (const char* problem = HeaderProblem(in)) {
        return problem;
    }
    in.Rewind();
    return ShortFileProblem(in, size - start.origin + start.stale, false);
}

}  // namespace

const char* DecoderRefusal(std::FILE* file)
{
    ByteReader in(file);
    return Refusal(in, FileSize(file));
}

const char* DecoderRefusal(const std::uint8_t* data, std::size_t size)
{
    ByteReader in(data, size);
    return Refusal(in, static_cast<std::int64_t>(size));
}

const char* PngPaletteRefusal(std::FILE* file, DecoderInflater inflate)
{
    ByteReader in(file);
    return PngPaletteProblem(in, inflate);
}

const char* PngPaletteRefusal(const std::uint8_t* data, std::size_t size, DecoderInflater inflate)
{
    ByteReader in(data, size);
    return PngPaletteProblem(in, inflate);
}

bool DecoderMayNameAChunk(std::FILE* file)
{
    ByteReader in(file);
    return MayNameAChunk(in);
}

bool DecoderMayNameAChunk(const std::uint8_t* data, std::size_t size)
{
    ByteReader in(data, size);
    return MayNameAChunk(in);
}
