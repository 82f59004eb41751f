// What the tool prints, read line by line: its report lines and the one
// shape every run must end in.
#pragma once

#include <regex>
#include <string>
#include <vector>

// The lines of `text` without their line ends (`lineEnd`: "\n", or CR LF for
// what a Windows program wrote to its text-mode standard output); a last line
// without one is kept as it is, so a missing or wrong line end shows up when
// lines are compared.
inline std::vector<std::string> SplitLines(const std::string& text, const std::string& lineEnd = "\n")
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        const auto end = text.find(lineEnd, start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no line end>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + lineEnd.size();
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

// What is wrong with a run's standard output for its exit status, or "" when
// nothing is: status 0 with the five report lines, or `failureStatus` with
// one line that begins "Fatal error: " (after the two first timing lines when
// it was the save that failed).
inline std::string OutcomeProblem(int status, int failureStatus, const std::string& out,
                                  const std::string& lineEnd = "\n")
{
    const std::vector<std::string> lines = SplitLines(out, lineEnd);
    if (status == 0) {
        const bool report = lines.size() == 5 && IsTickLine(lines[0], "Loading the file") &&
                            IsTickLine(lines[1], "FindHull") && IsTickLine(lines[2], "Total ticks") &&
                            std::regex_match(lines[3], std::regex("Points = (0|[1-9][0-9]*)")) &&
                            std::regex_match(lines[4], std::regex("Convex Points = (0|[1-9][0-9]*)"));
        return report ? "" : "status 0 without the five report lines:\n" + out;
    }
    if (status == failureStatus) {
        // Lines already printed stay: a failed save comes after two timing lines.
        const std::string fatal = "Fatal error: ";
        const bool afterTwoTimings = lines.size() == 3 && IsTickLine(lines[0], "Loading the file") &&
                                     IsTickLine(lines[1], "FindHull");
        const std::string& last = lines.empty() ? fatal : lines.back();
        const bool oneFatalLine = (lines.size() == 1 || afterTwoTimings) &&
                                  last.compare(0, fatal.size(), fatal) == 0 && last.size() > fatal.size();
        return oneFatalLine ? "" : "failure status without one fatal error line:\n" + out;
    }
    return "exit status " + std::to_string(status) + ":\n" + out;
}
