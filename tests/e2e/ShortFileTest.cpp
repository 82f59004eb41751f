// Files that end before the pixels they declare, run through the built tool:
// a header that claims a huge image over a few bytes, in every format the
// decoder reads, and plainly stored images cut short, must each end in the
// one fatal line, with no output file; the refusal comes before the image is
// allocated, so even the sanitizer build gets through these at once. And a
// report that cannot be written (a full device, a closed descriptor) fails
// the run, while the output file, complete, stays.
#include "FormatFixtures.h"
#include "ImageFiles.h"
#include "PngBytes.h"
#include "TempDir.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The header fields that hold a format's width and height.
void PutLittle16At(std::string& bytes, std::size_t at, unsigned value)
{
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void PutLittle32At(std::string& bytes, std::size_t at, std::uint32_t value)
{
    PutLittle16At(bytes, at, value & 0xFFFF);
    PutLittle16At(bytes, at + 2, value >> 16);
}

void PutBig16At(std::string& bytes, std::size_t at, unsigned value)
{
    bytes[at] = static_cast<char>((value >> 8) & 0xFF);
    bytes[at + 1] = static_cast<char>(value & 0xFF);
}

void PutBig32At(std::string& bytes, std::size_t at, std::uint32_t value)
{
    PutBig16At(bytes, at, value >> 16);
    PutBig16At(bytes, at + 2, value & 0xFFFF);
}

// The first `length` bytes of a small image's file, whose header the caller
// then makes claim 20000 x 20000: a header and a few bytes of pixels.
std::string Claiming(std::string bytes, std::size_t length)
{
    bytes.resize(length, '\0');
    return bytes;
}

const Image kSmallRgb = ImageFromArt({"....", ".#r.", ".g#.", "...."}, 3);

std::string PpmClaim(std::uint32_t width, std::uint32_t height, const char* kind)
{
    const std::string header = std::string(kind) + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    return header + std::string(16, '\x7F');
}

std::string TgaClaim(bool rle)
{
    std::string tga = Claiming(TgaFile(kSmallRgb, rle).bytes, 34);
    PutLittle16At(tga, 12, 20000);
    PutLittle16At(tga, 14, 20000);
    return tga;
}

std::string BmpClaim(int bitsPerPixel)
{
    const FormatFile bmp = BmpFile(kSmallRgb, bitsPerPixel);
    std::string bytes = Claiming(bmp.bytes, bmp.dataStart + 16);
    PutLittle32At(bytes, 18, 20000);
    PutLittle32At(bytes, 22, 20000);
    return bytes;
}

std::string PsdClaim(bool rle)
{
    std::string psd = Claiming(PsdFile(kSmallRgb, rle).bytes, 56);
    PutBig32At(psd, 14, 20000);
    PutBig32At(psd, 18, 20000);
    return psd;
}

std::string PicClaim()
{
    std::string pic = Claiming(PicFile(kSmallRgb).bytes, 120);
    PutBig16At(pic, 92, 20000);
    PutBig16At(pic, 94, 20000);
    return pic;
}

// A GIF of 35 bytes: a screen and a first frame of 20000 x 20000, two
// colours, and three bytes of codes.
std::string GifClaim()
{
    std::string gif = "GIF89a";
    gif += std::string("\x20\x4E\x20\x4E\x80\x00\x00", 7);          // screen 20000 x 20000, 2 colours
    gif += std::string("\xFF\xFF\xFF\x00\x00\x00", 6);              // white, black
    gif += std::string(",\x00\x00\x00\x00\x20\x4E\x20\x4E\x00", 10);  // the whole screen
    gif += std::string("\x02\x03\x44\x01\x05\x00", 6);              // code size 2, one sub-block
    return gif;
}

// A 16 x 16 JPEG whose frame header says 20000 x 20000.
std::string JpegClaim()
{
    TempDir dir;
    WriteImageFile(dir.File("small.jpg"), ImageFormat::Jpeg, ImageFromArt({"#r.g", ".#..", "..g.", "r..#"}, 3, 4));
    std::string jpeg = ReadBytes(dir.File("small.jpg"));
    const std::size_t frame = jpeg.find("\xFF\xC0");
    PutBig16At(jpeg, frame + 5, 20000);
    PutBig16At(jpeg, frame + 7, 20000);
    return jpeg;
}

std::string HdrClaim(int width, int height)
{
    return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " + std::to_string(width) +
           "\n" + std::string("\x02\x02\x2E\xE0\x82\x80\x82\x80", 8);
}

std::string PngClaim(std::uint32_t width, std::uint32_t height, int colourType)
{
    return PngFile(width, height, 8, colourType, std::string(64, '\0'));
}

struct ClaimCase {
    const char* name;
    std::string bytes;
    // The decoder's reason after "stbi error on loading the image:".
    const char* reason;
};

void PrintTo(const ClaimCase& c, std::ostream* out)
{
    *out << c.name;
}

class E2eHugeClaim : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(E2eHugeClaim, EndsInOneFatalLineBeforeAllocating)
{
    const ClaimCase& c = GetParam();
    TempDir dir;
    WriteBytes(dir.File("input"), c.bytes);
    const ProcessResult result = RunTool({dir.File("input"), "-o", dir.File("out.png")});
    EXPECT_EQ(result.out, kLoadErrorPrefix + c.reason + kLineEnd) << c.bytes.size() << " bytes";
    EXPECT_EQ(result.exitStatus, kFailureStatus);
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.png")));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, E2eHugeClaim,
    ::testing::Values(
        ClaimCase{"Ppm35Bytes", PpmClaim(20000, 20000, "P6"), "truncated"},
        ClaimCase{"Pgm35Bytes", PpmClaim(20000, 20000, "P5"), "truncated"},
        ClaimCase{"Tga34Bytes", TgaClaim(false), "truncated"},
        ClaimCase{"TgaRle34Bytes", TgaClaim(true), "truncated"},
        ClaimCase{"Bmp70Bytes", BmpClaim(24), "truncated"},
        ClaimCase{"BmpPalette", BmpClaim(8), "truncated"},
        ClaimCase{"Psd56Bytes", PsdClaim(false), "truncated"},
        ClaimCase{"PsdRle56Bytes", PsdClaim(true), "truncated"},
        ClaimCase{"Gif35Bytes", GifClaim(), "truncated"},
        ClaimCase{"Jpeg16x16Claiming20000x20000", JpegClaim(), "truncated"},
        ClaimCase{"Pic", PicClaim(), "truncated"},
        // Within the decoder's limit for its float buffer, RLE and flat.
        ClaimCase{"Hdr12000x12000", HdrClaim(12000, 12000), "truncated"},
        ClaimCase{"HdrFlat4x16000000", HdrClaim(4, 16000000), "truncated"},
        ClaimCase{"PngGrey20000x20000", PngClaim(20000, 20000, 0), "truncated"},
        // Refused by the decoder itself at once, with its own reason.
        ClaimCase{"Hdr20000x20000", HdrClaim(20000, 20000), "too large"},
        ClaimCase{"PngRgb20000x20000", PngClaim(20000, 20000, 2), "too large"}),
    [](const ::testing::TestParamInfo<ClaimCase>& info) { return std::string(info.param.name); });

// The issue's case: a 300 x 200 image cut at half and at nine tenths of its
// length, which the decoder would fill with black rows.
struct CutCase {
    const char* name;
    FormatFile file;
};

void PrintTo(const CutCase& c, std::ostream* out)
{
    *out << c.name;
}

Image Drawing300x200(int components)
{
    std::vector<std::string> rows(20, std::string(30, '.'));
    rows[3][4] = '#';
    rows[16][25] = '#';
    rows[9][14] = components == 1 ? '#' : 'r';
    return ImageFromArt(rows, components, 10);
}

class E2ePlainFileCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(E2ePlainFileCut, AtHalfAndNineTenthsIsRefused)
{
    const std::string& whole = GetParam().file.bytes;
    TempDir dir;
    for (const std::size_t length : {whole.size() / 2, whole.size() * 9 / 10}) {
        WriteBytes(dir.File("input"), whole.substr(0, length));
        const ProcessResult result = RunTool({dir.File("input"), "-o", dir.File("out.png")});
        EXPECT_EQ(result.out, kLoadErrorPrefix + "truncated" + kLineEnd) << "cut to " << length;
        EXPECT_EQ(result.exitStatus, kFailureStatus);
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.png")));
    }
    WriteBytes(dir.File("input"), whole);
    const ProcessResult result = RunTool({dir.File("input"), "-o", dir.File("out.png")});
    ASSERT_EQ(ProcessOutcomeProblem(result), "");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(PrintedLines(result.out)[3], "Points = 300");
}

INSTANTIATE_TEST_SUITE_P(Formats, E2ePlainFileCut,
                         ::testing::Values(CutCase{"Bmp", BmpFile(Drawing300x200(3), 24)},
                                           CutCase{"Tga", TgaFile(Drawing300x200(3), false)},
                                           CutCase{"Ppm", PnmFile(Drawing300x200(3))},
                                           CutCase{"Pgm", PnmFile(Drawing300x200(1))}),
                         [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

#ifndef _WIN32
// Where the report goes, and how the run must end.
struct ReportCase {
    const char* name;
    ChildOutput output;
    // The exit status, or ProcessResult::kKilledBySignal with `signal`.
    int status;
    int signal;
    // Whether the run gets as far as the save.
    bool saves;
};

void PrintTo(const ReportCase& c, std::ostream* out)
{
    *out << c.name;
}

class E2eUnwritableReport : public ::testing::TestWithParam<ReportCase> {};

// A full device or a closed descriptor: the run goes on, saves the output
// whole (the same pixels as a run whose report could be written) and ends
// with the failure status. A broken pipe ends the process by its signal at
// the first line, before anything is saved.
TEST_P(E2eUnwritableReport, EndsTheRunWithTheFailure)
{
    const ReportCase& c = GetParam();
    TempDir dir;
    const std::string input = dir.File("in.png");
    WriteImageFile(input, ImageFormat::Png, ImageFromArt({"....", ".#r.", ".g#.", "...."}, 3, 3));
    const ProcessResult reference = RunTool({input, "-o", dir.File("reference.png")});
    ASSERT_EQ(reference.exitStatus, 0) << reference.out;

    const ProcessResult result =
        RunProcessWithOutput(BuiltProgram(VELKAMO_EXE), {input, "-o", dir.File("out.png")}, c.output);
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.signal, c.signal);
    EXPECT_EQ(result.err, "");
    if (!c.saves) {
        EXPECT_EQ(FileNames(dir.Path()), (std::vector<std::string>{"in.png", "reference.png"}));
        return;
    }
    const auto expected = ReadImageFile(dir.File("reference.png"));
    const auto written = ReadImageFile(dir.File("out.png"));
    ASSERT_TRUE(expected.has_value());
    ASSERT_TRUE(written.has_value()) << "no complete output file";
    EXPECT_EQ(written->width, expected->width);
    EXPECT_EQ(written->components, expected->components);
    EXPECT_EQ(written->bytes, expected->bytes);
    // No temporary file is left beside it.
    EXPECT_EQ(FileNames(dir.Path()), (std::vector<std::string>{"in.png", "out.png", "reference.png"}));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, E2eUnwritableReport,
    ::testing::Values(ReportCase{"FullDevice", ChildOutput::DevFull, kFailureStatus, 0, true},
                      ReportCase{"ClosedDescriptor", ChildOutput::Closed, kFailureStatus, 0, true},
                      ReportCase{"BrokenPipe", ChildOutput::BrokenPipe, ProcessResult::kKilledBySignal, SIGPIPE, false}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

// A run that fails with stdout on a full device: the fatal line cannot be
// printed either, and the status stays -1.
TEST(E2eUnwritableReport, FailedRunOnAFullDeviceStillFails)
{
    TempDir dir;
    WriteBytes(dir.File("input"), PpmClaim(20000, 20000, "P6"));
    const ProcessResult result =
        RunProcessWithOutput(BuiltProgram(VELKAMO_EXE), {dir.File("input"), "-o", dir.File("out.png")}, ChildOutput::DevFull);
    EXPECT_EQ(result.exitStatus, kFailureStatus);
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.png")));
}
#endif

}  // namespace
