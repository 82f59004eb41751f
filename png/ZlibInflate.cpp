#include "ZlibInflate.h"

#include "DeflateFormat.h"
#include "LittleEndian.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

// Short patterns go out 16 bytes a store with SSE2, which every x86-64
// processor has, elsewhere in 64-bit words.
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VELKAMO_INFLATE_SSE2 1
#endif

namespace {

// A decoding table entry: bits 0-5 the bits it consumes (a length's or a
// distance's code and then its extra bits; for a subtable link the primary
// bits), bit 6 set for the kinds the fast loop leaves its common paths for
// (a subtable link, the end of the block, a bad code), bit 7 set for
// literals, bits 8-11 for a match the length of its code alone (the extra
// bits follow it), for literals how many (1 or 2), for a subtable link the
// subtable's index bits, bits 12-14 its kind, bits 16-31 its value (one
// literal byte, or two, the first in the low byte; a length or distance
// base; or a subtable's offset). One shift takes a match's code and extra
// bits at once, and the low bits alone are the shift's count, so that the
// fast loop shifts and counts by the entry itself.
enum Kind : std::uint32_t { kLiteral = 0, kMatch = 1, kEndOfBlock = 2, kSubtable = 3, kBad = 4 };
constexpr std::uint32_t kExceptionalFlag = 0x40;
constexpr std::uint32_t kLiteralFlag = 0x80;

constexpr std::uint32_t MakeEntry(std::uint32_t bits, Kind kind, std::uint32_t extra, std::uint32_t value)
{
    const std::uint32_t flags = kind == kLiteral ? kLiteralFlag : kind == kMatch ? 0 : kExceptionalFlag;
    return bits | flags | (extra << 8) | (static_cast<std::uint32_t>(kind) << 12) | (value << 16);
}
inline std::uint32_t BitsOf(std::uint32_t entry) { return entry & 63; }
inline std::uint32_t KindOf(std::uint32_t entry) { return (entry >> 12) & 7; }
inline std::uint32_t ExtraOf(std::uint32_t entry) { return (entry >> 8) & 15; }
inline std::uint32_t ValueOf(std::uint32_t entry) { return entry >> 16; }

// A match entry's length or distance: its base plus the extra bits, which
// `saved` (the bit buffer before the entry's bits were taken) holds right
// after the code.
inline std::uint32_t MatchValue(std::uint32_t entry, std::uint64_t saved)
{
    const auto taken = static_cast<std::uint32_t>(saved & ((std::uint64_t{1} << BitsOf(entry)) - 1));
    return ValueOf(entry) + (taken >> ExtraOf(entry));
}

constexpr std::uint32_t kBadEntry = MakeEntry(0, kBad, 0, 0);

// What each symbol of the three codes decodes to, before its code length is
// added: for a match the extra bits' count in the bits field. Length symbols
// 286 and 287 and distance symbols 30 and 31 have code lengths but no
// meaning; a stream that uses one is refused.
std::uint32_t LiteralLengthEntry(int symbol)
{
    if (symbol < 256) {
        return MakeEntry(0, kLiteral, 1, static_cast<std::uint32_t>(symbol));
    }
    if (symbol == 256) {
        return MakeEntry(0, kEndOfBlock, 0, 0);
    }
    if (symbol < 286) {
        return MakeEntry(deflate_format::kLengthExtra[symbol - 257], kMatch, 0,
                         deflate_format::kLengthBase[symbol - 257]);
    }
    return kBadEntry;
}

std::uint32_t DistanceEntry(int symbol)
{
    return symbol < 30 ? MakeEntry(deflate_format::kDistanceExtra[symbol], kMatch, 0,
                                   deflate_format::kDistanceBase[symbol])
                       : kBadEntry;
}

std::uint32_t CodeLengthEntry(int symbol)
{
    return MakeEntry(0, kLiteral, 1, static_cast<std::uint32_t>(symbol));
}

// The entry of a symbol whose code is `length` bits long: a match's extra
// bits come after the code, and the code's length goes where MatchValue
// finds it.
std::uint32_t WithCodeLength(std::uint32_t entry, std::uint32_t length)
{
    if (KindOf(entry) == kMatch) {
        return entry + length + (length << 8);
    }
    return entry + length;
}

// Table sizes: a primary table indexed by the first bits, and for longer
// codes subtables, each holding at least one symbol and indexed by at most
// 15 less the primary bits.
constexpr int kLiteralLengthBits = 11;
constexpr int kDistanceBits = 9;
constexpr int kCodeLengthBits = 7;
constexpr std::size_t kLiteralLengthCapacity = (1u << kLiteralLengthBits) + 288u * (1u << (15 - kLiteralLengthBits));
constexpr std::size_t kDistanceCapacity = (1u << kDistanceBits) + 32u * (1u << (15 - kDistanceBits));

// The most symbols a code has: the literal/length code's 288.
constexpr int kMaxSymbols = 288;

// A canonical code's symbols in its order (by code length, then by value):
// those of length n are sorted[start[n]] up to sorted[start[n + 1]]; and
// each used symbol's code with its bits reversed, as the stream holds it.
struct CodeOrder {
    std::uint16_t sorted[kMaxSymbols + 1];  // and a slot for unused symbols
    int start[17];
    std::uint32_t reversed[kMaxSymbols];
};

// Builds the table of the canonical code with the given code lengths (0:
// unused), and the code's order. An incomplete code is taken, its unused
// codes decoding to kBad; an over-subscribed one is refused (false).
// `entryOf` is a template argument, so that each symbol's entry is made
// inline rather than by a call.
template <std::uint32_t (*entryOf)(int)>
bool BuildTable(const std::uint8_t* lengths, int count, int primaryBits, std::uint32_t* table, CodeOrder& order)
{
    // The symbols are counted, and then sorted, in four quarters at once:
    // each quarter's counts lie apart, so that no count waits for the one
    // before it when many symbols share a length.
    const int quarter = (count + 3) / 4;
    int quarterCounts[4][16] = {};
    for (int i = 0; i < quarter; ++i) {
        for (int q = 0; q < 4; ++q) {
            const int symbol = q * quarter + i;
            if (symbol < count) {
                ++quarterCounts[q][lengths[symbol]];
            }
        }
    }
    int counts[16];
    for (int length = 0; length < 16; ++length) {
        counts[length] = quarterCounts[0][length] + quarterCounts[1][length] + quarterCounts[2][length] +
                         quarterCounts[3][length];
    }
    counts[0] = 0;
    int left = 1;
    for (int length = 1; length < 16; ++length) {
        left = (left << 1) - counts[length];
        if (left < 0) {
            return false;
        }
    }
    // The symbols in the code's order: by length, then by value.
    int* const start = order.start;
    std::fill_n(start, 17, 0);
    for (int length = 1; length < 16; ++length) {
        start[length + 1] = start[length] + counts[length];
    }
    // Each quarter's symbols of a length go after those of the quarters
    // before it; unused symbols go to a slot past the end.
    std::uint16_t* const sorted = order.sorted;
    int place[4][16];
    for (int length = 1; length < 16; ++length) {
        place[0][length] = start[length];
        for (int q = 1; q < 4; ++q) {
            place[q][length] = place[q - 1][length] + quarterCounts[q - 1][length];
        }
    }
    for (int q = 0; q < 4; ++q) {
        place[q][0] = kMaxSymbols;
    }
    for (int i = 0; i < quarter; ++i) {
        for (int q = 0; q < 4; ++q) {
            const int symbol = q * quarter + i;
            if (symbol < count) {
                int& slot = place[q][lengths[symbol]];
                sorted[slot] = static_cast<std::uint16_t>(symbol);
                slot += lengths[symbol] != 0 ? 1 : 0;
            }
        }
    }
    std::uint32_t* const reversed = order.reversed;
    std::uint32_t next = 0;
    for (int length = 1; length < 16; ++length) {
        for (int i = start[length]; i < start[length + 1]; ++i) {
            reversed[sorted[i]] = deflate_format::ReverseBits(next++, length);
        }
        next <<= 1;
    }
    // The primary table grows a bit at a time: the entries for the codes
    // of each length go in, then the table is doubled, each entry standing
    // for both values of the next bit.
    const std::uint32_t primarySize = 1u << primaryBits;
    const std::uint32_t primaryMask = primarySize - 1;
    table[0] = kBadEntry;
    table[1] = kBadEntry;
    for (int length = 1; length <= primaryBits; ++length) {
        const std::uint32_t size = 1u << length;
        if (length > 1) {
            std::memcpy(table + size / 2, table, size / 2 * sizeof *table);
        }
        for (int i = start[length]; i < start[length + 1]; ++i) {
            const int symbol = sorted[i];
            table[reversed[symbol]] = WithCodeLength(entryOf(symbol), static_cast<std::uint32_t>(length));
        }
    }
    // Longer codes: a subtable for each primary prefix they share, as wide
    // as the longest of them needs. In the code's order the codes only grow,
    // so those of one prefix come one after the other, the longest last.
    const int last = start[16];
    std::uint32_t offset = primarySize;
    for (int i = start[primaryBits + 1]; i < last;) {
        const std::uint32_t prefix = reversed[sorted[i]] & primaryMask;
        int groupEnd = i + 1;
        while (groupEnd < last && (reversed[sorted[groupEnd]] & primaryMask) == prefix) {
            ++groupEnd;
        }
        const auto subtableBits = static_cast<std::uint32_t>(lengths[sorted[groupEnd - 1]] - primaryBits);
        const std::uint32_t size = 1u << subtableBits;
        table[prefix] = MakeEntry(static_cast<std::uint32_t>(primaryBits), kSubtable, subtableBits, offset);
        std::fill_n(table + offset, size, kBadEntry);
        for (; i < groupEnd; ++i) {
            const int symbol = sorted[i];
            const int length = lengths[symbol];
            // A subtable's entries count the whole code, the primary bits too.
            const std::uint32_t entry = WithCodeLength(entryOf(symbol), static_cast<std::uint32_t>(length));
            for (std::uint32_t j = reversed[symbol] >> primaryBits; j < size; j += 1u << (length - primaryBits)) {
                table[offset + j] = entry;
            }
        }
        offset += size;
    }
    return true;
}

// Where the primary bits hold a literal's code and then, within what is
// left of them, the next literal's, the entry becomes one for both: one
// lookup for the two codes that most of a picture's bytes come in. Only
// the literals whose code leaves room for the shortest can start or end a
// pair; they are taken shortest first, so that each one's partners are a
// run at the start of that list, and each pair's entry goes straight to
// the places its two codes index, without looking at the others. `lengths`
// and `order` are the literal/length code's, as BuildTable took and gave
// them; in its order the literals of a length come before the others.
void PairLiterals(const std::uint8_t* lengths, const CodeOrder& order, std::uint32_t* table)
{
    std::uint8_t paired[256];
    int total = 0;
    int longest = kLiteralLengthBits - 1;
    for (int length = 1; length <= longest; ++length) {
        for (int i = order.start[length]; i < order.start[length + 1] && order.sorted[i] < 256; ++i) {
            if (total == 0) {
                longest = kLiteralLengthBits - length;
            }
            paired[total++] = static_cast<std::uint8_t>(order.sorted[i]);
        }
    }
    constexpr std::uint32_t kSize = 1u << kLiteralLengthBits;
    const std::uint32_t* const codes = order.reversed;
    for (int i = 0; i < total; ++i) {
        const std::uint32_t first = paired[i];
        const std::uint32_t firstLength = lengths[first];
        for (int j = 0; j < total && firstLength + lengths[paired[j]] <= kLiteralLengthBits; ++j) {
            const std::uint32_t second = paired[j];
            const std::uint32_t both = firstLength + lengths[second];
            const std::uint32_t entry = MakeEntry(both, kLiteral, 2, first | (second << 8));
            // Both codes, then every value of the bits after them.
            for (std::uint32_t k = codes[first] | (codes[second] << firstLength); k < kSize; k += 1u << both) {
                table[k] = entry;
            }
        }
    }
}


// The stream's bits, least significant first. Past the end it takes zero
// bytes, counted in `padding`; a decode that has used any of them fails at
// the end (or at once, once more than a refill's worth has been added).
struct BitReader {
    const std::uint8_t* next;
    const std::uint8_t* end;
    std::uint64_t buffer = 0;
    unsigned count = 0;    // bits in `buffer`; bits above them may hold the next bytes
    unsigned padding = 0;  // zero bytes added past the end

