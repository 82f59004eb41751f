#include "RunDeflate.h"

#include "DeflateFormat.h"
#include "LittleEndian.h"

#include <algorithm>
#include <cstring>

// The run finding looks at 16 bytes at a time with SSE2, which every x86-64
// processor has, elsewhere at 8 in a 64-bit word where the byte order is
// known, and byte by byte otherwise.
#if defined(__SSE2__)
#define VELKAMO_RUN_DEFLATE_SSE2 1
#include <emmintrin.h>
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define VELKAMO_RUN_DEFLATE_WORDS 1
#endif

#if VELKAMO_HAVE_LIBDEFLATE
#include <libdeflate.h>
#elif VELKAMO_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

// A run shorter than this costs about as much as its literals: with a
// picture's spread of filtered bytes a literal zero takes 2 to 4 bits, a
// short match its length code, extra bits and the distance bit.
constexpr std::size_t kMinRun = 4;
constexpr std::size_t kMaxMatch = 258;

constexpr int kLiteralLengthSymbols = 286;
// Bits that hold any symbol of the codes (CodeLengths's sort keys).
constexpr int kSymbolBits = 9;
constexpr int kEndOfBlock = 256;
constexpr int kCodeLengthSymbols = 19;
constexpr int kMaxCodeBits = 15;
constexpr int kMaxCodeLengthBits = 7;

// The length symbol (257 to 285), its extra bits and their value for each
// match length from 3 to 258.
struct LengthCode {
    std::uint16_t symbol;
    std::uint8_t extraBits;
    std::uint8_t extra;
};

struct LengthCodes {
    LengthCode of[kMaxMatch - 2];

    LengthCodes() : of()
    {
        for (std::size_t length = 3; length <= kMaxMatch; ++length) {
            // Symbol 284 could also give 258; 285 is the one decoders expect.
            int code = 28;
            while (deflate_format::kLengthBase[code] > length) {
                --code;
            }
            of[length - 3] = {static_cast<std::uint16_t>(257 + code), deflate_format::kLengthExtra[code],
                              static_cast<std::uint8_t>(length - deflate_format::kLengthBase[code])};
        }
    }
};

const LengthCodes kLengths;

// Lengths of an optimal prefix code for the counts, at most `maxBits` long;
// unused symbols get 0. Two or more symbols must be used, which makes the
// code complete. Where the optimal code is too deep, the counts are halved
// (a used symbol keeping at least 1) until it fits: a little longer output
// in such rare blocks, for a short and plainly correct construction.
void CodeLengths(const std::uint32_t* counts, int symbols, int maxBits, std::uint8_t* lengths)
{
    std::uint32_t weights[kLiteralLengthSymbols];
    std::copy(counts, counts + symbols, weights);
    for (;;) {
        // Leaves by weight, then the two-queue construction: internal nodes
        // come out in order of weight, so the lightest two of the leaves
        // left and the nodes made are always at the queues' heads.
        // Each leaf sorted as one number, its weight above its symbol: the
        // order by weight, then by symbol, without a look-up in each
        // comparison.
        std::uint64_t keys[kLiteralLengthSymbols];
        int used = 0;
        for (int s = 0; s < symbols; ++s) {
            if (weights[s] != 0) {
                keys[used++] = (std::uint64_t{weights[s]} << kSymbolBits) | static_cast<std::uint64_t>(s);
            }
        }
        std::sort(keys, keys + used);
        int leaves[kLiteralLengthSymbols];
        for (int i = 0; i < used; ++i) {
            leaves[i] = static_cast<int>(keys[i] & ((1u << kSymbolBits) - 1));
        }
        std::uint64_t nodeWeight[kLiteralLengthSymbols];
        int parent[2 * kLiteralLengthSymbols];  // leaves 0..used-1, nodes after them
        int nextLeaf = 0;
        int nextNode = 0;
        int made = 0;
        auto take = [&]() {
            if (nextLeaf < used && (nextNode == made || weights[leaves[nextLeaf]] <= nodeWeight[nextNode])) {
                const int leaf = nextLeaf++;
                return std::make_pair(leaf, std::uint64_t{weights[leaves[leaf]]});
            }
            const int node = nextNode++;
            return std::make_pair(used + node, nodeWeight[node]);
        };
        while (made < used - 1) {
            const auto a = take();
            const auto b = take();
            nodeWeight[made] = a.second + b.second;
            parent[a.first] = used + made;
            parent[b.first] = used + made;
            ++made;
        }
        // Depths from the root (the last node made) down.
        int depth[2 * kLiteralLengthSymbols];
        const int root = used + made - 1;
        depth[root] = 0;
        for (int node = root - 1; node >= 0; --node) {
            depth[node] = depth[parent[node]] + 1;
        }
        std::fill(lengths, lengths + symbols, std::uint8_t{0});
        int deepest = 0;
        for (int leaf = 0; leaf < used; ++leaf) {
            lengths[leaves[leaf]] = static_cast<std::uint8_t>(depth[leaf]);
            deepest = std::max(deepest, depth[leaf]);
        }
        if (deepest <= maxBits) {
            return;
        }
        for (int s = 0; s < symbols; ++s) {
            weights[s] = weights[s] == 0 ? 0 : (weights[s] >> 1) | 1;
        }
    }
}

