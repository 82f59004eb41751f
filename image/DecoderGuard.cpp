#include "DecoderGuard.h"

#include <climits>
#include <cstdint>
#include <cstdio>

namespace {

// Reads an open file from its current position through a buffer, or bytes
// in memory, one byte at a time; -1 at the end.
class ByteReader {
public:
    explicit ByteReader(std::FILE* file) : file(file), bytes(buffer) {}
    ByteReader(const std::uint8_t* data, std::size_t size) : bytes(data), filled(size) {}

    int Next()
    {
        if (position == filled) {
            if (file == nullptr) {
                return -1;
            }
            filled = std::fread(buffer, 1, sizeof buffer, file);
            bytes = buffer;
            position = 0;
            if (filled == 0) {
                return -1;
            }
        }
        return bytes[position++];
    }

    void Skip(long count)
    {
        while (count-- > 0 && Next() >= 0) {
        }
    }

    // A big-endian 16-bit value; the decoder reads missing bytes as 0.
    long Next16()
    {
        const int high = Next();
        const int low = Next();
        return ((high < 0 ? 0 : high) << 8) | (low < 0 ? 0 : low);
    }

private:
    std::FILE* file = nullptr;
    std::uint8_t buffer[1 << 16];
    const std::uint8_t* bytes;
    std::size_t filled = 0;
    std::size_t position = 0;
};

// Walks the tables of one DHT segment the way the decoder does (table after
// table while the segment's length lasts). A table of more than 256 codes
// would be written past its end; one whose codes of some length do not fit
// in that many bits (more codes than the code space has room for) would
// make the decoder look up symbols past the table. Returns the reason for
// the first such table, or nullptr.
const char* DhtSegmentProblem(ByteReader& in)
{
    long remaining = in.Next16() - 2;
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
    // Markers without a length: restarts, start and end of image.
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
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {
            byte = in.Next();
            continue;
        }
        if (marker == 0xC4) {
            if (const char* problem = DhtSegmentProblem(in)) {
                return problem;
            }
        } else {
            in.Skip(in.Next16() - 2);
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
    // Width, height and maximum value, each after white space and comments
    // (from '#' to the end of the line), as the decoder reads them.
    int c = in.Next();
    for (int number = 0; number < 3; ++number) {
        for (;;) {
            while (c == ' ' || (c >= '\t' && c <= '\r')) {
                c = in.Next();
            }
            if (c != '#') {
                break;
            }
            while (c >= 0 && c != '\n' && c != '\r') {
                c = in.Next();
            }
        }
        long long value = 0;
        while (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            if (value > INT_MAX) {
                return "integer parse overflow";
            }
            c = in.Next();
        }
    }
    return nullptr;
}

using Check = const char* (*)(ByteReader&);

// Each check reads from the first byte: a file is rewound for it.
const char* CheckFile(std::FILE* file, Check check)
{
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        return nullptr;
    }
    ByteReader in(file);
    return check(in);
}

}  // namespace

const char* DecoderRefusal(std::FILE* file)
{
    const char* problem = CheckFile(file, JpegTableProblem);
    return problem != nullptr ? problem : CheckFile(file, PnmNumberProblem);
}

const char* DecoderRefusal(const std::uint8_t* data, std::size_t size)
{
    ByteReader jpeg(data, size);
    if (const char* problem = JpegTableProblem(jpeg)) {
        return problem;
    }
    ByteReader pnm(data, size);
    return PnmNumberProblem(pnm);
}
