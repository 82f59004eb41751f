#include "Run.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#ifdef _WIN32
#include <io.h>
#define VELKAMO_ISATTY _isatty
#define VELKAMO_FILENO _fileno
#else
#include <unistd.h>
#define VELKAMO_ISATTY isatty
#define VELKAMO_FILENO fileno
#endif

namespace {

// The signal that asks the run to stop (the first, when several come), 0
// while none has.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler stores into it");

extern "C" void OnStopSignal(int signal)
{
    int none = 0;
    stopSignal.compare_exchange_strong(none, signal);
}

bool Signalled()
{
    return stopSignal.load(std::memory_order_relaxed) != 0;
}

// Thrown from Poll to end a library call part way.
struct Stopped {};

// What the run knows of one worker thread.
struct Worker {
    bool running = true;              // guarded by the run's mutex
    std::atomic<bool> loaded{false};  // the current file's input is read whole
};

// Polled by the library while it works on one file: ends the call when the
// run is to stop, and notes when the file is loaded. Until then the call
// may be kept waiting by the system (opening or reading a FIFO), and has
// no output file; from then on it only computes and saves, polling often,
// and sees a stop at its next poll, removing what it was writing.
class StopPoll final : public VelkamoProgress {
public:
    StopPoll(const std::atomic<bool>& stop, Worker& worker) : stop(stop), worker(worker) {}
    void StageDone(const char* /*stage*/, std::clock_t /*ticks*/) override { worker.loaded.store(true); }
    void Poll() override
    {
        if (stop.load(std::memory_order_relaxed) || Signalled()) {
            throw Stopped{};
        }
    }

private:
    const std::atomic<bool>& stop;
    Worker& worker;
};

struct Outcome {
    bool done = false;
    bool good = false;
    ShellResult result;
    std::string reason;
};

std::string SystemReason(int systemError, const char* fallback)
{
    return systemError != 0 ? std::strerror(systemError) : fallback;
}

std::string DrawPath(const ShellOptions& options, const std::string& path)
{
    return (std::filesystem::path(options.drawFolder) / ShellDrawName(path)).string();
}

// One file's work: its hull, and its drawing when asked for.
Outcome Process(const ShellInput& input, const ShellOptions& options, VelkamoProgress& poll)
{
    Outcome outcome;
    outcome.result.path = input.path;
    if (!input.error.empty()) {
        outcome.reason = input.error;
        return outcome;
    }
    try {
        if (options.drawFolder.empty()) {
            VelkamoHullResult hull = VelkamoHullOfFile(input.openPath, options.background, &poll);
            outcome.result.points = hull.points;
            outcome.result.corners = std::move(hull.corners);
        } else {
            VelkamoRunResult run =
                VelkamoDrawHull(input.openPath, DrawPath(options, input.path), options.background, &poll);
            outcome.result.points = run.points;
            outcome.result.corners = std::move(run.corners);
        }
        outcome.good = true;
    } catch (const VelkamoException& error) {
        outcome.reason = ShellFailureReason(error);
    } catch (const std::bad_alloc&) {
        outcome.reason = "out of memory";
    } catch (const std::exception& error) {
        // std::invalid_argument, or anything else one file's call can
        // throw: that file fails, and the run goes on.
        outcome.reason = error.what();
    }
    return outcome;
}

std::string Duration(double seconds)
{
    const long total = static_cast<long>(seconds + 0.5);
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
}

// The progress line on standard error: shown once the run has taken half a
// second, redrawn at most ten times a second, and erased before anything
// else is written to either stream and at the end.
class ProgressLine {
public:
    ProgressLine(bool enabled, std::size_t total)
        : enabled(enabled), total(total), start(std::chrono::steady_clock::now())
    {
    }

