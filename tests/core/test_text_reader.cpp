#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CoreTestSupport.h"
#include "core/TNumerics.h"
#include "core/TSpectrum.h"
#include "core/Utilities.h"

using namespace corvalen;
using corvalen::testing::ErrorOf;
using corvalen::testing::TempDir;

namespace {

TSpectrum Read(std::string_view bytes) {
    TSpectrum s;
    s.LoadTextBytes(bytes);
    return s;
}

std::vector<double> Channels(const TSpectrum& s) {
    EXPECT_FALSE(s.FData.Empty());
    EXPECT_EQ(s.FData[0], 0.0);
    return std::vector<double>(s.FData.begin() + 1, s.FData.end());
}

using Lines = std::vector<std::string>;

TEST(SplitFields, DelimiterRunsAndEnds) {
    EXPECT_EQ(SplitFields("  a\t\tbb c  ", " \t"), (Lines{"a", "bb", "c"}));
    EXPECT_EQ(SplitFields(" \t ", " \t"), Lines{});
    EXPECT_EQ(SplitFields("x;y", ";"), (Lines{"x", "y"}));
}

// Every way of ending lines reads alike; character 26 ends the file.
TEST(TextReader, LineEnds) {
    const std::string lines[] = {"20 K run 7", "0.05", "1", "0.3", "10\t20 30", "40 \t"};
    struct Case {
        const char* name;
        std::string end;
        std::string after;
    };
    const Case cases[] = {
        {"CR LF", "\r\n", ""},
        {"CR", "\r", ""},
        {"LF", "\n", ""},
        {"CR LF without a last line end", "\r\n", "!"},
        {"LF, then character 26 and rubbish", "\n", "\x1a" "99 99\n"},
    };
    for (const auto& c : cases) {
        std::string file;
        for (std::size_t i = 0; i < std::size(lines); ++i) {
            file += lines[i];
            if (i + 1 < std::size(lines) || c.after.empty()) file += c.end;
        }
        if (c.after != "!") file += c.after;
        const TSpectrum s = Read(file);
        EXPECT_EQ(s.FOldTitle, "20 K run 7") << c.name;
        EXPECT_EQ(s.FHeader, (Lines{"0.05", "1", "0.3"})) << c.name;
        // The title line is a data line whose first field is a number.
        EXPECT_EQ(Channels(s), (std::vector<double>{20, 10, 20, 30, 40})) << c.name;
    }
    // Mixed line ends in one file, empty lines between.
    const TSpectrum mixed = Read("1 2\r\n\n3 4\r\r5 6\n\r\n7 8");
    EXPECT_EQ(Channels(mixed), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(mixed.FHeader.empty());
    EXPECT_EQ(mixed.FOldTitle, "");
}

TEST(TextReader, LineClasses) {
    struct Case {
        const char* name;
        const char* file;
        Lines header;
        const char* oldTitle;
        std::vector<double> channels;
    };
    const Case cases[] = {
        {"one column: three header lines, then channels", "5\n6\n7\n8\n9\n", {"5", "6", "7"}, "", {8, 9}},
        {"a last row of one count is a header line", "1 2 3\n4 5 6\n7\n", {"7"}, "", {1, 2, 3, 4, 5, 6}},
        {"a header line may come anywhere", "1 2\n3\n4 5\n", {"3"}, "", {1, 2, 4, 5}},
        {"decimal comma: the line is an old title, earlier values stay",
         "1 2\n3 4,5 6\n7 8\n", {}, "3 4,5 6", {1, 2, 3, 7, 8}},
        {"the last old-title line wins, with its blanks and tabs",
         "first title\n1 2\n\t second \ttitle \n3 4\n", {}, "\t second \ttitle ", {1, 2, 3, 4}},
        {"a one-field title line", "Sample\n0.0250\n1e3\n-0\n10 20\n",
         {"0.025", "1000", "0"}, "Sample", {10, 20}},
        {"one-field lines after three header lines are data", "1\n2\n3\n4\nx\n5\n", {"1", "2", "3"}, "x", {4, 5}},
        {"a value beyond the range of doubles makes an old title", "1 2\n3 1e999 4\n", {}, "3 1e999 4", {1, 2, 3}},
        {"values are rounded to 15 digits", "0.12345678901234567 2\n", {}, "", {0.123456789012346, 2}},
        {"signed whole numbers; longer ones rounded too", "+5 -0 -12 007\n1234567890123456 -0000000000000001\n",
         {}, "", {5, 0, -12, 7, 1234567890123460, -1}},
    };
    for (const auto& c : cases) {
        const TSpectrum s = Read(c.file);
        EXPECT_EQ(s.FHeader, c.header) << c.name;
        EXPECT_EQ(s.FOldTitle, c.oldTitle) << c.name;
        EXPECT_EQ(Channels(s), c.channels) << c.name;
    }
}

// A line that becomes the old title after counts, or that holds a number the program cannot
// hold, is a read note naming the file and the line; a title before the counts is none.
TEST(TextReader, TitleLinesThatMayHideAChannel) {
    struct Case {
        const char* name;
        const char* file;
        const char* note;  // "" for none
    };
    const Case cases[] = {
        {"a title before the counts", "Sample 4\n0.005\n1\n0.3\n1 2 3\n", ""},
        {"a title whose first word is a number", "20 K run\n1 2 3\n", ""},
        {"a decimal comma among the counts", "T\n\t1\t2\n\t100,5\t3\n\t4\t5",
         "d.dat: line 3 ('100,5') read as the title: a channel may be missing"},
        {"a word at the end", "1 2 3\n4 5 6\nEND\n", "d.dat: line 3 ('END') read as the title: a channel may be missing"},
        {"NaN among the counts, after a blank line", "1 2\n\n3 NaN 4\n",
         "d.dat: line 3 ('NaN') read as the title: not a finite number; a channel may be missing"},
        {"inf before the counts", "-Inf\n1 2 3\n", "d.dat: line 1 ('-Inf') read as the title: not a finite number"},
        {"beyond the range of doubles", "1e309 1\n1 2 3\n",
         "d.dat: line 1 ('1e309') read as the title: a number beyond the range of doubles"},
        {"a one-field line after counts", "1 2\n-1.5E400\n",
         "d.dat: line 2 ('-1.5E400') read as the title: a number beyond the range of doubles; a channel may be missing"},
        {"several lines", "1 2\nx 1\ny 2\nz 3\n",
         "d.dat: line 2 ('x') read as the title: a channel may be missing (and 2 more such lines)"},
    };
    for (const auto& c : cases) {
        TSpectrum s;
        s.LoadTextBytes(c.file, "some/dir/d.dat");
        EXPECT_EQ(s.FMeasurement.FReadNotes, *c.note ? Lines{c.note} : Lines{}) << c.name;
    }
}

// Long texts of counts (read a block at a time) give what their lines give: a line of another
// kind among them reads as it would alone, and the lines keep their numbers, wherever a line
// falls in a block.
TEST(TextReader, LongTextsReadAsTheirLines) {
    struct Case {
        const char* name;
        std::string line;
        std::vector<double> values;  // of the line
        std::string titleField;      // the field a note names, "" when the line is counts
    };
    const Case cases[] = {
        {"a word", "x 5", {}, "x"},
        {"a word after a count", "7 y 8", {7}, "y"},
        {"signs", "-12\t+3 -0", {-12, 3, 0}, ""},
        {"a decimal point", "1.5  2", {1.5, 2}, ""},
        {"fifteen digits", "123456789012345", {123456789012345.0}, ""},
        {"sixteen digits, read to fifteen", "1234567890123456", {1234567890123460.0}, ""},
        {"a NUL byte in a field", std::string("4\0" "5 6", 5), {}, std::string("4\0" "5", 3)},
        {"a blank line", "", {}, ""},
    };
    std::uint64_t state = 1;
    const auto next = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>(state >> 33);
    };
    // Counts of 1 to 15 digits between runs of blanks and tabs, the lines ended every way, the
    // last one with CR LF; two lines in three of no more than eight digits, as most counts are,
    // which blocks of nothing else read their own way.
    const auto counts = [&](int lines, std::string& text, std::vector<double>& values) {
        const char* ends[] = {"\r\n", "\n", "\r"};
        const char* gaps[] = {"\t", " ", "\t \t", "   "};
        for (int l = 0; l < lines; ++l) {
            const std::size_t fields = 1 + next() % 9;
            for (std::size_t f = 0; f < fields; ++f) {
                std::string number;
                for (std::size_t d = 1 + next() % (l % 3 == 0 ? 15 : 8); d > 0; --d) number += static_cast<char>('0' + next() % 10);
                text += number;
                values.push_back(std::stod(number));
                text += f + 1 < fields ? gaps[next() % 4] : l + 1 < lines ? ends[next() % 3] : "\r\n";
            }
        }
    };
    for (const auto& c : cases) {
        for (std::size_t pad = 0; pad < 70; ++pad) {
            std::string text = "Run 12\r\n0.05\r\n7\r\n0.25\r\n";
            std::vector<double> values;
            counts(30, text, values);
            const std::string line = std::string(pad, ' ') + c.line;
            text += line + "\n";
            values.insert(values.end(), c.values.begin(), c.values.end());
            counts(30, text, values);
            // And a last title line, whose length moves the end of the counts to every offset.
            const std::string last = std::string(pad, ' ') + "END";
            text += last + "\r\n";
            TSpectrum s;
            s.LoadTextBytes(text, "d.dat");
            EXPECT_EQ(Channels(s), values) << c.name << ", " << pad;
            EXPECT_EQ(s.FHeader, (Lines{"0.05", "7", "0.25"})) << c.name;
            EXPECT_EQ(s.FOldTitle, last) << c.name << ", " << pad;
            const std::string note = c.titleField.empty() ? "line 66 ('END')" : "line 35 ('" + c.titleField + "')";
            const std::string more = c.titleField.empty() ? "" : " (and 1 more such line)";
            EXPECT_EQ(s.FMeasurement.FReadNotes,
                      Lines{"d.dat: " + note + " read as the title: a channel may be missing" + more})
                << c.name << ", " << pad;
        }
    }
}

TEST(TextReader, NoValueIsAnError) {
    for (const char* file : {"", "  \t\r\n\r\n", "A title only", "1\n2\n3\n", "title\n1\r\nx 2\n",
                             "\x1a" "1 2 3"}) {
        EXPECT_EQ(ErrorOf([&] { Read(file); }), msg::NoNumbers) << file;
    }
}

TEST(TextReader, FilesAndTheConstructor) {
    TempDir dir;
    const std::string path = dir.Write("run.1.txt", "title\r\n0.05\r\n1\r\n0.3\r\n");
    std::string counts;
    for (int i = 1; i <= 400; ++i) counts += std::to_string(20000 - (i - 100.3) * (i - 100.3)) + "\r\n";
    dir.Write("peak.txt", "title\r\n0.05\r\n1\r\n0.3\r\n" + counts);
    TNumerics numerics;
    TSpectrum s(dir.File("peak.txt"), TFileKind::Text, 0, 0, numerics, SilentNotices());
    EXPECT_EQ(s.FName, "peak");
    EXPECT_FALSE(s.FShifted);
    EXPECT_EQ(s.FData.Length(), 401u);
    EXPECT_EQ(s.FMaxPosition, FindMaximum(s, numerics));
    EXPECT_NEAR(s.FMaxPosition, 100.3, 1e-6);
    EXPECT_EQ(s.FTitle, "");
    EXPECT_EQ(s.FNewFileName, "");

    EXPECT_EQ(ErrorOf([&] { TSpectrum(path, TFileKind::Text, 0, 0, numerics, SilentNotices()); }),
              msg::NoNumbers);
    EXPECT_EQ(ErrorOf([&] { TSpectrum(dir.File("missing.txt"), TFileKind::Text, 0, 0, numerics, SilentNotices()); }),
              "File not found");
    // A single channel reads, but its maximum cannot be found.
    dir.Write("one.txt", "1\n2\n3\n4\n");
    EXPECT_EQ(ErrorOf([&] { TSpectrum(dir.File("one.txt"), TFileKind::Text, 0, 0, numerics, SilentNotices()); }),
              msg::InvalidOperation);
}

}  // namespace
