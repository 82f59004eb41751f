/*
 * Turns rows of characters into pixel buffers, saves those as image files and loads them back
 * through stb_image. Every format but GIF goes to stb_image_write; the GIF encoder here assembles
 * the whole file in a string, taking its LZW bytes from a small bit packer. Pixels are laid out
 * without gaps on both sides, so a buffer drawn from art can be compared directly with a decoded
 * one. Failed writes and bad arguments throw, while a file that cannot be decoded gives an empty
 * optional, which a test can expect.
 */
#include "ImageFiles.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <utility>

namespace {

struct ArtColour {
    char symbol;
    std::uint8_t r, g, b, a;
    std::uint8_t grey;
};

// Grey is listed rather than computed from the colour: a rounded weighted sum for 'w' would give
// 255, but its 254 keeps the pixel distinct from white in one-component images too.
const ArtColour kArtColours[] = {
    {'.', 255, 255, 255, 255, 255}, {'#', 0, 0, 0, 255, 0},
    {'t', 255, 255, 255, 0, 255},   {'h', 255, 255, 255, 128, 255},
    {'k', 0, 0, 0, 0, 0},           {'w', 255, 255, 254, 255, 254},
    {'v', 254, 255, 255, 255, 254}, {'p', 255, 0, 255, 255, 105},
    {'y', 255, 255, 0, 255, 226},   {'r', 255, 0, 0, 255, 76},
    {'g', 0, 255, 0, 255, 150},     {'b', 0, 0, 255, 255, 29},
    {'m', 128, 128, 128, 200, 128},
};

// The reference points into the static table, so it stays valid after the call.
const ArtColour& LookUp(char symbol)
{
    for (const ArtColour& colour : kArtColours) {
        if (colour.symbol == symbol) {
            return colour;
        }
    }
    throw std::invalid_argument(std::string("ImageFromArt: unknown symbol '") + symbol + "'");
}

// Collects the bytes of a GIF code stream: codes of a fixed width, packed
// from the least significant bit up.
class CodeWriter {
public:
    explicit CodeWriter(int width) : width(width) {}

    // `code` must fit in `width` bits, or its upper bits would mix with the next code. Fewer than
    // 8 bits are pending between calls. With 9-bit codes, 256 emits 0x00 and leaves one set bit; a
    // following 5 is shifted up by one, emits 0x0B and leaves two zero bits.
    void Put(unsigned code)
    {
        buffer |= code << filled;
        filled += width;
        while (filled >= 8) {
            bytes.push_back(static_cast<std::uint8_t>(buffer & 0xFF));
            buffer >>= 8;
            filled -= 8;
        }
    }

