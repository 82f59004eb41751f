// The hull of files on several threads at once against one thread:
//
//   ThreadScaling [--rounds N] [--threads T] FILE...
//
// Each round takes the hull of every FILE once with VelkamoHullOfFile
// (decoding and hull), first on one thread, file after file, then on T
// threads (default: one a file), each taking the next file not yet taken;
// the two alternate round by round, so that a drift of the machine's speed
// falls on both. Prints each side's median wall time per round and the
// ratio of the medians. With --threads T alone (no comparison) it runs only
// the T-thread side, for timing the whole process from outside.
#include <velkamo/Velkamo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Seconds for one pass over the files on `threads` threads.
double Pass(const std::vector<std::string>& files, int threads)
{
    std::atomic<std::size_t> next{0};
    std::atomic<long long> points{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++) {
            points += VelkamoHullOfFile(files[i]).points;
        }
    };
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) {
        pool.emplace_back(work);
    }
    work();
    for (std::thread& thread : pool) {
        thread.join();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (points == 0) {
        std::fprintf(stderr, "ThreadScaling: the files have no points\n");
        std::exit(1);
    }
    return seconds;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    int rounds = 7;
    int threads = 0;
    bool compare = true;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (argument == "--threads" && i + 1 < argc) {
            threads = std::atoi(argv[++i]);
            compare = false;
        } else {
            files.push_back(argument);
        }
    }
    if (files.empty() || rounds < 1 || threads < 0) {
        std::fprintf(stderr, "usage: ThreadScaling [--rounds N] [--threads T] FILE...\n");
        return 2;
    }
    try {
        if (!compare) {
            Pass(files, threads > 0 ? threads : 1);
            return 0;
        }
        const int many = static_cast<int>(files.size());
        Pass(files, many);  // warm-up: the files in the page cache, the allocator's arenas made
        std::vector<double> one;
        std::vector<double> all;
        for (int round = 0; round < rounds; ++round) {
            one.push_back(Pass(files, 1));
            all.push_back(Pass(files, many));
        }
        const double oneMedian = Median(one);
        const double allMedian = Median(all);
        std::printf("%zu files, %d rounds: 1 thread %.1f ms, %d threads %.1f ms (medians), %.2fx\n", files.size(),
                    rounds, oneMedian * 1e3, many, allMedian * 1e3, oneMedian / allMedian);
    } catch (const VelkamoException& error) {
        std::fprintf(stderr, "ThreadScaling: %s: %s\n", error.Path().c_str(), error.what());
        return 1;
    }
    return 0;
}
