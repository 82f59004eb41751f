// What the built tool does to its output path: new and replaced files, their
// modes, links, devices, FIFOs, the input itself; and saves that fail (a
// read-only folder, a full file system, a file size limit), which must leave
// the old file untouched and no temporary file behind.
#include "FileSizeLimit.h"
#include "ImageFiles.h"
#include "OutlineColour.h"
#include "PrivateMount.h"
#include "TempDir.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Two black pixels on a row: the hull is the segment between them, and the
// tool paints both cyan.
const std::vector<std::string> kArt = {".....", ".#.#.", "....."};

Image ExpectedOutput()
{
    Image image = ImageFromArt(kArt, 3);
    for (int x = 1; x <= 3; ++x) {
        PaintExpectedOutline(image.Pixel(x, 1), 3);
    }
    return image;
}

// Random colours compress badly: the PNG is larger than the space the
// failing-save tests leave it.
Image NoiseImage()
{
    Image image;
    image.width = 64;
    image.height = 64;
    image.components = 3;
    std::mt19937 random(5);
    for (int i = 0; i < 64 * 64 * 3; ++i) {
        image.bytes.push_back(static_cast<std::uint8_t>(random() % 255));
    }
    return image;
}

mode_t ModeOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class E2eSave : public ::testing::Test {
protected:
    void SetUp() override { WriteImageFile(input, ImageFormat::Png, ImageFromArt(kArt, 3)); }

    // Runs the tool on the input and checks the complete report.
    void RunExpectingSuccess(const std::string& output)
    {
        const ProcessResult result = RunTool({input, "-o", output});
        EXPECT_EQ(ProcessOutcomeProblem(result), "");
        EXPECT_EQ(result.exitStatus, 0) << result.out;
    }

    void ExpectTheNewImageAt(const std::string& path)
    {
        const auto written = ReadImageFile(path);
        ASSERT_TRUE(written.has_value()) << path << " does not decode";
        EXPECT_EQ(written->bytes, ExpectedOutput().bytes);
    }

    TempDir dir;
    const std::string input = dir.File("in.png");
};

TEST_F(E2eSave, NewFileGetsTheModeOfAPlainCreate)
{
    const mode_t previous = umask(027);
    RunExpectingSuccess(dir.File("out.png"));
    umask(previous);
    EXPECT_EQ(ModeOf(dir.File("out.png")), 0640u);
    ExpectTheNewImageAt(dir.File("out.png"));
    EXPECT_EQ(FileNames(dir.Path()), (std::vector<std::string>{"in.png", "out.png"}));
}

TEST_F(E2eSave, ReplacedFileKeepsItsMode)
{
    WriteBytes(dir.File("out.png"), "old");
    ASSERT_EQ(chmod(dir.File("out.png").c_str(), 0604), 0);
    RunExpectingSuccess(dir.File("out.png"));
    EXPECT_EQ(ModeOf(dir.File("out.png")), 0604u);
    ExpectTheNewImageAt(dir.File("out.png"));
    EXPECT_EQ(FileNames(dir.Path()), (std::vector<std::string>{"in.png", "out.png"}));
}

TEST_F(E2eSave, LinkReplacesTheFileItNamesAndStaysALink)
{
    fs::create_directory(dir.File("images"));
    WriteBytes(dir.File("images/real.png"), "old");
    fs::create_symlink("images/real.png", dir.File("link.png"));
    RunExpectingSuccess(dir.File("link.png"));
    EXPECT_TRUE(fs::is_symlink(dir.File("link.png")));
    EXPECT_EQ(fs::read_symlink(dir.File("link.png")), fs::path("images/real.png"));
    ExpectTheNewImageAt(dir.File("images/real.png"));
    EXPECT_EQ(FileNames(dir.File("images")), std::vector<std::string>{"real.png"});
}

TEST_F(E2eSave, InputCanBeTheOutput)
{
    RunExpectingSuccess(input);
    ExpectTheNewImageAt(input);
    EXPECT_EQ(FileNames(dir.Path()), std::vector<std::string>{"in.png"});
}

