// The PNG fast path's inflater on streams written token by token: matches
// of every short distance, overlapping themselves, placed all about the end
// of the output, where the inflater leaves its unchecked fast loop for the
// checked one; long distances with all their extra bits; and streams cut
// at every byte of their end. Each result is zlib's and the codec
// library's, byte for byte, or a refusal where the codec library refuses.
// The streaming inflater (InflateZlibToSink) runs beside the whole one on
// every stream and must give the same bytes or refuse the same streams; on
// streams longer than its window, it moves the window on at every kind of
// place: in literals, in matches reaching back the whole window, in stored
// blocks, and at the stream's end.
#include "DeflateBits.h"
#include "DeflateFormat.h"
#include "PngBytes.h"
#include "ZlibInflate.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// A fixed-code block's tokens and the bytes they stand for.
class FixedBlock {
public:
    FixedBlock()
    {
        out.Bits(1, 1);  // final
        out.Bits(1, 2);  // fixed codes
    }
    void Literals(const std::string& bytes)
    {
        for (char byte : bytes) {
            out.FixedLiteralLength(static_cast<unsigned char>(byte));
        }
        data += bytes;
    }
    void Match(int length, int distance)
    {
        int symbol = 28;
        while (deflate_format::kLengthBase[symbol] > length) {
            --symbol;
        }
        out.FixedLiteralLength(257 + symbol);
        out.Bits(static_cast<std::uint32_t>(length - deflate_format::kLengthBase[symbol]),
                 deflate_format::kLengthExtra[symbol]);
        int code = 29;
        while (deflate_format::kDistanceBase[code] > distance) {
            --code;
        }
        out.Code(static_cast<std::uint32_t>(code), 5);
        out.Bits(static_cast<std::uint32_t>(distance - deflate_format::kDistanceBase[code]),
                 deflate_format::kDistanceExtra[code]);
        for (int i = 0; i < length; ++i) {
            data.push_back(data[data.size() - static_cast<std::size_t>(distance)]);
        }
    }
    // The zlib stream, the end of block written.
    std::string Zlib()
    {
        out.FixedLiteralLength(256);
        return out.Zlib(data);
    }
    const std::string& Data() const { return data; }

private:
    BitWriter out;
    std::string data;
};

std::string RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& b : bytes) {
        b = static_cast<char>(random() & 255);
    }
    return bytes;
}

int CountTrailingZeros(std::uint32_t bits)
{
    int zeros = 0;
    for (; (bits & 1) == 0; bits >>= 1) {
        ++zeros;
    }
    return zeros;
}

// Gathers what a streaming inflate hands over; refuses once it has more
// than `limit` bytes.
class GatheringSink final : public InflateSink {
public:
    explicit GatheringSink(std::size_t limit = SIZE_MAX) : limit(limit) {}
    bool Take(const std::uint8_t* bytes, std::size_t size) override
    {
        gathered.append(reinterpret_cast<const char*>(bytes), size);
        return gathered.size() <= limit;
    }
    std::string gathered;

private:
    std::size_t limit;
};

// The streaming inflater's output, or "refused".
std::string Streamed(const std::string& zlib, std::size_t inSize, std::size_t outSize)
{
    GatheringSink sink;
    if (!InflateZlibToSink(reinterpret_cast<const std::uint8_t*>(zlib.data()), inSize, outSize, sink)) {
        return "refused";
    }
    return sink.gathered;
}

// Our inflater's output, or "refused"; "the streaming inflater differs"
// when that one does not give the same.
std::string FastPath(const std::string& zlib, std::size_t inSize, std::size_t outSize)
{
    std::vector<std::uint8_t> out(outSize);
    std::string whole = "refused";
    if (InflateZlibExactly(reinterpret_cast<const std::uint8_t*>(zlib.data()), inSize, out.data(), out.size())) {
        whole.assign(out.begin(), out.end());
    }
    return Streamed(zlib, inSize, outSize) == whole ? whole : "the streaming inflater differs";
}

