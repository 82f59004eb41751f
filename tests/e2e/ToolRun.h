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

// What a POSIX parent sees of the tool's failure status -1.
constexpr int kFailureStatus = 255;

inline const std::string kMissingOutputLine = "Error: Output file parameter is missing\n";
inline const std::string kLoadErrorPrefix = "Fatal error: stbi error on loading the image:";
inline const std::string kSaveErrorLine = "Fatal error: PointLoader::Save: Cannot save image.\n";

inline ProcessResult RunTool(const std::vector<std::string>& arguments,
                             const std::string& workingDirectory = std::string())
{
    return RunProcess(VELKAMO_EXE, arguments, workingDirectory);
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
    return OutcomeProblem(result.exitStatus, kFailureStatus, result.out);
}
