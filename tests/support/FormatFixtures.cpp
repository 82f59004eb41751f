#include "FormatFixtures.h"

#include "PngBytes.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

void PutByte(std::string& out, unsigned value)
{
    out.push_back(static_cast<char>(value & 0xFF));
}

void PutLittle16(std::string& out, unsigned value)
{
    PutByte(out, value);
    PutByte(out, value >> 8);
}

void PutLittle32(std::string& out, std::uint32_t value)
{
    PutLittle16(out, value & 0xFFFF);
    PutLittle16(out, value >> 16);
}

void PutBig16(std::string& out, unsigned value)
{
    PutByte(out, value >> 8);
    PutByte(out, value);
}

void PutBig32(std::string& out, std::uint32_t value)
{
    PutBig16(out, value >> 16);
    PutBig16(out, value & 0xFFFF);
}

void Require(bool condition, const char* what)
{
    if (!condition) {
        throw std::invalid_argument(what);
    }
}

// The image's pixels as RGBA, whatever its component count.
std::array<std::uint8_t, 4> Rgba(const Image& image, int x, int y)
{
    const std::uint8_t* p = image.Pixel(x, y);
    switch (image.components) {
    case 1: return {p[0], p[0], p[0], 255};
    case 2: return {p[0], p[0], p[0], p[1]};
    case 3: return {p[0], p[1], p[2], 255};
    default: return {p[0], p[1], p[2], p[3]};
    }
}

// An image's colours in the order they first appear, and each pixel's index
// among them, rows top first.
struct IndexedColours {
    std::vector<std::array<std::uint8_t, 3>> palette;
    std::vector<std::uint8_t> indices;
};

// Throws with `what` when the image has more than `most` colours (256 at the
// most).
IndexedColours IndexColours(const Image& image, std::size_t most, const char* what)
{
    IndexedColours indexed;
    std::map<std::array<std::uint8_t, 3>, std::uint8_t> indexOf;
    indexed.indices.reserve(static_cast<std::size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const auto rgba = Rgba(image, x, y);
            const std::array<std::uint8_t, 3> rgb = {rgba[0], rgba[1], rgba[2]};
            // Most pixels repeat the one before; the look-up is for the rest.
            if (!indexed.indices.empty() && rgb == indexed.palette[indexed.indices.back()]) {
                indexed.indices.push_back(indexed.indices.back());
                continue;
            }
            auto found = indexOf.find(rgb);
            if (found == indexOf.end()) {
                Require(indexed.palette.size() < most, what);
                found = indexOf.emplace(rgb, static_cast<std::uint8_t>(indexed.palette.size())).first;
                indexed.palette.push_back(rgb);
            }
            indexed.indices.push_back(found->second);
        }
    }
    return indexed;
}

// Splits items 0 to count - 1 into runs of equal neighbours (2 to maxRun
// items; `same(a, b)` tells) and stretches of other items (1 to maxLiteral),
// in order, handing each to `run(first, length)` or `literal(first, length)`:
// the one shape of every run-length coding written here.
template <typename Same, typename Run, typename Literal>
void SplitRuns(std::size_t count, std::size_t maxRun, std::size_t maxLiteral, Same same, Run run, Literal literal)
{
    std::size_t i = 0;
    while (i < count) {
        std::size_t length = 1;
        while (i + length < count && length < maxRun && same(i, i + length)) {
            ++length;
        }
        if (length >= 2) {
            run(i, length);
            i += length;
            continue;
        }
        while (i + length < count && length < maxLiteral && !(i + length + 1 < count && same(i + length, i + length + 1))) {
            ++length;
        }
        literal(i, length);
        i += length;
    }
}

