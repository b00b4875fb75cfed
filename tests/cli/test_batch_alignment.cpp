// --align template and --shift-mode in the batch program.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "BatchTestSupport.h"

namespace corvalen::testing {
namespace {

namespace fs = std::filesystem;

// Takes options by value and appends the files to that copy, so the caller's list stays as it was
// and the paths follow every option on the command line.
std::vector<std::string> With(std::vector<std::string> options, const std::vector<std::string>& files) {
    options.insert(options.end(), files.begin(), files.end());
    return options;
}

// True peak centres in channels. Entry k belongs to file k of PeakFiles and to line k of the
// output, so the tests below use one index for all three.
const std::vector<double> Centres = {300.0, 300.4, 301.7, 299.2, 300.9};

// Writes one text file per centre, p0.txt onwards, and returns the paths in that order. Only the
// centre differs between files. The first header number, 0.025, is the channel width in ns, which
// has to agree between spectra that are aligned by template.
std::vector<std::string> PeakFiles(const TempDir& dir, const std::vector<double>& centres = Centres) {
    std::vector<std::string> files;
    for (std::size_t k = 0; k < centres.size(); ++k)
        files.push_back(dir.Write("p" + std::to_string(k) + ".txt",
                                  TextSpectrum(PeakCounts(700, centres[k], 8.0, 20000.0, 5.0), "peak", {"0.025", "1", "0.26"})));
    return files;
}

// Time zeros that differ as the peaks do, with their uncertainty, after max_position; the
// record names the alignment and keeps each time zero; without the option nothing changes.
TEST(BatchAlignment, TemplateTimeZerosInInfoAndRecord) {
    TempDir dir;
    const auto files = PeakFiles(dir);
    const std::string record = dir.File("run.json");
    const TBatchResult r = Batch(With({"--info", "--align", "template", "--record", record}, files));
    ASSERT_EQ(r.FStatus, 0) << r.FErr;
    const auto lines = JsonLines(r.FOut);
    ASSERT_EQ(lines.size(), Centres.size());
    EXPECT_NE(r.FOut.find("\"max_position\":"), std::string::npos);
    // The order is checked in the raw text because nlohmann::json sorts the keys of an object when
    // it parses, which would hide the order written. The closing quote in the search keeps
    // time_zero_sd from matching.
    EXPECT_LT(r.FOut.find("\"max_position\":"), r.FOut.find("\"time_zero\":"));
    const double t0 = lines[0]["time_zero"].get<double>();
    for (std::size_t k = 0; k < lines.size(); ++k) {
        // Only differences from the first spectrum are compared, so an offset common to all time
        // zeros cancels. For k = 2 the expected difference is 301.7 - 300.0 = 1.7 channels, within
        // 0.002.
        EXPECT_NEAR(lines[k]["time_zero"].get<double>() - t0, Centres[k] - Centres[0], 2e-3) << k;
        EXPECT_GT(lines[k]["time_zero_sd"].get<double>(), 0.0);
        EXPECT_LT(lines[k]["time_zero_sd"].get<double>(), 0.05);
        EXPECT_NEAR(lines[k]["time_zero"].get<double>(), lines[k]["max_position"].get<double>(), 0.3);
    }
    const auto doc = nlohmann::json::parse(ReadBytes(record));
    EXPECT_EQ(doc["settings"]["alignment"], "template");
    EXPECT_EQ(doc["settings"]["shift_mode"], "first-order");
    EXPECT_EQ(doc["inputs"][2]["time_zero"], lines[2]["time_zero"]);
    EXPECT_EQ(doc["inputs"][2]["time_zero_clear"], true);

    const TBatchResult plain = Batch(With({"--info"}, files));
    const TBatchResult parabola = Batch(With({"--info", "--align", "parabola"}, files));
    EXPECT_EQ(plain.FOut, parabola.FOut);
    // Searched without quotes, so that time_zero_sd would be caught as well.
    EXPECT_EQ(plain.FOut.find("time_zero"), std::string::npos);
}

// After each processing step time_zero stays comparable with max_position: both in the data as
// they stand, but for a shifted spectrum not rebinned, which keeps both as read.
TEST(BatchAlignment, TimeZerosFollowTheStepsAsTheMaximaDo) {
    TempDir dir;
    const auto files = PeakFiles(dir);
    // Each entry is a set of extra options for one run. The combinations matter because every
    // shift, removal and rebin has to act on both positions alike; the empty entry is the plain
    // reading.
    const std::vector<std::vector<std::string>> steps = {
        {},
        {"--remove-leading", "10"},
        {"--shift-to", "200"},
        {"--shift-to", "200", "--remove-leading", "7"},
        {"--rebin", "2"},
        {"--shift-to", "200", "--rebin", "2"},
        {"--shift-to", "200", "--remove-leading", "20", "--rebin", "2"},
        {"--shift-to", "200", "--shift-mode", "integer", "--remove-leading", "5", "--rebin", "3"},
    };
    for (const auto& step : steps) {
        std::vector<std::string> args = {"--info", "--align", "template"};
        args.insert(args.end(), step.begin(), step.end());
        const TBatchResult r = Batch(With(args, files));
        ASSERT_EQ(r.FStatus, 0) << r.FErr;
        // The parabola's own error on the coarser channels is some 0.15 channel.
        for (const auto& line : JsonLines(r.FOut)) {
            // The tolerance is in channels of the data as they stand, so after a rebin by 2 it
            // spans 0.6 of a channel as read. The leading :: is needed since plain testing would
            // name corvalen::testing here.
            EXPECT_NEAR(line["time_zero"].get<double>(), line["max_position"].get<double>(), 0.3)
                << ::testing::PrintToString(step);
        }
    }
}

// The shift puts time zero plus the batch's offset on the channel; conserve keeps the totals
// and writes no negative count, integer moves whole channels.
TEST(BatchAlignment, ShiftModesWithBothAlignments) {
    TempDir dir;
    const auto files = PeakFiles(dir);
    const std::string record = dir.File("run.json");
    const TBatchResult r = Batch(With({"--align", "template", "--shift-to", "200", "--shift-mode", "conserve",
                                       "--info", "--data", "--record", record}, files));
    ASSERT_EQ(r.FStatus, 0) << r.FErr;
    const auto doc = nlohmann::json::parse(ReadBytes(record));
    const auto lines = JsonLines(r.FOut);
    // The batch's offset is the mean of maximum minus time zero over all spectra. It can be
    // computed from this output because a shifted spectrum that is not rebinned still reports both
    // positions as read.
    double offset = 0;
    for (const auto& line : lines) offset += line["max_position"].get<double>() - line["time_zero"].get<double>();
    offset /= double(lines.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const auto& op = doc["inputs"][k]["operations"][0];
        EXPECT_EQ(op["shift_mode"], "conserve");
        const double position = op["position"].get<double>();
        EXPECT_NEAR(position, lines[k]["time_zero"].get<double>() + offset, 1e-9);
        const auto data = lines[k]["data"].get<std::vector<double>>();
        EXPECT_GE(*std::min_element(data.begin(), data.end()), 0.0);
        // Rebuilds the counts written to file k, so these arguments must stay the same as those in
        // PeakFiles.
        const auto counts = PeakCounts(700, Centres[k], 8.0, 20000.0, 5.0);
        // Channel i moves to i + 200 - position; the background of what falls below 1 goes.
        const double move = 200.0 - position;
        double kept = 0;
        for (int i = 1; i <= 700; ++i) {
            // Splits each count between the two channels around its new place. With position
            // 300.25 the move is -100.25: channel 150 lands at 49.75 and gives 0.25 to channel 49
            // and 0.75 to channel 50. Floor matters below zero: channel 100 lands at -0.25, where
            // truncation would give a negative share to channel 1.
            const double to = i + move, whole = std::floor(to), share = to - whole;
            // The two parts are tested separately because a count can lose just one of them at an
            // end. Channel 101 in the same example lands at 0.75: its quarter for channel 0 is
            // dropped and the rest goes to channel 1.
            if (whole >= 1 && whole < double(data.size())) kept += (1 - share) * double(counts[std::size_t(i)]);
            if (whole + 1 >= 1 && whole + 1 < double(data.size())) kept += share * double(counts[std::size_t(i)]);
        }
        // The sum starts at index 1 because index 0 is no channel. The tolerance is relative to
        // the total, leaving room for rounding only.
        EXPECT_NEAR(std::accumulate(data.begin() + 1, data.end(), 0.0), kept, 1e-9 * kept) << k;
    }
    // The parabola with whole channels: every count as read, moved.
    const TBatchResult w = Batch(With({"--shift-to", "200", "--shift-mode", "integer", "--info", "--data"}, files));
    ASSERT_EQ(w.FStatus, 0) << w.FErr;
    const auto data = JsonLines(w.FOut)[1]["data"].get<std::vector<double>>();
    const auto counts = PeakCounts(700, Centres[1], 8.0, 20000.0, 5.0);
    // The peak at 300.4 moves by 100 whole channels to reach 200, so 600 of the 700 channels
    // remain, plus the unused index 0. Channel 200 then holds the count read in channel 300.
    EXPECT_EQ(data.size(), std::size_t(701 - 100));
    for (std::size_t t = 1; t < data.size(); ++t) EXPECT_EQ(data[t], double(counts[t + 100])) << t;
}

TEST(BatchAlignment, RefusalsAndUsage) {
    TempDir dir;
    const auto files = PeakFiles(dir);
    // An empty FErr means that the text on stderr is not compared, only the status and the empty
    // stdout.
    struct TCase {
        std::vector<std::string> FArgs;
        int FStatus;
        std::string FErr;
    };
    const std::string other = dir.Write("other.txt", TextSpectrum(PeakCounts(700, 300, 8.0, 20000.0, 5.0), "peak",
                                                                 {"0.05", "1", "0.26"}));
    // Status 1 goes with spectra that cannot be aligned or shifted, status 2 with arguments that
    // are refused. The mode conserve is valid, as the shift test shows, but is refused here
    // without --shift-to.
    const std::vector<TCase> cases = {
        {{"--info", "--align", "template", files[0]}, 1,
         "corvalen-batch: --align template: Template alignment needs at least two spectra\n"},
        {{"--info", "--align", "template", files[0], other}, 1,
         "corvalen-batch: " + other + ": Spectra of different channel widths cannot be aligned by template: 0.025 ns and 0.05 ns per channel\n"},
        {{"--info", "--shift-mode", "conserve", files[0]}, 2, ""},
        {{"--info", "--align", "gauss", files[0]}, 2, ""},
        {{"--shift-to", "10", "--shift-mode", "sharing", files[0]}, 2, ""},
        {{"--align", "template", "--shift-to", "310", files[0], files[1]}, 1,
         "corvalen-batch: " + files[0] + ": Spectra cannot be shifted right! (time zero at channel 300.00 with the "
         "batch's offset, target 310)\n"},
    };
    for (const auto& c : cases) {
        const TBatchResult r = Batch(c.FArgs);
        // The third argument labels a failure, so every case needs at least three.
        EXPECT_EQ(r.FStatus, c.FStatus) << c.FArgs[2];
        EXPECT_EQ(r.FOut, "");
        if (!c.FErr.empty()) {
            // Findings of the checks may stand on stderr beside the error, so their lines are
            // taken out before the exact comparison.
            EXPECT_EQ(WithoutCheckLines(r.FErr), c.FErr);
        }
    }
    // The record of a refusal that names no file.
    const std::string record = dir.File("run.json");
    // A single file cannot be aligned by template. That refusal concerns the batch as a whole, so
    // the record's error has a null file.
    Batch({"--align", "template", "--record", record, files[0]});
    const auto doc = nlohmann::json::parse(ReadBytes(record));
    EXPECT_TRUE(doc["error"]["file"].is_null());
}

// A spectrum unlike the batch is a finding on stderr and in its --info line; --strict fails.
TEST(BatchAlignment, AnUnclearTimeZeroIsAFinding) {
    TempDir dir;
    auto files = PeakFiles(dir, {300.0, 300.4, 299.6, 300.9});
    // The odd one out has a sigma of 170 channels against 8, while sigma times height stays of the
    // same order (204000 against 160000). Its header repeats the 0.025 ns width, as another width
    // would end the run with a refusal instead of a finding.
    files.push_back(dir.Write("broad.txt", TextSpectrum(PeakCounts(1400, 300.0, 170.0, 1200.0, 5.0), "peak",
                                                        {"0.025", "1", "0.26"})));
    const TBatchResult r = Batch(With({"--info", "--align", "template"}, files));
    ASSERT_EQ(r.FStatus, 0) << r.FErr;
    EXPECT_NE(CheckLines(r.FErr).find("check: 1 spectrum has no clear time zero (the template's likelihood has no "
                                      "clear optimum): broad\n"),
              std::string::npos)
        << r.FErr;
    const auto lines = JsonLines(r.FOut);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_FALSE(lines[0].contains("checks"));
    ASSERT_TRUE(lines[4].contains("checks")) << lines[4].dump();
    bool named = false;
    // Looks through all findings of the line, so the test does not depend on their order or on the
    // broad peak having no other finding.
    for (const auto& c : lines[4]["checks"]) named = named || c["check"] == "time_zero";
    EXPECT_TRUE(named);
    EXPECT_EQ(Batch(With({"--info", "--align", "template", "--strict"}, files)).FStatus, 1);
}

// Measured lifetime spectra: time zeros beside the maxima, and shifted to channel 20 by linear
// sharing without a negative count.
TEST(BatchAlignment, MeasuredLifetimeSpectra) {
    const fs::path shared = CORVALEN_SOURCE_DIR "/../shared/real-spectra";
    // Without the measured files the test is reported as skipped, not failed.
    if (!fs::is_directory(shared)) GTEST_SKIP() << shared << " is absent";
    std::vector<std::string> files;
    // The number is appended to a fixed "00", which gives the right three digits only for i up to
    // 9.
    for (int i = 1; i <= 5; ++i) files.push_back((shared / ("CPI_A_00" + std::to_string(i) + ".dat")).string());
    const TBatchResult r = Batch(With({"--align", "template", "--shift-to", "20", "--shift-mode", "conserve", "--info", "--data"}, files));
    ASSERT_EQ(r.FStatus, 0) << r.FErr;
    for (const auto& line : JsonLines(r.FOut)) {
        // Both positions are still those as read, not channel 20, because the spectra are shifted
        // without a rebin.
        EXPECT_NEAR(line["time_zero"].get<double>(), line["max_position"].get<double>(), 0.2);
        EXPECT_LT(line["time_zero_sd"].get<double>(), 0.05);
        const auto data = line["data"].get<std::vector<double>>();
        EXPECT_GE(*std::min_element(data.begin(), data.end()), 0.0);
    }
}

}  // namespace
}  // namespace corvalen::testing
