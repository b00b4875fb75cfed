/*
 * Tests how a list of spectra becomes files on disk: grouping by name root, summing, naming,
 * overwrite questions, the checks made before the first file, and saving with several jobs. A
 * typical test builds a SpectrumList, fills TOutputSettings, calls FormatChange where single
 * spectra need new file names, and hands them to SaveSpectraFiles. The outcome is then read from
 * the bytes in a TempDir, the events in a TSaveReport and the paths that a scripted question
 * recorded. Settings have to be complete before the save, since names and titles are made from
 * them. Channels start at FData[1], so an array length of n means n - 1 channels.
 */
#include <cmath>
#include <map>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "OutputTestSupport.h"
#include "core/Checks.h"
#include "core/CorvalenError.h"
#include "output/PlanChecks.h"
#include "output/SaveRun.h"
#include "output/Templates.h"

namespace corvalen::testing {
namespace {

// Plays the user in the length check with one fixed answer. The default is Cancel, so a test that
// sets nothing sees the check abort.
class ScriptedLength : public TLengthQuestion {
public:
    TResizeAnswer answer = TResizeAnswer::Cancel;
    std::vector<std::size_t> asked;
    std::string text;
    // asked grows with every call, so its size tells how often the user was asked, while text
    // keeps just the latest message.
    TResizeAnswer AskResize(const std::string& t, std::size_t minLength) override {
        asked.push_back(minLength);
        text = t;
        return answer;
    }
};

// These are array lengths with element 0 counted in, given in list order.
std::vector<std::size_t> Lengths(const SpectrumList& spectra) {
    std::vector<std::size_t> lengths;
    for (const TSpectrum* s : spectra.list) lengths.push_back(s->FData.Length());
    return lengths;
}

// Ramp takes the number of channels, one less than the array length wanted here: 100 becomes
// Ramp("s", 99). A length of 0 would wrap around in the unsigned subtraction, so pass at least 1.
SpectrumList WithLengths(std::initializer_list<std::size_t> lengths) {
    SpectrumList spectra;
    for (std::size_t length : lengths) spectra.Add(Ramp("s", length - 1));
    return spectra;
}

TEST(SaveRun, LengthCheck) {
    // The minimum 90 stands last in one list and first in the other; the question must be the
    // same, and No must leave both lists untouched.
    for (auto lengths : {std::initializer_list<std::size_t>{100, 90}, {90, 100}}) {
        SpectrumList spectra = WithLengths(lengths);
        ScriptedLength question;
        question.answer = TResizeAnswer::No;
        EXPECT_EQ(CheckSpectraLengths(spectra.list, question), TLengthCheck::Kept);
        EXPECT_EQ(question.asked, std::vector<std::size_t>{90});
        EXPECT_EQ(Lengths(spectra), std::vector<std::size_t>(lengths));
    }
    ScriptedLength question;
    // Cancel, the default answer, leaves the three lengths as they are. The Yes further down
    // relies on that, because it cuts this same list.
    SpectrumList spectra = WithLengths({100, 90, 95});
    EXPECT_EQ(CheckSpectraLengths(spectra.list, question), TLengthCheck::Aborted);
    EXPECT_EQ(Lengths(spectra), (std::vector<std::size_t>{100, 90, 95}));
    EXPECT_EQ(question.text,
              "Not all of the spectra have the sime size.\r"
              "LT 9x requires equally sized spectra within series, so if you are preparing\r"
              "spectra for LT 9x, it is recommended to choose 'YES'.\r"
              "(To prevent this message from showing in the future, first shift spectra and cut "
              "them afterwards)\r"
              "Resize mismatched spectra to the minimum size of 90?\r"
              "(Only trailing channels will be removed)");
    question.answer = TResizeAnswer::Yes;
    EXPECT_EQ(CheckSpectraLengths(spectra.list, question), TLengthCheck::Resized);
    EXPECT_EQ(Lengths(spectra), (std::vector<std::size_t>{90, 90, 90}));
    // A ramp holds its own index as value, so 89.0 at index 89, the last element left, shows that
    // the front of the data stayed in place and the tail was cut.
    EXPECT_EQ(spectra.list[0]->FData[89], 89.0);

    // Equal lengths and an empty list are settled without a question: asked still has two entries,
    // one from the Cancel and one from the Yes.
    EXPECT_EQ(CheckSpectraLengths(spectra.list, question), TLengthCheck::Equal);
    EXPECT_EQ(CheckSpectraLengths({}, question), TLengthCheck::NoSpectra);
    EXPECT_EQ(question.asked.size(), 2u);
}

// One channel with the count 1 is enough where names are what matters. Equal names are kept as
// separate spectra.
SpectrumList Named(std::initializer_list<const char*> names) {
    SpectrumList spectra;
    for (const char* name : names) spectra.Add(MakeSpectrum(name, {1}));
    return spectra;
}

TEST(SaveRun, GroupByRoot) {
    SpectrumList spectra = Named({"abcde1", "abcde2", "xyzab1", "ABCDE3"});
    const TOutputSettings settings = FixedSettings();
    // With five characters compared, ABCDE3 joins abcde1 although its case differs and xyzab1
    // stands between them. The key keeps the spelling of the first member, and the members are
    // indices into the list.
    auto groups = GroupByRoot(spectra.list, 5, settings);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].FKey, "abcde");
    EXPECT_EQ(groups[0].FMembers, (std::vector<std::size_t>{0, 1, 3}));
    EXPECT_EQ(groups[1].FKey, "xyzab");
    EXPECT_EQ(groups[1].FMembers, std::vector<std::size_t>{2});

