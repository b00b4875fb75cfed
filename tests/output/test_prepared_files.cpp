// Files written ahead of their turn and put in place without replacing.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "OutputTestSupport.h"
#include "output/OutputDir.h"

namespace corvalen::testing {
namespace {

// A folder made in parent, removed with what it holds at the end.
struct TempDirIn {
    std::string FPath;
    explicit TempDirIn(const std::string& parent) {
        std::string pattern = parent + "/corvalen-test-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) FPath = pattern;
    }
    ~TempDirIn() {
        std::error_code ignored;
        if (!FPath.empty()) fs::remove_all(FPath, ignored);
    }
};

TEST(PreparedFiles, PutInPlaceOnlyWhereNothingStandsAndLeaveNothingBehind) {
    for (const bool sync : {false, true}) {
        TempDir dir;
        WriteBytes(dir.File("taken.txt"), "previous");
        TOutputDir out(dir.Str(), sync);
        {
            TOutputDir::TPrepared a = out.Prepare("head\r\n", "body");
            TOutputDir::TPrepared b = out.Prepare("", "other");
            TOutputDir::TPrepared dropped = out.Prepare("x", "y");
            // Nothing of them shows until they are put in place.
            EXPECT_EQ(dir.Names(), (std::vector<std::string>{"taken.txt"}));
            EXPECT_EQ(out.Commit(a, "new.txt"), TOutputDir::TCommit::Written);
            EXPECT_FALSE(a);
            EXPECT_EQ(out.Commit(b, "taken.txt"), TOutputDir::TCommit::Exists);
            EXPECT_TRUE(b);  // kept for another try
            EXPECT_EQ(out.Commit(b, "later.txt"), TOutputDir::TCommit::Written);
        }
        EXPECT_EQ(ReadBytes(dir.File("new.txt")), "head\r\nbody");
        EXPECT_EQ(ReadBytes(dir.File("later.txt")), "other");
        EXPECT_EQ(ReadBytes(dir.File("taken.txt")), "previous");
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"later.txt", "new.txt", "taken.txt"}));
    }
}

// An unnamed file made in one folder is linked into another of the same file system; into one of
// another file system it cannot be, and, kept, it can still be read back to be written there.
TEST(PreparedFiles, UnnamedFilesGoToAnyFolderOfTheirFileSystem) {
    TempDir dir;
    fs::create_directories(dir.Path() / "a");
    fs::create_directories(dir.Path() / "b");
    TOutputDir a(dir.File("a"), false), b(dir.File("b"), false);
    if (!a.MakesUnnamedFiles()) GTEST_SKIP() << "no unnamed files on this file system";
    TOutputDir::TPrepared file = a.Prepare("head\r\n", "body");
    ASSERT_TRUE(file.Unnamed());
    EXPECT_EQ(file.Read(), "head\r\nbody");
    EXPECT_EQ(b.Commit(file, "moved.txt"), TOutputDir::TCommit::Written);
    EXPECT_EQ(ReadBytes(dir.File("b/moved.txt")), "head\r\nbody");
    EXPECT_TRUE(fs::is_empty(dir.Path() / "a"));

    struct stat here {}, there {};
    const std::string other = "/dev/shm";
    if (::stat(dir.Str().c_str(), &here) != 0 || ::stat(other.c_str(), &there) != 0 ||
        here.st_dev == there.st_dev || ::access(other.c_str(), W_OK) != 0)
        GTEST_SKIP() << "no folder of another file system to write into";
    TempDirIn elsewhere(other);
    TOutputDir far(elsewhere.FPath, false);
    TOutputDir::TPrepared kept = a.Prepare("", "far");
    EXPECT_EQ(far.Commit(kept, "far.txt", true), TOutputDir::TCommit::NotDone);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept.Read(), "far");
    EXPECT_EQ(far.Commit(kept, "far.txt"), TOutputDir::TCommit::NotDone);
    EXPECT_FALSE(kept);  // dropped without keep
    EXPECT_TRUE(fs::is_empty(elsewhere.FPath));
}

}  // namespace
}  // namespace corvalen::testing
