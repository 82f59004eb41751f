// The PNG writer's compressor: every stream it makes inflates, in zlib's
// strict inflater, in the codec library's and in the PNG fast path's, to
// exactly the bytes given, across blocks, at the edges of its runs and with
// counts skewed enough to need its code length limit; and runs of a
// repeated byte shrink as they should.
#include "RunDeflate.h"
#include "ZlibInflate.h"

#include "PngBytes.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

struct StreamCase {
    const char* name;
    std::vector<std::string> blocks;  // the data of each AddBlock, the last one final
};

void PrintTo(const StreamCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string Compress(const std::vector<std::string>& blocks)
{
    RunDeflate deflate;
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(blocks[i].data());
        deflate.AddBlock(data, blocks[i].size(), i + 1 == blocks.size(), out);
    }
    return std::string(out.begin(), out.end());
}

std::string RandomBytes(std::size_t size, unsigned seed, int spread)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& b : bytes) {
        b = static_cast<char>(random() % static_cast<unsigned>(spread));
    }
    return bytes;
}

// Runs of every length from 1 to 600 of alternating bytes: each side of the
// shortest run taken as a match, of the longest match (258) and of its
// multiples.
std::string RunsOfEveryLength()
{
    std::string bytes;
    for (int length = 1; length <= 600; ++length) {
        bytes.append(static_cast<std::size_t>(length), static_cast<char>(length % 2 == 0 ? 0 : 7));
    }
    return bytes;
}

// Byte i about Fibonacci(i) times, shuffled: the optimal code for such
// counts is deeper than 15 bits, the most that deflate allows.
std::string FibonacciCounts()
{
    std::string bytes;
    std::uint64_t a = 1;
    std::uint64_t b = 1;
    for (int value = 0; value < 26; ++value) {
        bytes.append(static_cast<std::size_t>(a), static_cast<char>(value * 9));
        const std::uint64_t next = a + b;
        a = b;
        b = next;
    }
    std::shuffle(bytes.begin(), bytes.end(), std::mt19937(5));
    return bytes;
}

std::string EveryByteValue()
{
    std::string bytes;
    for (int value = 0; value < 256; ++value) {
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

const StreamCase kStreamCases[] = {
    {"OneByte", {"\x2a"}},
    {"OneZero", {std::string(1, '\0')}},
    {"TwoEqualBytes", {"aa"}},
    {"ZerosOnly", {std::string(1 << 20, '\0')}},
    {"NoRunAnywhere", {EveryByteValue() + EveryByteValue()}},
    {"RandomWideSpread", {RandomBytes(100000, 1, 256)}},
    {"RandomNarrowSpread", {RandomBytes(100000, 2, 3)}},
    {"RunsOfEveryLength", {RunsOfEveryLength()}},
    {"FibonacciCounts", {FibonacciCounts()}},
    // Blocks end at every bit position: the bits left over carry on.
    {"ManyBlocks", {"a", RandomBytes(1000, 3, 256), std::string(5000, '\0'), "b", RandomBytes(77, 4, 5),
                    RunsOfEveryLength(), "c", EveryByteValue()}},
    {"RunAcrossBlocks", {std::string(300, 'x'), std::string(300, 'x'), std::string(300, 'x')}},
};

class RunDeflateStream : public testing::TestWithParam<StreamCase> {};

TEST_P(RunDeflateStream, InflatesToTheSameBytesInEveryInflater)
{
    const StreamCase& c = GetParam();
    std::string expected;
    for (const std::string& block : c.blocks) {
        expected += block;
    }
    const std::string zlib = Compress(c.blocks);

    std::string byZlib;
    ASSERT_TRUE(InflatedByZlib(zlib, byZlib));
    EXPECT_TRUE(byZlib == expected);

    int length = 0;
    char* byCodec = stbi_zlib_decode_malloc(zlib.data(), static_cast<int>(zlib.size()), &length);
    ASSERT_NE(byCodec, nullptr);
    EXPECT_TRUE(std::string(byCodec, static_cast<std::size_t>(length)) == expected);
    std::free(byCodec);

    std::vector<std::uint8_t> byFastPath(expected.size());
    EXPECT_TRUE(InflateZlibExactly(reinterpret_cast<const std::uint8_t*>(zlib.data()), zlib.size(),
                                   byFastPath.data(), byFastPath.size()));
    EXPECT_TRUE(std::string(byFastPath.begin(), byFastPath.end()) == expected);

    EXPECT_EQ(Adler32(1, reinterpret_cast<const std::uint8_t*>(expected.data()), expected.size()),
              ::Adler32(expected));
}

INSTANTIATE_TEST_SUITE_P(Streams, RunDeflateStream, testing::ValuesIn(kStreamCases),
                         [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// What makes the writer fast and its files small: a run becomes matches, a
// stream without runs stays about as long as its bytes.
TEST(RunDeflate, RunsShrinkAndNoiseHardlyGrows)
{
    EXPECT_LT(Compress({std::string(1 << 20, '\0')}).size(), 4200u);  // 258 bytes in a few bits
    const std::string noise = RandomBytes(1 << 20, 6, 256);
    EXPECT_LT(Compress({noise}).size(), noise.size() + noise.size() / 100);
    // A narrow spread of bytes costs its entropy: 3 values, about 1.6 bits.
    EXPECT_LT(Compress({RandomBytes(1 << 20, 7, 3)}).size(), (1u << 20) / 4);
}

}  // namespace
