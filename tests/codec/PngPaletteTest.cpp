// Paletted PNGs whose PLTE holds fewer entries than their bit depth can
// index. The decoder keeps its palette in stack memory it does not clear
// and sets only the entries the PLTE gives, so a pixel whose index has no
// entry would take its colour from whatever that memory held: such a file
// is refused, at every bit depth, interlaced or not, whether the PNG fast
// path decodes it or the check before the decoder has to inflate it. A file
// whose indices all have entries decodes to its palette's colours, as
// before. Each file is decoded twice, after the stack the decoder runs on
// has been filled with 0x00 and then with 0xFF, and must give the same
// result both times, and from a pipe.
#include "DecoderGuard.h"
#include "PaletteFiles.h"
#include "PngBytes.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// Entry i of the palette that the k-th PLTE chunk of a test file gives; none
// is white.
std::uint8_t Channel(unsigned index, unsigned channel, unsigned plte = 0)
{
    return static_cast<std::uint8_t>((index * (7 + 6 * channel) + 1 + channel + 50 * plte) % 250);
}

std::uint8_t Alpha(unsigned index)
{
    return static_cast<std::uint8_t>(255 - 3 * index);
}

struct Adam7Pass {
    std::uint32_t x, y, dx, dy;
};
constexpr Adam7Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

struct Png {
    unsigned depth = 8;
    std::vector<unsigned> plteLengths;  // one PLTE chunk of each length, in order
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool interlaced = false;
    std::vector<unsigned> indices;  // top row first
    unsigned alphaEntries = 0;      // a tRNS chunk for the first entries
    int imageDataParts = 1;         // IDAT chunks the stream is cut into
    unsigned char spare = 0;        // the value of the bits after a row's last index
    std::string extraInflated;      // bytes the stream gives after the image's
    bool appleChunk = false;        // a CgBI chunk first, and the stream bare deflate

    std::uint32_t Entries() const
    {
        unsigned entries = 0;
        for (const unsigned length : plteLengths) {
            entries = std::max(entries, length);
        }
        return entries;
    }

    // One pass's rows (or the whole image's), each a filter byte and its
    // packed indices, the rows filtered with every filter in turn.
    std::string PassRows(const Adam7Pass& pass) const
    {
        const std::uint32_t w = width > pass.x ? (width - pass.x + pass.dx - 1) / pass.dx : 0;
        const std::uint32_t h = height > pass.y ? (height - pass.y + pass.dy - 1) / pass.dy : 0;
        if (w == 0 || h == 0) {
            return "";
        }
        const std::size_t rowBytes = (std::size_t{w} * depth + 7) / 8;
        std::string rows;
        for (std::uint32_t r = 0; r < h; ++r) {
            std::string row(rowBytes, '\0');
            for (std::uint32_t i = 0; i < w; ++i) {
                const std::size_t pixel = std::size_t{pass.y + r * pass.dy} * width + pass.x + i * pass.dx;
                const std::size_t bit = std::size_t{i} * depth;
                row[bit / 8] = static_cast<char>(static_cast<unsigned char>(row[bit / 8]) |
                                                 (indices[pixel] << (8 - depth - bit % 8)));
            }
            const std::size_t usedBits = std::size_t{w} * depth % 8;
            if (usedBits != 0) {
                row.back() = static_cast<char>(static_cast<unsigned char>(row.back()) | (spare & (0xFFu >> usedBits)));
            }
            rows += row;
        }
        return FilterRows(rows, static_cast<std::uint32_t>(rowBytes), h, 1, kMixedFilters);
    }

    std::string Inflated() const
    {
        std::string data;
        if (interlaced) {
            for (const Adam7Pass& pass : kAdam7) {
                data += PassRows(pass);
            }
        } else {
            data = PassRows({0, 0, 1, 1});
        }
        return data + extraInflated;
    }

