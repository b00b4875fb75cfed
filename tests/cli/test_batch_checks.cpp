// corvalen-batch: the checks on stderr, in --info and in --record; --strict; --fit-width.
#include <gtest/gtest.h>

#include "cli/BatchTestSupport.h"

namespace corvalen::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string CheckLine(const std::string& text) { return "corvalen-batch: check: " + text + "\n"; }

// Spectra of a lifetime lab with peaks of the given sigma, 400 channels each.
std::vector<std::string> Peaks(const TempDir& dir, const std::string& stem, std::size_t count, double sigma) {
    std::vector<std::string> files;
    for (std::size_t i = 0; i < count; ++i) {
        files.push_back(dir.File(stem + std::to_string(i) + ".txt"));
        WriteBytes(files.back(), TextSpectrum(PeakCounts(400, 200 + 0.3 * double(i), sigma, 9000, 40)));
    }
    return files;
}

std::vector<std::string> With(std::vector<std::string> options, const std::vector<std::string>& files) {
    options.insert(options.end(), files.begin(), files.end());
    return options;
}

const std::string WideText =
    "the fit window of 61 channels is much wider than the peak (FWHM 7.1 channels) in 5 spectra (n0, "
    "n1, n2 and 2 more): the maximum is biased toward the tail; a fit width of about twice the FWHM "
    "suits these spectra (14)";

TEST(BatchChecks, StderrInfoAndRecord) {
    TempDir dir;
    std::vector<std::string> files = Peaks(dir, "n", 5, 3.0);
    auto counts = PeakCounts(400, 200, 15, 1800, 40);  // the total counts of the others
    counts[7] = -4;
    files.push_back(dir.File("sound.txt"));
    WriteBytes(files.back(), TextSpectrum(counts));
    const std::string record = dir.File("record.json");

    const TBatchResult r = Batch(With({"--info", "--record", record}, files));
    ASSERT_EQ(r.FStatus, 0) << r.FErr;
    const std::string negativeText = "counts below zero in the input of 1 spectrum (sound): 1 channel, lowest -4";
    EXPECT_EQ(r.FErr, CheckLine(negativeText) + CheckLine(WideText));

    // Each spectrum's line names the findings about it, and only a line with findings has the member.
    const auto lines = JsonLines(r.FOut);
    ASSERT_EQ(lines.size(), 6u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(lines[i]["checks"], json::parse(R"([{"check":"wide_fit_window","text":")" + WideText + "\"}]"))
            << i;
    }
    EXPECT_EQ(lines[5]["checks"], json::parse(R"([{"check":"negative_counts","text":")" + negativeText + "\"}]"));
    EXPECT_EQ(r.FOut.substr(0, r.FOut.find('\n')).rfind(R"({"name":"n0","file":)", 0), 0u);

    const json doc = json::parse(ReadBytes(record));
    ASSERT_EQ(doc["checks"].size(), 2u);
    EXPECT_EQ(doc["checks"][1]["after"], "reading");
    EXPECT_EQ(doc["checks"][1]["check"], "wide_fit_window");
    EXPECT_EQ(doc["checks"][1]["text"], WideText);
    EXPECT_EQ(doc["checks"][1]["inputs"], json(std::vector<std::string>(files.begin(), files.begin() + 5)));
    EXPECT_EQ(doc["checks"][0]["inputs"], json({files[5]}));
    EXPECT_EQ(doc["settings"]["fit_width"], 60);
    EXPECT_EQ(doc["settings"]["strict"], false);

    // After processing, what is new is told; a finding already told is not repeated, and --info
    // lists every finding of the run about the spectrum, also one whose cause the processing
    // removed (the negative count is among the channels removed).
    const TBatchResult s = Batch(With({"--info", "--remove-leading", "10", "--record", record}, files));
    ASSERT_EQ(s.FStatus, 0) << s.FErr;
    EXPECT_EQ(s.FErr, CheckLine(negativeText) + CheckLine(WideText));
    const auto trimmed = JsonLines(s.FOut);
    EXPECT_EQ(trimmed[5]["checks"], json::parse(R"([{"check":"negative_counts","text":")" + negativeText + "\"}]"));
    EXPECT_TRUE(trimmed[0].contains("checks"));
    const json again = json::parse(ReadBytes(record));
    ASSERT_EQ(again["checks"].size(), 2u);
    EXPECT_EQ(again["checks"][0]["after"], "reading");
}