// PackBits, as TIFF and Photoshop use it: a run of 2 to 128 equal bytes as
// 257 - length and the byte, anything else as literals (length - 1, then up
// to 128 bytes).
std::string PackBits(const std::vector<std::uint8_t>& bytes)
{
    std::string out;
    SplitRuns(
        bytes.size(), 128, 128, [&](std::size_t a, std::size_t b) { return bytes[a] == bytes[b]; },
        [&](std::size_t first, std::size_t length) {
            PutByte(out, 257 - static_cast<unsigned>(length));
            PutByte(out, bytes[first]);
        },
        [&](std::size_t first, std::size_t length) {
            PutByte(out, static_cast<unsigned>(length - 1));
            out.append(reinterpret_cast<const char*>(bytes.data() + first), length);
        });
    return out;
}

// The GIF code stream's bit packing: codes of varying width, least
// significant bit first, cut into sub-blocks of up to 255 bytes.
class LzwBits {
public:
    void Put(unsigned code, int width)
    {
        buffer |= static_cast<std::uint64_t>(code) << filled;
        filled += width;
        while (filled >= 8) {
            bytes.push_back(static_cast<char>(buffer & 0xFF));
            buffer >>= 8;
            filled -= 8;
        }
    }

    std::string SubBlocks()
    {
        if (filled > 0) {
            bytes.push_back(static_cast<char>(buffer & 0xFF));
            filled = 0;
        }
        std::string out;
        for (std::size_t start = 0; start < bytes.size(); start += 255) {
            const std::size_t length = std::min<std::size_t>(255, bytes.size() - start);
            PutByte(out, static_cast<unsigned>(length));
            out.append(bytes, start, length);
        }
        return out;
    }

private:
    std::uint64_t buffer = 0;
    int filled = 0;
    std::string bytes;
};

// The LZW stream of `indices` with the given minimum code size, as the
// decoder reads it: after the k-th code since a clear, its table holds
// clear + 1 + k entries, and when that reaches the next power of two (below
// 4096) its codes widen by a bit. The encoder keeps in step, and clears the
// table instead of adding entry 4096.
std::string LzwCodes(const std::vector<std::uint8_t>& indices, int minimumCodeSize)
{
    const unsigned clear = 1u << minimumCodeSize;
    LzwBits bits;
    // The code of each string in the table by its prefix's code and its last
    // index; 0 where there is none (the table's codes start past the clear
    // code).
    std::vector<std::uint16_t> table(4096 * 256, 0);
    int width = minimumCodeSize + 1;
    unsigned sinceClear = 0;
    bits.Put(clear, width);
    // Emits one code and widens as the decoder will; true when the next
    // entry would pass the 12-bit table and a clear must come.
    auto emit = [&](unsigned code) {
        bits.Put(code, width);
        ++sinceClear;
        const unsigned decoderEntries = clear + 1 + sinceClear;
        if (decoderEntries == (1u << width) && decoderEntries <= 0x0FFF) {
            ++width;
        }
        return decoderEntries >= 4096;
    };
    unsigned prefix = indices.front();
    for (std::size_t i = 1; i < indices.size(); ++i) {
        const unsigned next = indices[i];
        std::uint16_t& entry = table[prefix * 256 + next];
        if (entry != 0) {
            prefix = entry;
            continue;
        }
        if (emit(prefix)) {
            bits.Put(clear, width);
            std::fill(table.begin(), table.end(), std::uint16_t{0});
            width = minimumCodeSize + 1;
            sinceClear = 0;
        } else {
            entry = static_cast<std::uint16_t>(clear + 1 + sinceClear);
        }
        prefix = next;
    }
    emit(prefix);
    bits.Put(clear + 1, width);
    return bits.SubBlocks();
}

// A JPEG Huffman table segment: code counts by length, then the symbols in
// code order.
std::string JpegHuffmanTable(unsigned tableClassAndId, const std::vector<int>& counts,
                             const std::vector<unsigned>& symbols)
{
    std::string out = "\xFF\xC4";
    PutBig16(out, static_cast<unsigned>(2 + 1 + 16 + symbols.size()));
    PutByte(out, tableClassAndId);
    for (std::size_t i = 0; i < 16; ++i) {
        PutByte(out, i < counts.size() ? static_cast<unsigned>(counts[i]) : 0);
    }
    for (const unsigned symbol : symbols) {
        PutByte(out, symbol);
    }
    return out;
}

