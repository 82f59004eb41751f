#include "ImageRows.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
// Three-byte pixels are shuffled with SSSE3 where the processor has it,
// which the build does not assume: the function that uses it is compiled
// for it alone and called only after asking the processor.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define VELKAMO_SHUFFLED_THREES 1
#include <tmmintrin.h>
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

#if VELKAMO_SHUFFLED_THREES
// For each of the three 16-byte parts of eight pairs joined (48 bytes), the
// shuffles that pick its bytes out of the halves' first 16 bytes or their
// 16 bytes from the ninth on: byte p of the pairs is byte 3j + p % 6 of the
// even half (p % 6 < 3) or byte 3j + p % 6 - 3 of the odd one, j = p / 6.
struct ThreesShuffles {
    alignas(16) std::uint8_t even[3][16];
    alignas(16) std::uint8_t odd[3][16];
};

ThreesShuffles MakeThreesShuffles()
{
    // Where each part's bytes are read from in each half: 0 or 8.
    constexpr int kEvenFrom[3] = {0, 8, 8};
    constexpr int kOddFrom[3] = {0, 0, 8};
    ThreesShuffles shuffles{};
    for (int part = 0; part < 3; ++part) {
        for (int i = 0; i < 16; ++i) {
            const int p = 16 * part + i;
            const int pair = p / 6;
            const int within = p % 6;
            const bool fromEven = within < 3;
            const int source = 3 * pair + (fromEven ? within : within - 3);
            shuffles.even[part][i] = fromEven ? static_cast<std::uint8_t>(source - kEvenFrom[part]) : 0x80;
            shuffles.odd[part][i] = fromEven ? 0x80 : static_cast<std::uint8_t>(source - kOddFrom[part]);
        }
    }
    return shuffles;
}

// Eight pairs at a time: 24 bytes of each half read as two overlapping
// loads, 48 bytes written. The pairs left are the caller's.
__attribute__((target("ssse3"))) std::uint32_t ShuffleThrees(const std::uint8_t* even, const std::uint8_t* odd,
                                                              std::uint32_t pairs, std::uint8_t* out)
{
    static const ThreesShuffles shuffles = MakeThreesShuffles();
    __m128i evenShuffle[3];
    __m128i oddShuffle[3];
    for (int part = 0; part < 3; ++part) {
        evenShuffle[part] = _mm_load_si128(reinterpret_cast<const __m128i*>(shuffles.even[part]));
        oddShuffle[part] = _mm_load_si128(reinterpret_cast<const __m128i*>(shuffles.odd[part]));
    }
    std::uint32_t done = 0;
    for (; done + 8 <= pairs; done += 8) {
        const std::uint8_t* e = even + std::size_t{done} * 3;
        const std::uint8_t* o = odd + std::size_t{done} * 3;
        const __m128i e0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e));
        const __m128i e8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + 8));
        const __m128i o0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o));
        const __m128i o8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o + 8));
        std::uint8_t* at = out + std::size_t{done} * 6;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_or_si128(_mm_shuffle_epi8(e0, evenShuffle[0]),
                                                                      _mm_shuffle_epi8(o0, oddShuffle[0])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), _mm_or_si128(_mm_shuffle_epi8(e8, evenShuffle[1]),
                                                                           _mm_shuffle_epi8(o0, oddShuffle[1])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 32), _mm_or_si128(_mm_shuffle_epi8(e8, evenShuffle[2]),
                                                                           _mm_shuffle_epi8(o8, oddShuffle[2])));
    }
    return done;
}

bool HasSsse3()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}
#endif

// Three-byte pixels, two pairs at a time: eight bytes read from each half
// (two pixels and two bytes more) give the twelve bytes of the two pairs, as
// one word of eight bytes and one of four. The last pairs, whose words would
// be read past the rows, are left to the caller. Little-endian words.
std::uint32_t InterleaveThrees(const std::uint8_t* even, const std::uint8_t* odd, std::uint32_t pairs, std::uint8_t* out)
{
    std::uint32_t done = 0;
#if VELKAMO_SHUFFLED_THREES
    if (HasSsse3()) {
        done = ShuffleThrees(even, odd, pairs, out);
    }
#endif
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