// The canonical codes of the lengths, bit-reversed as deflate sends them.
void CanonicalCodes(const std::uint8_t* lengths, int symbols, std::uint32_t* codes)
{
    int counts[kMaxCodeBits + 1] = {};
    for (int s = 0; s < symbols; ++s) {
        ++counts[lengths[s]];
    }
    counts[0] = 0;
    std::uint32_t next[kMaxCodeBits + 2] = {};
    for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
        next[bits + 1] = (next[bits] + static_cast<std::uint32_t>(counts[bits])) << 1;
    }
    for (int s = 0; s < symbols; ++s) {
        codes[s] = lengths[s] == 0 ? 0 : deflate_format::ReverseBits(next[lengths[s]]++, lengths[s]);
    }
}


// Bits least significant first into a buffer that has room for them.
class BitWriter {
public:
    BitWriter(std::uint8_t* out, std::uint64_t pending, unsigned pendingBits)
        : out(out), buffer(pending), count(pendingBits)
    {
    }

    // Up to 32 bits.
    void Put(std::uint32_t bits, unsigned length)
    {
        buffer |= std::uint64_t{bits} << count;
        count += length;
        if (count >= 32) {
            const auto word = static_cast<std::uint32_t>(buffer);
            const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                                           static_cast<std::uint8_t>(word >> 16),
                                           static_cast<std::uint8_t>(word >> 24)};
            std::memcpy(out, bytes, 4);
            out += 4;
            buffer >>= 32;
            count -= 32;
        }
    }

    // Each token's bits in turn, `longest` bits at the most (21: a length
    // code of 15 bits, 5 extra bits and the distance bit): as many tokens as
    // fit in the 56 bits above the 7 that may be held, up to 4, then a store
    // of 8 bytes, of which only the whole bytes written count; the buffer
    // has room for the 8 bytes past the last. The 7 and the 56 leave the
    // buffer short of all 64 bits, which the shift by the whole bytes stored
    // would not clear. Where 4 of the longest do not fit, 4 tokens are still
    // taken at once whenever their bits do, as they mostly do: the long
    // codes are the rare ones.
    void PutTokens(const std::uint16_t* tokens, std::size_t count, const std::uint64_t* codes,
                   const std::uint64_t* lengths, unsigned longest)
    {
        FlushBytes();
        std::size_t done = 0;
        if (longest * 4 <= 56) {
            done = PutGroups<4>(tokens, count, codes, lengths);
        } else {
            done = PutGroupsThatFit(tokens, count, codes, lengths);
        }
        for (std::size_t i = done; i < count; ++i) {
            Put(static_cast<std::uint32_t>(codes[tokens[i]]), static_cast<unsigned>(lengths[tokens[i]]));
        }
    }

    // PutTokens' loop for groups of kGroup tokens; returns how many tokens
    // it has put, all the whole groups.
    template <std::size_t kGroup>
    std::size_t PutGroups(const std::uint16_t* tokens, std::size_t count, const std::uint64_t* codes,
                          const std::uint64_t* lengths)
    {
        std::uint64_t bits = buffer;
        std::uint64_t held = this->count;
        std::uint8_t* to = out;
        const std::size_t groups = count / kGroup;
        for (std::size_t group = 0; group < groups; ++group, tokens += kGroup) {
            for (std::size_t k = 0; k < kGroup; ++k) {
                bits |= codes[tokens[k]] << held;
                held += lengths[tokens[k]];
            }
            StoreLittleEndian64(to, bits);
            to += held >> 3;
            bits >>= held & 56;
            held &= 7;
        }
        out = to;
        buffer = bits;
        this->count = static_cast<unsigned>(held);
        return groups * kGroup;
    }

    // PutTokens' loop for groups of 4 tokens of up to 21 bits each: a group
    // whose bits pass 56 goes as two halves of 2, each at most 42 bits.
    std::size_t PutGroupsThatFit(const std::uint16_t* tokens, std::size_t count, const std::uint64_t* codes,
                                 const std::uint64_t* lengths)
    {
        std::uint64_t bits = buffer;
        std::uint64_t held = this->count;
        std::uint8_t* to = out;
        const auto store = [&]() {
            StoreLittleEndian64(to, bits);
            to += held >> 3;
            bits >>= held & 56;
            held &= 7;
        };
        const std::size_t groups = count / 4;
        for (std::size_t group = 0; group < groups; ++group, tokens += 4) {
            const std::uint64_t first = lengths[tokens[0]] + lengths[tokens[1]];
            const std::uint64_t second = lengths[tokens[2]] + lengths[tokens[3]];
            bits |= codes[tokens[0]] << held;
            bits |= codes[tokens[1]] << (held + lengths[tokens[0]]);
            held += first;
            if (first + second > 56) {
                store();
            }
            bits |= codes[tokens[2]] << held;
            bits |= codes[tokens[3]] << (held + lengths[tokens[2]]);
            held += second;
            store();
        }
        out = to;
        buffer = bits;
        this->count = static_cast<unsigned>(held);
        return groups * 4;
    }

    // Writes the whole bytes held and keeps the rest.
    void FlushBytes()
    {
        while (count >= 8) {
            *out++ = static_cast<std::uint8_t>(buffer);
            buffer >>= 8;
            count -= 8;
        }
    }

    // Pads the last byte with zeros and writes it.
    void AlignToByte()
    {
        FlushBytes();
        if (count > 0) {
            *out++ = static_cast<std::uint8_t>(buffer);
            buffer = 0;
            count = 0;
        }
    }

    std::uint8_t* out;
    std::uint64_t buffer;
    unsigned count;
};

