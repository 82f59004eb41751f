// The command line: argument count, finding "-o", and where input and output
// may stand.
#include "ImageFiles.h"
#include "TempDir.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A working folder holding one small valid input, "in.png", whose hull is a
// 3 x 3 square with a black centre.
class E2eCommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        input = ImageFromArt({".....", ".###.", ".###.", ".###.", "....."}, 3);
        WriteImageFile(dir.File("in.png"), ImageFormat::Png, input);
    }

    // Runs the tool inside the working folder.
    ProcessResult Run(const std::vector<std::string>& arguments) const
    {
        return RunTool(arguments, dir.Path().string());
    }

    TempDir dir;
    Image input;
};

struct ArgumentCase {
    const char* name;
    std::vector<std::string> arguments;
};

void PrintTo(const ArgumentCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string CaseName(const ::testing::TestParamInfo<ArgumentCase>& info)
{
    return info.param.name;
}

class E2eUsage : public E2eCommandLine, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(E2eUsage, PrintsOnlyTheUsageAndWritesNothing)
{
    const ProcessResult result = Run(GetParam().arguments);
    EXPECT_EQ(result.exitStatus, kFailureStatus);
    EXPECT_EQ(result.out, kPrintedUsage);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(FileNames(dir.Path()), std::vector<std::string>{"in.png"});
}

INSTANTIATE_TEST_SUITE_P(
    WrongArgumentCount, E2eUsage,
    ::testing::Values(ArgumentCase{"NoArguments", {}},
                      ArgumentCase{"OneArgument", {"in.png"}},
                      ArgumentCase{"TwoArguments", {"in.png", "-o"}},
                      ArgumentCase{"TwoArgumentsOutputFirst", {"-o", "out.png"}},
                      ArgumentCase{"FourArguments", {"in.png", "-o", "out.png", "extra"}},
                      ArgumentCase{"FourWithEmptyLast", {"in.png", "-o", "out.png", ""}},
                      ArgumentCase{"FiveArguments", {"-o", "out.png", "in.png", "-o", "x.png"}}),
    CaseName);

class E2eMissingOutput : public E2eCommandLine, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(E2eMissingOutput, PrintsTheErrorThenTheUsageAndWritesNothing)
{
    const ProcessResult result = Run(GetParam().arguments);
    EXPECT_EQ(result.exitStatus, kFailureStatus);
    EXPECT_EQ(result.out, kMissingOutputLine + kPrintedUsage);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(FileNames(dir.Path()), std::vector<std::string>{"in.png"});
}

INSTANTIATE_TEST_SUITE_P(
    NoUsableFlag, E2eMissingOutput,
    ::testing::Values(ArgumentCase{"NoFlag", {"in.png", "out.png", "x.png"}},
                      ArgumentCase{"FlagLast", {"in.png", "out.png", "-o"}},
                      ArgumentCase{"UpperCaseO", {"in.png", "-O", "out.png"}},
                      ArgumentCase{"DoubleDash", {"in.png", "--o", "out.png"}},
                      ArgumentCase{"DoubledO", {"in.png", "-oo", "out.png"}},
                      ArgumentCase{"LoneDash", {"in.png", "-", "out.png"}},
                      ArgumentCase{"OWithoutDash", {"in.png", "o", "out.png"}},
                      ArgumentCase{"TrailingBlank", {"in.png", "-o ", "out.png"}},
                      ArgumentCase{"LeadingBlank", {"in.png", " -o", "out.png"}},
                      ArgumentCase{"SlashO", {"in.png", "/o", "out.png"}}),
    CaseName);

TEST_F(E2eCommandLine, InputMayFollowTheOutputPair)
{
    const ProcessResult inputFirst = Run({"in.png", "-o", "first.png"});
    const ProcessResult inputLast = Run({"-o", "last.png", "in.png"});
    ASSERT_EQ(inputFirst.exitStatus, 0) << inputFirst.out;
    ASSERT_EQ(inputLast.exitStatus, 0) << inputLast.out;

    // The counts agree; the timing lines may not.
    const auto firstLines = PrintedLines(inputFirst.out);
    const auto lastLines = PrintedLines(inputLast.out);
    ASSERT_EQ(firstLines.size(), 5u) << inputFirst.out;
    ASSERT_EQ(lastLines.size(), 5u) << inputLast.out;
    EXPECT_EQ(lastLines[3], "Points = 9");
    EXPECT_EQ(lastLines[4], "Convex Points = 4");
    EXPECT_EQ(firstLines[3], lastLines[3]);
    EXPECT_EQ(firstLines[4], lastLines[4]);

    EXPECT_EQ(ReadBytes(dir.File("last.png")), ReadBytes(dir.File("first.png")));
    const auto written = ReadImageFile(dir.File("last.png"));
    ASSERT_TRUE(written.has_value());
    EXPECT_NE(written->bytes, input.bytes) << "the outline was not painted";
}

class E2eOutputNamedLikeTheFlag : public E2eCommandLine,
                                  public ::testing::WithParamInterface<ArgumentCase> {};

// The element after the first "-o" is the output path even when it is "-o".
TEST_P(E2eOutputNamedLikeTheFlag, WritesAFileCalledDashO)
{
    const ProcessResult reference = Run({"in.png", "-o", "reference.png"});
    ASSERT_EQ(reference.exitStatus, 0) << reference.out;

    const ProcessResult result = Run(GetParam().arguments);
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(FileNames(dir.Path()), (std::vector<std::string>{"-o", "in.png", "reference.png"}));
    EXPECT_EQ(ReadBytes(dir.File("-o")), ReadBytes(dir.File("reference.png")));
}

INSTANTIATE_TEST_SUITE_P(
    FlagAsOutputPath, E2eOutputNamedLikeTheFlag,
    ::testing::Values(ArgumentCase{"PairFirst", {"-o", "-o", "in.png"}},
                      ArgumentCase{"PairLast", {"in.png", "-o", "-o"}}),
    CaseName);

struct PathCase {
    const char* name;
    std::string input;   // as given on the command line, relative to the
    std::string output;  // working folder unless `absolute`
    bool absolute = false;
};

void PrintTo(const PathCase& c, std::ostream* out)
{
    *out << c.name;
}

class E2ePaths : public E2eCommandLine, public ::testing::WithParamInterface<PathCase> {};

// The paths reach the decoder and the encoder as given: blanks are part of
// a name, and a backslash is what the platform makes of it, a folder
// separator on Windows and an ordinary character of a file name on Linux.
TEST_P(E2ePaths, ReadsAndWritesTheNamedFiles)
{
    const PathCase& c = GetParam();
    const ProcessResult reference = Run({"in.png", "-o", "reference.png"});
    ASSERT_EQ(reference.exitStatus, 0) << reference.out;

    const std::filesystem::path base = c.absolute ? dir.Path() : std::filesystem::path();
    const std::string input = c.absolute ? (base / c.input).string() : c.input;
    const std::string output = c.absolute ? (base / c.output).string() : c.output;
    const std::filesystem::path inputFile = dir.Path() / c.input;
    std::filesystem::create_directories(inputFile.parent_path());
    std::filesystem::copy_file(dir.File("in.png"), inputFile);

    const ProcessResult result = Run({input, "-o", output});
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    EXPECT_EQ(result.err, "");
    const auto lines = PrintedLines(result.out);
    ASSERT_EQ(lines.size(), 5u) << result.out;
    EXPECT_EQ(lines[3], "Points = 9");
    EXPECT_EQ(ReadBytes((dir.Path() / c.output).string()), ReadBytes(dir.File("reference.png")));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, E2ePaths,
    ::testing::Values(PathCase{"BlanksInFolderAndName", "my images/in put.png", "my images/out put.png"},
                      PathCase{"Backslashes", "my images\\in.png", "my images\\out.png"},
                      PathCase{"AbsoluteWithBlanks", "my images/in put.png", "out put.png", true}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// Only the first "-o" counts: here it takes "in.png" as the output path and
// leaves "-o" as the input, which does not exist. The real input must not be
// touched.
TEST_F(E2eCommandLine, OnlyTheFirstFlagCounts)
{
    const std::string before = ReadBytes(dir.File("in.png"));
    const ProcessResult result = Run({"-o", "in.png", "-o"});
    EXPECT_EQ(result.exitStatus, kFailureStatus);
    EXPECT_EQ(result.out, kCantFopenLine);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadBytes(dir.File("in.png")), before);
    EXPECT_EQ(FileNames(dir.Path()), std::vector<std::string>{"in.png"});
}

}  // namespace
