// Running the built tool and reading what it printed.
#pragma once

#include "RunProcess.h"
#include "UsageText.h"

#include <algorithm>
#include <filesystem>
#include <regex>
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

// The lines of `text` without their line ends (kLineEnd); a last line without
// one is kept as it is, so a missing or wrong line end shows up when lines
// are compared.
inline std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        const auto end = text.find(kLineEnd, start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no line end>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + kLineEnd.size();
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

// The names in a folder, sorted.
inline std::vector<std::string> FileNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}