// The offset just past a JPEG marker segment's length field and content.
std::size_t SegmentEnd(const std::string& bytes, std::size_t marker)
{
    return marker + 2 + (static_cast<unsigned char>(bytes[marker + 2]) << 8) +
           static_cast<unsigned char>(bytes[marker + 3]);
}

}  // namespace

FormatFile PnmFile(const Image& image, int maximumValue)
{
    Require(image.components == 1 || image.components == 3, "PnmFile: needs a grey or RGB image");
    Require(maximumValue == 255 || maximumValue == 65535, "PnmFile: maximum value 255 or 65535");
    FormatFile file;
    file.bytes = std::string(image.components == 1 ? "P5" : "P6") + "\n# a comment\n" + std::to_string(image.width) +
                 " " + std::to_string(image.height) + "\n" + std::to_string(maximumValue) + "\n";
    file.dataStart = file.bytes.size();
    for (const std::uint8_t value : image.bytes) {
        if (maximumValue == 65535) {
            PutBig16(file.bytes, value * 257u);
        } else {
            PutByte(file.bytes, value);
        }
    }
    file.dataEnd = file.bytes.size();
    return file;
}

FormatFile TgaFile(const Image& image, bool rle)
{
    Require(image.components != 2, "TgaFile: grey with alpha is not written");
    Require(image.width >= 1 && image.height >= 1 && image.width <= 0xFFFF && image.height <= 0xFFFF,
            "TgaFile: size out of range");
    const bool grey = image.components == 1;
    FormatFile file;
    std::string& out = file.bytes;
    PutByte(out, 0);                                    // no image ID
    PutByte(out, 0);                                    // no colour map
    PutByte(out, (grey ? 3 : 2) + (rle ? 8 : 0));       // grey or true colour
    out.append(5, '\0');                                // colour map specification
    PutLittle16(out, 0);                                // x origin
    PutLittle16(out, 0);                                // y origin
    PutLittle16(out, static_cast<unsigned>(image.width));
    PutLittle16(out, static_cast<unsigned>(image.height));
    PutByte(out, static_cast<unsigned>(8 * image.components));
    PutByte(out, 0x20 | (image.components == 4 ? 8 : 0));  // top row first; alpha bits
    file.dataStart = out.size();

    const std::size_t size = static_cast<std::size_t>(image.components);
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
    auto pixel = [&](std::size_t i) {
        std::string stored(reinterpret_cast<const char*>(image.bytes.data() + i * size), size);
        if (size >= 3) {
            std::swap(stored[0], stored[2]);  // BGR(A)
        }
        return stored;
    };
    auto same = [&](std::size_t a, std::size_t b) {
        return std::memcmp(image.bytes.data() + a * size, image.bytes.data() + b * size, size) == 0;
    };
    if (!rle) {
        for (std::size_t i = 0; i < count; ++i) {
            out += pixel(i);
        }
    } else {
        SplitRuns(
            count, 128, 128, same,
            [&](std::size_t first, std::size_t length) {
                PutByte(out, 0x80 | static_cast<unsigned>(length - 1));
                out += pixel(first);
            },
            [&](std::size_t first, std::size_t length) {
                PutByte(out, static_cast<unsigned>(length - 1));
                for (std::size_t k = 0; k < length; ++k) {
                    out += pixel(first + k);
                }
            });
    }
    file.dataEnd = out.size();
    return file;
}

