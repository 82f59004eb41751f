// Running the built tool and reading what it printed.
#pragma once

#include "RunProcess.h"
#include "TempDir.h"
#include "ToolOutput.h"
#include "UsageText.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
// The tool's failure status -1 as a Windows parent reads it with
// GetExitCodeProcess: 0xFFFFFFFF, which is -1 as a signed 32-bit number.
constexpr int kFailureStatus = -1;
// The C runtime writes each "\n" to the text-mode standard output as CR LF.
inline const std::string kLineEnd = "\r\n";
#else
// What a POSIX parent sees of the tool's failure status -1: its low 8 bits.
constexpr int kFailureStatus = 255;
inline const std::string kLineEnd = "\n";
#endif

// `text`, whose lines end in "\n", as the tool's standard output carries it.
inline std::string Printed(const std::string& text)
{
    std::string printed;
    for (const char c : text) {
        if (c == '\n') {
            printed += kLineEnd;
        } else {
            printed += c;
        }
    }
    return printed;
}

inline const std::string kPrintedUsage = Printed(kUsageText);
inline const std::string kMissingOutputLine = Printed("Error: Output file parameter is missing\n");
inline const std::string kLoadErrorPrefix = "Fatal error: stbi error on loading the image:";
inline const std::string kCantFopenLine = kLoadErrorPrefix + "can't fopen" + kLineEnd;
inline const std::string kSaveErrorLine = Printed("Fatal error: PointLoader::Save: Cannot save image.\n");

// A program of the build, by the path the build gave it. A Windows build
// made on Linux and run under Wine has Linux paths compiled in; Wine shows
// the Linux root as drive Z:, so they are given that drive, as a Windows
// program would name them.
inline std::string BuiltProgram(const std::string& path)
{
#ifdef _WIN32
    if (path.size() > 1 && path[0] == '/' && path[1] != '/') {
        return "Z:" + path;
    }
#endif
    return path;
}

inline ProcessResult RunTool(const std::vector<std::string>& arguments,
                             const std::string& workingDirectory = std::string())
{
    return RunProcess(BuiltProgram(VELKAMO_EXE), arguments, workingDirectory);
}

// The run's standard output split at the platform's line end (kLineEnd).
inline std::vector<std::string> PrintedLines(const std::string& out)
{
    return SplitLines(out, kLineEnd);
}

// The run's problem, or "" when it ended as every run must: the five report
// lines with status 0, or one "Fatal error: " line with the failure status;
// no signal and nothing on the error stream either way.
inline std::string ProcessOutcomeProblem(const ProcessResult& result)
{
    if (result.exitStatus == ProcessResult::kKilledBySignal) {
        return "killed by signal " + std::to_string(result.signal);
    }
    if (!result.err.empty()) {
        return "wrote to the error stream: " + result.err;
    }
    return OutcomeProblem(result.exitStatus, kFailureStatus, result.out, kLineEnd);
}
