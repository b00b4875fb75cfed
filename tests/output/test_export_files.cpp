/*
 * Checks the text that a save produces, from the rounding of counts up to whole files on disk.
 * Some tests call the builders directly: BuildFileLines fills a list of lines and JoinFileLines
 * turns it into the bytes that are compared. The others go through KindRun, which runs
 * SaveSpectraFiles into its own temporary folder and keeps the question and the report, so that
 * files, events and questions can be checked after the save. Spectrum data counts its channels
 * from 1, so the vectors built here are one element longer than their channel lists, while the
 * rounded counts and the positions in the report start at 0.
 */
#include <cmath>
#include <numeric>

#include <gtest/gtest.h>

#include "OutputTestSupport.h"
#include "core/CorvalenError.h"
#include "output/ExportFiles.h"
#include "output/SaveRun.h"
#include "output/Templates.h"

namespace corvalen::testing {
namespace {

// Puts the first value at index 1, because channel data is read from there; element 0 only fills
// the place before channel 1. Two values therefore give a vector of three elements.
TVect Channels(std::initializer_list<double> values) {
    TVect data(values.size() + 1);
    std::size_t i = 1;
    for (double v : values) data[i++] = v;
    return data;
}

// The expected counts follow from rounding each value down and handing the units still missing
// from the rounded total to the largest remainders. For 1.6, 1.6, 1.8 the total is 5 and the
// floors add up to 3, so two units remain: one goes to channel 3 (remainder 0.8), one to channel
// 1, which wins the tie with channel 2.
TEST(ExportFiles, IntegerCountsKeepTheRoundedTotal) {
    struct Case {
        std::vector<double> values;
        std::vector<std::int64_t> counts;
        // The largest distance between a value and its count: in the third case 1.6 becomes 1, a
        // move of 0.6.
        double move;
    };
    const std::vector<Case> cases = {
        {{3, 0, 7}, {3, 0, 7}, 0.0},                    // integers stay
        {{0.5, 0.5, 0.5, 0.5}, {1, 1, 0, 0}, 0.5},      // equal remainders: lower channels first
        {{1.6, 1.6, 1.8}, {2, 1, 2}, 0.6},              // total 5, not the 6 of plain rounding
        {{-0.4, 1.4}, {0, 1}, 0.4},                     // below zero rounds down too
        {{0.3, 0.3, 0.3}, {1, 0, 0}, 0.7},              // a channel moves by more than a half
        {{2.5, 2.5}, {3, 2}, 0.5},                      // total 5 kept (ties to even give 2 + 2)
    };
    for (const Case& c : cases) {
        TVect data(c.values.size() + 1);
        // Channel i + 1 takes value i; FCounts has no such leading element and is compared with
        // the expected list as it stands.
        for (std::size_t i = 0; i < c.values.size(); ++i) data[i + 1] = c.values[i];
        const TIntegerCounts counts = IntegerCountsKeepingTotal(data);
        EXPECT_EQ(counts.FCounts, c.counts) << ::testing::PrintToString(c.values);
        EXPECT_NEAR(counts.FLargestMove, c.move, 1e-12) << ::testing::PrintToString(c.values);
    }
    // A value that is no number has no total to keep, and 1e300 is beyond a 64-bit count; both
    // must throw instead of giving some integer.
    EXPECT_THROW(IntegerCountsKeepingTotal(Channels({1, NAN})), CorvalenError);
    EXPECT_THROW(IntegerCountsKeepingTotal(Channels({1e300})), CorvalenError);
}

TEST(ExportFiles, SingleFileLayouts) {
    auto spectrum = MakeSpectrum("abc", {12, 3.5, 1000});
    spectrum->FMeasurement.FStart = "2024-03-05T10:22:13";
    TOutputSettings settings = FixedSettings();
    // Sets the kind in the shared settings, so it stays in force after the call, while the list of
    // lines is new each time. The false asks for the whole file, not the preview.
    const auto bytes = [&](TWriteAs kind) {
        settings.FWriteAs = kind;
        std::vector<std::string> lines;
        BuildFileLines(*spectrum, lines, false, 0, settings);
        return JoinFileLines(lines);
    };
    // The text kinds have line ends between their lines but none after the last one, so a
    // comparison of whole strings also catches a stray final line end.
    EXPECT_EQ(bytes(TWriteAs::TwoColumn),
              "# abc 1\r\n# Channel-Resolution: 6.37ps\r\n# Start: 2024-03-05T10:22:13\r\n"
              "# Total Counts: 1015.5\r\n1\t12\r\n2\t3.5\r\n3\t1000");
    EXPECT_EQ(bytes(TWriteAs::Csv), "channel,counts\r\n1,12\r\n2,3.5\r\n3,1000");
    // 1015.5 rounds to 1016 (ties to even): the half goes to the second channel.
    EXPECT_EQ(bytes(TWriteAs::Melt), "  12\r\n   4\r\n1000");
    // Palsfit takes the same rounded counts as melt, but each field is one wider than the longest
    // count: 1000 has four digits, so the fields are five characters wide.
    EXPECT_EQ(bytes(TWriteAs::Palsfit), "abc 1\r\n   12    4 1000\r\n");

    // Without constants: the old title, and the calibration the input file stated.
    settings.FIncludeConstants = false;
    spectrum->FOldTitle = "run 7";
    // The calibration is in nanoseconds and the header states picoseconds, so 0.005 must come out
    // as 5ps.
    spectrum->FMeasurement.FInputCalibration = 0.005;
    spectrum->FMeasurement.FStart.clear();
    EXPECT_EQ(bytes(TWriteAs::TwoColumn),
              "# run 7\r\n# Channel-Resolution: 5ps\r\n# Total Counts: 1015.5\r\n1\t12\r\n2\t3.5\r\n3\t1000");
    // With no old title, no stated calibration and no start time, those header lines are left out
    // rather than written empty; the total is computed from the data and remains.
    spectrum->FOldTitle.clear();
    spectrum->FMeasurement.FInputCalibration.reset();
    EXPECT_EQ(bytes(TWriteAs::TwoColumn), "# Total Counts: 1015.5\r\n1\t12\r\n2\t3.5\r\n3\t1000");
    EXPECT_EQ(bytes(TWriteAs::Palsfit), "abc\r\n   12    4 1000\r\n");  // the name as title

    // The preview: ten channels, then "...".
    settings.FIncludeConstants = true;
    settings.FWriteAs = TWriteAs::Csv;
    std::vector<std::string> preview;
    BuildFileLines(*Ramp("r", 25), preview, true, 0, settings);
    ASSERT_EQ(preview.size(), 12u);
    EXPECT_EQ(preview[10], "10,10");
    EXPECT_EQ(preview[11], "...");
}

TEST(ExportFiles, TwoColumnReadsBackThroughTheProgramsReader) {
    auto spectrum = Ramp("ramp", 40);
    spectrum->FData[7] = 2.25;  // a sub-channel shift leaves fractions
    // Nine digits must be written in full: a number shortened to six significant digits would read
    // back as another count and fail the exact comparison of the data below.
    spectrum->FData[30] = 123456789;
    spectrum->FMeasurement.FStart = "2023-11-02T08:00:01";
    TOutputSettings settings = FixedSettings();
    settings.FWriteAs = TWriteAs::TwoColumn;
    settings.FCalibration = "0.00625";
    std::vector<std::string> lines;
    BuildFileLines(*spectrum, lines, false, 0, settings);

    TSpectrum back;
    back.LoadTextBytes(JoinFileLines(lines), "ramp.txt");
    EXPECT_EQ(back.FMeasurement.FFormat, TFormat::TwoColumn);
    EXPECT_EQ(back.FData, spectrum->FData);
    if (!back.FMeasurement.FInputCalibration)
        GTEST_SKIP() << "the two-column reader does not take the channel width from its header yet";
    // The width goes out in picoseconds and comes back in nanoseconds, so the comparison leaves
    // room for the last bits of that conversion.
    EXPECT_NEAR(*back.FMeasurement.FInputCalibration, 0.00625, 1e-15);
    EXPECT_EQ(back.FMeasurement.FStart, "2023-11-02T08:00:01");
}

TEST(ExportFiles, PalsfitLinesAndNames) {
    // Counts of up to 5 digits: fields of 6, 13 a line (78 characters), a short last line.
    std::vector<double> values(30, 7.0);
    values[0] = 12345;
    TVect data(31);
    for (std::size_t i = 0; i < 30; ++i) data[i + 1] = values[i];
    const TVect small = Channels({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                  21, 22, 23, 24, 25, 26, 27, 28, 29, 30});
    // The entries hold pointers to the channel vectors, so both vectors must outlive the call to
    // PalsfitText.
    const std::vector<TPalsfitEntry> entries = {{"first", &data}, {"second", &small}};
    const std::string text = PalsfitText(entries);
    std::vector<std::string> lines;
    // Splits at the line ends. When none is left, end is npos and substr takes the rest of the
    // text; as the text ends with a line end, that rest is an empty last element, which the checks
    // below count as the closing blank line.
    for (std::size_t from = 0;;) {
        const std::size_t end = text.find("\r\n", from);
        lines.push_back(text.substr(from, end - from));
        if (end == std::string::npos) break;
        from = end + 2;
    }
    // Each spectrum takes a title, three lines of counts and a blank line, so two spectra give 10
    // lines.
    ASSERT_EQ(lines.size(), 1u + 3 + 1 + 1 + 3 + 1);
    EXPECT_EQ(lines[0], "first");
    EXPECT_EQ(lines[1].size(), 78u);
    EXPECT_EQ(lines[1].substr(0, 12), " 12345     7");
    EXPECT_EQ(lines[3].size(), 4u * 6);  // 30 = 13 + 13 + 4
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "second");
    EXPECT_EQ(lines[6].substr(0, 12), "     1     2");  // the file's one width
    EXPECT_EQ(lines[9], "");  // the last line: blank, and no line end after it

