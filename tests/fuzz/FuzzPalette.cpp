// Arbitrary bytes (seeded with paletted BMPs for fuzz_bmp_palette, with
// paletted PNGs of every bit depth, interlaced or not, for fuzz_png_palette)
// decoded twice with DecodeImage, after the stack the decoder runs on has
// been filled with 0x00 and then with 0xFF: the outcome (the failure
// reason, or the size, components and pixels) must be the same. The decoder
// keeps a BMP's and a PNG's palette in stack memory that it fills only as
// far as the file's entries go, so a pixel that took its colour from an
// unset entry would show here, where the sanitizers see nothing. Replay a
// finding with: fuzz_bmp_palette FILE (or fuzz_png_palette FILE)
#include "DecoderGuard.h"
#include "FuzzInputFile.h"
#include "StackFilledDecode.h"

#include <stb_image.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Larger images are skipped, so that a header claiming a huge image cannot
// make the fuzzer run out of memory or time.
constexpr long kMaxPixels = 1L << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(INT32_MAX)) {
        return -1;
    }
    // The size comes from the tests' own copy of the decoder, which has the
    // header faults that the tool checks for: files the tool refuses for
    // them are decoded whatever size they claim (they fail before any
    // allocation). A top-down BMP's height comes out negative.
    int width = 0;
    int height = 0;
    int components = 0;
    if (DecoderRefusal(data, size) == nullptr &&
        stbi_info_from_memory(data, static_cast<int>(size), &width, &height, &components) != 0 &&
        static_cast<long>(width) * std::abs(height) > kMaxPixels) {
        return -1;  // not worth keeping in the corpus
    }
    static const std::string input = FuzzInputPath("palette-");
    WriteFuzzInput(input, data, size);
    const StackFilledDecode zeros = DecodeAfterFillingTheStack(input, 0x00);
    const StackFilledDecode ones = DecodeAfterFillingTheStack(input, 0xFF);
    std::remove(input.c_str());
    if (!(zeros == ones)) {
        std::fprintf(stderr, "the outcome depends on what the stack held: '%s' %dx%dx%d, then '%s' %dx%dx%d\n",
                     zeros.reason.c_str(), zeros.width, zeros.height, zeros.components, ones.reason.c_str(), ones.width,
                     ones.height, ones.components);
        std::abort();
    }
    return 0;
}
