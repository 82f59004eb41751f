// Complete runs over fixture images in every input format: the report lines,
// and every pixel of the PNG that the tool writes.
//
// The fixtures are drawn so that every hull edge is horizontal, vertical or
// an exact 45-degree diagonal; the outline of such an edge is the run of
// pixels on it, with no choice left to the line drawing. The oracle below
// therefore needs no line drawing of its own: it finds the hull corners of
// the non-white pixels with the tests' reference hull and paints the pixels on
// the segments between neighbouring corners. The few fixtures with other
// edges spell the painted pixels out.
#include "ImageFiles.h"
#include "OutlineColour.h"
#include "ReferenceHull.h"
#include "TempDir.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct Pixel {
    int x;
    int y;
    bool operator<(const Pixel& other) const { return std::tie(x, y) < std::tie(other.x, other.y); }
    bool operator==(const Pixel& other) const { return x == other.x && y == other.y; }
};

// White: red, green and blue all 255 in a colour image, grey 255 in a grey
// one; alpha plays no part.
bool IsWhite(const Image& image, int x, int y)
{
    const std::uint8_t* pixel = image.Pixel(x, y);
    if (image.components >= 3) {
        return pixel[0] == 255 && pixel[1] == 255 && pixel[2] == 255;
    }
    return pixel[0] == 255;
}

std::vector<Pixel> NonWhitePixels(const Image& image)
{
    std::vector<Pixel> points;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (!IsWhite(image, x, y)) {
                points.push_back({x, y});
            }
        }
    }
    return points;
}

// The strict corners of the convex hull of the points, in cyclic order; one
// corner for a single point, two for points on one line.
std::vector<Pixel> HullCorners(const std::vector<Pixel>& points)
{
    std::vector<IntPoint> input;
    for (const Pixel& p : points) {
        input.push_back({p.x, p.y});
    }
    std::vector<Pixel> corners;
    for (const IntPoint& corner : ReferenceHull(input)) {
        corners.push_back({static_cast<int>(corner.x), static_cast<int>(corner.y)});
    }
    return corners;
}

// The pixels on the closed polygon through `corners`. Every edge must be
// horizontal, vertical or at 45 degrees; `problem` names the first that is
// not.
std::set<Pixel> OutlineOf(const std::vector<Pixel>& corners, std::string& problem)
{
    std::set<Pixel> outline;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Pixel from = corners[i];
        const Pixel to = corners[(i + 1) % corners.size()];
        const int dx = to.x - from.x;
        const int dy = to.y - from.y;
        if (dx != 0 && dy != 0 && std::abs(dx) != std::abs(dy)) {
            std::ostringstream text;
            text << "edge (" << from.x << "," << from.y << ")-(" << to.x << "," << to.y
                 << ") is neither axis-parallel nor diagonal";
            problem = text.str();
            return outline;
        }
        const int steps = std::max(std::abs(dx), std::abs(dy));
        const int sx = (dx > 0) - (dx < 0);
        const int sy = (dy > 0) - (dy < 0);
        for (int t = 0; t <= steps; ++t) {
            outline.insert({from.x + t * sx, from.y + t * sy});
        }
    }
    return outline;
}

// The pixels marked '*' in a drawing of the outline.
std::set<Pixel> MarkedPixels(const std::vector<std::string>& drawing)
{
    std::set<Pixel> marked;
    for (std::size_t y = 0; y < drawing.size(); ++y) {
        for (std::size_t x = 0; x < drawing[y].size(); ++x) {
            if (drawing[y][x] == '*') {
                marked.insert({static_cast<int>(x), static_cast<int>(y)});
            }
        }
    }
    return marked;
}

// The image with the outline painted over it.
Image PaintOutline(Image image, const std::set<Pixel>& outline)
{
    for (const Pixel& p : outline) {
        PaintExpectedOutline(image.Pixel(p.x, p.y), image.components);
    }
    return image;
}

std::string Bytes(const std::uint8_t* pixel, int components)
{
    std::string text = "(";
    for (int c = 0; c < components; ++c) {
        text += (c ? "," : "") + std::to_string(pixel[c]);
    }
    return text + ")";
}

// The first few pixels in which two images of one size differ, one a line.
std::string Differences(const Image& expected, const Image& actual)
{
    std::string text;
    int shown = 0;
    int total = 0;
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            const auto* e = expected.Pixel(x, y);
            const auto* a = actual.Pixel(x, y);
            if (!std::equal(e, e + expected.components, a)) {
                ++total;
                if (shown++ < 10) {
                    text += "  pixel (" + std::to_string(x) + "," + std::to_string(y) + "): expected " +
                            Bytes(e, expected.components) + ", got " + Bytes(a, actual.components) + "\n";
                }
            }
        }
    }
    return std::to_string(total) + " pixel(s) differ\n" + text;
}

