// The PNG decode side by side in one process: stb_image's decoder and the
// tool's (DecodeImage, which takes the fast path where it can), alternately,
// on each file given, checking that both give the same image; and, for
// reference, the fast path's inflater alone on the file's compressed data
// (and libdeflate's, in a build that has it), and the fast path's unfilter
// alone on the inflated rows.
//
//   PngDecode [--rounds N] FILE.png...
//   PngDecode [--rounds N] --stream FILE.png...
//
// Prints one line per file: each step's median over the rounds in
// milliseconds of processor time, and the medians of the per-round ratios
// of the inflater to libdeflate's and of the unfilter to the inflater.
//
// --stream weighs a decoder that never holds the whole image against the
// one that does, each followed by a count of the non-white bytes (a stand-in
// for the scan's one read of the pixels): the fast path's inflate and
// unfilter into a fresh block of image memory (as a run does it) and into a
// block already written (what the same work costs without the kernel
// clearing fresh pages), its row-by-row decode (DecodeCommonPngRows, each
// row counted as soon as it is there), and zlib's inflater both ways, into a
// fresh block of the whole image and row by row into two rows. Wall-clock
// medians in milliseconds, and the medians of the per-round ratios of the
// fast path's row-by-row decode to its decode into fresh memory and of zlib
// row by row to zlib whole.
//
//   PngDecode [--rounds N] --interlaced PLAIN.png INTERLACED.png
//
// weighs an interlaced file against the same image not interlaced, each
// round decoding both, alternately, both ways the tool does: whole
// (DecodeImage, checked against stb_image's image) and row by row
// (DecodeCommonPngRows, each row's ink counted as it comes: in order, as a
// save that decodes the file again reads it, and for the interlaced file
// also in any order, as the hull of a file reads it). Prints the medians in
// milliseconds of wall-clock time, the medians of the per-round ratios of
// the interlaced file to the plain one, and stb_image's decode of the
// interlaced file for reference.
#include "DecodeTiming.h"
#include "ImageCodec.h"
#include "PngUnfilter.h"
#include "ZlibInflate.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#if VELKAMO_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "ImageMemory.h"
#include "PngDecoder.h"

#include <zlib.h>

#include <chrono>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::uint32_t BigEndian32(const std::uint8_t* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

// The file's IDAT data, one after the other, the size it inflates to
// (8-bit, not interlaced) and the rows' shape.
struct Stream {
    std::vector<std::uint8_t> data;
    std::size_t inflatedSize = 0;
    std::size_t rowBytes = 0;
    std::uint32_t height = 0;
    int channels = 0;
};

// False when the file cannot be read or is no PNG file of 8-bit channels
// whose chunks are all there.
bool ReadStream(const std::string& path, Stream& stream)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
    if (!file.good() && !file.eof()) {
        return false;
    }
    if (bytes.size() < 33 || std::memcmp(bytes.data(), kSignature, 8) != 0 || bytes[24] != 8 || bytes[25] > 6 ||
        channels[bytes[25]] == 0) {
        return false;
    }
    const std::uint32_t width = BigEndian32(&bytes[16]);
    const std::uint32_t height = BigEndian32(&bytes[20]);
    stream.channels = channels[bytes[25]];
    stream.rowBytes = std::size_t{width} * static_cast<std::size_t>(stream.channels);
    stream.height = height;
    stream.inflatedSize = (stream.rowBytes + 1) * height;
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::uint32_t length = BigEndian32(&bytes[at]);
        if (length > bytes.size() - at - 12) {
            return false;
        }
        if (std::memcmp(&bytes[at + 4], "IDAT", 4) == 0) {
            stream.data.insert(stream.data.end(), bytes.begin() + static_cast<long>(at) + 8,
                               bytes.begin() + static_cast<long>(at + 8 + length));
        }
        at += 12 + std::size_t{length};
    }
    return true;
}

double WallMilliseconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

// The fast path's decode into `image` (the inflated size), then the count.
// SIZE_MAX when the inflater or the unfilter declines.
std::size_t WholeFastPath(const Stream& stream, std::uint8_t* image)
{
    if (!InflateZlibExactly(stream.data.data(), stream.data.size(), image, stream.inflatedSize) ||
        !UnfilterImage(image, stream.rowBytes, stream.height, stream.channels)) {
        return SIZE_MAX;
    }
    return CountInk(image, stream.rowBytes * stream.height);
}

