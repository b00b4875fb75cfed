/*
 * Checks how TSpectrum reads analyser exports, text files that begin with $SPEC_ID: and keep their
 * counts in a $DATA: section. Three of the tests pass bytes built in memory through Read and look
 * at the counts, title and header lines, or at the error text that ErrorOf catches. The last one
 * goes through the constructor with spectra on disk, splits each file into lines a second time by
 * itself and compares channel by channel.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CoreTestSupport.h"
#include "core/TNumerics.h"
#include "core/TSpectrum.h"

using namespace corvalen;
using corvalen::testing::ErrorOf;

namespace {

const std::string Head = "$SPEC_ID:\r\nRun 12, Si reference\r\n$SPEC_REM:\r\nDET# 1\r\n$DATE_MEA:\r\n"
                         "11/15/2018 17:24:39\r\n$MEAS_TIM:\r\n3600 3606\r\n";
// Puts further sections behind the counts. The reader has to stop at the next section, or the
// numbers in here would join the channels.
const std::string Tail = "$ROI:\r\n1\r\n2587 4325\r\n$MCA_CAL:\r\n3\r\n0.000000E+000 1.000000E+000 0.000000E+000 keV\r\n";

TSpectrum Read(const std::string& bytes) {
    TSpectrum s;
    s.LoadTextBytes(bytes, "x.Spe");
    return s;
}

TEST(AnalyserExport, DataSectionGivesTheChannels) {
    const TSpectrum s = Read(Head + "$DATA:\r\n0 4\r\n       0\r\n      17\r\n   12000\r\n\r\n      90\r\n       3\r\n" + Tail);
    EXPECT_EQ(s.FData, (TVect{0, 0, 17, 12000, 90, 3}));
    EXPECT_EQ(s.FOldTitle, "Run 12, Si reference");
    EXPECT_TRUE(s.FHeader.empty());

    // Blank lines before, LF line ends, several counts on a line, no description, no tail.
    const TSpectrum t = Read("\n \n$SPEC_ID:\n$DATA:\n10 12\n5 6\n7\n");
    // The indices 10 to 12 tell that three counts follow, not where they go: they are stored from
    // element 1 on.
    EXPECT_EQ(t.FData, (TVect{0, 5, 6, 7}));
    EXPECT_EQ(t.FOldTitle, "");
}

TEST(AnalyserExport, MalformedExportsNameFileAndLine) {
    struct Case {
        const char* name;
        std::string file;
        const char* message;
    };
    const std::string hint = "must hold the first and the last channel index, as in \"0 8191\"";
    const Case cases[] = {
        {"no data section", Head + Tail, "\"x.Spe\": no $DATA: section"},
        {"index line missing", Head + "$DATA:\r\n",
         "\"x.Spe\", line 9: the $DATA: section ends before its index line; the line after $DATA: "},
        {"index line of one number", Head + "$DATA:\r\n8191\r\n1\r\n", "\"x.Spe\", line 10: bad index line \"8191\"; "},
        {"index line not numbers", Head + "$DATA:\r\nfirst last\r\n", "\"x.Spe\", line 10: bad index line \"first last\"; "},
        {"last before first", Head + "$DATA:\r\n5 4\r\n", "\"x.Spe\", line 10: bad index line \"5 4\"; "},
        {"fewer counts", Head + "$DATA:\r\n0 3\r\n1\r\n2\r\n" + Tail,
         "\"x.Spe\", line 13: the $DATA: section ends here with 2 counts, but its index line 0 3 says 4"},
        {"fewer counts at the end of the file", Head + "$DATA:\r\n0 3\r\n1\r\n2\r\n3",
         "\"x.Spe\", line 13: the file ends here with 3 counts, but its index line 0 3 says 4"},
        {"more counts", Head + "$DATA:\r\n0 1\r\n1\r\n2\r\n3\r\n" + Tail,
         "\"x.Spe\", line 13: the $DATA: section holds more counts than its index line 0 1 says 2"},
        {"a word among the counts", Head + "$DATA:\r\n0 2\r\n1\r\n2,5\r\n3\r\n",
         "\"x.Spe\", line 12: \"2,5\" in the $DATA: section is not a count"},
    };
    for (const auto& c : cases) {
        const std::string message = ErrorOf([&] { Read(c.file); });
        // Compares the beginning alone, so a case may leave out the rest of a long message. A file
        // that is accepted fails here too, since ErrorOf then gives "".
        EXPECT_EQ(message.substr(0, std::string(c.message).size()), c.message) << c.name << ": " << message;
    }
    // The index line cases above stop before this advice, so it is looked for separately.
    EXPECT_NE(ErrorOf([&] { Read(Head + "$DATA:\r\n8191\r\n"); }).find(hint), std::string::npos);
}

TEST(AnalyserExport, OnlyAFirstLineOfSpecIdMakesAnExport) {
    // "$SPEC_ID:" further down: an ordinary text file, whose lines are titles and values.
    const TSpectrum s = Read("1 2\r\n$SPEC_ID:\r\n$DATA:\r\n0 1\r\n5\r\n6\r\n");
    EXPECT_EQ(s.FData, (TVect{0, 1, 2, 0, 1}));
    EXPECT_EQ(s.FHeader, (std::vector<std::string>{"5", "6"}));
    EXPECT_EQ(s.FOldTitle, "$DATA:");
}

// The exports and the LT files shipped for testing, read through the constructor.
TEST(AnalyserExport, RealSpectra) {
    const std::filesystem::path dir = CORVALEN_SOURCE_DIR "/../shared/real-spectra";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << dir << " is absent";
    TNumerics numerics;
    int exports = 0, ltFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string path = entry.path().string();
        const std::string extension = entry.path().extension().string();
        if (extension != ".Spe" && extension != ".dat") continue;
        // The counts as a reader of the format sees them, for comparison.
        std::ifstream in(path, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            // The stream is binary and getline splits at LF, so a CR would stay on the line and
            // spoil the comparisons with $DATA: and the title.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        const TSpectrum s(path, TFileKind::Text, 0, 0, numerics, SilentNotices());
        std::size_t first = 0;
        if (extension == ".Spe") {
            ++exports;
            std::size_t data = 0;
            while (lines[data] != "$DATA:") ++data;
            // Steps over $DATA: and the index line, so that lines[first] holds channel 1.
            first = data + 2;
            EXPECT_EQ(lines[data + 1], "0 8191") << path;
            // Indices 0 to 8191 make 8192 counts, and element 0 adds one.
            EXPECT_EQ(s.FData.Length(), 8193u) << path;
            EXPECT_TRUE(s.FHeader.empty()) << path;
            EXPECT_EQ(s.FOldTitle, "No sample description was entered.") << path;
        } else {
            ++ltFiles;
            first = 4;
            // The title and three header lines come before the counts, and element 0 adds one:
            // lines.size() - 4 + 1.
            EXPECT_EQ(s.FData.Length(), lines.size() - 3) << path;
            EXPECT_EQ(s.FOldTitle, lines[0]) << path;
            ASSERT_EQ(s.FHeader.size(), 3u) << path;
            EXPECT_EQ(s.FHeader[0], "0.05") << path;
        }
        std::size_t peak = 1;
        for (std::size_t k = 1; k < s.FData.Length(); ++k) {
            const std::string& text = lines[first + k - 1];
            const auto start = text.find_first_not_of(' ');
            // from_chars accepts no leading blanks, hence the search for start. It leaves count
            // untouched when it finds no number, and the -1 then differs from a count of zero or
            // more.
            double count = -1;
            std::from_chars(text.data() + start, text.data() + text.size(), count);
            ASSERT_EQ(s.FData[k], count) << path << " channel " << k;
            // With the strict comparison the first of several equally high channels stays the
            // peak.
            if (s.FData[k] > s.FData[peak]) peak = k;
        }
        // The 61-point parabola of a skewed lifetime peak lies a few channels past its top.
        EXPECT_NEAR(s.FMaxPosition, static_cast<double>(peak), 12.0) << path;
    }
    // Fixed totals make the test fail when a spectrum is missing from the directory, which the
    // loop alone would not notice.
    EXPECT_EQ(exports, 5);
    EXPECT_EQ(ltFiles, 5);
}

}  // namespace
