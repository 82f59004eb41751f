// DrawLine with arbitrary ends inside a small white image, painted through
// the real PointLoader. The painted pixels are read back with Pop over every
// non-white pixel (painted pixels are not white), and must be: max(dx, dy)
// + 1 of them, one per column of a shallow segment or per row of a steep one,
// each touching the next, all inside the rectangle of the ends, both ends
// included; and the same set when the ends are swapped.
// Input: width, height (1 to 64), components (1 to 4), then the ends' x, y.
// Replay a finding with: fuzz_draw_line FILE
#include "ImageFiles.h"
#include "PointLoader.h"
#include "TempDir.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct Pixel {
    int x;
    int y;
};

// One white PNG per size and component count, written on first use.
const std::string& WhiteImage(int width, int height, int components)
{
    static TempDir dir;
    static std::map<std::tuple<int, int, int>, std::string> paths;
    std::string& path = paths[{width, height, components}];
    if (path.empty()) {
        path = dir.File(std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(components) +
                        ".png");
        Image image;
        image.width = width;
        image.height = height;
        image.components = components;
        image.bytes.assign(static_cast<std::size_t>(width * height * components), 255);
        WriteImageFile(path, ImageFormat::Png, image);
    }
    return path;
}

// The pixels that DrawLine(a, b) paints, in raster order.
std::vector<Pixel> Painted(const std::string& image, Point a, Point b)
{
    PointLoader loader(image, "/dev/null", ScanRule{}, ScanStream::EveryPixel);
    loader.Load();
    DrawLine(a, b, loader);
    std::vector<Pixel> pixels;
    while (const PointPtr p = loader.Pop()) {
        pixels.push_back({static_cast<int>(p->x), static_cast<int>(p->y)});
    }
    return pixels;
}

[[noreturn]] void Fail(const char* what, Pixel a, Pixel b)
{
    std::fprintf(stderr, "DrawLine (%d,%d)-(%d,%d): %s\n", a.x, a.y, b.x, b.y, what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 7) {
        return 0;
    }
    const int width = 1 + data[0] % 64;
    const int height = 1 + data[1] % 64;
    const int components = 1 + data[2] % 4;
    const Pixel a = {data[3] % width, data[4] % height};
    const Pixel b = {data[5] % width, data[6] % height};
    const std::string& image = WhiteImage(width, height, components);
    const std::vector<Pixel> forward = Painted(image, {double(a.x), double(a.y)}, {double(b.x), double(b.y)});

    const int dx = std::abs(b.x - a.x);
    const int dy = std::abs(b.y - a.y);
    if (static_cast<int>(forward.size()) != std::max(dx, dy) + 1) {
        Fail("wrong number of pixels", a, b);
    }
    // Along the segment's long axis: one pixel per step, each touching the last.
    std::vector<Pixel> path = forward;
    const bool steep = dy > dx;
    std::sort(path.begin(), path.end(), [steep](Pixel p, Pixel q) { return steep ? p.y < q.y : p.x < q.x; });
    for (std::size_t i = 0; i < path.size(); ++i) {
        const Pixel p = path[i];
        if (p.x < std::min(a.x, b.x) || p.x > std::max(a.x, b.x) || p.y < std::min(a.y, b.y) ||
            p.y > std::max(a.y, b.y)) {
            Fail("pixel outside the rectangle of the ends", a, b);
        }
        if (i > 0 && (std::abs(p.x - path[i - 1].x) > 1 || std::abs(p.y - path[i - 1].y) > 1 ||
                      (steep ? p.y == path[i - 1].y : p.x == path[i - 1].x))) {
            Fail("pixels not one per step and touching", a, b);
        }
    }
    const auto painted = [&forward](Pixel p) {
        return std::any_of(forward.begin(), forward.end(), [p](Pixel q) { return q.x == p.x && q.y == p.y; });
    };
    if (!painted(a) || !painted(b)) {
        Fail("an end is not painted", a, b);
    }
    const std::vector<Pixel> backward = Painted(image, {double(b.x), double(b.y)}, {double(a.x), double(a.y)});
    if (backward.size() != forward.size() ||
        !std::equal(forward.begin(), forward.end(), backward.begin(),
                    [](Pixel p, Pixel q) { return p.x == q.x && p.y == q.y; })) {
        Fail("swapping the ends paints other pixels", a, b);
    }
    return 0;
}
