// OutputFile: the path holds either its old file or the complete new one,
// never a part; links, devices, permissions and failures on the way, each
// with the temporary file unnamed (Linux) and named (the fallback, and
// Windows); the removal of an unfinished save's named file by a signal
// handler.
#include "FileSizeLimit.h"
#include "ImageFiles.h"
#include "OutputFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// How the save's temporary file is made.
enum class Temporary {
    Unnamed,  // O_TMPFILE, named only at Commit
    Named,    // named from the start: a system without /proc, and Windows
};

std::string KindName(const testing::TestParamInfo<Temporary>& info)
{
    return info.param == Temporary::Unnamed ? "Unnamed" : "Named";
}

// Each test runs once for each kind of temporary file that the platform
// makes; the named kind is forced on Linux by taking away the folder of open
// files through which an unnamed file gets its name, as on a system without
// /proc.
class OutputFileKinds : public testing::TestWithParam<Temporary> {
protected:
    void SetUp() override
    {
#ifndef _WIN32
        SetOpenFilesFolder(GetParam() == Temporary::Named ? "/nonexistent/open-files" : "/proc/self/fd");
#endif
    }
    void TearDown() override
    {
#ifndef _WIN32
        SetOpenFilesFolder("/proc/self/fd");
#endif
    }
};

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(OutputFile, OutputFileKinds, testing::Values(Temporary::Named), KindName);
#else
INSTANTIATE_TEST_SUITE_P(OutputFile, OutputFileKinds, testing::Values(Temporary::Unnamed, Temporary::Named),
                         KindName);
#endif

const std::string kOld = "the old file, which must survive a failed save\n";
// At 5000 bytes it is longer than the 1000-byte limit in WriteThatFailsPartWayKeepsTheOldFile, so
// that write breaks inside it, and shorter than the 20000 old bytes in
// ReplacesAnExistingFileWhole, so a leftover tail would show.
const std::string kNew(5000, 'n');

// Opens, writes `bytes` in two pieces and commits; true when all succeeded.
bool SaveBytes(const std::string& path, const std::string& bytes)
{
    OutputFile file(path);
    const std::size_t half = bytes.size() / 2;
    // The results are kept in separate variables so that both writes are called even after a
    // failed Open. The && chain below then skips Commit unless all three succeeded, and the
    // destructor runs with nothing committed.
    const bool opened = file.Open();
    const bool first = file.Write(bytes.data(), half);
    const bool second = file.Write(bytes.data() + half, bytes.size() - half);
    return opened && first && second && file.Commit();
}

bool IsTemporaryName(const std::string& name)
{
    // regex_match must cover the whole name, so extra characters at either end fail. The pattern
    // is static and therefore built once.
    static const std::regex pattern(R"(\.Velkamo-[0-9a-f]{16}\.tmp)");
    return std::regex_match(name, pattern);
}

TEST_P(OutputFileKinds, CreatesANewFileWithTheBytes)
{
    TempDir dir;
    ASSERT_TRUE(SaveBytes(dir.File("out.png"), kNew));
    EXPECT_EQ(ReadBytes(dir.File("out.png")), kNew);
    EXPECT_EQ(FileNames(dir.Path()), std::vector<std::string>{"out.png"});
}

TEST_P(OutputFileKinds, ReplacesAnExistingFileWhole)
{
    TempDir dir;
    WriteBytes(dir.File("out.png"), std::string(20000, 'o'));
    ASSERT_TRUE(SaveBytes(dir.File("out.png"), kNew));
    EXPECT_EQ(ReadBytes(dir.File("out.png")), kNew);
    EXPECT_EQ(FileNames(dir.Path()), std::vector<std::string>{"out.png"});
}

// Until Commit the target keeps its old bytes and the new ones sit in a
// temporary file beside it: a named one under a fresh random name each time,
// or an unnamed one that shows in the folder under no name at all.
TEST_P(OutputFileKinds, WritesBesideTheTargetUntilCommit)
{
    TempDir dir;
    WriteBytes(dir.File("out.png"), kOld);
    std::vector<std::string> temporaryNames;
    for (int i = 0; i < 2; ++i) {
        OutputFile file(dir.File("out.png"));
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write(kNew.data(), kNew.size()));
        EXPECT_EQ(ReadBytes(dir.File("out.png")), kOld);
        const auto names = FileNames(dir.Path());
        if (GetParam() == Temporary::Unnamed) {
#ifndef _WIN32
            EXPECT_TRUE(file.WritesUnnamed());
#endif
            EXPECT_EQ(names, std::vector<std::string>{"out.png"});
            continue;
        }
        ASSERT_EQ(names.size(), 2u);
        EXPECT_TRUE(IsTemporaryName(names[0])) << names[0];
        EXPECT_EQ(ReadBytes(dir.File(names[0])), kNew);
        temporaryNames.push_back(names[0]);
    }
    if (GetParam() == Temporary::Named) {
        EXPECT_NE(temporaryNames[0], temporaryNames[1]);
    }
}

