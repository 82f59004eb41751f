// Memory exhaustion at every allocation of a whole run: each one must end in
// the line "Fatal error: Out of memory" and exit status -1, with everything
// the run allocated released again. The global allocation functions of this
// test program are replaced by counting ones that can be told to fail.
#include "CapturedOutput.h"
#include "TempDir.h"
#include "VelkamoMain.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <new>
#include <regex>
#include <vector>

namespace {

long allocations = 0;      // operator new calls since the counter was reset
long liveAllocations = 0;  // blocks handed out and not yet freed
long failAt = -1;          // the allocation number that throws; -1: none

}  // namespace

void* operator new(std::size_t size)
{
    if (allocations++ == failAt) {
        throw std::bad_alloc();
    }
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    ++liveAllocations;
    return block;
}

// g++ takes the replaced operator delete freeing a block for a mismatch with
// operator new; here malloc and free are the pair, so the warning does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void operator delete(void* block) noexcept
{
    if (block != nullptr) {
        --liveAllocations;
        std::free(block);
    }
}

void operator delete(void* block, std::size_t) noexcept
{
    operator delete(block);
}

namespace {

struct RunResult {
    int status;
    std::string output;
    long leaked;      // blocks the run allocated and did not free
    long allocated;   // allocations the run made
};

// Runs the tool in-process; allocation number `failing` of the run (counted
// from 0) throws, or none when it is -1. Counts the run's allocations.
RunResult RunVelkamo(const std::vector<std::string>& arguments, long failing)
{
    std::vector<const char*> argv = {"Velkamo"};
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    CapturedOutput output;
    const long liveBefore = liveAllocations;
    allocations = 0;
    failAt = failing;
    const int status = VelkamoMain(static_cast<int>(argv.size()), argv.data());
    failAt = -1;
    const long allocated = allocations;
    const long leaked = liveAllocations - liveBefore;
    return {status, output.Text(), leaked, allocated};
}

// The run's lines with every number taken out, so runs compare by shape.
std::vector<std::string> Shape(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(std::regex_replace(text.substr(start, end - start), std::regex("[0-9.e+]+$"), "N"));
    }
    return lines;
}

TEST(OutOfMemory, EveryAllocationOfARunEndsInOneErrorLine)
{
    TempDir dir;
    // A small drawing whose hull has several corners.
    const int width = 12;
    const int height = 9;
    std::vector<unsigned char> pixels(width * height * 3, 255);
    for (int row = 1; row < height - 1; ++row) {
        for (int column = 2 + row % 3; column < width - 1 - row % 2; ++column) {
            unsigned char* p = &pixels[(row * width + column) * 3];
            p[0] = p[1] = p[2] = 0;
        }
    }
    const std::string input = dir.File("in.png");
    ASSERT_NE(stbi_write_png(input.c_str(), width, height, 3, pixels.data(), width * 3), 0);
    const std::vector<std::string> arguments = {input, "-o", dir.File("out.png")};

    // The first run also makes the library's one-time allocations (stream
    // formatting state); the second shows what every run allocates.
    RunVelkamo(arguments, -1);
    const RunResult normal = RunVelkamo(arguments, -1);
    const long total = normal.allocated;
    ASSERT_EQ(normal.status, 0) << normal.output;
    EXPECT_EQ(normal.leaked, 0);
    const std::vector<std::string> normalShape = Shape(normal.output);
    ASSERT_EQ(normalShape.size(), 5u);
    ASSERT_GT(total, 10);

    for (long k = 0; k < total; ++k) {
        SCOPED_TRACE(testing::Message() << "allocation " << k << " of " << total << " fails");
        const RunResult failed = RunVelkamo(arguments, k);
        EXPECT_EQ(failed.leaked, 0) << "memory left allocated";
        ASSERT_EQ(failed.status, -1) << failed.output;
        std::vector<std::string> shape = Shape(failed.output);
        ASSERT_FALSE(shape.empty());
        EXPECT_EQ(shape.back(), "Fatal error: Out of memory");
        shape.pop_back();
        ASSERT_LE(shape.size(), 3u);
        EXPECT_TRUE(std::equal(shape.begin(), shape.end(), normalShape.begin())) << failed.output;
    }
}

}  // namespace
