// Arbitrary bytes through the PNG writer's compressor, cut into blocks: the
// stream must inflate, in zlib's strict inflater and in the PNG fast path's,
// to exactly the bytes given. Any difference, or a sanitizer report, is a
// finding. Replay one with: fuzz_run_deflate FILE
#include "RunDeflate.h"
#include "ZlibInflate.h"

#include "PngBytes.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    // The first byte gives the number of blocks, 1 to 8; the rest, shared
    // out among them, the data (each block at least one byte).
    const std::size_t dataSize = size - 1;
    const std::size_t blocks = std::min<std::size_t>(1 + data[0] % 8, dataSize);
    const std::uint8_t* bytes = data + 1;
    RunDeflate deflate;
    std::vector<std::uint8_t> stream;
    std::size_t at = 0;
    for (std::size_t block = 0; block < blocks; ++block) {
        const std::size_t end = block + 1 == blocks ? dataSize : dataSize * (block + 1) / blocks;
        deflate.AddBlock(bytes + at, end - at, block + 1 == blocks, stream);
        at = end;
    }
    const std::string expected(reinterpret_cast<const char*>(bytes), dataSize);
    std::string inflated;
    if (!InflatedByZlib(std::string(stream.begin(), stream.end()), inflated) || inflated != expected) {
        std::fprintf(stderr, "zlib does not inflate the stream to the bytes given\n");
        std::abort();
    }
    std::vector<std::uint8_t> fast(dataSize);
    if (!InflateZlibExactly(stream.data(), stream.size(), fast.data(), fast.size()) ||
        std::string(fast.begin(), fast.end()) != expected) {
        std::fprintf(stderr, "the fast path's inflater does not inflate the stream to the bytes given\n");
        std::abort();
    }
    return 0;
}