    std::string Bytes() const
    {
        std::string png = PngSignatureAndHeader(width, height, static_cast<int>(depth), 3, interlaced ? 1 : 0);
        if (appleChunk) {
            png.insert(8, PngChunk("CgBI", std::string(4, '\0')));
        }
        for (std::size_t k = 0; k < plteLengths.size(); ++k) {
            std::string palette;
            for (unsigned i = 0; i < plteLengths[k]; ++i) {
                for (unsigned channel = 0; channel < 3; ++channel) {
                    palette += static_cast<char>(Channel(i, channel, static_cast<unsigned>(k)));
                }
            }
            png += PngChunk("PLTE", palette);
        }
        if (alphaEntries > 0) {
            std::string alpha;
            for (unsigned i = 0; i < alphaEntries; ++i) {
                alpha += static_cast<char>(Alpha(i));
            }
            png += PngChunk("tRNS", alpha);
        }
        std::string stream = DeflatedZlib(Inflated(), 6);
        if (appleChunk) {
            stream = stream.substr(2);
        }
        const std::size_t part = stream.size() / static_cast<std::size_t>(imageDataParts) + 1;
        for (std::size_t at = 0; at < stream.size(); at += part) {
            png += PngChunk("IDAT", stream.substr(at, part));
        }
        return png + PngChunk("IEND", "");
    }

    // The pixels the decoder gives: each index's colour from the last PLTE
    // that reaches it, and its alpha where tRNS gives one.
    std::vector<std::uint8_t> Colours() const
    {
        std::vector<std::uint8_t> colours;
        for (const unsigned index : indices) {
            unsigned plte = 0;
            for (std::size_t k = 0; k < plteLengths.size(); ++k) {
                if (index < plteLengths[k]) {
                    plte = static_cast<unsigned>(k);
                }
            }
            for (unsigned channel = 0; channel < 3; ++channel) {
                colours.push_back(Channel(index, channel, plte));
            }
            if (alphaEntries > 0) {
                colours.push_back(index < alphaEntries ? Alpha(index) : 255);
            }
        }
        return colours;
    }
};

// An 11 × 9 image (every Adam7 pass has pixels) whose indices run through
// the first `used` values.
Png Make(unsigned depth, unsigned entries, bool interlaced, unsigned used)
{
    Png png;
    png.depth = depth;
    png.plteLengths = {entries};
    png.width = 11;
    png.height = 9;
    png.interlaced = interlaced;
    png.indices = Indices(std::size_t{png.width} * png.height, 0, used);
    return png;
}

// Pixel (1, 1), which only the last interlace pass holds, and the last pixel.
Png WithIndexAt(Png png, std::size_t pixel, unsigned index)
{
    png.indices[pixel] = index;
    return png;
}
constexpr std::size_t kLastPassPixel = 11 + 1;
constexpr std::size_t kLastPixel = 11 * 9 - 1;

// The tests' own copy of the decoder's inflater, as DecodeImage hands its
// own to the check.
std::uint8_t* Inflate(const std::uint8_t* data, std::size_t size, std::size_t sizeGuess, bool zlibHeader,
                      std::size_t& inflatedSize)
{
    int length = 0;
    char* out = stbi_zlib_decode_malloc_guesssize_headerflag(reinterpret_cast<const char*>(data), static_cast<int>(size),
                                                             static_cast<int>(sizeGuess), &length, zlibHeader ? 1 : 0);
    inflatedSize = out != nullptr ? static_cast<std::size_t>(length) : 0;
    return reinterpret_cast<std::uint8_t*>(out);
}

// DecoderRefusal's check of a PNG's palette, with the inflater above.
const auto kPngRefusal = [](auto... input) { return PngPaletteRefusal(input..., Inflate); };

struct Case {
    std::string name;
    Png png;
    const char* reason;  // "" when the file decodes to its palette's colours
};

