// Google Benchmark programs for the inner loops of a run: the raster scan
// (Pop) over white and non-white buffers, the hull over a point stream, the
// scan and the hull together, also over a buffer in memory under two white
// rules, the line drawing, and the save's stages one by one.
#include "FindHull.h"
#include "ImageCodec.h"
#include "OutputFile.h"
#include "PngWriter.h"
#include "PointLoader.h"
#include "RunDeflate.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const int kWidth = 2000;
const int kHeight = 1500;  // 3 megapixels

// A loaded image whose pixels are all `fill`, but for `dots` evenly spread
// black pixels. The file goes to the working folder and is removed again.
class LoadedFile {
public:
    LoadedFile(int components, std::uint8_t fill, int dots)
        : path("innerloops-" + std::to_string(components) + "-" + std::to_string(fill) + ".png")
    {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kWidth) * kHeight * components, fill);
        const std::size_t pixelCount = static_cast<std::size_t>(kWidth) * kHeight;
        for (int i = 0; i < dots; ++i) {
            const std::size_t pixel = (pixelCount / dots) * i + 17;
            for (int c = 0; c < components; ++c) {
                bytes[pixel * components + c] = 0;
            }
        }
        EncodePng(path, kWidth, kHeight, components, bytes.data());
    }
    ~LoadedFile() { std::remove(path.c_str()); }

    std::unique_ptr<PointLoader> Load() const
    {
        auto loader = std::make_unique<PointLoader>(path, "unused.png");
        loader->Load();
        return loader;
    }

private:
    std::string path;
};

// Pops every point of a 3-megapixel image: range(0) components, range(1) 1
// for a white image with 1000 dots, 0 for one without any white pixel.
void BM_Pop(benchmark::State& state)
{
    const int components = static_cast<int>(state.range(0));
    const bool white = state.range(1) != 0;
    const LoadedFile file(components, white ? 255 : 90, 1000);
    std::int64_t points = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<PointLoader> loader = file.Load();
        state.ResumeTiming();
        while (PointPtr point = loader->Pop()) {
            benchmark::DoNotOptimize(point.get());
        }
        points += loader->PointCount();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{kWidth} * kHeight * components);
    state.counters["points"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate);
}
// Each iteration decodes its image first, untimed; a fixed count keeps that
// from taking most of the run.
BENCHMARK(BM_Pop)->ArgsProduct({{1, 2, 3, 4}, {1, 0}})->Iterations(30)->Unit(benchmark::kMillisecond);

// A raster-ordered stream of the pixels of a filled disc, each point a new
// shared Point as a point source makes them.
class DiscQueue final : public PointQueue {
public:
    explicit DiscQueue(int radius) : radius(radius), y(-radius), x(-radius - 1) {}

    PointPtr Pop() override
    {
        for (;;) {
            if (++x > radius) {
                x = -radius;
                if (++y > radius) {
                    return PointPtr();
                }
            }
            if (x * x + y * y <= radius * radius) {
                return std::make_shared<Point>(Point{static_cast<double>(x + radius), static_cast<double>(y + radius)});
            }
        }
    }

private:
    int radius;
    int y;
    int x;
};

// FindHull over about 3 million points of a disc.
void BM_FindHullDisc(benchmark::State& state)
{
    for (auto _ : state) {
        DiscQueue queue(977);
        PointListPtr hull = FindHull(queue);
        benchmark::DoNotOptimize(hull->size());
    }
    state.SetItemsProcessed(state.iterations() * 2998000);
}
BENCHMARK(BM_FindHullDisc)->Unit(benchmark::kMillisecond);

// The scan and the hull together, as a run does them, over an RGB image with
// no white pixel: 3 million points.
void BM_FindHullOverImage(benchmark::State& state)
{
    const LoadedFile file(3, 90, 1000);
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<PointLoader> loader = file.Load();
        state.ResumeTiming();
        PointListPtr hull = FindHull(*loader);
        benchmark::DoNotOptimize(hull->size());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t{kWidth} * kHeight);
}
BENCHMARK(BM_FindHullOverImage)->Iterations(10)->Unit(benchmark::kMillisecond);

