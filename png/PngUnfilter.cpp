#include "PngUnfilter.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VELKAMO_UNFILTER_SSE2 1
#endif

namespace {

enum Filter { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4, kAverageFirstRow = 5 };

// Four bytes at a time, each byte on its own (no carry between them): their
// sums modulo 256.
std::uint32_t AddBytes(std::uint32_t a, std::uint32_t b)
{
    return ((a & 0x7F7F7F7Fu) + (b & 0x7F7F7F7Fu)) ^ ((a ^ b) & 0x80808080u);
}

std::uint32_t Load32(const std::uint8_t* bytes)
{
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

void Store32(std::uint8_t* bytes, std::uint32_t value)
{
    std::memcpy(bytes, &value, sizeof value);
}

// The predictor of one byte: of left, up and upper left, the one nearest
// to left + up - upper left, ties to left and then up; both choices are
// made before either is taken, so that a compiler can use conditional
// moves where a picture's bytes would mispredict branches.
int Paeth(int left, int up, int upLeft)
{
    const int toLeft = std::abs(up - upLeft);
    const int toUp = std::abs(left - upLeft);
    const int toUpLeft = std::abs(left + up - 2 * upLeft);
    const int upOrUpLeft = toUp <= toUpLeft ? up : upLeft;
    return toLeft <= toUp && toLeft <= toUpLeft ? left : upOrUpLeft;
}

// The steps below go a pixel at a time for pixels of 3 and 4 bytes: each
// reads four bytes and writes four, the fourth of a 3-byte pixel belonging
// to the next one, which the next step writes again. The last pixel, whose
// fourth byte is past the row, is left to the byte loops; each returns
// where it stopped. `out` may lie before `in` in the same buffer (see
// UnfilterRow): a step reads its pixel's bytes before it writes.

#if VELKAMO_UNFILTER_SSE2
__m128i Load16(const std::uint8_t* bytes)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

bool SixteenZeros(const std::uint8_t* bytes)
{
    return _mm_movemask_epi8(_mm_cmpeq_epi8(Load16(bytes), _mm_setzero_si128())) == 0xFFFF;
}

bool FortyEightZeros(const std::uint8_t* bytes)
{
    const __m128i any = _mm_or_si128(_mm_or_si128(Load16(bytes), Load16(bytes + 16)), Load16(bytes + 32));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}

__m128i LoadPixel(const std::uint8_t* bytes)
{
    return _mm_cvtsi32_si128(static_cast<int>(Load32(bytes)));
}

void StorePixel(std::uint8_t* bytes, __m128i pixel)
{
    Store32(bytes, static_cast<std::uint32_t>(_mm_cvtsi128_si32(pixel)));
}

// Sub with SSE2. A run of 16 zero bytes and more (every white or flat area)
// repeats the pixel to its left: it is stored as that pixel's pattern, 48
// bytes a step (a whole number of pixels of 3 and of 4 bytes), then 16 at a
// time (5 pixels of 3 bytes and the first of the next, which the next step
// writes again). Elsewhere a group of 16 / Bpp pixels is added to the left
// pixel one after another in a vector register, without a test of each
// pixel, so that the stretches where zero and other bytes mix, at every
// stroke's edge, cost no mispredicted branches.
template <int Bpp>
std::size_t SubPixels(const std::uint8_t* in, std::uint8_t* out, std::size_t n)
{
    std::size_t i = Bpp;
    if (Bpp >= 3) {
        __m128i left = LoadPixel(out);
        while (i + 4 <= n) {
            if (i + 16 <= n && SixteenZeros(in + i)) {
                const std::uint32_t leftBytes = static_cast<std::uint32_t>(_mm_cvtsi128_si32(left));
                std::uint8_t pattern[50];
                for (int p = 0; p + Bpp <= 50; p += Bpp) {
                    std::memcpy(pattern + p, &leftBytes, Bpp);
                }
                const __m128i first = Load16(pattern);
                const __m128i second = Load16(pattern + 16);
                const __m128i third = Load16(pattern + 32);
                while (i + 48 <= n && FortyEightZeros(in + i)) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), first);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16), second);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 32), third);
                    i += 48;
                }
                constexpr std::size_t kStep = 16 / Bpp * Bpp;
                while (i + 16 <= n && SixteenZeros(in + i)) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), first);
                    i += kStep;
                }
                continue;
            }
            for (int k = 0; k < 16 / Bpp && i + 4 <= n; ++k, i += Bpp) {
                left = _mm_add_epi8(LoadPixel(in + i), left);
                StorePixel(out + i, left);
            }
        }
    }
    return i;
}
#else
// A pixel whose filtered bytes are all zero (every white or flat area of a
// Sub-filtered row) repeats the one to its left; the test skips the sum, so
// that a run of them goes at the pace of the stores.
template <int Bpp>
std::size_t SubPixels(const std::uint8_t* in, std::uint8_t* out, std::size_t n)
{
    std::size_t i = Bpp;
    if (Bpp >= 3) {
        // The bytes of the pixel itself, in the word's memory order.
        const std::uint8_t pixelMask[4] = {0xFF, 0xFF, 0xFF, Bpp == 4 ? std::uint8_t{0xFF} : std::uint8_t{0}};
        const std::uint32_t pixelBytes = Load32(pixelMask);
        std::uint32_t left = Load32(out);
        for (; i + 4 <= n; i += Bpp) {
            const std::uint32_t delta = Load32(in + i);
            if ((delta & pixelBytes) != 0) {
                left = AddBytes(delta, left);
            }
            Store32(out + i, left);
        }
    }
    return i;
}
#endif

