// The PNG decode side by side in one process: stb_image's decoder and the
// tool's (DecodeImage, which takes the fast path where it can), alternately,
// on each file given, checking that both give the same image; and, for
// reference, the fast path's inflater alone on the file's compressed data
// (and libdeflate's, in a build that has it), and the fast path's unfilter
// alone on the inflated rows.
//
//   PngDecode [--rounds N] FILE.png...
//
// Prints one line per file: each step's median over the rounds in
// milliseconds of processor time, and the medians of the per-round ratios
// of the inflater to libdeflate's and of the unfilter to the inflater.
#include "ImageCodec.h"
#include "PngUnfilter.h"
#include "ZlibInflate.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#if VELKAMO_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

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

double Milliseconds(std::clock_t from, std::clock_t to)
{
    return 1000.0 * static_cast<double>(to - from) / CLOCKS_PER_SEC;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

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

std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        ratios.push_back(a[i] / b[i]);
    }
    return ratios;
}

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

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--rounds") == 0) {
        rounds = std::atoi(argv[2]);
        first = 3;
    }
    if (rounds < 1 || first >= argc) {
        std::fprintf(stderr, "usage: PngDecode [--rounds N] FILE.png...\n");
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
