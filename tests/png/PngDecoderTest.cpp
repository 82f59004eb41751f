// The PNG fast path against the codec library's own decoder, case by case:
// every file it takes must decode to exactly the library's image, and every
// file it declines must still give the library's result through DecodeImage,
// from a regular file and (off Windows) from a pipe. Each case also says
// whether the fast path takes it, so that a file meant for it cannot pass by
// silently falling back to the library. The row-by-row decode
// (DecodeCommonPngRows) must take and decline the same files as the whole
// one, with the same pixels, the same files cut short anywhere included.
#include "DeflateBits.h"
#include "ImageCodec.h"
#include "PngBytes.h"
#include "PngDecoder.h"
#include "RunProcess.h"
#include "ScatteredRows.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// An image as a decoder gave it, or its failure.
struct Image {
    // On failure the sizes stay 0 and the pixels empty, so two failed images can differ only in
    // their reason.
    bool ok = false;
    int width = 0;
    int height = 0;
    int components = 0;
    std::string pixels;
    std::string reason;
};

// Takes over `pixels`: the bytes are copied into the image and the buffer is released with
// std::free, so a decoder used here must allocate with malloc. A null pointer means failure, and
// freeing it does nothing.
Image FromBuffer(std::uint8_t* pixels, int width, int height, int components, const std::string& reason)
{
    Image image;
    image.ok = pixels != nullptr;
    image.reason = reason;
    if (pixels != nullptr) {
        image.width = width;
        image.height = height;
        image.components = components;
        image.pixels.assign(reinterpret_cast<const char*>(pixels),
                            static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * components);
    }
    std::free(pixels);
    return image;
}

// Gives the reference result that the other decoders are measured against. The last argument 0
// asks for the file's own number of channels instead of a converted one. The failure reason is
// read only after a null result, since after a success it could be an older one.
Image LibraryDecode(const std::string& png)
{
    int width = 0, height = 0, components = 0;
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), static_cast<int>(png.size()),
                                            &width, &height, &components, 0);
    return FromBuffer(pixels, width, height, components, pixels == nullptr ? stbi_failure_reason() : "");
}

// The reason stays empty, as the fast path only takes or declines a file. Comparisons of its
// failures therefore look at `ok` alone.
Image FastDecode(const std::string& png)
{
    std::int32_t width = 0, height = 0, components = 0;
    std::uint8_t* pixels =
        DecodeCommonPng(reinterpret_cast<const std::uint8_t*>(png.data()), png.size(), width, height, components);
    return FromBuffer(pixels, width, height, components, "");
}

// The row-by-row decode gathered into an image; `indexWithoutEntry` as it
// says.
class GatheredRows final : public ImageRowSink {
public:
    bool Start(std::int32_t w, std::int32_t h, std::int32_t c) override
    {
        // Row relies on the width and components stored here to know how many bytes each row has,
        // so Start has to come before the first row.
        image.width = w;
        image.height = h;
        image.components = c;
        return true;
    }
    bool Row(const std::uint8_t* pixels) override
    {
        // A row comes without its number, so the image is right only if rows arrive from top to
        // bottom. Each has width times components bytes: 37 RGB pixels give 111, without a filter
        // byte.
        image.pixels.append(reinterpret_cast<const char*>(pixels), static_cast<std::size_t>(image.width) *
                                                                       static_cast<std::size_t>(image.components));
        return true;
    }
    Image image;
};

Image RowDecode(const std::string& png, bool* indexWithoutEntry = nullptr)
{
    GatheredRows rows;
    rows.image.ok = DecodeCommonPngRows(reinterpret_cast<const std::uint8_t*>(png.data()), png.size(), rows,
                                        indexWithoutEntry);
    // A file can be declined after some rows were already delivered. Returning an empty image
    // drops those rows, so a caller cannot take them for a result.
    return rows.image.ok ? rows.image : Image{};
}

// Both fast decodes of the same bytes: whether each takes them, and the
// image; "" when they agree.
std::string WholeAgainstRows(const std::string& png)
{
    std::int32_t width = 0, height = 0, components = 0;
    bool wholeIndex = false;
    std::uint8_t* pixels = DecodeCommonPng(reinterpret_cast<const std::uint8_t*>(png.data()), png.size(), width,
                                           height, components, &wholeIndex);
    const Image whole = FromBuffer(pixels, width, height, components, "");
    bool rowsIndex = false;
    const Image rows = RowDecode(png, &rowsIndex);
    // And from bytes the decoder may rearrange.
    GatheredRows owned;
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[png.size() + 1]);
    std::memcpy(copy.get(), png.data(), png.size());
    bool ownedIndex = false;
    owned.image.ok = DecodeCommonPngRows(std::move(copy), png.size(), owned, &ownedIndex);
    if (owned.image.ok != rows.ok || ownedIndex != rowsIndex || (rows.ok && owned.image.pixels != rows.pixels)) {
        return "the row-by-row decode differs on bytes it may rearrange";
    }
    // And for a sink that takes rows in any order.
    ScatteredRows scattered;
    bool scatteredIndex = false;
    const bool scatteredOk = DecodeCommonPngRows(reinterpret_cast<const std::uint8_t*>(png.data()), png.size(),
                                                 scattered, &scatteredIndex);
    if (scatteredOk != rows.ok || scatteredIndex != rowsIndex ||
        (rows.ok && (!scattered.Fault().empty() || scattered.rows != rows.pixels))) {
        return "the row-by-row decode in any order differs: " + scattered.Fault();
    }
    if (whole.ok != rows.ok || wholeIndex != rowsIndex) {
        return std::string("whole ") + (whole.ok ? "takes" : "declines") + (wholeIndex ? " (index)" : "") +
               ", rows " + (rows.ok ? "take" : "decline") + (rowsIndex ? " (index)" : "");
    }
    if (whole.ok && (whole.width != rows.width || whole.height != rows.height ||
                     whole.components != rows.components || whole.pixels != rows.pixels)) {
        return "the images differ";
    }
    return "";
}

