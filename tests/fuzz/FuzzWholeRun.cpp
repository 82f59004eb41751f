// Arbitrary bytes as the input file of a whole in-process run: load, scan,
// hull, drawing, save (to /dev/null, written in place) and report. Any
// sanitizer report, a run that ends in neither of its two shapes, a
// complete run whose point count owes anything to bytes that the file does
// not have, or a file that the loader's row route takes and that it saves
// otherwise than the whole route (other bytes, corners or point count), is
// a finding. Replay a finding with: fuzz_whole_run FILE
#include "DecoderGuard.h"
#include "FuzzInputFile.h"
#include "LoaderFixture.h"
#include "ToolOutput.h"
#include "VelkamoMain.h"

#include <stb_image.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// Larger images are skipped, so that a header claiming a huge image cannot
// make the fuzzer run out of memory or time; the tool's own limits are tested
// elsewhere.
constexpr long kMaxDecodedBytes = 1L << 16;

// A whole run on `input`, saved to /dev/null: its status and report.
int RunTool(const std::string& input, std::string& report)
{
    const char* argv[] = {"Velkamo", input.c_str(), "-o", "/dev/null"};
    std::ostringstream text;
    std::streambuf* const previous = std::cout.rdbuf(text.rdbuf());
    const int status = VelkamoMain(4, argv);
    std::cout.rdbuf(previous);
    report = text.str();
    return status;
}

// The "Points = " line of a complete run's report.
std::string PointsLine(const std::string& report)
{
    const auto start = report.find("\nPoints = ");
    return report.substr(start + 1, report.find('\n', start + 1) - start - 1);
}

// A file the row route takes is saved by it exactly as by the whole image.
void CompareRoutes(const std::string& input)
{
    const std::string rowsOutput = input + "-rows.png";
    const std::string wholeOutput = input + "-whole.png";
    PointLoader rows(input, rowsOutput);
    if (!rows.LoadRowByRow()) {
        return;
    }
    PointLoader whole(input, wholeOutput);
    whole.Load();
    const LoaderRun byRows = DrawAndSaveHull(rows, rowsOutput);
    const LoaderRun byWhole = DrawAndSaveHull(whole, wholeOutput);
    std::remove(rowsOutput.c_str());
    std::remove(wholeOutput.c_str());
    if (byRows.corners != byWhole.corners || byRows.points != byWhole.points || byRows.file != byWhole.file) {
        std::fprintf(stderr, "the row route gives %zu corners, %d points and %zu bytes; the whole image %zu, %d, %zu\n",
                     byRows.corners.size(), byRows.points, byRows.file.size(), byWhole.corners.size(),
                     byWhole.points, byWhole.file.size());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(INT32_MAX)) {
        return -1;
    }
    static const std::string input = FuzzInputPath("");
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    WriteFuzzInput(input, bytes.data(), bytes.size());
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
         width <= 0 || height <= 0 || static_cast<long>(width) * height > kMaxDecodedBytes ||
         static_cast<long>(width) * height * components > kMaxDecodedBytes)) {
        std::remove(input.c_str());
        return -1;  // not worth keeping in the corpus
    }
    std::string report;
    const int status = RunTool(input, report);
    const std::string problem = OutcomeProblem(status, -1, report);
    if (!problem.empty()) {
        std::fprintf(stderr, "run ended wrongly: %s\n", problem.c_str());
        std::abort();
    }
    // A file that holds its whole image gives the same points with anything
    // after it; one whose run took missing bytes for something does not.
    if (status == 0) {
        CompareRoutes(input);
        const std::string filled = bytes + std::string(1 << 16, '\x33');
        WriteFuzzInput(input, filled.data(), filled.size());
        std::string filledReport;
        const int filledStatus = RunTool(input, filledReport);
        if (filledStatus != 0 || PointsLine(filledReport) != PointsLine(report)) {
            std::fprintf(stderr, "run reported '%s'; with bytes after the file it ends:\n%s", PointsLine(report).c_str(),
                         filledReport.c_str());
            std::abort();
        }
    }
    std::remove(input.c_str());
    return 0;
}
