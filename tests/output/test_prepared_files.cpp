// Files written ahead of their turn and put in place without replacing.
#include <gtest/gtest.h>

#include "OutputTestSupport.h"
#include "output/OutputDir.h"

namespace corvalen::testing {
namespace {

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

}  // namespace
}  // namespace corvalen::testing