// DecodeImage's image, which for a regular file (read twice) must be the
// same with a poll: the fast path then decodes row by row, into an image
// that takes the rows in any order.
Image ToolDecode(const std::string& path)
{
    std::int32_t width = 0, height = 0, components = 0;
    std::uint8_t* pixels = DecodeImage(path, width, height, components);
    const Image image = FromBuffer(pixels, width, height, components, pixels == nullptr ? DecodeFailureReason() : "");
    struct stat file {};
    if (stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) {
        return image;
    }
    std::int32_t polledWidth = 0, polledHeight = 0, polledComponents = 0;
    std::uint8_t* polledPixels = DecodeImage(path, polledWidth, polledHeight, polledComponents, [] {});
    const Image polled = FromBuffer(polledPixels, polledWidth, polledHeight, polledComponents,
                                    polledPixels == nullptr ? DecodeFailureReason() : "");
    if (polled.ok != image.ok || polled.width != image.width || polled.height != image.height ||
        polled.components != image.components || polled.pixels != image.pixels || polled.reason != image.reason) {
        Image differs;
        differs.reason = "DecodeImage with a poll differs";
        return differs;
    }
    return image;
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    // The temporary stream closes at the end of the statement, so the bytes are in the file when
    // the function returns, and the reader of a pipe sees its end. Binary mode prevents newline
    // translation on Windows.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The same image, or the same failure; `pixels` false compares the size only.
void ExpectSame(const Image& expected, const Image& actual, bool pixels, const char* path)
{
    // A failed ASSERT leaves only this function, and the calling test goes on. It stops here
    // because comparing the size of an image with that of a failure would only add noise.
    ASSERT_EQ(actual.ok, expected.ok) << path << ": " << actual.reason << " / " << expected.reason;
    if (!expected.ok) {
        EXPECT_EQ(actual.reason, expected.reason) << path;
        return;
    }
    EXPECT_EQ(actual.width, expected.width) << path;
    EXPECT_EQ(actual.height, expected.height) << path;
    EXPECT_EQ(actual.components, expected.components) << path;
    if (pixels) {
        // The strings are compared inside EXPECT_TRUE so that a mismatch does not print the raw
        // bytes of two whole images.
        EXPECT_TRUE(actual.pixels == expected.pixels) << path << ": the pixels differ";
    }
}

// ---- Images and their rows ----

enum Colour { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6 };

// Counts the bytes per pixel in the file's rows at 8 bits, not those of the decoded image. A
// palette pixel is one index byte here, though it decodes to a colour.
int Channels(Colour colour)
{
    switch (colour) {
    case kGrey: return 1;
    case kRgb: return 3;
    case kPalette: return 1;
    case kGreyAlpha: return 2;
    default: return 4;
    }
}

// Pixel bytes with flat runs, gradients and noise, so that the compressor
// uses literals and matches of many lengths and distances. Palette indices
// stay below `paletteSize`.
std::string Picture(std::uint32_t width, std::uint32_t height, int channels, int paletteSize = 0)
{
    std::string bytes;
    // The fixed start makes each call with the same arguments return the same bytes. Cases rely on
    // this when they build a Plain twice and cut or join the two streams.
    std::uint32_t state = 12345;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                state = state * 1103515245u + 12345u;
                // The gradient: x = 1, y = 2 and channel 1 give 7 + 6 + 50 = 63. The mask makes it
                // wrap at 256.
                unsigned value = (x * 7 + y * 3 + static_cast<unsigned>(c) * 50) & 255;
                // The flat runs are patches 5 pixels wide and 3 rows high, set diagonally. With x
                // = 20 and y = 0 the sum is 4, so the pixel is 255, as it is at x = 0.
                if ((x / 5 + y / 3) % 4 == 0) {
                    value = 255;
                } else if ((x + y) % 7 == 0) {
                    // Takes bits 16 to 23, because the lowest bits of such a generator repeat
                    // after a few steps. The state advances for every byte, whether or not the
                    // noise is used.
                    value = (state >> 16) & 255;
                }
                if (paletteSize > 0) {
                    // Applied last, so that flat and noisy bytes are also brought into range: with
                    // 200 entries, 255 becomes 55.
                    value %= static_cast<unsigned>(paletteSize);
                }
                bytes.push_back(static_cast<char>(value));
            }
        }
    }
    return bytes;
}

// A drawing: white, with strokes of changing colours across it, so that
// most rows are long flat runs.
std::string Drawing(std::uint32_t width, std::uint32_t height, int channels, int paletteSize = 0)
{
    std::string bytes;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const bool ink = (x + 2 * y) % 37 < 2 || x == y || (y % 50 == 7 && x > width / 3);
            for (int c = 0; c < channels; ++c) {
                unsigned value = ink ? (x * 7 + static_cast<unsigned>(c) * 50) & 255 : 255;
                if (paletteSize > 0) {
                    value %= static_cast<unsigned>(paletteSize);
                }
                bytes.push_back(static_cast<char>(value));
            }
        }
    }
    return bytes;
}

std::string Palette(int entries)
{
    std::string palette;
    for (int i = 0; i < entries; ++i) {
        // The casts keep the low 8 bits, so entry 7 has 259 - 256 = 3 as its first byte. As 37 is
        // odd, the first bytes of up to 256 entries all differ, and a wrong index shows in the
        // pixels.
        palette.push_back(static_cast<char>(i * 37));
        palette.push_back(static_cast<char>(255 - i * 11));
        palette.push_back(static_cast<char>(i * i));
    }
    return palette;
}

// A file with the given chunks between IHDR and IEND.
std::string Png(std::uint32_t width, std::uint32_t height, Colour colour, const std::string& chunks, int depth = 8,
                int interlace = 0)
{
    // The chunks are placed as given, without any check of their order or content, which lets the
    // cases build malformed files.
    return PngSignatureAndHeader(width, height, depth, colour, interlace) + chunks + PngChunk("IEND", "");
}

// The usual file: a palette's PLTE where it needs one, one IDAT of the rows
// (of Adam7's passes when interlaced) compressed at zlib's default level.
struct Plain {
    std::uint32_t width = 37;
    std::uint32_t height = 23;
    Colour colour = kRgb;
    int filter = kMixedFilters;
    int interlace = 0;

    std::string Pixels() const { return Picture(width, height, Channels(colour), colour == kPalette ? 200 : 0); }
    std::string RowsOf(const std::string& pixels) const
    {
        const int channels = Channels(colour);
        return interlace != 0 ? InterlacedRows(pixels, width, height, channels, 8, filter)
                              : FilterRows(pixels, width, height, channels, filter);
    }
    std::string Rows() const { return RowsOf(Pixels()); }
    std::string Plte() const { return colour == kPalette ? PngChunk("PLTE", Palette(200)) : ""; }
    std::string Stream() const { return DeflatedZlib(Rows(), 6); }
    std::string File() const { return WithStream(Stream()); }
    std::string WithStream(const std::string& stream) const
    {
        return WithChunks(Plte() + PngChunk("IDAT", stream));
    }
    std::string WithChunks(const std::string& chunks) const
    {
        return Png(width, height, colour, chunks, 8, interlace);
    }
};

// ---- Deflate streams written bit by bit ----

