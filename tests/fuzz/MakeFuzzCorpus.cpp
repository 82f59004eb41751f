// Writes the fuzz targets' seed corpus into FOLDER/whole_run, FOLDER/png_decode,
// FOLDER/jpeg_decode, FOLDER/bmp_palette, FOLDER/png_palette, FOLDER/run_deflate, FOLDER/find_hull,
// FOLDER/draw_line, FOLDER/scan_extremes, FOLDER/specks and FOLDER/shell_formats: small images in
// every format the decoder reads, with one to four components, a 16-bit PNG,
// an animated GIF and hand-made PGM, PPM, PSD and Softimage PIC files and an
// HDR one; PNG files of every kind the fast path decodes, interlaced and
// not; baseline JPEGs; BMPs of 1, 4 and
// 8 bits a pixel with palettes of just their colours; paletted PNGs of each
// bit depth, interlaced and not, with palettes shorter than the bits can
// index; runs, noise and
// filtered rows for the PNG writer's compressor; point sets of each coordinate
// range; line ends of each slope; pixel buffers of each component count and
// layout under several rules; pixel buffers with dust and the shapes that
// try a streaming labelling, under several least sizes; paths with tabs, quotes, separators and bytes
// that are not UTF-8. Nothing in it is taken from elsewhere.
//   fuzz_corpus FOLDER
#include "FormatFixtures.h"
#include "HostileInputs.h"
#include "ImageFiles.h"
#include "PngBytes.h"
#include "SpeckReference.h"

#include <stb_image_write.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kArt = {"......", ".#r...", "..gb#.", ".m..y.", "......"};

