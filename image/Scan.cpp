// The raster scan behind Pop and the library's hull of a caller's pixels:
// non-white pixels, top row first, left to right; by default only each row's
// two ends, the pixels between them counted.
#include "PixelScan.h"

#include "LittleEndian.h"
#include "PointLoader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VELKAMO_SCAN_SSE2 1
#endif

namespace {

const std::uint64_t kOnes = 0x0101010101010101u;
const std::uint64_t kHigh = 0x8080808080808080u;

// The word test in use, chosen from the rule once for a scan. In the first
// three, alpha is not looked at (minAlpha 0, or an image without alpha): its
// bytes are made 0xFF, which is at least any threshold.
enum class WordTest {
    AllOnes,  // white 255: a white word is all ones
    Low,      // white 0 to 128
    High,     // white 129 to 254
    Alpha,    // minAlpha above 0 in an image with alpha: alpha bytes take part
};

bool HasAlpha(std::int32_t components)
{
    return components == 2 || components == 4;
}

// `value` in the alpha bytes of a word that starts on a pixel boundary, 0 in
// the others (every byte 0 in images without alpha).
std::uint64_t InAlphaBytes(std::int32_t components, std::uint8_t value)
{
    std::uint64_t word = 0;
    for (int i = 0; i < 8; ++i) {
        if (HasAlpha(components) && i % components == components - 1) {
            word |= std::uint64_t{value} << (8 * i);
        }
    }
    return word;
}

// 0x80 in every byte of x that is at least the same byte of t, 0 elsewhere,
// as unsigned bytes. (x | 0x80) - (t & 0x7F) never borrows from the next
// byte, and its top bit tells whether x's low seven bits reach t's; the top
// bits themselves decide when they differ.
std::uint64_t AtLeast(std::uint64_t x, std::uint64_t t)
{
    const std::uint64_t low = (x | kHigh) - (t & ~kHigh);
    return ((x & ~t) | (~(x ^ t) & low)) & kHigh;
}

// Nonzero when the word, starting on a pixel boundary of an image with
// alpha, holds a pixel that some colour byte below white and an alpha of at
// least minAlpha make non-white: the colour bytes' flags are moved onto
// their pixel's alpha byte (the next byte of a grey pixel, one to three
// bytes on in a colour one) and matched with its own flag there.
template <int C>
std::uint64_t InkPixels(std::uint64_t word, const ScanInkTest& test)
{
    const std::uint64_t atLeast = AtLeast(word, test.threshold);
    const std::uint64_t colourBelow = ~atLeast & (kHigh & ~test.alphaHigh);
    const std::uint64_t opaque = atLeast & test.alphaHigh;
    if constexpr (C == 4) {
        return ((colourBelow << 8) | (colourBelow << 16) | (colourBelow << 24)) & opaque;
    } else {
        return (colourBelow << 8) & opaque;
    }
}

// Whether the 32 bytes at p, starting on a pixel boundary, may hold a
// non-white pixel: false only when every pixel that lies in them wholly is
// background, and no colour byte of a pixel that lies in them partly makes
// it non-white. With alpha not looked at, that is "some colour byte is below
// white": (x - t) & ~x has a top bit set exactly when some byte of x is
// below t <= 128, and (y + t) | y exactly when some byte of y is above
// 127 - t, y the bytes' complements (a borrow or carry it sets off runs only
// on from a byte already found).
template <int C, WordTest M>
bool MayHoldInk(const std::uint8_t* p, const ScanInkTest& test)
{
    const std::uint64_t w0 = LoadLittleEndian64(p);
    const std::uint64_t w1 = LoadLittleEndian64(p + 8);
    const std::uint64_t w2 = LoadLittleEndian64(p + 16);
    const std::uint64_t w3 = LoadLittleEndian64(p + 24);
    if constexpr (M == WordTest::AllOnes) {
        return ((w0 & w1 & w2 & w3) | test.ignored) != ~std::uint64_t{0};
    } else if constexpr (M == WordTest::Low) {
        const auto below = [&test](std::uint64_t w) {
            const std::uint64_t x = w | test.ignored;
            return (x - test.threshold) & ~x;
        };
        return ((below(w0) | below(w1) | below(w2) | below(w3)) & kHigh) != 0;
    } else if constexpr (M == WordTest::High) {
        const auto below = [&test](std::uint64_t w) {
            const std::uint64_t y = ~(w | test.ignored);
            return (y + test.threshold) | y;
        };
        return ((below(w0) | below(w1) | below(w2) | below(w3)) & kHigh) != 0;
    } else {
        return (InkPixels<C>(w0, test) | InkPixels<C>(w1, test) | InkPixels<C>(w2, test) |
                InkPixels<C>(w3, test)) != 0;
    }
}

// The rule applied to one pixel: the scan's definition of non-white, which
// the word tests only hurry along.
template <int C>
bool IsInk(const std::uint8_t* pixel, const ScanInkTest& test)
{
    const std::uint8_t white = test.white;
    if constexpr (C == 1) {
        return pixel[0] < white;
    } else if constexpr (C == 2) {
        return pixel[0] < white && pixel[1] >= test.minAlpha;
    } else if constexpr (C == 3) {
        return pixel[0] < white || pixel[1] < white || pixel[2] < white;
    } else {
        return (pixel[0] < white || pixel[1] < white || pixel[2] < white) && pixel[3] >= test.minAlpha;
    }
}

// The same test without branches, as 0 or 1, for the counting loop.
template <int C>
std::uint8_t InkLane(const std::uint8_t* q, std::uint8_t white, std::uint8_t minAlpha)
{
    if constexpr (C == 1) {
        return static_cast<std::uint8_t>(q[0] < white);
    } else if constexpr (C == 2) {
        return static_cast<std::uint8_t>((q[0] < white) & (q[1] >= minAlpha));
    } else {
        const std::uint8_t low = q[0] < q[1] ? q[0] : q[1];
        const std::uint8_t least = low < q[2] ? low : q[2];
        if constexpr (C == 3) {
            return static_cast<std::uint8_t>(least < white);
        } else {
            return static_cast<std::uint8_t>((least < white) & (q[3] >= minAlpha));
        }
    }
}

// The first non-white pixel in [from, end): 32 bytes at a time while they
// hold none, then pixel by pixel from the first pixel they did not wholly
// pass, which the word test has found to be at most 32 bytes on.
template <int C, WordTest M>
std::ptrdiff_t FindFirst(const std::uint8_t* row, std::ptrdiff_t from, std::ptrdiff_t end, const ScanInkTest& test)
{
    std::ptrdiff_t at = from;
    // Offsets stay multiples of 8 from a pixel boundary, so the alpha masks
    // line up with the alpha bytes of two- and four-component pixels.
    while (end - at >= 32 && !MayHoldInk<C, M>(row + at, test)) {
        at += 32;
    }
    for (at -= at % C; at < end; at += C) {
        if (IsInk<C>(row + at, test)) {
            return at;
        }
    }
    return -1;
}

// The last non-white pixel in [from, end), found the same way from `end`
// back: 32 bytes at a time, then pixel by pixel from the pixel that holds
// the byte before the words passed.
template <int C, WordTest M>
std::ptrdiff_t FindLast(const std::uint8_t* row, std::ptrdiff_t from, std::ptrdiff_t end, const ScanInkTest& test)
{
    std::ptrdiff_t at = end;
    while (at - from >= 32 && !MayHoldInk<C, M>(row + at - 32, test)) {
        at -= 32;
    }
    if (at == from) {
        return -1;
    }
    for (at = (at - 1) - (at - 1) % C; at >= from; at -= C) {
        if (IsInk<C>(row + at, test)) {
            return at;
        }
    }
    return -1;
}

// Bits 0, C, 2C, ... of a block of sixteen pixels' byte bits: its pixels'
// first bytes.
template <int C>
constexpr std::uint64_t PixelStartBits()
{
    std::uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        bits |= std::uint64_t{1} << (i * C);
    }
    return bits;
}