// Up for every pixel size: 16 bytes at a time with SSE2, else 4.
std::size_t UpBytes(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* up, std::size_t n)
{
    std::size_t i = 0;
#if VELKAMO_UNFILTER_SSE2
    for (; i + 16 <= n; i += 16) {
        const __m128i sum = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), sum);
    }
#endif
    for (; i + 4 <= n; i += 4) {
        Store32(out + i, AddBytes(Load32(in + i), Load32(up + i)));
    }
    return i;
}

#if VELKAMO_UNFILTER_SSE2

template <int Bpp>
std::size_t AveragePixels(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* up, std::size_t n)
{
    std::size_t i = Bpp;
    if (Bpp >= 3) {
        // The rounded-up average less the bit that rounding added.
        const __m128i one = _mm_set1_epi8(1);
        __m128i left = LoadPixel(out);
        for (; i + 4 <= n; i += Bpp) {
            const __m128i above = LoadPixel(up + i);
            const __m128i odd = _mm_and_si128(_mm_xor_si128(above, left), one);
            const __m128i average = _mm_sub_epi8(_mm_avg_epu8(above, left), odd);
            left = _mm_add_epi8(LoadPixel(in + i), average);
            StorePixel(out + i, left);
        }
    }
    return i;
}

// Paeth on the pixel's bytes as 16-bit lanes. With k = up - upper left,
// the predictor as Paeth() picks it is, for k >= 0: left unless left lies
// strictly between upper left - 2k and up; there, upper left where
// 2 * left < 3 * upper left - up, else up; for k < 0 the same with every
// order turned round. So only comparisons of left with bounds from the row
// above, and a choice among in + left, in + up and in + upper left, lie on
// the chain from one pixel to the next. Where up equals upper left in
// every byte (a flat or white area) the predictor is left, as for Sub.
template <int Bpp>
std::size_t PaethPixels(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* up, std::size_t n)
{
    std::size_t i = Bpp;
    if (Bpp >= 3) {
        const std::uint8_t pixelMask[4] = {0xFF, 0xFF, 0xFF, Bpp == 4 ? std::uint8_t{0xFF} : std::uint8_t{0}};
        const std::uint32_t pixelBytes = Load32(pixelMask);
        const __m128i zero = _mm_setzero_si128();
        const __m128i lowByte = _mm_set1_epi16(0xFF);
        const __m128i one = _mm_set1_epi16(1);
        // The pixel to the left, as bytes and as 16-bit lanes.
        std::uint32_t leftBytes = Load32(out);
        __m128i left = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(leftBytes)), zero);
        const auto flatAbove = [&]() { return ((Load32(up + i) ^ Load32(up + i - Bpp)) & pixelBytes) == 0; };
        while (i + 4 <= n) {
            if (flatAbove()) {
                // A run of them as SubPixels goes, a zero pixel only stored.
                do {
                    const std::uint32_t delta = Load32(in + i);
                    if ((delta & pixelBytes) != 0) {
                        leftBytes = AddBytes(delta, leftBytes);
                    }
                    Store32(out + i, leftBytes);
                    i += Bpp;
                } while (i + 4 <= n && flatAbove());
                left = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(leftBytes)), zero);
                continue;
            }
            const __m128i filtered = _mm_unpacklo_epi8(LoadPixel(in + i), zero);
            const __m128i above = _mm_unpacklo_epi8(LoadPixel(up + i), zero);
            const __m128i upLeft = _mm_unpacklo_epi8(LoadPixel(up + i - Bpp), zero);
            const __m128i k = _mm_sub_epi16(above, upLeft);
            const __m128i negative = _mm_srai_epi16(k, 15);
            // Left is not the predictor strictly between the two bounds.
            const __m128i bound = _mm_sub_epi16(upLeft, _mm_add_epi16(k, k));
            const __m128i low = _mm_min_epi16(above, bound);
            const __m128i high = _mm_max_epi16(above, bound);
            // 2 * left < v (k >= 0) is left < (v + 1) >> 1; 2 * left > v
            // (k < 0) is left > v >> 1, which with every bit inverted is
            // ~left < ~(v >> 1).
            const __m128i v = _mm_sub_epi16(_mm_add_epi16(upLeft, upLeft), k);
            const __m128i half =
                _mm_xor_si128(_mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(v, one), negative), 1), negative);
            const __m128i withUp = _mm_and_si128(_mm_add_epi16(filtered, above), lowByte);
            const __m128i withUpLeft = _mm_and_si128(_mm_add_epi16(filtered, upLeft), lowByte);
            const __m128i withLeft = _mm_and_si128(_mm_add_epi16(filtered, left), lowByte);
            const __m128i pickUpLeft = _mm_cmpgt_epi16(half, _mm_xor_si128(left, negative));
            const __m128i notLeft = _mm_and_si128(_mm_cmpgt_epi16(left, low), _mm_cmpgt_epi16(high, left));
            const __m128i withOther =
                _mm_xor_si128(withUp, _mm_and_si128(_mm_xor_si128(withUp, withUpLeft), pickUpLeft));
            left = _mm_or_si128(_mm_andnot_si128(notLeft, withLeft), _mm_and_si128(notLeft, withOther));
            leftBytes = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(left, zero)));
            Store32(out + i, leftBytes);
            i += Bpp;
        }
    }
    return i;
}