FormatFile TgaColourMappedFile(const Image& image)
{
    Require(image.components == 3, "TgaColourMappedFile: needs an RGB image");
    const IndexedColours indexed = IndexColours(image, 256, "TgaColourMappedFile: more than 256 colours");
    const auto& palette = indexed.palette;
    FormatFile file;
    std::string& out = file.bytes;
    PutByte(out, 0);  // no image ID
    PutByte(out, 1);  // a colour map
    PutByte(out, 1);  // colour-mapped, uncompressed
    PutLittle16(out, 0);
    PutLittle16(out, static_cast<unsigned>(palette.size()));
    PutByte(out, 24);
    PutLittle16(out, 0);
    PutLittle16(out, 0);
    PutLittle16(out, static_cast<unsigned>(image.width));
    PutLittle16(out, static_cast<unsigned>(image.height));
    PutByte(out, 8);
    PutByte(out, 0x20);  // top row first
    for (const auto& rgb : palette) {
        PutByte(out, rgb[2]);
        PutByte(out, rgb[1]);
        PutByte(out, rgb[0]);
    }
    file.dataStart = out.size();
    out.append(indexed.indices.begin(), indexed.indices.end());
    file.dataEnd = out.size();
    return file;
}

FormatFile PsdFile(const Image& image, bool rle, int bitsPerChannel)
{
    Require(image.components >= 3, "PsdFile: needs an RGB or RGBA image");
    Require(bitsPerChannel == 8 || (bitsPerChannel == 16 && !rle), "PsdFile: 8 bits, or 16 uncompressed");
    const int channels = image.components;
    FormatFile file;
    std::string& out = file.bytes;
    out += "8BPS";
    PutBig16(out, 1);  // version
    out.append(6, '\0');
    PutBig16(out, static_cast<unsigned>(channels));
    PutBig32(out, static_cast<std::uint32_t>(image.height));
    PutBig32(out, static_cast<std::uint32_t>(image.width));
    PutBig16(out, static_cast<unsigned>(bitsPerChannel));
    PutBig16(out, 3);  // RGB
    PutBig32(out, 0);  // colour mode data
    PutBig32(out, 0);  // image resources
    PutBig32(out, 0);  // layers and masks
    PutBig16(out, rle ? 1 : 0);
    file.dataStart = out.size();

    std::vector<std::vector<std::uint8_t>> rows;  // channel by channel, row by row
    for (int c = 0; c < channels; ++c) {
        for (int y = 0; y < image.height; ++y) {
            std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width));
            const std::uint8_t* pixel = image.Pixel(0, y) + c;
            for (std::uint8_t& byte : row) {
                byte = *pixel;
                pixel += channels;
            }
            rows.push_back(std::move(row));
        }
    }
    if (!rle) {
        for (const auto& row : rows) {
            for (const std::uint8_t value : row) {
                if (bitsPerChannel == 16) {
                    PutBig16(out, value * 257u);
                } else {
                    PutByte(out, value);
                }
            }
        }
    } else {
        std::vector<std::string> packed;
        for (const auto& row : rows) {
            packed.push_back(PackBits(row));
            PutBig16(out, static_cast<unsigned>(packed.back().size()));
        }
        for (const std::string& row : packed) {
            out += row;
        }
    }
    file.dataEnd = out.size();
    return file;
}