bool IsPngFile(const std::string& path)
{
    return ReadBytes(path).compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) == 0;
}

double TickValue(const std::string& line)
{
    return std::stod(line.substr(line.find(" = ") + 3));
}

// A filled diamond of the given radius, with a white margin of one pixel.
std::vector<std::string> DiamondArt(int radius)
{
    const int size = 2 * radius + 3;
    std::vector<std::string> rows(static_cast<std::size_t>(size), std::string(static_cast<std::size_t>(size), '.'));
    const char fill[] = "#rgbymp";
    for (int y = 1; y < size - 1; ++y) {
        for (int x = 1; x < size - 1; ++x) {
            if (std::abs(x - radius - 1) + std::abs(y - radius - 1) <= radius) {
                rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = fill[(x * 7 + y * 3) % 7];
            }
        }
    }
    return rows;
}

struct HullCase {
    const char* name;
    ImageFormat format;
    int components;  // as written, and as decoded: GIF cases are drawn opaque with 4
    std::vector<std::string> art;
    int points;   // non-white pixels
    int corners;  // hull corners
    int cellSize = 1;
    std::vector<std::string> outline = {};  // '*' marks painted pixels, for edges of other slopes
};

void PrintTo(const HullCase& c, std::ostream* os)
{
    *os << c.name;
}

class E2eHullRun : public ::testing::TestWithParam<HullCase> {
protected:
    TempDir dir;
};

TEST_P(E2eHullRun, ReportsTheCountsAndPaintsExactlyTheOutline)
{
    const HullCase& c = GetParam();
    const Image drawn = ImageFromArt(c.art, c.components, c.cellSize);
    const std::string input = dir.File(std::string("in") + FileExtension(c.format));
    const std::string output = dir.File("out.png");
    WriteImageFile(input, c.format, drawn);

    // Preconditions on the fixture itself: it decodes to exactly what was
    // drawn (JPEG included: flat 8 x 8 blocks at full chroma survive), and
    // its stated counts agree with the drawing.
    const auto decoded = ReadImageFile(input);
    ASSERT_TRUE(decoded.has_value()) << "fixture does not decode";
    ASSERT_EQ(decoded->width, drawn.width);
    ASSERT_EQ(decoded->height, drawn.height);
    ASSERT_EQ(decoded->components, drawn.components);
    ASSERT_EQ(decoded->bytes, drawn.bytes) << "fixture decodes differently from its drawing";
    const std::vector<Pixel> points = NonWhitePixels(*decoded);
    const std::vector<Pixel> corners = HullCorners(points);
    ASSERT_EQ(static_cast<int>(points.size()), c.points) << "fixture's point count";
    ASSERT_EQ(static_cast<int>(corners.size()), c.corners) << "fixture's corner count";
    std::set<Pixel> outline;
    if (c.outline.empty()) {
        std::string problem;
        outline = OutlineOf(corners, problem);
        ASSERT_EQ(problem, "") << "fixture needs an explicit outline";
    } else {
        outline = MarkedPixels(c.outline);
    }

    const ProcessResult result = RunTool({input, "-o", output});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    const auto lines = PrintedLines(result.out);
    ASSERT_EQ(lines.size(), 5u) << result.out;
    EXPECT_TRUE(IsTickLine(lines[0], "Loading the file")) << lines[0];
    EXPECT_TRUE(IsTickLine(lines[1], "FindHull")) << lines[1];
    EXPECT_TRUE(IsTickLine(lines[2], "Total ticks")) << lines[2];
    EXPECT_EQ(lines[3], "Points = " + std::to_string(c.points));
    EXPECT_EQ(lines[4], "Convex Points = " + std::to_string(c.corners));
    if (IsTickLine(lines[0], "Loading the file") && IsTickLine(lines[1], "FindHull") &&
        IsTickLine(lines[2], "Total ticks")) {
        // The whole run spans both measured steps, which do not overlap.
        EXPECT_GE(TickValue(lines[2]), TickValue(lines[0]) + TickValue(lines[1])) << result.out;
    }

    ASSERT_TRUE(IsPngFile(output)) << "output is not a PNG file";
    const auto written = ReadImageFile(output);
    ASSERT_TRUE(written.has_value()) << "output does not decode";
    ASSERT_EQ(written->width, decoded->width);
    ASSERT_EQ(written->height, decoded->height);
    ASSERT_EQ(written->components, decoded->components);
    const Image expected = PaintOutline(*decoded, outline);
    EXPECT_TRUE(written->bytes == expected.bytes) << Differences(expected, *written);
}