std::vector<std::uint32_t> CanonicalCodes(const std::vector<int>& lengths)
{
    // Builds the codes as deflate defines them: shorter codes come first, and codes of equal
    // length count up in symbol order. Lengths 1, 2, 2 give 0, 10 and 11. A length must lie in 0
    // to 15, where 0 means the symbol is unused.
    int counts[16] = {};
    for (int length : lengths) {
        ++counts[length];
    }
    // Unused symbols must not take up code space, so they are not counted.
    counts[0] = 0;
    std::uint32_t next[16] = {};
    for (int length = 2; length < 16; ++length) {
        // The first code of a length follows the last one of the length before, with a bit
        // appended. For lengths 1, 2, 2 the first 2-bit code is (0 + 1) << 1 = 2, binary 10.
        next[length] = (next[length - 1] + static_cast<std::uint32_t>(counts[length - 1])) << 1;
    }
    std::vector<std::uint32_t> codes(lengths.size());
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        if (lengths[i] != 0) {
            codes[i] = next[lengths[i]]++;
        }
    }
    return codes;
}

// A final dynamic block's header for these code lengths, each length sent
// with a 4-bit code of its own; returns the two codes.
struct Codes {
    std::vector<std::uint32_t> literalLength;
    std::vector<std::uint32_t> distance;
};

Codes DynamicHeader(BitWriter& out, const std::vector<int>& literalLength, const std::vector<int>& distance)
{
    // The order in which deflate sends the lengths of the code-length code. It is not numeric, so
    // the loop below must go through this table.
    static const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    // First the final-block bit, then block type 2, which is dynamic codes.
    out.Bits(1, 1);
    out.Bits(2, 2);
    // Deflate sends this count less 257 and the distance count less 1, so the vectors need at
    // least 257 entries and 1 entry. The 258 used below are sent as 1.
    out.Bits(static_cast<std::uint32_t>(literalLength.size() - 257), 5);
    out.Bits(static_cast<std::uint32_t>(distance.size() - 1), 5);
    // Sent less 4, so 15 announces all 19 lengths in the table's order.
    out.Bits(15, 4);
    std::vector<int> lengthCode(19, 0);
    for (int i = 0; i < 16; ++i) {
        // Sixteen codes of 4 bits fill the code space exactly. Symbols 16 to 18, which stand for
        // repeats, stay unused, so every length is written out singly.
        lengthCode[static_cast<std::size_t>(i)] = 4;
    }
    for (int symbol : kOrder) {
        out.Bits(static_cast<std::uint32_t>(lengthCode[static_cast<std::size_t>(symbol)]), 3);
    }
    const std::vector<std::uint32_t> lengthCodes = CanonicalCodes(lengthCode);
    // Both sets of lengths follow each other as one sequence in the same code; the two counts sent
    // above tell the reader where the second begins.
    for (const std::vector<int>* lengths : {&literalLength, &distance}) {
        for (int length : *lengths) {
            out.Code(lengthCodes[static_cast<std::size_t>(length)], 4);
        }
    }
    return {CanonicalCodes(literalLength), CanonicalCodes(distance)};
}

// One 4 x 1 grey row, filter None: 0, then 'a' four times, coded as the
// literals 0 and 'a' and a match of length 3 at distance 1.
const std::string kRowOfA = std::string(1, '\0') + "aaaa";

// The match's distance from a dynamic block whose distance code has these
// lengths, sent as the bits `distanceBits` (`bitCount` of them).
std::string RowOfAWithDistanceCode(const std::vector<int>& distanceLengths, std::uint32_t distanceBits, int bitCount)
{
    // Four codes of 2 bits make a complete literal code: 0 is 00, 'a' is 01, 256 is 10 and 257 is
    // 11. Whatever is unusual in the stream therefore lies in the distance code.
    std::vector<int> literalLength(258, 0);
    literalLength[0] = 2;
    literalLength['a'] = 2;
    literalLength[256] = 2;
    literalLength[257] = 2;  // length 3
    BitWriter out;
    const Codes codes = DynamicHeader(out, literalLength, distanceLengths);
    out.Code(codes.literalLength[0], 2);
    out.Code(codes.literalLength['a'], 2);
    out.Code(codes.literalLength[257], 2);
    // Sent as raw bits, not through `codes`, so that a case can also send a pattern to which the
    // distance code gives no symbol.
    out.Bits(distanceBits, bitCount);
    out.Code(codes.literalLength[256], 2);
    // The stream is closed for the intended row, even when its bits cannot be decoded to it.
    return out.Zlib(kRowOfA);
}

// The row from a fixed block: literals 0 and 'a', then `symbol` (a length
// symbol) with distance code `distance` and its extra bits (0), the rest as
// literals when the length falls short.
std::string RowOfAWithFixedMatch(int symbol, int distance)
{
    BitWriter out;
    out.Bits(1, 1);
    // Block type 1 uses deflate's fixed codes, so no code lengths are sent.
    out.Bits(1, 2);
    out.FixedLiteralLength(0);
    out.FixedLiteralLength('a');
    // Symbol 257 is a match of length 3 without extra bits, which completes the five bytes after 0
    // and 'a'. `distance` is the code, not the distance itself: code 0 is distance 1, and code 2
    // is distance 3.
    if (symbol == 257) {
        out.FixedLiteralLength(257);
        out.Code(static_cast<std::uint32_t>(distance), 5);
    } else {
        // Three literals complete the row first, so the data would have its right length if an
        // inflater passed over `symbol`. Only the symbol itself can get the file declined.
        for (int i = 0; i < 3; ++i) {
            out.FixedLiteralLength('a');
        }
        out.FixedLiteralLength(symbol);
        out.Code(static_cast<std::uint32_t>(distance), 5);
        out.Bits(0, 13);
    }
    out.FixedLiteralLength(256);
    return out.Zlib(kRowOfA);
}

std::string RowOfAFile(const std::string& stream)
{
    // The 4 x 1 header needs exactly five inflated bytes, one filter type and four pixels, which
    // is the length of kRowOfA.
    return Png(4, 1, kGrey, PngChunk("IDAT", stream));
}

// The columns of Adam7 pass `pass` (0 to 6) in an image `width` wide, and
// where in an interlaced image's data (`channels` bytes a pixel) the rows of
// the passes after the first `passes` start.
std::uint32_t PassWidth(std::uint32_t width, int pass)
{
    const std::uint32_t x[] = {0, 4, 0, 2, 0, 1, 0};
    const std::uint32_t dx[] = {8, 8, 4, 4, 2, 2, 1};
    return width > x[pass] ? (width - x[pass] + dx[pass] - 1) / dx[pass] : 0;
}

std::size_t PassRowsStart(std::uint32_t width, std::uint32_t height, int channels, int passes)
{
    const std::uint32_t y[] = {0, 0, 4, 0, 2, 0, 1};
    const std::uint32_t dy[] = {8, 8, 8, 4, 4, 2, 2};
    std::size_t at = 0;
    for (int pass = 0; pass < passes; ++pass) {
        const std::uint32_t rows = height > y[pass] ? (height - y[pass] + dy[pass] - 1) / dy[pass] : 0;
        const std::uint32_t columns = PassWidth(width, pass);
        if (rows != 0 && columns != 0) {
            at += (std::size_t{columns} * static_cast<std::size_t>(channels) + 1) * rows;
        }
    }
    return at;
}

