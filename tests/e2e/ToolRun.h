// Running the built tool and reading what it printed.
#pragma once

#include "RunProcess.h"
#include "TempDir.h"
#include "UsageText.h"

#include <algorithm>
#include <filesystem>
#include <regex>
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

// The lines of `text` without their newlines; a last line without a newline
// is kept as it is, so a missing newline shows up when lines are compared.
inline std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no newline>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// "<label> = <ticks>", the ticks a whole number in the stream's default
// floating-point format: plain digits below a million, six significant
// digits in exponent form from there on.
inline bool IsTickLine(const std::string& line, const std::string& label)
{
    static const std::regex value(R"((0|[1-9][0-9]{0,5}|[1-9](\.[0-9]{0,4}[1-9])?e\+[0-9]{2,3}))");
    const std::string prefix = label + " = ";
    return line.compare(0, prefix.size(), prefix) == 0 &&
           std::regex_match(line.substr(prefix.size()), value);
}
