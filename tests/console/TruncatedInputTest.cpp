// Every truncation of a small file of each format the decoder reads, run
// in-process through the whole program: each must be refused (one "Fatal
// error: " line, status -1) or decoded from bytes that are there, that is,
// complete with the same Points and Convex Points and the same output pixels
// as the whole file; only a trailer that holds no pixel (a GIF's 0x3B, a
// BMP's padding of its last row) may be missing. In the sanitizer build any
// read outside a buffer on the way fails the test. The end-to-end tests run
// a sample of the same lengths as separate processes.
#include "CapturedOutput.h"
#include "FormatFixtures.h"
#include "HostileInputs.h"
#include "TempDir.h"
#include "ToolOutput.h"
#include "VelkamoMain.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct SmallFile {
    const char* name;
    std::string bytes;
};

void PrintTo(const SmallFile& file, std::ostream* out)
{
    *out << file.name;
}

// How a run ended: its status, its report's two counts and the pixels it
// wrote (empty unless it completed).
struct RunOutcome {
    int status = 0;
    std::string text;
    std::string counts;
    std::optional<Image> written;
};

RunOutcome RunOn(const std::string& input, const std::string& output)
{
    std::filesystem::remove(output);
    const char* argv[] = {"Velkamo", input.c_str(), "-o", output.c_str()};
    RunOutcome outcome;
    {
        CapturedOutput captured;
        outcome.status = VelkamoMain(4, argv);
        outcome.text = captured.Text();
    }
    if (outcome.status == 0) {
        const std::vector<std::string> lines = SplitLines(outcome.text);
        if (lines.size() == 5) {
            outcome.counts = lines[3] + " / " + lines[4];
        }
        outcome.written = ReadImageFile(output);
    }
    return outcome;
}

class TruncatedInput : public ::testing::TestWithParam<SmallFile> {};

TEST_P(TruncatedInput, EveryLengthIsRefusedOrDecodedFromBytesThatAreThere)
{
    const std::string& whole = GetParam().bytes;
    TempDir dir;
    const std::string input = dir.File("input");
    const std::string output = dir.File("out.png");
    WriteBytes(input, whole);
    const RunOutcome reference = RunOn(input, output);
    ASSERT_EQ(reference.status, 0) << reference.text;
    ASSERT_TRUE(reference.written.has_value());
    // Points and an outline, so that counts and painted pixels tell images
    // apart.
    ASSERT_FALSE(reference.counts.empty() || reference.counts.rfind("Points = 0 ", 0) == 0) << reference.text;

    int completed = 0;
    for (std::size_t length = 0; length < whole.size(); ++length) {
        WriteBytes(input, whole.substr(0, length));
        const RunOutcome cut = RunOn(input, output);
        const std::string where = "cut to " + std::to_string(length) + " of " + std::to_string(whole.size()) + " bytes";
        ASSERT_EQ(OutcomeProblem(cut.status, -1, cut.text), "") << where;
        if (cut.status != 0) {
            EXPECT_FALSE(std::filesystem::exists(output)) << where;
            continue;
        }
        ++completed;
        EXPECT_EQ(cut.counts, reference.counts) << where;
        ASSERT_TRUE(cut.written.has_value()) << where;
        EXPECT_EQ(cut.written->width, reference.written->width) << where;
        EXPECT_EQ(cut.written->height, reference.written->height) << where;
        EXPECT_EQ(cut.written->components, reference.written->components) << where;
        EXPECT_TRUE(cut.written->bytes == reference.written->bytes) << where << ": other pixels";
    }
    RecordProperty("completedTruncations", completed);
}

// The bytes the codec's writers (or WriteGif) make of `image`.
std::string CodecBytes(ImageFormat format, const Image& image)
{
    TempDir dir;
    const std::string path = dir.File("image");
    WriteImageFile(path, format, image);
    return ReadBytes(path);
}

// Small enough that every length can be tried, also in the sanitizer build;
// eight pixels wide, the least width HDR codes by runs; five wide for BMP,
// whose rows then carry padding.
const Image kRgb = ImageFromArt({"........", ".#r.....", "....g#..", "..b....."}, 3);
const Image kRgba = ImageFromArt({"........", ".#r.....", "....g#..", "..m....."}, 4);
const Image kGrey = ImageFromArt({"........", ".#......", "....##..", "..#....."}, 1);
const Image kNarrowRgb = ImageFromArt({".....", ".#r..", "...g.", "..b.."}, 3);

INSTANTIATE_TEST_SUITE_P(
    Formats, TruncatedInput,
    ::testing::Values(SmallFile{"png", SmallImageBytes(ImageFormat::Png)},
                      SmallFile{"jpg", SmallImageBytes(ImageFormat::Jpeg)},
                      SmallFile{"gif", SmallImageBytes(ImageFormat::Gif)},
                      SmallFile{"GifLzw", LzwGifFile(kRgb).bytes},
                      SmallFile{"Bmp24Bits", BmpFile(kNarrowRgb, 24).bytes},
                      SmallFile{"BmpPalette", BmpFile(kNarrowRgb, 8).bytes},
                      SmallFile{"BmpCodec", CodecBytes(ImageFormat::Bmp, kNarrowRgb)},
                      SmallFile{"TgaGrey", TgaFile(kGrey, false).bytes},
                      SmallFile{"TgaRgba", TgaFile(kRgba, false).bytes},
                      SmallFile{"TgaRle", TgaFile(kRgb, true).bytes},
                      SmallFile{"TgaRleGrey", TgaFile(kGrey, true).bytes},
                      SmallFile{"TgaCodec", CodecBytes(ImageFormat::Tga, kRgb)},
                      SmallFile{"Pgm", PnmFile(kGrey).bytes},
                      SmallFile{"Ppm", PnmFile(kRgb).bytes},
                      SmallFile{"Psd", PsdFile(kRgb, false).bytes},
                      SmallFile{"PsdRle", PsdFile(kRgba, true).bytes},
                      SmallFile{"HdrFlat", HdrFile(kRgb, false).bytes},
                      SmallFile{"HdrRle", HdrFile(kRgb, true).bytes},
                      SmallFile{"Pic", PicFile(kRgb).bytes},
                      SmallFile{"PicRgba", PicFile(kRgba).bytes}),
    [](const ::testing::TestParamInfo<SmallFile>& info) { return std::string(info.param.name); });

}  // namespace