// ---- The table ----

struct PngCase {
    // Becomes part of the test's name, so it must be unique and consist of letters, digits and
    // underscores.
    std::string name;
    // A function and not the bytes, so that listing the cases stays cheap and a file is built when
    // its test asks for it.
    std::function<std::string()> bytes;
    bool taken;               // the fast path decodes it
    bool complete = true;     // every chunk up to IEND is in the file: DecodeImage gives the library's result
    bool pixelsKnown = true;  // the library's pixels do not depend on memory it never wrote
    // DecodeImage's reason for refusing a file that the library decodes
    // from memory it never wrote, or nullptr.
    const char* refusal = nullptr;
};

std::string ColourName(Colour colour)
{
    switch (colour) {
    case kGrey: return "Grey";
    case kRgb: return "Rgb";
    case kPalette: return "Palette";
    case kGreyAlpha: return "GreyAlpha";
    default: return "Rgba";
    }
}

std::vector<PngCase> Cases()
{
    std::vector<PngCase> cases;
    const char* kFilterNames[] = {"None", "Sub", "Up", "Average", "Paeth"};
    for (Colour colour : {kGrey, kRgb, kPalette, kGreyAlpha, kRgba}) {
        for (int filter = kMixedFilters; filter <= 4; ++filter) {
            const std::string filterName = filter == kMixedFilters ? "MixedFilters" : kFilterNames[filter];
            cases.push_back({ColourName(colour) + filterName, [=] { return Plain{37, 23, colour, filter}.File(); }, true});
        }
        cases.push_back({ColourName(colour) + "OneColumn", [=] { return Plain{1, 40, colour}.File(); }, true});
    }
    for (int filter = 0; filter <= 4; ++filter) {
        cases.push_back({std::string("RgbOneRow") + kFilterNames[filter], [=] { return Plain{50, 1, kRgb, filter}.File(); },
                         true});
        cases.push_back({std::string("RgbaOnePixel") + kFilterNames[filter],
                         [=] { return Plain{1, 1, kRgba, filter}.File(); }, true});
    }
    cases.push_back({"LargeRgbaManyBlocks", [] { return Plain{640, 480, kRgba}.File(); }, true});

    // Interlaced files: every colour type and filter, sizes that leave
    // passes empty, and the faults that the passes add.
    for (Colour colour : {kGrey, kRgb, kPalette, kGreyAlpha, kRgba}) {
        for (int filter = kMixedFilters; filter <= 4; ++filter) {
            const std::string filterName = filter == kMixedFilters ? "MixedFilters" : kFilterNames[filter];
            cases.push_back({"Interlaced" + ColourName(colour) + filterName,
                             [=] { return Plain{37, 23, colour, filter, 1}.File(); }, true});
        }
    }
    struct Size {
        const char* name;
        std::uint32_t width, height;
    };
    for (const Size size : {Size{"OnePixel", 1, 1}, Size{"OneColumn", 1, 40}, Size{"OneRow", 50, 1}, Size{"ThreeByTwo", 3, 2},
                            Size{"FiveBySeven", 5, 7}, Size{"Large", 640, 480}}) {
        cases.push_back({std::string("InterlacedRgba") + size.name,
                         [=] { return Plain{size.width, size.height, kRgba, kMixedFilters, 1}.File(); }, true});
    }
    for (Colour colour : {kGrey, kRgb, kPalette, kGreyAlpha, kRgba}) {
        cases.push_back({"InterlacedDrawing" + ColourName(colour), [=] {
                             const Plain plain{203, 157, colour, kMixedFilters, 1};
                             const std::string pixels =
                                 Drawing(plain.width, plain.height, Channels(colour), colour == kPalette ? 200 : 0);
                             return plain.WithStream(DeflatedZlib(plain.RowsOf(pixels), 9));
                         },
                         true});
    }
    cases.push_back({"InterlacedPaletteWithTransparency", [] {
                         const Plain plain{37, 23, kPalette, kMixedFilters, 1};
                         return plain.WithChunks(plain.Plte() + PngChunk("tRNS", std::string("\x00\x40\x80\xC0\xFF\x10", 6)) +
                                                 PngChunk("IDAT", plain.Stream()));
                     },
                     true});
    cases.push_back({"InterlacedInOneByteChunks", [] {
                         const Plain plain{37, 23, kGreyAlpha, kMixedFilters, 1};
                         std::string chunks;
                         for (char byte : plain.Stream()) {
                             chunks += PngChunk("IDAT", std::string(1, byte));
                         }
                         return plain.WithChunks(chunks);
                     },
                     true});
    for (const int pass : {0, 2, 6}) {
        cases.push_back({"InterlacedFilterTypeFiveInPass" + std::to_string(pass + 1), [=] {
                             const Plain plain{37, 23, kRgb, kMixedFilters, 1};
                             std::string rows = plain.Rows();
                             // The pass's last row.
                             rows[PassRowsStart(plain.width, plain.height, 3, pass + 1) -
                                  (PassWidth(plain.width, pass) * 3 + 1)] = 5;
                             return plain.WithStream(DeflatedZlib(rows, 6));
                         },
                         false});
    }
    cases.push_back({"InterlacedInflatedDataTooShort", [] {
                         const Plain plain{37, 23, kRgb, kMixedFilters, 1};
                         const std::string rows = plain.Rows();
                         return plain.WithStream(DeflatedZlib(rows.substr(0, rows.size() - 1), 6));
                     },
                     false});
    // The library takes the passes from the start of a longer stream and
    // ignores the rest, except in a one-pixel image, whose only pass is the
    // image.
    cases.push_back({"InterlacedInflatedDataTooLong", [] {
                         const Plain plain{37, 23, kRgb, kMixedFilters, 1};
                         return plain.WithStream(DeflatedZlib(plain.Rows() + std::string(5, '\0'), 6));
                     },
                     false});
    cases.push_back({"InterlacedOnePixelInflatedDataTooLong", [] {
                         const Plain plain{1, 1, kRgb, kMixedFilters, 1};
                         return plain.WithStream(DeflatedZlib(plain.Rows() + std::string(1, '\0'), 6));
                     },
                     false});
    // An index past the palette in the first row (the first pass), in the
    // last one (an even row, which goes out after the last pass), and
    // before a filter type above 4 in the last pass, which the library
    // refuses first.
    struct BadIndex {
        const char* name;
        std::uint32_t x, y;
        bool badFilter;
    };
    for (const BadIndex bad : {BadIndex{"InTheFirstRow", 0, 0, false}, BadIndex{"InTheLastRow", 36, 22, false},
                               BadIndex{"ThenFilterTypeFive", 0, 0, true}}) {
        cases.push_back({std::string("InterlacedPaletteIndexWithoutEntry") + bad.name, [=] {
                             const Plain plain{37, 23, kPalette, kMixedFilters, 1};
                             std::string pixels = plain.Pixels();
                             pixels[bad.y * plain.width + bad.x] = static_cast<char>(250);
                             std::string rows = plain.RowsOf(pixels);
                             if (bad.badFilter) {
                                 rows[rows.size() - (plain.width + 1)] = 5;
                             }
                             return plain.WithStream(DeflatedZlib(rows, 6));
                         },
                         false, true, bad.badFilter, bad.badFilter ? nullptr : "palette index out of range"});
    }
    cases.push_back({"InterlacedGreyTwoBits", [] {
                         std::string pixels = Picture(9, 7, 1, 4);
                         return Png(9, 7, kGrey, PngChunk("IDAT", DeflatedZlib(InterlacedRows(pixels, 9, 7, 1, 2, 4), 6)), 2, 1);
                     },
                     false});
    cases.push_back({"InterlacedPaletteFourBits", [] {
                         std::string pixels = Picture(9, 7, 1, 16);
                         return Png(9, 7, kPalette,
                                    PngChunk("PLTE", Palette(16)) +
                                        PngChunk("IDAT", DeflatedZlib(InterlacedRows(pixels, 9, 7, 1, 4, kMixedFilters), 6)),
                                    4, 1);
                     },
                     false});
    cases.push_back({"PaletteWithTransparency", [] {
                         const Plain plain{37, 23, kPalette};
                         return Png(37, 23, kPalette,
                                    plain.Plte() + PngChunk("tRNS", std::string("\x00\x40\x80\xC0\xFF\x10", 6)) +
                                        PngChunk("IDAT", plain.Stream()));
                     },
                     true});
    cases.push_back({"PaletteFullTransparency", [] {
                         const Plain plain{37, 23, kPalette};
                         return Png(37, 23, kPalette,
                                    plain.Plte() + PngChunk("tRNS", std::string(200, '\x7F')) + PngChunk("IDAT", plain.Stream()));
                     },
                     true});

    // How the stream is compressed.
    struct Coding {
        const char* name;
        int level;
        int strategy;
    };
    for (const Coding coding : {Coding{"StoredBlocks", 0, 0}, Coding{"FastestLevel", 1, 0}, Coding{"BestLevel", 9, 0},
                                Coding{"FixedCodes", 6, 4}, Coding{"CodesOnly", 6, 2}, Coding{"RunLengths", 6, 3}}) {
        cases.push_back({std::string("Rgba") + coding.name, [=] {
                             const Plain plain{300, 40, kRgba};
                             return plain.WithStream(DeflatedZlib(plain.Rows(), coding.level, coding.strategy));
                         },
                         true});
    }
    cases.push_back({"StoredBlocksOverManyChunks", [] {
                         const Plain plain{400, 200, kRgb};
                         return plain.WithStream(StoredZlib(plain.Rows()));
                     },
                     true});

    // How the stream is split into chunks.
    cases.push_back({"ImageDataInOneByteChunksAndEmptyOnes", [] {
                         const Plain plain;
                         const std::string stream = plain.Stream();
                         std::string chunks = PngChunk("IDAT", "");
                         for (char byte : stream) {
                             chunks += PngChunk("IDAT", std::string(1, byte)) + PngChunk("IDAT", "");
                         }
                         return Png(plain.width, plain.height, plain.colour, chunks);
                     },
                     true});
    cases.push_back({"ImageDataWithOtherChunksBetween", [] {
                         const Plain plain;
                         const std::string stream = plain.Stream();
                         const std::size_t third = stream.size() / 3;
                         return Png(plain.width, plain.height, plain.colour,
                                    PngChunk("IDAT", stream.substr(0, third)) + PngChunk("tEXt", std::string("Comment\0between", 15)) +
                                        PngChunk("IDAT", stream.substr(third, third)) + PngChunk("zzZz", "x") +
                                        PngChunk("IDAT", stream.substr(2 * third)));
                     },
                     true});
    cases.push_back({"PaletteSplitImageData", [] {
                         const Plain plain{37, 23, kPalette};
                         const std::string stream = plain.Stream();
                         return Png(37, 23, kPalette,
                                    plain.Plte() + PngChunk("IDAT", stream.substr(0, 10)) + PngChunk("tIME", "1234567") +
                                        PngChunk("IDAT", stream.substr(10)));
                     },
                     true});

    // Where the stream ends.
    cases.push_back({"StreamEndsInsideItsBlocks", [] {
                         const std::string stream = Plain{}.Stream();
                         return Plain{}.WithStream(stream.substr(0, stream.size() - 7));
                     },
                     false});
    cases.push_back({"StreamWithoutAdler", [] {
                         const std::string stream = Plain{}.Stream();
                         return Plain{}.WithStream(stream.substr(0, stream.size() - 4));
                     },
                     false});
    cases.push_back({"StreamWithHalfItsAdler", [] {
                         const std::string stream = Plain{}.Stream();
                         return Plain{}.WithStream(stream.substr(0, stream.size() - 2));
                     },
                     true});
    cases.push_back({"BytesAfterTheFinalBlock", [] { return Plain{}.WithStream(Plain{}.Stream() + std::string(300, '\x5A')); },
                     true});
    cases.push_back({"SecondStreamAfterTheFirst", [] { return Plain{}.WithStream(Plain{}.Stream() + Plain{}.Stream()); }, true});
    cases.push_back({"BadAdler", [] {
                         std::string stream = Plain{}.Stream();
                         stream.back() = static_cast<char>(stream.back() ^ 0x55);
                         return Plain{}.WithStream(stream);
                     },
                     true});
    cases.push_back({"BadChunkCrcs", [] {
                         std::string png = Plain{}.File();
                         for (std::size_t at = 8; at + 12 <= png.size();) {
                             const std::size_t length = (static_cast<std::size_t>(static_cast<unsigned char>(png[at])) << 24) |
                                                        (static_cast<std::size_t>(static_cast<unsigned char>(png[at + 1])) << 16) |
                                                        (static_cast<std::size_t>(static_cast<unsigned char>(png[at + 2])) << 8) |
                                                        static_cast<unsigned char>(png[at + 3]);
                             png[at + 8 + length] = static_cast<char>(png[at + 8 + length] ^ 0xFF);
                             at += 12 + length;
                         }
                         return png;
                     },
                     true});
    cases.push_back({"ChunksAfterIend", [] {
                         return Plain{}.File() + PngChunk("IDAT", "garbage") + PngChunk("QQQQ", "") + std::string(5, '\x01');
                     },
                     true});

    // Image data of the wrong size or kind.
    cases.push_back({"FilterTypeFive", [] {
                         const Plain plain;
                         std::string rows = plain.Rows();
                         rows[3 * (plain.width * 3 + 1)] = 5;
                         return plain.WithStream(DeflatedZlib(rows, 6));
                     },
                     false});
    cases.push_back({"InflatedDataTooShort", [] {
                         const Plain plain;
                         const std::string rows = plain.Rows();
                         return plain.WithStream(DeflatedZlib(rows.substr(0, rows.size() - 1), 6));
                     },
                     false});
    cases.push_back({"InflatedDataTooLong", [] {
                         const Plain plain;
                         return plain.WithStream(DeflatedZlib(plain.Rows() + std::string(1, '\0'), 6));
                     },
                     false});
    cases.push_back({"PaletteIndexWithoutEntry", [] {
                         return Png(37, 23, kPalette, PngChunk("PLTE", Palette(100)) + PngChunk("IDAT", Plain{37, 23, kPalette}.Stream()));
                     },
                     false, true, false, "palette index out of range"});
    cases.push_back({"PaletteOfSevenBytes", [] {
                         return Png(37, 23, kPalette, PngChunk("PLTE", Palette(3).substr(0, 7)) + PngChunk("IDAT", Plain{37, 23, kPalette}.Stream()));
                     },
                     false});
    cases.push_back({"PaletteTwice", [] {
                         const Plain plain{37, 23, kPalette};
                         return Png(37, 23, kPalette, plain.Plte() + PngChunk("PLTE", Palette(5)) + PngChunk("IDAT", plain.Stream()));
                     },
                     false});
    cases.push_back({"ImageDataBeforePalette", [] {
                         const Plain plain{37, 23, kPalette};
                         return Png(37, 23, kPalette, PngChunk("IDAT", plain.Stream()) + plain.Plte());
                     },
                     false});
    cases.push_back({"TransparencyLongerThanPalette", [] {
                         const Plain plain{37, 23, kPalette};
                         return Png(37, 23, kPalette, plain.Plte() + PngChunk("tRNS", std::string(201, '\x10')) + PngChunk("IDAT", plain.Stream()));
                     },
                     false});
    cases.push_back({"TransparencyAfterImageData", [] {
                         const Plain plain{37, 23, kPalette};
                         return Png(37, 23, kPalette, plain.Plte() + PngChunk("IDAT", plain.Stream()) + PngChunk("tRNS", "\x10"));
                     },
                     false});
    cases.push_back({"GreyWithTransparentValue", [] {
                         const Plain plain{37, 23, kGrey};
                         return Png(37, 23, kGrey, PngChunk("tRNS", std::string("\x00\xFF", 2)) + PngChunk("IDAT", plain.Stream()));
                     },
                     false});
    cases.push_back({"RgbWithTransparentColour", [] {
                         const Plain plain{37, 23, kRgb};
                         return Png(37, 23, kRgb, PngChunk("tRNS", std::string("\x00\xFF\x00\xFF\x00\xFF", 6)) + PngChunk("IDAT", plain.Stream()));
                     },
                     false});
    cases.push_back({"SixteenBitChannels", [] {
                         return Png(5, 4, kRgb, PngChunk("IDAT", DeflatedZlib(FilterRows(Picture(5, 4, 6), 5, 4, 6, 1), 6)), 16);
                     },
                     false});
    cases.push_back({"InterlacedEightByEightPassesOfOneValue", [] {
                         // Seven passes of a 8 x 8 grey image, each row filter None.
                         std::string rows;
                         const int widths[] = {1, 1, 2, 2, 4, 4, 8};
                         const int heights[] = {1, 1, 1, 2, 2, 4, 4};
                         for (int pass = 0; pass < 7; ++pass) {
                             for (int row = 0; row < heights[pass]; ++row) {
                                 rows.push_back('\0');
                                 rows.append(static_cast<std::size_t>(widths[pass]), static_cast<char>(pass * 30));
                             }
                         }
                         return Png(8, 8, kGrey, PngChunk("IDAT", DeflatedZlib(rows, 6)), 8, 1);
                     },
                     true});
    cases.push_back({"SixteenBitInterlaced", [] {
                         return Png(5, 4, kRgb, PngChunk("IDAT", DeflatedZlib(InterlacedRows(Picture(5, 4, 6), 5, 4, 3, 16, 4), 6)),
                                    16, 1);
                     },
                     false});
    cases.push_back({"AppleCgbiBeforeHeader", [] {
                         // The library then takes the stream without its zlib header.
                         const Plain plain;
                         const std::string png = plain.WithStream(plain.Stream().substr(2));
                         return png.substr(0, 8) + PngChunk("CgBI", std::string(4, '\x50')) + png.substr(8);
                     },
                     false});
    cases.push_back({"UnknownCriticalChunk", [] {
                         const Plain plain;
                         return Png(plain.width, plain.height, plain.colour, PngChunk("ABCD", "") + PngChunk("IDAT", plain.Stream()));
                     },
                     false});
    cases.push_back({"OnlyEmptyImageData", [] { return Png(4, 4, kGrey, PngChunk("IDAT", "") + PngChunk("IDAT", "")); }, false});
    cases.push_back({"NoIend", [] {
                         const std::string png = Plain{}.File();
                         return png.substr(0, png.size() - 12);
                     },
                     false, false});
    cases.push_back({"ChunkRunsPastTheEnd", [] {
                         const std::string png = Plain{}.File();
                         return png.substr(0, png.size() - 12) + std::string("\x00\x00\x10\x00tEXtab", 10);
                     },
                     false, false});

    // zlib headers.
    cases.push_back({"WindowSizeFieldAboveThe32KWindow", [] { return Plain{}.WithStream("\x88\x1C" + Plain{}.Stream().substr(2)); },
                     true});
    cases.push_back({"PresetDictionary", [] { return Plain{}.WithStream("\x78\x20" + Plain{}.Stream().substr(2)); }, false});
    cases.push_back({"NotDeflate", [] { return Plain{}.WithStream("\x79\x1D" + Plain{}.Stream().substr(2)); }, false});

    // Deflate codes that other inflaters take in other ways.
    cases.push_back({"FixedCodesWritten", [] { return RowOfAFile(RowOfAWithFixedMatch(257, 0)); }, true});
    cases.push_back({"LengthSymbol286", [] { return RowOfAFile(RowOfAWithFixedMatch(286, 0)); }, false});
    cases.push_back({"LengthSymbol287", [] { return RowOfAFile(RowOfAWithFixedMatch(287, 0)); }, false});
    // The library copies from distance 0 there, bytes it has not written.
    cases.push_back({"DistanceSymbol30", [] { return RowOfAFile(RowOfAWithFixedMatch(257, 30)); }, false, true, false});
    cases.push_back({"DistanceBeforeTheStart", [] { return RowOfAFile(RowOfAWithFixedMatch(257, 2)); }, false});
    cases.push_back({"OneDistanceCodeUsedAsZero", [] { return RowOfAFile(RowOfAWithDistanceCode({1}, 0, 1)); }, true});
    cases.push_back({"OneDistanceCodeUsedAsOne", [] { return RowOfAFile(RowOfAWithDistanceCode({1}, 1, 1)); }, false});
    cases.push_back({"EmptyDistanceCodeUsed", [] { return RowOfAFile(RowOfAWithDistanceCode({0}, 0, 1)); }, false});
    cases.push_back({"IncompleteDistanceCodeUsedInside", [] {
                         // Distances 1 and 2 have codes 00 and 01; 1x is unused.
                         return RowOfAFile(RowOfAWithDistanceCode({2, 2}, 0, 2));
                     },
                     true});
    cases.push_back({"IncompleteDistanceCodeUsedOutside", [] { return RowOfAFile(RowOfAWithDistanceCode({2, 2}, 1, 2)); }, false});
    return cases;
}