    void Show(std::size_t done)
    {
        if (!enabled) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double>(now - start).count();
        if (elapsed < 0.5 || (everDrawn && now - drawn < std::chrono::milliseconds(100))) {
            return;
        }
        const double rate = done / elapsed;
        std::string line =
            std::string(kShellName) + ": " + std::to_string(done) + "/" + std::to_string(total) + " files";
        char figures[64];
        std::snprintf(figures, sizeof figures, ", %.1f files/s", rate);
        line += figures;
        if (done > 0) {
            line += ", " + Duration(static_cast<double>(total - done) / rate) + " left";
        }
        std::string text = "\r" + line;
        if (line.size() < width) {
            text.append(width - line.size(), ' ');
        }
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
        width = std::max(width, line.size());
        shown = true;
        everDrawn = true;
        drawn = now;
    }

    void Erase()
    {
        if (!shown) {
            return;
        }
        std::fputs(("\r" + std::string(width, ' ') + "\r").c_str(), stderr);
        std::fflush(stderr);
        shown = false;
    }

private:
    bool enabled;
    std::size_t total;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point drawn;
    bool shown = false;
    bool everDrawn = false;
    std::size_t width = 0;
};

// Everything that the workers share with the thread that writes the
// results. Each worker holds it through a shared_ptr, so that a worker
// left behind after a stop, waiting in the system, owns all it refers to
// for as long as it runs, whatever the rest of the process has freed.
struct RunState {
    RunState(std::vector<ShellInput> inputs, const ShellOptions& options, std::size_t workerCount)
        : inputs(std::move(inputs)), options(options), outcomes(this->inputs.size()), workers(workerCount)
    {
    }

    const std::vector<ShellInput> inputs;
    const ShellOptions options;
    std::vector<Outcome> outcomes;  // guarded by mutex
    std::vector<Worker> workers;
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};  // files done or failed, in any order
    std::atomic<bool> stop{false};
};

void Work(const std::shared_ptr<RunState> state, Worker& worker)
{
    const std::size_t total = state->inputs.size();
    StopPoll poll(state->stop, worker);
    for (;;) {
        const std::size_t index = state->stop.load() || Signalled() ? total : state->next.fetch_add(1);
        Outcome outcome;
        bool stopped = index >= total;
        worker.loaded.store(false);
        if (!stopped) {
            try {
                outcome = Process(state->inputs[index], state->options, poll);
            } catch (const Stopped&) {
                stopped = true;
            }
        }
        if (stopped) {
            const std::lock_guard<std::mutex> lock(state->mutex);
            worker.running = false;
            state->ready.notify_all();
            return;
        }
        {
            const std::lock_guard<std::mutex> lock(state->mutex);
            state->outcomes[index] = std::move(outcome);
            state->outcomes[index].done = true;
        }
        state->finished.fetch_add(1);
        state->ready.notify_one();
    }
}

}  // namespace

