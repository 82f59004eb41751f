// A stop signal (SIGTERM, SIGHUP, SIGINT, SIGPIPE) at any moment of a save:
// the tool, and a caller of the library that handles no signal, die by that
// signal, and leave the old output file as it was (or the complete new one,
// where the signal came after the rename) and no temporary file, neither in
// the output's folder nor in the temporary folder. The tool also with the
// named temporary file that it falls back on without /proc, which its
// handler removes. The moments are made observable rather than waited for:
// the report lines printed so far, and the output file the child holds open
// and its size, read from /proc; a run that ends before its moment was seen
// (possible only on a machine busy enough to stall the test that long) is
// run again.
#include "ChildProcess.h"
#include "ImageFiles.h"
#include "PrivateMount.h"
#include "TempDir.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A square of noise: its PNG barely compresses, so the save writes some
// 75 MB, in many blocks, and takes long enough to be caught part way.
constexpr int kSide = 5000;
const std::string kOld = "the old output, which a stopped save must leave as it was\n";
// Runs made at most to catch a moment before the child passes it.
constexpr int kAttempts = 5;

struct Moment {
    const char* name;
    // Whether `child` has reached the moment, its output going to `folder`
    // (canonical) and its complete output `fullSize` bytes long.
    bool (*reached)(ChildProcess& child, const std::string& folder, long long fullSize);
};

std::size_t LinesPrinted(ChildProcess& child)
{
    const std::string& out = child.Out();
    return static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
}

const Moment kMoments[] = {
    {"at once", [](ChildProcess&, const std::string&, long long) { return true; }},
    {"after decoding", [](ChildProcess& child, const std::string&, long long) { return LinesPrinted(child) >= 1; }},
    {"as the save begins",
     [](ChildProcess& child, const std::string&, long long) { return LinesPrinted(child) >= 2; }},
    {"with its output file open",
     [](ChildProcess& child, const std::string& folder, long long) { return child.OpenFileIn(folder).size >= 0; }},
    {"with half its output written",
     [](ChildProcess& child, const std::string& folder, long long fullSize) {
         return child.OpenFileIn(folder).size >= fullSize / 2;
     }},
};

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGPIPE: return "SIGPIPE";
    default: return "another signal";
    }
}

std::string SignalTestName(const testing::TestParamInfo<int>& info)
{
    return SignalName(info.param);
}

// Sleeps a fifth of a millisecond between two looks at the child.
void Pause()
{
    const timespec pause = {0, 200000};
    nanosleep(&pause, nullptr);
}

// The wait status in words, for failure messages.
std::string Described(int status)
{
    if (WIFSIGNALED(status)) {
        return std::string("killed by ") + strsignal(WTERMSIG(status));
    }
    return "exited with " + std::to_string(WEXITSTATUS(status));
}

// How the child makes its temporary file, as seen in the output's folder
// while it writes.
enum class Temporary { Unnamed, Named };

class E2eStopSignals : public testing::TestWithParam<int> {
protected:
    // The noise image and the tool's complete output for it, made once.
    static void SetUpTestSuite()
    {
        shared = new TempDir();
        Image image;
        image.width = kSide;
        image.height = kSide;
        image.components = 3;
        image.bytes.resize(static_cast<std::size_t>(kSide) * kSide * 3);
        std::mt19937 random(11);
        for (std::uint8_t& byte : image.bytes) {
            byte = static_cast<std::uint8_t>(random() % 255);
        }
        WriteImageFile(Input(), ImageFormat::Bmp, image);
        const ProcessResult reference = RunTool({Input(), "-o", Reference()});
        ASSERT_EQ(ProcessOutcomeProblem(reference), "");
        ASSERT_EQ(reference.exitStatus, 0);
        referenceBytes = new std::string(ReadBytes(Reference()));
    }
    static void TearDownTestSuite()
    {
        delete referenceBytes;
        referenceBytes = nullptr;
        delete shared;
        shared = nullptr;
    }

    static std::string Input() { return shared->File("noise.bmp"); }
    static std::string Reference() { return shared->File("reference.png"); }

    // Runs the command that `makeCommand` gives for an output path, sends
    // the test's signal at each moment, and checks what the child left.
    void StopAtEveryMoment(const std::function<std::vector<std::string>(const std::string&)>& makeCommand,
                           Temporary temporary)
    {
        const int signal = GetParam();
        for (const Moment& moment : kMoments) {
            SCOPED_TRACE(std::string(SignalName(signal)) + " " + moment.name);
            StopAt(makeCommand, moment, signal, temporary);
        }
    }

