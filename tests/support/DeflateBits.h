// Deflate streams written bit by bit, for the inflater's tests: the codes
// and matches a test chooses, where a compressor would choose its own.
#pragma once

#include "PngBytes.h"

#include <cstdint>
#include <string>

class BitWriter {
public:
    void Bits(std::uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i) {
            pending |= ((value >> i) & 1u) << used;
            if (++used == 8) {
                bytes.push_back(static_cast<char>(pending));
                pending = 0;
                used = 0;
            }
        }
    }
    // A Huffman code, most significant bit first.
    void Code(std::uint32_t code, int length)
    {
        for (int i = length - 1; i >= 0; --i) {
            Bits((code >> i) & 1u, 1);
        }
    }
    void FixedLiteralLength(int symbol)
    {
        if (symbol < 144) {
            Code(0x30u + static_cast<std::uint32_t>(symbol), 8);
        } else if (symbol < 256) {
            Code(0x190u + static_cast<std::uint32_t>(symbol - 144), 9);
        } else if (symbol < 280) {
            Code(static_cast<std::uint32_t>(symbol - 256), 7);
        } else {
            Code(0xC0u + static_cast<std::uint32_t>(symbol - 280), 8);
        }
    }
    // The zlib stream: header, these blocks, and a 4-byte Adler-32 of `data`.
    std::string Zlib(const std::string& data)
    {
        if (used > 0) {
            bytes.push_back(static_cast<char>(pending));
        }
        const std::uint32_t adler = Adler32(data);
        std::string out = "\x78\x01" + bytes;
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<char>((adler >> shift) & 0xFF));
        }
        return out;
    }

private:
    std::string bytes;
    std::uint32_t pending = 0;
    int used = 0;
};