// The codec library's inflater into a buffer of exactly `outSize` bytes, as
// the PNG decoder calls it, or "refused".
std::string CodecLibrary(const std::string& zlib, std::size_t inSize, std::size_t outSize)
{
    std::string out(outSize + 1, '\0');
    const int length = stbi_zlib_decode_buffer(&out[0], static_cast<int>(outSize), zlib.data(), static_cast<int>(inSize));
    if (length != static_cast<int>(outSize)) {
        return "refused";
    }
    out.resize(outSize);
    return out;
}

void ExpectInflatesExactly(const std::string& zlib, const std::string& expected)
{
    std::string byZlib;
    ASSERT_TRUE(InflatedByZlib(zlib, byZlib));
    ASSERT_TRUE(byZlib == expected);
    EXPECT_TRUE(CodecLibrary(zlib, zlib.size(), expected.size()) == expected);
    EXPECT_TRUE(FastPath(zlib, zlib.size(), expected.size()) == expected);
}

// A match of `length` at `distance`, after random literals and followed by
// `after` more: with `after` from 0 to past the fast loop's output margin,
// the match falls in the fast loop, in the checked loop, and across the
// change. Every distance from 1 to 16 overlaps the match with itself; the
// ones from 17 to 48 overlap the 16- and 32-byte chunks the copy goes in,
// and lengths about each multiple of 16 end it in each part of a chunk.
TEST(ZlibInflate, ShortDistancesOverlapAtEveryPlaceNearTheEnd)
{
    for (int distance : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 24, 31, 32, 33, 48}) {
        for (int length : {3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 48, 49, 100, 257, 258}) {
            for (int after = 0; after <= 340; ++after) {
                FixedBlock block;
                block.Literals(RandomBytes(48, static_cast<unsigned>(distance)));
                block.Match(length, distance);
                block.Literals(RandomBytes(static_cast<std::size_t>(after), static_cast<unsigned>(after)));
                ExpectInflatesExactly(block.Zlib(), block.Data());
                if (HasFailure()) {
                    FAIL() << "distance " << distance << ", length " << length << ", then " << after << " literals";
                }
            }
        }
    }
}

// Nothing but short matches, back to back, after 1 to 8 literals: lengths
// 3 to 10 at distances 1 to 32 (no further back than the bytes made), so
// that the first ones copy from fewer than 8 bytes and the rest from
// patterns shorter and longer than a word. Each stream runs past the fast
// loop's output margin, and the starting length moves the place where the
// fast loop hands over to the checked one through every match.
TEST(ZlibInflate, ShortMatchesBackToBackAcrossTheFastLoopsEnd)
{
    for (int literals = 1; literals <= 8; ++literals) {
        for (int shift = 0; shift < 16; ++shift) {
            FixedBlock block;
            block.Literals(RandomBytes(static_cast<std::size_t>(literals), static_cast<unsigned>(shift)));
            for (int i = 0; block.Data().size() < 700; ++i) {
                const int length = 3 + (i + shift) % 8;
                const int distance = 1 + (i * 7 + shift) % std::min(32, static_cast<int>(block.Data().size()));
                block.Match(length, distance);
            }
            ExpectInflatesExactly(block.Zlib(), block.Data());
            if (HasFailure()) {
                FAIL() << literals << " literals first, lengths from " << 3 + shift % 8;
            }
        }
    }
}

// zlib's own streams, in dynamic blocks: bytes from a few values, which it
// codes almost all as short matches close by, and bytes of a steeply
// falling spread, whose rare values get codes of up to 15 bits, longer than
// the primary tables index, many sharing their first bits; each at a fast
// and a thorough level.
TEST(ZlibInflate, ZlibsShortMatchesAndLongCodes)
{
    std::mt19937 random(13);
    std::string fewValues(200000, '\0');
    for (char& b : fewValues) {
        b = static_cast<char>("abcd"[random() % 4]);
    }
    std::string steep(200000, '\0');
    for (char& b : steep) {
        // Value v with a chance of about 2^-(v+1), its order mixed up.
        const auto bits = static_cast<std::uint32_t>(random()) | 1u << 31;
        b = static_cast<char>((CountTrailingZeros(bits) * 37) & 255);
    }
    for (const std::string* data : {&fewValues, &steep}) {
        for (int level : {1, 9}) {
            ExpectInflatesExactly(DeflatedZlib(*data, level), *data);
            if (HasFailure()) {
                FAIL() << (data == &fewValues ? "few values" : "steep spread") << ", level " << level;
            }
        }
    }
}

