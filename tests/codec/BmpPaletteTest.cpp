// Paletted BMPs whose palette holds fewer entries than their bits can index.
// The decoder keeps its palette in memory it does not clear and fills only
// the entries the file holds, so a pixel whose index has no entry would take
// its colour from whatever that memory held: such a file is refused, in
// every header variant the decoder reads. A file whose indices all have
// entries decodes to its palette's colours, as before. Each file is decoded
// twice, after the stack the decoder runs on has been filled with 0x00 and
// then with 0xFF, and must give the same result both times, and from a
// pipe.
#include "DecoderGuard.h"
#include "LoaderFixture.h"
#include "PaletteFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

void Put16(std::string& out, unsigned value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// Entry i of the test palettes; none is white.
std::uint8_t Channel(unsigned index, unsigned channel)
{
    return static_cast<std::uint8_t>((index * (7 + 6 * channel) + 1 + channel) % 250);
}

struct Bmp {
    unsigned headerSize = 40;
    unsigned bits = 8;
    unsigned entries = 0;          // palette entries in the file
    std::uint32_t coloursUsed = 0;  // the header's count of them (0: 2^bits)
    int width = 0;
    int height = 0;                // negative: rows top first
    std::vector<unsigned> indices;  // top row first
    unsigned char spare = 0;        // the value of unused bits and padding
    std::uint32_t compression = 0;
    std::uint32_t alphaMask = 0;    // in a 108- or 124-byte header

    int Rows() const { return height < 0 ? -height : height; }

    std::string Bytes() const
    {
        std::string header;
        Put32(header, headerSize);
        if (headerSize == 12) {
            Put16(header, static_cast<unsigned>(width));
            Put16(header, static_cast<unsigned>(height));
            Put16(header, 1);
            Put16(header, bits);
        } else {
            Put32(header, static_cast<std::uint32_t>(width));
            Put32(header, static_cast<std::uint32_t>(height));
            Put16(header, 1);
            Put16(header, bits);
            Put32(header, compression);
            Put32(header, 0);  // image size
            Put32(header, 2835);
            Put32(header, 2835);
            Put32(header, coloursUsed);
            Put32(header, 0);
            if (headerSize >= 108) {
                header.append(12, '\0');  // red, green and blue masks
                Put32(header, alphaMask);
            }
            header.resize(headerSize, '\0');
        }
        for (unsigned i = 0; i < entries; ++i) {
            header += static_cast<char>(Channel(i, 2));
            header += static_cast<char>(Channel(i, 1));
            header += static_cast<char>(Channel(i, 0));
            if (headerSize != 12) {
                header += '\0';
            }
        }
        const std::size_t rowBytes = (static_cast<std::size_t>(width) * bits + 7) / 8;
        const std::size_t paddedRow = (rowBytes + 3) / 4 * 4;
        std::string pixels;
        for (int r = 0; r < Rows(); ++r) {
            const int y = height < 0 ? r : Rows() - 1 - r;
            std::string row(paddedRow, static_cast<char>(spare));
            std::fill_n(row.begin(), rowBytes, '\0');
            for (int x = 0; x < width; ++x) {
                const std::size_t bit = static_cast<std::size_t>(x) * bits;
                const unsigned shift = 8 - bits - bit % 8;
                row[bit / 8] = static_cast<char>(static_cast<unsigned char>(row[bit / 8]) |
                                                 (indices[static_cast<std::size_t>(y) * width + x] << shift));
            }
            // The bits after the row's last pixel.
            const std::size_t usedBits = static_cast<std::size_t>(width) * bits % 8;
            if (usedBits != 0) {
                row[rowBytes - 1] = static_cast<char>(static_cast<unsigned char>(row[rowBytes - 1]) |
                                                      (spare & (0xFFu >> usedBits)));
            }
            pixels += row;
        }
        std::string file = "BM";
        Put32(file, static_cast<std::uint32_t>(14 + header.size() + pixels.size()));
        Put32(file, 0);
        Put32(file, static_cast<std::uint32_t>(14 + header.size()));
        return file + header + pixels;
    }

    // The colours the decoder gives: each index's entry, of the `entries`
    // entries that it reads.
    std::vector<std::uint8_t> Colours() const
    {
        std::vector<std::uint8_t> colours;
        for (const unsigned index : indices) {
            for (unsigned channel = 0; channel < 3; ++channel) {
                colours.push_back(Channel(index, channel));
            }
        }
        return colours;
    }
};

const auto kBmpRefusal = [](auto... input) { return DecoderRefusal(input...); };

struct Case {
    const char* name;
    Bmp bmp;
    const char* reason;  // "" when the file decodes to its palette's colours
};

Bmp Make(unsigned headerSize, unsigned bits, unsigned entries, int width, int height, std::vector<unsigned> indices)
{
    Bmp bmp;
    bmp.headerSize = headerSize;
    bmp.bits = bits;
    bmp.entries = entries;
    bmp.coloursUsed = entries;
    bmp.width = width;
    bmp.height = height;
    bmp.indices = std::move(indices);
    return bmp;
}

TEST(BmpPalette, IndicesPastThePaletteAreRefusedAndTheRestDecodeAsBefore)
{
    const Case cases[] = {
        // Each depth with a palette shorter than its bits can index: indices
        // within it, the last of them included, and one index past it.
        {"1-bit-within", Make(40, 1, 1, 9, 3, Indices(27, 0, 1)), ""},
        {"1-bit-past", Make(40, 1, 1, 9, 3, With(Indices(27, 0, 1), [](auto& v) { v[13] = 1; })), kOutOfRange},
        {"4-bit-within", Make(40, 4, 5, 7, 3, Indices(21, 0, 5)), ""},
        {"4-bit-past", Make(40, 4, 5, 7, 3, With(Indices(21, 0, 5), [](auto& v) { v[20] = 5; })), kOutOfRange},
        {"4-bit-past-high-nibble", Make(40, 4, 5, 7, 3, With(Indices(21, 0, 5), [](auto& v) { v[2] = 15; })),
         kOutOfRange},
        {"8-bit-within", Make(40, 8, 17, 5, 4, Indices(20, 0, 17)), ""},
        {"8-bit-past", Make(40, 8, 17, 5, 4, With(Indices(20, 0, 17), [](auto& v) { v[0] = 17; })), kOutOfRange},
        {"8-bit-past-255", Make(40, 8, 17, 5, 4, With(Indices(20, 0, 17), [](auto& v) { v[19] = 255; })),
         kOutOfRange},
        // Full palettes, whose pixels are not read before decoding.
        {"1-bit-full", Make(40, 1, 2, 9, 3, Indices(27, 0, 2)), ""},
        {"4-bit-full", Make(40, 4, 16, 7, 3, Indices(21, 3, 16)), ""},
        {"8-bit-full", Make(40, 8, 256, 5, 4, Indices(20, 240, 256)), ""},
        // The unused bits after a row's last pixel, and the padding, are not
        // indices.
        {"1-bit-spare-bits-set", With(Make(40, 1, 1, 9, 3, Indices(27, 0, 1)), [](Bmp& b) { b.spare = 0xFF; }), ""},
        {"4-bit-spare-nibble-set", With(Make(40, 4, 5, 7, 3, Indices(21, 0, 5)), [](Bmp& b) { b.spare = 0xFF; }), ""},
        {"8-bit-padding-set", With(Make(40, 8, 17, 5, 4, Indices(20, 0, 17)), [](Bmp& b) { b.spare = 0xFF; }), ""},
        // The count that decides is that of the entries before the pixel
        // data, not the header's: 0 (2^bits) or more than the file holds does
        // not make an index past them good, fewer does not make one within
        // them bad.
        {"colours-used-0-past", With(Make(40, 4, 5, 7, 3, Indices(21, 1, 6)), [](Bmp& b) { b.coloursUsed = 0; }),
         kOutOfRange},
        {"colours-used-0-within", With(Make(40, 4, 5, 7, 3, Indices(21, 1, 5)), [](Bmp& b) { b.coloursUsed = 0; }),
         ""},
        {"colours-used-256-past", With(Make(40, 8, 17, 5, 4, Indices(20, 0, 18)), [](Bmp& b) { b.coloursUsed = 256; }),
         kOutOfRange},
        {"colours-used-2-within", With(Make(40, 8, 17, 5, 4, Indices(20, 0, 17)), [](Bmp& b) { b.coloursUsed = 2; }),
         ""},
        // Rows top first.
        {"top-down-within", Make(40, 8, 17, 5, -4, Indices(20, 0, 17)), ""},
        {"top-down-past", Make(40, 8, 17, 5, -4, With(Indices(20, 0, 17), [](auto& v) { v[19] = 17; })), kOutOfRange},
        {"top-down-1-bit-past", Make(40, 1, 1, 9, -3, With(Indices(27, 0, 1), [](auto& v) { v[26] = 1; })),
         kOutOfRange},
        // The other headers: 56, 108 and 124 bytes read like 40.
        {"56-within", Make(56, 4, 5, 7, 3, Indices(21, 0, 5)), ""},
        {"56-past", Make(56, 4, 5, 7, 3, Indices(21, 0, 6)), kOutOfRange},
        {"108-within", Make(108, 8, 17, 5, 4, Indices(20, 0, 17)), ""},
        {"108-past", Make(108, 8, 17, 5, 4, Indices(20, 0, 18)), kOutOfRange},
        {"124-within", Make(124, 1, 1, 9, 3, Indices(27, 0, 1)), ""},
        {"124-past", Make(124, 1, 1, 9, 3, Indices(27, 0, 2)), kOutOfRange},
        // The 12-byte header: the decoder reads four entries fewer than the
        // file holds (it counts them from 12 bytes further on).
        {"12-within", Make(12, 4, 9, 7, 3, Indices(21, 0, 5)), ""},
        {"12-past-the-entries-read", Make(12, 4, 9, 7, 3, Indices(21, 0, 6)), kOutOfRange},
        {"12-8-bit-full-within", Make(12, 8, 256, 5, 4, Indices(20, 230, 252)), ""},
        {"12-8-bit-full-past", Make(12, 8, 256, 5, 4, Indices(20, 240, 256)), kOutOfRange},
        // Two entries after a 12-byte header leave the decoder none: every
        // pixel is past them.
        {"12-1-bit-two-entries", Make(12, 1, 2, 9, 3, Indices(27, 0, 1)), kOutOfRange},
        // A compression value from 2^31 up passes the decoder as none; with
        // a 108-byte header and an alpha mask it gives four components.
        {"compression-2^31-past",
         With(Make(40, 8, 17, 5, 4, Indices(20, 0, 18)), [](Bmp& b) { b.compression = 0x80000000u; }), kOutOfRange},
        {"compression-2^31-alpha-mask-past", With(Make(108, 8, 17, 5, 4, Indices(20, 0, 18)),
                                                  [](Bmp& b) {
                                                      b.compression = 0xFFFFFFFFu;
                                                      b.alphaMask = 0xFF000000u;
                                                  }),
         kOutOfRange},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StackFilledDecode decoded =
            DecodeTwice(dir.File(std::string(c.name) + ".bmp"), c.bmp.Bytes(), kBmpRefusal);
        EXPECT_EQ(decoded.reason, c.reason);
        if (*c.reason == '\0') {
            EXPECT_EQ(decoded.components, 3);
            EXPECT_EQ(decoded.pixels, c.bmp.Colours());
        }
    }
}

// Files the decoder refuses before it reads a pixel keep its own reasons,
// and an offset that leaves no room for a palette at all (the decoder then
// reads none) leaves every pixel without an entry.
TEST(BmpPalette, TheDecodersOwnRefusalsComeFirst)
{
    const Bmp short8 = Make(40, 8, 17, 5, 4, Indices(20, 0, 18));
    const auto withOffset = [](std::string bytes, std::uint32_t offset) {
        std::string field;
        Put32(field, offset);
        return bytes.replace(10, 4, field);
    };
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"rle", With(short8, [](Bmp& b) { b.compression = 1; }).Bytes(), "BMP RLE"},
        {"bit-fields", With(short8, [](Bmp& b) { b.compression = 3; }).Bytes(), "bad BMP"},
        {"two-planes", short8.Bytes().replace(26, 1, 1, '\2'), "bad BMP"},
        {"2-bit", Make(40, 2, 3, 5, 4, Indices(20, 0, 4)).Bytes(), "bad bpp"},
        {"too-wide", Make(40, 8, 17, (1 << 24) + 1, 0, {}).Bytes(), "too large"},
        // No entries: the decoder refuses that.
        {"offset-at-the-header's-end", withOffset(short8.Bytes(), 54), "invalid"},
        {"offset-inside-the-header", withOffset(short8.Bytes(), 50), kOutOfRange},
        {"offset-0", withOffset(short8.Bytes(), 0), kOutOfRange},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeTwice(dir.File(std::string(c.name) + ".bmp"), c.bytes, kBmpRefusal).reason, c.reason);
    }
}