FormatFile HdrFile(const Image& image, bool rle)
{
    Require(image.components == 3, "HdrFile: needs an RGB image");
    Require(!rle || (image.width >= 8 && image.width < 32768), "HdrFile: RLE needs a width of 8 to 32767");
    FormatFile file;
    std::string& out = file.bytes;
    out = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(image.height) + " +X " +
          std::to_string(image.width) + "\n";
    file.dataStart = out.size();
    // The decoder gives a channel f in [0, 1] as 255 * f^(1/2.2); with the
    // exponent byte 129 a mantissa m stands for m / 128, so 128 is 1.0.
    std::array<std::uint8_t, 256> mantissa{};
    for (std::size_t v = 0; v < mantissa.size(); ++v) {
        mantissa[v] = static_cast<std::uint8_t>(std::lround(std::pow(static_cast<double>(v) / 255.0, 2.2) * 128));
    }
    auto rgbe = [&](int x, int y) {
        const std::uint8_t* p = image.Pixel(x, y);
        std::array<std::uint8_t, 4> value{};
        bool any = false;
        for (std::size_t c = 0; c < 3; ++c) {
            value[c] = mantissa[p[c]];
            any = any || value[c] != 0;
        }
        value[3] = any ? 129 : 0;
        return value;
    };
    for (int y = 0; y < image.height; ++y) {
        std::vector<std::array<std::uint8_t, 4>> row;
        for (int x = 0; x < image.width; ++x) {
            row.push_back(rgbe(x, y));
        }
        if (!rle) {
            for (const auto& value : row) {
                out.append(reinterpret_cast<const char*>(value.data()), value.size());
            }
            continue;
        }
        PutByte(out, 2);
        PutByte(out, 2);
        PutBig16(out, static_cast<unsigned>(image.width));
        for (std::size_t plane = 0; plane < 4; ++plane) {
            std::vector<std::uint8_t> bytes;
            for (const auto& value : row) {
                bytes.push_back(value[plane]);
            }
            // Runs of 2 to 127 as 128 + length and the byte; the rest in
            // dumps of up to 128 bytes.
            SplitRuns(
                bytes.size(), 127, 128, [&](std::size_t a, std::size_t b) { return bytes[a] == bytes[b]; },
                [&](std::size_t first, std::size_t length) {
                    PutByte(out, 128 + static_cast<unsigned>(length));
                    PutByte(out, bytes[first]);
                },
                [&](std::size_t first, std::size_t length) {
                    PutByte(out, static_cast<unsigned>(length));
                    out.append(reinterpret_cast<const char*>(bytes.data() + first), length);
                });
        }
    }
    file.dataEnd = out.size();
    return file;
}

FormatFile PicFile(const Image& image)
{
    Require(image.components >= 3, "PicFile: needs an RGB or RGBA image");
    Require(image.width <= 0xFFFF && image.height <= 0xFFFF, "PicFile: size out of range");
    const bool alpha = image.components == 4;
    FormatFile file;
    std::string& out = file.bytes;
    out = std::string("\x53\x80\xF6\x34", 4);
    out += std::string("\x40\x50\x00\x00", 4);  // version 3.25 as a float
    out += std::string(80, '\0');                // comment
    out += "PICT";
    PutBig16(out, static_cast<unsigned>(image.width));
    PutBig16(out, static_cast<unsigned>(image.height));
    out += std::string("\x3F\x80\x00\x00", 4);  // pixel ratio 1.0
    PutBig16(out, 3);                            // both fields
    PutBig16(out, 0);
    // One packet: not chained, 8 bits, mixed RLE, the channels it holds.
    const unsigned mask = 0xE0u | (alpha ? 0x10u : 0u);
    PutByte(out, 0);
    PutByte(out, 8);
    PutByte(out, 2);
    PutByte(out, mask);
    file.dataStart = out.size();
    const std::size_t size = alpha ? 4 : 3;
    for (int y = 0; y < image.height; ++y) {
        auto value = [&](std::size_t x) {
            return std::string(reinterpret_cast<const char*>(image.Pixel(static_cast<int>(x), y)), size);
        };
        SplitRuns(
            static_cast<std::size_t>(image.width), 65535, 128,
            [&](std::size_t a, std::size_t b) {
                return std::memcmp(image.Pixel(static_cast<int>(a), y), image.Pixel(static_cast<int>(b), y), size) == 0;
            },
            [&](std::size_t first, std::size_t length) {
                if (length <= 128) {
                    PutByte(out, 127 + static_cast<unsigned>(length));
                } else {
                    PutByte(out, 128);
                    PutBig16(out, static_cast<unsigned>(length));
                }
                out += value(first);
            },
            [&](std::size_t first, std::size_t length) {
                PutByte(out, static_cast<unsigned>(length - 1));
                for (std::size_t k = 0; k < length; ++k) {
                    out += value(first + k);
                }
            });
    }
    file.dataEnd = out.size();
    return file;
}

