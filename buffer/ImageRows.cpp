#include "ImageRows.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace {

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

void JoinColumnHalves(const std::uint8_t* even, const std::uint8_t* odd, std::int32_t width, std::int32_t components,
                      std::uint8_t* out)
{
    const auto columns = static_cast<std::uint32_t>(width);
    switch (components) {
    case 1: Interleave<1>(even, odd, columns, out); break;
    case 2: Interleave<2>(even, odd, columns, out); break;
    case 3: Interleave<3>(even, odd, columns, out); break;
    default: Interleave<4>(even, odd, columns, out); break;
    }
}
