// The decoders polled as they work, a poll that throws from inside any of
// them ending the call with nothing left allocated (the sanitizer build
// checks), and, on POSIX systems, inputs that are not regular files: read
// only as far as their image allows, and waited for under the poll.
#include "FormatFixtures.h"
#include "LibraryHelpers.h"
#include "TempDir.h"

#include <velkamo/Velkamo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A picture whose pixels the decoder works for: coloured squares on white.
Image SquaresImage(int width, int height)
{
    Image image{width, height, 3, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, 255)};
    std::mt19937 random(5);
    for (int square = 0; square < 60; ++square) {
        const int left = static_cast<int>(random() % static_cast<unsigned>(width - 40));
        const int top = static_cast<int>(random() % static_cast<unsigned>(height - 40));
        const std::uint8_t colour[3] = {static_cast<std::uint8_t>(random() % 200),
                                        static_cast<std::uint8_t>(random() % 200), 90};
        for (int y = top; y < top + 40; ++y) {
            for (int x = left; x < left + 40; ++x) {
                std::copy_n(colour, 3, image.Pixel(x, y));
            }
        }
    }
    return image;
}

// Each decoder polls while it decodes (as it reads, as it converts rows, as
// it transforms a progressive JPEG's blocks, between the PNG fast path's
// bands of rows), and a poll that throws at any moment of the run ends it
// with its exception, the decoder's blocks freed and no file left.
TEST(DecoderPolls, EveryDecoderPollsAndAThrowAtAnyPollEndsTheRun)
{
    constexpr int kSide = 1200;
    const Image squares = SquaresImage(kSide, kSide);
    TempDir dir;
    WriteBytes(dir.File("white.jpg"), DenseWhiteJpegFile(kSide, kSide).bytes);
    WriteBytes(dir.File("progressive.jpg"), DenseWhiteJpegFile(kSide, kSide, true).bytes);
    WriteImageFile(dir.File("squares.jpg"), ImageFormat::Jpeg, squares);
    WriteImageFile(dir.File("squares.bmp"), ImageFormat::Bmp, squares);
    WriteImageFile(dir.File("squares.gif"), ImageFormat::Gif, squares);
    WriteBytes(dir.File("squares.tga"), TgaFile(squares, true).bytes);
    // Noise compresses too badly for the row-by-row route: the fast path
    // decodes it whole.
    std::mt19937 random(2);
    WriteImageFile(dir.File("noise.png"), ImageFormat::Png, RandomImage(random, kSide, kSide, 3, 1.0));
    const struct {
        const char* file;
        int decodePolls;  // the fewest polls of the decoder's own
    } cases[] = {
        {"white.jpg", kSide / 64},        // a poll every 64 rows converted
        {"progressive.jpg", kSide / 64},  // and every 4096 blocks transformed
        {"squares.jpg", kSide / 64},
        {"squares.bmp", kSide * kSide * 3 / 8192},  // a poll every 4 KiB read
        {"squares.gif", 8},
        {"squares.tga", 8},
        {"noise.png", kSide * kSide * 3 >> 20},  // a poll every MiB of rows
    };
    const std::string out = dir.File("out.png");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.File(c.file);
        Stopper counter(0);
        VelkamoDrawHull(path, out, {}, &counter);
        ASSERT_EQ(std::remove(out.c_str()), 0);
        // The first poll comes before the decode.
        EXPECT_GE(counter.pollsBeforeFirstStage - 1, c.decodePolls);
        const int step = std::max(1, counter.polls / 16);
        for (int stopAt = 1; stopAt <= counter.polls; stopAt += step) {
            SCOPED_TRACE(testing::Message() << "stopped at poll " << stopAt << " of " << counter.polls);
            Stopper stopper(stopAt);
            EXPECT_THROW(VelkamoDrawHull(path, out, {}, &stopper), Stopper::Stop);
            EXPECT_EQ(stopper.polls, stopAt);
        }
        const std::vector<std::string> left = FileNames(dir.Path());
        EXPECT_EQ(std::count(left.begin(), left.end(), "out.png"), 0);
    }
}

#ifndef _WIN32

