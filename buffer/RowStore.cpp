#include "RowStore.h"

#include "ImageMemory.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A row is kept as segments, each a literal part and the repeat that follows
// it: the two lengths (four bytes each, in the machine's order, as the store
// never leaves the process) and the literal bytes. A repeat of n bytes at j
// means each byte from j to j + n - 1 equals the one `components` bytes
// before it. The segments of a row cover it exactly.

namespace {

// Repeats are found a block of this many bytes at a time: a repeat is at
// least one whole block, so that a segment's eight bytes of lengths never
// cost more than the bytes they stand for.
#if defined(__SSE2__)
constexpr std::size_t kBlock = 16;
#else
constexpr std::size_t kBlock = 8;
#endif

// How far ahead of the rows kept the storage's pages are faulted in.
constexpr std::size_t kFaultedAhead = std::size_t{1} << 20;

// Bit k set where byte `at` + k repeats the one `distance` before it, for
// the kBlock bytes from `at`.
unsigned RepeatMask(const std::uint8_t* row, std::size_t at, std::size_t distance)
{
#if defined(__SSE2__)
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at - distance));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, before)));
#else
    unsigned mask = 0;
    for (std::size_t k = 0; k < kBlock; ++k) {
        mask |= static_cast<unsigned>(row[at + k] == row[at + k - distance]) << k;
    }
    return mask;
#endif
}

constexpr unsigned kWholeBlock = (1u << kBlock) - 1;

// How many of a block's last bytes repeat, from its mask.
std::size_t RepeatingAtEnd(unsigned mask)
{
    const unsigned differ = ~mask & kWholeBlock;
    return differ == 0 ? kBlock : kBlock - 1 - static_cast<std::size_t>(31 - __builtin_clz(differ));
}

// How many of a block's first bytes repeat, from its mask.
std::size_t RepeatingAtStart(unsigned mask)
{
    const unsigned differ = ~mask & kWholeBlock;
    return differ == 0 ? kBlock : static_cast<std::size_t>(__builtin_ctz(differ));
}

// How far the repeat that covers the block before `at` goes on in whole
// blocks: four blocks a test while they last, a white or flat stretch being
// long, then one at a time. Returns the first block that does not repeat
// whole, or the last place a whole block fits.
std::size_t RepeatingBlocksEnd(const std::uint8_t* row, std::size_t at, std::size_t rowBytes, std::size_t distance)
{
#if defined(__SSE2__)
    while (at + 4 * kBlock <= rowBytes) {
        const std::uint8_t* here = row + at;
        const std::uint8_t* before = here - distance;
        __m128i same = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(here)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(before)));
        for (std::size_t block = 1; block < 4; ++block) {
            same = _mm_and_si128(
                same, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(here + block * kBlock)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(before + block * kBlock))));
        }
        if (_mm_movemask_epi8(same) != 0xFFFF) {
            break;
        }
        at += 4 * kBlock;
    }
#endif
    while (at + kBlock <= rowBytes && RepeatMask(row, at, distance) == kWholeBlock) {
        at += kBlock;
    }
    return at;
}

// Fills `size` bytes at `out` with the repeat of the `distance` bytes
// before it: each copy doubles the stretch that is known to repeat, so that
// a long run goes at the speed of a block copy.
void ExpandRepeat(std::uint8_t* out, std::size_t size, std::size_t distance)
{
    std::size_t period = distance;
    while (size > 0) {
        const std::size_t part = std::min(period, size);
        std::memcpy(out, out - period, part);
        out += part;
        size -= part;
        period *= 2;
    }
}

}  // namespace