    // A root length of -1 puts the whole list into one group under the first spectrum's full name.
    groups = GroupByRoot(spectra.list, -1, settings);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].FKey, "abcde1");
    EXPECT_EQ(groups[0].FMembers.size(), 4u);

    // Length 0 cuts the names to nothing, so they are all equal and fall into one group with an
    // empty key.
    groups = GroupByRoot(spectra.list, 0, settings);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].FKey, "");

    // A root longer than the names compares them whole, and four different names give four groups.
    EXPECT_EQ(GroupByRoot(spectra.list, 200, settings).size(), 4u);
}

// Keeps together what one save needs. A fresh instance has its own empty folder and report, so its
// run meets no files of an earlier one.
struct SumRun {
    TempDir dir;
    TOutputSettings settings = FixedSettings();
    ScriptedQuestion question;
    TSaveReport report;

    // An exception passes through to the caller, with the events up to the failure already in
    // report.
    void Run(SpectrumList& spectra, TSaveMode mode) {
        SaveSpectraFiles(spectra.list, mode, dir.Str(), settings, question, report);
    }
    // Reads the report and not the folder, so the names come in the order of the events, without
    // skipped or failed files.
    std::vector<std::string> Written() const {
        std::vector<std::string> names;
        for (const auto& e : report.FEvents)
            if (e.FStatus == TFileStatus::Written) names.push_back(e.FFileName);
        return names;
    }
};

// Five members abcde1..5 whose channel 1 holds 1, 10, 100, 1000, 10000.
SpectrumList FiveMembers() {
    // Powers of ten let a sum show its members: 1100 in channel 1 is members 3 and 4, 11111 is all
    // five. The constant 1 in channel 2 counts them.
    SpectrumList spectra;
    double value = 1;
    for (int i = 1; i <= 5; ++i, value *= 10)
        spectra.Add(MakeSpectrum("abcde" + std::to_string(i), {value, 1}, "T" + std::to_string(i),
                                 {std::to_string(i)}));
    return spectra;
}