TEST(PngPalette, IndicesPastThePaletteAreRefusedAndTheRestDecodeAsBefore)
{
    std::vector<Case> cases;
    for (const unsigned depth : {1u, 2u, 4u, 8u}) {
        for (const bool interlaced : {false, true}) {
            const std::string name = std::to_string(depth) + (interlaced ? "-bit-interlaced" : "-bit");
            const unsigned full = 1u << depth;
            const unsigned entries = depth == 1 ? 1 : full / 2 + 1;
            // A palette shorter than the depth can index: indices within it
            // (its last one included), one past it in the pass that comes
            // last, one past it as the last pixel, the highest index.
            cases.push_back({name + "-within", Make(depth, entries, interlaced, entries), ""});
            cases.push_back({name + "-past-in-the-last-pass",
                             WithIndexAt(Make(depth, entries, interlaced, entries), kLastPassPixel, entries),
                             kOutOfRange});
            cases.push_back({name + "-past-as-the-last-pixel",
                             WithIndexAt(Make(depth, entries, interlaced, entries), kLastPixel, entries), kOutOfRange});
            cases.push_back({name + "-highest-index",
                             WithIndexAt(Make(depth, entries, interlaced, entries), 0, full - 1), kOutOfRange});
            // A full palette, whose pixels are not looked at.
            cases.push_back({name + "-full", Make(depth, full, interlaced, full), ""});
            // The bits after a row's last index are no index.
            if (depth < 8) {
                cases.push_back({name + "-spare-bits-set",
                                 With(Make(depth, entries, interlaced, entries), [](Png& p) { p.spare = 0xFF; }), ""});
            }
            // Transparency for some entries, and the stream cut into
            // several IDAT chunks.
            const auto alpha = [](Png& p) { p.alphaEntries = std::min(2u, p.Entries()); };
            const auto split = [](Png& p) { p.imageDataParts = 3; };
            cases.push_back({name + "-trns-within", With(Make(depth, entries, interlaced, entries), alpha), ""});
            cases.push_back({name + "-trns-past",
                             With(WithIndexAt(Make(depth, entries, interlaced, entries), kLastPixel, entries), alpha),
                             kOutOfRange});
            cases.push_back({name + "-idats-within", With(Make(depth, entries, interlaced, entries), split), ""});
            cases.push_back({name + "-idats-past",
                             With(WithIndexAt(Make(depth, entries, interlaced, entries), kLastPassPixel, entries),
                                  split),
                             kOutOfRange});
        }
    }
    // The fast path's kind (8 bits, not interlaced) where it declines: a
    // stream giving bytes after the image, which the decoder leaves unused,
    // a second PLTE (entries past it keep the first one's colours), a CgBI
    // chunk (a bare deflate stream).
    const Png eight = Make(8, 17, false, 17);
    const auto extra = [](Png& p) { p.extraInflated = std::string(5, '\x40'); };
    cases.push_back({"extra-bytes-within", With(eight, extra), ""});
    cases.push_back({"extra-bytes-past", With(WithIndexAt(eight, kLastPixel, 17), extra), kOutOfRange});
    const auto twoPltes = [](Png& p) { p.plteLengths = {17, 5}; };
    cases.push_back({"second-shorter-plte-within", With(eight, twoPltes), ""});
    cases.push_back({"second-shorter-plte-past", With(WithIndexAt(eight, 0, 17), twoPltes), kOutOfRange});
    const auto apple = [](Png& p) { p.appleChunk = true; };
    cases.push_back({"cgbi-within", With(eight, apple), ""});
    cases.push_back({"cgbi-past", With(WithIndexAt(eight, kLastPixel, 200), apple), kOutOfRange});
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StackFilledDecode decoded = DecodeTwice(dir.File(c.name + ".png"), c.png.Bytes(), kPngRefusal);
        EXPECT_EQ(decoded.reason, c.reason);
        if (*c.reason == '\0') {
            EXPECT_EQ(decoded.components, c.png.alphaEntries > 0 ? 4 : 3);
            EXPECT_EQ(decoded.pixels, c.png.Colours());
        }
    }
}

// The decoder's reason for a file, from its own copy in the tests.
std::string LibraryReason(const std::string& bytes)
{
    int width = 0;
    int height = 0;
    int components = 0;
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                            static_cast<int>(bytes.size()), &width, &height, &components, 0);
    std::free(pixels);
    return pixels != nullptr ? "" : stbi_failure_reason();
}