// Matches back to runs of each other: long ones, ones at the longest
// distance, each with every extra bit used, one after another so that the
// fast loop meets them in a row.
TEST(ZlibInflate, LongDistancesAndMatchesInARow)
{
    FixedBlock block;
    block.Literals(RandomBytes(32768, 7));
    std::mt19937 random(8);
    for (int i = 0; i < 3000; ++i) {
        const int distance = i % 3 == 0 ? 32768 - static_cast<int>(random() % 16) : 1 + static_cast<int>(random() % 32768);
        block.Match(3 + static_cast<int>(random() % 256), distance);
        if (i % 5 == 0) {
            block.Literals(RandomBytes(random() % 4, static_cast<unsigned>(i)));
        }
    }
    for (int distance : {1, 2, 3, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049,
                         3073, 4097, 6145, 8193, 12289, 16385, 24577}) {
        block.Match(258, distance);
        block.Match(131 + 31, std::min(32768, distance + distance / 3));
    }
    ExpectInflatesExactly(block.Zlib(), block.Data());
}

// Canonical codes for the given code lengths (0: unused), as a dynamic
// block's header gives them.
std::vector<std::uint32_t> CanonicalCodes(const std::vector<int>& lengths)
{
    std::vector<std::uint32_t> codes(lengths.size());
    std::uint32_t next = 0;
    for (int length = 1; length <= 15; ++length) {
        for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
            if (lengths[symbol] == length) {
                codes[symbol] = next++;
            }
        }
        next <<= 1;
    }
    return codes;
}

// A dynamic block in which nearly every code is 15 bits long: literals 7 to
// 255, the end of block and a length symbol of each count of extra bits
// (literals 0 to 6 take 1 to 7 bits and complete the code), and distances
// 28 and 29, whose 13 extra bits make them the longest (distances 0 to 13
// take 1 to 14 bits, those past 9 in the subtables). Runs of three 15-bit
// literals followed by a match of 15 + 5 and 15 + 13 bits, and tokens of
// every kind at random between them, use up the most bits a turn of the
// fast loop can take, from every bit position, and each path past the
// primary tables.
TEST(ZlibInflate, CodesOfFifteenBitsWithAllTheirExtraBits)
{
    std::vector<int> literalLengths(286, 0);
    for (int symbol = 0; symbol < 7; ++symbol) {
        literalLengths[static_cast<std::size_t>(symbol)] = symbol + 1;
    }
    const int lengthSymbols[] = {257, 265, 269, 273, 277, 284};
    for (int symbol = 7; symbol <= 256; ++symbol) {
        literalLengths[static_cast<std::size_t>(symbol)] = 15;
    }
    for (int symbol : lengthSymbols) {
        literalLengths[static_cast<std::size_t>(symbol)] = 15;
    }
    std::vector<int> distanceLengths(30, 0);
    for (int symbol = 0; symbol < 14; ++symbol) {
        distanceLengths[static_cast<std::size_t>(symbol)] = symbol + 1;
    }
    distanceLengths[28] = 15;
    distanceLengths[29] = 15;
    const std::vector<std::uint32_t> literalCodes = CanonicalCodes(literalLengths);
    const std::vector<std::uint32_t> distanceCodes = CanonicalCodes(distanceLengths);

    BitWriter out;
    out.Bits(1, 1);   // final
    out.Bits(2, 2);   // dynamic codes
    out.Bits(29, 5);  // 286 literal/length codes
    out.Bits(29, 5);  // 30 distance codes
    out.Bits(15, 4);  // 19 code length codes: 0 to 15 in 4 bits each, 16 to 18 unused
    for (int symbol : deflate_format::kCodeLengthOrder) {
        out.Bits(symbol < 16 ? 4 : 0, 3);
    }
    for (const std::vector<int>* lengths : {&literalLengths, &distanceLengths}) {
        for (int length : *lengths) {
            out.Code(static_cast<std::uint32_t>(length), 4);
        }
    }
    std::string data;
    std::mt19937 random(21);
    const auto literal = [&](int symbol) {
        out.Code(literalCodes[static_cast<std::size_t>(symbol)], literalLengths[static_cast<std::size_t>(symbol)]);
        data.push_back(static_cast<char>(symbol));
    };
    const auto match = [&](int lengthSymbol, std::uint32_t lengthExtra, int distanceSymbol, std::uint32_t distanceExtra) {
        const int l = lengthSymbol - 257;
        const std::uint32_t lengthMask = (1u << deflate_format::kLengthExtra[l]) - 1;
        const std::uint32_t distanceMask = (1u << deflate_format::kDistanceExtra[distanceSymbol]) - 1;
        const auto length = static_cast<int>(deflate_format::kLengthBase[l] + (lengthExtra & lengthMask));
        const auto distance = static_cast<std::size_t>(deflate_format::kDistanceBase[distanceSymbol] +
                                                       (distanceExtra & distanceMask));
        out.Code(literalCodes[static_cast<std::size_t>(lengthSymbol)], 15);
        out.Bits(lengthExtra & lengthMask, deflate_format::kLengthExtra[l]);
        out.Code(distanceCodes[static_cast<std::size_t>(distanceSymbol)], distanceLengths[static_cast<std::size_t>(distanceSymbol)]);
        out.Bits(distanceExtra & distanceMask, deflate_format::kDistanceExtra[distanceSymbol]);
        for (int i = 0; i < length; ++i) {
            data.push_back(data[data.size() - distance]);
        }
    };
    while (data.size() < 32768) {
        literal(static_cast<int>(random() % 256));
    }
    while (data.size() < 300000) {
        for (int i = 0; i < 3; ++i) {
            literal(7 + static_cast<int>(random() % 249));
        }
        match(284, random(), 28 + static_cast<int>(random() % 2), random());
        for (int n = static_cast<int>(random() % 8); n > 0; --n) {
            if (random() % 2 == 0) {
                literal(static_cast<int>(random() % 256));
            } else {
                const int distanceSymbol = random() % 4 == 0 ? 28 + static_cast<int>(random() % 2)
                                                            : static_cast<int>(random() % 14);
                match(lengthSymbols[random() % 6], random(), distanceSymbol, random());
            }
        }
    }
    out.Code(literalCodes[256], 15);
    ExpectInflatesExactly(out.Zlib(data), data);
}

