// Google Benchmark programs for the inner loops of a run: the raster scan
// (Pop) over white and non-white buffers, the hull over a point stream, the
// scan and the hull together, and the line drawing.
#include "FindHull.h"
#include "ImageCodec.h"
#include "PointLoader.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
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

}  // namespace

BENCHMARK_MAIN();