// How long the run of `value` at `data` is, at most `limit` bytes: 64 bytes
// a step through a long run, then 16 (8 without SSE2) in the last 63.
std::size_t RunLength(const std::uint8_t* data, std::uint8_t value, std::size_t limit)
{
    std::size_t n = 0;
#if VELKAMO_RUN_DEFLATE_SSE2
    const __m128i pattern = _mm_set1_epi8(static_cast<char>(value));
    const auto equal = [&](std::size_t at) {
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)), pattern);
    };
    for (; n + 64 <= limit; n += 64) {
        const __m128i first = equal(n);
        const __m128i second = equal(n + 16);
        const __m128i third = equal(n + 32);
        const __m128i fourth = equal(n + 48);
        const __m128i all = _mm_and_si128(_mm_and_si128(first, second), _mm_and_si128(third, fourth));
        if (_mm_movemask_epi8(all) != 0xFFFF) {
            // Where the run ends, from the four masks at once: a run's end
            // costs the one branch that the processor cannot foresee, not
            // a second one in 16-byte steps after it.
            const auto mask = [](__m128i v) { return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(v))}; };
            const std::uint64_t same = mask(first) | mask(second) << 16 | mask(third) << 32 | mask(fourth) << 48;
            return n + static_cast<std::size_t>(__builtin_ctzll(~same));
        }
    }
    for (; n + 16 <= limit; n += 16) {
        const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(equal(n))) & 0xFFFFu;
        if (differ != 0) {
            return n + static_cast<std::size_t>(__builtin_ctz(differ));
        }
    }
