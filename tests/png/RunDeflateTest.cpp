// The PNG writer's compressor: every stream it makes inflates, in zlib's
// strict inflater, in the codec library's and in the PNG fast path's, to
// exactly the bytes given, across blocks, at the edges of its runs and of
// its 16- and 32-byte windows, and with counts skewed enough to need its
// code length limit; and runs of a repeated byte shrink as they should.
#include "RunDeflate.h"
#include "ZlibInflate.h"

#include "PngBytes.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// Each block is given from a buffer of exactly its size, so that the
// sanitizers see any read past its end.
std::string Compress(const std::vector<std::string>& blocks)
{
    RunDeflate deflate;
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[blocks[i].size()]);
        std::memcpy(data.get(), blocks[i].data(), blocks[i].size());
        deflate.AddBlock(data.get(), blocks[i].size(), i + 1 == blocks.size(), out);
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

// Literals only, the rarest with codes of 15 bits, the longest deflate
// allows, and those one after another at the end: 150 byte values 2000
// times each, shuffled (where that makes a run, a later byte swapped in),
// then 100 other values once each.
std::string LongCodesInARow()
{
    std::string bytes;
    for (int value = 0; value < 150; ++value) {
        bytes.append(2000, static_cast<char>(value));
    }
    std::shuffle(bytes.begin(), bytes.end(), std::mt19937(12));
    for (std::size_t i = 4; i + 1 < bytes.size(); ++i) {
        if (bytes.compare(i - 4, 4, std::string(4, bytes[i])) == 0) {
            std::swap(bytes[i], bytes[bytes.find_first_not_of(bytes[i], i)]);
        }
    }
    for (int value = 150; value < 250; ++value) {
        bytes.push_back(static_cast<char>(value));
    }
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

// Whether every inflater gives back exactly `expected` from `zlib`, with a
// message naming the first that does not.
testing::AssertionResult InflatesInEveryInflater(const std::string& zlib, const std::string& expected)
{
    std::string byZlib;
    if (!InflatedByZlib(zlib, byZlib) || byZlib != expected) {
        return testing::AssertionFailure() << "zlib does not inflate it to the bytes given";
    }
    int length = 0;
    char* byCodec = stbi_zlib_decode_malloc(zlib.data(), static_cast<int>(zlib.size()), &length);
    const bool codecAgrees =
        byCodec != nullptr && std::string(byCodec, static_cast<std::size_t>(length)) == expected;
    std::free(byCodec);
    if (!codecAgrees) {
        return testing::AssertionFailure() << "the codec library does not inflate it to the bytes given";
    }
    std::vector<std::uint8_t> byFastPath(expected.size());
    if (!InflateZlibExactly(reinterpret_cast<const std::uint8_t*>(zlib.data()), zlib.size(), byFastPath.data(),
                            byFastPath.size()) ||
        std::string(byFastPath.begin(), byFastPath.end()) != expected) {
        return testing::AssertionFailure() << "the fast path's inflater does not inflate it to the bytes given";
    }
    return testing::AssertionSuccess();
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
    // Blocks of no run at all, with codes of about 8 bits, and with codes
    // up to 15 bits: the coding loop's groups of 4 tokens, and (the long
    // codes one after another) its groups of 4 put as two halves where
    // their bits pass 56.
    {"LiteralsOnlyInEveryBlock", {RandomBytes(70000, 8, 251) + EveryByteValue(), FibonacciCounts(),
                                  EveryByteValue()}},
    {"LongCodesInARow", {LongCodesInARow()}},
    // Runs at the very end of a block, where fewer than 32 bytes are left.
    {"RunsInABlocksLastBytes", {RandomBytes(40, 9, 256) + std::string(20, 'r'), RandomBytes(3, 10, 256) +
                                std::string(4, 's'), std::string(5, 't'), RandomBytes(30, 11, 256) + "uuuuu"}},
};

// A run of `length` bytes starting `offset` bytes into a block, between
// bytes that differ from it and from each other: each place of the run
// against the 16-byte window of the run finding and its 32-byte look-ahead,
// runs just under, at and just over the least taken as a match, and
// lengths on each side of the longest match and its multiples.
TEST(RunDeflate, RunsOfEveryLengthAtEveryPlaceInflateExactly)
{
    const std::string noise = EveryByteValue();
    for (std::size_t length = 1; length <= 600; ++length) {
        for (std::size_t offset = 0; offset <= 35; ++offset) {
            const std::string around = noise.substr(1, offset) + noise.substr(100, 40);
            const std::string bytes = around.substr(0, offset) + std::string(length, '\0') + around.substr(offset);
            const std::string zlib = Compress({bytes});
            ASSERT_TRUE(InflatesInEveryInflater(zlib, bytes)) << "a run of " << length << " at " << offset;
            // A long run adds a few matches of some 20 bits each, far less
            // than its bytes as literals.
            if (length >= 200) {
                ASSERT_LE(zlib.size(), Compress({around}).size() + 12 + length / 64)
                    << "a run of " << length << " at " << offset;
            }
        }
    }
}

// Blocks of every size from 1 to 70 bytes, around the windows of 16 and 32
// bytes, each of runs of every place and of noise, the run carried from one
// block into the next; and the same bytes cut into blocks of each size.
TEST(RunDeflate, BlocksOfEverySizeAroundTheWindowsInflateExactly)
{
    for (std::size_t size = 1; size <= 70; ++size) {
        const std::vector<std::string> blocks = {
            std::string(size, '\7'),
            RandomBytes(size, static_cast<unsigned>(size), 256),
            RandomBytes(size / 2, static_cast<unsigned>(size) + 100, 256) + std::string(size - size / 2, '\7'),
            std::string(size, '\7'),
            RandomBytes(size, static_cast<unsigned>(size) + 200, 2),
        };
        std::string expected;
        for (const std::string& block : blocks) {
            expected += block;
        }
        ASSERT_TRUE(InflatesInEveryInflater(Compress(blocks), expected)) << "blocks of " << size;

        const std::string runs = RunsOfEveryLength().substr(0, 4000);
        std::vector<std::string> cut;
        for (std::size_t at = 0; at < runs.size(); at += size) {
            cut.push_back(runs.substr(at, size));
        }
        ASSERT_TRUE(InflatesInEveryInflater(Compress(cut), runs)) << "runs cut into blocks of " << size;
    }
}

class RunDeflateStream : public testing::TestWithParam<StreamCase> {};

TEST_P(RunDeflateStream, InflatesToTheSameBytesInEveryInflater)
{
    const StreamCase& c = GetParam();
    std::string expected;
    for (const std::string& block : c.blocks) {
        expected += block;
    }
    EXPECT_TRUE(InflatesInEveryInflater(Compress(c.blocks), expected));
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
