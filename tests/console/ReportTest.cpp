// The console report: the usage text and the timing lines, captured in-process.
#include "CapturedOutput.h"
#include "Report.h"
#include "UsageText.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

TEST(PrintUsage, WritesTheSevenLinesEachFlushed)
{
    CapturedOutput output;
    PrintUsage();
    EXPECT_EQ(output.Text(), kUsageText);
    EXPECT_EQ(output.FlushedLines(), 7);
}

struct TicksCase {
    const char* name;
    std::clock_t ago;     // the start lies this many ticks in the past
    const char* pattern;  // what the whole line must match
};

// Test names and failure messages show the case by its name.
void PrintTo(const TicksCase& c, std::ostream* out)
{
    *out << c.name;
}

class PrintTicksFormat : public testing::TestWithParam<TicksCase> {};

// Counts print in the stream's default format with single precision: whole
// numbers below a million, exponent form with six significant digits above.
TEST_P(PrintTicksFormat, WritesLabelAndElapsedTicks)
{
    const TicksCase& c = GetParam();
    CapturedOutput output;
    PrintTicks("FindHull", std::clock() - c.ago);
    EXPECT_TRUE(std::regex_match(output.Text(), std::regex(c.pattern))) << output.Text();
    EXPECT_EQ(output.FlushedLines(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, PrintTicksFormat,
    testing::Values(TicksCase{"Small", 0, "FindHull = [0-9]{1,5}\n"},
                    TicksCase{"BelowAMillion", 900000, "FindHull = 9[0-9]{5}\n"},
                    TicksCase{"AMillionOrMore", 2000000, "FindHull = 2(\\.[0-9]{1,5})?e\\+0?06\n"},
                    TicksCase{"Large", 123456789, "FindHull = 1\\.23[0-9]{0,3}e\\+0?08\n"}),
    [](const testing::TestParamInfo<TicksCase>& info) { return std::string(info.param.name); });

}  // namespace
