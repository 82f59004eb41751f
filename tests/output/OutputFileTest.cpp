// OutputFile: the path holds either its old file or the complete new one,
// never a part; links, devices, permissions and failures on the way.
#include "FileSizeLimit.h"
#include "ImageFiles.h"
#include "OutputFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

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

TEST(OutputFile, CreatesANewFileWithTheBytes)
{
    TempDir dir;
    ASSERT_TRUE(SaveBytes(dir.File("out.png"), kNew));
    EXPECT_EQ(ReadBytes(dir.File("out.png")), kNew);
    EXPECT_EQ(FileNames(dir.Path()), std::vector<std::string>{"out.png"});
}

TEST(OutputFile, ReplacesAnExistingFileWhole)
{
    TempDir dir;
    // The old file is four times as long as the new one. Bytes written over it without cutting it
    // to 5000 would leave old ones at the end.
    WriteBytes(dir.File("out.png"), std::string(20000, 'o'));
    ASSERT_TRUE(SaveBytes(dir.File("out.png"), kNew));
    EXPECT_EQ(ReadBytes(dir.File("out.png")), kNew);
    EXPECT_EQ(FileNames(dir.Path()), std::vector<std::string>{"out.png"});
}

// Until Commit the new bytes sit in a temporary file of random name beside
// the target, and the target still holds its old bytes.
TEST(OutputFile, WritesToARandomlyNamedFileBesideTheTargetUntilCommit)
{
    TempDir dir;
    WriteBytes(dir.File("out.png"), kOld);
    std::vector<std::string> temporaryNames;
    // Leaving the loop body destroys the uncommitted file, so the second round starts with out.png
    // alone and again expects two names.
    for (int i = 0; i < 2; ++i) {
        OutputFile file(dir.File("out.png"));
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write(kNew.data(), kNew.size()));
        const auto names = FileNames(dir.Path());
        ASSERT_EQ(names.size(), 2u);
        // The temporary name is expected first because '.' sorts before the 'o' of out.png.
        EXPECT_TRUE(IsTemporaryName(names[0])) << names[0];
        // The file is still open here, so Write must already have handed its bytes to the system;
        // a private buffer flushed in Commit would fail this line.
        EXPECT_EQ(ReadBytes(dir.File(names[0])), kNew);
        EXPECT_EQ(ReadBytes(dir.File("out.png")), kOld);
        temporaryNames.push_back(names[0]);
    }
    EXPECT_NE(temporaryNames[0], temporaryNames[1]);
}

TEST(OutputFile, WithoutCommitKeepsTheOldFileAndRemovesTheTemporaryOne)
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

TEST(OutputFile, FailsWhereNoFileCanBeMade)
{
    TempDir dir;
    fs::create_directory(dir.File("folder"));
    // One path has no parent folder, the other is itself a folder. The checks after the loop show
    // that neither attempt left a temporary file, beside the folder or in it.
    for (const std::string& path : {dir.File("missing/out.png"), dir.File("folder")}) {
        EXPECT_FALSE(SaveBytes(path, kNew)) << path;
    }
    EXPECT_EQ(FileNames(dir.Path()), std::vector<std::string>{"folder"});
    EXPECT_TRUE(FileNames(dir.File("folder")).empty());
}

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

TEST(OutputFile, NewFileGetsTheModeOfAPlainCreate)
{
    // Each pair is a umask and 0666 with the mask's bits cleared: 0666 without 027 is 0640. The
    // mask 0 row shows up a temporary file made with tighter rights and left that way.
    const mode_t cases[][2] = {{022, 0644}, {027, 0640}, {077, 0600}, {0, 0666}};
    for (const auto& c : cases) {
        TempDir dir;
        // Declared after the folder, so the folder is made under the usual mask, and the old mask
        // is back before the folder is removed.
        ScopedUmask mask(c[0]);
        ASSERT_TRUE(SaveBytes(dir.File("out.png"), kNew));
        EXPECT_EQ(ModeOf(dir.File("out.png")), c[1]) << "umask " << std::oct << c[0];
    }
}

TEST(OutputFile, ReplacedFileKeepsItsMode)
{
    ScopedUmask mask(022);
    // With umask 022 a fresh file would get 0644, which is not in this list, so a replacement that
    // merely creates a new file fails in every round.
    for (const mode_t mode : {0600, 0604, 0660, 0755, 0777}) {
        TempDir dir;
        WriteBytes(dir.File("out.png"), kOld);
        // chmod ignores the umask, so modes such as 0660 and 0777 are set exactly.
        ASSERT_EQ(chmod(dir.File("out.png").c_str(), mode), 0);
        ASSERT_TRUE(SaveBytes(dir.File("out.png"), kNew));
        EXPECT_EQ(ModeOf(dir.File("out.png")), mode) << std::oct << mode;
        EXPECT_EQ(ReadBytes(dir.File("out.png")), kNew);
    }
}

TEST(OutputFile, ReplacedFileKeepsItsOwnerAndGroupWhenRunAsRoot)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another owner";
    }
    TempDir dir;
    WriteBytes(dir.File("out.png"), kOld);
    // Two different numbers, neither of them root's 0, so that owner and group cannot be swapped
    // or left at the creator's unnoticed.
    ASSERT_EQ(chown(dir.File("out.png").c_str(), 4321, 8765), 0);
    ASSERT_TRUE(SaveBytes(dir.File("out.png"), kNew));
    struct stat info {};
    ASSERT_EQ(stat(dir.File("out.png").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 4321u);
    EXPECT_EQ(info.st_gid, 8765u);
}

TEST(OutputFile, FileThatMayNotBeWrittenStaysAsItIs)
{
    if (geteuid() == 0) {
        GTEST_SKIP() << "root may write any file, as a plain open would";
    }
    TempDir dir;
    WriteBytes(dir.File("out.png"), kOld);
    // Only the file is read-only; the folder still allows renaming. A save that relied on the
    // rename alone would succeed, so the refusal must come from looking at the old file's own
    // permissions.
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

TEST(OutputFile, LinkReplacesTheFileItNamesAndStaysALink)
{
    for (const LinkCase& c : kLinkCases) {
        TempDir dir;
        const std::string target = c.make(dir);
        // Read before the save, so that the comparison below also catches a link that was made
        // anew with other text.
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
TEST(OutputFile, WriteThatFailsPartWayKeepsTheOldFile)
{
    TempDir dir;
    WriteBytes(dir.File("out.png"), kOld);
    bool saved = true;
    {
        const FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.Active());
        // Declared after the limit, so it is destroyed first and cleans up while the limit still
        // holds.
        OutputFile file(dir.File("out.png"));
        const bool opened = file.Open();
        const bool written = file.Write(kNew.data(), kNew.size());
        // Commit is called although Write has failed, which SaveBytes does not do. Commit itself
        // has to remember the failure and refuse.
        saved = file.Commit();
        EXPECT_TRUE(opened);
        EXPECT_FALSE(written);
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadBytes(dir.File("out.png")), kOld);
    EXPECT_EQ(FileNames(dir.Path()), std::vector<std::string>{"out.png"});
}

#endif  // _WIN32

}  // namespace
