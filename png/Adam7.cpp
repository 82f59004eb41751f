#include "Adam7.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

const Adam7Step kAdam7[kAdam7Passes] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

Adam7Pass Adam7PassOf(int pass, std::uint32_t width, std::uint32_t height)
{
    const Adam7Step& step = kAdam7[pass];
    Adam7Pass size;
    size.width = width > step.x ? (width - step.x + step.dx - 1) / step.dx : 0;
    size.height = height > step.y ? (height - step.y + step.dy - 1) / step.dy : 0;
    return size;
}

std::uint64_t Adam7InflatedSize(std::uint32_t width, std::uint32_t height, int channels)
{
    std::uint64_t size = 0;
    for (int pass = 0; pass < kAdam7Passes; ++pass) {
        const Adam7Pass rows = Adam7PassOf(pass, width, height);
        if (!rows.Empty()) {
            size += (std::uint64_t{rows.width} * static_cast<std::uint64_t>(channels) + 1) * rows.height;
        }
    }
    return size;
}

namespace {

// A pixel's bytes at a time, their count known to the compiler, so that
// each copy is one or two moves.
template <int kChannels>
void Place(const std::uint8_t* pixels, std::uint32_t count, std::uint8_t* out, std::uint32_t dx)
{
    const std::size_t stride = std::size_t{dx} * kChannels;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::memcpy(out, pixels, kChannels);
        pixels += kChannels;
        out += stride;
    }
}

// Three-byte pixels of the first five passes, which hold only even columns:
// each written as a word whose fourth byte falls on the
// odd column after it, which the sixth pass writes later. The last pixel,
// whose next column may be past the row, is written as three bytes.
void PlaceEvenColumns3(const std::uint8_t* pixels, std::uint32_t count, std::uint8_t* out, std::uint32_t dx)
{
    const std::size_t stride = std::size_t{dx} * 3;
    for (std::uint32_t i = 1; i < count; ++i) {
        std::uint32_t word;
        std::memcpy(&word, pixels, sizeof word);
        std::memcpy(out, &word, sizeof word);
        pixels += 3;
        out += stride;
    }
    std::memcpy(out, pixels, 3);
}

// Whole pixels of 1, 2 or 4 bytes, 16 bytes of each half at a time: the
// even and odd columns' bytes interleaved a pixel at a time.
template <int kChannels>
std::uint32_t InterleaveWords(const std::uint8_t* even, const std::uint8_t* odd, std::uint32_t pairs, std::uint8_t* out)
{
    std::uint32_t done = 0;
#if defined(__SSE2__) || defined(_M_X64)
    constexpr std::uint32_t kStep = 16 / kChannels;
    for (; done + kStep <= pairs; done += kStep) {
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(even + std::size_t{done} * kChannels));
        const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(odd + std::size_t{done} * kChannels));
        __m128i low;
        __m128i high;
        if (kChannels == 1) {
            low = _mm_unpacklo_epi8(e, o);
            high = _mm_unpackhi_epi8(e, o);
        } else if (kChannels == 2) {
            low = _mm_unpacklo_epi16(e, o);
            high = _mm_unpackhi_epi16(e, o);
        } else {
            low = _mm_unpacklo_epi32(e, o);
            high = _mm_unpackhi_epi32(e, o);
        }
        std::uint8_t* at = out + std::size_t{done} * 2 * kChannels;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), high);
    }
#else
    (void)even;
    (void)odd;
    (void)pairs;
    (void)out;
#endif
    return done;
}

// Three-byte pixels, two pairs at a time: eight bytes read from each half
// (two pixels and two bytes more) give the twelve bytes of the two pairs, as
// one word of eight bytes and one of four. The last pairs, whose words would
// be read past the rows, are left to the caller. Little-endian words.
std::uint32_t InterleaveThrees(const std::uint8_t* even, const std::uint8_t* odd, std::uint32_t pairs, std::uint8_t* out)
{
    std::uint32_t done = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    pairs = 0;
#endif
    for (; done + 3 <= pairs; done += 2) {
        std::uint64_t e;
        std::uint64_t o;
        std::memcpy(&e, even + std::size_t{done} * 3, sizeof e);
        std::memcpy(&o, odd + std::size_t{done} * 3, sizeof o);
        const std::uint64_t low = (e & 0xFFFFFF) | (o & 0xFFFFFF) << 24 | (e >> 24 & 0xFFFF) << 48;
        const auto high = static_cast<std::uint32_t>((e >> 40 & 0xFF) | (o >> 24 & 0xFFFFFF) << 8);
        std::uint8_t* at = out + std::size_t{done} * 6;
        std::memcpy(at, &low, sizeof low);
        std::memcpy(at + 8, &high, sizeof high);
    }
    return done;
}

template <int kChannels>
void Interleave(const std::uint8_t* even, const std::uint8_t* odd, std::uint32_t width, std::uint8_t* out)
{
    const std::uint32_t pairs = width / 2;
    std::uint32_t done = kChannels == 3 ? InterleaveThrees(even, odd, pairs, out)
                                        : InterleaveWords<kChannels>(even, odd, pairs, out);
    for (; done < pairs; ++done) {
        std::memcpy(out + std::size_t{done} * 2 * kChannels, even + std::size_t{done} * kChannels, kChannels);
        std::memcpy(out + (std::size_t{done} * 2 + 1) * kChannels, odd + std::size_t{done} * kChannels, kChannels);
    }
    if (width % 2 != 0) {
        std::memcpy(out + std::size_t{pairs} * 2 * kChannels, even + std::size_t{pairs} * kChannels, kChannels);
    }
}

}  // namespace

void PlaceAdam7Pixels(const std::uint8_t* pixels, std::uint32_t count, int channels, std::uint32_t dx, bool nextLater,
                      std::uint8_t* out)
{
    if (count == 0) {
        return;
    }
    if (dx == 1) {
        std::memcpy(out, pixels, std::size_t{count} * static_cast<std::size_t>(channels));
        return;
    }
    switch (channels) {
    case 1: Place<1>(pixels, count, out, dx); break;
    case 2: Place<2>(pixels, count, out, dx); break;
    case 3:
        if (nextLater) {
            PlaceEvenColumns3(pixels, count, out, dx);
        } else {
            Place<3>(pixels, count, out, dx);
        }
        break;
    default: Place<4>(pixels, count, out, dx); break;
    }
}

void PlaceAdam7Row(int pass, const std::uint8_t* pixels, std::uint32_t count, int channels, std::uint8_t* imageRow)
{
    const Adam7Step& step = kAdam7[pass];
    PlaceAdam7Pixels(pixels, count, channels, step.dx, step.x % 2 == 0,
                     imageRow + std::size_t{step.x} * static_cast<std::size_t>(channels));
}

void InterleaveAdam7Columns(const std::uint8_t* even, const std::uint8_t* odd, std::uint32_t width, int channels,
                            std::uint8_t* out)
{
    switch (channels) {
    case 1: Interleave<1>(even, odd, width, out); break;
    case 2: Interleave<2>(even, odd, width, out); break;
    case 3: Interleave<3>(even, odd, width, out); break;
    default: Interleave<4>(even, odd, width, out); break;
    }
}
