// Writes the benchmark's input images, the same bytes on every machine:
//
//   MakeInputs drawing|full|scan WIDTH HEIGHT COMPONENTS OUTPUT.png|OUTPUT.jpg
//
// An output name ending in .jpg gives a baseline JPEG at quality 90 (colour
// or grey; JPEG has no alpha, so 2 and 4 components are refused), any other
// name a PNG written by the tool's own encoder.
// "drawing" is a pen sketch on white paper: curved strokes in a few inks with
// soft edges, and specks of dust; about 2% of the pixels are not white, the
// same share at every size: many short strokes, as many per megapixel. "full" is a photo-like picture in which no pixel
// is white: smooth shading, a few soft-edged shapes and grain, so that the
// PNG encoder meets realistic data. "scan" is a scanned page of text: lines
// of letter-like glyphs (bars, bowls and dots of a pen two pixels wide with
// soft edges) inside margins, and dust all over it, the margins included:
// specks of one to a dozen grey or dark pixels, about one per 4000 pixels,
// and a few larger blots. With 2 or 4 components the drawing and the scan
// are opaque and the picture's alpha varies smoothly.
#include "ImageCodec.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const double kPi = 3.14159265358979323846;

const int kJpegQuality = 90;

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// xorshift64*: small, fast and the same everywhere.
class Random {
public:
    explicit Random(std::uint64_t seed) : state(seed) {}
    std::uint32_t Next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return static_cast<std::uint32_t>((state * 0x2545F4914F6CDD1DULL) >> 32);
    }
    // Uniform in [0, 1).
    double Unit() { return Next() / 4294967296.0; }

private:
    std::uint64_t state;
};

struct Canvas {
    int width;
    int height;
    int components;
    std::vector<std::uint8_t> bytes;

    std::uint8_t* At(int x, int y) { return bytes.data() + (static_cast<std::size_t>(y) * width + x) * components; }

    // Writes colour (r, g, b) at (x, y) with coverage 0..1 over what is there.
    void Blend(int x, int y, const double rgb[3], double coverage)
    {
        if (x < 0 || y < 0 || x >= width || y >= height || coverage <= 0.0) {
            return;
        }
        std::uint8_t* p = At(x, y);
        if (components >= 3) {
            for (int c = 0; c < 3; ++c) {
                p[c] = static_cast<std::uint8_t>(std::lround(p[c] + (rgb[c] - p[c]) * coverage));
            }
        } else {
            const double grey = 0.30 * rgb[0] + 0.59 * rgb[1] + 0.11 * rgb[2];
            p[0] = static_cast<std::uint8_t>(std::lround(p[0] + (grey - p[0]) * coverage));
        }
    }
};

// A round pen dab of the given radius with a soft rim one pixel wide.
void Dab(Canvas& canvas, double cx, double cy, double radius, const double ink[3])
{
    const int x0 = static_cast<int>(std::floor(cx - radius - 1));
    const int x1 = static_cast<int>(std::ceil(cx + radius + 1));
    const int y0 = static_cast<int>(std::floor(cy - radius - 1));
    const int y1 = static_cast<int>(std::ceil(cy + radius + 1));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const double d = std::hypot(x - cx, y - cy);
            canvas.Blend(x, y, ink, std::min(1.0, radius + 0.5 - d));
        }
    }
}