#elif VELKAMO_RUN_DEFLATE_WORDS
    const std::uint64_t pattern = 0x0101010101010101ull * value;
    for (; n + 8 <= limit; n += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + n, 8);
        const std::uint64_t differ = word ^ pattern;
        if (differ != 0) {
            return n + static_cast<std::size_t>(__builtin_ctzll(differ)) / 8;
        }
    }
#endif
    while (n < limit && data[n] == value) {
        ++n;
    }
    return n;
}

}  // namespace

std::uint32_t Adler32(std::uint32_t adler, const std::uint8_t* data, std::size_t size)
{
#if VELKAMO_HAVE_LIBDEFLATE
    return libdeflate_adler32(adler, data, size);
#elif VELKAMO_HAVE_ZLIB
    while (size > 0) {
        const auto part = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        adler = static_cast<std::uint32_t>(adler32(adler, data, part));
        data += part;
        size -= part;
    }
    return adler;
#else
    // Sums modulo 65521, taken every 5552 bytes: the most that keeps the
    // second sum within 32 bits.
    std::uint32_t a = adler & 0xFFFF;
    std::uint32_t b = adler >> 16;
    while (size > 0) {
        const std::size_t part = std::min<std::size_t>(size, 5552);
        for (std::size_t i = 0; i < part; ++i) {
            a += data[i];
            b += a;
        }
        a %= 65521;
        b %= 65521;
        data += part;
        size -= part;
    }
    return (b << 16) | a;
#endif
}