class PngDecoderTest : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngDecoderTest, GivesTheLibrarysImage)
{
    const PngCase& test = GetParam();
    const std::string png = test.bytes();
    const Image expected = LibraryDecode(png);
    const Image fast = FastDecode(png);
    // Checked before any pixels and fatal, as the later comparisons would also pass for a file
    // that had fallen back to the library.
    ASSERT_EQ(fast.ok, test.taken) << "library: " << (expected.ok ? "decodes it" : expected.reason);
    if (fast.ok) {
        ExpectSame(expected, fast, true, "fast path");
    }
    EXPECT_EQ(WholeAgainstRows(png), "");
    if (!test.complete) {
        return;
    }
    // Stands in for the library's image when DecodeImage must refuse: `ok` stays false, and
    // ExpectSame then compares the reason.
    Image refused;
    if (test.refusal != nullptr) {
        refused.reason = test.refusal;
    }
    const Image& toolExpected = test.refusal != nullptr ? refused : expected;
    TempDir dir;
    const std::string path = dir.File("in.png");
    WriteFile(path, png);
    ExpectSame(toolExpected, ToolDecode(path), test.pixelsKnown, "regular file");
#ifndef _WIN32
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for writing waits until a reader opens it, so the writing needs its own
    // thread while DecodeImage reads in this one.
    std::thread writer([&] { WriteFile(fifo, png); });
    const Image piped = ToolDecode(fifo);
    // The thread uses `fifo` and `png` by reference, so it has to end before they go out of scope.
    writer.join();
    ExpectSame(toolExpected, piped, test.pixelsKnown, "pipe");
#endif
}