void Drawing(Canvas& canvas, Random& random)
{
    std::fill(canvas.bytes.begin(), canvas.bytes.end(), std::uint8_t{255});
    const double inks[3][3] = {{20, 20, 30}, {30, 60, 170}, {190, 40, 40}};
    const double area = static_cast<double>(canvas.width) * canvas.height;
    // Strokes: a pen that wanders with slowly changing curvature, each of
    // the same length at every size and their count in proportion to the
    // area, so that a megapixel holds as much ink at every size. They are
    // many and short (160 in 12 megapixels), so that the smallest drawing
    // too holds enough of them for its ink to be near the average.
    const int strokes = static_cast<int>(std::lround(160 * area / 12e6));
    for (int s = 0; s < strokes; ++s) {
        const double* ink = inks[random.Next() % 3];
        double x = random.Unit() * canvas.width;
        double y = random.Unit() * canvas.height;
        double heading = random.Unit() * 2 * kPi;
        double turn = 0;
        const double radius = 1.0 + random.Unit() * 2.0;
        const int steps = static_cast<int>(200 + random.Unit() * 400);
        for (int i = 0; i < steps; ++i) {
            turn = 0.97 * turn + (random.Unit() - 0.5) * 0.02;
            heading += turn;
            x += std::cos(heading) * 1.5;
            y += std::sin(heading) * 1.5;
            Dab(canvas, x, y, radius, ink);
        }
    }
    // Dust: single grey specks all over the page.
    const int specks = static_cast<int>(area / 20000);
    for (int i = 0; i < specks; ++i) {
        const double grey[3] = {150, 150, 150};
        Dab(canvas, random.Unit() * canvas.width, random.Unit() * canvas.height, 0.6, grey);
    }
}

void Scan(Canvas& canvas, Random& random)
{
    std::fill(canvas.bytes.begin(), canvas.bytes.end(), std::uint8_t{255});
    const double ink[3] = {25, 25, 35};
    const double scale = canvas.height / 3000.0;
    const double lineHeight = 44 * scale;
    const double glyphHeight = 22 * scale;
    const double pen = 1.0;
    const double margin = canvas.width * 0.08;
    for (double base = canvas.height * 0.08 + glyphHeight; base < canvas.height * 0.92; base += lineHeight) {
        double x = margin;
        const double lineEnd = canvas.width - margin - random.Unit() * canvas.width * 0.2;
        while (x < lineEnd) {
            const double wide = glyphHeight * (0.45 + random.Unit() * 0.3);
            const double tall = glyphHeight * (random.Unit() < 0.3 ? 1.0 : 0.6);
            const int shape = static_cast<int>(random.Next() % 4);
            // A bar down the glyph's left, and a bowl, a cross-bar or a dot.
            for (double t = 0; t <= tall; t += 0.7) {
                Dab(canvas, x, base - t, pen, ink);
            }
            if (shape == 0 || shape == 1) {
                for (double a = 0; a < 2 * kPi; a += 0.7 / (wide / 2)) {
                    Dab(canvas, x + wide / 2 + std::cos(a) * wide / 2,
                        base - glyphHeight * 0.3 + std::sin(a) * glyphHeight * 0.3, pen, ink);
                }
            } else if (shape == 2) {
                for (double t = 0; t <= wide; t += 0.7) {
                    Dab(canvas, x + t, base - tall * 0.55, pen, ink);
                }
            } else {
                Dab(canvas, x + wide * 0.3, base - glyphHeight * 0.85, pen * 1.4, ink);
            }
            x += wide + glyphHeight * 0.25;
            if (random.Unit() < 0.18) {
                x += glyphHeight * 0.5;  // between words
            }
        }
    }
    const double area = static_cast<double>(canvas.width) * canvas.height;
    const int specks = static_cast<int>(area / 4000);
    for (int i = 0; i < specks; ++i) {
        const double level = 60 + random.Unit() * 140;
        const double grey[3] = {level, level, level};
        double x = random.Unit() * canvas.width;
        double y = random.Unit() * canvas.height;
        const int dabs = 1 + static_cast<int>(random.Next() % 4);
        for (int d = 0; d < dabs; ++d) {
            Dab(canvas, x, y, 0.3 + random.Unit() * 0.6, grey);
            x += random.Unit() - 0.5;
            y += random.Unit() - 0.5;
        }
    }
    const int blots = static_cast<int>(std::lround(12 * area / 12e6));
    for (int i = 0; i < blots; ++i) {
        Dab(canvas, random.Unit() * canvas.width, random.Unit() * canvas.height, 2 + random.Unit() * 3, ink);
    }
}