// A FIFO at `path` that a thread of its own fills once a reader opens it:
// `start`, then `fillByte` for ever, until the reader goes (or 512 MiB,
// far past any bound, so that a reader that never stops still ends);
// Written() tells how many bytes went in.
class EndlessFifo {
public:
    EndlessFifo(const std::string& path, std::string start, char fillByte) : path(path)
    {
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        writer = std::thread([this, start = std::move(start), fillByte] {
            // The reader's going makes a write fail with EPIPE; the signal
            // that comes with it is blocked in this thread only.
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            const int fd = open(this->path.c_str(), O_WRONLY);
            if (fd < 0) {
                return;
            }
            std::string block = start;
            const std::string fill(1 << 16, fillByte);
            while (written < (std::int64_t{512} << 20)) {
                if (block.empty()) {
                    block = fill;
                }
                const ssize_t n = write(fd, block.data(), block.size());
                if (n <= 0) {
                    break;
                }
                written += n;
                block.erase(0, static_cast<std::size_t>(n));
            }
            close(fd);
        });
    }
    ~EndlessFifo()
    {
        // A writer still waiting for a reader is let go by one of ours, and
        // then meets EPIPE as it writes.
        const int unblock = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (unblock >= 0) {
            close(unblock);
        }
        writer.join();
    }
    EndlessFifo(const EndlessFifo&) = delete;
    EndlessFifo& operator=(const EndlessFifo&) = delete;

    std::int64_t Written() const { return written; }

private:
    std::string path;
    std::atomic<std::int64_t> written{0};
    std::thread writer;
};

// A PNG of one black pixel, whole.
std::string OnePixelPng()
{
    TempDir dir;
    WriteImageFile(dir.File("one.png"), ImageFormat::Png, ImageFromArt({"#"}, 3));
    return ReadBytes(dir.File("one.png"));
}

constexpr std::int64_t kMiB = 1 << 20;

// An endless stream is read only as far as its first bytes allow: bytes
// that are no image for at most a few MiB, then the decoder's reason; a
// whole image followed by endless bytes for what an image of its size can
// need, and it decodes. Without the bound both would read 2 GiB and fail
// as "too large".
TEST(Streams, AnEndlessStreamIsReadOnlyAsFarAsItsImageAllows)
{
    TempDir dir;
    {
        EndlessFifo zeros(dir.File("zeros.png"), "", '\0');
        try {
            VelkamoHullOfFile(dir.File("zeros.png"));
            ADD_FAILURE() << "endless zeros decoded";
        } catch (const VelkamoException& error) {
            EXPECT_STREQ(error.what(), "stbi error on loading the image:unknown image type");
            EXPECT_EQ(error.Kind(), VelkamoErrorKind::Decode);
        }
        // The 4 MiB looked at, what a pipe holds, and a read of the writer's.
        EXPECT_LE(zeros.Written(), 6 * kMiB);
    }
    {
        EndlessFifo image(dir.File("one.png"), OnePixelPng(), '\x55');
        const VelkamoHullResult hull = VelkamoHullOfFile(dir.File("one.png"));
        EXPECT_EQ(hull.points, 1);
        EXPECT_EQ(hull.corners, (std::vector<VelkamoCorner>{{0, 0}}));
        // 16 MiB around the pixels, one of the writer's blocks and a pipe.
        EXPECT_LE(image.Written(), 18 * kMiB);
    }
    // A device by its name: the same reason, from its first 4 MiB.
    try {
        VelkamoHullOfFile("/dev/zero");
        ADD_FAILURE() << "/dev/zero decoded";
    } catch (const VelkamoException& error) {
        EXPECT_STREQ(error.what(), "stbi error on loading the image:unknown image type");
    }
}

// A call that waits on a FIFO, for a writer that never comes or for bytes
// that a writer never sends, is polled all the while (every 20 ms or so),
// so a poll that throws ends it. A call that did not poll would wait until
// the rescue here gives it an empty stream after a minute, and fail the
// test.
TEST(Streams, AWaitForAFifoIsPolled)
{
    for (const bool writerComes : {false, true}) {
        SCOPED_TRACE(writerComes ? "a writer that sends nothing" : "no writer");
        TempDir dir;
        const std::string fifo = dir.File("wait.png");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::atomic<bool> done{false};
        std::thread other([&] {
            const int writer = writerComes ? open(fifo.c_str(), O_WRONLY) : -1;
            for (int waited = 0; !done && waited < 60000; waited += 10) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (writer >= 0) {
                close(writer);
            }
            const int rescue = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (rescue >= 0) {
                close(rescue);
            }
        });
        Stopper stopper(10);
        EXPECT_THROW(VelkamoHullOfFile(fifo, {}, &stopper), Stopper::Stop);
        EXPECT_EQ(stopper.polls, 10);
        done = true;
        // A writer that waits for this reader is let go by another.
        const int unblock = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        other.join();
        if (unblock >= 0) {
            close(unblock);
        }
    }
}

#endif

}  // namespace