void ShellCatchSignals()
{
#ifdef _WIN32
    std::signal(SIGINT, OnStopSignal);
#else
    // Without SA_RESTART, so that a read of standard input that waits for
    // bytes ends with the signal instead of going on waiting. A signal that
    // was ignored when the command started (`nohup`, a job started in the
    // background by a shell without job control) stays ignored.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool ShellStopSignalled()
{
    return Signalled();
}

std::string ShellFailureReason(const VelkamoException& error)
{
    static const std::string decoderPrefix = "stbi error on loading the image:";
    switch (error.Kind()) {
    case VelkamoErrorKind::Open:
        return SystemReason(error.SystemError(), "the file cannot be opened");
    case VelkamoErrorKind::Truncated:
        return "file is truncated";
    case VelkamoErrorKind::TooLarge:
        return "image is too large";
    case VelkamoErrorKind::NoPixels:
        return "image has no pixels";
    case VelkamoErrorKind::Save:
        return "cannot write " + ShellEscapedPath(error.Path()) + ": " +
               SystemReason(error.SystemError(), "the file cannot be written");
    case VelkamoErrorKind::Decode:
        break;
    }
    const std::string message = error.what();
    if (message.compare(0, decoderPrefix.size(), decoderPrefix) == 0) {
        return "cannot decode: " + message.substr(decoderPrefix.size());
    }
    return message;
}

int ShellRun(std::vector<ShellInput> inputs, const ShellOptions& options, bool& abandoned)
{
    abandoned = false;
    const std::size_t total = inputs.size();
    const std::size_t workerCount = std::min<std::size_t>(std::max(options.jobs, 1u), total);
    const auto state = std::make_shared<RunState>(std::move(inputs), options, workerCount);
    std::vector<Outcome>& outcomes = state->outcomes;
    std::vector<std::thread> threads;
    for (Worker& worker : state->workers) {
        threads.emplace_back(Work, state, std::ref(worker));
    }

    ProgressLine progress(!options.quiet && VELKAMO_ISATTY(VELKAMO_FILENO(stderr)), total);
    bool anyFailed = false;
    bool outputFailed = false;
    std::size_t written = 0;
    int outputError = 0;
    std::size_t printed = 0;
    const auto failOutput = [&] {
        if (!outputFailed) {
            outputFailed = true;
            outputError = errno;
        }
    };
    const auto emit = [&](const std::string& text) {
        if (!outputFailed && std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
            failOutput();
        }
    };
    emit(ShellHeader(options.format));
    while (printed < total && !Signalled() && !outputFailed) {
        std::vector<Outcome> batch;
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->ready.wait_for(lock, std::chrono::milliseconds(50),
                                  [&] { return outcomes[printed].done || Signalled(); });
            while (printed < total && outcomes[printed].done) {
                batch.push_back(std::move(outcomes[printed++]));
            }
        }
        if (!batch.empty()) {
            progress.Erase();
        }
        for (const Outcome& outcome : batch) {
            if (outcome.good) {
                emit((written++ > 0 ? ShellSeparator(options.format) : "") +
                     ShellRecord(options.format, outcome.result));
            } else {
                anyFailed = true;
                std::fflush(stdout);
                std::fprintf(stderr, "%s: %s: %s\n", kShellName, ShellEscapedPath(outcome.result.path).c_str(),
                             outcome.reason.c_str());
            }
        }
        if (!batch.empty() && std::fflush(stdout) != 0) {
            failOutput();
        }
        progress.Show(state->finished.load());
    }
    state->stop.store(true);
    // A call polls often while it scans and saves, but not while the system
    // keeps it waiting to open or read its input (a FIFO without a writer),
    // nor while it decodes a file whole. When the run stops early (a
    // signal, or standard output that cannot be written), a worker that has
    // not loaded its file after a moment is left behind, as it has no
    // output file, rather than keeping the run from ending: it holds the
    // state it uses, and the process ends without running destructors. A
    // worker past loading (a --draw call) is waited for, so that its call
    // removes what it was writing.
    const auto graceEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        for (;;) {
            const bool stoppedEarly = Signalled() || outputFailed;
            bool anyRunning = false;
            bool mustWait = false;
            for (const Worker& worker : state->workers) {
                if (worker.running) {
                    anyRunning = true;
                    mustWait = mustWait || !stoppedEarly || worker.loaded.load() ||
                               std::chrono::steady_clock::now() < graceEnd;
                }
            }
            if (!anyRunning) {
                break;
            }
            if (!mustWait) {
                abandoned = true;
                break;
            }
            state->ready.wait_for(lock, std::chrono::milliseconds(20));
        }
    }
    for (std::thread& thread : threads) {
        if (abandoned) {
            thread.detach();
        } else {
            thread.join();
        }
    }
    progress.Erase();
    // The results written so far stay a whole document, also when the run
    // was stopped.
    emit(ShellFooter(options.format));
    if (std::fflush(stdout) != 0) {
        failOutput();
    }
    if (Signalled()) {
        return 128 + stopSignal.load();
    }
    if (outputFailed && outputError == EPIPE) {
        return kShellBrokenPipeStatus;
    }
    if (outputFailed) {
        std::fprintf(stderr, "%s: standard output: %s\n", kShellName,
                     outputError != 0 ? std::strerror(outputError) : "write error");
        return 1;
    }
    return anyFailed ? 1 : 0;
}