#else

// Four bytes' averages, each rounded down.
std::uint32_t AverageBytes(std::uint32_t a, std::uint32_t b)
{
    return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu);
}

template <int Bpp>
std::size_t AveragePixels(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* up, std::size_t n)
{
    std::size_t i = Bpp;
    if (Bpp >= 3) {
        std::uint32_t left = Load32(out);
        for (; i + 4 <= n; i += Bpp) {
            left = AddBytes(Load32(in + i), AverageBytes(Load32(up + i), left));
            Store32(out + i, left);
        }
    }
    return i;
}

template <int Bpp>
std::size_t PaethPixels(const std::uint8_t*, std::uint8_t*, const std::uint8_t*, std::size_t)
{
    return Bpp;
}

#endif

// One row's bytes, `n` of them with `Bpp` a pixel, from `in` (filtered) to
// `out` (the row above at `up`). `out` may lie before `in` in the same
// buffer: each byte is read before any byte at or after it is written.
template <int Bpp>
void UnfilterRow(int filter, const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* up, std::size_t n)
{
    switch (filter) {
    case kNone:
        std::memmove(out, in, n);
        return;
    case kSub:
        for (std::size_t i = 0; i < Bpp; ++i) {
            out[i] = in[i];
        }
        for (std::size_t i = SubPixels<Bpp>(in, out, n); i < n; ++i) {
            out[i] = static_cast<std::uint8_t>(in[i] + out[i - Bpp]);
        }
        return;
    case kUp:
        for (std::size_t i = UpBytes(in, out, up, n); i < n; ++i) {
            out[i] = static_cast<std::uint8_t>(in[i] + up[i]);
        }
        return;
    case kAverage:
        for (std::size_t i = 0; i < Bpp; ++i) {
            out[i] = static_cast<std::uint8_t>(in[i] + (up[i] >> 1));
        }
        for (std::size_t i = AveragePixels<Bpp>(in, out, up, n); i < n; ++i) {
            out[i] = static_cast<std::uint8_t>(in[i] + ((up[i] + out[i - Bpp]) >> 1));
        }
        return;
    case kPaeth:
        for (std::size_t i = 0; i < Bpp; ++i) {
            out[i] = static_cast<std::uint8_t>(in[i] + up[i]);
        }
        for (std::size_t i = PaethPixels<Bpp>(in, out, up, n); i < n; ++i) {
            out[i] = static_cast<std::uint8_t>(in[i] + Paeth(out[i - Bpp], up[i], up[i - Bpp]));
        }
        return;
    case kAverageFirstRow:
        for (std::size_t i = 0; i < Bpp; ++i) {
            out[i] = in[i];
        }
        for (std::size_t i = Bpp; i < n; ++i) {
            out[i] = static_cast<std::uint8_t>(in[i] + (out[i - Bpp] >> 1));
        }
        return;
    default:
        return;
    }
}