void WriteSeeds(const fs::path& folder)
{
    const fs::path images = folder / "whole_run";
    fs::create_directories(images);
    const auto file = [&images](const std::string& name) { return (images / name).string(); };

    const ImageFormat formats[] = {ImageFormat::Png, ImageFormat::Bmp, ImageFormat::Tga, ImageFormat::Jpeg};
    for (const ImageFormat format : formats) {
        for (int components = 1; components <= 4; ++components) {
            const std::string name = "art" + std::to_string(components) + FileExtension(format);
            WriteImageFile(file(name), format, ImageFromArt(kArt, components));
        }
    }
    WriteImageFile(file("art.gif"), ImageFormat::Gif, ImageFromArt(kArt, 3));
    WriteBytes(file("animated.gif"), AnimatedGifBytes());
    WriteImageFile(file("white.png"), ImageFormat::Png, ImageFromArt({"...", "..."}, 3));
    WriteImageFile(file("one-pixel.png"), ImageFormat::Png, ImageFromArt({"#"}, 4));
    // Files that compress to well under a quarter of their image, which the
    // run decodes row by row: the art drawn large, and a 3 x 1024 paletted
    // image inked down both sides, whose hull has long vertical edges.
    WriteImageFile(file("art-large.png"), ImageFormat::Png, ImageFromArt(kArt, 3, 20));
    std::string tallRows;
    for (int row = 0; row < 1024; ++row) {
        tallRows += std::string("\0\1\0\1", 4);
    }
    WriteBytes(file("tall-paletted.png"), PngSignatureAndHeader(3, 1024, 8, 3) +
                                              PngChunk("PLTE", std::string("\xFF\xFF\xFF\0\0\0", 6)) +
                                              PngChunk("IDAT", DeflatedZlib(tallRows, 9)) + PngChunk("IEND", ""));
    // The same image interlaced, which the row-by-row decode hands on as
    // its last pass comes.
    std::string tallPixels;
    for (int row = 0; row < 1024; ++row) {
        tallPixels += std::string("\1\0\1", 3);
    }
    WriteBytes(file("tall-paletted-interlaced.png"),
               PngSignatureAndHeader(3, 1024, 8, 3, 1) + PngChunk("PLTE", std::string("\xFF\xFF\xFF\0\0\0", 6)) +
                   PngChunk("IDAT", DeflatedZlib(InterlacedRows(tallPixels, 3, 1024, 1, 8, kMixedFilters), 9)) +
                   PngChunk("IEND", ""));
    // 16-bit grey and alpha, 2 x 2; the first row filtered "up" from nothing.
    WriteBytes(file("sixteen-bit.png"),
               PngFile(2, 2, 16, 4, std::string("\x02\x00\x00\xFF\xFF\x7F\x00\xFF\xFF", 9) +
                                        std::string("\x00\xFF\xFF\xFF\xFF\x00\x10\xFF\xFF", 9)));
    WriteBytes(file("grey.pgm"), std::string("P5\n3 2\n255\n\xFF\x00\xFF\xFF\xFF\x80", 17));
    WriteBytes(file("colour.ppm"), std::string("P6\n2 1\n255\n\x00\x00\x00\xFF\xFF\xFF", 17));
    const float radiance[] = {0.f, 0.f, 0.f, 1.f, 1.f, 1.f, 0.5f, 2.f, 0.25f, 1.f, 1.f, 1.f};
    stbi_write_hdr(file("light.hdr").c_str(), 2, 2, 3, radiance);
    // PSD, 2 x 1 RGB: the three channels stored plainly, then as PackBits
    // literals after the table of row lengths.
    const std::string psdHeader("8BPS\0\1\0\0\0\0\0\0\0\3\0\0\0\1\0\0\0\2\0\x08\0\3"
                                "\0\0\0\0\0\0\0\0\0\0\0\0",
                                38);
    WriteBytes(file("plain.psd"), psdHeader + std::string("\0\0\x00\xFF\x80\xFF\x10\xFF", 8));
    WriteBytes(file("packbits.psd"), psdHeader + std::string("\0\1\0\3\0\3\0\3\1\x00\xFF\1\x80\xFF\1\x10\xFF", 17));
    // Softimage PIC, 2 x 1: one RGBA packet in mixed runs, a raw run of two.
    std::string pic("\x53\x80\xF6\x34", 4);
    pic.append(84, '\0');
    pic += "PICT";
    pic += std::string("\0\2\0\1\0\0\0\0\0\0\0\0", 12);
    pic += std::string("\0\x08\x02\xF0", 4);
    pic += std::string("\x01\x00\x00\x00\xFF\xFF\xFF\xFF\xFF", 9);
    WriteBytes(file("runs.pic"), pic);

    // Paletted BMPs, of the drawing's colours only: most of the palette
    // entries that the bits could index are not in the file.
    const fs::path bmps = folder / "bmp_palette";
    fs::create_directories(bmps);
    for (const int bits : {1, 4, 8}) {
        const Image image = ImageFromArt(bits == 1 ? std::vector<std::string>{"#..", ".#."} : kArt, bits == 1 ? 1 : 3);
        WriteBytes((bmps / ("palette" + std::to_string(bits) + ".bmp")).string(), BmpFile(image, bits).bytes);
    }

    // Paletted PNGs of 1, 2, 4 and 8 bits, interlaced and not, 9 x 7
    // pixels: palettes of half the entries the bits can index (one at 1
    // bit), each pass's rows of indices 0 and 1 (0 alone at 1 bit), one
    // with transparency.
    const fs::path palettePngs = folder / "png_palette";
    fs::create_directories(palettePngs);
    for (const int depth : {1, 2, 4, 8}) {
        for (const int interlace : {0, 1}) {
            const std::uint32_t width = 9;
            const std::uint32_t height = 7;
            const char indexByte = depth == 1 ? '\0' : depth == 2 ? '\x11' : '\x01';
            const int entries = depth == 1 ? 1 : (1 << depth) / 2;
            std::string rows;
            const int passes = interlace == 1 ? 7 : 1;
            static const std::uint32_t kAdam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
            for (int p = 0; p < passes; ++p) {
                const std::uint32_t* pass = interlace == 1 ? kAdam7[p] : nullptr;
                const std::uint32_t w = pass != nullptr ? (width - pass[0] + pass[2] - 1) / pass[2] : width;
                const std::uint32_t h = pass != nullptr ? (height - pass[1] + pass[3] - 1) / pass[3] : height;
                const std::size_t rowBytes = (std::size_t{w} * static_cast<std::size_t>(depth) + 7) / 8;
                rows += FilterRows(std::string(rowBytes * h, indexByte), static_cast<std::uint32_t>(rowBytes), h, 1,
                                   kMixedFilters);
            }
            const std::string name = "depth" + std::to_string(depth) + (interlace == 1 ? "-interlaced" : "");
            const std::string plte = PngChunk("PLTE", RandomBytes(static_cast<unsigned>(depth), 3 * static_cast<std::size_t>(entries)));
            const std::string head = PngSignatureAndHeader(width, height, depth, 3, interlace) + plte;
            const std::string idat = PngChunk("IDAT", DeflatedZlib(rows, 6));
            WriteBytes((palettePngs / (name + ".png")).string(), head + idat + PngChunk("IEND", ""));
            if (depth == 4) {
                WriteBytes((palettePngs / (name + "-trns.png")).string(),
                           head + PngChunk("tRNS", "\x80") + idat + PngChunk("IEND", ""));
            }
        }
    }

    // Baseline JPEGs for the project's JPEG decoder, small: 4:2:0 (quality
    // 90 and below) and 4:4:4, of noise and of flat areas with edges. The
    // kept corpus holds other encoders' files (progressive ones, restart
    // intervals, grey, every sampling).
    const fs::path jpegs = folder / "jpeg_decode";
    fs::create_directories(jpegs);
    for (const int size : {8, 17, 33}) {
        for (const int quality : {50, 95}) {
            std::string pixels = RandomBytes(static_cast<unsigned>(size * quality), 3 * static_cast<std::size_t>(size) * size);
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                if ((i / 3) % static_cast<std::size_t>(size) < static_cast<std::size_t>(size) / 2) {
                    pixels[i] = static_cast<char>((i / 3) % 5 == 0 ? 0 : 255);
                }
            }
            std::string bytes;
            stbi_write_jpg_to_func(
                [](void* context, void* data, int length) {
                    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                                               static_cast<std::size_t>(length));
                },
                &bytes, size, size, 3, pixels.data(), quality);
            WriteBytes((jpegs / ("jpeg" + std::to_string(size) + "q" + std::to_string(quality) + ".jpg")).string(),
                       bytes);
        }
    }

    // PNG files of the kinds the fast path decodes, small: each colour type
    // with every filter, interlaced and not, a palette with transparency,
    // the image data split and compressed in each of zlib's ways, stored
    // blocks.
    const fs::path pngs = folder / "png_decode";
    fs::create_directories(pngs);
    const auto png = [&pngs](const std::string& name, const std::string& bytes) {
        WriteBytes((pngs / (name + ".png")).string(), bytes);
    };
    const std::string iend = PngChunk("IEND", "");
    const std::string palette = PngChunk("PLTE", RandomBytes(7, 3 * 16));
    for (const int colour : {0, 2, 3, 4, 6}) {
        const int channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
        std::string pixels = RandomBytes(static_cast<unsigned>(colour), 8 * 6 * static_cast<std::size_t>(channels));
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = static_cast<char>(colour == 3 ? pixels[i] & 15 : i % 3 == 0 ? '\xFF' : pixels[i]);
        }
        const std::string rows = FilterRows(pixels, 8, 6, channels, kMixedFilters);
        png("mixed" + std::to_string(colour), PngSignatureAndHeader(8, 6, 8, colour) + (colour == 3 ? palette : "") +
                                                  PngChunk("IDAT", DeflatedZlib(rows, 6)) + iend);
    }
    const std::string rgbRows = FilterRows(RandomBytes(11, 8 * 6 * 3), 8, 6, 3, kMixedFilters);
    for (const int strategy : {1, 2, 3, 4}) {
        png("strategy" + std::to_string(strategy),
            PngSignatureAndHeader(8, 6, 8, 2) + PngChunk("IDAT", DeflatedZlib(rgbRows, 9, strategy)) + iend);
    }
    png("stored", PngSignatureAndHeader(8, 6, 8, 2) + PngChunk("IDAT", StoredZlib(rgbRows)) + iend);
    const std::string stream = DeflatedZlib(rgbRows, 6);
    png("split", PngSignatureAndHeader(8, 6, 8, 2) + PngChunk("IDAT", stream.substr(0, 5)) + PngChunk("IDAT", "") +
                     PngChunk("tEXt", "a\0b") + PngChunk("IDAT", stream.substr(5)) + iend);
    // Interlaced: each colour type at sizes that leave some passes empty.
    for (const int colour : {0, 2, 3, 4, 6}) {
        const int channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
        for (const std::uint32_t width : {1u, 5u, 11u}) {
            const std::uint32_t height = width == 1 ? 6 : width - 2;
            std::string pixels = RandomBytes(static_cast<unsigned>(colour) + width,
                                             std::size_t{width} * height * static_cast<std::size_t>(channels));
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                pixels[i] = static_cast<char>(colour == 3 ? pixels[i] & 15 : i % 3 == 0 ? '\xFF' : pixels[i]);
            }
            png("interlaced" + std::to_string(colour) + "-" + std::to_string(width),
                PngSignatureAndHeader(width, height, 8, colour, 1) + (colour == 3 ? palette : "") +
                    PngChunk("IDAT", DeflatedZlib(InterlacedRows(pixels, width, height, channels, 8, kMixedFilters), 6)) +
                    iend);
        }
    }
    const std::string indexRows = FilterRows(std::string(48, '\3'), 8, 6, 1, kMixedFilters);
    png("transparent", PngSignatureAndHeader(8, 6, 8, 3) + palette + PngChunk("tRNS", "\x00\x80\xFF\x10") +
                           PngChunk("IDAT", DeflatedZlib(indexRows, 6)) + iend);

    // Bytes for the PNG writer's compressor: the first byte gives the number
    // of blocks. Runs of several lengths, noise, filtered rows.
    const fs::path deflate = folder / "run_deflate";
    fs::create_directories(deflate);
    WriteBytes((deflate / "runs").string(), std::string("\3") + std::string(300, '\0') + "ab" + std::string(4, 'c') +
                                               std::string(3, 'd') + std::string(259, 'e'));
    WriteBytes((deflate / "noise").string(), std::string("\1") + RandomBytes(21, 500));
    WriteBytes((deflate / "rows").string(), std::string("\7") + rgbRows);

    // Point sets: the first byte picks the coordinate range, every three more
    // bytes make a point.
    const fs::path hulls = folder / "find_hull";
    fs::create_directories(hulls);
    for (unsigned range = 0; range < 12; ++range) {
        WriteBytes((hulls / ("range" + std::to_string(range))).string(),
                   std::string(1, static_cast<char>(range)) + RandomBytes(range, 3 * (4 + range * 5)));
    }

    // Line ends: width, height, components, then the two ends' x and y.
    const fs::path lines = folder / "draw_line";
    fs::create_directories(lines);
    const std::vector<std::vector<unsigned char>> ends = {
        {63, 63, 2, 0, 0, 63, 63},  {63, 63, 3, 0, 0, 63, 1},  {63, 63, 3, 5, 1, 1, 4},
        {31, 40, 0, 3, 2, 0, 0},    {9, 9, 1, 4, 0, 4, 8},     {0, 0, 0, 0, 0, 0, 0},
        {63, 20, 3, 60, 0, 2, 19},  {20, 63, 2, 0, 50, 19, 3},
    };
    for (std::size_t i = 0; i < ends.size(); ++i) {
        WriteBytes((lines / ("ends" + std::to_string(i))).string(), std::string(ends[i].begin(), ends[i].end()));
    }

    // Pixel buffers: width, components, gap between rows (top bit: bottom
    // row first), white, minAlpha, then the rows. Mostly white with a few
    // marks, so that rows have ends apart and pixels between them.
    const fs::path scans = folder / "scan_extremes";
    fs::create_directories(scans);
    const unsigned char rules[][2] = {{255, 0}, {250, 0}, {128, 0}, {255, 128}, {200, 1}};
    for (unsigned components = 0; components < 4; ++components) {
        for (unsigned rule = 0; rule < 5; ++rule) {
            std::string bytes = {static_cast<char>(40 + components * 3), static_cast<char>(components),
                                 static_cast<char>(rule % 2 == 0 ? 0 : 0x80 | (rule + 2)),
                                 static_cast<char>(rules[rule][0]), static_cast<char>(rules[rule][1])};
            std::string pixels = RandomBytes(components * 5 + rule, 900);
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                if (static_cast<unsigned char>(pixels[i]) % 8 != 0) {
                    pixels[i] = '\xFF';
                }
            }
            WriteBytes((scans / ("rows" + std::to_string(components + 1) + "-" + std::to_string(rule))).string(),
                       bytes + pixels);
        }
    }

    // Pixel buffers with specks: the scans' seeds under a least size, and
    // ink masks of the shapes that test the labelling, one byte a pixel.
    const fs::path specks = folder / "specks";
    fs::create_directories(specks);
    std::mt19937 random(28);
    int seed = 0;
    for (const std::string& shape : SpeckShapeNames()) {
        for (const int minSpeck : {2, 5, 20}) {
            const InkMask mask = SpeckShape(shape, 48, 24, random);
            std::string bytes = {static_cast<char>(48 - 1), 0, 0, static_cast<char>(255), 0,
                                 static_cast<char>(minSpeck - 2)};
            for (const std::uint8_t ink : mask.ink) {
                bytes += static_cast<char>(ink ? 0 : 255);
            }
            WriteBytes((specks / ("shape-" + std::to_string(seed++))).string(), bytes);
        }
    }
    for (unsigned components = 0; components < 4; ++components) {
        std::string bytes = {static_cast<char>(20 + components * 7), static_cast<char>(components),
                             static_cast<char>(components % 2 == 0 ? 0 : 0x83), static_cast<char>(250),
                             static_cast<char>(components * 60), static_cast<char>(components)};
        std::string pixels = RandomBytes(components + 40, 1200);
        for (char& byte : pixels) {
            if (static_cast<unsigned char>(byte) % 4 != 0) {
                byte = '\xFF';
            }
        }
        WriteBytes((specks / ("rows" + std::to_string(components + 1))).string(), bytes + pixels);
    }

    // Paths for the command's formats: the corner count and corners first.
    const fs::path paths = folder / "shell_formats";
    fs::create_directories(paths);
    const std::string shellSeeds[] = {
        std::string("\x03\x80\x00\x90\x00\x88\x10", 7) + "scans/a.png",
        std::string("\x01\x80\x00", 3) + "tab\tnew\nline\r,\"quote\"\\back%2F.png",
        std::string("\x00", 1) + "\xc3\xbc \xe2\x82\xac \xf0\x9f\x98\x80 \xe9 \xed\xa0\x80 \xc0\xaf \x7f\x01",
    };
    for (std::size_t i = 0; i < std::size(shellSeeds); ++i) {
        WriteBytes((paths / ("path" + std::to_string(i))).string(), shellSeeds[i]);
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_corpus FOLDER\n");
        return 2;
    }
    WriteSeeds(argv[1]);
    return 0;
}