// Five members at two to a sum split into 2 + 2 + 1, and the remainder still gets a file of its
// own.
TEST(SaveRun, PartialSumsWithinAGroup) {
    SumRun run;
    run.settings.FSumGroups = true;
    run.settings.FGroupsSize = 2;
    run.settings.FAutoRecon = true;
    run.settings.FSumFileNameFormat = "[R]_[C]_sum.txt";
    run.settings.FTitleFormat = "[N] [C] [OT]";
    SpectrumList spectra = FiveMembers();
    run.Run(spectra, TSaveMode::Sums);

    EXPECT_EQ(run.Written(),
              (std::vector<std::string>{"abcde_1_sum.txt", "abcde_2_sum.txt", "abcde_3_sum.txt"}));
    ASSERT_EQ(run.report.FEvents.size(), 3u);
    const std::vector<std::vector<std::size_t>> members{{0, 1}, {2, 3}, {4}};
    // Sums are counted from 1 and the key value follows the counter: the first sum has index 1 and
    // value 1 + 1 * 1 = 2, the third has index 3 and value 4.
    for (std::size_t e = 0; e < 3; ++e) {
        EXPECT_EQ(run.report.FEvents[e].FIndex, e + 1);
        EXPECT_EQ(run.report.FEvents[e].FKeyValue, static_cast<double>(e + 2));
        EXPECT_EQ(run.report.FEvents[e].FGroupKey, "abcde");
        EXPECT_EQ(run.report.FEvents[e].FMembers, members[e]);
    }
    // [N] is the group key, the key value 1 + 1 * e, the old title the group's first member's.
    EXPECT_EQ(ReadBytes(run.dir.File("abcde_1_sum.txt")), "abcde 1 T1\r\n0.00637\r\n2\r\n0.3\r\n\t11\t2");
    EXPECT_EQ(ReadBytes(run.dir.File("abcde_2_sum.txt")), "abcde 2 T1\r\n0.00637\r\n3\r\n0.3\r\n\t1100\t2");
    // The remainder holds the fifth spectrum alone: 10000 in channel 1, and 1 in channel 2 where
    // the full sums have 2.
    EXPECT_EQ(ReadBytes(run.dir.File("abcde_3_sum.txt")), "abcde 3 T1\r\n0.00637\r\n4\r\n0.3\r\n\t10000\t1");

    // Four members: only the two full sums.
    SumRun four;
    // The settings are copied but the folder is new, so the same file names raise no overwrite
    // question.
    four.settings = run.settings;
    spectra.list.pop_back();
    four.Run(spectra, TSaveMode::Sums);
    EXPECT_EQ(four.Written(), (std::vector<std::string>{"abcde_1_sum.txt", "abcde_2_sum.txt"}));

    // Size 0 or "Groups" off: one sum of the whole group, counter 1.
    for (auto [groups, size] : {std::pair{true, 0}, {false, 2}}) {
        SumRun whole;
        whole.settings.FSumGroups = groups;
        whole.settings.FGroupsSize = size;
        SpectrumList all = FiveMembers();
        whole.Run(all, TSaveMode::Sums);
        // Names not recognised: one group keyed by the first name, rooted by the template.
        EXPECT_EQ(whole.Written(), std::vector<std::string>{"abcde_sum.txt"});
        // The title shows the first spectrum's whole name as group key, then the key value 1 + 1 *
        // 1 = 2. The counts are 1 + 10 + 100 + 1000 + 10000 = 11111 and five times 1.
        EXPECT_EQ(ReadBytes(whole.dir.File("abcde_sum.txt")),
                  "abcde1 2\r\n0.00637\r\n2\r\n0.3\r\n\t11111\t5");
        EXPECT_EQ(whole.report.FEvents[0].FMembers, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    }
}

// Without the constants, a sum carries the old title and header lines of its group's first member.
// An empty title leaves no line behind, so bbb_1.txt begins with its first header line.
TEST(SaveRun, EachGroupSumCarriesItsOwnHeader) {
    SumRun run;
    run.settings.FIncludeConstants = false;
    run.settings.FAutoRecon = true;
    run.settings.FSumGroups = true;
    // One spectrum to a sum forces a restart inside group aaa. Leftovers of aaa1 would show in
    // aaa_2.txt as 1 + 4 = 5 or as a second and third channel.
    run.settings.FGroupsSize = 1;
    run.settings.FRootLength = 3;
    run.settings.FSumFileNameFormat = "[R]_[C].txt";
    SpectrumList spectra;
    spectra.Add(MakeSpectrum("aaa1", {1, 2, 3}, "first", {"7"}));
    spectra.Add(MakeSpectrum("aaa2", {4}, "second", {"8"}));
    spectra.Add(MakeSpectrum("bbb1", {5, 6}, "", {"9", "10"}));
    run.Run(spectra, TSaveMode::Sums);
    EXPECT_EQ(ReadBytes(run.dir.File("aaa_1.txt")), "first\r\n7\r\n\t1\t2\t3");
    // A restart within the group takes the member's data only (its length too).
    EXPECT_EQ(ReadBytes(run.dir.File("aaa_2.txt")), "first\r\n7\r\n\t4");
    EXPECT_EQ(ReadBytes(run.dir.File("bbb_1.txt")), "9\r\n10\r\n\t5\t6");
}

// The first spectrum fixes the sum at three channels. The shorter one adds to channel 1 alone and
// the surplus of the longer one is dropped: 1 + 1 + 1 = 3, then 1 + 1 = 2 twice.
TEST(SaveRun, SumKeepsItsLengthWhenAddingOtherLengths) {
    SumRun run;
    run.settings.FIncludeConstants = false;
    SpectrumList spectra;
    spectra.Add(MakeSpectrum("s", {1, 1, 1}));
    spectra.Add(MakeSpectrum("t", {1}));
    spectra.Add(MakeSpectrum("u", {1, 1, 1, 1, 1}));
    run.Run(spectra, TSaveMode::Sums);
    EXPECT_EQ(ReadBytes(run.dir.File("s_sum.txt")), "\t3\t2\t2");
}

// Four saves go over the same files, so each step builds on the contents that the one before left.
TEST(SaveRun, SingleSpectraAndTheBatchAnswer) {
    SumRun run;
    run.settings.FTitleFormat = "[N] [C]";
    SpectrumList spectra = Named({"a", "b", "c", "d"});
    // The new file names are made here from the file name format, so this has to come before the
    // save that writes under them.
    FormatChange(spectra.list, TFormatTarget::NewFileName, run.settings);
    run.Run(spectra, TSaveMode::Spectra);
    EXPECT_EQ(run.Written(),
              (std::vector<std::string>{"a_mod.txt", "b_mod.txt", "c_mod.txt", "d_mod.txt"}));
    // Single spectra are counted from 0, unlike sums: a has counter 0 and key value 1 + 1 * 0 = 1,
    // d has counter 3 and key value 4.
    EXPECT_EQ(ReadBytes(run.dir.File("a_mod.txt")), "a 0\r\n0.00637\r\n1\r\n0.3\r\n\t1");
    EXPECT_EQ(ReadBytes(run.dir.File("d_mod.txt")), "d 3\r\n0.00637\r\n4\r\n0.3\r\n\t1");

    // No skips one file and asks again; Yes to All writes the rest without asking.
    for (TSpectrum* s : spectra.list) s->FData[1] = 2;
    const std::string dir = run.dir.Str();
    ScriptedQuestion question;
    TSaveReport again;
    question.answers = {OverwriteAnswer::No, OverwriteAnswer::YesToAll};
    SaveSpectraFiles(spectra.list, TSaveMode::Spectra, dir, run.settings, question, again);
    EXPECT_EQ(question.asked, (std::vector<std::string>{dir + "/a_mod.txt", dir + "/b_mod.txt"}));
    // The new count 2 tells a rewritten file from a kept one: a_mod.txt was refused and still
    // holds 1, d_mod.txt was written after Yes to All and holds 2.
    EXPECT_EQ(ReadBytes(run.dir.File("a_mod.txt")), "a 0\r\n0.00637\r\n1\r\n0.3\r\n\t1");
    EXPECT_EQ(ReadBytes(run.dir.File("d_mod.txt")), "d 3\r\n0.00637\r\n4\r\n0.3\r\n\t2");
    EXPECT_EQ(again.Count(TFileStatus::Written), 3u);
    EXPECT_EQ(again.Count(TFileStatus::Skipped), 1u);

    // No to All on the first file stops the run.
    TSaveReport stopped;
    ScriptedQuestion noToAll;
    noToAll.answers = {OverwriteAnswer::NoToAll};
    // A third value makes one write too many visible, since d_mod.txt has to keep its 2.
    for (TSpectrum* s : spectra.list) s->FData[1] = 3;
    SaveSpectraFiles(spectra.list, TSaveMode::Spectra, dir, run.settings, noToAll, stopped);
    EXPECT_TRUE(stopped.FStoppedByNoToAll);
    // One event for four spectra: the refused file is reported, and the three behind it are not
    // reached.
    EXPECT_EQ(stopped.FEvents.size(), 1u);
    EXPECT_EQ(ReadBytes(run.dir.File("d_mod.txt")), "d 3\r\n0.00637\r\n4\r\n0.3\r\n\t2");

    // Cancel: the run goes on to its end without asking or writing.
    TSaveReport cancelled;
    ScriptedQuestion cancel;
    cancel.answers = {OverwriteAnswer::Cancel};
    SaveSpectraFiles(spectra.list, TSaveMode::Spectra, dir, run.settings, cancel, cancelled);
    // Unlike No to All, Cancel still leaves an event for each of the four files, but a single
    // question settles them.
    EXPECT_EQ(cancelled.FEvents.size(), 4u);
    EXPECT_EQ(cancelled.Count(TFileStatus::Skipped), 4u);
    EXPECT_EQ(cancel.asked.size(), 1u);
}

TEST(SaveRun, NoToAllStopsASumRun) {
    SumRun run;
    run.settings.FAutoRecon = true;
    // One-letter roots make two groups. Refusing a_sum.txt must also keep b_sum.txt from being
    // written, although nothing stands in its way.
    run.settings.FRootLength = 1;
    SpectrumList spectra = Named({"a1", "b1"});
    WriteBytes(run.dir.File("a_sum.txt"), "previous");
    run.question.answers = {OverwriteAnswer::NoToAll};
    run.Run(spectra, TSaveMode::Sums);
    EXPECT_TRUE(run.report.FStoppedByNoToAll);
    EXPECT_EQ(run.dir.Names(), std::vector<std::string>{"a_sum.txt"});
}

// The error leaves the save as an exception, yet the report and the observer hear of the failed
// file first. The third spectrum gets no event.
TEST(SaveRun, AFailingFileEndsTheRunAndIsReported) {
    SumRun run;
    SpectrumList spectra = Named({"a", "b", "c"});
    run.settings.FFileNameFormat = "[N].txt";
    FormatChange(spectra.list, TFormatTarget::NewFileName, run.settings);
    // A directory stands where the second file should go: the first stays written.
    fs::create_directory(run.dir.Path() / "b.txt");
    // Should the directory count as an existing file, the question has an answer ready, so a
    // missing answer cannot be what stops the run.
    run.question.answers.push_back(OverwriteAnswer::Yes);
    std::vector<TFileStatus> observed;
    std::vector<std::size_t> sizes;
    try {
        SaveSpectraFiles(spectra.list, TSaveMode::Spectra, run.dir.Str(), run.settings,
                         run.question, run.report, [&](const TFileEvent& e, std::string_view bytes) {
                             observed.push_back(e.FStatus);
                             sizes.push_back(bytes.size());
                         });
        ADD_FAILURE();
    } catch (const CorvalenError& error) {
        EXPECT_STREQ(error.what(), "File access denied");
    }
    // Names() lists the directory b.txt too. There is no c.txt, because the run ended at the
    // second file.
    EXPECT_EQ(run.dir.Names(), (std::vector<std::string>{"a.txt", "b.txt"}));
    ASSERT_EQ(run.report.FEvents.size(), 2u);
    EXPECT_EQ(run.report.FEvents[1].FStatus, TFileStatus::Failed);
    EXPECT_EQ(run.report.FEvents[1].FMessage, "File access denied");
    EXPECT_EQ(run.report.FEvents[1].FIndex, 1u);
    EXPECT_EQ(observed, (std::vector<TFileStatus>{TFileStatus::Written, TFileStatus::Failed}));
    // The observer receives the content of a written file and an empty view for a failed one.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{run.report.FEvents[0].FBytes, 0}));
}

// Faults of the plan refuse the whole save before its first file, with one message naming the
// spectra, under any answer (Yes to All included).
TEST(SaveRun, ThePlanIsCheckedWholeBeforeTheFirstFile) {
    using std::string_literals::operator""s;
    // Rows are filled by position, so the order of these fields matters. Fields with a default may
    // be left off at the end of a row, but a row that sets a late one has to spell out those
    // before it.
    struct Case {
        std::vector<std::string> names, oldTitles;
        std::string fileNameFormat, titleFormat;
        TSaveMode mode;
        std::string message;
        // Zero-based index of the spectrum expected in the event. It counts for rows that save
        // single spectra; the index for sums is worked out at the end of the loop.
        std::size_t fileAtFault;
        bool constants = true;
        std::vector<std::string> header = {};  // of the second spectrum
        std::string calibration = "0.00637", fwhm = "0.3";
        std::string sumFileNameFormat = "[R]_sum.txt";
        TWriteAs writeAs = TWriteAs::LT;
    };
    // 300 bytes of title and 4 of ".txt" make the 304 in the expected message, above the 255 the
    // folder allows.
    const std::string longTitle(300, 't');
    // The s suffix keeps a NUL and the text behind it; a plain literal would end at the NUL when
    // made into a std::string. The expected messages show NULs and line breaks as visible signs,
    // so they stay on one line.
    const std::vector<Case> cases = {
        // A NUL in an old title cut the names of both files to "run" before.
        {{"a", "b"}, {"run\0first"s, "run\0second"s}, "[OT]", "[N]", TSaveMode::Spectra,
         "Invalid filename: 'run␀first'", 0},
        {{"a", "b"}, {"ok", "\0x"s}, "[OT]", "[N]", TSaveMode::Spectra,
         "Invalid filename: '␀x'", 1},
        {{"a", "new\nline"}, {"", ""}, "[N].txt", "[N]", TSaveMode::Spectra,
         "Invalid filename: 'new⏎line.txt'", 1},
        {{"a", "b\rc"}, {"", ""}, "[C].txt", "[N]", TSaveMode::Spectra,
         "the title of b⏎c has a line break", 1},
        {{"a", "b"}, {"", "x\x01y"}, "[C].txt", "[OT]", TSaveMode::Spectra,
         "the title of b has a control character", 1},
        {{"a", "b"}, {"", "x\0y"s}, "[C].txt", "[OT]", TSaveMode::Spectra,
         "the title of b has a NUL character", 1},
        // Two inputs of one name (from two folders).
        {{"run", "x", "run"}, {"", "", ""}, "[N]_mod.txt", "[N]", TSaveMode::Spectra,
         "run and run would both be written to run_mod.txt; add [C] to the file name format", 2},
        // Partial sums without a counter in their name.
        {{"abc1", "abc2", "abc3"}, {"", "", ""}, "", "[N]", TSaveMode::Sums,
         "the sum of abc1 to abc2 (2 spectra) and the sum of abc3 would both be written to "
         "abc_sum.txt; add [C] to the file name format",
         1},
        // Sums of two groups: their root tells them apart.
        {{"abc1", "xyz1"}, {"", ""}, "", "[N]", TSaveMode::Sums,
         "the sum of abc1 and the sum of xyz1 would both be written to sum.txt; add [R] to the file name format",
         1, true, {}, "0.00637", "0.3", "sum.txt"},
        // The constants are numbers by the program's own rules, or the file is not written.
        {{"a", "b"}, {"", ""}, "[C].txt", "[N]", TSaveMode::Spectra, "the calibration 'abc' is not a number", 0,
         true, {}, "abc"},
        {{"a", "b"}, {"", ""}, "[C].txt", "[N]", TSaveMode::Spectra, "the calibration '0,05x' is not a number", 0,
         true, {}, "0,05x"},
        {{"a", "b"}, {"", ""}, "[C].txt", "[N]", TSaveMode::Spectra, "the FWHM '' is not a number", 0,
         true, {}, "0.005", ""},
        // Every line written is checked, with the constants or without them.
        {{"a", "b"}, {"", "x\x7fy"}, "[C].txt", "[OT]", TSaveMode::Spectra,
         "the title of b has a control character", 1},
        {{"a", "b"}, {"", "x\xE2\x80\xA8y"}, "[C].txt", "[OT]", TSaveMode::Spectra,
         "the title of b has a line break (U+2028)", 1},
        {{"a", "b"}, {"", "x\xC2\x85y"}, "[C].txt", "[OT]", TSaveMode::Spectra,
         "the title of b has a line break (U+0085)", 1},
        {{"a", "b"}, {"", "run\r\n\x1a"}, "[C].txt", "[N]", TSaveMode::Spectra,
         "the title of b has a line break", 1, false},
        {{"a", "b"}, {"", "run\x1a"}, "[C].txt", "[N]", TSaveMode::Spectra,
         "the title of b has an end-of-file character (26)", 1, false},
        {{"a", "b"}, {"", ""}, "[C].txt", "[N]", TSaveMode::Spectra,
         "header line 2 of b has a line break", 1, false, {"0.005", "1\r\n"}},
        // Every kind: the title line of a two-column file.
        {{"a", "b"}, {"", "x\x1ay"}, "[C].txt", "[N]", TSaveMode::Spectra,
         "the title of b has an end-of-file character (26)", 1, false, {}, "0.00637", "0.3", "[R]_sum.txt",
         TWriteAs::TwoColumn},
        // A name longer than the folder takes.
        {{"a", "b"}, {"x", longTitle}, "[OT].txt", "[N]", TSaveMode::Spectra,
         "the file name of b (304 bytes) is longer than the folder allows (255 bytes)", 1},
    };
    for (const Case& c : cases) {
        SumRun run;
        SpectrumList spectra;
        for (std::size_t i = 0; i < c.names.size(); ++i)
            spectra.Add(MakeSpectrum(c.names[i], {1, 2}, c.oldTitles[i]));
        // Header lines go to the second spectrum, so a row that uses them shows that the check
        // looks beyond the first file.
        spectra.list[1]->FHeader = c.header;
        run.settings.FIncludeConstants = c.constants;
        run.settings.FCalibration = c.calibration;
        run.settings.FFwhm = c.fwhm;
        run.settings.FSumFileNameFormat = c.sumFileNameFormat;
        run.settings.FWriteAs = c.writeAs;
        run.settings.FFileNameFormat = c.fileNameFormat;
        run.settings.FTitleFormat = c.titleFormat;
        // The grouping settings matter to the sum rows: with three-letter roots and two to a sum,
        // abc1, abc2 and abc3 become abc1 + abc2 and abc3 alone, both under the root abc.
        run.settings.FSumGroups = true;
        run.settings.FGroupsSize = 2;
        run.settings.FAutoRecon = true;
        run.settings.FRootLength = 3;
        FormatChange(spectra.list, TFormatTarget::NewFileName, run.settings);
        // One row plans to write this very name, and Yes to All would let it. The old text must
        // survive, which shows that the refusal came before any write.
        WriteBytes(run.dir.File("run_mod.txt"), "previous");
        run.question.answers = {OverwriteAnswer::YesToAll};
        try {
            run.Run(spectra, c.mode);
            ADD_FAILURE() << c.message;
        } catch (const CorvalenError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
        // The refusal comes ahead of the overwrite questions too, and leaves one failure in the
        // report, not one for each spectrum.
        EXPECT_TRUE(run.question.asked.empty()) << c.message;
        EXPECT_EQ(run.dir.Names(), std::vector<std::string>{"run_mod.txt"}) << c.message;
        EXPECT_EQ(ReadBytes(run.dir.File("run_mod.txt")), "previous");
        ASSERT_EQ(run.report.FEvents.size(), 1u) << c.message;
        EXPECT_EQ(run.report.FEvents[0].FStatus, TFileStatus::Failed);
        EXPECT_EQ(run.report.FEvents[0].FMessage, c.message);
        // Sums are counted from 1 within their group. In the row with three names, abc3 is the
        // second sum of abc, index 2; in the other, xyz1 is the first sum of a new group, index 1.
        EXPECT_EQ(run.report.FEvents[0].FIndex,
                  c.mode == TSaveMode::Sums ? (c.names.size() == 3 ? 2 : 1) : c.fileAtFault);
    }

    // A tab is no fault, and messages name spectra as the caller labels them.
    SumRun run;
    SpectrumList spectra = Named({"run", "run"});
    spectra.list[0]->FOldTitle = "a\tb";
    run.settings.FTitleFormat = "[OT]";
    run.settings.FSpectrumLabel = [](std::size_t i) { return i == 0 ? "a/run.txt" : "b/run.txt"; };
    FormatChange(spectra.list, TFormatTarget::NewFileName, run.settings);
    // The inner catch compares the message and throws on, because EXPECT_THROW has to see the
    // exception itself to check its type.
    EXPECT_THROW(
        try { run.Run(spectra, TSaveMode::Spectra); } catch (const CorvalenError& e) {
            EXPECT_STREQ(e.what(), "a/run.txt and b/run.txt would both be written to run_mod.txt; "
                                   "add [C] to the file name format");
            throw;
        },
        CorvalenError);
}

// Each file a save would write is read back by the program's own reader first: what would not
// come back as written is a finding that names the spectrum and the change; the bytes written
// stay what they are.
TEST(SaveRun, FilesThatWouldNotReadBackAsWritten) {
    // channels leaves out element 0 of the array, and change is the tail of the expected finding's
    // text.
    struct Case {
        const char* name;
        std::string spectrum, oldTitle;
        std::vector<std::string> header;
        std::size_t channels;
        bool constants;
        std::string titleFormat;
        const char* change;  // "" for none
    };
    // 11 and 21 channels leave one count alone on the last line, where 12 do not, and the reader
    // may take that lone count for a header line: 11 channels come back as 10 and a header. In the
    // FF FF title the literal is split, because a hex escape would swallow the digits 300 as well.
    const Case cases[] = {
        {"a name and a key value", "001", "", {}, 12, true, "[N] [KV]",
         "the title '001 1' would be lost; 2 more channels"},
        {"the key value alone", "a", "", {}, 12, true, "[KV]",
         "the title '1' would be lost; other header values; 1 more channel"},
        {"a title of words", "x y", "", {}, 12, true, "[N] [KV]", ""},
        {"a title beginning with a number", "a", "20 K run", {}, 12, true, "[OT]",
         "1 more channel"},
        {"an empty title", "a", "", {}, 12, true, "[OT]", ""},
        {"a last line of one count, nothing above", "a", "", {}, 11, false, "", "1 header line in place of 0; 1 channel fewer"},
        {"a last line of one count behind two header lines", "a", "T", {"1", "2"}, 21, false, "",
         "3 header lines in place of 2; 1 channel fewer"},
        {"a last line of one count behind three header lines", "a", "T", {"1", "2", "3"}, 1, false, "", ""},
        {"a kept title that reads as a header line", "a", "5", {}, 12, false, "",
         "the title '5' would be lost; 1 header line in place of 0"},
        // The bytes of a .Chn file's first field: whether it reads as one depends on its size.
        {"a title beginning with the bytes FF FF", "a", "\xff\xff" "300", {"0.05", "1", "6822"}, 12, false, "",
         "it begins with the bytes FF FF of a .Chn file and may be read back as one"},
    };
    for (const Case& c : cases) {
        SpectrumList spectra;
        spectra.Add(MakeSpectrum(c.spectrum, {}, c.oldTitle, c.header));
        // Element 0 is no channel, so 12 channels need an array length of 13.
        spectra.list[0]->FData.SetLength(c.channels + 1);
        TOutputSettings settings = FixedSettings();
        settings.FIncludeConstants = c.constants;
        settings.FTitleFormat = c.titleFormat;
        settings.FFileNameFormat = "[C].txt";
        const std::vector<TFinding> found = CheckReadBack(spectra.list, TSaveMode::Spectra, settings);
        // With no change expected the finding list must be empty; found[0] is read for the message
        // just when there is one.
        if (!*c.change) {
            EXPECT_TRUE(found.empty()) << c.name << ": " << (found.empty() ? "" : found[0].FText);
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(found[0].FCheck, TCheck::ReadBack);
        EXPECT_EQ(found[0].FSpectra, std::vector<std::size_t>{0});
        EXPECT_EQ(found[0].FText, "the file of " + c.spectrum + " would not read back as written: " + c.change)
            << c.name;
    }
    // A sum is named by its members, with the length it will be written at.
    SpectrumList spectra = Named({"s1", "s2"});
    TOutputSettings settings = FixedSettings();
    settings.FIncludeConstants = false;
    // The last argument is the array length of the sum, element 0 included: 12 means 11 channels,
    // so the finding matches the 11-channel row above, although s1 and s2 have one channel each.
    const std::vector<TFinding> sums = CheckReadBack(spectra.list, TSaveMode::Sums, settings, 12);
    ASSERT_EQ(sums.size(), 1u);
    EXPECT_EQ(sums[0].FSpectra, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(sums[0].FText, "the file of the sum of s1 to s2 (2 spectra) would not read back as written: "
                             "1 header line in place of 0; 1 channel fewer");
}

// The whole path is held against the system's limit too, also for a folder still to be made
// (its nearest existing parent answers).
TEST(SaveRun, APathLongerThanTheSystemTakesIsRefused) {
    TempDir dir;
    // Each step adds 201 bytes but keeps the folder names at 200, below the 255 for a single name,
    // so it is the limit on the whole path that is hit. The folders are not created.
    std::string deep = dir.Str();
    while (deep.size() < 4100) deep += "/" + std::string(200, 'd');
    try {
        CheckNameLength(deep, "a.txt", "a");
        ADD_FAILURE();
    } catch (const CorvalenError& e) {
        // The 6 is the length of "/a.txt", which is added to the folder.
        EXPECT_EQ(e.what(), "the path of the file of a (" + std::to_string(deep.size() + 6) +
                                " bytes) is longer than the system allows (4095 bytes)");
    }
    // Exactly 255 bytes are still accepted, so the limit is inclusive, and neither new nor folder
    // has to exist.
    EXPECT_NO_THROW(CheckNameLength(dir.Str() + "/new/folder", std::string(255, 'n'), "a"));
}

// Everything a save run shows and writes, with the directory's name taken out.
struct TRunOutcome {
    // File names without their path, as the runs to be compared use different temporary
    // directories.
    std::vector<std::string> FAsked;
    std::vector<std::string> FEvents;  // status, name, index, key value, members, size, message
    std::vector<std::string> FObserved;
    // Final content of the folder by name, old files that were kept included.
    std::map<std::string, std::string> FFiles;
    bool FStopped = false;
    std::string FError;
    bool operator==(const TRunOutcome&) const = default;
};

// Answers the question by file name; files not listed are not expected to exist.
class AnswerByName : public TOverwriteQuestion {
public:
    std::map<std::string, OverwriteAnswer> answers;
    std::vector<std::string> asked;
    OverwriteAnswer AskReplace(const std::string& path) override {
        const std::string name = path.substr(path.rfind('/') + 1);
        asked.push_back(name);
        const auto answer = answers.find(name);
        // An unlisted file gets Cancel, which skips the rest of the run, and its name is already
        // in asked, so an unexpected question shows in the outcome.
        return answer == answers.end() ? OverwriteAnswer::Cancel : answer->second;
    }
};

// Saves the list once in a folder of its own and turns the result into comparable values. The map
// existing serves twice: its names are created as old files, and its answers are given when the
// run asks about them. The spectra are shared between runs, so a comparison holds only if the save
// leaves them unchanged.
TRunOutcome RunWithJobs(SpectrumList& spectra, TSaveMode mode, const TOutputSettings& settings,
                        const std::map<std::string, OverwriteAnswer>& existing, unsigned jobs) {
    TempDir dir;
    for (const auto& [name, answer] : existing) WriteBytes(dir.File(name), "previous " + name);
    AnswerByName question;
    question.answers = existing;
    TSaveReport report;
    TRunOutcome r;
    try {
        SaveSpectraFiles(spectra.list, mode, dir.Str(), settings, question, report,
                         [&](const TFileEvent& e, std::string_view content) {
                             // The view is copied into a string at once, so nothing here depends
                             // on how long the bytes live after the call.
                             r.FObserved.push_back(e.FFileName + " " + std::string(content));
                         },
                         jobs);
    } catch (const std::exception& e) {
        // The error is kept as text and the function goes on, because events and files up to the
        // failure belong to the comparison.
        r.FError = e.what();
    }
    r.FAsked = question.asked;
    for (const TFileEvent& e : report.FEvents) {
        std::string members;
        for (std::size_t m : e.FMembers) members += std::to_string(m) + ",";
        // The key value may be absent, so it is tested before it is read, and a dash stands in its
        // place.
        r.FEvents.push_back(std::to_string(static_cast<int>(e.FStatus)) + " " + e.FFileName + " " +
                            std::to_string(e.FIndex) + " " +
                            (e.FKeyValue ? std::to_string(*e.FKeyValue) : "-") + " " + members +
                            " " + std::to_string(e.FBytes) + " " + e.FMessage);
    }
    r.FStopped = report.FStoppedByNoToAll;
    for (const std::string& name : dir.Names()) r.FFiles[name] = ReadBytes(dir.File(name));
    return r;
}

// The channel lines of coming files made on other threads change nothing that a run asks,
// reports or writes, nor where it stops or fails.
TEST(SaveRun, SeveralJobsGiveTheRunOfOne) {
    // Forty spectra of 1 to 40 channels, "s00" to "s39"; s19 holds a value that cannot be
    // written, s31 and s32 values that cannot be written nor added up.
    SpectrumList spectra;
    for (std::size_t i = 0; i < 40; ++i) {
        auto spectrum = Ramp((i < 10 ? "s0" : "s") + std::to_string(i), i + 1);
        // The value is set while spectrum still owns the object; after the move below it must not
        // be used.
        spectrum->FData[1] = 1000.5 * static_cast<double>(i);
        spectra.Add(std::move(spectrum));
    }
    spectra.list[19]->FData[1] = std::nan("");
    // 1e308 fits into a double, but 1e308 + 1e308 = 2e308 exceeds the largest finite value of
    // about 1.8e308, so adding s31 and s32 overflows.
    spectra.list[31]->FData[1] = 1e308;
    spectra.list[32]->FData[1] = 1e308;
    TOutputSettings settings = FixedSettings();
    FormatChange(spectra.list, TFormatTarget::NewFileName, settings);
    TOutputSettings sums = settings;
    sums.FAutoRecon = true;
    // The roots s0 to s3 have ten members each, and three to a sum gives 3 + 3 + 3 + 1, four sums
    // a group. So s0_2.txt is s03 to s05, and s1_4.txt is s19 alone.
    sums.FRootLength = 2;
    sums.FSumGroups = true;
    sums.FGroupsSize = 3;
    sums.FSumFileNameFormat = "[R]_[C].txt";

    struct Case {
        const char* what;
        TSaveMode mode;
        // Held by reference, so the settings must outlive the table; both objects used are locals
        // of this test.
        const TOutputSettings& settings;
        std::map<std::string, OverwriteAnswer> existing;
        std::size_t events;  // in the run of one job
        std::string error;
    };
    // The event counts follow from where a run ends: 32 is s00 to s31 with the failed file
    // included, 8 is s00 to s07 where No to All stops it, and 12 is four sums for each of s0, s1
    // and s2, since the overflow adds no event.
    const Case cases[] = {
        // s19 is skipped, so its value does no harm; s31 fails and ends the run.
        {"spectra", TSaveMode::Spectra, settings,
         {{"s03_mod.txt", OverwriteAnswer::Yes}, {"s19_mod.txt", OverwriteAnswer::No},
          {"s20_mod.txt", OverwriteAnswer::YesToAll}},
         32, "Invalid floating point operation"},
        {"no to all", TSaveMode::Spectra, settings,
         {{"s05_mod.txt", OverwriteAnswer::No}, {"s07_mod.txt", OverwriteAnswer::NoToAll}}, 8, ""},
        {"cancel", TSaveMode::Spectra, settings, {{"s00_mod.txt", OverwriteAnswer::Cancel}}, 40, ""},
        // Groups s0 to s3 of ten, three to a sum: s19 alone is skipped; the sum of s30 to s32
        // overflows, which ends the run before its file.
        {"sums", TSaveMode::Sums, sums,
         {{"s0_2.txt", OverwriteAnswer::Yes}, {"s1_4.txt", OverwriteAnswer::No}}, 12,
         "Floating point overflow"},
    };
    for (const Case& c : cases) {
        // The run of one job is the reference. It is checked against the table first, so that runs
        // that agree on a wrong result do not pass.
        const TRunOutcome one = RunWithJobs(spectra, c.mode, c.settings, c.existing, 1);
        EXPECT_EQ(one.FEvents.size(), c.events) << c.what;
        EXPECT_EQ(one.FError, c.error) << c.what;
        for (unsigned jobs : {2u, 8u}) {
            const TRunOutcome many = RunWithJobs(spectra, c.mode, c.settings, c.existing, jobs);
            EXPECT_EQ(many.FAsked, one.FAsked) << c.what << jobs;
            EXPECT_EQ(many.FEvents, one.FEvents) << c.what << jobs;
            EXPECT_EQ(many.FObserved, one.FObserved) << c.what << jobs;
            EXPECT_EQ(many.FFiles, one.FFiles) << c.what << jobs;
            EXPECT_EQ(many.FStopped, one.FStopped) << c.what << jobs;
            EXPECT_EQ(many.FError, one.FError) << c.what << jobs;
        }
    }
}

}  // namespace
}  // namespace corvalen::testing

namespace corvalen::testing {
namespace {

// Files written ahead on other threads are put in place in list order without replacing: one
// that appears meanwhile is an existing file, asked about as one job asks. Titles that read the
// clock read it in list order on the calling thread. Nothing of the files ahead stays behind.
TEST(SaveRun, FilesWrittenAheadTakeTheirTurn) {
    SpectrumList spectra;
    // Lengths rising with the index give the files different content, so two that changed places
    // would show.
    for (std::size_t i = 0; i < 30; ++i) spectra.Add(Ramp((i < 10 ? "s0" : "s") + std::to_string(i), 50 + i));
    TOutputSettings settings = FixedSettings();
    FormatChange(spectra.list, TFormatTarget::NewFileName, settings);
    for (const bool clock : {false, true}) {
        std::map<unsigned, std::vector<std::string>> outcomes;
        for (unsigned jobs : {1u, 8u}) {
            TempDir dir;
            WriteBytes(dir.File("s02_mod.txt"), "previous");
            TOutputSettings s = settings;
            // The counter stands in for the clock, so the number in a title tells when it was
            // read. Reads in another order would put different titles into the files of one job
            // and eight.
            int ticks = 0;
            if (clock) {
                s.FIncludeConstants = true;
                s.FTitleFormat = "[N] [T]";
                s.FTimeText = [&ticks] { return "t" + std::to_string(++ticks); };
            }
            // Asked about s02, the user takes a while, and meanwhile s10 and s11 appear.
            class Appearing : public TOverwriteQuestion {
            public:
                // Keeps a reference to the folder, which is declared before the question and so
                // outlives it.
                explicit Appearing(TempDir& d) : FDir(d) {}
                std::vector<std::string> FAsked;
                OverwriteAnswer AskReplace(const std::string& path) override {
                    const std::string name = path.substr(path.rfind('/') + 1);
                    FAsked.push_back(name);
                    if (name == "s02_mod.txt") {
                        // The pause gives other threads time to get ahead to s10 and s11 before
                        // those files appear. The expected result is the same whether they get
                        // that far or not.
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                        WriteBytes(FDir.File("s10_mod.txt"), "appeared 10");
                        WriteBytes(FDir.File("s11_mod.txt"), "appeared 11");
                        return OverwriteAnswer::Yes;
                    }
                    // s10 is refused and s11 replaced, so both answers are tried on a file that
                    // was missing when the run began.
                    return name == "s10_mod.txt" ? OverwriteAnswer::No : OverwriteAnswer::Yes;
                }
                TempDir& FDir;
            } question(dir);
            TSaveReport report;
            SaveSpectraFiles(spectra.list, TSaveMode::Spectra, dir.Str(), s, question, report, {}, jobs);
            std::vector<std::string>& outcome = outcomes[jobs];
            // The questions go in first; the check of front() after the loop relies on that.
            outcome = question.FAsked;
            for (const TFileEvent& e : report.FEvents)
                outcome.push_back(std::to_string(int(e.FStatus)) + e.FFileName + (e.FAsked ? " asked " : " ") +
                                  std::to_string(int(e.FDecision)) + " " + std::to_string(e.FBytes));
            for (const std::string& name : dir.Names()) outcome.push_back(name + ": " + ReadBytes(dir.File(name)));
            // The refused file keeps the text that appeared during the run, and the accepted one
            // must have lost it, although both names were free at the start.
            EXPECT_EQ(ReadBytes(dir.File("s10_mod.txt")), "appeared 10");
            EXPECT_NE(ReadBytes(dir.File("s11_mod.txt")), "appeared 11");
            // Thirty spectra make thirty names, with s02, s10 and s11 among them, so one more
            // would be a leftover of the files written ahead.
            EXPECT_EQ(dir.Names().size(), 30u) << jobs;
            // The number of reads is compared between the job counts too; without the clock title
            // it is 0 for both.
            outcome.push_back("clock read " + std::to_string(ticks) + " times");
        }
        EXPECT_EQ(outcomes[8], outcomes[1]) << clock;
        EXPECT_EQ(outcomes[1].front(), "s02_mod.txt");
    }
}

}  // namespace
}  // namespace corvalen::testing