FormatFile BmpFile(const Image& image, int bitsPerPixel)
{
    Require(image.components == 1 || image.components == 3 || (image.components == 4 && bitsPerPixel == 32),
            "BmpFile: needs a grey or RGB image (RGBA at 32 bits)");
    Require(bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 24 || bitsPerPixel == 32,
            "BmpFile: 1, 4, 8, 24 or 32 bits a pixel");
    const bool indexed = bitsPerPixel <= 8;
    const IndexedColours colours =
        indexed ? IndexColours(image, std::size_t{1} << bitsPerPixel, "BmpFile: too many colours for the palette")
                : IndexedColours();
    const auto& palette = colours.palette;
    const std::size_t rowBytes = (static_cast<std::size_t>(image.width) * static_cast<std::size_t>(bitsPerPixel) + 7) / 8;
    const std::size_t padding = (4 - rowBytes % 4) % 4;
    const std::uint32_t dataOffset = static_cast<std::uint32_t>(14 + 40 + 4 * palette.size());
    const std::uint32_t dataSize = static_cast<std::uint32_t>((rowBytes + padding) * image.height);
    FormatFile file;
    std::string& out = file.bytes;
    out += "BM";
    PutLittle32(out, dataOffset + dataSize);
    PutLittle32(out, 0);
    PutLittle32(out, dataOffset);
    PutLittle32(out, 40);
    PutLittle32(out, static_cast<std::uint32_t>(image.width));
    PutLittle32(out, static_cast<std::uint32_t>(image.height));  // positive: bottom row first
    PutLittle16(out, 1);
    PutLittle16(out, static_cast<unsigned>(bitsPerPixel));
    PutLittle32(out, 0);  // no compression
    PutLittle32(out, dataSize);
    PutLittle32(out, 2835);
    PutLittle32(out, 2835);
    PutLittle32(out, static_cast<std::uint32_t>(palette.size()));
    PutLittle32(out, 0);
    for (const auto& rgb : palette) {
        PutByte(out, rgb[2]);
        PutByte(out, rgb[1]);
        PutByte(out, rgb[0]);
        PutByte(out, 0);
    }
    file.dataStart = out.size();
    for (int y = image.height - 1; y >= 0; --y) {
        std::string row(rowBytes, '\0');
        for (int x = 0; x < image.width; ++x) {
            const auto rgba = Rgba(image, x, y);
            if (indexed) {
                // Indices packed from the most significant bit down.
                const unsigned index = colours.indices[static_cast<std::size_t>(y) * image.width + x];
                const std::size_t bit = static_cast<std::size_t>(x) * static_cast<std::size_t>(bitsPerPixel);
                const unsigned shift = 8 - static_cast<unsigned>(bitsPerPixel) - static_cast<unsigned>(bit % 8);
                row[bit / 8] = static_cast<char>(static_cast<unsigned char>(row[bit / 8]) | (index << shift));
                continue;
            }
            const std::size_t at = static_cast<std::size_t>(x) * static_cast<std::size_t>(bitsPerPixel / 8);
            row[at] = static_cast<char>(rgba[2]);
            row[at + 1] = static_cast<char>(rgba[1]);
            row[at + 2] = static_cast<char>(rgba[0]);
            if (bitsPerPixel == 32) {
                row[at + 3] = static_cast<char>(rgba[3]);
            }
        }
        out += row;
        file.dataEnd = out.size();
        out.append(padding, '\0');
    }
    return file;
}

