// Every truncation of a small PNG, JPEG and GIF, run in-process through the
// whole program: each must end with the five report lines and status 0, or
// one "Fatal error: " line and status -1. In the sanitizer build any read
// outside a buffer on the way fails the test. The end-to-end tests run a
// sample of the same lengths as separate processes.
#include "CapturedOutput.h"
#include "HostileInputs.h"
#include "TempDir.h"
#include "ToolOutput.h"
#include "VelkamoMain.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class TruncatedInput : public ::testing::TestWithParam<ImageFormat> {};

TEST_P(TruncatedInput, EveryLengthEndsInOneReportOrOneFatalLine)
{
    const std::string whole = SmallImageBytes(GetParam());
    TempDir dir;
    const std::string input = dir.File("input");
    const std::string output = dir.File("out.png");
    const char* argv[] = {"Velkamo", input.c_str(), "-o", output.c_str()};
    int completed = 0;
    for (std::size_t length = 0; length < whole.size(); ++length) {
        WriteBytes(input, whole.substr(0, length));
        int status = 0;
        std::string text;
        {
            CapturedOutput captured;
            status = VelkamoMain(4, argv);
            text = captured.Text();
        }
        EXPECT_EQ(OutcomeProblem(status, -1, text), "") << "cut to " << length << " of " << whole.size() << " bytes";
        completed += status == 0;
    }
    // Most cuts fail to decode; the whole file, tried last, must not.
    WriteBytes(input, whole);
    CapturedOutput captured;
    EXPECT_EQ(VelkamoMain(4, argv), 0);
    RecordProperty("completedTruncations", completed);
}

INSTANTIATE_TEST_SUITE_P(Formats, TruncatedInput,
                         ::testing::Values(ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::Gif),
                         [](const ::testing::TestParamInfo<ImageFormat>& info) {
                             return std::string(FileExtension(info.param) + 1);
                         });

}  // namespace