// A smooth wave over [0, n): a few sines with random phases, values 0..1.
std::vector<double> Wave(int n, Random& random)
{
    std::vector<double> wave(n);
    const double f1 = (1 + random.Unit() * 2) * 2 * kPi / n;
    const double f2 = (5 + random.Unit() * 6) * 2 * kPi / n;
    const double p1 = random.Unit() * 6.3;
    const double p2 = random.Unit() * 6.3;
    for (int i = 0; i < n; ++i) {
        wave[i] = 0.5 + 0.35 * std::sin(i * f1 + p1) + 0.15 * std::sin(i * f2 + p2);
    }
    return wave;
}

void Picture(Canvas& canvas, Random& random)
{
    const int n = canvas.components;
    std::vector<double> columns[4];
    std::vector<double> rows[4];
    for (int c = 0; c < 4; ++c) {
        columns[c] = Wave(canvas.width, random);
        rows[c] = Wave(canvas.height, random);
    }
    for (int y = 0; y < canvas.height; ++y) {
        std::uint8_t* p = canvas.At(0, y);
        for (int x = 0; x < canvas.width; ++x, p += n) {
            for (int c = 0; c < n; ++c) {
                const bool alpha = (n == 2 && c == 1) || (n == 4 && c == 3);
                const int k = n >= 3 ? c : 0;
                double v;
                if (alpha) {
                    v = 200 + 55 * columns[3][x] * rows[3][y];
                } else {
                    // Shading plus grain of up to 12 levels; never 255.
                    v = 15 + 200 * columns[k][x] * rows[k][y] + (random.Next() % 13);
                }
                p[c] = static_cast<std::uint8_t>(std::min(250.0, v));
            }
        }
    }
    // Soft-edged shapes in other colours, so that the picture has edges.
    const double area = static_cast<double>(canvas.width) * canvas.height;
    const int shapes = static_cast<int>(std::lround(30 * area / 12e6));
    for (int s = 0; s < shapes; ++s) {
        const double colour[3] = {20 + random.Unit() * 200, 20 + random.Unit() * 200, 20 + random.Unit() * 200};
        const double cx = random.Unit() * canvas.width;
        const double cy = random.Unit() * canvas.height;
        const double radius = (40 + random.Unit() * 250) * std::sqrt(area / 12e6);
        const int y0 = std::max(0, static_cast<int>(cy - radius - 2));
        const int y1 = std::min(canvas.height - 1, static_cast<int>(cy + radius + 2));
        const int x0 = std::max(0, static_cast<int>(cx - radius - 2));
        const int x1 = std::min(canvas.width - 1, static_cast<int>(cx + radius + 2));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const double d = std::hypot(x - cx, y - cy);
                canvas.Blend(x, y, colour, std::min(0.8, (radius - d) / 3.0));
            }
        }
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: MakeInputs drawing|full|scan WIDTH HEIGHT COMPONENTS OUTPUT.png|OUTPUT.jpg\n");
        return 2;
    }
    const std::string kind = argv[1];
    const std::string output = argv[5];
    const bool jpeg = EndsWith(output, ".jpg");
    Canvas canvas{std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), {}};
    if ((kind != "drawing" && kind != "full" && kind != "scan") || canvas.width <= 0 || canvas.height <= 0 ||
        canvas.components < 1 || canvas.components > 4 ||
        (jpeg && canvas.components != 1 && canvas.components != 3)) {
        std::fprintf(stderr, "MakeInputs: bad arguments\n");
        return 2;
    }
    canvas.bytes.assign(static_cast<std::size_t>(canvas.width) * canvas.height * canvas.components, 255);
    Random random(0x5EED0000ULL + static_cast<std::uint64_t>(canvas.width) * 7919 + canvas.components);
    if (kind == "drawing") {
        Drawing(canvas, random);
    } else if (kind == "scan") {
        Scan(canvas, random);
    } else {
        Picture(canvas, random);
    }
    const bool written =
        jpeg ? stbi_write_jpg(output.c_str(), canvas.width, canvas.height, canvas.components, canvas.bytes.data(),
                              kJpegQuality) != 0
             : EncodePng(output, canvas.width, canvas.height, canvas.components, canvas.bytes.data());
    if (!written) {
        std::fprintf(stderr, "MakeInputs: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
