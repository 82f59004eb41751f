// The built command run as a child process in every build, the Windows one
// under Wine included: its JSON, GeoJSON and text against the library's
// hull of the same files, its drawn file against the library's drawing, and
// its statuses and messages.
#include "Formats.h"
#include "ImageFiles.h"
#include "RunProcess.h"
#include "TempDir.h"

#include <velkamo/Velkamo.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

#ifdef _WIN32
// The name the command gives itself, differing by platform. The expected error lines, the usage
// hint and the version line are all built from it.
const std::string kName = "velkamo-files";
#else
const std::string kName = "velkamo";
#endif

// A program of the build by the path the build gave it: under Wine the
// Linux root is drive Z:.
std::string Command()
{
    const std::string path = VELKAMO_COMMAND;
#ifdef _WIN32
    // Only a rooted path gets the drive: "/build/x" becomes "Z:/build/x", while one that starts
    // with a drive letter passes unchanged.
    if (path.size() > 1 && path[0] == '/') {
        return "Z:" + path;
    }
#endif
    return path;
}

ProcessResult RunCommand(const std::vector<std::string>& arguments)
{
    return RunProcess(Command(), arguments);
}

// The lines of a stream, CR LF (Windows' text mode) or LF.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        // getline cuts at the LF alone, so a CR would stay on the line and spoil every comparison.
        // Blank lines are kept, so stray output shows up in the line counts.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

nlohmann::json CornersOf(const VelkamoHullResult& hull)
{
    // Made an array at once: with no corners it must compare equal to [], and a default json value
    // would be null.
    nlohmann::json corners = nlohmann::json::array();
    for (const VelkamoCorner& corner : hull.corners) {
        corners.push_back({corner.x, corner.y});
    }
    return corners;
}

// Writes fresh images for each test, one per format, with six, two and one marked cells in their
// art.
class ShellCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteImageFile(folder.File("sketch.png"), ImageFormat::Png,
                       ImageFromArt({"........", ".#....r.", "...gb...", "..m...y.", "........"}, 3, 2));
        WriteImageFile(folder.File("grey.bmp"), ImageFormat::Bmp, ImageFromArt({"....", ".#..", "..#.", "...."}, 1));
        WriteImageFile(folder.File("dot.tga"), ImageFormat::Tga, ImageFromArt({"...", ".#.", "..."}, 4));
        files = {folder.File("sketch.png"), folder.File("grey.bmp"), folder.File("dot.tga")};
    }

    TempDir folder;
    // Full paths in the order the tests pass them: index 0 is the sketch, index 2 the single dot.
    std::vector<std::string> files;
};