    // At least 56 bits in the buffer afterwards.
    void Refill()
    {
        if (end - next >= 8) {
            buffer |= LoadLittleEndian64(next) << count;
            next += (63 - count) >> 3;
            count |= 56;
            return;
        }
        while (count <= 56) {
            std::uint64_t byte = 0;
            if (next < end) {
                byte = *next++;
            } else {
                ++padding;
            }
            buffer |= byte << count;
            count += 8;
        }
    }

    std::uint32_t Take(unsigned bits)
    {
        const auto value = static_cast<std::uint32_t>(buffer & ((std::uint64_t{1} << bits) - 1));
        buffer >>= bits;
        count -= bits;
        return value;
    }

    // The next code's entry, its bits consumed (a match's extra bits too);
    // `saved` gets the buffer as it was, for MatchValue.
    std::uint32_t Decode(const std::uint32_t* table, unsigned primaryBits, std::uint64_t& saved)
    {
        std::uint32_t entry = table[buffer & ((1u << primaryBits) - 1)];
        if (KindOf(entry) == kSubtable) {
            entry = table[ValueOf(entry) + ((buffer >> primaryBits) & ((1u << ExtraOf(entry)) - 1))];
        }
        saved = buffer;
        buffer >>= BitsOf(entry);
        count -= BitsOf(entry);
        return entry;
    }