// Files with an index past the palette that the decoder refuses for
// something it meets first keep its own reasons.
TEST(PngPalette, TheDecodersOwnRefusalsComeFirst)
{
    const Png past = WithIndexAt(Make(4, 5, true, 5), kLastPassPixel, 5);
    const std::string bytes = past.Bytes();
    const std::string afterHeader = bytes.substr(0, kPngFirstChunkAfterHeader);
    const std::string rest = bytes.substr(kPngFirstChunkAfterHeader);
    // The inflated passes with a filter type of 5 in the last one's last row,
    // and with the last pass's last byte missing.
    std::string filters = past.Inflated();
    const std::size_t lastRow = filters.size() - (11 * 4 + 7) / 8 - 1;
    filters[lastRow] = 5;
    const std::string shortData = past.Inflated().substr(0, past.Inflated().size() - 1);
    const std::string plte = PngChunk("PLTE", std::string(15, '\x10'));
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"filter-type-5-in-the-last-pass", afterHeader + plte + PngChunk("IDAT", DeflatedZlib(filters, 6)) +
                                               PngChunk("IEND", ""),
         "invalid filter"},
        {"too-few-inflated-bytes", afterHeader + plte + PngChunk("IDAT", DeflatedZlib(shortData, 6)) +
                                       PngChunk("IEND", ""),
         "not enough pixels"},
        {"bad-zlib-header", afterHeader + plte + PngChunk("IDAT", std::string("\x78\0\0\0", 4)) + PngChunk("IEND", ""),
         "bad zlib header"},
        {"trns-longer-than-plte", afterHeader + plte + PngChunk("tRNS", std::string(6, '\0')) + rest.substr(plte.size()),
         "bad tRNS len"},
        {"trns-after-idat", bytes.substr(0, bytes.size() - 12) + PngChunk("tRNS", "\0") + PngChunk("IEND", ""),
         "tRNS after IDAT"},
        {"no-plte", afterHeader + rest.substr(plte.size()), "no PLTE"},
        {"unknown-critical-chunk", afterHeader + PngChunk("QQQQ", "") + rest, "QQQQ PNG chunk not known"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LibraryReason(c.bytes), c.reason);
        EXPECT_EQ(DecodeTwice(dir.File(std::string(c.name) + ".png"), c.bytes, kPngRefusal).reason, c.reason);
    }
}

// An ancillary chunk whose length is 2^31 or more: the decoder passes only
// what is left of its 128-byte buffer and reads the next chunk from there.
// It reads PLTE byte by byte through that buffer: a PLTE of 17 entries lies
// in the first 128 bytes, one of 60 makes it fill the buffer again at byte
// 128, so that the skip ends at 256.
TEST(PngPalette, AChunkOfANegativeLengthPassesTheDecodersBuffer)
{
    const auto file = [](unsigned entries, unsigned index, std::size_t bufferEnd) {
        Png png = Make(8, entries, false, entries);
        png.indices[kLastPixel] = index;
        const std::string bytes = png.Bytes();
        const std::size_t imageData = bytes.find("IDAT") - 4;
        std::string head = bytes.substr(0, imageData) + std::string("\x80\0\0\0teXt", 8);
        EXPECT_LT(head.size(), bufferEnd);
        // The CRC the decoder reads after the skip.
        head.resize(bufferEnd + 4, '\x01');
        return head + bytes.substr(imageData);
    };
    TempDir dir;
    for (const auto& [entries, bufferEnd] : {std::pair<unsigned, std::size_t>{17, 128}, {60, 256}}) {
        SCOPED_TRACE(entries);
        const std::string name = std::to_string(entries);
        EXPECT_EQ(DecodeTwice(dir.File(name + "-within.png"), file(entries, entries - 1, bufferEnd), kPngRefusal).reason,
                  "");
        EXPECT_EQ(DecodeTwice(dir.File(name + "-past.png"), file(entries, entries, bufferEnd), kPngRefusal).reason,
                  kOutOfRange);
    }
}

}  // namespace
