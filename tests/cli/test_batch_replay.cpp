// --replay: a batch record done again makes every output with its recorded bytes; a changed or
// missing input stops it before anything is done; --check writes nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "BatchTestSupport.h"

namespace corvalen::testing {
namespace {

class BatchReplay : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i)
            FFiles.push_back(FDir.Write("s" + std::to_string(i) + ".txt",
                                        TextSpectrum(PeakCounts(600, 240.0 + 7 * i, 12.0, 5000.0, 10.0))));
        FRecord = FDir.File("run.json");
        const TBatchResult made =
            Batch({"--shift-to", "200", "--remove-leading", "5", "--narrow-to", "501", "--output",
                   FDir.File("out"), "--sums", "--group-size", "2", "--record", FRecord, FFiles[0],
                   FFiles[1], FFiles[2]});
        ASSERT_EQ(made.FStatus, 0) << made.FErr;
    }
    TempDir FDir;
    std::vector<std::string> FFiles;
    std::string FRecord;
};

TEST_F(BatchReplay, RemakesEveryOutputWithItsRecordedBytes) {
    const auto original = DirectoryFiles(FDir.Path() / "out");
    ASSERT_EQ(original.size(), 2u);
    const TBatchResult again = Batch({"--replay", FRecord, "--output", FDir.File("again")});
    EXPECT_EQ(again.FStatus, 0) << again.FErr;
    EXPECT_EQ(DirectoryFiles(FDir.Path() / "again"), original);
    EXPECT_EQ(again.FOut, "same " + FDir.File("out") + "/s0_1_sum.txt\nsame " + FDir.File("out") +
                              "/s0_2_sum.txt\n");

    // --check compares and writes nothing; into the record's own folder the files exist.
    const TBatchResult checked = Batch({"--replay", FRecord, "--check"});
    EXPECT_EQ(checked.FStatus, 0) << checked.FErr;
    EXPECT_EQ(checked.FOut, again.FOut);
    EXPECT_EQ(DirectoryFiles(FDir.Path() / "out"), original);
    EXPECT_EQ(Batch({"--replay", FRecord}).FStatus, 1);
    EXPECT_EQ(Batch({"--replay", FRecord, "--overwrite", "yes"}).FStatus, 0);
}

TEST_F(BatchReplay, AChangedInputAndTheOutputItChangesAreNamed) {
    // One count more in the channels after the peak, which every output keeps.
    std::string changed = ReadBytes(FFiles[1]);
    const std::size_t at = changed.find("\t10\t", changed.size() / 2);
    ASSERT_NE(at, std::string::npos);
    changed.replace(at, 4, "\t11\t");
    FDir.Write("s1.txt", changed);
    const std::string out = FDir.File("out");
    const auto original = DirectoryFiles(out);
    // Without --output nothing is written, over the record's own files least of all.
    const TBatchResult r = Batch({"--replay", FRecord, "--overwrite", "yes"});
    EXPECT_EQ(r.FStatus, 1);
    EXPECT_EQ(r.FOut, "differs " + out + "/s0_1_sum.txt\nsame " + out + "/s0_2_sum.txt\n");
    EXPECT_EQ(r.FErr.substr(0, r.FErr.find('\n') + 1),
              "corvalen-batch: " + FFiles[1] + ": changed since the record (SHA-256 differs)\n");
    EXPECT_NE(r.FErr.find("s0_1_sum.txt: SHA-256 differs from the record"), std::string::npos) << r.FErr;
    EXPECT_EQ(DirectoryFiles(out), original);
}

TEST_F(BatchReplay, AMissingInputIsNamedAndNothingIsDone) {
    std::filesystem::remove(FFiles[1]);
    const TBatchResult r = Batch({"--replay", FRecord, "--output", FDir.File("again")});
    EXPECT_EQ(r.FStatus, 1);
    EXPECT_EQ(r.FErr, "corvalen-batch: " + FFiles[1] + ": missing\ncorvalen-batch: " + FRecord +
                          ": nothing replayed: 1 input is not as recorded\n");
    EXPECT_EQ(r.FOut, "");
    EXPECT_FALSE(std::filesystem::exists(FDir.File("again")));
}

TEST_F(BatchReplay, AnOutputWhoseBytesDifferIsNamed) {
    // The record says other bytes for one output (as if its file had been made otherwise).
    std::string text = ReadBytes(FRecord);
    const std::size_t at = text.find("\"sha256\"", text.find("\"outputs\""));
    ASSERT_NE(at, std::string::npos);
    const std::size_t digits = text.find('"', at + 9) + 1;
    text[digits] = text[digits] == '0' ? '1' : '0';
    FDir.Write("run.json", text);
    const TBatchResult r = Batch({"--replay", FRecord, "--check"});
    EXPECT_EQ(r.FStatus, 1);
    EXPECT_EQ(r.FOut.substr(0, 8), "differs ");
    EXPECT_NE(r.FErr.find("s0_1_sum.txt: SHA-256 differs from the record"), std::string::npos) << r.FErr;
}

TEST_F(BatchReplay, UsageAndRecordsItCannotReplay) {
    EXPECT_EQ(Batch({"--replay", FRecord, FFiles[0]}).FStatus, 2);
    EXPECT_EQ(Batch({"--check", FFiles[0]}).FStatus, 2);
    FDir.Write("other.json", "{\"program\": \"something\"}");
    const TBatchResult r = Batch({"--replay", FDir.File("other.json")});
    EXPECT_EQ(r.FStatus, 1);
    EXPECT_EQ(r.FErr, "corvalen-batch: " + FDir.File("other.json") +
                          ": not a run record: written by \"something\"\n");
}

}  // namespace
}  // namespace corvalen::testing
