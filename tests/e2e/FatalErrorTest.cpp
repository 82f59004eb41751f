// Runs that fail after the command line was accepted: the input cannot be
// read or decoded, or the output cannot be written.
#include "ImageFiles.h"
#include "TempDir.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A small valid PNG with a non-empty hull, as bytes.
std::string ValidPng()
{
    // The image is encoded in a folder of its own, so the caller's working folder receives nothing
    // but what the caller writes there.
    TempDir scratch;
    WriteImageFile(scratch.File("valid.png"), ImageFormat::Png, ImageFromArt({"....", ".##.", "...."}, 3));
    return ReadBytes(scratch.File("valid.png"));
}

class E2eFatalError : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(E2eFatalError, MissingInputReportsCantFopenBeforeAnyTiming)
{
    const ProcessResult result = RunTool({dir.File("absent.png"), "-o", dir.File("out.png")});
    EXPECT_EQ(result.exitStatus, kFailureStatus);
    EXPECT_EQ(result.out, kCantFopenLine);
    EXPECT_EQ(result.err, "");
    // An empty folder shows that the failed run created no output, not even an empty one.
    EXPECT_TRUE(FileNames(dir.Path()).empty());
}

// The name becomes part of the test's name, so it has to be unique in the table and made of
// letters, digits or underscores.
struct UndecodableCase {
    const char* name;
    // Creates the input at the given path.
    std::function<void(const std::string&)> make;
    // The decoder's reason, when this release of the decoder is known to give
    // a particular one; empty when any non-empty reason will do.
    std::string reason;
};

void PrintTo(const UndecodableCase& c, std::ostream* out)
{
    *out << c.name;
}

// The base fixture is already a ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class E2eUndecodableInput : public E2eFatalError,
                            public ::testing::WithParamInterface<UndecodableCase> {};

TEST_P(E2eUndecodableInput, ReportsTheDecoderReasonOnOneLine)
{
    // The path has no extension, so nothing in the name hints at a format. Depending on the case,
    // a file or a folder is created there.
    const std::string input = dir.File("input");
    GetParam().make(input);
    const ProcessResult result = RunTool({input, "-o", dir.File("out.png")});

    EXPECT_EQ(result.exitStatus, kFailureStatus);
    EXPECT_EQ(result.err, "");
    const auto lines = PrintedLines(result.out);
    // This has to stop the test on failure, since lines[0] is read next. A count of one also rules
    // out timing lines and a reason that spills onto a second line.
    ASSERT_EQ(lines.size(), 1u) << result.out;
    // The prefix must match before it is cut off: substr throws when the line is shorter than the
    // position it is given.
    ASSERT_EQ(lines[0].compare(0, kLoadErrorPrefix.size(), kLoadErrorPrefix), 0) << lines[0];
    const std::string reason = lines[0].substr(kLoadErrorPrefix.size());
    EXPECT_FALSE(reason.empty());
    if (!GetParam().reason.empty()) {
        EXPECT_EQ(reason, GetParam().reason);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.png")));
}

// TruncatedPng keeps 40 bytes: the 8-byte signature, the 25-byte IHDR chunk and 7 bytes of the
// next chunk, so the header is whole but no pixel data follows.
INSTANTIATE_TEST_SUITE_P(
    Inputs, E2eUndecodableInput,
    ::testing::Values(
        UndecodableCase{"TextFile",
                        [](const std::string& path) {
                            WriteBytes(path, "These lines are plain text,\nnot an image.\n");
                        },
                        "unknown image type"},
        UndecodableCase{"EmptyFile", [](const std::string& path) { WriteBytes(path, ""); }, ""},
        UndecodableCase{"TruncatedPng",
                        [](const std::string& path) { WriteBytes(path, ValidPng().substr(0, 40)); },
                        ""},
        UndecodableCase{"Folder",
                        [](const std::string& path) { std::filesystem::create_directory(path); },
                        ""}),
    [](const ::testing::TestParamInfo<UndecodableCase>& info) { return std::string(info.param.name); });

// The output path is computed by a function because the table is built before any fixture, and so
// any working folder, exists.
struct UnwritableCase {
    const char* name;
    // Prepares the working folder and gives the output path inside it.
    std::function<std::string(const TempDir&)> outputPath;
};

void PrintTo(const UnwritableCase& c, std::ostream* out)
{
    *out << c.name;
}

class E2eUnwritableOutput : public E2eFatalError,
                            public ::testing::WithParamInterface<UnwritableCase> {};

// The input is valid here, so loading and the hull search both finish and print their timings;
// only the save fails, and no point counts follow.
TEST_P(E2eUnwritableOutput, ReportsTheSaveErrorAfterTwoTimingLines)
{
    const std::string input = dir.File("in.png");
    WriteBytes(input, ValidPng());
    // outputPath runs while the argument list is built, so any folder it creates is in place
    // before the tool starts.
    const ProcessResult result = RunTool({input, "-o", GetParam().outputPath(dir)});

    EXPECT_EQ(result.exitStatus, kFailureStatus);
    EXPECT_EQ(result.err, "");
    const auto lines = PrintedLines(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out;
    EXPECT_TRUE(IsTickLine(lines[0], "Loading the file")) << lines[0];
    EXPECT_TRUE(IsTickLine(lines[1], "FindHull")) << lines[1];
    // The split line has lost its line end while kSaveErrorLine includes one, so it is added back
    // before comparing.
    EXPECT_EQ(lines[2] + kLineEnd, kSaveErrorLine);
}

// The two cases fail differently: in one the parent folder is absent, in the other the parent
// exists but the path itself is already a folder and cannot be opened as a file.
INSTANTIATE_TEST_SUITE_P(
    Outputs, E2eUnwritableOutput,
    ::testing::Values(
        UnwritableCase{"InMissingFolder",
                       [](const TempDir& d) { return d.File("no-such-folder/out.png"); }},
        UnwritableCase{"IsAFolder",
                       [](const TempDir& d) {
                           std::filesystem::create_directory(d.File("taken"));
                           return d.File("taken");
                       }}),
    [](const ::testing::TestParamInfo<UnwritableCase>& info) { return std::string(info.param.name); });

}  // namespace