// A distance past the bytes made so far is refused, in the fast loop and
// near the end.
TEST(ZlibInflate, DistanceBeforeTheStartIsRefused)
{
    for (int after : {0, 400}) {
        FixedBlock block;
        block.Literals("abcd");
        block.Match(10, 5);
        block.Literals(std::string(static_cast<std::size_t>(after), 'x'));
        const std::string zlib = block.Zlib();
        EXPECT_EQ(FastPath(zlib, zlib.size(), block.Data().size()), "refused") << after;
    }
}

// A stream of literals and matches given to the inflaters with every length
// from all of it down to 48 bytes short, the cuts in the Adler-32 (which
// neither checks) and in the blocks' last bits included. The fast path
// decodes it while two bytes follow the last one it uses (the codec
// library reads that far ahead), else refuses; where it decodes, the codec
// library gives the same bytes.
TEST(ZlibInflate, StreamCutAtEveryByteOfItsEnd)
{
    FixedBlock block;
    std::mt19937 random(9);
    block.Literals(RandomBytes(64, 10));
    for (int i = 0; i < 400; ++i) {
        block.Literals(RandomBytes(random() % 5, static_cast<unsigned>(i)));
        block.Match(3 + static_cast<int>(random() % 20), 1 + static_cast<int>(random() % 60));
    }
    const std::string zlib = block.Zlib();
    for (std::size_t cut = 0; cut <= 48; ++cut) {
        const std::size_t inSize = zlib.size() - cut;
        const std::string fastPath = FastPath(zlib, inSize, block.Data().size());
        EXPECT_TRUE(fastPath == (cut <= 2 ? block.Data() : "refused")) << cut << " bytes cut";
        if (fastPath != "refused") {
            EXPECT_TRUE(CodecLibrary(zlib, inSize, block.Data().size()) == fastPath) << cut << " bytes cut";
        }
    }
}