TEST(BatchChecks, StrictStopsBeforeAnythingIsWritten) {
    TempDir dir;
    const std::vector<std::string> sound = Peaks(dir, "s", 5, 15.0);
    const std::vector<std::string> narrow = Peaks(dir, "n", 5, 3.0);
    const std::string out = dir.File("out"), maxima = dir.File("maxima.txt"), record = dir.File("record.json");
    const std::string stopped = "corvalen-batch: --strict: 1 finding of the checks; nothing is written\n";

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // empty: not compared
        bool maxima;      // --maxima is given
    };
    const std::vector<Case> cases = {
        {With({"--strict", "--output", out, "--maxima", maxima}, sound), 0,
         "corvalen-batch: 5 written, 0 skipped, 0 failed\n", true},
        {With({"--strict", "--output", out, "--maxima", maxima, "--record", record}, narrow), 1,
         CheckLine(WideText) + stopped, true},
        // A shift leaves lengths that differ; --resize says what to do with them.
        {With({"--strict", "--shift-to", "150", "--resize", "yes", "--output", out}, sound), 0, "", false},
        {With({"--strict", "--shift-to", "150", "--output", out, "--maxima", maxima}, sound), 1, "", true},
    };
    for (const auto& c : cases) {
        const std::string shown = ::testing::PrintToString(c.args);
        fs::remove_all(out);
        fs::remove(maxima);
        const TBatchResult r = Batch(c.args);
        EXPECT_EQ(r.FStatus, c.status) << shown << r.FErr;
        if (!c.err.empty()) {
            EXPECT_EQ(r.FErr, c.err) << shown;
        }
        EXPECT_EQ(fs::exists(out), c.status == 0) << shown;
        EXPECT_EQ(fs::exists(maxima), c.status == 0 && c.maxima) << shown;
        if (c.status == 1) {
            EXPECT_EQ(r.FOut, "") << shown;
            EXPECT_EQ(r.FErr.substr(r.FErr.rfind("corvalen-batch: ")), stopped) << shown;
        }
    }
    const json doc = json::parse(ReadBytes(record));
    EXPECT_EQ(doc["exit_status"], 1);
    EXPECT_TRUE(doc["error"]["file"].is_null());
    EXPECT_EQ(doc["error"]["message"], "1 finding of the checks; nothing is written");
    EXPECT_EQ(doc["settings"]["strict"], true);
    EXPECT_FALSE(doc.contains("outputs") && !doc["outputs"].empty());
}

TEST(BatchFitWidth, UsageAndResults) {
    TempDir dir;
    const std::string f = dir.File("a.txt");
    WriteBytes(f, TextSpectrum(PeakCounts(400, 200.3, 2.5, 10000, 20)));
    for (const char* width : {"3", "2", "0", "-4", "1002", "61", "abc", ""}) {
        const TBatchResult r = Batch({"--fit-width", width, "--info", f});
        EXPECT_EQ(r.FStatus, 2) << width;
        EXPECT_EQ(r.FErr.rfind("corvalen-batch: --fit-width: ", 0), 0u) << width << r.FErr;
    }
    EXPECT_EQ(Batch({"--fit-width", "4", f}).FStatus, 0);
    EXPECT_EQ(Batch({"--fit-width", "1000", f}).FStatus, 0);

    // The default is 60: the same stdout, stderr and files.
    const std::vector<std::string> files = Peaks(dir, "p", 3, 15.0);
    auto run = [&](const std::string& out, std::vector<std::string> options) {
        options.insert(options.end(), {"--info", "--data", "--shift-to", "150", "--resize", "yes", "--output", out});
        return Batch(With(options, files));
    };
    const TBatchResult byDefault = run(dir.File("default"), {});
    const TBatchResult sixty = run(dir.File("sixty"), {"--fit-width", "60"});
    ASSERT_EQ(byDefault.FStatus, 0) << byDefault.FErr;
    EXPECT_EQ(sixty.FOut, byDefault.FOut);
    EXPECT_EQ(sixty.FErr, byDefault.FErr);
    EXPECT_EQ(DirectoryFiles(dir.File("sixty")), DirectoryFiles(dir.File("default")));
    EXPECT_NE(run(dir.File("twenty"), {"--fit-width", "20"}).FOut, byDefault.FOut);

    // A narrow peak: a window of about twice its FWHM finds its centre, and the check is quiet.
    const TBatchResult narrow = Batch({"--fit-width", "8", "--info", f});
    ASSERT_EQ(narrow.FStatus, 0) << narrow.FErr;
    EXPECT_EQ(narrow.FErr, "");
    EXPECT_NEAR(JsonLines(narrow.FOut).at(0)["max_position"].get<double>(), 200.3, 0.1);
    const TBatchResult wide = Batch({"--info", f});
    EXPECT_GT(std::fabs(JsonLines(wide.FOut).at(0)["max_position"].get<double>() - 200.3), 0.1);
    EXPECT_NE(wide.FErr.find("a fit width of about twice the FWHM suits these spectra (12)"), std::string::npos)
        << wide.FErr;
}