    // Flushes the last partial byte, its unused upper bits zero. A 4 x 4 GIF has 18 codes, 162
    // bits: 20 full bytes and one holding the last 2 bits.
    std::vector<std::uint8_t> Finish()
    {
        if (filled > 0) {
            bytes.push_back(static_cast<std::uint8_t>(buffer & 0xFF));
        }
        buffer = 0;
        filled = 0;
        return std::move(bytes);
    }

private:
    int width;
    unsigned buffer = 0;
    int filled = 0;
    std::vector<std::uint8_t> bytes;
};

// Keeps only the low 16 bits, which is why WriteGif checks the image size first.
void PutLittle16(std::string& out, int value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

}  // namespace

const char* FileExtension(ImageFormat format)
{
    switch (format) {
    case ImageFormat::Png: return ".png";
    case ImageFormat::Bmp: return ".bmp";
    case ImageFormat::Tga: return ".tga";
    case ImageFormat::Jpeg: return ".jpg";
    case ImageFormat::Gif: return ".gif";
    }
    return "";
}

// The first row sets the width, and no rows give a 0 x 0 image. Four rows of four characters at
// cellSize 8 make a 32 x 32 image.
Image ImageFromArt(const std::vector<std::string>& rows, int components, int cellSize)
{
    if (components < 1 || components > 4 || cellSize < 1) {
        throw std::invalid_argument("ImageFromArt: bad component count or cell size");
    }
    Image image;
    image.components = components;
    image.height = static_cast<int>(rows.size()) * cellSize;
    image.width = rows.empty() ? 0 : static_cast<int>(rows.front().size()) * cellSize;
    image.bytes.resize(static_cast<std::size_t>(image.width) * image.height * components);
    for (std::size_t row = 0; row < rows.size(); ++row) {
        // Must come before the row's pixels are written: a longer row would run past its end in
        // the buffer.
        if (rows[row].size() != rows.front().size()) {
            throw std::invalid_argument("ImageFromArt: rows differ in length");
        }
        for (std::size_t column = 0; column < rows[row].size(); ++column) {
            const ArtColour& colour = LookUp(rows[row][column]);
            std::array<std::uint8_t, 4> value{};
            switch (components) {
            case 1: value = {colour.grey}; break;
            case 2: value = {colour.grey, colour.a}; break;
            case 3: value = {colour.r, colour.g, colour.b}; break;
            default: value = {colour.r, colour.g, colour.b, colour.a}; break;
            }
            for (int dy = 0; dy < cellSize; ++dy) {
                for (int dx = 0; dx < cellSize; ++dx) {
                    // At cellSize 8, the character in row 1, column 2 fills x 16 to 23 and y 8 to
                    // 15.
                    std::uint8_t* pixel = image.Pixel(static_cast<int>(column) * cellSize + dx,
                                                      static_cast<int>(row) * cellSize + dy);
                    for (int c = 0; c < components; ++c) {
                        pixel[c] = value[static_cast<std::size_t>(c)];
                    }
                }
            }
        }
    }
    return image;
}

void WriteImageFile(const std::string& path, ImageFormat format, const Image& image)
{
    const int w = image.width;
    const int h = image.height;
    const int n = image.components;
    const void* data = image.bytes.data();
    // Stays 0 for a value outside the enumeration, so that ends in the exception as well.
    int written = 0;
    switch (format) {
    case ImageFormat::Png: written = stbi_write_png(path.c_str(), w, h, n, data, w * n); break;
    case ImageFormat::Bmp: written = stbi_write_bmp(path.c_str(), w, h, n, data); break;
    case ImageFormat::Tga: written = stbi_write_tga(path.c_str(), w, h, n, data); break;
    case ImageFormat::Jpeg: written = stbi_write_jpg(path.c_str(), w, h, n, data, 100); break;
    // Returns at once because WriteGif reports failure by throwing and leaves `written` at 0.
    case ImageFormat::Gif: WriteGif(path, image); return;
    }
    if (written == 0) {
        throw std::runtime_error("WriteImageFile: cannot write " + path);
    }
}

void WriteGif(const std::string& path, const Image& image)
{
    if (image.components < 3) {
        throw std::invalid_argument("WriteGif: needs a colour image");
    }
    if (image.width < 1 || image.height < 1 || image.width > 0xFFFF || image.height > 0xFFFF) {
        throw std::invalid_argument("WriteGif: size out of range");
    }
    // Colours are numbered in order of first appearance, so an image that starts white and later
    // turns black has white as 0 and black as 1. AnimatedGifBytes depends on this to share one
    // palette between two frames.
    std::map<std::array<std::uint8_t, 3>, std::uint8_t> indexOf;
    std::vector<std::array<std::uint8_t, 3>> palette;
    std::vector<std::uint8_t> indices;
    indices.reserve(static_cast<std::size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* pixel = image.Pixel(x, y);
            if (image.components == 4 && pixel[3] != 255) {
                throw std::invalid_argument("WriteGif: transparency is not supported");
            }
            const std::array<std::uint8_t, 3> rgb = {pixel[0], pixel[1], pixel[2]};
            auto found = indexOf.find(rgb);
            if (found == indexOf.end()) {
                // Checked only for a new colour, so exactly 256 pass and the last gets index 255,
                // the largest a byte holds.
                if (palette.size() == 256) {
                    throw std::invalid_argument("WriteGif: more than 256 colours");
                }
                found = indexOf.emplace(rgb, static_cast<std::uint8_t>(palette.size())).first;
                palette.push_back(rgb);
            }
            indices.push_back(found->second);
        }
    }
    // Padding to the size the header declares also fixes where the image descriptor starts, 6 + 7
    // + 768 = 781, the offset at which AnimatedGifBytes cuts.
    palette.resize(256, {0, 0, 0});