int LowestBit(std::uint64_t bits)
{
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_ctzll(bits);
#else
    int at = 0;
    while ((bits & 1) == 0) {
        bits >>= 1;
        ++at;
    }
    return at;
#endif
}

// The runs of the whole blocks of sixteen pixels of a row under the rule of
// white 255 with alpha not looked at, with SSE2: a bit for each byte that is
// not 0xFF (the alpha bytes made 0xFF), folded onto the pixel's first byte,
// and the runs read off the bits from one change to the next. A run still
// open after the last block is followed pixel by pixel to its end. Returns
// the byte offset from which the caller looks for further runs, 0 where no
// block is taken this way (without SSE2).
template <int C>
std::ptrdiff_t FindRunsInBlocks(const std::uint8_t* row, std::ptrdiff_t end, const ScanInkTest& test,
                                std::vector<SpeckRun>& runs)
{
#if VELKAMO_SCAN_SSE2
    constexpr std::uint64_t kStarts = PixelStartBits<C>();
    const __m128i ignored = _mm_set1_epi64x(static_cast<long long>(test.ignored));
    const __m128i ones = _mm_set1_epi8(-1);
    const auto lowBits = [](int count) { return (std::uint64_t{1} << count) - 1; };
    bool open = false;
    std::ptrdiff_t at = 0;
    for (; end - at >= 16 * C; at += 16 * C) {
        std::uint64_t notWhite = 0;
        for (int k = 0; k < C; ++k) {
            const __m128i bytes =
                _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at + 16 * k)), ignored);
            const auto same = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, ones)));
            notWhite |= std::uint64_t{~same & 0xFFFFu} << (16 * k);
        }
        std::uint64_t folded = notWhite;
        for (int k = 1; k < C; ++k) {
            folded |= notWhite >> k;
        }
        std::uint64_t ink = folded & kStarts;
        std::uint64_t white = ~folded & kStarts;
        const std::int32_t base = static_cast<std::int32_t>(at / C);
        for (;;) {
            if (!open) {
                if (ink == 0) {
                    break;
                }
                const int bit = LowestBit(ink);
                runs.push_back({base + bit / C, -1});
                open = true;
                white &= ~lowBits(bit);
            }
            if (white == 0) {
                break;
            }
            const int bit = LowestBit(white);
            runs.back().last = base + bit / C - 1;
            open = false;
            ink &= ~lowBits(bit);
        }
    }
    if (!open) {
        return at;
    }
    // The open run goes on through the pixels after the blocks.
    SpeckRun& run = runs.back();
    while (at < end && IsInk<C>(row + at, test)) {
        at += C;
    }
    run.last = static_cast<std::int32_t>(at / C - 1);
    return at;