// A 12-megapixel RGB buffer in memory. A drawing: white, with ten wavy
// strokes whose edges fade to white through values from 128 to 254, so that
// white 250 takes part of them for background, and specks of dust; about 4%
// of the pixels not white. Full: every pixel some grey below 250.
std::vector<std::uint8_t> RgbPicture(bool full, int width, int height)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 3, 255);
    std::uint32_t seed = 12345;
    const auto next = [&seed]() { return seed = seed * 1664525u + 1013904223u; };
    if (full) {
        for (std::uint8_t& byte : bytes) {
            byte = static_cast<std::uint8_t>((next() >> 24) % 250);
        }
        return bytes;
    }
    const std::uint8_t edge[] = {254, 251, 245, 200, 128, 40, 40, 128, 200, 245, 251, 254};
    for (int stroke = 0; stroke < 10; ++stroke) {
        const double middle = height * (stroke + 0.5) / 10;
        for (int x = width / 8; x < width * 7 / 8; ++x) {
            const int y = static_cast<int>(middle + height / 25.0 * std::sin(x / (80.0 + 13 * stroke)));
            for (int i = 0; i < 12; ++i) {
                std::uint8_t* pixel = &bytes[(static_cast<std::size_t>(y + i) * width + x) * 3];
                pixel[0] = pixel[1] = edge[i];
            }
        }
    }
    for (int speck = 0; speck < 20000; ++speck) {
        bytes[(next() >> 8) % bytes.size()] = static_cast<std::uint8_t>(240 + (next() >> 28));
    }
    return bytes;
}

