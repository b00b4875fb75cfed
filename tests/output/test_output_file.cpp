/*
 * Pins down the exact bytes of a spectrum's output file, first as text in memory and then on disk.
 * The text tests pass a spectrum through BuildFileLines and JoinFileLines and compare the joined
 * string; the disk tests give spectra to WriteSpectrumFile in a temporary directory and read the
 * result back. The OverwriteAnswer passed in is updated by the call, so a decision can carry over
 * to the next file, while ScriptedQuestion supplies answers and records the paths asked about.
 * Errors are expected as CorvalenError, and directory listings show whether a stray file remains.
 */
#include <sys/stat.h>

#include <cmath>

#include <gtest/gtest.h>

#include "OutputTestSupport.h"
#include "core/CorvalenError.h"
#include "output/OutputFile.h"

namespace corvalen::testing {
namespace {

// Starts from an empty list because BuildFileLines appends, so the result is exactly one file's
// content. The replacement test also uses it as the expected content on disk.
std::string FileBytes(const TSpectrum& spectrum, std::size_t index, const TOutputSettings& settings,
                      bool preview = false) {
    std::vector<std::string> lines;
    BuildFileLines(spectrum, lines, preview, index, settings);
    return JoinFileLines(lines);
}

// Fits only a spectrum named "abc" at index 0 with FixedSettings: title, calibration, key value
// and FWHM, in that order. The last line end is included, so channel text can follow directly.
const std::string Constants = "abc 1\r\n0.00637\r\n1\r\n0.3\r\n";

TEST(OutputFile, LayoutOfChannelLinesIsByteExact) {
    struct Case {
        std::size_t channels;
        std::string expected;
    };
    // Rows hold ten channels, and the flag of RampLine is true when more channels follow that row.
    // A full last row is followed by a row with a lone tab: 10 channels give one row plus the tab,
    // while 12 give rows of ten and two and no extra tab.
    const Case cases[] = {
        {12, Constants + RampLine(1, 10, true) + "\r\n" + RampLine(11, 12, false)},
        {10, Constants + RampLine(1, 10, false) + "\r\n\t"},
        {20, Constants + RampLine(1, 10, true) + "\r\n" + RampLine(11, 20, false) + "\r\n\t"},
        {0, Constants + "\t"},
        {1, Constants + "\t1"},
    };
    const TOutputSettings settings = FixedSettings();
    for (const Case& c : cases)
        EXPECT_EQ(FileBytes(*Ramp("abc", c.channels), 0, settings), c.expected) << c.channels;
    // No data at all is no channel either.
    TSpectrum empty;
    empty.FName = "abc";
    EXPECT_EQ(FileBytes(empty, 0, settings), Constants + "\t");
}

TEST(OutputFile, PreviewShowsTheFirstTenChannelsAndDots) {
    const TOutputSettings settings = FixedSettings();
    // The dots appear even when every channel fits. With 3 channels they follow the last value
    // directly; with 10 or more they stand after the tab of the next row. The first row still
    // differs between 10 and 25 channels, because only the latter has more to come.
    EXPECT_EQ(FileBytes(*Ramp("abc", 3), 0, settings, true), Constants + "\t1\t2\t3...");
    EXPECT_EQ(FileBytes(*Ramp("abc", 10), 0, settings, true),
              Constants + RampLine(1, 10, false) + "\r\n\t...");
    EXPECT_EQ(FileBytes(*Ramp("abc", 25), 0, settings, true),
              Constants + RampLine(1, 10, true) + "\r\n\t...");
    EXPECT_EQ(FileBytes(*Ramp("abc", 0), 0, settings, true), Constants + "\t...");
    // The lines are appended, never replaced.
    std::vector<std::string> lines{"kept"};
    BuildFileLines(*Ramp("abc", 3), lines, true, 0, settings);
    // Entries carry no line ends; JoinFileLines puts the CR LF between them.
    EXPECT_EQ(lines, (std::vector<std::string>{"kept", "abc 1", "0.00637", "1", "0.3", "\t1\t2\t3..."}));
}

TEST(OutputFile, HeaderFormsAndKeyValueOfTheIndex) {
    TOutputSettings settings = FixedSettings();
    auto spectrum = MakeSpectrum("abc", {2.5, 3.5, -0.5, 1e15, -2.5, 1e15 - 1}, "Old title", {"12", "0.5"});

    settings.FKeyStep = "0.5";
    settings.FTitleFormat = "[N]_[C] [OT]";
    settings.FCalibration = "0,007 typed";  // written verbatim
    settings.FFwhm = "";
    // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. -0.5 gives 0
    // without a minus sign. 1e15 switches to exponent form, while one less is still written with
    // all its 15 digits.
    const std::string channels = "\t2\t4\t0\t1E15\t-2\t999999999999999";
    EXPECT_EQ(FileBytes(*spectrum, 3, settings),
              "abc_3 Old title\r\n0,007 typed\r\n2.5\r\n\r\n" + channels);
    // The first key plus index times step: 1 + 3 * 0.5 = 2.5.
    EXPECT_EQ(KeyValueOf(3, settings), 2.5);

    settings.FIncludeConstants = false;
    EXPECT_EQ(FileBytes(*spectrum, 3, settings), "Old title\r\n12\r\n0.5\r\n" + channels);
    // An empty old title and header add no blank lines, so the file starts with the channels.
    spectrum->FOldTitle.clear();
    spectrum->FHeader.clear();
    EXPECT_EQ(FileBytes(*spectrum, 3, settings), channels);
    // Without constants the key texts are not read.
    settings.FKeyInit = "x";
    EXPECT_EQ(FileBytes(*spectrum, 0, settings), channels);
}

TEST(OutputFile, BuildErrors) {
    TOutputSettings settings = FixedSettings();
    settings.FKeyInit = "1.0.0";
    try {
        FileBytes(*Ramp("abc", 2), 0, settings);
        // Reached only if nothing was thrown. The try block is used instead of EXPECT_THROW so
        // that the message can be compared too.
        ADD_FAILURE();
    } catch (const CorvalenError& error) {
        EXPECT_STREQ(error.what(), "'1.0.0' is not a valid floating point value");
    }
    settings = FixedSettings();
    // 1e19 is finite but above the signed 64-bit maximum of about 9.2e18, and it fails with the
    // same message as NaN and infinity.
    for (double bad : {std::nan(""), HUGE_VAL, 1e19}) {
        auto spectrum = MakeSpectrum("abc", {1, bad});
        try {
            FileBytes(*spectrum, 0, settings);
            ADD_FAILURE() << bad;
        } catch (const CorvalenError& error) {
            EXPECT_STREQ(error.what(), "Invalid floating point operation");
        }
    }
    // A key value beyond the range of doubles is an overflow, never "INF".
    settings.FKeyInit = "1e308";
    settings.FKeyStep = "1e308";
    // Index 0 gives 1e308 + 0 * 1e308, which still fits. Index 1 gives 2e308, above the double
    // maximum of about 1.8e308, so the same settings fail only further down the list.
    EXPECT_NO_THROW(FileBytes(*Ramp("abc", 2), 0, settings));
    try {
        FileBytes(*Ramp("abc", 2), 1, settings);
        ADD_FAILURE();
    } catch (const CorvalenError& error) {
        EXPECT_STREQ(error.what(), "Floating point overflow");
    }
}

TEST(OutputFile, PathsAndNames) {
    EXPECT_EQ(JoinOutputPath("out", "a.txt"), "out/a.txt");
    EXPECT_EQ(JoinOutputPath("out/", "a.txt"), "out/a.txt");
    EXPECT_EQ(JoinOutputPath("/", "a.txt"), "/a.txt");
    // An empty directory must not gain a slash, or the name would point into the root directory.
    EXPECT_EQ(JoinOutputPath("", "a.txt"), "a.txt");
    EXPECT_EQ(ReplaceQuestionText("out/a.txt"), "out/a.txt\ralready exists. Replace?");
}

// One call of WriteSpectrumFile for every row of the answer state table.
TEST(WriteSpectrumFile, AnswerStateTable) {
    using A = OverwriteAnswer;
    struct Row {
        A before;
        bool exists;
        std::optional<A> answer;  // the question is asked exactly when given
        bool written;
        A after;
    };
    // Yes is the state that asks. Answers Yes and No count for one file and leave the state at
    // Yes, while the other three replace it. NoToAll and Cancel skip the file even when its name
    // is free.
    const Row rows[] = {
        {A::Yes, false, {}, true, A::Yes},
        {A::Yes, true, A::Yes, true, A::Yes},
        {A::Yes, true, A::No, false, A::Yes},
        {A::Yes, true, A::NoToAll, false, A::NoToAll},
        {A::Yes, true, A::YesToAll, true, A::YesToAll},
        {A::Yes, true, A::Cancel, false, A::Cancel},
        {A::YesToAll, false, {}, true, A::YesToAll},
        {A::YesToAll, true, {}, true, A::YesToAll},
        {A::NoToAll, false, {}, false, A::NoToAll},
        {A::NoToAll, true, {}, false, A::NoToAll},
        {A::Cancel, false, {}, false, A::Cancel},
        {A::Cancel, true, {}, false, A::Cancel},
    };
    const TOutputSettings settings = FixedSettings();
    auto spectrum = Ramp("abc", 2);
    const std::string expected = Constants + "\t1\t2";
    for (const Row& row : rows) {
        TempDir dir;
        const std::string path = dir.File("abc.txt");
        if (row.exists) WriteBytes(path, "previous");
        ScriptedQuestion question;
        if (row.answer) question.answers.push_back(*row.answer);
        A state = row.before;
        const TFileEvent event =
            WriteSpectrumFile(*spectrum, dir.Str(), "abc.txt", state, 0, settings, question);
        // Works only because row is a reference into rows; a copy would have an unrelated address.
        const int r = static_cast<int>(&row - rows);
        EXPECT_EQ(question.asked, row.answer ? std::vector<std::string>{path} : std::vector<std::string>{}) << r;
        EXPECT_EQ(state, row.after) << r;
        EXPECT_EQ(event.FStatus, row.written ? TFileStatus::Written : TFileStatus::Skipped) << r;
        EXPECT_EQ(event.FStateAfter, row.after) << r;
        EXPECT_EQ(event.FPath, path) << r;
        if (row.written) {
            EXPECT_EQ(ReadBytes(path), expected) << r;
            EXPECT_EQ(event.FBytes, expected.size()) << r;
            EXPECT_EQ(event.FKeyValue, 1.0) << r;
        } else if (row.exists) {
            EXPECT_EQ(ReadBytes(path), "previous") << r;
        }
        // Also catches a temporary file left behind by a write or a skip.
        EXPECT_EQ(dir.Names().size(), row.exists || row.written ? 1u : 0u) << r;
    }
    // Pins the numeric values, so reordering or renumbering the enumerators fails here.
    EXPECT_EQ(static_cast<int>(A::Yes), 6);
    EXPECT_EQ(static_cast<int>(A::No), 7);
    EXPECT_EQ(static_cast<int>(A::NoToAll), 9);
    EXPECT_EQ(static_cast<int>(A::YesToAll), 10);
    EXPECT_EQ(static_cast<int>(A::Cancel), 2);
}

TEST(WriteSpectrumFile, NameOutsideTheDirectoryWritesNothing) {
    TempDir dir;
    // With sub present, "sub/x.txt" names a place that exists, so its refusal comes from the name
    // and not from a missing folder.
    fs::create_directory(dir.Path() / "sub");
    WriteBytes(dir.File("a"), "previous");
    const TOutputSettings settings = FixedSettings();
    auto spectrum = Ramp("abc", 2);
    // The backslash is refused as well, although POSIX allows it in a file name.
    for (const char* name : {"", ".", "..", "sub/x.txt", "../a", "a\\b.txt", "/tmp/x"}) {
        ScriptedQuestion question;
        OverwriteAnswer state = OverwriteAnswer::Yes;
        try {
            WriteSpectrumFile(*spectrum, dir.Str(), name, state, 0, settings, question);
            ADD_FAILURE() << name;
        } catch (const CorvalenError& error) {
            EXPECT_EQ(error.what(), "Invalid filename: '" + std::string(name) + "'");
        }
        // The name is checked before the question is asked or the state changes.
        EXPECT_TRUE(question.asked.empty());
        EXPECT_EQ(state, OverwriteAnswer::Yes);
    }
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a", "sub"}));
    EXPECT_TRUE(fs::is_empty(dir.Path() / "sub"));
    EXPECT_EQ(ReadBytes(dir.File("a")), "previous");
}

TEST(WriteSpectrumFile, FailuresLeaveThePreviousFileWhole) {
    TempDir dir;
    TOutputSettings settings = FixedSettings();
    const std::string path = dir.File("big.txt");
    WriteBytes(path, "previous");
    ScriptedQuestion question;
    // YesToAll lets every call below replace files without a question, so no answers are scripted.
    OverwriteAnswer state = OverwriteAnswer::YesToAll;
    // The digits of 1 to 5000 alone take 18,893 bytes, well past the 4096-byte limit set below.
    auto big = Ramp("big", 5000);

    {  // A write that fails half way (the file size limit stands for a full disk).
        WriteLimit limit(4096);
        EXPECT_THROW(WriteSpectrumFile(*big, dir.Str(), "big.txt", state, 0, settings, question),
                     CorvalenError);
    }
    EXPECT_EQ(ReadBytes(path), "previous");
    // The partly written data must not stay behind under another name either.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"big.txt"});

    // A key text error comes before the file is touched.
    settings.FKeyStep = "";
    EXPECT_THROW(WriteSpectrumFile(*big, dir.Str(), "big.txt", state, 1, settings, question),
                 CorvalenError);
    EXPECT_EQ(ReadBytes(path), "previous");

    // The rename over the target fails (a directory stands there).
    settings = FixedSettings();
    fs::create_directory(dir.Path() / "d.txt");
    try {
        WriteSpectrumFile(*big, dir.Str(), "d.txt", state, 0, settings, question);
        ADD_FAILURE();
    } catch (const CorvalenError& error) {
        EXPECT_STREQ(error.what(), "File access denied");
    }
    EXPECT_TRUE(fs::is_directory(dir.Path() / "d.txt"));
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"big.txt", "d.txt"}));

    // A missing directory.
    try {
        WriteSpectrumFile(*big, dir.File("missing"), "x.txt", state, 0, settings, question);
        ADD_FAILURE();
    } catch (const CorvalenError& error) {
        EXPECT_STREQ(error.what(), "Path not found");
    }

    // A replaced file keeps its permissions and its new content is whole.
    ::chmod(path.c_str(), 0640);
    WriteSpectrumFile(*big, dir.Str(), "big.txt", state, 0, settings, question);
    EXPECT_EQ(ReadBytes(path), FileBytes(*big, 0, settings));
    // The struct keyword is needed because a function named stat hides the type.
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"big.txt", "d.txt"}));
}

}  // namespace
}  // namespace corvalen::testing