TEST_P(OutputFileKinds, WithoutCommitKeepsTheOldFileAndRemovesTheTemporaryOne)
{
    TempDir dir;
    WriteBytes(dir.File("out.png"), kOld);
    {
        OutputFile file(dir.File("out.png"));
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write(kNew.data(), kNew.size() / 2));
    }
    EXPECT_EQ(ReadBytes(dir.File("out.png")), kOld);
    EXPECT_EQ(FileNames(dir.Path()), std::vector<std::string>{"out.png"});
}

TEST_P(OutputFileKinds, FailsWhereNoFileCanBeMade)
{
    TempDir dir;
    fs::create_directory(dir.File("folder"));
    WriteBytes(dir.File("file"), kOld);
    for (const std::string& path : {dir.File("missing/out.png"), dir.File("folder"), dir.File("file/out.png")}) {
        EXPECT_FALSE(SaveBytes(path, kNew)) << path;
    }
    EXPECT_EQ(FileNames(dir.Path()), (std::vector<std::string>{"file", "folder"}));
    EXPECT_TRUE(FileNames(dir.File("folder")).empty());
    EXPECT_EQ(ReadBytes(dir.File("file")), kOld);
}

#ifndef _WIN32

// The system's error number of a failed save is that of the call that
// failed, whichever kind of temporary file was tried.
TEST_P(OutputFileKinds, FailureGivesTheSystemsErrorNumber)
{
    TempDir dir;
    fs::create_directory(dir.File("folder"));
    WriteBytes(dir.File("file"), kOld);
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {dir.File("missing/out.png"), ENOENT},
        {dir.File("folder"), EISDIR},
        {dir.File("file/out.png"), ENOTDIR},
    };
    for (const auto& c : cases) {
        OutputFile file(c.path);
        EXPECT_FALSE(file.Open()) << c.path;
        EXPECT_FALSE(file.Commit()) << c.path;
        EXPECT_EQ(file.SystemError(), c.error) << c.path;
    }
}

// The save blocks the stop signals only for the moment of its rename: the
// caller's own signal mask is the same after Commit as before, whatever it
// was.
TEST_P(OutputFileKinds, CommitLeavesTheCallersSignalMaskAsItWas)
{
    TempDir dir;
    for (const bool hangUpBlocked : {false, true}) {
        sigset_t mask;
        sigemptyset(&mask);
        if (hangUpBlocked) {
            sigaddset(&mask, SIGHUP);
        }
        sigset_t before;
        ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &mask, &before), 0);
        const bool saved = SaveBytes(dir.File("out.png"), kNew);
        sigset_t after;
        pthread_sigmask(SIG_SETMASK, &before, &after);
        EXPECT_TRUE(saved);
        EXPECT_EQ(sigismember(&after, SIGHUP), hangUpBlocked ? 1 : 0);
        for (const int signal : {SIGINT, SIGPIPE, SIGTERM}) {
            EXPECT_EQ(sigismember(&after, signal), 0) << signal;
        }
    }
}

#endif

#ifndef _WIN32

// Sets the process's umask for the scope of the object.
class ScopedUmask {
public:
    // umask() can be read only by setting it, so the one call both installs the new mask and
    // yields the old one. The mask belongs to the whole process, other threads included.
    explicit ScopedUmask(mode_t mask) : previous(umask(mask)) {}
    ~ScopedUmask() { umask(previous); }

private:
    mode_t previous;
};

mode_t ModeOf(const std::string& path)
{
    // lstat does not follow a link, so the mode is that of the name itself. The zeroed struct
    // makes a failed call return 0 after the recorded failure.
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits.
    return info.st_mode & 07777;
}

