// corvalen-batch: --write-as and --rebin.
#include <numeric>

#include <gtest/gtest.h>

#include "cli/BatchTestSupport.h"

namespace corvalen::testing {
namespace {

namespace fs = std::filesystem;

// Runs corvalen-batch on synthetic spectra in a temporary directory and holds its messages, --info
// lines, JSON record and written files against totals worked out from the same counts. Element 0
// of a count vector is no channel, so the reference total is summed from element 1. What rebinning
// drops is taken off that total before the outputs are compared with it. Integer and CSV outputs
// are told apart by the rounding they report, and refused command lines must leave no output
// directory.
long Total(const std::vector<long>& counts) { return std::accumulate(counts.begin() + 1, counts.end(), 0L); }

TEST(BatchExports, RebinKeepsTotalsAndWritesTheCoarserCalibration) {
    TempDir dir;
    // 402 channels: rebinned by 4, 100 bins and 2 channels left over.
    std::vector<long> counts = PeakCounts(402, 200.3, 15, 9000, 40);
    const std::string input = dir.File("run.txt");
    // The header states 0.00637 while the command line types 0.005, so the result shows which one
    // was used: 4 * 0.005 = 0.02 with constants, 4 * 0.00637 ns = 25.48 ps without them.
    WriteBytes(input, TextSpectrum(counts, "run", {"0.00637", "3", "0.3"}));
    const std::string record = dir.File("record.json");
    const TBatchResult r = Batch({"--rebin", "4", "--info", "--record", record, "--output",
                                  dir.File("out"), "--calibration", "0.005", input});
    ASSERT_EQ(r.FStatus, 0) << r.FErr;
    // 100 bins of 4 take channels 1 to 400, which leaves 401 and 402 without a full bin.
    const long dropped = counts[401] + counts[402];
    EXPECT_NE(r.FErr.find(input + ": rebinning by 4 dropped the last 2 channels (" +
                          std::to_string(dropped) + " counts), which fill no bin"),
              std::string::npos)
        << r.FErr;
    const auto info = JsonLines(r.FOut);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0]["channels"], 100);
    // Channel k spans k - 0.5 to k + 0.5, so the position is measured from the edge at 0.5 before
    // dividing: 199.8 / 4 + 0.5 = 50.45.
    EXPECT_NEAR(info[0]["max_position"].get<double>(), (200.3 - 0.5) / 4 + 0.5, 0.3);

    const std::string file = ReadBytes(dir.File("out/run_mod.txt"));
    EXPECT_EQ(file.substr(0, file.find("\r\n\t")), "run 1\r\n0.02\r\n1\r\n0.3");
    long written = 0;
    // Each value line starts with a tab, so the cut at the first one keeps the four header lines,
    // numbers too, out of the sum.
    std::istringstream values(file.substr(file.find("\r\n\t")));
    for (long v; values >> v;) written += v;
    EXPECT_EQ(written, Total(counts) - dropped);

    const auto doc = nlohmann::json::parse(ReadBytes(record));
    const auto& rebin = doc["inputs"][0]["operations"][0];
    EXPECT_EQ(rebin["operation"], "rebin");
    EXPECT_EQ(rebin["factor"], 4);
    EXPECT_EQ(rebin["dropped_channels"], 2);
    EXPECT_EQ(rebin["total_before"], Total(counts));
    EXPECT_EQ(rebin["total_after"], Total(counts) - dropped);
    EXPECT_EQ(rebin["totals_conserved"], true);
    EXPECT_EQ(rebin["binning"], 4);

    // The file's own calibration, without constants, and the two-column header.
    ASSERT_EQ(Batch({"--rebin", "4", "--output", dir.File("tc"), "--no-constants", "--write-as",
                     "two-column", input})
                  .FStatus,
              0);
    const std::string twoColumn = ReadBytes(dir.File("tc/run_mod.txt"));
    EXPECT_EQ(twoColumn.substr(0, twoColumn.find("\r\n1\t")),
              "# run\r\n# Channel-Resolution: 25.48ps\r\n# Total Counts: " +
                  std::to_string(Total(counts) - dropped));
}

TEST(BatchExports, IntegerKindsSayHowFarACountMoved) {
    TempDir dir;
    std::vector<std::string> inputs;
    // Centres at different fractions of a channel need fractional shifts to reach 150, which
    // leaves counts that are no integers.
    for (const double centre : {200.3, 200.8}) {
        inputs.push_back(dir.File("s" + std::to_string(inputs.size()) + ".txt"));
        WriteBytes(inputs.back(), TextSpectrum(PeakCounts(400, centre, 15, 9000, 40)));
    }
    for (const char* kind : {"palsfit", "melt", "csv"}) {
        const std::string record = dir.File(std::string(kind) + ".json");
        std::vector<std::string> args = {"--shift-to", "150", "--resize", "yes", "--record", record,
                                         "--output", dir.File(kind), "--write-as", kind};
        args.insert(args.end(), inputs.begin(), inputs.end());
        const TBatchResult r = Batch(args);
        ASSERT_EQ(r.FStatus, 0) << kind << r.FErr;
        const std::string checks = CheckLines(r.FErr);
        const auto doc = nlohmann::json::parse(ReadBytes(record));
        if (std::string(kind) == "csv") {
            // Fractions are written as they are.
            EXPECT_EQ(checks.find("rounded"), std::string::npos) << checks;
            EXPECT_FALSE(doc["outputs"][0].contains("largest_rounding_move"));
            continue;
        }
        EXPECT_NE(checks.find("check: counts rounded to integers keeping each spectrum's total in "),
                  std::string::npos)
            << kind << checks;
        const double move = doc["outputs"][0]["largest_rounding_move"].get<double>();
        EXPECT_GT(move, 0.0);
        // Keeping the total can send a count to the farther of its two neighbouring integers, so
        // the bound is 1 and not 0.5.
        EXPECT_LT(move, 1.0);
        // This kind gathers both spectra in one file, so a single output entry lists two inputs.
        if (std::string(kind) == "palsfit") {
            EXPECT_EQ(doc["outputs"].size(), 1u);
            EXPECT_EQ(doc["outputs"][0]["inputs"].size(), 2u);
            EXPECT_EQ(doc["settings"]["write_as"], "palsfit");
        }
    }
}

TEST(BatchExports, WrongUsage) {
    TempDir dir;
    const std::string input = dir.File("a.txt");
    WriteBytes(input, TextSpectrum(PeakCounts(100, 50, 5, 900, 4)));
    const std::vector<std::vector<std::string>> cases = {
        {"--rebin", "0", input},
        {"--rebin", "1001", input},
        {"--rebin", "two", input},
        {"--output", dir.File("o"), "--write-as", "lt9", input},
        {"--write-as", "csv", input},  // nothing to write
    };
    for (const auto& args : cases) {
        const TBatchResult r = Batch(args);
        EXPECT_EQ(r.FStatus, 2) << ::testing::PrintToString(args) << r.FErr;
    }
    // The case with an unknown kind names this directory; it must be refused before the directory
    // is made.
    EXPECT_FALSE(fs::exists(dir.File("o")));
}

}  // namespace
}  // namespace corvalen::testing