// Each file the fast path takes, cut short at every byte of its last 64
// and at a spread of places before, is taken or declined alike by both fast
// decodes: the row-by-row one finds a stream that ends early only after
// some of its rows.
TEST(PngDecoderRows, FilesCutShortAnywhereAreDeclinedAlike)
{
    for (const PngCase& test : Cases()) {
        if (!test.taken) {
            continue;
        }
        const std::string png = test.bytes();
        // Steps by 1 + size / 97 until 64 bytes are left, then by 1. A file of 2000 bytes is cut
        // every 21 bytes and, from about 1936 on, at each one. It begins with the empty file and
        // stops short of the whole one.
        for (std::size_t keep = 0; keep < png.size(); keep += keep + 64 < png.size() ? 1 + png.size() / 97 : 1) {
            EXPECT_EQ(WholeAgainstRows(png.substr(0, keep)), "") << test.name << " cut to " << keep << " bytes";
        }
    }
}

// ---- Interlaced files over every colour type, bit depth, size and filter ----

// The fast path's result on a file against the library's: when it takes the
// file, the library's image; whole and row by row alike. "" when they agree.
std::string FastAgainstLibrary(const std::string& png, bool expectTaken)
{
    const std::string rows = WholeAgainstRows(png);
    if (!rows.empty()) {
        return rows;
    }
    const Image fast = FastDecode(png);
    if (fast.ok != expectTaken) {
        return fast.ok ? "the fast path takes it" : "the fast path declines it";
    }
    if (!fast.ok) {
        return "";
    }
    const Image library = LibraryDecode(png);
    if (!library.ok) {
        return "the library refuses it: " + library.reason;
    }
    if (library.width != fast.width || library.height != fast.height || library.components != fast.components ||
        library.pixels != fast.pixels) {
        return "the images differ";
    }
    return "";
}