// Art legend in ImageFiles.h: '.' white, '#' black, 't' transparent white,
// 'h' half-transparent white, 'k' transparent black, 'w'/'v' white but for
// blue/red at 254, 'p' magenta, 'y' yellow, 'r' 'g' 'b', 'm' grey with alpha.
const std::vector<std::string> kRectangle = {
    "........",
    ".######.",
    ".#rgb##.",
    ".######.",
    "........",
};
const std::vector<std::string> kDiamond = {
    "....#....",
    "...###...",
    "..##m##..",
    ".#######.",
    "..#####..",
    "...###...",
    "....#....",
};
const std::vector<std::string> kOpaqueDiamond = {
    "....#....",
    "...###...",
    "..##y##..",
    ".###r###.",
    "..#####..",
    "...#b#...",
    "....#....",
};
const std::vector<std::string> kOctagon = {
    "...........",
    "...#####...",
    "..#######..",
    ".####r####.",
    ".###y#b###.",
    ".#########.",
    "..#######..",
    "...#####...",
    "...........",
};
const std::vector<std::string> kUpTriangle = {
    "....#....",
    "...###...",
    "..#gr##..",
    ".#######.",
};
const std::vector<std::string> kRightTriangle = {
    "#....",
    "##...",
    "#y#..",
    "####.",
    "#####",
};
// Hull corners on transparent pixels; inside, a transparent white pixel
// (white) and a partly transparent grey one (a point).
const std::vector<std::string> kAlphaCorners = {
    "tttttt",
    "tk##kt",
    "t#hm#t",
    "tk##kt",
    "tttttt",
};
// Grey with alpha: grey 255 is white whatever the alpha ('t', 'h'); the
// outline crosses white pixels of alpha 0, 128 and 255.
const std::vector<std::string> kGreyAlphaMarks = {
    "thhhhht",
    "hkht.wh",
    "h.....h",
    "h#...kh",
    "thhhhht",
};
// Corners that are white in all but one byte each, so a white test that
// skips any of red, green or blue loses a corner.
const std::vector<std::string> kNearWhiteCorners = {
    "v...p",
    ".....",
    "..y..",
    ".....",
    "w...#",
};
const std::vector<std::string> kPlus = {
    ".#.",
    "###",
    ".#.",
};
// Two blobs: the diagonal edges between them cross white pixels.
const std::vector<std::string> kTwoBlobs = {
    "##....",
    "#r....",
    "......",
    "......",
    "....g#",
    "....##",
};
const std::vector<std::string> kNoWhite = {
    "#rgb",
    "ypwv",
    "b###",
};
const std::vector<std::string> kAllWhite = {
    "....",
    "....",
    "....",
};

std::vector<HullCase> PngCases()
{
    using F = ImageFormat;
    return {
        {"PngRgbRectangle", F::Png, 3, kRectangle, 18, 4},
        {"PngRgbaRectangle", F::Png, 4, kRectangle, 18, 4},
        {"PngGreyRectangle", F::Png, 1, kRectangle, 18, 4},
        {"PngRgbaDiamond", F::Png, 4, kDiamond, 25, 4},
        {"PngGreyAlphaDiamond", F::Png, 2, kDiamond, 25, 4},
        {"PngGreyOctagon", F::Png, 1, kOctagon, 51, 8},
        {"PngRgbOctagon", F::Png, 3, kOctagon, 51, 8},
        {"PngRgbUpTriangle", F::Png, 3, kUpTriangle, 16, 3},
        {"PngRgbaRightTriangle", F::Png, 4, kRightTriangle, 15, 3},
        {"PngRgbaAlphaCorners", F::Png, 4, kAlphaCorners, 11, 4},
        {"PngGreyAlphaMarks", F::Png, 2, kGreyAlphaMarks, 4, 4},
        {"PngRgbNearWhiteCorners", F::Png, 3, kNearWhiteCorners, 5, 4},
        {"PngRgbaNearWhiteCorners", F::Png, 4, kNearWhiteCorners, 5, 4},
        {"PngGreyNearWhiteCorners", F::Png, 1, kNearWhiteCorners, 5, 4},
        {"PngRgbPlus", F::Png, 3, kPlus, 5, 4},
        {"PngRgbFilled3x3", F::Png, 3, {"###", "###", "###"}, 9, 4},
        {"PngRgbTwoBlobs", F::Png, 3, kTwoBlobs, 8, 6},
        {"PngRgbSinglePixel", F::Png, 3, {".....", "..#..", "....."}, 1, 1},
        {"PngGreyOnePixelImage", F::Png, 1, {"#"}, 1, 1},
        {"PngRgbaLastPixelOnly", F::Png, 4, {"...", "...", "..k"}, 1, 1},
        {"PngRgbFirstPixelOnly", F::Png, 3, {"r..", "...", "..."}, 1, 1},
        {"PngRgbTwoPixelsOnADiagonal", F::Png, 3, {"#..", "...", "..#"}, 2, 2},
        {"PngRgbRow", F::Png, 3, {"......", ".#r#g.", "......"}, 4, 2},
        {"PngGreyOneRowImage", F::Png, 1, {"#..#.#"}, 3, 2},
        {"PngGreyColumn", F::Png, 1, {"...", ".#.", ".#.", ".y.", ".#.", "..."}, 4, 2},
        {"PngRgbaOneColumnImage", F::Png, 4, {"k", ".", "#", "t", "m"}, 3, 2},
        {"PngRgbDiagonalLine", F::Png, 3, {"...#", "..#.", ".#..", "#..."}, 4, 2},
        {"PngRgbAllWhite", F::Png, 3, kAllWhite, 0, 0},
        {"PngGreyAllWhite", F::Png, 1, kAllWhite, 0, 0},
        {"PngRgbaAllTransparentWhite", F::Png, 4, {"ttt", "tht", "ttt"}, 0, 0},
        {"PngGreyAlphaAllWhite", F::Png, 2, {"tht", "..."}, 0, 0},
        {"PngRgbNoWhite", F::Png, 3, kNoWhite, 12, 4},
        {"PngGreyNoWhite", F::Png, 1, kNoWhite, 12, 4},
        {"PngRgbaLargeDiamond", F::Png, 4, DiamondArt(40), 3281, 4},
    };
}

