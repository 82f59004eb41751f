// Arbitrary bytes through the project's JPEG decoder and the codec
// library's: whenever the project's decoder takes a file, the library must
// decode it too, to the same width, height, components and pixels, and
// DecodeImage on the file must give the same again; the row-by-row decode
// (JpegRows) must give the whole decode's rows however often it runs. A
// decline is always fine: the library then decodes the file as before. Any
// difference, or a sanitizer report, is a finding. Replay one with:
// fuzz_jpeg_decode FILE
#include "FuzzImageChecks.h"
#include "FuzzInputFile.h"
#include "GatheredRows.h"
#include "ImageCodec.h"
#include "JpegDecoder.h"

#include <stb_image.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Larger images are skipped, so that a header claiming a huge image cannot
// make the fuzzer run out of memory or time.
constexpr std::int64_t kMaxPixels = 1 << 18;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    JpegRows file;
    if (!file.Open(data, size)) {
        return 0;
    }
    if (std::int64_t{file.Width()} * file.Height() > kMaxPixels) {
        return -1;  // not worth keeping in the corpus
    }
    std::int32_t width = 0, height = 0, components = 0;
    const Pixels ours(DecodeJpeg(data, size, width, height, components));
    GatheredRows first;
    GatheredRows second;
    const bool rowsTaken = file.Decode(first);
    if (rowsTaken != (ours != nullptr) || file.Decode(second) != rowsTaken || second.rows != first.rows) {
        Fail("the row-by-row decode takes, declines or gives otherwise than the whole one");
    }
    if (!ours) {
        return 0;
    }
    ExpectSame(ours.get(), width, height, components, reinterpret_cast<const std::uint8_t*>(first.rows.data()),
               first.width,
               static_cast<int>(first.rows.size() / (static_cast<std::size_t>(first.width) * first.components)),
               first.components,
               "the row-by-row decode gave another image");

    int w = 0, h = 0, c = 0;
    const Pixels library(stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &c, 0));
    if (!library) {
        std::fprintf(stderr, "the library refuses it: %s\n", stbi_failure_reason());
        Fail("the project's decoder decoded a file that the library refuses");
    }
    ExpectSame(library.get(), w, h, c, ours.get(), width, height, components,
               "the project's decoder's image differs from the library's");

    static const std::string path = FuzzInputPath("jpeg-");
    WriteFuzzInput(path, data, size);
    std::int32_t toolWidth = 0, toolHeight = 0, toolComponents = 0;
    const Pixels tool(DecodeImage(path, toolWidth, toolHeight, toolComponents));
    std::remove(path.c_str());
    // DecodeImage may refuse the file before any decoder sees it; what it
    // gives must be the library's image.
    if (tool) {
        ExpectSame(library.get(), w, h, c, tool.get(), toolWidth, toolHeight, toolComponents,
                   "DecodeImage's image differs from the library's");
    }
    return 0;
}