    std::uint32_t Decode(const std::uint32_t* table, unsigned primaryBits)
    {
        std::uint64_t saved;
        return Decode(table, primaryBits, saved);
    }

    bool UsedPadding() const { return padding > 8 || count < 8 * padding; }
};

// How much of the output a streaming inflater keeps in its window for the
// matches to come: the farthest a match reaches back.
constexpr std::size_t kHistoryBytes = 32768;

// A streaming inflater's window: the history and room for this much more, so
// that a window is moved on once every so many bytes.
constexpr std::size_t kWindowBytes = kHistoryBytes + 256 * 1024;

class Inflater {
public:
    // The whole output in `out`, or, with a sink, a window of kWindowBytes
    // at `out` whose bytes go to the sink as it fills.
    Inflater(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t outSize,
             InflateSink* sink = nullptr)
        : bits{in, in + inSize}, outStart(out), outNext(out),
          outEnd(out + (sink != nullptr ? std::min(outSize, kWindowBytes) : outSize)), total(outSize), sink(sink)
    {
    }

    // Every block up to the final one; true when they filled the output
    // exactly, from bits that are all in the input.
    bool Run()
    {
        for (;;) {
            bits.Refill();
            const bool final = bits.Take(1) != 0;
            const std::uint32_t type = bits.Take(2);
            bool ok = false;
            if (type == 0) {
                ok = StoredBlock();
            } else if (type == 1) {
                ok = FixedTables() && CodedBlock();
            } else if (type == 2) {
                ok = DynamicTables() && CodedBlock();
            }
            if (!ok || bits.UsedPadding()) {
                return false;
            }
            if (final) {
                return Written() == total;
            }
        }
    }