TEST_F(E2eSave, DevNullTakesTheImageAndStaysADevice)
{
    RunExpectingSuccess("/dev/null");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// The FIFO is opened for reading and writing by the test first, so the tool's
// open does not wait for a reader; the small PNG fits the pipe's buffer.
TEST_F(E2eSave, FifoIsWrittenInPlace)
{
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    RunExpectingSuccess(fifo);
    std::string bytes;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    EXPECT_TRUE(fs::is_fifo(fifo));
    WriteBytes(dir.File("from-pipe.png"), bytes);
    ExpectTheNewImageAt(dir.File("from-pipe.png"));
}

// A failed save: two timing lines and the save error, the old file as it
// was, and nothing else in its folder.
void ExpectFailedSave(const ProcessResult& result)
{
    EXPECT_EQ(result.exitStatus, kFailureStatus);
    EXPECT_EQ(result.err, "");
    const auto lines = PrintedLines(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out;
    EXPECT_EQ(lines[2] + "\n", kSaveErrorLine);
}

// The tool's run as a script inside a private mount namespace recorded it in
// `folder`: its status, standard output and standard error.
ProcessResult ReportedRun(const std::string& folder)
{
    ProcessResult result;
    result.exitStatus = std::stoi(ReadBytes(folder + "/status"));
    result.out = ReadBytes(folder + "/out");
    result.err = ReadBytes(folder + "/err");
    return result;
}

TEST_F(E2eSave, DevFullFailsAndStaysADevice)
{
    ExpectFailedSave(RunTool({input, "-o", "/dev/full"}));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// Writes beyond a file size limit fail as on a full disk; the limit and the
// ignored SIGXFSZ pass on to the tool.
TEST_F(E2eSave, WriteFailingPartWayLeavesTheOldFile)
{
    WriteImageFile(input, ImageFormat::Png, NoiseImage());
    ASSERT_GT(ReadBytes(input).size(), 8000u);
    WriteBytes(dir.File("out.png"), "old");
    ProcessResult result;
    {
        const FileSizeLimit limit(4000);
        ASSERT_TRUE(limit.Active());
        result = RunTool({input, "-o", dir.File("out.png")});
    }

    ExpectFailedSave(result);
    EXPECT_EQ(ReadBytes(dir.File("out.png")), "old");
    EXPECT_EQ(FileNames(dir.Path()), (std::vector<std::string>{"in.png", "out.png"}));
}

// Root writes into folders whatever their permission bits, so as root the
// folder is a tmpfs mounted read-only; otherwise its write bit is cleared.
TEST_F(E2eSave, ReadOnlyFolderFailsAndLeavesTheOldFile)
{
    const std::string folder = dir.File("locked");
    fs::create_directory(folder);
    const std::string report = dir.File("report");
    fs::create_directory(report);
    WriteBytes(dir.File("old.png"), "old");
    if (geteuid() == 0) {
        if (!PrivateMountsUnavailable().empty()) {
            GTEST_SKIP() << PrivateMountsUnavailable();
        }
        const ProcessResult script = RunWithPrivateMounts(
            R"(mount -t tmpfs -o size=64k tmpfs "$3" && cp "$4" "$3/out.png" && mount -o remount,ro "$3" || exit 90
"$1" "$2" -o "$3/out.png" > "$5/out" 2> "$5/err"
echo $? > "$5/status"
cp "$3/out.png" "$5/after.png"
ls -A "$3" > "$5/listing")",
            {VELKAMO_EXE, input, folder, dir.File("old.png"), report});
        ASSERT_EQ(script.exitStatus, 0) << script.err;
        ExpectFailedSave(ReportedRun(report));
        EXPECT_EQ(ReadBytes(report + "/after.png"), "old");
        EXPECT_EQ(ReadBytes(report + "/listing"), "out.png\n");
    } else {
        WriteBytes(folder + "/out.png", "old");
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        const ProcessResult result = RunTool({input, "-o", folder + "/out.png"});
        chmod(folder.c_str(), 0755);
        ExpectFailedSave(result);
        EXPECT_EQ(ReadBytes(folder + "/out.png"), "old");
        EXPECT_EQ(FileNames(folder), std::vector<std::string>{"out.png"});
    }
}

// A tmpfs filled up but for 8 kB, less than the PNG needs: the write runs
// out of space part way. With and without an old file at the path.
TEST_F(E2eSave, FullFileSystemFailsAndLeavesTheOldFile)
{
    if (!PrivateMountsUnavailable().empty()) {
        GTEST_SKIP() << PrivateMountsUnavailable();
    }
    WriteImageFile(input, ImageFormat::Png, NoiseImage());
    WriteBytes(dir.File("old.png"), "old");
    for (const bool withOldFile : {true, false}) {
        SCOPED_TRACE(withOldFile ? "with an old file" : "without an old file");
        TempDir mountPoint;
        TempDir report;
        const ProcessResult script = RunWithPrivateMounts(
            R"(mount -t tmpfs -o size=128k tmpfs "$3" || exit 90
if [ -n "$4" ]; then cp "$4" "$3/out.png" || exit 91; fi
cat /dev/zero > "$3/filler" 2> /dev/null
truncate -s -8K "$3/filler" || exit 92
"$1" "$2" -o "$3/out.png" > "$5/out" 2> "$5/err"
echo $? > "$5/status"
if [ -e "$3/out.png" ]; then cp "$3/out.png" "$5/after.png"; fi
ls -A "$3" > "$5/listing")",
            {VELKAMO_EXE, input, mountPoint.Path().string(), withOldFile ? dir.File("old.png") : "",
             report.Path().string()});
        ASSERT_EQ(script.exitStatus, 0) << script.err;
        ExpectFailedSave(ReportedRun(report.Path().string()));
        if (withOldFile) {
            EXPECT_EQ(ReadBytes(report.File("after.png")), "old");
            EXPECT_EQ(ReadBytes(report.File("listing")), "filler\nout.png\n");
        } else {
            EXPECT_EQ(ReadBytes(report.File("listing")), "filler\n");
        }
    }
}

}  // namespace
