#include "DecoderGuard.h"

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
    return size < 0 ? nullptr : ShortFileProblem(in, size);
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
