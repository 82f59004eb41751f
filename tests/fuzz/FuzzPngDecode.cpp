// Arbitrary bytes through the PNG fast path and the codec library's decoder:
// whenever the fast path decodes a file, the library must decode it too, to
// the same width, height, components and pixels; the fast path must give
// the same from bytes it may take over as from bytes it only reads (and
// find the same palette index without an entry, when it refuses one); its
// row-by-row form (DecodeCommonPngRows) must take and decline the same
// bytes, with the same rows and the same palette finding, also for a sink
// that takes rows in any order (each row once); and DecodeImage
// on the file must give it as well. Any difference, or a
// sanitizer report, is a finding. Replay one with: fuzz_png_decode FILE
#include "ImageCodec.h"
#include "FuzzImageChecks.h"
#include "FuzzInputFile.h"
#include "GatheredRows.h"
#include "PngDecoder.h"
#include "ScatteredRows.h"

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
constexpr std::uint64_t kMaxPixels = 1u << 16;

std::uint32_t BigEndian32(const std::uint8_t* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!MayBeCommonPng(data, size) || std::uint64_t{BigEndian32(data + 16)} * BigEndian32(data + 20) > kMaxPixels) {
        return -1;  // not worth keeping in the corpus
    }
    std::int32_t width = 0, height = 0, components = 0;
    bool fastNoEntry = false;
    const Pixels fast(DecodeCommonPng(data, size, width, height, components, &fastNoEntry));

    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size]);
    std::memcpy(copy.get(), data, size);
    std::int32_t ownedWidth = 0, ownedHeight = 0, ownedComponents = 0;
    bool ownedNoEntry = false;
    const Pixels owned(DecodeCommonPng(std::move(copy), size, ownedWidth, ownedHeight, ownedComponents, &ownedNoEntry));
    if (fastNoEntry != ownedNoEntry || (fastNoEntry && fast)) {
        Fail("the two forms of the fast path differ on a palette index without an entry");
    }
    GatheredRows rows;
    bool rowsNoEntry = false;
    const bool rowsTaken = DecodeCommonPngRows(data, size, rows, &rowsNoEntry);
    if (rowsTaken != (fast != nullptr) || rowsNoEntry != fastNoEntry) {
        Fail("the row-by-row decode takes or declines otherwise than the whole one");
    }
    std::unique_ptr<std::uint8_t[]> rowsCopy(new std::uint8_t[size]);
    std::memcpy(rowsCopy.get(), data, size);
    GatheredRows ownedRows;
    bool ownedRowsNoEntry = false;
    if (DecodeCommonPngRows(std::move(rowsCopy), size, ownedRows, &ownedRowsNoEntry) != rowsTaken ||
        ownedRowsNoEntry != rowsNoEntry || ownedRows.rows != rows.rows) {
        Fail("the row-by-row decode differs on bytes it may rearrange");
    }
    ScatteredRows scattered;
    bool scatteredNoEntry = false;
    if (DecodeCommonPngRows(data, size, scattered, &scatteredNoEntry) != rowsTaken || scatteredNoEntry != rowsNoEntry ||
        (rowsTaken && (!scattered.Fault().empty() || scattered.rows != rows.rows))) {
        Fail("the row-by-row decode in any order differs from the one in order");
    }
    if (rowsTaken) {
        ExpectSame(fast.get(), width, height, components, reinterpret_cast<const std::uint8_t*>(rows.rows.data()),
                   rows.width, rows.height, rows.components, "the row-by-row decode gave another image");
        if (rows.rows.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                                    static_cast<std::size_t>(components)) {
            Fail("the row-by-row decode gave another number of rows");
        }
    }
    if (!fast) {
        if (owned) {
            Fail("the fast path took the bytes it may take over, not the same bytes to read");
        }
        return 0;
    }
    ExpectSame(fast.get(), width, height, components, owned.get(), ownedWidth, ownedHeight, ownedComponents,
               "the fast path gave another image from bytes it may take over");

    int w = 0, h = 0, c = 0;
    const Pixels library(stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &c, 0));
    if (!library) {
        std::fprintf(stderr, "the library refuses it: %s\n", stbi_failure_reason());
        Fail("the fast path decoded a file that the library refuses");
    }
    ExpectSame(library.get(), w, h, c, fast.get(), width, height, components,
               "the fast path's image differs from the library's");

    static const std::string path = FuzzInputPath("png-");
    WriteFuzzInput(path, data, size);
    std::int32_t toolWidth = 0, toolHeight = 0, toolComponents = 0;
    const Pixels tool(DecodeImage(path, toolWidth, toolHeight, toolComponents));
    std::remove(path.c_str());
    ExpectSame(library.get(), w, h, c, tool.get(), toolWidth, toolHeight, toolComponents,
               "DecodeImage's image differs from the library's");
    return 0;
}