    // Hands the bytes of the window that the sink has not had yet to it.
    bool HandOver()
    {
        const auto held = static_cast<std::size_t>(outNext - outStart);
        if (held > handed && !sink->Take(outStart + handed, held - handed)) {
            sinkRefused = true;
            return false;
        }
        handed = held;
        return true;
    }

    // The input bytes that hold a bit the blocks used.
    std::size_t BytesUsed(const std::uint8_t* in) const
    {
        const std::size_t bitsRead = 8 * static_cast<std::size_t>(bits.next - in) + 8 * bits.padding - bits.count;
        return (bitsRead + 7) / 8;
    }

private:
    // How many bytes the output has so far.
    std::size_t Written() const { return slid + static_cast<std::size_t>(outNext - outStart); }

    // Whether the output has room for `size` more bytes; a streaming
    // inflater moves its window on first when the window lacks it and the
    // output does not end there. The answer is the same either way: the
    // window then has the room exactly when the output has.
    bool Room(std::size_t size)
    {
        if (static_cast<std::size_t>(outEnd - outNext) >= size) {
            return true;
        }
        return Slide() && static_cast<std::size_t>(outEnd - outNext) >= size;
    }

    // Hands the window's new bytes to the sink and keeps the last
    // kHistoryBytes of it at its front. False without a sink, when the window
    // already reaches the output's end, or when the sink refuses.
    bool Slide()
    {
        if (sink == nullptr || slid + static_cast<std::size_t>(outEnd - outStart) == total || !HandOver()) {
            return false;
        }
        const auto held = static_cast<std::size_t>(outNext - outStart);
        const std::size_t keep = std::min(held, kHistoryBytes);
        std::memmove(outStart, outNext - keep, keep);
        slid += held - keep;
        outNext = outStart + keep;
        handed = keep;
        outEnd = outStart + std::min(kWindowBytes, total - slid);
        return true;
    }

    bool StoredBlock()
    {
        bits.Take(bits.count & 7);
        bits.Refill();
        const std::uint32_t length = bits.Take(16);
        const std::uint32_t complement = bits.Take(16);
        if (complement != (length ^ 0xFFFF) || bits.count / 8 < bits.padding) {
            return false;
        }
        // The whole bytes still buffered go back to the input.
        bits.next -= bits.count / 8 - bits.padding;
        bits.buffer = 0;
        bits.count = 0;
        bits.padding = 0;
        if (static_cast<std::size_t>(bits.end - bits.next) < length || !Room(length)) {
            return false;
        }
        std::memcpy(outNext, bits.next, length);
        bits.next += length;
        outNext += length;
        return true;
    }