FormatFile LzwGifFile(const Image& image)
{
    Require(image.components >= 3, "LzwGifFile: needs a colour image");
    Require(image.width >= 1 && image.height >= 1 && image.width <= 0xFFFF && image.height <= 0xFFFF,
            "LzwGifFile: size out of range");
    if (image.components == 4) {
        for (std::size_t alpha = 3; alpha < image.bytes.size(); alpha += 4) {
            Require(image.bytes[alpha] == 255, "LzwGifFile: transparency is not written");
        }
    }
    IndexedColours indexed = IndexColours(image, 256, "LzwGifFile: more than 256 colours");
    auto& palette = indexed.palette;
    const auto& indices = indexed.indices;
    int paletteBits = 1;
    while ((1u << paletteBits) < palette.size()) {
        ++paletteBits;
    }
    palette.resize(std::size_t{1} << paletteBits, {0, 0, 0});

    FormatFile file;
    std::string& out = file.bytes;
    out += "GIF89a";
    PutLittle16(out, static_cast<unsigned>(image.width));
    PutLittle16(out, static_cast<unsigned>(image.height));
    PutByte(out, 0xF0 | static_cast<unsigned>(paletteBits - 1));  // global palette
    PutByte(out, 0);
    PutByte(out, 0);
    for (const auto& rgb : palette) {
        out.append(reinterpret_cast<const char*>(rgb.data()), rgb.size());
    }
    out += ',';
    PutLittle16(out, 0);
    PutLittle16(out, 0);
    PutLittle16(out, static_cast<unsigned>(image.width));
    PutLittle16(out, static_cast<unsigned>(image.height));
    PutByte(out, 0);
    const int minimumCodeSize = std::max(2, paletteBits);
    PutByte(out, static_cast<unsigned>(minimumCodeSize));
    file.dataStart = out.size();
    out += LzwCodes(indices, minimumCodeSize);
    file.dataEnd = out.size();
    PutByte(out, 0);  // end of the image data
    out += ';';
    return file;
}

FormatFile DenseWhiteJpegFile(int width, int height, bool progressive)
{
    Require(width >= 1 && height >= 1 && width <= 0xFFFF && height <= 0xFFFF, "DenseWhiteJpegFile: size out of range");
    FormatFile file;
    std::string& out = file.bytes;
    out = "\xFF\xD8";
    // One quantisation table: 16 for DC, 1 for the rest (all zero anyway).
    out += "\xFF\xDB";
    PutBig16(out, 67);
    PutByte(out, 0);
    PutByte(out, 16);
    out.append(63, '\x01');
    // DC: category 0 is "0", category 7 is "10"; AC: end of block is "0".
    // No code is all ones, as the format asks. The tables come before the
    // frame header, so that only the scan header lies between it and the
    // coded blocks.
    out += JpegHuffmanTable(0x00, {1, 1}, {0, 7});
    out += JpegHuffmanTable(0x10, {1}, {0x00});
    // Baseline or progressive frame, one grey component, no subsampling.
    out += progressive ? "\xFF\xC2" : "\xFF\xC0";
    PutBig16(out, 11);
    PutByte(out, 8);
    PutBig16(out, static_cast<unsigned>(height));
    PutBig16(out, static_cast<unsigned>(width));
    PutByte(out, 1);
    PutByte(out, 1);
    PutByte(out, 0x11);
    PutByte(out, 0);
    out += "\xFF\xDA";
    PutBig16(out, 8);
    PutByte(out, 1);
    PutByte(out, 1);
    PutByte(out, 0x00);
    PutByte(out, 0);
    PutByte(out, progressive ? 0 : 63);  // a progressive file's one scan: DC only
    PutByte(out, 0);
    file.dataStart = out.size();
    // First block: "10", then 64 in 7 bits, then (baseline) end of block:
    // 1010000000. Every other block: "0" (no DC change) and, baseline, "0"
    // (end of block). The last byte is padded with ones.
    const std::uint64_t blocks = static_cast<std::uint64_t>((width + 7) / 8) * static_cast<std::uint64_t>((height + 7) / 8);
    const std::uint64_t perBlock = progressive ? 1 : 2;
    const std::uint64_t bits = 8 + perBlock + perBlock * (blocks - 1);
    std::string data(static_cast<std::size_t>((bits + 7) / 8), '\0');
    data[0] = '\xA0';
    if (bits % 8 != 0) {
        data.back() = static_cast<char>(static_cast<unsigned char>(data.back()) | (0xFFu >> (bits % 8)));
    }
    out += data;
    file.dataEnd = out.size();
    out += "\xFF\xD9";
    return file;
}