// One row from its filter byte at `in`; `up` is null for the first row,
// which has no row above: Up is None there, Average takes only the left
// half, Paeth is Sub.
template <int Bpp>
bool UnfilterFilteredRow(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* up, std::size_t rowBytes)
{
    static constexpr int kFirstRow[5] = {kNone, kSub, kNone, kAverageFirstRow, kSub};
    const int filter = *in++;
    if (filter > kPaeth) {
        return false;
    }
    if (up == nullptr) {
        UnfilterRow<Bpp>(kFirstRow[filter], in, out, nullptr, rowBytes);
    } else {
        UnfilterRow<Bpp>(filter, in, out, up, rowBytes);
    }
    return true;
}

template <int Bpp>
bool Unfilter(std::uint8_t* image, std::size_t rowBytes, std::uint32_t height)
{
    for (std::size_t row = 0; row < height; ++row) {
        std::uint8_t* out = image + row * rowBytes;
        if (!UnfilterFilteredRow<Bpp>(image + row * (rowBytes + 1), out, row == 0 ? nullptr : out - rowBytes,
                                      rowBytes)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool UnfilterOneRow(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* up, std::size_t rowBytes,
                    int channels)
{
    switch (channels) {
    case 1: return UnfilterFilteredRow<1>(in, out, up, rowBytes);
    case 2: return UnfilterFilteredRow<2>(in, out, up, rowBytes);
    case 3: return UnfilterFilteredRow<3>(in, out, up, rowBytes);
    default: return UnfilterFilteredRow<4>(in, out, up, rowBytes);
    }
}

bool UnfilterImage(std::uint8_t* image, std::size_t rowBytes, std::uint32_t height, int channels)
{
    switch (channels) {
    case 1: return Unfilter<1>(image, rowBytes, height);
    case 2: return Unfilter<2>(image, rowBytes, height);
    case 3: return Unfilter<3>(image, rowBytes, height);
    default: return Unfilter<4>(image, rowBytes, height);
    }
}