    void StopAt(const std::function<std::vector<std::string>(const std::string&)>& makeCommand,
                const Moment& moment, int signal, Temporary temporary)
    {
        const long long fullSize = static_cast<long long>(referenceBytes->size());
        for (int attempt = 1; attempt <= kAttempts; ++attempt) {
            TempDir outputDir;
            TempDir temporaryDir;
            const std::string folder = fs::canonical(outputDir.Path()).string();
            const std::string output = folder + "/out.png";
            WriteBytes(output, kOld);
            const std::vector<std::string> command = makeCommand(output);
            ChildProcess child(command.front(), {command.begin() + 1, command.end()},
                               temporaryDir.Path().string());

            bool reached = false;
            while (!(reached = moment.reached(child, folder, fullSize)) && child.Running()) {
                Pause();
            }
            if (!reached) {
                // Passed by before it was seen: a complete run, whose output
                // is checked, and then another try.
                const int status = child.Wait();
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Described(status) << child.Err();
                ASSERT_EQ(ReadBytes(output), *referenceBytes);
                continue;
            }
            ExpectTemporaryFileShownAsIts(child, folder, fullSize, temporary);
            child.Signal(signal);
            const int status = child.Wait();
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
                << Described(status) << "\n" << child.Out() << child.Err();
            EXPECT_EQ(FileNames(folder), std::vector<std::string>{"out.png"});
            EXPECT_EQ(FileNames(temporaryDir.Path()), std::vector<std::string>{});
            const std::string after = ReadBytes(output);
            EXPECT_TRUE(after == kOld || after == *referenceBytes)
                << "the output holds " << after.size() << " bytes, neither the old file nor the new one";
            return;
        }
        FAIL() << "every run of " << kAttempts << " passed the moment before it was seen";
    }

    // While the output file is open and part written, its folder shows the
    // temporary file's name, and only that, where it is named, and nothing
    // new where it is not. Checked when the same file is seen open before
    // and after the folder is read; an unnamed file that a named save opens
    // (and closes at once) to see whether it can name it later is passed by.
    static void ExpectTemporaryFileShownAsIts(ChildProcess& child, const std::string& folder, long long fullSize,
                                              Temporary temporary)
    {
        const ChildProcess::OpenFile before = child.OpenFileIn(folder);
        if (before.size < 0) {
            return;
        }
        const std::vector<std::string> names = FileNames(folder);
        const ChildProcess::OpenFile after = child.OpenFileIn(folder);
        const std::string name = fs::path(before.path).filename().string();
        if (after.path != before.path || after.size >= fullSize ||
            (temporary == Temporary::Named && name.rfind(".Velkamo-", 0) != 0)) {
            return;
        }
        if (temporary == Temporary::Named) {
            EXPECT_EQ(names, (std::vector<std::string>{name, "out.png"}));
        } else {
            EXPECT_EQ(names, std::vector<std::string>{"out.png"}) << "while " << before.path << " is open";
        }
    }

    static TempDir* shared;
    static std::string* referenceBytes;
};

TempDir* E2eStopSignals::shared = nullptr;
std::string* E2eStopSignals::referenceBytes = nullptr;

INSTANTIATE_TEST_SUITE_P(Signals, E2eStopSignals, testing::Values(SIGTERM, SIGHUP, SIGINT, SIGPIPE),
                         SignalTestName);

TEST_P(E2eStopSignals, ToolLeavesNoFileBehind)
{
    StopAtEveryMoment(
        [](const std::string& output) { return std::vector<std::string>{VELKAMO_EXE, Input(), "-o", output}; },
        Temporary::Unnamed);
}

// Without /proc (an empty tmpfs mounted over it in a mount namespace of the
// tool's own) the save falls back on a named temporary file, which the
// tool's handler removes before it dies.
TEST_P(E2eStopSignals, ToolRemovesItsNamedTemporaryFile)
{
    if (!PrivateMountsUnavailable().empty()) {
        GTEST_SKIP() << PrivateMountsUnavailable();
    }
    StopAtEveryMoment(
        [](const std::string& output) {
            return std::vector<std::string>{"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh",
                                            "-c", "mount -t tmpfs tmpfs /proc && exec \"$0\" \"$@\"", VELKAMO_EXE,
                                            Input(), "-o", output};
        },
        Temporary::Named);
}

// The library's own save, in a caller with no handler for any signal.
TEST_P(E2eStopSignals, LibraryCallerLeavesNoFileBehind)
{
    StopAtEveryMoment(
        [](const std::string& output) { return std::vector<std::string>{LIBRARY_SAVE_EXE, Input(), output}; },
        Temporary::Unnamed);
}

// A signal that the tool was started with ignored (nohup ignores SIGHUP)
// stays ignored: the run goes on to its end.
TEST_F(E2eStopSignals, IgnoredSignalStaysIgnored)
{
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        TempDir outputDir;
        TempDir temporaryDir;
        const std::string folder = fs::canonical(outputDir.Path()).string();
        const std::string output = folder + "/out.png";
        WriteBytes(output, kOld);
        ChildProcess child(VELKAMO_EXE, {Input(), "-o", output}, temporaryDir.Path().string(), SIGHUP);
        bool reached = false;
        while (!(reached = child.OpenFileIn(folder).size >= 0) && child.Running()) {
            Pause();
        }
        child.Signal(SIGHUP);
        const int status = child.Wait();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Described(status);
        EXPECT_EQ(PrintedLines(child.Out()).size(), 5u) << child.Out();
        EXPECT_EQ(child.Err(), "");
        EXPECT_EQ(ReadBytes(output), *referenceBytes);
        EXPECT_EQ(FileNames(folder), std::vector<std::string>{"out.png"});
        if (reached) {
            return;
        }
    }
    FAIL() << "every run of " << kAttempts << " ended before its output file was seen open";
}

}  // namespace