TEST_P(OutputFileKinds, NewFileGetsTheModeOfAPlainCreate)
{
    const mode_t cases[][2] = {{022, 0644}, {027, 0640}, {077, 0600}, {0, 0666}};
    for (const auto& c : cases) {
        TempDir dir;
        ScopedUmask mask(c[0]);
        ASSERT_TRUE(SaveBytes(dir.File("out.png"), kNew));
        EXPECT_EQ(ModeOf(dir.File("out.png")), c[1]) << "umask " << std::oct << c[0];
    }
}

TEST_P(OutputFileKinds, ReplacedFileKeepsItsMode)
{
    ScopedUmask mask(022);
    for (const mode_t mode : {0600, 0604, 0660, 0755, 0777}) {
        TempDir dir;
        WriteBytes(dir.File("out.png"), kOld);
        ASSERT_EQ(chmod(dir.File("out.png").c_str(), mode), 0);
        ASSERT_TRUE(SaveBytes(dir.File("out.png"), kNew));
        EXPECT_EQ(ModeOf(dir.File("out.png")), mode) << std::oct << mode;
        EXPECT_EQ(ReadBytes(dir.File("out.png")), kNew);
    }
}

TEST_P(OutputFileKinds, ReplacedFileKeepsItsOwnerAndGroupWhenRunAsRoot)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another owner";
    }
    TempDir dir;
    WriteBytes(dir.File("out.png"), kOld);
    ASSERT_EQ(chown(dir.File("out.png").c_str(), 4321, 8765), 0);
    ASSERT_TRUE(SaveBytes(dir.File("out.png"), kNew));
    struct stat info {};
    ASSERT_EQ(stat(dir.File("out.png").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 4321u);
    EXPECT_EQ(info.st_gid, 8765u);
}

TEST_P(OutputFileKinds, FileThatMayNotBeWrittenStaysAsItIs)
{
    if (geteuid() == 0) {
        GTEST_SKIP() << "root may write any file, as a plain open would";
    }
    TempDir dir;
    WriteBytes(dir.File("out.png"), kOld);
    ASSERT_EQ(chmod(dir.File("out.png").c_str(), 0444), 0);
    EXPECT_FALSE(SaveBytes(dir.File("out.png"), kNew));
    EXPECT_EQ(ReadBytes(dir.File("out.png")), kOld);
    EXPECT_EQ(FileNames(dir.Path()), std::vector<std::string>{"out.png"});
}

struct LinkCase {
    const char* name;
    // Makes the link "out.png" in the folder; returns the file it finally names.
    std::string (*make)(const TempDir& dir);
};

const LinkCase kLinkCases[] = {
    {"relative",
     [](const TempDir& dir) {
         fs::create_directory(dir.File("real"));
         WriteBytes(dir.File("real/image.png"), kOld);
         fs::create_symlink("real/image.png", dir.File("out.png"));
         return dir.File("real/image.png");
     }},
    {"absolute",
     [](const TempDir& dir) {
         WriteBytes(dir.File("image.png"), kOld);
         fs::create_symlink(dir.File("image.png"), dir.File("out.png"));
         return dir.File("image.png");
     }},
    {"chain of two, the second relative to its own folder",
     [](const TempDir& dir) {
         fs::create_directory(dir.File("a"));
         WriteBytes(dir.File("a/image.png"), kOld);
         // The text "image.png" counts from folder a, where this link lies. Resolved from the
         // outer folder it would name a file that does not exist.
         fs::create_symlink("image.png", dir.File("a/link.png"));
         fs::create_symlink("a/link.png", dir.File("out.png"));
         return dir.File("a/image.png");
     }},
    {"dangling: the file it names is created",
     [](const TempDir& dir) {
         fs::create_symlink("new.png", dir.File("out.png"));
         return dir.File("new.png");
     }},
};

TEST_P(OutputFileKinds, LinkReplacesTheFileItNamesAndStaysALink)
{
    for (const LinkCase& c : kLinkCases) {
        TempDir dir;
        const std::string target = c.make(dir);
        const fs::path linkText = fs::read_symlink(dir.File("out.png"));
        ASSERT_TRUE(SaveBytes(dir.File("out.png"), kNew)) << c.name;
        EXPECT_TRUE(fs::is_symlink(dir.File("out.png"))) << c.name;
        EXPECT_EQ(fs::read_symlink(dir.File("out.png")), linkText) << c.name;
        EXPECT_EQ(ReadBytes(target), kNew) << c.name;
    }
}

