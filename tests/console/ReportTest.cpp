// The console report: the usage text and the timing lines, captured in-process.
#include "CapturedOutput.h"
#include "Report.h"
#include "UsageText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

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

// The ticks are the platform's clock() units, printed raw. On Windows that
// clock counts milliseconds of wall time, so a pause of the program shows in
// full; on Linux it counts microseconds of processor time, which a pause
// hardly uses.
TEST(PrintTicks, CountsThePlatformClock)
{
    CapturedOutput output;
    const std::clock_t start = std::clock();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    PrintTicks("Total ticks", start);
    const std::string text = output.Text();
    ASSERT_EQ(text.compare(0, 14, "Total ticks = "), 0) << text;
    const double ticks = std::stod(text.substr(14));
#ifdef _WIN32
    EXPECT_EQ(CLOCKS_PER_SEC, 1000);
    EXPECT_GE(ticks, 190.0) << text;
#else
    EXPECT_EQ(CLOCKS_PER_SEC, 1000000);
    EXPECT_LT(ticks, 100000.0) << text;
#endif
}

}  // namespace