// The scan and the hull of a 4000 x 3000 RGB buffer in memory: range(0) 0
// for the drawing, 1 for the full picture; range(1) the rule's white.
void BM_ScanHullRgb12MP(benchmark::State& state)
{
    const int width = 4000;
    const int height = 3000;
    const std::vector<std::uint8_t> bytes = RgbPicture(state.range(0) != 0, width, height);
    const ScanRule rule{static_cast<std::uint8_t>(state.range(1)), 0};
    std::int64_t points = 0;
    for (auto _ : state) {
        PixelPointQueue queue(PixelScan(bytes.data(), width, height, 3, width * 3, rule));
        PointListPtr hull = FindHull(queue);
        benchmark::DoNotOptimize(hull->size());
        points = queue.PointCount();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_ScanHullRgb12MP)->ArgsProduct({{0, 1}, {255, 250}})->Unit(benchmark::kMillisecond);

// DrawLine over a fan of edges from the image's centre to points on its
// border: steep, flat and diagonal ones.
void BM_DrawLine(benchmark::State& state)
{
    const LoadedFile file(3, 255, 1);
    std::unique_ptr<PointLoader> loader = file.Load();
    std::vector<Point> ends;
    for (int i = 0; i < kWidth; i += 50) {
        ends.push_back({static_cast<double>(i), 0.0});
        ends.push_back({static_cast<double>(i), kHeight - 1.0});
    }
    for (int i = 0; i < kHeight; i += 50) {
        ends.push_back({0.0, static_cast<double>(i)});
        ends.push_back({kWidth - 1.0, static_cast<double>(i)});
    }
    const Point centre{kWidth / 2.0, kHeight / 2.0};
    for (auto _ : state) {
        for (const Point& end : ends) {
            DrawLine(centre, end, *loader);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ends.size()));
}
BENCHMARK(BM_DrawLine)->Unit(benchmark::kMicrosecond);

// The save's stages over a 12-megapixel picture, each on its own, so that
// each can be set against its floor: range(0) 0 for the drawing, 1 for the
// full picture (RgbPicture); range(1) the components, 3 or 4 (alpha 255).
// The filter works through the image in blocks of kPngBlockBytes as the
// writer does; BM_SaveCopy copies the same bytes the same way, the filter's
// floor. The compressor, the Adler-32 and the write take the filtered
// image, made once before the timing.
struct SavePicture {
    int width = 4000;
    int height = 3000;
    int components;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> filtered;  // (width * components + 1) * height

    SavePicture(bool full, int pixelComponents) : components(pixelComponents)
    {
        const std::vector<std::uint8_t> rgb = RgbPicture(full, width, height);
        pixels.resize(static_cast<std::size_t>(width) * height * components, 255);
        for (std::size_t p = 0; p < static_cast<std::size_t>(width) * height; ++p) {
            std::memcpy(&pixels[p * components], &rgb[p * 3], 3);
        }
        const std::size_t rowBytes = static_cast<std::size_t>(width) * components;
        filtered.resize((rowBytes + 1) * height);
        for (int y = 0; y < height; ++y) {
            SubFilterRowPart(&pixels[rowBytes * y], components, 0, rowBytes + 1, &filtered[(rowBytes + 1) * y]);
        }
    }
};

const SavePicture& SaveInput(const benchmark::State& state)
{
    static const SavePicture pictures[2][2] = {{SavePicture(false, 3), SavePicture(false, 4)},
                                               {SavePicture(true, 3), SavePicture(true, 4)}};
    return pictures[state.range(0) != 0][state.range(1) == 4];
}

void BM_SaveCopy(benchmark::State& state)
{
    const SavePicture& picture = SaveInput(state);
    std::vector<std::uint8_t> block(kPngBlockBytes);
    for (auto _ : state) {
        for (std::size_t at = 0; at < picture.pixels.size(); at += kPngBlockBytes) {
            const std::size_t size = std::min(kPngBlockBytes, picture.pixels.size() - at);
            std::memcpy(block.data(), &picture.pixels[at], size);
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(picture.filtered.size()));
}

void BM_SaveFilter(benchmark::State& state)
{
    const SavePicture& picture = SaveInput(state);
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * picture.components;
    std::vector<std::uint8_t> block(kPngBlockBytes);
    for (auto _ : state) {
        std::size_t filled = 0;
        for (int y = 0; y < picture.height; ++y) {
            for (std::size_t from = 0; from < rowBytes + 1;) {
                const std::size_t part = std::min(rowBytes + 1 - from, kPngBlockBytes - filled);
                SubFilterRowPart(&picture.pixels[rowBytes * y], picture.components, from, from + part,
                                 block.data() + filled);
                from += part;
                filled += part;
                if (filled == kPngBlockBytes) {
                    benchmark::ClobberMemory();
                    filled = 0;
                }
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(picture.filtered.size()));
}

// RunDeflate's blocks: run finding, Huffman codes and coding, and the
// Adler-32 that AddBlock takes too; the compressed bytes are dropped after
// each block.
void BM_SaveCompress(benchmark::State& state)
{
    const SavePicture& picture = SaveInput(state);
    std::vector<std::uint8_t> out;
    std::size_t compressed = 0;
    for (auto _ : state) {
        RunDeflate deflate;
        compressed = 0;
        for (std::size_t at = 0; at < picture.filtered.size(); at += kPngBlockBytes) {
            const std::size_t size = std::min(kPngBlockBytes, picture.filtered.size() - at);
            out.clear();
            deflate.AddBlock(&picture.filtered[at], size, at + size == picture.filtered.size(), out);
            compressed += out.size();
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(picture.filtered.size()));
    state.counters["compressed"] = static_cast<double>(compressed);
}

void BM_SaveAdler(benchmark::State& state)
{
    const SavePicture& picture = SaveInput(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Adler32(1, picture.filtered.data(), picture.filtered.size()));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(picture.filtered.size()));
}

// The whole save into a file in the working folder, and the write alone of
// as many bytes as the whole save's file has, in chunks of kPngIdatChunkBytes.
void BM_SavePng(benchmark::State& state)
{
    const SavePicture& picture = SaveInput(state);
    const std::string path = "innerloops-save.png";
    for (auto _ : state) {
        OutputFile file(path);
        if (!file.Open() || !WritePng(file, picture.width, picture.height, picture.components,
                                      picture.pixels.data()) || !file.Commit()) {
            state.SkipWithError("the save failed");
            break;
        }
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(picture.filtered.size()));
}

void BM_SaveWrite(benchmark::State& state)
{
    const SavePicture& picture = SaveInput(state);
    const std::string path = "innerloops-save.png";
    std::size_t size = 0;
    {
        OutputFile file(path);
        if (!file.Open() || !WritePng(file, picture.width, picture.height, picture.components, picture.pixels.data()) ||
            !file.Commit()) {
            state.SkipWithError("the save failed");
            return;
        }
        std::FILE* written = std::fopen(path.c_str(), "rb");
        if (written != nullptr) {
            std::fseek(written, 0, SEEK_END);
            size = static_cast<std::size_t>(std::ftell(written));
            std::fclose(written);
        }
    }
    for (auto _ : state) {
        OutputFile file(path);
        bool written = file.Open();
        for (std::size_t at = 0; written && at < size; at += kPngIdatChunkBytes) {
            written = file.Write(&picture.filtered[at], std::min(kPngIdatChunkBytes, size - at));
        }
        if (!written || !file.Commit()) {
            state.SkipWithError("the write failed");
            break;
        }
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

BENCHMARK(BM_SaveCopy)->ArgsProduct({{0, 1}, {3, 4}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFilter)->ArgsProduct({{0, 1}, {3, 4}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveCompress)->ArgsProduct({{0, 1}, {3, 4}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAdler)->ArgsProduct({{0, 1}, {3, 4}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveWrite)->ArgsProduct({{0, 1}, {3, 4}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePng)->ArgsProduct({{0, 1}, {3, 4}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