// Data of a few megabytes that zlib compresses into literals, matches from
// every distance up to the window's whole 32 KiB (runs, repeats of the
// bytes 32768 back) and, at level 0, stored blocks; the streaming inflater's
// window moves on many times inside each kind. Every form decodes to the
// data both ways; cut short at places all over the stream, with one byte too
// few or too many asked for, or with a sink that refuses part way, both
// refuse.
TEST(ZlibInflate, StreamsLongerThanTheStreamingWindow)
{
    std::mt19937 random(21);
    std::string data;
    while (data.size() < 3000000) {
        switch (random() % 4) {
        case 0: data += RandomBytes(1 + random() % 3000, static_cast<unsigned>(data.size())); break;
        case 1: data.append(1 + random() % 70000, static_cast<char>(random() & 255)); break;
        case 2:
            // Repeats from as far back as zlib reaches (32506) and nearer.
            if (data.size() >= 32768) {
                static const std::size_t kBack[] = {32506, 32000, 24000, 17000};
                const std::size_t back = kBack[random() % 4];
                const std::size_t length = 1 + random() % 9000;
                for (std::size_t i = 0; i < length; ++i) {
                    data.push_back(data[data.size() - back]);
                }
            }
            break;
        default: data += data.substr(data.size() - std::min<std::size_t>(data.size(), 1 + random() % 5000)); break;
        }
    }
    const struct {
        int level;
        int strategy;
    } kForms[] = {{0, 0}, {1, 0}, {6, 0}, {9, 0}, {6, 3}, {6, 4}, {6, 2}};
    for (const auto& form : kForms) {
        const std::string zlib = DeflatedZlib(data, form.level, form.strategy);
        const std::string where = "level " + std::to_string(form.level) + ", strategy " + std::to_string(form.strategy);
        EXPECT_TRUE(FastPath(zlib, zlib.size(), data.size()) == data) << where;
        for (std::size_t cut : {std::size_t{5}, std::size_t{7}, zlib.size() / 3, zlib.size() / 2, zlib.size() - 100}) {
            EXPECT_EQ(FastPath(zlib, zlib.size() - cut, data.size()), "refused") << where << ", " << cut << " cut";
        }
        EXPECT_EQ(FastPath(zlib, zlib.size(), data.size() - 1), "refused") << where;
        EXPECT_EQ(FastPath(zlib, zlib.size(), data.size() + 1), "refused") << where;
        GatheringSink refusing(data.size() / 2);
        EXPECT_FALSE(InflateZlibToSink(reinterpret_cast<const std::uint8_t*>(zlib.data()), zlib.size(), data.size(),
                                       refusing))
            << where;
    }
}

// Matches from the whole window back (32768 bytes, which zlib never writes)
// and from everywhere nearer, over output several windows long: the
// streaming inflater keeps all of the history a match may reach.
TEST(ZlibInflate, MatchesFromTheWholeWindowBackWhileStreaming)
{
    FixedBlock block;
    std::mt19937 random(23);
    block.Literals(RandomBytes(40000, 24));
    while (block.Data().size() < 1200000) {
        block.Literals(RandomBytes(random() % 4, static_cast<unsigned>(block.Data().size())));
        const int distance = random() % 3 == 0 ? 32768 : 1 + static_cast<int>(random() % 32768);
        block.Match(3 + static_cast<int>(random() % 256), distance);
    }
    const std::string zlib = block.Zlib();
    EXPECT_TRUE(FastPath(zlib, zlib.size(), block.Data().size()) == block.Data());
}

// The output one byte shorter or longer than the stream makes is refused.
TEST(ZlibInflate, OutputOfAnotherSizeIsRefused)
{
    FixedBlock block;
    block.Literals(RandomBytes(1000, 11));
    block.Match(258, 999);
    block.Literals(RandomBytes(500, 12));
    const std::string zlib = block.Zlib();
    EXPECT_EQ(FastPath(zlib, zlib.size(), block.Data().size() - 1), "refused");
    EXPECT_EQ(FastPath(zlib, zlib.size(), block.Data().size() + 1), "refused");
}

}  // namespace