void RunDeflate::Tokenize(const std::uint8_t* data, std::size_t size, std::uint32_t (&tokenCounts)[kTokenValues])
{
    // The buffer only grows: sizing it down to the tokens and up again for
    // the next block would fill it with zeros each time. It has room for 16
    // tokens past the block's last, as the SSE2 loop stores 16 at a time.
    if (tokens.size() < size + 16) {
        tokens.resize(size + 16);
    }
    std::uint16_t* token = tokens.data();
    // Four tables of counts, summed afterwards, so that a byte repeated in
    // a row of literals does not wait on its own count's last increment.
    std::uint32_t counts[4][kTokenValues] = {};
    constexpr std::uint16_t kLongestMatch = 256 + kMaxMatch - 3;
    // Where the byte before i and the kMinRun from i are equal, the tokens of
    // the run from i: each whole kMaxMatch of it a longest match, then the
    // rest as one match when it is kMinRun long or more. A shorter rest is
    // left for the loops, in which it starts no match and so becomes
    // literals. Returns the bytes taken.
    const auto takeRun = [&](std::size_t at) {
        const std::size_t run = RunLength(data + at, data[at], size - at);
        const std::size_t longest = run / kMaxMatch;
        std::size_t rest = run % kMaxMatch;
        std::fill_n(token, longest, kLongestMatch);
        token += longest;
        counts[1][kLongestMatch] += static_cast<std::uint32_t>(longest);
        if (rest >= kMinRun) {
            const auto match = static_cast<std::uint16_t>(256 + rest - 3);
            *token++ = match;
            ++counts[1][match];
        } else {
            rest = 0;
        }
        return longest * kMaxMatch + rest;
    };
    *token++ = data[0];
    ++counts[0][data[0]];
    std::size_t i = 1;
    static_assert(kMinRun == 4, "the tests below look at kMinRun + 1 bytes");
#if VELKAMO_RUN_DEFLATE_SSE2
    // With the 33 bytes from the one before i, for each of the 16 places
    // from i whether a run of kMinRun starts there: bit k of `same` tells
    // whether byte i + k equals the one before it, and a run starts at
    // i + k where bits k to k + 3 are all set. In a picture mostly none
    // does, and all 16 bytes are literals.
    const __m128i zero = _mm_setzero_si128();
    const auto load = [](const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    while (i + 32 <= size) {
        const __m128i bytes = load(data + i);
        const auto low = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(load(data + i - 1), bytes)));
        const auto high =
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(load(data + i + 15), load(data + i + 16))));
        const std::uint32_t same = low | (high << 16);
        const std::uint32_t starts = same & (same >> 1) & (same >> 2) & (same >> 3) & 0xFFFFu;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(token), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(token + 8), _mm_unpackhi_epi8(bytes, zero));
        if (starts == 0) {
            for (std::size_t k = 0; k < 16; k += 4) {
                ++counts[0][data[i + k]];
                ++counts[1][data[i + k + 1]];
                ++counts[2][data[i + k + 2]];
                ++counts[3][data[i + k + 3]];
            }
            token += 16;
            i += 16;
            continue;
        }
        // The literals before the run are counted in a fixed 16 steps, each
        // adding 1 or 0: a loop of as many steps as there are literals ends
        // where the processor cannot foresee, and in a picture that is at
        // almost every run.
        const auto literals = static_cast<std::size_t>(__builtin_ctz(starts));
        for (std::size_t k = 0; k < 16; k += 4) {
            counts[0][data[i + k]] += static_cast<std::uint32_t>(k < literals);
            counts[1][data[i + k + 1]] += static_cast<std::uint32_t>(k + 1 < literals);
            counts[2][data[i + k + 2]] += static_cast<std::uint32_t>(k + 2 < literals);
            counts[3][data[i + k + 3]] += static_cast<std::uint32_t>(k + 3 < literals);
        }
        token += literals;
        i += literals;
        // A run that ends within the 32 bytes is as long as the bits of
        // `same` that are set from its start (at least kMinRun, far short
        // of kMaxMatch): a picture's runs are mostly a few zeros, and they
        // need no further search.
        // (In 64 bits, so that a run through all 32 bytes still has a bit
        // that ends it.)
        const std::uint64_t rest = same >> literals;
        const auto run = static_cast<std::size_t>(__builtin_ctzll(~rest));
        if (literals + run < 32) {
            const auto match = static_cast<std::uint16_t>(256 + run - 3);
            *token++ = match;
            ++counts[1][match];
            i += run;
            continue;
        }
        i += takeRun(i);
    }
#elif VELKAMO_RUN_DEFLATE_WORDS
    // Where 8 bytes from the one before i are there, one load tells whether
    // a run of at least kMinRun starts at i (the byte before and the next
    // four all equal), which in a picture it mostly does not.
    while (i + 7 < size) {
        std::uint64_t word;
        std::memcpy(&word, data + i - 1, 8);
        if (((word ^ (word >> 8)) & 0xFFFFFFFFull) == 0) {
            i += takeRun(i);
            continue;
        }
        const auto value = static_cast<std::uint8_t>(word >> 8);
        *token++ = value;
        ++counts[i & 3][value];
        ++i;
    }