    std::string out = "GIF89a";
    PutLittle16(out, image.width);
    PutLittle16(out, image.height);
    out.push_back(static_cast<char>(0xF7));  // global palette of 256 entries, 8-bit colour
    out.push_back(0);                        // background colour index
    out.push_back(0);                        // no aspect ratio
    for (const auto& rgb : palette) {
        out.append(reinterpret_cast<const char*>(rgb.data()), rgb.size());
    }
    out.push_back(',');  // image descriptor: the whole screen, no local palette
    PutLittle16(out, 0);
    PutLittle16(out, 0);
    PutLittle16(out, image.width);
    PutLittle16(out, image.height);
    out.push_back(0);

    // Every index goes out as a literal code. The decoder adds a table entry
    // after each literal but the first one after a clear, and widens its codes
    // once the table reaches 512 entries; a clear code every 250 literals keeps
    // it below 508, so all codes stay 9 bits wide.
    const int minimumCodeSize = 8;
    // Literals take 0 to 255, clear is 256 and end is 257, so the decoder's first new entry is
    // 258.
    const unsigned clearCode = 1u << minimumCodeSize;
    const unsigned endCode = clearCode + 1;
    CodeWriter codes(minimumCodeSize + 1);
    std::size_t sinceClear = 0;
    codes.Put(clearCode);
    for (std::uint8_t index : indices) {
        // The clear goes out before the 251st literal. By then 249 entries have been added to the
        // 258 fixed ones, 507 in all.
        if (sinceClear == 250) {
            codes.Put(clearCode);
            sinceClear = 0;
        }
        codes.Put(index);
        ++sinceClear;
    }
    codes.Put(endCode);
    const std::vector<std::uint8_t> stream = codes.Finish();

    out.push_back(static_cast<char>(minimumCodeSize));
    // Each sub-block starts with its length in one byte, hence the limit of 255. A 32 x 32 image
    // gives 1030 codes, 1159 bytes: four full sub-blocks and one of 139.
    for (std::size_t start = 0; start < stream.size(); start += 255) {
        const std::size_t length = std::min<std::size_t>(255, stream.size() - start);
        out.push_back(static_cast<char>(length));
        out.append(reinterpret_cast<const char*>(stream.data() + start), length);
    }
    out.push_back(0);    // end of the image data
    // AnimatedGifBytes drops exactly this last byte to append a second frame.
    out.push_back(';');  // trailer
    WriteBytes(path, out);
}

std::optional<Image> ReadImageFile(const std::string& path)
{
    int w = 0;
    int h = 0;
    int n = 0;
    // The final 0 asks for the file's own channel count, which `n` receives.
    stbi_uc* pixels = stbi_load(path.c_str(), &w, &h, &n, 0);
    if (pixels == nullptr) {
        return std::nullopt;
    }
    Image image;
    image.width = w;
    image.height = h;
    image.components = n;
    image.bytes.assign(pixels, pixels + static_cast<std::size_t>(w) * h * n);
    // The decoder's buffer is freed here, after its pixels have been copied into the image.
    stbi_image_free(pixels);
    return image;
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state that the write does not clear, so this
    // check catches it too.
    if (!out) {
        throw std::runtime_error("WriteBytes: cannot write " + path);
    }
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("ReadBytes: cannot read " + path);
    }
    // Stream buffer iterators take every byte as it is, whitespace included; an empty file gives
    // an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
