// The JPEG decode side by side in one process, on each file given, the
// decoders taking turns round after round: stb_image's decoder; the
// project's (DecodeJpeg, the whole image into fresh image memory as the
// tool's load does, and JpegRows row by row, each row read once as the
// hull's scan reads it); and libjpeg-turbo through its API, to RGB (or grey)
// rows one at a time, read the same way. The project's image is checked
// against stb_image's.
//
//   JpegDecode [--rounds N] FILE.jpg...
//
// Prints one line per file: each decoder's median in milliseconds of
// processor time, and the medians of the per-round ratios of the project's
// row-by-row decode to libjpeg-turbo's and of its whole decode to
// stb_image's. A file the project's decoder declines shows "declined"
// (the tool then decodes it with stb_image).
#include "DecodeTiming.h"
#include "ImageMemory.h"
#include "ImageRows.h"
#include "JpegDecoder.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class CountedRows final : public ImageRowSink {
public:
    bool Start(std::int32_t w, std::int32_t, std::int32_t c) override
    {
        rowSize = static_cast<std::size_t>(w) * static_cast<std::size_t>(c);
        return true;
    }
    bool Row(const std::uint8_t* pixels) override
    {
        count += CountInk(pixels, rowSize);
        return true;
    }
    std::size_t count = 0;

private:
    std::size_t rowSize = 0;
};

// libjpeg-turbo's decode to rows of RGB (grey for a grey file), one row at
// a time into one buffer, each row counted.
std::size_t LibjpegRows(const std::vector<std::uint8_t>& bytes)
{
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&info);
    const std::size_t rowSize = static_cast<std::size_t>(info.output_width) * info.output_components;
    std::vector<std::uint8_t> row(rowSize);
    std::size_t count = 0;
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        count += CountInk(row.data(), rowSize);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return count;
}

}  // namespace

int main(int argc, char* argv[])
{
    int rounds = 7;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--rounds") == 0) {
        rounds = std::max(1, std::atoi(argv[2]));
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: JpegDecode [--rounds N] FILE.jpg...\n");
        return 2;
    }
    std::printf("%-36s %9s %9s %9s %9s %12s %10s\n", "file", "stb ms", "own ms", "rows ms", "turbo ms",
                "rows/turbo", "own/stb");
    int status = 0;
    for (int f = first; f < argc; ++f) {
        std::ifstream in(argv[f], std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<double> stb;
        std::vector<double> own;
        std::vector<double> rows;
        std::vector<double> turbo;
        bool declined = false;
        for (int round = 0; round < rounds; ++round) {
            int w = 0;
            int h = 0;
            int c = 0;
            std::clock_t start = std::clock();
            stbi_uc* library = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &c, 0);
            const std::size_t libraryInk = library != nullptr ? CountInk(library, std::size_t(w) * h * c) : 0;
            stb.push_back(Milliseconds(start, std::clock()));

            std::int32_t width = 0;
            std::int32_t height = 0;
            std::int32_t components = 0;
            start = std::clock();
            std::uint8_t* image = DecodeJpeg(bytes.data(), bytes.size(), width, height, components);
            const std::size_t ownInk = image != nullptr ? CountInk(image, std::size_t(width) * height * components) : 0;
            own.push_back(Milliseconds(start, std::clock()));
            declined = image == nullptr;
            if (image != nullptr && (library == nullptr || width != w || height != h || components != c ||
                                     std::memcmp(image, library, std::size_t(w) * h * c) != 0 || ownInk != libraryInk)) {
                std::fprintf(stderr, "%s: the project's decoder differs from stb_image\n", argv[f]);
                status = 1;
            }
            ReleaseImageMemory(image);
            stbi_image_free(library);

            start = std::clock();
            JpegRows file;
            CountedRows counted;
            if (file.Open(bytes.data(), bytes.size()) && file.Decode(counted) && counted.count != ownInk) {
                std::fprintf(stderr, "%s: the row-by-row decode differs\n", argv[f]);
                status = 1;
            }
            rows.push_back(Milliseconds(start, std::clock()));

            start = std::clock();
            static_cast<void>(LibjpegRows(bytes));
            turbo.push_back(Milliseconds(start, std::clock()));
        }
        const std::string name = argv[f];
        const std::string shortName = name.substr(name.find_last_of('/') + 1);
        if (declined) {
            std::printf("%-36s %9.1f %9s %9s %9.1f %12s %10s\n", shortName.c_str(), Median(stb), "declined", "-",
                        Median(turbo), "-", "-");
        } else {
            std::printf("%-36s %9.1f %9.1f %9.1f %9.1f %12.2f %10.2f\n", shortName.c_str(), Median(stb), Median(own),
                        Median(rows), Median(turbo), Median(Ratios(rows, turbo)), Median(Ratios(own, stb)));
        }
    }
    return status;
}