    bool FixedTables()
    {
        if (tablesAreFixed) {
            return true;
        }
        std::uint8_t lengths[288 + 32];
        std::memset(lengths, 8, 144);
        std::memset(lengths + 144, 9, 112);
        std::memset(lengths + 256, 7, 24);
        std::memset(lengths + 280, 8, 8);
        std::memset(lengths + 288, 5, 32);
        // No two fixed literal codes fit the primary bits: nothing to pair.
        CodeOrder order;
        tablesAreFixed = BuildTable<LiteralLengthEntry>(lengths, 288, kLiteralLengthBits, literalLength, order) &&
                         BuildTable<DistanceEntry>(lengths + 288, 32, kDistanceBits, distance, order);
        return tablesAreFixed;
    }

    bool DynamicTables()
    {
        tablesAreFixed = false;
        const int literalLengthCount = static_cast<int>(bits.Take(5)) + 257;
        const int distanceCount = static_cast<int>(bits.Take(5)) + 1;
        const int codeLengthCount = static_cast<int>(bits.Take(4)) + 4;
        std::uint8_t codeLengthLengths[19] = {};
        for (int i = 0; i < codeLengthCount; ++i) {
            bits.Refill();
            codeLengthLengths[deflate_format::kCodeLengthOrder[i]] = static_cast<std::uint8_t>(bits.Take(3));
        }
        std::uint32_t codeLengthTable[1u << kCodeLengthBits];
        CodeOrder order;
        if (!BuildTable<CodeLengthEntry>(codeLengthLengths, 19, kCodeLengthBits, codeLengthTable, order)) {
            return false;
        }
        std::uint8_t lengths[288 + 32];
        const int total = literalLengthCount + distanceCount;
        // Up to four code lengths from one refill: each takes at most 7 bits
        // of code and 7 of repeat count. The code is no longer than the
        // table's bits, so every entry is in the table itself.
        for (int n = 0, turn = 0; n < total; turn = (turn + 1) & 3) {
            if (turn == 0) {
                bits.Refill();
                if (bits.UsedPadding()) {
                    return false;
                }
            }
            const std::uint32_t entry = codeLengthTable[bits.buffer & ((1u << kCodeLengthBits) - 1)];
            if (KindOf(entry) == kBad) {
                return false;
            }
            bits.Take(BitsOf(entry));
            const std::uint32_t symbol = ValueOf(entry);
            if (symbol < 16) {
                lengths[n++] = static_cast<std::uint8_t>(symbol);
                continue;
            }
            std::uint8_t fill = 0;
            int repeat = 0;
            if (symbol == 16) {
                if (n == 0) {
                    return false;
                }
                fill = lengths[n - 1];
                repeat = static_cast<int>(bits.Take(2)) + 3;
            } else if (symbol == 17) {
                repeat = static_cast<int>(bits.Take(3)) + 3;
            } else {
                repeat = static_cast<int>(bits.Take(7)) + 11;
            }
            if (total - n < repeat) {
                return false;
            }
            std::memset(lengths + n, fill, static_cast<std::size_t>(repeat));
            n += repeat;
        }
        if (!BuildTable<LiteralLengthEntry>(lengths, literalLengthCount, kLiteralLengthBits, literalLength, order)) {
            return false;
        }
        PairLiterals(lengths, order, literalLength);
        return BuildTable<DistanceEntry>(lengths + literalLengthCount, distanceCount, kDistanceBits, distance, order);
    }