std::size_t CompactRow(const std::uint8_t* row, std::size_t rowBytes, std::size_t distance, std::uint8_t* out)
{
    std::uint8_t* const start = out;
    auto append = [&out](const std::uint8_t* literal, std::size_t literalSize, std::size_t repeatSize) {
        const std::uint32_t lengths[2] = {static_cast<std::uint32_t>(literalSize), static_cast<std::uint32_t>(repeatSize)};
        std::memcpy(out, lengths, sizeof lengths);
        out += sizeof lengths;
        std::memcpy(out, literal, literalSize);
        out += literalSize;
    };
    std::size_t literal = 0;  // where the current segment's literal part starts
    std::size_t at = distance;
    while (at + kBlock <= rowBytes) {
        if (RepeatMask(row, at, distance) != kWholeBlock) {
            at += kBlock;
            continue;
        }
        // A repeat: back to its first byte, a block's mask at a time, then
        // on to its last.
        std::size_t begin = at;
        while (begin > literal && begin > distance) {
            if (begin >= literal + kBlock && begin >= distance + kBlock) {
                const std::size_t back = RepeatingAtEnd(RepeatMask(row, begin - kBlock, distance));
                begin -= back;
                if (back < kBlock) {
                    break;
                }
            } else if (row[begin - 1] == row[begin - 1 - distance]) {
                --begin;
            } else {
                break;
            }
        }
        at = RepeatingBlocksEnd(row, at + kBlock, rowBytes, distance);
        if (at + kBlock <= rowBytes) {
            at += RepeatingAtStart(RepeatMask(row, at, distance));
        } else {
            while (at < rowBytes && row[at] == row[at - distance]) {
                ++at;
            }
        }
        append(row + literal, begin - literal, at - begin);
        literal = at;
    }
    if (literal < rowBytes) {
        append(row + literal, rowBytes - literal, 0);
    }
    return static_cast<std::size_t>(out - start);
}

std::size_t ExpandRow(const std::uint8_t* in, std::size_t rowBytes, std::size_t distance, std::uint8_t* out)
{
    const std::uint8_t* const start = in;
    for (std::size_t filled = 0; filled < rowBytes;) {
        std::uint32_t lengths[2];
        std::memcpy(lengths, in, sizeof lengths);
        in += sizeof lengths;
        std::memcpy(out + filled, in, lengths[0]);
        in += lengths[0];
        filled += lengths[0];
        ExpandRepeat(out + filled, lengths[1], distance);
        filled += lengths[1];
    }
    return static_cast<std::size_t>(in - start);
}

bool RowStore::Start(std::int32_t w, std::int32_t h, std::int32_t c)
{
    width = w;
    height = h;
    components = c;
    rowBytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(c);
    rowsKept = 0;
    started = true;
    gaveUp = false;
    // Room for the limit and one row more, at worst a segment's lengths for
    // every block, taken once and not cleared: the pages are only used as
    // the store fills, and it never moves what it holds.
    used = 0;
    storageBytes = mostBytes + 2 * rowBytes + 16;
    storage.reset(new std::uint8_t[storageBytes]);
    faulted = 0;
    rowStarts.assign(static_cast<std::size_t>(h), 0);
    joined.clear();
    return true;
}

bool RowStore::Row(const std::uint8_t* row)
{
    Keep(rowsKept, row);
    return true;
}

bool RowStore::RowAt(std::int32_t y, const std::uint8_t* pixels, const std::uint8_t* oddColumns)
{
    if (oddColumns != nullptr && !gaveUp && started) {
        joined.resize(rowBytes + kImageRowSlack);
        JoinColumnHalves(pixels, oddColumns, width, components, joined.data());
        pixels = joined.data();
    }
    Keep(y, pixels);
    return true;
}

void RowStore::Keep(std::int32_t y, const std::uint8_t* row)
{
    if (gaveUp || !started || rowsKept == height || y < 0 || y >= height) {
        return;
    }
    rowStarts[static_cast<std::size_t>(y)] = used;
    // The storage's fresh pages are faulted in a mebibyte at a time, ahead
    // of the row that may take twice its size and a little more.
    const std::size_t reach = std::min(used + 2 * rowBytes + 16, storageBytes);
    if (reach > faulted) {
        const std::size_t to = std::min(storageBytes, std::max(reach, faulted + kFaultedAhead));
        FaultInImageMemory(storage.get() + faulted, to - faulted);
        faulted = to;
    }
    used += CompactRow(row, rowBytes, static_cast<std::size_t>(components), storage.get() + used);
    ++rowsKept;
    if (used > mostBytes) {
        gaveUp = true;
        storage.reset();
        used = 0;
    }
}

bool RowStore::Replay(ImageRowSink& out, RowTouch* touch) const
{
    if (!Complete() || !out.Start(width, height, components)) {
        return false;
    }
    const auto distance = static_cast<std::size_t>(components);
    std::vector<std::uint8_t> row(rowBytes + kImageRowSlack, 0);
    for (std::int32_t r = 0; r < height; ++r) {
        ExpandRow(storage.get() + rowStarts[static_cast<std::size_t>(r)], rowBytes, distance, row.data());
        if (touch != nullptr) {
            touch->Touch(r, row.data());
        }
        if (!out.Row(row.data())) {
            return false;
        }
    }
    return true;
}