FormatFile WhitePngFile(int width, int height, bool interlaced)
{
    Require(width >= 1 && height >= 1, "WhitePngFile: size out of range");
    // The rows' widths and count: the image's, or those of Adam7's seven
    // passes (first column and row, then the steps between them).
    std::vector<std::pair<std::int64_t, std::int64_t>> passes;
    if (!interlaced) {
        passes.emplace_back(width, height);
    } else {
        const int adam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& pass : adam7) {
            const std::int64_t columns = width > pass[0] ? (width - pass[0] + pass[2] - 1) / pass[2] : 0;
            const std::int64_t rows = height > pass[1] ? (height - pass[1] + pass[3] - 1) / pass[3] : 0;
            if (columns > 0 && rows > 0) {
                passes.emplace_back(columns, rows);
            }
        }
    }
    z_stream stream{};
    if (deflateInit(&stream, 9) != Z_OK) {
        throw std::runtime_error("WhitePngFile: deflateInit failed");
    }
    std::string compressed;
    std::vector<unsigned char> chunk(1 << 16);
    for (std::size_t p = 0; p < passes.size(); ++p) {
        std::string row(static_cast<std::size_t>(passes[p].first) + 1, '\xFF');
        row[0] = '\0';  // no filter
        for (std::int64_t y = 0; y < passes[p].second; ++y) {
            stream.next_in = reinterpret_cast<Bytef*>(row.data());
            stream.avail_in = static_cast<uInt>(row.size());
            const bool last = p + 1 == passes.size() && y + 1 == passes[p].second;
            const int flush = last ? Z_FINISH : Z_NO_FLUSH;
            int result = Z_OK;
            do {
                stream.next_out = chunk.data();
                stream.avail_out = static_cast<uInt>(chunk.size());
                result = deflate(&stream, flush);
                compressed.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - stream.avail_out);
            } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
        }
    }
    deflateEnd(&stream);

    std::string header;
    PutBig32(header, static_cast<std::uint32_t>(width));
    PutBig32(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x00\x00\x00", 4);  // 8-bit grey
    header.push_back(interlaced ? '\x01' : '\x00');
    FormatFile file;
    file.bytes = std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header);
    file.dataStart = file.bytes.size() + 8;
    file.bytes += PngChunk("IDAT", compressed);
    file.dataEnd = file.bytes.size() - 4;
    file.bytes += PngChunk("IEND", "");
    return file;
}

FormatFile LocateData(ImageFormat format, const std::string& bytes)
{
    FormatFile file;
    file.bytes = bytes;
    file.dataEnd = bytes.size();
    switch (format) {
    case ImageFormat::Jpeg: {
        const std::size_t scan = bytes.find("\xFF\xDA");
        Require(scan != std::string::npos, "LocateData: no JPEG scan");
        file.dataStart = SegmentEnd(bytes, scan);
        file.dataEnd = bytes.size() - 2;  // before EOI
        break;
    }
    case ImageFormat::Png: {
        const std::size_t first = bytes.find("IDAT");
        const std::size_t end = bytes.rfind("IEND");
        Require(first != std::string::npos && end != std::string::npos, "LocateData: no PNG IDAT");
        file.dataStart = first + 4;
        file.dataEnd = end - 4 - 4;  // before the last IDAT's CRC and IEND's length
        break;
    }
    case ImageFormat::Gif: {
        // A WriteGif file: header, screen, 256 colours, descriptor, code size.
        file.dataStart = 6 + 7 + 3 * 256 + 10 + 1;
        file.dataEnd = bytes.size() - 2;  // before the block terminator and 0x3B
        break;
    }
    default: throw std::invalid_argument("LocateData: only JPEG, PNG and GIF");
    }
    return file;
}
