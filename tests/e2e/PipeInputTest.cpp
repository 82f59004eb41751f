// Input that comes through a pipe (a FIFO, or a shell's `<(...)`), which can
// be read only once: the checks made before decoding must not use up bytes
// that the decoder then misses, and they must still refuse what they refuse
// in a regular file, files cut short included.
#include "FormatFixtures.h"
#include "HostileInputs.h"
#include "ImageFiles.h"
#include "TempDir.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <random>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Runs the tool on a FIFO that a second thread fills with `bytes` and then
// closes, so the tool reads them once and then the end of the stream. A tool
// that opened the FIFO a second time would wait there for a writer for ever:
// the thread goes on opening and closing the FIFO's writing end, so that such
// an open sees an empty stream and the test fails instead of hanging.
ProcessResult RunOnPipe(TempDir& dir, const std::string& bytes)
{
    const std::string fifo = dir.File("pipe");
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> done{false};
    std::thread writer([&fifo, &bytes, &done] {
        // A tool that closes the FIFO early makes a write fail with EPIPE;
        // the signal that comes with it is blocked in this thread only.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        // Waits for the tool to open the other end.
        const int fd = open(fifo.c_str(), O_WRONLY);
        if (fd < 0) {
            return;
        }
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
            if (n <= 0) {
                break;
            }
            at += static_cast<std::size_t>(n);
        }
        close(fd);
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const int again = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (again >= 0) {
                close(again);
            }
        }
    });
    const ProcessResult result = RunTool({fifo, "-o", dir.File("out.png")});
    done = true;
    // Should the tool not have opened the FIFO at all, a reader of our own
    // lets the writer's first open return.
    const int unblock = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (unblock >= 0) {
        close(unblock);
    }
    return result;
}

TEST(E2ePipeInput, DecodesAnImageReadOnceFromAPipe)
{
    // Noise compresses badly, so the file is larger than a pipe's buffer and
    // the tool reads while it is written.
    Image image{600, 400, 3, std::vector<std::uint8_t>(600 * 400 * 3)};
    std::mt19937 random(7);
    for (std::uint8_t& byte : image.bytes) {
        byte = static_cast<std::uint8_t>(random() % 255);
    }
    TempDir dir;
    WriteImageFile(dir.File("in.png"), ImageFormat::Png, image);
    const std::string png = ReadBytes(dir.File("in.png"));
    ASSERT_GT(png.size(), 65536u);

    const ProcessResult piped = RunOnPipe(dir, png);
    ASSERT_EQ(ProcessOutcomeProblem(piped), "");
    ASSERT_EQ(piped.exitStatus, 0) << piped.out;
    const std::string fromPipe = ReadBytes(dir.File("out.png"));

    const ProcessResult direct = RunTool({dir.File("in.png"), "-o", dir.File("out.png")});
    ASSERT_EQ(direct.exitStatus, 0) << direct.out;
    EXPECT_EQ(PrintedLines(piped.out)[3], PrintedLines(direct.out)[3]);
    EXPECT_EQ(PrintedLines(piped.out)[4], PrintedLines(direct.out)[4]);
    EXPECT_EQ(fromPipe, ReadBytes(dir.File("out.png")));
}

// The file's bytes up to the middle of its pixel data.
std::string CutInTheMiddle(const FormatFile& file)
{
    return file.bytes.substr(0, (file.dataStart + file.dataEnd) / 2);
}

TEST(E2ePipeInput, RefusesThroughAPipeWhatItRefusesInAFile)
{
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"HuffmanTableOf257Codes", JpegWithExtraHuffmanTable(257), "bad DHT header"},
        {"PgmWidthBeyondAnInt", "P5 21474836470 1 255\n", "integer parse overflow"},
        {"Empty", "", "unknown image type"},
        {"PpmClaiming20000x20000", "P6\n20000 20000\n255\n" + std::string(16, '\x7F'), "truncated"},
        {"TgaCutInItsPixels", TgaFile(ImageFromArt({"....", ".#r.", ".g#.", "...."}, 3, 4), false).bytes.substr(0, 100),
         "truncated"},
        {"LzwGifCutInItsCodes", CutInTheMiddle(LzwGifFile(ImageFromArt({"#rg.", "g#.r", ".rg#", "r..g"}, 3, 4))),
         "truncated"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const ProcessResult result = RunOnPipe(dir, c.bytes);
        EXPECT_EQ(result.exitStatus, kFailureStatus) << c.name;
        EXPECT_EQ(result.out, Printed(kLoadErrorPrefix + c.reason + "\n")) << c.name;
        EXPECT_EQ(result.err, "") << c.name;
    }
}

}  // namespace