    // A match of `length` bytes at `out` from `distance` back, in words that
    // may write up to 31 bytes past its end; `written` is how many bytes the
    // output holds before `out`.
    static void CopyInWords(std::uint8_t* out, std::uint32_t length, std::uint32_t distance, std::size_t written)
    {
        const std::uint8_t* from = out - distance;
        std::uint8_t* const end = out + length;
        if (distance >= 16) {
            // Each chunk is read from bytes at least its size back, all
            // written already; one chunk covers the short matches that most
            // are, and from 32 bytes back two go at a time.
            std::memcpy(out, from, 16);
            if (length > 16) {
                out += 16;
                from += 16;
                if (distance >= 32) {
                    do {
                        std::memcpy(out, from, 32);
                        out += 32;
                        from += 32;
                    } while (out < end);
                } else {
                    do {
                        std::memcpy(out, from, 16);
                        out += 16;
                        from += 16;
                    } while (out < end);
                }
            }
            return;
        }
        if (distance >= 8) {
            do {
                std::memcpy(out, from, 8);
                std::memcpy(out + 8, from + 8, 8);
                out += 16;
                from += 16;
            } while (out < end);
            return;
        }
        if (written < 8) {
            while (out < end) {
                *out++ = *from++;
            }
            return;
        }
        // A pattern of `distance` bytes, the last ones written, repeated
        // over 16 bytes (the second word from where the pattern stands 8
        // bytes on), which go out every whole number of turns, at least 12
        // bytes on, twice a step.
        static constexpr std::uint8_t kKeep[8] = {0, 56, 48, 40, 32, 24, 16, 8};
        static constexpr std::uint8_t kPhase[8] = {0, 0, 0, 16, 0, 24, 16, 8};
        static constexpr std::uint64_t kRepeat[8] = {0,
                                                     0x0101010101010101u,
                                                     0x0001000100010001u,
                                                     0x0001000001000001u,
                                                     0x0000000100000001u,
                                                     0x0000010000000001u,
                                                     0x0001000000000001u,
                                                     0x0100000000000001u};
        static constexpr std::uint8_t kStep[8] = {0, 16, 16, 15, 16, 15, 12, 14};
        const unsigned keep = kKeep[distance];
        const std::uint64_t low = (LoadLittleEndian64(out - 8) >> keep) * kRepeat[distance];
        const std::uint64_t high = ((low >> kPhase[distance]) << keep >> keep) * kRepeat[distance];
        const std::uint32_t step = kStep[distance];
#if VELKAMO_INFLATE_SSE2
        const __m128i pattern = _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
        do {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pattern);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + step), pattern);
            out += 2 * step;
        } while (out < end);
#else
        do {
            StoreLittleEndian64(out, low);
            StoreLittleEndian64(out + 8, high);
            StoreLittleEndian64(out + step, low);
            StoreLittleEndian64(out + step + 8, high);
            out += 2 * step;
        } while (out < end);