TEST_F(ShellCommand, JsonGeoJsonAndTextGiveTheLibrarysHulls)
{
    // The format option stands first so that it can be replaced in place and then erased; the last
    // run, with no format named, must print text.
    std::vector<std::string> arguments = {"--json", "-j", "3"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    const ProcessResult json = RunCommand(arguments);
    arguments[0] = "--geojson";
    const ProcessResult geojson = RunCommand(arguments);
    arguments.erase(arguments.begin());
    const ProcessResult text = RunCommand(arguments);
    // A failed run ends the test here, before its output reaches the JSON parser, which throws on
    // bad input.
    for (const ProcessResult* run : {&json, &geojson, &text}) {
        ASSERT_EQ(run->exitStatus, 0) << run->err;
        EXPECT_EQ(run->err, "");
    }

    const std::vector<std::string> jsonLines = Lines(json.out);
    const std::vector<std::string> textLines = Lines(text.out);
    const nlohmann::json collection = nlohmann::json::parse(geojson.out);
    ASSERT_EQ(jsonLines.size(), files.size()) << json.out;
    ASSERT_EQ(textLines.size(), files.size()) << text.out;
    ASSERT_EQ(collection["features"].size(), files.size()) << geojson.out;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Record, feature and text line i are all held against files[i], so output must follow
        // argument order.
        const VelkamoHullResult hull = VelkamoHullOfFile(files[i]);
        const nlohmann::json record = nlohmann::json::parse(jsonLines[i]);
        EXPECT_EQ(record["path"], files[i]);
        EXPECT_EQ(record["points"], hull.points);
        EXPECT_EQ(record["corners"], CornersOf(hull));

        const nlohmann::json& feature = collection["features"][i];
        EXPECT_EQ(feature["properties"]["path"], files[i]);
        EXPECT_EQ(feature["properties"]["points"], hull.points);
        // A copy, brought to the flat list of pairs CornersOf gives. A polygon's [[A,B,C,A]] loses
        // its outer array, then the repeated closing corner, leaving [A,B,C]; a point's [x,y] is
        // wrapped into [[x,y]]; two corners already have the right form.
        nlohmann::json coordinates = feature["geometry"]["coordinates"];
        if (hull.corners.size() >= 3) {
            coordinates = coordinates[0];
            EXPECT_EQ(coordinates.front(), coordinates.back());
            coordinates.erase(coordinates.size() - 1);
        } else if (hull.corners.size() == 1) {
            coordinates = nlohmann::json::array({coordinates});
        }
        EXPECT_EQ(coordinates, CornersOf(hull)) << feature;

        // Pairs joined by single spaces, as in "1,1 2,2", with none at the end.
        std::string corners;
        for (const VelkamoCorner& corner : hull.corners) {
            corners += (corners.empty() ? "" : " ") + std::to_string(corner.x) + "," + std::to_string(corner.y);
        }
        EXPECT_EQ(textLines[i], ShellEscapedPath(files[i]) + "\t" + std::to_string(hull.points) + "\t" + corners);
    }
}

TEST_F(ShellCommand, DrawWritesTheLibrarysDrawing)
{
    const ProcessResult run = RunCommand({"--draw", folder.File("out"), files[0]});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // Drawn outside "out", so that the count of files there sees only what the command wrote.
    VelkamoDrawHull(files[0], folder.File("expected.png"));
    EXPECT_EQ(ReadBytes(folder.File("out/" + ShellDrawName(files[0]))), ReadBytes(folder.File("expected.png")));
    EXPECT_EQ(FileNames(folder.Path() / "out").size(), 1u);
}

TEST_F(ShellCommand, FailedFilesAreNamedAndTheRunGoesOn)
{
    const std::string missing = folder.File("missing.png");
    WriteBytes(folder.File("text.png"), "not an image\n");
    // The good file stands between the two bad ones, so its line on stdout shows that the first
    // failure did not stop the run.
    const ProcessResult run = RunCommand({missing, files[2], folder.File("text.png")});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(Lines(run.out).size(), 1u) << run.out;
    EXPECT_EQ(Lines(run.err), (std::vector<std::string>{
                                  kName + ": " + ShellEscapedPath(missing) + ": No such file or directory",
                                  kName + ": " + ShellEscapedPath(folder.File("text.png")) +
                                      ": cannot decode: unknown image type"}));
}

// A suite of its own, since it needs no images and GoogleTest does not let TEST and TEST_F share a
// suite name.
TEST(ShellCommandStatus, UsageErrorsHelpAndVersion)
{
    // The first element spells out its type because the bare brace lists after it give the loop
    // nothing to deduce from.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"--white", "256", "a.png"}, {"--csv", "--json", "a.png"}, {"--no-such"}}) {
        const ProcessResult run = RunCommand(arguments);
        EXPECT_EQ(run.exitStatus, 2) << run.err;
        EXPECT_EQ(run.out, "");
        // Just the last line is fixed; what precedes it may differ with the error.
        EXPECT_EQ(Lines(run.err).back(), "Run '" + kName + " --help' for the options.");
    }
    const ProcessResult help = RunCommand({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("--geojson"), std::string::npos);
    const ProcessResult version = RunCommand({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(Lines(version.out), std::vector<std::string>{kName + " " + VelkamoVersion()});
}

}  // namespace