// zlib's inflater into `out` (`size` bytes) from where `z` stands; false on
// an error or an end before `size` bytes.
bool ZlibFill(z_stream& z, std::uint8_t* out, std::size_t size)
{
    z.next_out = out;
    z.avail_out = static_cast<uInt>(size);
    while (z.avail_out > 0) {
        const int status = inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK && !(status == Z_STREAM_END && z.avail_out == 0)) {
            return false;
        }
    }
    return true;
}

// zlib's decode of the whole image into `image`, or row by row into two
// rows when `image` is null, each row counted once unfiltered.
std::size_t ZlibDecode(const Stream& stream, std::uint8_t* image)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        return SIZE_MAX;
    }
    z.next_in = const_cast<Bytef*>(stream.data.data());
    z.avail_in = static_cast<uInt>(stream.data.size());
    std::size_t count = 0;
    if (image != nullptr) {
        const bool whole = ZlibFill(z, image, stream.inflatedSize);
        inflateEnd(&z);
        return whole && UnfilterImage(image, stream.rowBytes, stream.height, stream.channels)
                   ? CountInk(image, stream.rowBytes * stream.height)
                   : SIZE_MAX;
    }
    std::vector<std::uint8_t> filtered(stream.rowBytes + 1);
    std::vector<std::uint8_t> rows(2 * stream.rowBytes + 4);  // and the bytes UnfilterOneRow may read after a row
    for (std::uint32_t row = 0; row < stream.height; ++row) {
        std::uint8_t* out = rows.data() + (row % 2) * stream.rowBytes;
        const std::uint8_t* up = row == 0 ? nullptr : rows.data() + ((row + 1) % 2) * stream.rowBytes;
        if (!ZlibFill(z, filtered.data(), filtered.size()) ||
            !UnfilterOneRow(filtered.data(), out, up, stream.rowBytes, stream.channels)) {
            inflateEnd(&z);
            return SIZE_MAX;
        }
        count += CountInk(out, stream.rowBytes);
    }
    inflateEnd(&z);
    return count;
}

// Counts each row's ink as the row-by-row decode hands it over; with
// `anyOrder`, taking the rows in any order, even rows of an interlaced file
// as two halves of columns, as the hull's scan takes them.
class CountingRows final : public ImageRowSink {
public:
    explicit CountingRows(bool anyOrder = false) : anyOrder(anyOrder) {}
    bool Start(std::int32_t w, std::int32_t, std::int32_t c) override
    {
        width = static_cast<std::size_t>(w);
        components = static_cast<std::size_t>(c);
        return true;
    }
    bool Row(const std::uint8_t* pixels) override
    {
        count += CountInk(pixels, width * components);
        return true;
    }
    bool TakesRowsInAnyOrder() const override { return anyOrder; }
    bool RowAt(std::int32_t, const std::uint8_t* pixels, const std::uint8_t* oddColumns) override
    {
        if (oddColumns == nullptr) {
            return Row(pixels);
        }
        count += CountInk(pixels, (width + 1) / 2 * components) + CountInk(oddColumns, width / 2 * components);
        return true;
    }
    const bool anyOrder;
    std::size_t width = 0;
    std::size_t components = 0;
    std::size_t count = 0;
};

// --stream: the five decodes, alternating, `rounds` times.
int CompareStreamed(const std::string& path, const Stream& stream, int rounds)
{
    std::vector<double> fresh, written, fastRows, zlibWhole, zlibRows;
    std::vector<std::uint8_t> kept(stream.inflatedSize);
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::size_t counts[5] = {};
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        auto* block = static_cast<std::uint8_t*>(AllocateWrittenImageMemory(stream.inflatedSize));
        counts[0] = block != nullptr ? WholeFastPath(stream, block) : SIZE_MAX;
        std::free(block);  // not kept: the next round's block is fresh again
        fresh.push_back(WallMilliseconds(start));

        start = std::chrono::steady_clock::now();
        counts[1] = WholeFastPath(stream, kept.data());
        written.push_back(WallMilliseconds(start));

        start = std::chrono::steady_clock::now();
        block = static_cast<std::uint8_t*>(AllocateWrittenImageMemory(stream.inflatedSize));
        counts[2] = block != nullptr ? ZlibDecode(stream, block) : SIZE_MAX;
        std::free(block);
        zlibWhole.push_back(WallMilliseconds(start));

        start = std::chrono::steady_clock::now();
        counts[3] = ZlibDecode(stream, nullptr);
        zlibRows.push_back(WallMilliseconds(start));

        start = std::chrono::steady_clock::now();
        CountingRows rows;
        counts[4] = DecodeCommonPngRows(bytes.data(), bytes.size(), rows) ? rows.count : SIZE_MAX;
        fastRows.push_back(WallMilliseconds(start));
        if (counts[0] == SIZE_MAX || counts[0] != counts[1] || counts[0] != counts[2] || counts[0] != counts[3] ||
            counts[0] != counts[4]) {
            std::printf("%s: the decodes differ or decline\n", path.c_str());
            return 1;
        }
    }
    std::printf("%s: fast path into fresh memory %.1f ms, into written memory %.1f ms, row by row %.1f ms (%.2f of "
                "fresh); zlib whole %.1f ms, row by row %.1f ms (%.2f of whole); %zu ink bytes\n",
                path.c_str(), Median(fresh), Median(written), Median(fastRows), Median(Ratios(fastRows, fresh)),
                Median(zlibWhole), Median(zlibRows), Median(Ratios(zlibRows, zlibWhole)), counts[0]);
    return 0;
}