#endif
    }

    // Copies `length` bytes from `distance` back; the caller has checked both.
    void CopyMatch(std::uint32_t length, std::uint32_t distance)
    {
        std::uint8_t* out = outNext;
        const std::uint8_t* from = out - distance;
        std::uint8_t* const end = out + length;
        outNext = end;
        // Whole words where the buffer has room for the last one to run over.
        if (static_cast<std::size_t>(outEnd - out) >= length + 31) {
            CopyInWords(out, length, distance, slid + static_cast<std::size_t>(out - outStart));
            return;
        }
        while (out < end) {
            *out++ = *from++;
        }
    }

    // Writes an entry's literals, or returns false when the output has no
    // room for them.
    bool PutLiterals(std::uint32_t entry)
    {
        const std::uint32_t count = ExtraOf(entry);
        if (!Room(count)) {
            return false;
        }
        outNext[0] = static_cast<std::uint8_t>(ValueOf(entry));
        if (count == 2) {
            outNext[1] = static_cast<std::uint8_t>(ValueOf(entry) >> 8);
        }
        outNext += count;
        return true;
    }

    // Both bytes of an entry's value stored where the output has room for
    // them; the literals' count decides how far the output moves on (a
    // second byte not counted is overwritten later).
    static std::uint8_t* PutLiteralsWithRoom(std::uint8_t* out, std::uint32_t entry)
    {
        // One two-byte store, the first literal at the lower address.
        std::uint16_t both = static_cast<std::uint16_t>(ValueOf(entry));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        both = static_cast<std::uint16_t>((both >> 8) | (both << 8));
#endif
        std::memcpy(out, &both, sizeof both);
        return out + ExtraOf(entry);
    }

    // How the fast loop ended: at the block's end, on a fault, or too near
    // the end of the input or the output to go on without checks.
    enum FastEnd { kBlockDone, kFault, kNearEnd };

    // Margins in which the fast loop needs no check but its own: an
    // iteration refills at most twice, each time moving on at most 7 bytes
    // and reading 8; it writes at most three literal entries (two bytes
    // each), then a match of at most 258 whose last word runs up to 31
    // bytes over, or four literal entries.
    static constexpr std::ptrdiff_t kInputMargin = 32;
    static constexpr std::ptrdiff_t kOutputMargin = 6 + 258 + 32;

    // The block's codes while both margins hold: no byte past the input is
    // ever taken, so no padding, and no room check for the output.
    FastEnd FastCodes()
    {
        std::uint64_t buffer = bits.buffer;
        // The bits held are the low 6 bits of `count`: entries are taken
        // off it whole, their higher bits leaving garbage above.
        std::uint32_t count = bits.count;
        const std::uint8_t* next = bits.next;
        std::uint8_t* out = outNext;
        const std::uint8_t* const inEnd = bits.end;
        const std::uint8_t* const start = outStart;
        const std::size_t before = slid;  // the output's bytes before `start`
        const std::uint32_t* const literals = literalLength;
        const std::uint32_t* const distances = distance;
        constexpr std::uint64_t kLiteralMask = (1u << kLiteralLengthBits) - 1;
        constexpr std::uint64_t kDistanceMask = (1u << kDistanceBits) - 1;
        FastEnd end = kNearEnd;
        // A whole word under the bits held; at least 56 bits held afterwards.
        const auto refill = [&]() {
            buffer |= LoadLittleEndian64(next) << (count & 63);
            next += (~count >> 3) & 7;
            count |= 56;
        };
        const auto take = [&](std::uint32_t entry) {
            buffer >>= entry & 63;
            count -= entry;
        };
        if (inEnd - next < kInputMargin || outEnd - out < kOutputMargin) {
            return kNearEnd;
        }
        // The last places at which a turn may start.
        const std::uint8_t* const inLimit = inEnd - kInputMargin;
        const std::uint8_t* const outLimit = outEnd - kOutputMargin;
        // Each turn starts with the entry of the bits at hand looked up,
        // and refills while that lookup runs: a refill adds bits only above
        // those held, so the entry stays the one of the bits then held, and
        // no lookup waits for a refill. Here a refill reads a whole word, so
        // that all 64 bits of the buffer are the stream's afterwards, those
        // above the count too: after a match (48 bits at most) 16 are left
        // for the next lookup, which runs while the match is copied.
        refill();
        std::uint32_t entry = literals[buffer & kLiteralMask];
        do {
            refill();
            if ((entry & kLiteralFlag) != 0) {
                // Up to four literal entries from one refill: an entry of
                // the primary table takes at most its 11 bits, so the lookup
                // after them still has 12.
                take(entry);
                out = PutLiteralsWithRoom(out, entry);
                entry = literals[buffer & kLiteralMask];
                if ((entry & kLiteralFlag) != 0) {
                    take(entry);
                    out = PutLiteralsWithRoom(out, entry);
                    entry = literals[buffer & kLiteralMask];
                    if ((entry & kLiteralFlag) != 0) {
                        take(entry);
                        out = PutLiteralsWithRoom(out, entry);
                        entry = literals[buffer & kLiteralMask];
                        if ((entry & kLiteralFlag) != 0) {
                            take(entry);
                            out = PutLiteralsWithRoom(out, entry);
                            entry = literals[buffer & kLiteralMask];
                            continue;
                        }
                    }
                }
                // A match's length, distance and their extra bits take up to
                // 48 bits; the entry is the same over the bits now added.
                refill();
            }
            if ((entry & kExceptionalFlag) != 0) {
                if (KindOf(entry) == kSubtable) {
                    entry = literals[ValueOf(entry) + ((buffer >> kLiteralLengthBits) & ((1u << ExtraOf(entry)) - 1))];
                }
                if ((entry & kLiteralFlag) != 0) {
                    take(entry);
                    *out++ = static_cast<std::uint8_t>(ValueOf(entry));
                    entry = literals[buffer & kLiteralMask];
                    continue;
                }
                if (KindOf(entry) == kEndOfBlock) {
                    take(entry);
                    end = kBlockDone;
                    break;
                }
                if (KindOf(entry) != kMatch) {
                    end = kFault;
                    break;
                }
            }
            const std::uint64_t lengthBits = buffer;
            take(entry);
            const std::uint32_t length = MatchValue(entry, lengthBits);
            entry = distances[buffer & kDistanceMask];
            if ((entry & kExceptionalFlag) != 0) {
                if (KindOf(entry) == kSubtable) {
                    entry = distances[ValueOf(entry) + ((buffer >> kDistanceBits) & ((1u << ExtraOf(entry)) - 1))];
                }
                if (KindOf(entry) != kMatch) {
                    end = kFault;
                    break;
                }
            }
            const std::uint64_t distanceBits = buffer;
            take(entry);
            const std::uint32_t back = MatchValue(entry, distanceBits);
            const std::size_t written = before + static_cast<std::size_t>(out - start);
            if (back > written) {
                end = kFault;
                break;
            }
            entry = literals[buffer & kLiteralMask];
            CopyInWords(out, length, back, written);
            out += length;
        } while (next <= inLimit && out <= outLimit);
        bits.buffer = buffer;
        bits.count = count & 63;
        bits.next = next;
        outNext = out;
        return end;
    }

    bool CodedBlock()
    {
        for (;;) {
            switch (FastCodes()) {
            case kBlockDone: return true;
            case kFault: return false;
            case kNearEnd: break;
            }
            // Near the end of a streaming inflater's window, not of the
            // input or the output: the window moves on and the fast loop
            // goes on.
            if (bits.end - bits.next < kInputMargin || outEnd - outNext >= kOutputMargin || !Slide()) {
                break;
            }
        }
        if (sinkRefused) {
            return false;
        }
        // Near the end of the input or the output, with every check.
        for (;;) {
            bits.Refill();
            if (bits.padding != 0 && bits.UsedPadding()) {
                return false;
            }
            // Up to three literal entries (one or two literals each) from
            // one refill: each takes at most 15 of the 56 bits.
            std::uint64_t saved;
            std::uint32_t entry = bits.Decode(literalLength, kLiteralLengthBits, saved);
            if (KindOf(entry) == kLiteral) {
                if (Room(6)) {
                    outNext = PutLiteralsWithRoom(outNext, entry);
                    entry = bits.Decode(literalLength, kLiteralLengthBits, saved);
                    if (KindOf(entry) == kLiteral) {
                        outNext = PutLiteralsWithRoom(outNext, entry);
                        entry = bits.Decode(literalLength, kLiteralLengthBits, saved);
                        if (KindOf(entry) == kLiteral) {
                            outNext = PutLiteralsWithRoom(outNext, entry);
                            continue;
                        }
                    }
                } else {
                    if (!PutLiterals(entry)) {
                        return false;
                    }
                    continue;
                }
                // A distance and its extra bits take up to 28 bits.
                bits.Refill();
            }
            if (KindOf(entry) == kEndOfBlock) {
                return true;
            }
            if (KindOf(entry) != kMatch) {
                return false;
            }
            const std::uint32_t length = MatchValue(entry, saved);
            entry = bits.Decode(distance, kDistanceBits, saved);
            if (KindOf(entry) != kMatch) {
                return false;
            }
            const std::uint32_t back = MatchValue(entry, saved);
            if (back > Written() || !Room(length)) {
                return false;
            }
            CopyMatch(length, back);
        }
    }

    BitReader bits;
    std::uint8_t* outStart;
    std::uint8_t* outNext;
    std::uint8_t* outEnd;
    std::size_t total;        // the output's size
    InflateSink* sink;        // null: the whole output is the buffer
    std::size_t slid = 0;     // the output's bytes moved out of the window's front
    std::size_t handed = 0;   // the window's bytes the sink has had
    bool sinkRefused = false;
    bool tablesAreFixed = false;
    std::uint32_t literalLength[kLiteralLengthCapacity];
    std::uint32_t distance[kDistanceCapacity];
};