// Where the length check before decoding does not apply (a compression
// value the decoder passes as none, an offset inside the header), a short
// palette's pixel data that the file lacks in part, and a header that the
// file ends inside, are refused as cut short.
TEST(BmpPalette, FilesCutShortAreTruncated)
{
    const Bmp bmp = With(Make(40, 8, 17, 5, 4, Indices(20, 0, 17)), [](Bmp& b) { b.compression = 0x80000000u; });
    const std::string bytes = bmp.Bytes();
    std::string offsetInHeader = Make(108, 1, 1, 9, 3, Indices(27, 0, 1)).Bytes();
    offsetInHeader[10] = 100;
    TempDir dir;
    EXPECT_EQ(DecodeTwice(dir.File("cut.bmp"), bytes.substr(0, bytes.size() - 8), kBmpRefusal).reason, "truncated");
    EXPECT_EQ(DecodeTwice(dir.File("whole.bmp"), bytes, kBmpRefusal).reason, "");
    EXPECT_EQ(DecodeTwice(dir.File("offset-in-header.bmp"), offsetInHeader, kBmpRefusal).reason, kOutOfRange);
    EXPECT_EQ(
        DecodeTwice(dir.File("offset-in-header-cut.bmp"), offsetInHeader.substr(0, 14 + 107), kBmpRefusal).reason,
        "truncated");
    EXPECT_EQ(DecodeTwice(dir.File("offset-in-header-cut-at-the-size.bmp"), offsetInHeader.substr(0, 30), kBmpRefusal)
                  .reason,
              "truncated");
}

}  // namespace
