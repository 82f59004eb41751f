#include "DecoderGuard.h"

#include "BmpHeader.h"
#include "ByteReader.h"
#include "LeastFileSize.h"
#include "PnmHeader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>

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
            byte = in.Next();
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
const char* ShortFileProblem(ByteReader& in, std::int64_t size)
{
    return size < LeastFileSize(in) ? "truncated" : nullptr;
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
    const char* const noEntryReason = "palette index out of range";
    if (entries < 0) {
        return noEntryReason;
    }
    if (entries >= (std::int64_t{1} << bits)) {
        return nullptr;
    }
    // Whether a byte holds an index past the palette: all of its pixels
    // (`pixels` of them, from the most significant bits), and for the last
    // byte of a row the row's remaining ones.
    const unsigned indexMask = (1u << bits) - 1;
    const auto outOfRange = [&](unsigned byte, std::int64_t pixels) {
        for (std::int64_t k = 1; k <= pixels; ++k) {
            if (((byte >> (8 - bits * k)) & indexMask) >= entries) {
                return true;
            }
        }
        return false;
    };
    const std::int64_t perByte = 8 / bits;
    bool wholeByteOutOfRange[256];
    for (unsigned byte = 0; byte < 256; ++byte) {
        wholeByteOutOfRange[byte] = outOfRange(byte, perByte);
    }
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
                if (wholeByteOutOfRange[block[i]]) {
                    return noEntryReason;
                }
            }
            left -= static_cast<std::int64_t>(wanted);
        }
        const int last = in.Next();
        if (last < 0) {
            return "truncated";
        }
        if (outOfRange(static_cast<unsigned>(last), lastPixels)) {
            return noEntryReason;
        }
        in.Skip(padding);
    }
    return nullptr;
}

// Each check reads from the first byte.
const char* Refusal(ByteReader& in, std::int64_t size)
{
    if (const char* problem = JpegTableProblem(in)) {
        return problem;
    }
    in.Rewind();
    if (const char* problem = PnmNumberProblem(in)) {
        return problem;
    }
    in.Rewind();
    if (size >= 0) {
        if (const char* problem = ShortFileProblem(in, size)) {
            return problem;
        }
        in.Rewind();
    }
    return PaletteProblem(in);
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