struct FreeBytes {
    void operator()(std::uint8_t* bytes) const { std::free(bytes); }
};

struct FreeInflater {
    void operator()(Inflater* inflater) const
    {
        inflater->~Inflater();
        std::free(inflater);
    }
};

}  // namespace

namespace {

// Both inflaters: into `out` (the whole output) without a sink, into a
// window at `out` with one.
bool Inflate(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t outSize, InflateSink* sink)
{
    // The header as the codec library checks it: two bytes and more after
    // them, a multiple of 31, no preset dictionary, deflate (the window size
    // is not looked at).
    if (inSize < 3) {
        return false;
    }
    const unsigned method = in[0];
    const unsigned flags = in[1];
    if ((method * 256 + flags) % 31 != 0 || (flags & 32) != 0 || (method & 15) != 8) {
        return false;
    }
    // The tables make it too large for the stack; malloc, like the buffers
    // around it, so that running out of memory only declines.
    void* block = std::malloc(sizeof(Inflater));
    if (block == nullptr) {
        return false;
    }
    const std::unique_ptr<Inflater, FreeInflater> inflater(new (block) Inflater(in + 2, inSize - 2, out, outSize, sink));
    // The codec library's inflater reads up to two bytes ahead of the last
    // bit it uses and fails when they are not there; what follows the blocks
    // (the Adler-32) normally provides them.
    return inflater->Run() && inflater->BytesUsed(in + 2) + 2 + 2 <= inSize &&
           (sink == nullptr || inflater->HandOver());
}

}  // namespace

bool InflateZlibExactly(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t outSize)
{
    return Inflate(in, inSize, out, outSize, nullptr);
}

bool InflateZlibToSink(const std::uint8_t* in, std::size_t inSize, std::size_t outSize, InflateSink& sink)
{
    std::unique_ptr<std::uint8_t, FreeBytes> window(
        static_cast<std::uint8_t*>(std::malloc(std::min(outSize, kWindowBytes))));
    return window != nullptr && Inflate(in, inSize, window.get(), outSize, &sink);
}