// The measured LT files of 0.05 ns channels, FWHM 0.27 ns in their headers.
TEST(BatchChecks, MeasuredLifetimeSpectra) {
    const fs::path shared = CORVALEN_SOURCE_DIR "/../shared/real-spectra";
    if (!fs::is_directory(shared)) GTEST_SKIP() << shared << " is absent";
    std::vector<std::string> files;
    for (int i = 1; i <= 5; ++i) files.push_back((shared / ("CPI_A_00" + std::to_string(i) + ".dat")).string());
    TempDir dir;

    // Width 16: the maximum in the visible peak, and no word about the window.
    const TBatchResult narrow = Batch(With({"--fit-width", "16", "--info"}, files));
    ASSERT_EQ(narrow.FStatus, 0) << narrow.FErr;
    EXPECT_EQ(narrow.FErr.find("fit window"), std::string::npos) << narrow.FErr;
    for (const auto& line : JsonLines(narrow.FOut)) EXPECT_NEAR(line["max_position"].get<double>(), 24.0, 1.5);

    // The default window, writing the default constants, then shifted to channel 30.
    const TBatchResult r = Batch(With({"--shift-to", "30", "--output", dir.File("out")}, files));
    ASSERT_EQ(r.FStatus, 0) << r.FErr;
    const std::string checks = CheckLines(r.FErr);
    EXPECT_NE(checks.find("check: the fit window of 61 channels is much wider than the peak"), std::string::npos)
        << checks;
    EXPECT_NE(checks.find("check: counts below zero after the shift in 5 spectra"), std::string::npos) << checks;
    // The header's calibration and FWHM against the defaults written.
    EXPECT_NE(checks.find("check: the calibration 0.00637 to be written differs from the header of 5 "
                          "spectra (CPI_A_001, CPI_A_002, CPI_A_003 and 2 more), which say 0.05\n"),
              std::string::npos)
        << checks;
    EXPECT_NE(checks.find("check: the FWHM 0.3 to be written differs from the header of 5 spectra "
                          "(CPI_A_001, CPI_A_002, CPI_A_003 and 2 more), which say 0.27\n"),
              std::string::npos)
        << checks;
    // Written as in the header, the constants give no finding.
    const TBatchResult typed = Batch(With({"--calibration", "0.05", "--fwhm", "0.27", "--fit-width", "16",
                                           "--output", dir.File("typed")}, files));
    ASSERT_EQ(typed.FStatus, 0) << typed.FErr;
    EXPECT_EQ(CheckLines(typed.FErr), "");
}

// Before a save the files are read back as the program reads them: what would change is a
// finding, --strict refuses the save, and otherwise the bytes are those of today. The reader's
// own notes (a title line among the counts) are findings too.
TEST(BatchChecks, FilesThatWouldNotReadBackAndLinesReadAsTheTitle) {
    TempDir dir;
    const std::string counts = TextSpectrum(PeakCounts(400, 200, 15, 9000, 40));
    const std::string numbered = dir.File("001.txt");
    WriteBytes(numbered, counts);
    const std::string comma = dir.File("comma.txt");
    WriteBytes(comma, "1 2\r\n3 4,5\r\n" + counts);
    const std::string out = dir.File("out");
    const std::string readBack =
        "the file of " + numbered + " would not read back as written: the title '001 1' would be lost; 2 more channels";

    const TBatchResult r = Batch({"--output", out, numbered});
    ASSERT_EQ(r.FStatus, 0) << r.FErr;
    EXPECT_EQ(r.FErr.substr(0, r.FErr.find('\n') + 1), CheckLine(readBack));
    EXPECT_EQ(ReadBytes(out + "/001_mod.txt").substr(0, 7), "001 1\r\n");

    fs::remove_all(out);
    const TBatchResult strict = Batch({"--strict", "--output", out, numbered});
    EXPECT_EQ(strict.FStatus, 1);
    EXPECT_EQ(strict.FErr, CheckLine(readBack) +
                               "corvalen-batch: --strict: 1 finding of the checks; nothing is written\n");
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(Batch({"--strict", "--output", out, "--title", "run [N]", numbered}).FStatus, 0);

    const TBatchResult noted = Batch({"--info", comma});
    ASSERT_EQ(noted.FStatus, 0) << noted.FErr;
    const std::string note = "comma.txt: line 2 ('4,5') read as the title: a channel may be missing";
    EXPECT_EQ(noted.FErr, CheckLine(note));
    EXPECT_EQ(JsonLines(noted.FOut)[0]["checks"], json::parse(R"([{"check":"reading","text":")" + note + "\"}]"));
    EXPECT_EQ(Batch({"--strict", "--info", comma}).FStatus, 1);
}

}  // namespace
}  // namespace corvalen::testing