// The file's bytes; empty when it cannot be read.
std::vector<std::uint8_t> FileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// One whole decode through DecodeImage, its wall-clock time added to `times`;
// the image, or empty when it fails.
std::string TimedDecodeImage(const std::string& path, std::vector<double>& times)
{
    std::int32_t width = 0, height = 0, components = 0;
    const auto start = std::chrono::steady_clock::now();
    std::uint8_t* pixels = DecodeImage(path, width, height, components);
    times.push_back(WallMilliseconds(start));
    std::string image;
    if (pixels != nullptr) {
        image.assign(reinterpret_cast<const char*>(pixels),
                     static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(components));
    }
    FreeDecodedImage(pixels);
    return image;
}

// One row-by-row decode, its time added to `times`; the ink count, or
// SIZE_MAX when it declines.
std::size_t TimedRows(const std::vector<std::uint8_t>& bytes, std::vector<double>& times, bool anyOrder = false)
{
    const auto start = std::chrono::steady_clock::now();
    CountingRows rows(anyOrder);
    const bool taken = DecodeCommonPngRows(bytes.data(), bytes.size(), rows);
    times.push_back(WallMilliseconds(start));
    return taken ? rows.count : SIZE_MAX;
}

// --interlaced: the plain and the interlaced file, whole and row by row.
int CompareInterlaced(const std::string& plainPath, const std::string& interlacedPath, int rounds)
{
    const std::vector<std::uint8_t> plainBytes = FileBytes(plainPath);
    const std::vector<std::uint8_t> interlacedBytes = FileBytes(interlacedPath);
    if (plainBytes.size() < 33 || interlacedBytes.size() < 33 || plainBytes[28] != 0 || interlacedBytes[28] != 1) {
        std::fprintf(stderr, "%s, %s: not a plain and an interlaced PNG file\n", plainPath.c_str(),
                     interlacedPath.c_str());
        return 1;
    }
    int w = 0, h = 0, c = 0;
    stbi_uc* expected = stbi_load(interlacedPath.c_str(), &w, &h, &c, 0);
    if (expected == nullptr) {
        std::printf("%s: stb_image refuses it\n", interlacedPath.c_str());
        return 1;
    }
    const std::string library(reinterpret_cast<const char*>(expected),
                              static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * static_cast<std::size_t>(c));
    stbi_image_free(expected);
    std::vector<double> plainWhole, interlacedWhole, plainRows, interlacedRows, anyOrderRows, stb;
    for (int round = 0; round < rounds; ++round) {
        const std::string plain = TimedDecodeImage(plainPath, plainWhole);
        const std::string interlaced = TimedDecodeImage(interlacedPath, interlacedWhole);
        const std::size_t plainInk = TimedRows(plainBytes, plainRows);
        const std::size_t interlacedInk = TimedRows(interlacedBytes, interlacedRows);
        const std::size_t anyOrderInk = TimedRows(interlacedBytes, anyOrderRows, true);
        const auto start = std::chrono::steady_clock::now();
        stbi_image_free(stbi_load(interlacedPath.c_str(), &w, &h, &c, 0));
        stb.push_back(WallMilliseconds(start));
        if (plain.empty() || plain != interlaced || interlaced != library || plainInk == SIZE_MAX ||
            plainInk != interlacedInk || plainInk != anyOrderInk || plainInk != CountInk(reinterpret_cast<const std::uint8_t*>(plain.data()),
                                                               plain.size())) {
            std::printf("%s, %s: the decodes differ or decline\n", plainPath.c_str(), interlacedPath.c_str());
            return 1;
        }
    }
    std::printf("%s against %s: whole %.1f ms against %.1f ms (%.2f), row by row %.1f ms against %.1f ms (%.2f), "
                "in any order %.1f ms (%.2f); stb_image on the interlaced file %.1f ms\n",
                interlacedPath.c_str(), plainPath.c_str(), Median(interlacedWhole), Median(plainWhole),
                Median(Ratios(interlacedWhole, plainWhole)), Median(interlacedRows), Median(plainRows),
                Median(Ratios(interlacedRows, plainRows)), Median(anyOrderRows),
                Median(Ratios(anyOrderRows, plainRows)), Median(stb));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--rounds") == 0) {
        rounds = std::atoi(argv[2]);
        first = 3;
    }
    const bool interlaced = first < argc && std::strcmp(argv[first], "--interlaced") == 0;
    if (interlaced && rounds >= 1 && first + 3 == argc) {
        return CompareInterlaced(argv[first + 1], argv[first + 2], rounds);
    }
    bool streamed = false;
    if (first < argc && std::strcmp(argv[first], "--stream") == 0) {
        streamed = true;
        ++first;
    }
    if (rounds < 1 || first >= argc || interlaced) {
        std::fprintf(stderr, "usage: PngDecode [--rounds N] [--stream] FILE.png...\n"
                             "       PngDecode [--rounds N] --interlaced PLAIN.png INTERLACED.png\n");
        return 2;
    }
    for (int arg = first; arg < argc; ++arg) {
        const std::string path = argv[arg];
        std::vector<double> stb, tool, inflate, reference, unfilter;
        Stream stream;
        if (!ReadStream(path, stream)) {
            std::fprintf(stderr, "%s: cannot read it as an 8-bit PNG file\n", path.c_str());
            return 1;
        }
        if (streamed) {
            if (CompareStreamed(path, stream, rounds) != 0) {
                return 1;
            }
            continue;
        }
        std::vector<std::uint8_t> inflated(stream.inflatedSize);
        for (int round = 0; round < rounds; ++round) {
            int w = 0, h = 0, c = 0;
            std::clock_t start = std::clock();
            stbi_uc* expected = stbi_load(path.c_str(), &w, &h, &c, 0);
            stb.push_back(Milliseconds(start, std::clock()));

            std::int32_t width = 0, height = 0, components = 0;
            start = std::clock();
            std::uint8_t* pixels = DecodeImage(path, width, height, components);
            tool.push_back(Milliseconds(start, std::clock()));
            if (expected == nullptr || pixels == nullptr || width != w || height != h || components != c ||
                std::memcmp(expected, pixels, std::size_t{static_cast<std::size_t>(w)} * h * c) != 0) {
                std::printf("%s: the two decoders differ\n", path.c_str());
                return 1;
            }
            stbi_image_free(expected);
            FreeDecodedImage(pixels);

            start = std::clock();
            const bool inflatedWhole = InflateZlibExactly(stream.data.data(), stream.data.size(), inflated.data(),
                                                          inflated.size());
            inflate.push_back(Milliseconds(start, std::clock()));
            if (!inflatedWhole) {
                std::printf("%s: the fast path's inflater declines it\n", path.c_str());
                return 1;
            }
            start = std::clock();
            const bool unfiltered = UnfilterImage(inflated.data(), stream.rowBytes, stream.height, stream.channels);
            unfilter.push_back(Milliseconds(start, std::clock()));
            if (!unfiltered) {
                std::printf("%s: a row has an unknown filter\n", path.c_str());
                return 1;
            }
#if VELKAMO_HAVE_LIBDEFLATE
            libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
            start = std::clock();
            libdeflate_zlib_decompress(decompressor, stream.data.data(), stream.data.size(), inflated.data(),
                                       inflated.size(), nullptr);
            reference.push_back(Milliseconds(start, std::clock()));
            libdeflate_free_decompressor(decompressor);
#endif
        }
        std::printf("%s: stb_image %.1f ms, DecodeImage %.1f ms, its inflater alone %.1f ms", path.c_str(),
                    Median(stb), Median(tool), Median(inflate));
        if (!reference.empty()) {
            std::printf(", libdeflate's %.1f ms (ratio %.2f)", Median(reference), Median(Ratios(inflate, reference)));
        }
        std::printf(", unfilter %.1f ms (%.2f of the inflater)\n", Median(unfilter), Median(Ratios(unfilter, inflate)));
    }
    return 0;
}