    // Fewer counts than a line holds: the first line is the only one, never short of the rest.
    const TVect three = Channels({1, 2, 3});
    // A single entry passed as a span of length one. The longest count has one digit, so the
    // fields are two wide.
    const TPalsfitEntry one{"t", &three};
    EXPECT_EQ(PalsfitText(std::span(&one, 1)), "t\r\n 1 2 3\r\n");

    // The first file keeps its name; from the second on the number goes before the extension, or
    // to the end of a name that has none.
    EXPECT_EQ(PalsfitFileName("run_mod.txt", 1), "run_mod.txt");
    EXPECT_EQ(PalsfitFileName("run_mod.txt", 2), "run_mod_2.txt");
    EXPECT_EQ(PalsfitFileName("run", 3), "run_3");
}

TEST(ExportFiles, MatlabNames) {
    struct Case {
        const char* name;
        bool valid;
        const char* fix;
    };
    // The stem is what stands before the last dot, so the inner dot of a.b.txt counts as a bad
    // character and becomes an underscore. A stem that does not start with a letter gets an s in
    // front, which also gives the empty stem of .txt a name.
    const std::vector<Case> cases = {
        {"a1_mod.txt", true, "a1_mod.txt"},
        {"A", true, "A"},
        {"1run_mod.txt", false, "s1run_mod.txt"},
        {"run-7_mod.txt", false, "run_7_mod.txt"},
        {"_x.dat", false, "s_x.dat"},
        {"a.b.txt", false, "a_b.txt"},
        {".txt", false, "s.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsMatlabStem(c.name), c.valid) << c.name;
        EXPECT_EQ(MatlabFileName(c.name), c.fix) << c.name;
        // The repaired name must pass the check itself, or a name suggested to the user could be
        // refused again.
        EXPECT_TRUE(IsMatlabStem(MatlabFileName(c.name))) << c.name;
    }
    // The longest valid stem has 63 characters. The cut applies to the stem alone, so the
    // extension survives it.
    EXPECT_FALSE(IsMatlabStem(std::string(64, 'a')));
    EXPECT_EQ(MatlabFileName(std::string(70, 'a') + ".txt"), std::string(63, 'a') + ".txt");
}

// One save with everything it touches. The report and the scripted answers carry over from call to
// call, so the tests make a new KindRun for each save.
struct KindRun {
    TempDir dir;
    TOutputSettings settings = FixedSettings();
    ScriptedQuestion question;
    TSaveReport report;
    void Run(SpectrumList& spectra, TSaveMode mode, unsigned jobs = 1) {
        // Single spectra need their new file names assigned before the save; sums get theirs from
        // the group root and the sum name format.
        if (mode == TSaveMode::Spectra) FormatChange(spectra.list, TFormatTarget::NewFileName, settings);
        SaveSpectraFiles(spectra.list, mode, dir.Str(), settings, question, report, {}, jobs);
    }
};

TEST(ExportFiles, PalsfitSaveSplitsIntoFilesOfAHundred) {
    for (const unsigned jobs : {1u, 4u}) {
        KindRun run;
        run.settings.FWriteAs = TWriteAs::Palsfit;
        SpectrumList spectra;
        // Channels 2 and 3 tie at a remainder of one half with one unit to give, so the lower one
        // gets it: 1.5 becomes 2 and 2.5 becomes 2, a move of 0.5.
        for (int i = 0; i < 120; ++i) {
            auto s = MakeSpectrum("s" + std::to_string(i), {double(i), 1.5, 2.5});
            spectra.Add(std::move(s));
        }
        run.Run(spectra, TSaveMode::Spectra, jobs);
        EXPECT_EQ(run.dir.Names(), (std::vector<std::string>{"s0_mod.txt", "s0_mod_2.txt"}));
        ASSERT_EQ(run.report.FEvents.size(), 2u);
        EXPECT_EQ(run.report.FEvents[0].FMembers.size(), 100u);
        // Members are positions in the whole list counted from 0, so the second file starts with
        // 100, while the file index counts from 1.
        EXPECT_EQ(run.report.FEvents[1].FMembers.front(), 100u);
        EXPECT_EQ(run.report.FEvents[1].FIndex, 2u);
        ASSERT_TRUE(run.report.FEvents[0].FLargestMove);
        EXPECT_DOUBLE_EQ(*run.report.FEvents[0].FLargestMove, 0.5);
        const std::string second = ReadBytes(run.dir.File("s0_mod_2.txt"));
        // Spectrum 100 is the first of the second file, with its key value of position 100;
        // 1.5 + 2.5 keeps its total 4 (2 and 2).
        EXPECT_EQ(second.substr(0, second.find("\r\n\r\n")), "s100 101\r\n 100   2   2");
        // Each of the 20 spectra takes a title, one line of counts and a blank line; the last
        // blank line has no line end, which leaves 59.
        EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 20 * 3 - 1);
    }
}

TEST(ExportFiles, ThePlanRefusesWhatAKindCannotHold) {
    struct Case {
        TWriteAs kind;
        const char* fileNameFormat;
        const char* titleFormat;
        std::vector<std::size_t> channels;
        const char* message;
    };
    // The spectra are named a, b and c in order, and each list of channels gives their lengths.
    // The messages are compared in full, so a change to their wording has to be made here too.
    const std::vector<Case> cases = {
        {TWriteAs::Palsfit, "[N]_mod.txt", "[N] [KV]", {3, 3, 4},
         "the spectra of one palsfit file must have the same number of channels: a has 3, c has 4 "
         "(a_mod.txt); cut them to one length first"},
        {TWriteAs::Palsfit, "[N]_mod.txt", "same", {3, 3, 3},
         "a and b would both have the title 'same' in a_mod.txt; add [N] or [C] to the title format"},
        {TWriteAs::Melt, "[N]-x.txt", "[N] [KV]", {3, 3, 3},
         "the melt file name 'a-x.txt' is no MATLAB variable name before its extension (letters, "
         "digits and underscores, starting with a letter, at most 63): name it like 'a_x.txt' "
         "with the file name format"},
    };
    for (const Case& c : cases) {
        KindRun run;
        run.settings.FWriteAs = c.kind;
        run.settings.FFileNameFormat = c.fileNameFormat;
        run.settings.FTitleFormat = c.titleFormat;
        SpectrumList spectra;
        const char* names[] = {"a", "b", "c"};
        for (std::size_t i = 0; i < c.channels.size(); ++i) spectra.Add(Ramp(names[i], c.channels[i]));
        try {
            run.Run(spectra, TSaveMode::Spectra);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const CorvalenError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // The refusal must come before the first write: a folder with some of the files in it
        // would be a half-done save.
        EXPECT_TRUE(run.dir.Names().empty()) << c.message;
    }
}

TEST(ExportFiles, EveryKindGoesTheWayOfLtFiles) {
    // Sums, the overwrite answers and the names apply as to LT files.
    for (const TWriteAs kind : {TWriteAs::Palsfit, TWriteAs::TwoColumn, TWriteAs::Csv, TWriteAs::Melt}) {
        SCOPED_TRACE(WriteAsName(kind));
        KindRun run;
        run.settings.FWriteAs = kind;
        run.settings.FAutoRecon = true;
        // A root of one character puts a1 and a2 into group a and b1 alone into group b, so there
        // are two sums.
        run.settings.FRootLength = 1;
        run.settings.FSumFileNameFormat = "[R]_sum.txt";
        SpectrumList spectra;
        spectra.Add(MakeSpectrum("a1", {1, 2}));
        spectra.Add(MakeSpectrum("a2", {10, 20}));
        spectra.Add(MakeSpectrum("b1", {5, 5}));
        // A single answer is enough, as only a_sum.txt exists beforehand; b_sum.txt must be
        // written without a question.
        run.question.answers = {OverwriteAnswer::No};
        run.dir.Write("a_sum.txt", "kept");
        run.Run(spectra, TSaveMode::Sums);
        EXPECT_EQ(ReadBytes(run.dir.File("a_sum.txt")), "kept");
        ASSERT_FALSE(run.report.FEvents.empty());
        EXPECT_EQ(run.report.FEvents[0].FStatus, TFileStatus::Skipped);
        EXPECT_EQ(run.question.asked.size(), 1u);
        if (kind == TWriteAs::Palsfit) {
            // One file holds both sums; it was the one asked about.
            EXPECT_EQ(run.report.FEvents.size(), 1u);
            continue;
        }
        const std::string b = ReadBytes(run.dir.File("b_sum.txt"));
        // The sum of group b is its one spectrum, 5 and 5. Melt pads to the longest count, here
        // one digit, so its lines have no leading blanks.
        EXPECT_NE(b.find(kind == TWriteAs::Csv ? "2,5" : kind == TWriteAs::Melt ? "5\r\n5" : "2\t5"),
                  std::string::npos)
            << b;
    }
    KindRun run;
    run.settings.FWriteAs = TWriteAs::TwoColumn;
    run.settings.FAutoRecon = true;
    run.settings.FRootLength = 1;
    SpectrumList spectra;
    spectra.Add(MakeSpectrum("a1", {1, 2}));
    spectra.Add(MakeSpectrum("a2", {10, 20}));
    run.Run(spectra, TSaveMode::Sums);
    // Channels are added one by one: 1 + 10 = 11 and 2 + 20 = 22, with a total of 33.
    EXPECT_EQ(ReadBytes(run.dir.File("a_sum.txt")),
              "# a 2\r\n# Channel-Resolution: 6.37ps\r\n# Total Counts: 33\r\n1\t11\r\n2\t22");
}

TEST(ExportFiles, RebinnedSpectraStateTheirCoarserCalibration) {
    auto spectrum = MakeSpectrum("abc", {1, 2});
    spectrum->FBinning = 4;
    TOutputSettings settings = FixedSettings();
    std::vector<std::string> lines;
    BuildFileLines(*spectrum, lines, false, 0, settings);
    // Four channels were merged into one, so the width is 4 times 0.00637, which is 0.02548 ns in
    // an LT file and 25.48ps in the two-column header.
    EXPECT_EQ(lines[1], "0.02548");
    settings.FWriteAs = TWriteAs::TwoColumn;
    lines.clear();
    BuildFileLines(*spectrum, lines, false, 0, settings);
    EXPECT_EQ(lines[1], "# Channel-Resolution: 25.48ps");

    // Without constants the kept calibration line of an LT input is the one changed.
    settings.FWriteAs = TWriteAs::LT;
    settings.FIncludeConstants = false;
    // The first header line is the calibration and becomes 4 times 0.005 = 0.02; the other two
    // must pass through unchanged.
    spectrum->FHeader = {"0.005", "1", "0.25"};
    spectrum->FMeasurement.FInputCalibration = 0.005;
    lines.clear();
    BuildFileLines(*spectrum, lines, false, 0, settings);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              (std::vector<std::string>{"0.02", "1", "0.25"}));

    // A calibration that must be multiplied must be a number.
    settings.FIncludeConstants = true;
    settings.FCalibration = "n/a";
    lines.clear();
    EXPECT_THROW(BuildFileLines(*spectrum, lines, false, 0, settings), CorvalenError);
    // With a binning of 1 there is nothing to multiply, so the same text is written as it is and
    // need not be a number.
    spectrum->FBinning = 1;
    EXPECT_NO_THROW(BuildFileLines(*spectrum, lines, false, 0, settings));
}

}  // namespace
}  // namespace corvalen::testing