#else
    (void)row;
    (void)end;
    (void)test;
    (void)runs;
    return 0;
#endif
}

// The runs of non-white pixels of a row of `end` bytes, into `runs`: the
// start of each found as FindFirst finds it, its end pixel by pixel, the
// runs of a page's ink being strokes a few pixels wide.
template <int C, WordTest M>
void FindRuns(const std::uint8_t* row, std::ptrdiff_t end, const ScanInkTest& test, std::vector<SpeckRun>& runs)
{
    std::ptrdiff_t at = 0;
    if constexpr (M == WordTest::AllOnes) {
        at = FindRunsInBlocks<C>(row, end, test, runs);
    }
    while (at < end) {
        const std::ptrdiff_t start = FindFirst<C, M>(row, at, end, test);
        if (start < 0) {
            return;
        }
        at = start + C;
        while (at < end && IsInk<C>(row + at, test)) {
            at += C;
        }
        runs.push_back({static_cast<std::int32_t>(start / C), static_cast<std::int32_t>(at / C - 1)});
    }
}

// A byte of 1 at the first byte of every pixel of a block of sixteen.
template <int C>
struct FirstBytes {
    std::uint8_t at[16 * C] = {};
    constexpr FirstBytes()
    {
        for (int j = 0; j < 16 * C; j += C) {
            at[j] = 1;
        }
    }
};