// An interlaced file of `pixels` (as InterlacedRows takes them), with a
// palette of 2^depth entries for colour type 3.
std::string InterlacedFile(const std::string& pixels, std::uint32_t width, std::uint32_t height, Colour colour,
                           int depth, int filter)
{
    const std::string palette = colour == kPalette ? PngChunk("PLTE", Palette(1 << depth)) : "";
    const std::string rows = InterlacedRows(pixels, width, height, Channels(colour), depth, filter);
    return Png(width, height, colour, palette + PngChunk("IDAT", DeflatedZlib(rows, 6)), depth, 1);
}

// Pixels for InterlacedRows: samples below 2^depth, two bytes each at 16.
std::string SamplesOfDepth(std::uint32_t width, std::uint32_t height, int channels, int depth)
{
    if (depth == 16) {
        return Picture(width, height, 2 * channels);
    }
    std::string samples = Picture(width, height, channels);
    for (char& sample : samples) {
        sample = static_cast<char>(static_cast<unsigned char>(sample) >> (8 - depth));
    }
    return samples;
}

// Every colour type at each bit depth it has, each filter, and sizes from
// one pixel up, most leaving some of the seven passes empty (below 8 columns
// or rows, or not a multiple of 8): the fast path takes exactly the 8-bit
// ones and gives the library's pixels; DecodeImage gives them for all.
TEST(PngDecoderInterlaced, EveryColourDepthSizeAndFilterGivesTheLibrarysImage)
{
    struct Kind {
        Colour colour;
        std::vector<int> depths;
    };
    const Kind kinds[] = {{kGrey, {1, 2, 4, 8, 16}}, {kRgb, {8, 16}}, {kPalette, {1, 2, 4, 8}},
                          {kGreyAlpha, {8, 16}},    {kRgba, {8, 16}}};
    struct Size {
        std::uint32_t width, height;
    };
    const Size sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 5}, {5, 3}, {7, 4}, {4, 7}, {8, 8}, {9, 10}, {17, 13}, {37, 23}};
    TempDir dir;
    const std::string path = dir.File("in.png");
    for (const Kind& kind : kinds) {
        for (const int depth : kind.depths) {
            for (const Size size : sizes) {
                for (int filter = kMixedFilters; filter <= 4; ++filter) {
                    const std::string png =
                        InterlacedFile(SamplesOfDepth(size.width, size.height, Channels(kind.colour), depth), size.width,
                                       size.height, kind.colour, depth, filter);
                    const std::string what = ColourName(kind.colour) + " depth " + std::to_string(depth) + " " +
                                             std::to_string(size.width) + "x" + std::to_string(size.height) +
                                             " filter " + std::to_string(filter);
                    EXPECT_EQ(FastAgainstLibrary(png, depth == 8), "") << what;
                    const Image library = LibraryDecode(png);
                    ASSERT_TRUE(library.ok) << what << ": " << library.reason;
                    WriteFile(path, png);
                    ExpectSame(library, ToolDecode(path), true, what.c_str());
                }
            }
        }
    }
}

