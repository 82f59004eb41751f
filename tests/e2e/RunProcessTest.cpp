// The tests' way of starting the tool: every argument reaches the child
// exactly as given, whatever it holds, and no shell or search step comes
// between. On Windows this checks the command-line quoting against the C
// runtime's own parser in the child.
#include "RunProcess.h"
#include "TempDir.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The arguments as ArgumentEcho printed them, one hexadecimal line each.
std::vector<std::string> EchoedArguments(const std::string& out)
{
    std::vector<std::string> arguments;
    for (const std::string& line : PrintedLines(out)) {
        std::string argument;
        for (std::size_t i = 0; i + 1 < line.size(); i += 2) {
            argument.push_back(static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16)));
        }
        arguments.push_back(argument);
    }
    return arguments;
}

struct QuoteCase {
    const char* argument;
    const char* quoted;
};

TEST(WindowsCommandLine, QuotesOnlyWhatTheParserWouldSplitOrEscape)
{
    const QuoteCase cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"tab\there", "\"tab\there\""},
        {"a\"b", "\"a\\\"b\""},
        {"C:\\no\\blank\\", "C:\\no\\blank\\"},
        {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"back\\slash x", "\"back\\slash x\""},
        {"\\\\", "\\\\"},
    };
    for (const QuoteCase& c : cases) {
        EXPECT_EQ(QuoteWindowsArgument(c.argument), c.quoted) << "argument [" << c.argument << "]";
    }
    EXPECT_EQ(WindowsCommandLine("C:\\My Tools\\Velkamo.exe", {"in put.png", "-o", "out.png"}),
              "\"C:\\My Tools\\Velkamo.exe\" \"in put.png\" -o out.png");
}

TEST(RunProcess, EveryArgumentArrivesUnchanged)
{
    const std::vector<std::string> arguments = {
        "plain", "", "two words", " leading", "trailing ", "tab\there", "new\nline",
        "\"quoted\"", "a\"b", "\"", "\"\"", "back\\slash", "trailing\\", "blank and trailing\\",
        "blank and two\\\\", "\\\"", "a\\\\\"b", "C:\\Program Files\\Velkamo", "-o", "*", "?",
        "%PATH%", "$HOME", "^&|<>;", "'single'", "`tick`",
    };
    const ProcessResult result = RunProcess(BuiltProgram(ARGUMENT_ECHO_EXE), arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(EchoedArguments(result.out), arguments);
}

// The program's own path may hold blanks; the child still gets every argument.
TEST(RunProcess, StartsAProgramWhosePathHasBlanks)
{
    TempDir dir;
    const std::filesystem::path folder = dir.Path() / "a folder with blanks";
    std::filesystem::create_directory(folder);
    const std::string echo = BuiltProgram(ARGUMENT_ECHO_EXE);
    const std::filesystem::path program = folder / std::filesystem::path(echo).filename();
    std::filesystem::copy_file(echo, program);
    const std::vector<std::string> arguments = {"one", "two words"};
    const ProcessResult result = RunProcess(program.string(), arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(EchoedArguments(result.out), arguments);
}

TEST(RunProcess, MissingProgramEndsWithStatus127AndANote)
{
    TempDir dir;
    const ProcessResult result = RunProcess(dir.File("no-such-program.exe"), {});
    EXPECT_EQ(result.exitStatus, 127);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("RunProcess"), std::string::npos) << result.err;
}

}  // namespace