// Whether the block of sixteen pixels at p (C vectors of 16 bytes) is all
// background under the rule of white 255 with alpha not looked at: every
// byte, the alpha bytes made 0xFF, is 0xFF. With SSE2 only; elsewhere no
// block is passed this way.
template <int C>
bool WhiteBlock(const std::uint8_t* p, const ScanInkTest& test)
{
#if VELKAMO_SCAN_SSE2
    const auto load = [p](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)); };
    __m128i all = load(0);
    for (int k = 1; k < C; ++k) {
        all = _mm_and_si128(all, load(k));
    }
    // The alpha bytes' places repeat every 8 bytes, so the word's mask
    // serves both halves of a vector.
    all = _mm_or_si128(all, _mm_set1_epi64x(static_cast<long long>(test.ignored)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(all, _mm_set1_epi8(-1))) == 0xFFFF;
#else
    (void)p;
    (void)test;
    return false;
#endif
}

// The non-white pixels in [from, end). Blocks of sixteen pixels (C vectors
// of 16 bytes) go through a loop over byte lanes that compilers vectorise:
// each lane applies the test to the pixel that would start there and keeps
// the result only where a pixel does start, adding it to a byte counter of
// its own, which 255 blocks cannot overflow. Under the default rule a
// block that WhiteBlock finds all white is passed with one test: most of a
// drawing's rows between their two ends is white. The lanes near a block's
// end read up to C - 1 bytes after it, which the caller guarantees are
// there.
template <int C, WordTest M>
std::int64_t CountInk(const std::uint8_t* row, std::ptrdiff_t from, std::ptrdiff_t end, const ScanInkTest& test)
{
    constexpr int kBlock = 16 * C;
    static constexpr FirstBytes<C> first{};
    const std::uint8_t white = test.white;
    const std::uint8_t minAlpha = test.minAlpha;
    const std::uint8_t* p = row + from;
    std::ptrdiff_t blocks = (end - from) / kBlock;
    std::int64_t count = 0;
    while (blocks > 0) {
        const std::ptrdiff_t batch = blocks < 255 ? blocks : 255;
        std::uint8_t lanes[kBlock] = {};
        for (std::ptrdiff_t b = 0; b < batch; ++b, p += kBlock) {
            if (M == WordTest::AllOnes && WhiteBlock<C>(p, test)) {
                continue;
            }
            for (int j = 0; j < kBlock; ++j) {
                lanes[j] = static_cast<std::uint8_t>(lanes[j] + (InkLane<C>(p + j, white, minAlpha) & first.at[j]));
            }
        }
        for (int j = 0; j < kBlock; ++j) {
            count += lanes[j];
        }
        blocks -= batch;
    }
    for (; p < row + end; p += C) {
        count += IsInk<C>(p, test) ? 1 : 0;
    }
    return count;
}

template <int C>
ScanSearches SearchesFor(WordTest test)
{
    switch (test) {
    case WordTest::AllOnes: return {&FindFirst<C, WordTest::AllOnes>, &FindLast<C, WordTest::AllOnes>, &CountInk<C, WordTest::AllOnes>, &FindRuns<C, WordTest::AllOnes>};
    case WordTest::Low: return {&FindFirst<C, WordTest::Low>, &FindLast<C, WordTest::Low>, &CountInk<C, WordTest::Low>, &FindRuns<C, WordTest::Low>};
    case WordTest::High: return {&FindFirst<C, WordTest::High>, &FindLast<C, WordTest::High>, &CountInk<C, WordTest::High>, &FindRuns<C, WordTest::High>};
    default: break;
    }
    if constexpr (C == 2 || C == 4) {
        return {&FindFirst<C, WordTest::Alpha>, &FindLast<C, WordTest::Alpha>, &CountInk<C, WordTest::Alpha>, &FindRuns<C, WordTest::Alpha>};
    } else {
        // Images without alpha never take the alpha test.
        return {&FindFirst<C, WordTest::AllOnes>, &FindLast<C, WordTest::AllOnes>, &CountInk<C, WordTest::AllOnes>, &FindRuns<C, WordTest::AllOnes>};
    }
}

// offset / components, with the division by a constant for each count.
std::int32_t PixelIndex(std::ptrdiff_t offset, std::int32_t components)
{
    switch (components) {
    case 1: return static_cast<std::int32_t>(offset);
    case 2: return static_cast<std::int32_t>(offset / 2);
    case 3: return static_cast<std::int32_t>(offset / 3);
    default: return static_cast<std::int32_t>(offset / 4);
    }
}

}  // namespace