// Edges of other slopes, with the pixels that halving the segment paints.
std::vector<HullCase> SlopedEdgeCases()
{
    using F = ImageFormat;
    return {
        {"PngRgbEdgeShallowDescending", F::Png, 3, {"#...", "....", "...#"}, 2, 2, 1,
         {"*...", ".*..", "..**"}},
        {"PngRgbEdgeShallowClimbing", F::Png, 3, {"......", ".....#", "......", "......", ".#...."}, 2, 2, 1,
         {"......", ".....*", "....*.", "...*..", ".**..."}},
        {"PngRgbEdgeSteepClimbing", F::Png, 3, {"...#", "....", "....", "....", "#..."}, 2, 2, 1,
         {"...*", "..*.", ".*..", "*...", "*..."}},
        {"PngRgbaTriangleWithShallowEdge", F::Png, 4, {"#...", "....", "k..#"}, 3, 3, 1,
         {"*...", "**..", "****"}},
    };
}

std::vector<HullCase> OtherFormatCases()
{
    using F = ImageFormat;
    return {
        {"TgaGreyRightTriangle", F::Tga, 1, kRightTriangle, 15, 3},
        {"TgaGreyAlphaMarks", F::Tga, 2, kGreyAlphaMarks, 4, 4},
        {"TgaRgbUpTriangle", F::Tga, 3, kUpTriangle, 16, 3},
        {"TgaRgbaAlphaCorners", F::Tga, 4, kAlphaCorners, 11, 4},
        {"TgaRgbNoWhite", F::Tga, 3, kNoWhite, 12, 4},
        {"BmpRgbOctagon", F::Bmp, 3, kOctagon, 51, 8},
        {"BmpRgbaAlphaCorners", F::Bmp, 4, kAlphaCorners, 11, 4},
        {"BmpRgbOnePixelImage", F::Bmp, 3, {"w"}, 1, 1},
        {"BmpRgbAllWhite", F::Bmp, 3, kAllWhite, 0, 0},
        {"GifOpaqueDiamond", F::Gif, 4, kOpaqueDiamond, 25, 4},
        {"GifTwoBlobs", F::Gif, 4, kTwoBlobs, 8, 6},
        {"GifNoWhite", F::Gif, 4, kNoWhite, 12, 4},
        {"GifAllWhite", F::Gif, 4, kAllWhite, 0, 0},
        // One character is an 8 x 8 block, so every block is flat and the
        // JPEG round trip is exact. The plus of blocks has an octagonal hull
        // whose slanted edges run through white blocks.
        {"JpegBlockPlus", F::Jpeg, 3, kPlus, 320, 8, 8},
        {"JpegBlockRectangle", F::Jpeg, 3, {"....", ".##.", "...."}, 128, 4, 8},
        {"JpegBlockNoWhite", F::Jpeg, 3, {"##", "##"}, 256, 4, 8},
        {"JpegBlockAllWhite", F::Jpeg, 3, {"..", ".."}, 0, 0, 8},
    };
}

std::string CaseName(const ::testing::TestParamInfo<HullCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Png, E2eHullRun, ::testing::ValuesIn(PngCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(SlopedEdges, E2eHullRun, ::testing::ValuesIn(SlopedEdgeCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(OtherFormats, E2eHullRun, ::testing::ValuesIn(OtherFormatCases()), CaseName);

}  // namespace
