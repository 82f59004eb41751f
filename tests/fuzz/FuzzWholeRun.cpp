// Arbitrary bytes as the input file of a whole in-process run: load, scan,
// hull, drawing, save (to /dev/null, written in place) and report. Any
// sanitizer report, a run that ends in neither of its two shapes, or a
// complete run whose point count owes anything to bytes that the file does
// not have, is a finding. Replay a finding with: fuzz_whole_run FILE
#include "DecoderGuard.h"
#include "ToolOutput.h"
#include "VelkamoMain.h"

#include <stb_image.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Larger images are skipped, so that a header claiming a huge image cannot
// make the fuzzer run out of memory or time; the tool's own limits are tested
// elsewhere.
constexpr long kMaxDecodedBytes = 1L << 16;

std::string InputPath()
{
    static const std::string path = [] {
        const char* folder = std::getenv("TMPDIR");
        return std::string(folder != nullptr ? folder : "/tmp") + "/velkamo-fuzz-" + std::to_string(getpid());
    }();
    return path;
}

// The non-white pixels of the input decoded with many bytes of a filling
// after it, by the tool's white rule; -1 when that does not decode. A file
// that holds its whole image decodes the same with anything after it, so
// the count must be the one the tool reported.
long PointsWithFilling(const std::uint8_t* data, std::size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    bytes.append(1 << 16, '\x33');
    int width = 0;
    int height = 0;
    int components = 0;
    const std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &width,
                              &height, &components, 0),
        stbi_image_free);
    if (!pixels) {
        return -1;
    }
    const int tested = components >= 3 ? 3 : 1;
    long points = 0;
    for (long i = 0; i < static_cast<long>(width) * height; ++i) {
        const stbi_uc* pixel = pixels.get() + i * components;
        points += std::memcmp(pixel, "\xFF\xFF\xFF", static_cast<std::size_t>(tested)) != 0;
    }
    return points;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(INT32_MAX)) {
        return -1;
    }
    const std::string input = InputPath();
    {
        std::ofstream file(input, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // The size check uses the tests' own copy of the decoder, which has the
    // header faults that the tool checks for: files that the tool refuses
    // for them skip the size check. It reads the header only, and the header
    // reader does not always agree with the decoder: for a top-down BMP it
    // gives the height negative, which the decoder takes as its size. So a
    // size that is not positive is skipped too.
    int width = 0;
    int height = 0;
    int components = 0;
    if (DecoderRefusal(data, size) == nullptr &&
        (stbi_info_from_memory(data, static_cast<int>(size), &width, &height, &components) == 0 ||
         width <= 0 || height <= 0 || static_cast<long>(width) * height * components > kMaxDecodedBytes)) {
        std::remove(input.c_str());
        return -1;  // not worth keeping in the corpus
    }
    const char* argv[] = {"Velkamo", input.c_str(), "-o", "/dev/null"};
    std::ostringstream report;
    std::streambuf* const previous = std::cout.rdbuf(report.rdbuf());
    const int status = VelkamoMain(4, argv);
    std::cout.rdbuf(previous);
    std::remove(input.c_str());

    const std::string problem = OutcomeProblem(status, -1, report.str());
    if (!problem.empty()) {
        std::fprintf(stderr, "run ended wrongly: %s\n", problem.c_str());
        std::abort();
    }
    if (status == 0) {
        const std::string text = report.str();
        const std::string label = "Points = ";
        const long reported = std::stol(text.substr(text.find(label) + label.size()));
        const long filled = PointsWithFilling(data, size);
        if (filled != reported) {
            std::fprintf(stderr, "run reported %ld points; with bytes after the file it has %ld\n", reported, filled);
            std::abort();
        }
    }
    return 0;
}