#endif
    while (i < size) {
        const std::uint8_t value = data[i];
        if (i + kMinRun <= size && value == data[i - 1] && value == data[i + 1] && value == data[i + 2] &&
            value == data[i + 3]) {
            i += takeRun(i);
            continue;
        }
        *token++ = value;
        ++counts[0][value];
        ++i;
    }
    tokenCount = static_cast<std::size_t>(token - tokens.data());
    for (int t = 0; t < kTokenValues; ++t) {
        tokenCounts[t] = counts[0][t] + counts[1][t] + counts[2][t] + counts[3][t];
    }
}

void RunDeflate::AddBlock(const std::uint8_t* data, std::size_t size, bool final, std::vector<std::uint8_t>& out)
{
    if (!headerWritten) {
        // Deflate with a 32 KiB window, the fastest compression's level flag.
        out.push_back(0x78);
        out.push_back(0x01);
        headerWritten = true;
    }
    adler = Adler32(adler, data, size);
    std::uint32_t tokenCounts[kTokenValues];
    Tokenize(data, size, tokenCounts);
    Encode(tokenCounts, final, out);
}

void RunDeflate::Encode(const std::uint32_t (&tokenCounts)[kTokenValues], bool final, std::vector<std::uint8_t>& out)
{
    // Counts of the tokens, then of the literal/length symbols they stand for.
    std::uint32_t counts[kLiteralLengthSymbols] = {};
    std::copy(tokenCounts, tokenCounts + 256, counts);
    for (std::size_t length = 3; length <= kMaxMatch; ++length) {
        counts[kLengths.of[length - 3].symbol] += tokenCounts[256 + length - 3];
    }
    counts[kEndOfBlock] = 1;
    std::uint8_t lengths[kLiteralLengthSymbols + 2];
    CodeLengths(counts, kLiteralLengthSymbols, kMaxCodeBits, lengths);
    std::uint32_t codes[kLiteralLengthSymbols];
    CanonicalCodes(lengths, kLiteralLengthSymbols, codes);
    int literalLengthCount = kLiteralLengthSymbols;
    while (literalLengthCount > 257 && lengths[literalLengthCount - 1] == 0) {
        --literalLengthCount;
    }
    // Matches all have distance 1. The distance code gives symbols 0 and 1
    // one bit each, a complete code that every decoder takes, also in a
    // block without matches; distance 1 is the bit 0.
    lengths[literalLengthCount] = 1;
    lengths[literalLengthCount + 1] = 1;
    const int allLengths = literalLengthCount + 2;

    // The code lengths, run-length coded: 16 repeats the last length 3 to 6
    // times, 17 gives 3 to 10 zeros, 18 gives 11 to 138.
    std::uint8_t lengthSymbols[kLiteralLengthSymbols + 2];
    std::uint8_t lengthExtras[kLiteralLengthSymbols + 2];
    int lengthOps = 0;
    auto emit = [&](int symbol, int extra) {
        lengthSymbols[lengthOps] = static_cast<std::uint8_t>(symbol);
        lengthExtras[lengthOps++] = static_cast<std::uint8_t>(extra);
    };
    for (int i = 0; i < allLengths;) {
        const std::uint8_t value = lengths[i];
        int run = 1;
        while (i + run < allLengths && lengths[i + run] == value) {
            ++run;
        }
        i += run;
        if (value == 0) {
            while (run >= 11) {
                const int part = std::min(run, 138);
                emit(18, part - 11);
                run -= part;
            }
            if (run >= 3) {
                emit(17, run - 3);
                run = 0;
            }
        } else {
            emit(value, 0);
            --run;
            while (run >= 3) {
                const int part = std::min(run, 6);
                emit(16, part - 3);
                run -= part;
            }
        }
        for (; run > 0; --run) {
            emit(value, 0);
        }
    }
    std::uint32_t lengthCounts[kCodeLengthSymbols] = {};
    for (int op = 0; op < lengthOps; ++op) {
        ++lengthCounts[lengthSymbols[op]];
    }
    // A code of one symbol would be incomplete, which some decoders refuse:
    // a second symbol that is never sent makes it whole.
    if (std::count_if(lengthCounts, lengthCounts + kCodeLengthSymbols, [](std::uint32_t c) { return c != 0; }) < 2) {
        ++lengthCounts[lengthCounts[0] == 0 ? 0 : 1];
    }
    std::uint8_t codeLengthLengths[kCodeLengthSymbols];
    CodeLengths(lengthCounts, kCodeLengthSymbols, kMaxCodeLengthBits, codeLengthLengths);
    std::uint32_t codeLengthCodes[kCodeLengthSymbols];
    CanonicalCodes(codeLengthLengths, kCodeLengthSymbols, codeLengthCodes);
    int codeLengthCount = kCodeLengthSymbols;
    while (codeLengthCount > 4 && codeLengthLengths[deflate_format::kCodeLengthOrder[codeLengthCount - 1]] == 0) {
        --codeLengthCount;
    }

    // Each token as one group of bits: a literal's code, or a length's code,
    // its extra bits and the distance bit.
    std::uint64_t tokenBits[kTokenValues];
    std::uint64_t tokenLengths[kTokenValues];
    for (int literal = 0; literal < 256; ++literal) {
        tokenBits[literal] = codes[literal];
        tokenLengths[literal] = lengths[literal];
    }
    for (std::size_t length = 3; length <= kMaxMatch; ++length) {
        const LengthCode& code = kLengths.of[length - 3];
        const std::size_t token = 256 + length - 3;
        tokenBits[token] = codes[code.symbol] | (std::uint32_t{code.extra} << lengths[code.symbol]);
        tokenLengths[token] = lengths[code.symbol] + code.extraBits + 1u;
    }

    // Room for what the block takes: the tokens' bits, counted exactly, and
    // within 1024 bytes the bits carried over, the header (at most 514
    // bytes), the end of the block, the stream's end and the 8 bytes that
    // PutTokens may store past its last.
    std::uint64_t tokenBitCount = 0;
    unsigned longestToken = 0;
    for (int token = 0; token < kTokenValues; ++token) {
        tokenBitCount += tokenCounts[token] * tokenLengths[token];
        if (tokenCounts[token] != 0) {
            longestToken = std::max(longestToken, static_cast<unsigned>(tokenLengths[token]));
        }
    }
    const std::size_t start = out.size();
    out.resize(start + 1024 + static_cast<std::size_t>(tokenBitCount / 8));
    BitWriter bits(out.data() + start, pending, pendingBits);
    bits.Put(final ? 1 : 0, 1);
    bits.Put(2, 2);  // dynamic Huffman codes
    bits.Put(static_cast<std::uint32_t>(literalLengthCount - 257), 5);
    bits.Put(1, 5);  // two distance codes
    bits.Put(static_cast<std::uint32_t>(codeLengthCount - 4), 4);
    for (int i = 0; i < codeLengthCount; ++i) {
        bits.Put(codeLengthLengths[deflate_format::kCodeLengthOrder[i]], 3);
    }
    static constexpr unsigned kRepeatExtraBits[3] = {2, 3, 7};
    for (int op = 0; op < lengthOps; ++op) {
        const int symbol = lengthSymbols[op];
        bits.Put(codeLengthCodes[symbol], codeLengthLengths[symbol]);
        if (symbol >= 16) {
            bits.Put(lengthExtras[op], kRepeatExtraBits[symbol - 16]);
        }
    }
    bits.PutTokens(tokens.data(), tokenCount, tokenBits, tokenLengths, longestToken);
    bits.Put(codes[kEndOfBlock], lengths[kEndOfBlock]);
    if (final) {
        bits.AlignToByte();
        const std::uint8_t check[4] = {static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
                                       static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};
        std::memcpy(bits.out, check, 4);
        bits.out += 4;
    } else {
        bits.FlushBytes();
    }
    pending = bits.buffer;
    pendingBits = bits.count;
    out.resize(static_cast<std::size_t>(bits.out - out.data()));
}