// Interlaced files with single bits flipped all over them, headers, chunk
// lengths and the stream included: whatever the fast path makes of each, the
// two decodes agree and what it takes is the library's image.
TEST(PngDecoderInterlaced, FilesWithAFlippedBitAgreeWithTheLibrary)
{
    for (Colour colour : {kGrey, kRgb, kPalette, kGreyAlpha, kRgba}) {
        const std::string png = Plain{13, 11, colour, kMixedFilters, 1}.File();
        int taken = 0;
        for (std::size_t bit = 0; bit < png.size() * 8; bit += 3) {
            std::string flipped = png;
            flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
            const Image fast = FastDecode(flipped);
            taken += fast.ok ? 1 : 0;
            EXPECT_EQ(WholeAgainstRows(flipped), "") << ColourName(colour) << " bit " << bit;
            if (fast.ok) {
                const Image library = LibraryDecode(flipped);
                ExpectSame(library, fast, true, (ColourName(colour) + " bit " + std::to_string(bit)).c_str());
            }
        }
        // Flips in the ancillary bytes (CRCs, the Adler-32) leave the file
        // one the fast path takes.
        EXPECT_GT(taken, 0) << ColourName(colour);
    }
}

// A sink that takes rows up to a count, then refuses.
class RefusingRows final : public ImageRowSink {
public:
    explicit RefusingRows(int take) : take(take) {}
    bool Start(std::int32_t, std::int32_t, std::int32_t) override { return true; }
    bool Row(const std::uint8_t*) override { return ++rows <= take; }
    const int take;
    int rows = 0;
};

// The row-by-row decode of an interlaced file stops where its sink refuses
// a row, among the odd rows and among the even rows that go out at the end.
TEST(PngDecoderInterlaced, RowsStopWhereTheSinkRefuses)
{
    const std::string png = Plain{9, 7, kRgb, kMixedFilters, 1}.File();
    for (int take = 0; take < 7; ++take) {
        RefusingRows rows(take);
        EXPECT_FALSE(DecodeCommonPngRows(reinterpret_cast<const std::uint8_t*>(png.data()), png.size(), rows))
            << take;
        EXPECT_EQ(rows.rows, take + 1);
    }
    RefusingRows all(7);
    EXPECT_TRUE(DecodeCommonPngRows(reinterpret_cast<const std::uint8_t*>(png.data()), png.size(), all));
    EXPECT_EQ(all.rows, 7);
}

#ifndef _WIN32
// ImageMagick's interlaced files, where it is installed: every colour type
// and bit depth asked of it, each of its filter choices (0 to 4, and 5 for
// its own choice row by row) on one picture, odd sizes. It may write another
// depth or colour type than asked (a palette of few colours at a lower
// depth), so each file is judged by what its header says: the fast path
// takes exactly the interlaced 8-bit ones without a grey or RGB tRNS, and
// every file decodes through DecodeImage to the library's image. All five
// colour types come out interlaced at 8 bits, and others besides.
TEST(PngDecoderInterlaced, ImageMagickFilesGiveTheLibrarysImage)
{
    const std::string convert = "/usr/bin/convert";
    if (access(convert.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "ImageMagick (" << convert << ") is not installed";
    }
    struct Kind {
        const char* type;
        int colourType;
        std::vector<int> depths;
    };
    const Kind kinds[] = {{"Grayscale", 0, {1, 2, 4, 8, 16}}, {"TrueColor", 2, {8, 16}}, {"Palette", 3, {1, 2, 4, 8}},
                          {"GrayscaleAlpha", 4, {8, 16}},      {"TrueColorAlpha", 6, {8, 16}}};
    TempDir dir;
    const std::string source = dir.File("source.png");
    const std::string path = dir.File("interlaced.png");
    std::set<std::pair<int, int>> written;  // colour type and depth
    for (const std::string size : {"37x23", "1x1", "7x3"}) {
        // A picture with colour and alpha.
        const ProcessResult made = RunProcess(
            convert, {"-size", size, "plasma:fractal", "-seed", "7", "(", "-size", size, "gradient:", ")", "-alpha",
                      "off", "-compose", "CopyOpacity", "-composite", source});
        ASSERT_EQ(made.exitStatus, 0) << made.err;
        for (const Kind& kind : kinds) {
            for (const int depth : kind.depths) {
                for (int filter = size == "37x23" ? 0 : 5; filter <= 5; ++filter) {
                    std::vector<std::string> arguments = {source};
                    if (kind.colourType == 3 || depth < 8) {
                        arguments.insert(arguments.end(), {"-colors", std::to_string(1 << std::min(depth, 8))});
                    }
                    arguments.insert(arguments.end(),
                                     {"-type", kind.type, "-define", "png:color-type=" + std::to_string(kind.colourType),
                                      "-define", "png:bit-depth=" + std::to_string(depth), "-define",
                                      "png:compression-filter=" + std::to_string(filter), "-interlace", "PNG",
                                      "PNG:" + path});
                    const ProcessResult wrote = RunProcess(convert, arguments);
                    ASSERT_EQ(wrote.exitStatus, 0) << wrote.err;
                    std::ifstream in(path, std::ios::binary);
                    const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                    const std::string what = size + " " + kind.type + " depth " + std::to_string(depth) + " filter " +
                                             std::to_string(filter);
                    ASSERT_GT(png.size(), 33u) << what;
                    ASSERT_EQ(png[28], 1) << what << ": not interlaced";
                    const int writtenDepth = static_cast<unsigned char>(png[24]);
                    const int writtenColour = static_cast<unsigned char>(png[25]);
                    written.insert({writtenColour, writtenDepth});
                    const bool plainTransparency = writtenColour != 3 && png.find("tRNS") != std::string::npos;
                    EXPECT_EQ(FastAgainstLibrary(png, writtenDepth == 8 && !plainTransparency), "") << what;
                    const Image library = LibraryDecode(png);
                    ASSERT_TRUE(library.ok) << what << ": " << library.reason;
                    ExpectSame(library, ToolDecode(path), true, what.c_str());
                }
            }
        }
    }
    for (const int colour : {0, 2, 3, 4, 6}) {
        EXPECT_EQ(written.count({colour, 8}), 1u) << "colour type " << colour;
    }
    EXPECT_GT(written.size(), 5u);
}
#endif

// The last argument names each test after its case instead of numbering it, so a failure points
// straight to its line in Cases.
INSTANTIATE_TEST_SUITE_P(Files, PngDecoderTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<PngCase>& info) { return info.param.name; });

}  // namespace