PixelScan::PixelScan(const std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::int32_t components,
                     std::ptrdiff_t rowStride, ScanRule rule, ScanStream stream)
    : rowStart(pixels), rowStride(rowStride), rowBytes(static_cast<std::ptrdiff_t>(width) * components),
      components(components), height(height), stream(stream)
{
    test.white = rule.white;
    test.minAlpha = rule.minAlpha;
    WordTest word = WordTest::AllOnes;
    if (HasAlpha(components) && rule.minAlpha > 0) {
        word = WordTest::Alpha;
        test.alphaHigh = InAlphaBytes(components, 0x80);
        test.threshold =
            (kOnes * rule.white & ~InAlphaBytes(components, 0xFF)) | InAlphaBytes(components, rule.minAlpha);
    } else {
        test.ignored = InAlphaBytes(components, 0xFF);
        if (rule.white <= 128) {
            word = WordTest::Low;
            test.threshold = kOnes * rule.white;
        } else if (rule.white < 255) {
            word = WordTest::High;
            test.threshold = kOnes * static_cast<std::uint64_t>(rule.white - 128);
        }
    }
    switch (components) {
    case 1: searches = SearchesFor<1>(word); break;
    case 2: searches = SearchesFor<2>(word); break;
    case 3: searches = SearchesFor<3>(word); break;
    default: searches = SearchesFor<4>(word); break;
    }
}

void PixelScan::PollBetweenBands(std::function<void()> poll)
{
    this->poll = std::move(poll);
    bandRows = static_cast<std::int32_t>(std::clamp<std::ptrdiff_t>(kBandBytes / rowBytes, 1, height));
    nextPollRow = this->poll ? row - row % bandRows + bandRows : -1;
}

void PixelScan::NextRow()
{
    ++row;
    offset = 0;
    if (row < height) {
        rowStart += rowStride;
        if (row == nextPollRow) {
            nextPollRow += bandRows;
            poll();
        }
    }
}

bool PixelScan::Next(std::int32_t& column, std::int32_t& pixelRow)
{
    // The second end of the row whose first end came last.
    if (rightEnd >= 0) {
        column = PixelIndex(rightEnd, components);
        pixelRow = row;
        passed += between + 1;
        rightEnd = -1;
        NextRow();
        return true;
    }
    for (; row < height; NextRow()) {
        const std::ptrdiff_t found = searches.first(rowStart, offset, rowBytes, test);
        if (found < 0) {
            continue;
        }
        column = PixelIndex(found, components);
        pixelRow = row;
        ++passed;
        const std::ptrdiff_t after = found + components;
        if (stream == ScanStream::EveryPixel) {
            offset = after;
            if (offset == rowBytes) {
                NextRow();
            }
            return true;
        }
        // The row's last non-white pixel is searched for from the row's end;
        // the ones between the two are only counted. The last pixel follows
        // them, so the count may read into it.
        const std::ptrdiff_t last = searches.last(rowStart, after, rowBytes, test);
        if (last >= 0) {
            rightEnd = last;
            between = searches.count(rowStart, after, last, test);
        } else {
            NextRow();
        }
        return true;
    }
    return false;
}

bool PixelScan::NextRuns(std::vector<SpeckRun>& runs)
{
    runs.clear();
    if (row >= height) {
        return false;
    }
    searches.runs(rowStart, rowBytes, test, runs);
    NextRow();
    return true;
}

PointPtr PixelPointQueue::Pop()
{
    std::int32_t column = 0;
    std::int32_t row = 0;
    if (!scan.Next(column, row)) {
        return PointPtr();
    }
    if (poll && --untilPoll == 0) {
        untilPoll = kPointsPerPoll;
        poll();
    }
    // Each Point and its shared count are one block from the queue's pool;
    // the block goes back to the pool when the last handle is dropped.
    return std::allocate_shared<Point>(pointAllocator,
                                       Point{static_cast<double>(column), static_cast<double>(row)});
}

void PixelPointQueue::PollEvery(std::function<void()> poll)
{
    scan.PollBetweenBands(poll);
    this->poll = std::move(poll);
}
