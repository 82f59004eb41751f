#include "DecoderGuard.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>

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
// table while the segment's length lasts); false at the first table of more
// than 256 codes.
bool DhtSegmentFits(ByteReader& in)
{
    long remaining = in.Next16() - 2;
    while (remaining > 0) {
        if (in.Next() < 0) {
            return true;
        }
        long codes = 0;
        for (int length = 0; length < 16; ++length) {
            const int count = in.Next();
            codes += count < 0 ? 0 : count;
        }
        if (codes > 256) {
            return false;
        }
        in.Skip(codes);
        remaining -= 17 + codes;
    }
    return true;
}

bool JpegTablesFit(ByteReader& in)
{
    int byte = in.Next();
    if (byte != 0xFF) {
        return true;
    }
    while (byte == 0xFF) {
        byte = in.Next();
    }
    if (byte != 0xD8) {
        return true;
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
            if (!DhtSegmentFits(in)) {
                return false;
            }
        } else {
            in.Skip(in.Next16() - 2);
        }
        byte = in.Next();
    }
    return true;
}

bool PnmNumbersFit(ByteReader& in)
{
    const int p = in.Next();
    const int kind = in.Next();
    if (p != 'P' || (kind != '5' && kind != '6')) {
        return true;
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
                return false;
            }
            c = in.Next();
        }
    }
    return true;
}

using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

FileHandle OpenForReading(const std::string& path)
{
    return FileHandle(std::fopen(path.c_str(), "rb"), std::fclose);
}

// Each check reads from the first byte: a file is rewound for it.
template <typename Check>
bool FileFits(std::FILE* file, Check check)
{
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        return true;
    }
    ByteReader in(file);
    return check(in);
}

const char* Refusal(bool jpegFits, bool pnmFits)
{
    if (!jpegFits) {
        return "bad DHT header";
    }
    if (!pnmFits) {
        return "integer parse overflow";
    }
    return nullptr;
}

}  // namespace

bool JpegHuffmanTablesFit(const std::string& path)
{
    const FileHandle file = OpenForReading(path);
    return !file || FileFits(file.get(), JpegTablesFit);
}

bool PnmHeaderNumbersFit(const std::string& path)
{
    const FileHandle file = OpenForReading(path);
    return !file || FileFits(file.get(), PnmNumbersFit);
}

const char* DecoderRefusal(std::FILE* file)
{
    return Refusal(FileFits(file, JpegTablesFit), FileFits(file, PnmNumbersFit));
}

const char* DecoderRefusal(const std::string& path)
{
    const FileHandle file = OpenForReading(path);
    return file ? DecoderRefusal(file.get()) : nullptr;
}

const char* DecoderRefusal(const std::uint8_t* data, std::size_t size)
{
    ByteReader jpeg(data, size);
    ByteReader pnm(data, size);
    return Refusal(JpegTablesFit(jpeg), PnmNumbersFit(pnm));
}