TEST(OutputFile, LinkLoopFails)
{
    TempDir dir;
    // Each link names the other, so following them never reaches a file. Creating the first works
    // although "b" does not exist yet.
    fs::create_symlink("b", dir.File("a"));
    fs::create_symlink("a", dir.File("b"));
    EXPECT_FALSE(SaveBytes(dir.File("a"), kNew));
    EXPECT_EQ(FileNames(dir.Path()), (std::vector<std::string>{"a", "b"}));
}

TEST(OutputFile, DeviceIsWrittenInPlaceWithEveryWriteChecked)
{
    EXPECT_TRUE(SaveBytes("/dev/null", kNew));
    // Writes to /dev/full fail for lack of space, so a save that ignored the result of a write
    // would wrongly report success here.
    EXPECT_FALSE(SaveBytes("/dev/full", kNew));
    // Had the save renamed a temporary file over the device, the path would now be a regular file.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A file size limit makes the writes into the temporary file fail part way,
// as a full disk would: the old file stays and the temporary file goes.
TEST_P(OutputFileKinds, WriteThatFailsPartWayKeepsTheOldFile)
{
    TempDir dir;
    WriteBytes(dir.File("out.png"), kOld);
    bool saved = true;
    {
        const FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.Active());
        OutputFile file(dir.File("out.png"));
        const bool opened = file.Open();
        const bool written = file.Write(kNew.data(), kNew.size());
        saved = file.Commit();
        EXPECT_TRUE(opened);
        EXPECT_FALSE(written);
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadBytes(dir.File("out.png")), kOld);
    EXPECT_EQ(FileNames(dir.Path()), std::vector<std::string>{"out.png"});
}

// The number of descriptors the process has open.
std::size_t OpenDescriptors()
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// An unnamed file that cannot be named at Commit (the folder of open files
// gone in between): the save fails with the link's error number, the old
// file stays, and nothing is left open or in the folder.
TEST(OutputFile, UnnamedFileThatCannotBeNamedFailsAndKeepsTheOldFile)
{
    TempDir dir;
    WriteBytes(dir.File("out.png"), kOld);
    const std::size_t descriptors = OpenDescriptors();
    {
        OutputFile file(dir.File("out.png"));
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.WritesUnnamed());
        ASSERT_TRUE(file.Write(kNew.data(), kNew.size()));
        SetOpenFilesFolder("/nonexistent/open-files");
        EXPECT_FALSE(file.Commit());
        SetOpenFilesFolder("/proc/self/fd");
        EXPECT_EQ(file.SystemError(), ENOENT);
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(ReadBytes(dir.File("out.png")), kOld);
    EXPECT_EQ(FileNames(dir.Path()), std::vector<std::string>{"out.png"});
}

// What a signal handler removes: the named temporary file of a save that
// this process has open, and nothing else, however like it it is named.
TEST(OutputFile, UnfinishedTemporaryFilesOfThisProcessAreRemoved)
{
    SetOpenFilesFolder("/nonexistent/open-files");
    TempDir dir;
    WriteBytes(dir.File("out.png"), kOld);
    const std::string others = ".Velkamo-0123456789abcdef.tmp";  // another process's save
    WriteBytes(dir.File(others), kNew);
    WriteBytes(dir.File("open.tmp"), kNew);  // open here, but not named as a save names it
    const int held = open(dir.File("open.tmp").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    {
        OutputFile file(dir.File("out.png"));
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write(kNew.data(), kNew.size()));
        ASSERT_EQ(FileNames(dir.Path()).size(), 4u);
        RemoveUnfinishedTemporaryFiles(TemporaryFolderFor(dir.File("out.png")).c_str(), 1024);
        EXPECT_EQ(FileNames(dir.Path()), (std::vector<std::string>{others, "open.tmp", "out.png"}));
        EXPECT_FALSE(file.Commit());
    }
    close(held);
    SetOpenFilesFolder("/proc/self/fd");
    EXPECT_EQ(ReadBytes(dir.File("out.png")), kOld);
}

// The temporary file's folder is that of the file a link names.
TEST(OutputFile, TemporaryFolderIsTheFolderOfTheFileALinkNames)
{
    TempDir dir;
    fs::create_directory(dir.File("real"));
    fs::create_symlink("real/image.png", dir.File("out.png"));
    EXPECT_EQ(fs::path(TemporaryFolderFor(dir.File("out.png"))), dir.Path() / "real");
    EXPECT_EQ(TemporaryFolderFor("out.png"), ".");
    EXPECT_EQ(TemporaryFolderFor("/out.png"), "/");
}

#endif  // _WIN32

}  // namespace
