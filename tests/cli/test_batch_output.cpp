// corvalen-batch: output files through the output layer, the existing-file answers, the length
// question, the maxima export, and the real executable's exit status.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <map>

#include "cli/BatchTestSupport.h"
#include "core/Numbers.h"
#include "core/Processing.h"
#include "core/TNumerics.h"
#include "core/TSpectrum.h"
#include "output/OutputFile.h"
#include "output/SaveRun.h"
#include "output/Templates.h"

namespace corvalen::testing {
namespace {

namespace fs = std::filesystem;

// Three spectra of one length whose names form two groups of root length 5.
struct Inputs {
    TempDir dir;
    std::vector<std::string> files;
    Inputs() {
        // The centres lie between 199.6 and 201.1, so moving each peak to channel 180 takes
        // different distances. The equal 400 channels thus become unequal lengths, which the byte
        // comparison needs for its resize step. ABCDE3 differs in case from abcde1 and abcde2 yet
        // belongs to their group: the cases that expect two sums rely on that.
        const std::vector<std::pair<std::string, double>> peaks = {
            {"abcde1", 200.3}, {"abcde2", 201.1}, {"xyzab1", 199.6}, {"ABCDE3", 200.8}};
        for (const auto& [name, centre] : peaks) {
            files.push_back(dir.File(name + ".txt"));
            WriteBytes(files.back(), TextSpectrum(PeakCounts(400, centre, 15, 9000, 40),
                                                  "run " + name, {"0.00637", "3", "0.3"}));
        }
    }
};

// The files the output layer writes for the same spectra, settings and processing.
std::map<std::string, std::string> LayerFiles(const std::vector<std::string>& inputs,
                                              const TOutputSettings& settings, TSaveMode mode,
                                              int shiftTo, const fs::path& dir) {
    // One numerics object serves every load and shift here, and the order of steps follows what
    // the command line is expected to do: load and shift each spectrum, even out the lengths, set
    // the formats, then save.
    TNumerics numerics;
    // The unique_ptrs keep the spectra alive while the output layer works on the raw pointers in
    // the second vector, so both must last until the save is done.
    std::vector<std::unique_ptr<TSpectrum>> owned;
    std::vector<TSpectrum*> spectra;
    for (const auto& f : inputs) {
        owned.push_back(
            std::make_unique<TSpectrum>(f, TFileKind::Text, 0, 0, numerics, SilentNotices()));
        ShiftToChannel(*owned.back(), shiftTo, numerics, SilentNotices());
        spectra.push_back(owned.back().get());
    }
    // Stands in for the user and agrees to the resize, as --resize yes does on the command line.
    struct Resize final : TLengthQuestion {
        TResizeAnswer AskResize(const std::string&, std::size_t) override {
            return TResizeAnswer::Yes;
        }
    } resize;
    // This also guards the test data: if the shifts left equal lengths, the result would not be
    // Resized and the resize path would go untested. It is an EXPECT because a fatal ASSERT cannot
    // be used in a function that returns a value.
    EXPECT_EQ(CheckSpectraLengths(spectra, resize), TLengthCheck::Resized);
    FormatChange(spectra, TFormatTarget::NewFileName, settings);
    // The save needs somebody to ask about existing files. The callers pass a fresh directory, so
    // the question should not arise; answering No keeps an unexpected clash from replacing a file,
    // and the comparison of the files would then show it.
    struct Never final : TOverwriteQuestion {
        OverwriteAnswer AskReplace(const std::string&) override { return OverwriteAnswer::No; }
    } never;
    TSaveReport report;
    fs::create_directories(dir);
    SaveSpectraFiles(spectra, mode, dir.string(), settings, never, report);
    return DirectoryFiles(dir);
}

// Each case is given twice, as command line options and as the equivalent settings set by hand.
// The batch run and LayerFiles then write to separate directories, and the two maps of file name
// to bytes must be equal. A new option is covered by adding a row with both forms.
TEST(BatchOutput, FilesAreTheBytesOfTheOutputLayer) {
    Inputs in;
    struct Case {
        std::vector<std::string> options;
        TSaveMode mode;
        // A plain function pointer is enough because the lambdas capture nothing. It changes
        // default settings, so a row states only what its options change.
        void (*adjust)(TOutputSettings&);
        // The number of files expected, which is not the number of inputs when spectra are summed
        // or share one file. With groups of two, the three abcde spectra give two sums and xyzab1
        // gives one, hence 3.
        std::size_t files;
    };
    // The position of a row matters: it numbers the output directories, and the check after the
    // loop reads cli4, the fifth row, with --group-size 2 and --no-constants. Insert new rows
    // behind that one, or change the number there as well.
    const std::vector<Case> cases = {
        {{}, TSaveMode::Spectra, [](TOutputSettings&) {}, 4},
        {{"--title", "[N] [KV] [C] [OT]", "--file-name", "[C]_[N]_[KV].dat", "--key-init", "2",
          "--key-step", "0.5", "--calibration", "0.0250", "--fwhm", "0.27"},
         TSaveMode::Spectra,
         [](TOutputSettings& s) {
             s.FTitleFormat = "[N] [KV] [C] [OT]";
             s.FFileNameFormat = "[C]_[N]_[KV].dat";
             s.FKeyInit = "2";
             s.FKeyStep = "0.5";
             s.FCalibration = "0.0250";
             s.FFwhm = "0.27";
         },
         4},
        {{"--no-constants"}, TSaveMode::Spectra,
         [](TOutputSettings& s) { s.FIncludeConstants = false; }, 4},
        {{"--sums"}, TSaveMode::Sums, [](TOutputSettings&) {}, 1},
        {{"--sums", "--recognize-names", "--group-size", "2", "--no-constants"}, TSaveMode::Sums,
         [](TOutputSettings& s) {
             // The options imply more than they spell out: --group-size also turns on summing in
             // groups, and --recognize-names without --sum-name brings in a sum name format with
             // the root in it. The settings have to repeat both for the files to match.
             s.FAutoRecon = true;
             s.FSumGroups = true;
             s.FGroupsSize = 2;
             s.FSumFileNameFormat = "[R]_[C]_sum.txt";
             s.FIncludeConstants = false;
         },
         3},
        {{"--sums", "--recognize-names", "--root-length", "3", "--sum-name", "[R]-[C].sum"},
         TSaveMode::Sums,
         [](TOutputSettings& s) {
             s.FAutoRecon = true;
             s.FRootLength = 3;
             s.FSumFileNameFormat = "[R]-[C].sum";
         },
         2},
        // Every kind of file, and sums of one, are the output layer's too.
        {{"--write-as", "palsfit"}, TSaveMode::Spectra,
         [](TOutputSettings& s) { s.FWriteAs = TWriteAs::Palsfit; }, 1},
        {{"--write-as", "two-column", "--no-constants"}, TSaveMode::Spectra,
         [](TOutputSettings& s) {
             // The kind of file is independent of the other settings, so --no-constants must still
             // be carried over here and not be implied by the two-column form.
             s.FWriteAs = TWriteAs::TwoColumn;
             s.FIncludeConstants = false;
         },
         4},
        {{"--write-as", "csv", "--file-name", "[N].csv"}, TSaveMode::Spectra,
         [](TOutputSettings& s) {
             s.FWriteAs = TWriteAs::Csv;
             s.FFileNameFormat = "[N].csv";
         },
         4},
        {{"--write-as", "melt", "--sums", "--recognize-names"}, TSaveMode::Sums,
         [](TOutputSettings& s) {
             s.FWriteAs = TWriteAs::Melt;
             s.FAutoRecon = true;
             s.FSumFileNameFormat = "[R]_[C]_sum.txt";
         },
         2},
    };
    int n = 0;
    for (const auto& cs : cases) {
        const std::string shown = ::testing::PrintToString(cs.options);
        // Each row gets its own pair of directories, so files of an earlier row cannot make up for
        // missing ones or turn up as extra ones.
        const fs::path cliDir = in.dir.Path() / ("cli" + std::to_string(n));
        const fs::path layerDir = in.dir.Path() / ("layer" + std::to_string(n));
        ++n;
        // The shifts leave different lengths, which the length question evens out.
        std::vector<std::string> args = {"--shift-to", "180", "--resize", "yes", "--output",
                                         (cliDir / "deeper").string()};
        args.insert(args.end(), cs.options.begin(), cs.options.end());
        args.insert(args.end(), in.files.begin(), in.files.end());
        const TBatchResult r = Batch(args);
        // A fatal check, since after a failed run the comparisons below would only repeat the
        // failure. The options are printed because the rows have no names.
        ASSERT_EQ(r.FStatus, 0) << shown << r.FErr;
        EXPECT_EQ(r.FOut, "") << shown;
        // The shifts leave lengths that differ, which the checks tell before the length question.
        EXPECT_EQ(WithoutCheckLines(r.FErr), "corvalen-batch: " + std::to_string(cs.files) +
                                                 " written, 0 skipped, 0 failed\n")
            << shown;
        // The run succeeds although the checks report the differing lengths: without --strict a
        // finding is only told on the error stream, and --resize yes settles the question.
        EXPECT_NE(CheckLines(r.FErr).find("check: spectra of different lengths"), std::string::npos) << shown;

        TOutputSettings settings;
        cs.adjust(settings);
        const auto expected = LayerFiles(in.files, settings, cs.mode, 180, layerDir);
        // The count is checked apart from the equality below, because two empty directories would
        // also compare equal.
        EXPECT_EQ(expected.size(), cs.files) << shown;
        // Neither cliDir nor its subfolder exists before the run, so this also proves that the
        // program makes missing parent folders of the output path.
        EXPECT_EQ(DirectoryFiles(cliDir / "deeper"), expected) << shown;
    }

    // Sums without constants never read the key texts, so any text will do.
    std::vector<std::string> args = {"--shift-to", "180", "--resize", "yes", "--output",
                                     (in.dir.Path() / "anykey").string(), "--sums",
                                     "--recognize-names", "--group-size", "2", "--no-constants",
                                     "--key-init", "x", "--key-step", ""};
    args.insert(args.end(), in.files.begin(), in.files.end());
    // The key texts here are "x" and an empty text, neither of them a number. A status of 0 shows
    // they are not parsed when sums are written without constants.
    ASSERT_EQ(Batch(args).FStatus, 0);
    EXPECT_EQ(DirectoryFiles(in.dir.Path() / "anykey"),
              DirectoryFiles(in.dir.Path() / "cli4" / "deeper"));
}

// Three files are to be written and only the second exists beforehand. The first shows whether the
// run began to write at all, the second whether it was replaced, and the third whether the run
// went on after the answer.
TEST(BatchOutput, ExistingFiles) {
    struct Case {
        std::vector<std::string> options;
        std::string input;
        bool firstWritten, secondReplaced, thirdWritten;
        std::string err;  // the summary or the error; empty: not checked
        // Only the refusal for want of an answer is a failure. Skipping, stopping at No to All and
        // a closed question all end with 0.
        int status = 0;
    };
    // The path in front of this text depends on the temporary directory of the case, so the table
    // holds the marker SECOND, which is exchanged for the real path in the loop.
    const std::string refused = " exists; pass --overwrite yes or --overwrite no";
    const std::vector<Case> cases = {
        // No terminal and no --overwrite: nobody can answer, nothing is written.
        {{}, "", false, false, false, "SECOND" + refused, 1},
        {{"--overwrite", "no"}, "", true, false, true,
         "2 written, 1 skipped, 0 failed (skipped: abcde2_mod.txt)"},
        {{"--overwrite", "yes"}, "", true, true, true, "3 written, 0 skipped, 0 failed"},
        {{"--overwrite", "ask"}, "y\n", true, true, true, ""},
        {{"--overwrite", "ask"}, "what\nn\n", true, false, true, ""},
        {{"--overwrite", "ask"}, "N\n", true, false, false, ""},
        {{"--overwrite", "ask"}, "A\n", true, true, true, ""},
        {{"--overwrite", "ask"}, "", true, false, false, ""},  // end of input: the question closed
    };
    // The answers are case-sensitive: "n" skips one file and the third is still written, while "N"
    // stops the run there. An unknown answer such as "what" asks again, so the following "n" is
    // the one that counts.
    for (const auto& cs : cases) {
        const std::string shown = ::testing::PrintToString(cs.options) + " " + cs.input;
        // New inputs and a new directory for each case, as the previous one may have replaced the
        // old file or written the others.
        Inputs in;
        const std::vector<std::string> files(in.files.begin(), in.files.begin() + 3);
        const fs::path out = in.dir.Path() / "out";
        fs::create_directories(out);
        const std::string second = (out / "abcde2_mod.txt").string();
        // The content doubles as the marker: a file that still reads "old" was left alone, and any
        // other content means it was replaced.
        WriteBytes(second, "old");
        // A later existing file, to tell No to All (stop) from No.
        const std::string third = (out / "xyzab1_mod.txt").string();

        std::vector<std::string> args = {"--output", out.string()};
        args.insert(args.end(), cs.options.begin(), cs.options.end());
        args.insert(args.end(), files.begin(), files.end());
        const TBatchResult r = Batch(args, cs.input);
        ASSERT_EQ(r.FStatus, cs.status) << shown << r.FErr;
        EXPECT_EQ(fs::exists(out / "abcde1_mod.txt"), cs.firstWritten) << shown;
        EXPECT_EQ(ReadBytes(second) != "old", cs.secondReplaced) << shown;
        EXPECT_EQ(fs::exists(third), cs.thirdWritten) << shown;
        const bool asked = r.FErr.find(second + " already exists. Replace?") != std::string::npos;
        // The prompt may appear only with --overwrite ask. The size is tested first because the
        // first row has no options to index.
        EXPECT_EQ(asked, cs.options.size() == 2 && cs.options[1] == "ask") << shown << r.FErr;
        if (!cs.err.empty()) {
            std::string expected = cs.err;
            // The marker is six characters long and stands only at the start of the message, hence
            // the prefix test before the replacement.
            if (expected.rfind("SECOND", 0) == 0) expected.replace(0, 6, second);
            EXPECT_EQ(r.FErr, "corvalen-batch: " + expected + "\n") << shown;
        }
    }
}

// The save plan is checked whole before the first file: the message names the input files, the
// record tells the failed file, and nothing is written, not even with --overwrite yes.
TEST(BatchOutput, AFaultyPlanWritesNothing) {
    TempDir dir;
    fs::create_directories(dir.Path() / "a");
    fs::create_directories(dir.Path() / "b");
    const std::string counts = TextSpectrum(PeakCounts(200, 100, 10, 1000, 10));
    // Two files of the same name in different folders: without a counter in the name format both
    // lead to run_mod.txt.
    const std::string a = dir.Write("a/run.txt", counts), b = dir.Write("b/run.txt", counts);
    // Old titles with a NUL: cut at it, both names were "run" before.
    const std::string first = dir.Write("first.txt", std::string("run\0first\r\n", 11) + counts);
    // The length is given explicitly because a string built from the bare literal would end at the
    // NUL. It counts run, the NUL, second, CR and LF: 3 + 1 + 6 + 2 = 12.
    const std::string second = dir.Write("second.txt", std::string("run\0second\r\n", 12) + counts);
    // The line break is in the file name itself, and the title taken from that name is refused. In
    // the messages such characters appear as visible symbols, so the report stays on one line.
    const std::string broken = dir.Write("new\nline.txt", counts);
    const std::string del = dir.Write("del.txt", "x\x7fy\r\n" + counts);
    const std::string out = dir.File("out");
    struct Case {
        std::vector<std::string> args;
        std::string file, message;
    };
    // The file column is the output the fault is reported for. With [C].txt the sound first input
    // would become 1.txt and the second 2.txt, so 2.txt shows that the fault was found at the
    // second, and the empty folder shows that 1.txt was not written before it.
    const std::vector<Case> cases = {
        {{a, b}, out + "/run_mod.txt",
         a + " and " + b + " would both be written to run_mod.txt; add [C] to the file name format"},
        {{"--file-name", "[OT]", first, second}, out + "/run␀first",
         "Invalid filename: 'run␀first'"},
        {{"--file-name", "[C].txt", a, broken}, out + "/2.txt",
         "the title of " + dir.Str() + "/new⏎line.txt has a line break"},
        {{"--sums", a, b}, out + "/run_sum.txt", ""},  // one sum: no fault
        // Constants that are no numbers, and a kept title with a DEL, are never written.
        {{"--calibration", "0,05", a}, out + "/run_mod.txt", "the calibration '0,05' is not a number"},
        {{"--fwhm", "abc", a}, out + "/run_mod.txt", "the FWHM 'abc' is not a number"},
        {{"--no-constants", "--file-name", "[C].txt", a, del}, out + "/2.txt",
         "the title of " + del + " has a control character"},
    };
    for (const Case& c : cases) {
        // The row with sums does write a file, and the rows after it expect an empty folder.
        fs::remove_all(out);
        const std::string record = dir.File("record.json");
        // The record lies beside the output folder, not in it, so it does not count among the
        // files found there.
        std::vector<std::string> args = {"--output", out, "--overwrite", "yes", "--record", record};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const TBatchResult r = Batch(args);
        // An empty message marks the row that must succeed: the same two inputs that clash as
        // single files are fine as one sum.
        if (c.message.empty()) {
            EXPECT_EQ(r.FStatus, 0) << r.FErr;
            EXPECT_EQ(DirectoryFiles(out).size(), 1u);
            continue;
        }
        EXPECT_EQ(r.FStatus, 1);
        EXPECT_EQ(r.FErr, "corvalen-batch: " + c.file + ": " + c.message +
                              "\ncorvalen-batch: 0 written, 0 skipped, 1 failed\n");
        EXPECT_TRUE(DirectoryFiles(out).empty()) << c.message;
        const nlohmann::json doc = nlohmann::json::parse(ReadBytes(record));
        // Fatal, because the next lines index the first entry. The refused plan is recorded as one
        // failed output, however many files it was to hold.
        ASSERT_EQ(doc["outputs"].size(), 1u);
        EXPECT_EQ(doc["outputs"][0]["status"], "failed");
        EXPECT_EQ(doc["outputs"][0]["error"], c.message);
    }
}

// The files are made while the batch is read, but a run that fails before its save shows
// nothing of them: no output folder, nothing beside it, whichever job made them.
TEST(BatchOutput, ARunThatFailsBeforeItsSaveLeavesNothing) {
    TempDir dir;
    const std::string a = dir.Write("a.txt", TextSpectrum(PeakCounts(300, 100, 10, 1000, 10)));
    const std::string b = dir.Write("b.txt", TextSpectrum(PeakCounts(300, 120, 10, 1000, 10)));
    const std::string shorter = dir.Write("c.txt", TextSpectrum(PeakCounts(250, 100, 10, 1000, 10)));
    // A snapshot of the folder with just the inputs in it; each failed run must leave exactly
    // these names.
    const std::vector<std::string> before = dir.Names();
    // Neither new nor out exists, so a parent folder made too early would show up in the names as
    // well.
    const std::string out = dir.File("new/out");
    const std::vector<std::vector<std::string>> cases = {
        {a, b, dir.File("missing.txt")},               // the last file cannot be read
        {a, b, shorter},                               // lengths differ without --resize
        {"--strict", a, b, shorter},                   // a finding of the checks
        {"--shift-to", "2", a, b},                     // a shift to the right fails
    };
    for (const auto& c : cases) {
        // With one job and with three, since the files may be made by different workers and the
        // clean-up must cover both.
        for (const char* jobs : {"1", "3"}) {
            std::vector<std::string> args = {"--output", out, "--jobs", jobs, "--no-sync"};
            args.insert(args.end(), c.begin(), c.end());
            const TBatchResult r = Batch(args);
            EXPECT_EQ(r.FStatus, 1) << c.back() << r.FErr;
            EXPECT_EQ(dir.Names(), before) << c.front() << " " << c.back() << ", jobs " << jobs;
        }
    }
}

// Tabs of each file (by name): a channel line starts with one, every count but the last is
// followed by one, and there are N / 10 + 1 channel lines, so N channels give N + N / 10 tabs.
std::vector<std::size_t> TabsPerFile(const fs::path& dir) {
    // The directory map is sorted by file name, so the counts come in name order and not in the
    // order of the command line.
    std::vector<std::size_t> tabs;
    for (const auto& [name, bytes] : DirectoryFiles(dir)) {
        tabs.push_back(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\t')));
    }
    return tabs;
}
// The division is meant to drop the remainder. For 380 channels: 39 line starts and 379 separators
// between counts give 418 tabs, which is 380 + 38.
constexpr std::size_t TabsFor(std::size_t channels) { return channels + channels / 10; }

TEST(BatchOutput, DifferentLengths) {
    TempDir dir;
    std::vector<std::string> files;
    // The longest comes first on purpose. The other two differ from it, so the refusal names
    // files[1], the first that does not fit, and the resize has to look beyond the first file to
    // find the shortest length.
    for (int channels : {400, 380, 390}) {
        files.push_back(dir.File("s" + std::to_string(channels) + ".txt"));
        WriteBytes(files.back(), TextSpectrum(PeakCounts(channels, 190, 15, 9000, 40)));
    }
    auto run = [&](const std::string& out, std::vector<std::string> options) {
        std::vector<std::string> args = {"--output", dir.File(out)};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), files.begin(), files.end());
        return Batch(args);
    };

    const TBatchResult refused = run("refused", {});
    EXPECT_EQ(refused.FStatus, 1);
    EXPECT_EQ(CheckLines(refused.FErr),
              "corvalen-batch: check: spectra of different lengths: 400 channels in 1 spectrum, 380 to "
              "390 in 2 spectra (s380, s390)\n");
    // A search backwards that may start only at position 0 is a test for a prefix: 0 means the
    // message begins with the path.
    EXPECT_EQ(WithoutCheckLines(refused.FErr).rfind("corvalen-batch: " + files[1] + ": ", 0), 0u)
        << refused.FErr;
    EXPECT_NE(refused.FErr.find("--resize"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.File("refused")));

    // Yes brings all three files to the shortest length, 380 channels; the run below with no keeps
    // each length as it is.
    ASSERT_EQ(run("yes", {"--resize", "yes"}).FStatus, 0);
    EXPECT_EQ(TabsPerFile(dir.File("yes")),
              (std::vector<std::size_t>{TabsFor(380), TabsFor(380), TabsFor(380)}));

    ASSERT_EQ(run("no", {"--resize", "no"}).FStatus, 0);  // s380, s390, s400
    EXPECT_EQ(TabsPerFile(dir.File("no")),
              (std::vector<std::size_t>{TabsFor(380), TabsFor(390), TabsFor(400)}));
}

TEST(BatchOutput, AFileThatCannotBeWrittenEndsTheRun) {
    TempDir dir;
    const std::string f = dir.File("a.txt"), g = dir.File("b.txt");
    WriteBytes(f, TextSpectrum(PeakCounts(200, 100, 10, 1000, 10), "x/y"));
    WriteBytes(g, TextSpectrum(PeakCounts(200, 100, 10, 1000, 10)));
    const std::string out = dir.File("out");

    // The old title of the second file brings a "/" into its name: the save is refused before
    // its first file.
    const TBatchResult r = Batch({"--info", "--output", out, "--file-name", "[OT].txt", g, f});
    EXPECT_EQ(r.FStatus, 1);
    // The --info output is empty too: a refused save also keeps back the information that was
    // asked for on the standard output.
    EXPECT_EQ(r.FOut, "");
    EXPECT_NE(r.FErr.find(": " + InvalidFilenameMessage("x/y.txt") + "\n"), std::string::npos)
        << r.FErr;
    EXPECT_NE(r.FErr.find("corvalen-batch: 0 written, 0 skipped, 1 failed\n"), std::string::npos)
        << r.FErr;
    EXPECT_EQ(DirectoryFiles(out).size(), 0u);

    // An output directory below a regular file cannot be made.
    const TBatchResult d = Batch({"--output", f + "/sub", g});
    EXPECT_EQ(d.FStatus, 1);
    EXPECT_EQ(d.FErr.rfind("corvalen-batch: " + f + "/sub: ", 0), 0u) << d.FErr;

    // The key value of the second name overflows: nothing is written.
    const std::string over = dir.File("over");
    // The first file gets the key value 1e308, the second 1e308 + 1e308, which is beyond the
    // largest double of about 1.8e308. The same input is given twice because only the number of
    // files matters.
    const TBatchResult k =
        Batch({"--output", over, "--key-init", "1e308", "--key-step", "1e308", g, g});
    EXPECT_EQ(k.FStatus, 1);
    EXPECT_EQ(k.FErr, "corvalen-batch: " + over + ": Floating point overflow\n");
    EXPECT_TRUE(DirectoryFiles(over).empty());
}

// Each spectrum is shifted before the export, so the position found at loading is out of date. The
// expected text is built from a new search on the shifted spectrum, which fails the test if the
// stored position is exported.
TEST(BatchMaxima, ExportFindsEveryMaximumAfresh) {
    TempDir dir;
    std::vector<std::string> files;
    for (double centre : {200.3, 210.7}) {
        files.push_back(dir.File("m" + std::to_string(files.size()) + ".txt"));
        WriteBytes(files.back(), TextSpectrum(PeakCounts(400, centre, 15, 9000, 40)));
    }
    const std::string maxima = dir.File("maxima.txt");
    // Longer than the 50 bytes to come, so a write that did not truncate the file would leave a
    // visible tail.
    WriteBytes(maxima, "previous content that is longer than the new one, to be replaced whole");
    const TBatchResult r = Batch({"--shift-to", "150", "--maxima", maxima, files[0], files[1]});
    ASSERT_EQ(r.FStatus, 0) << r.FErr;
    EXPECT_EQ(r.FOut, "");

    TNumerics numerics;
    std::string expected;
    for (const auto& f : files) {
        TSpectrum s(f, TFileKind::Text, 0, 0, numerics, SilentNotices());
        // Must be read before the shift, to have the old position for the comparison below.
        const double loaded = s.FMaxPosition;
        ShiftToChannel(s, 150, numerics, SilentNotices());
        const double now = FindMaximum(s, numerics);
        // The formatted texts are compared because the export holds text: if they were equal, the
        // file could not tell a new search from the stored value.
        EXPECT_NE(FormatExponent23(now), FormatExponent23(loaded));
        EXPECT_NEAR(now, 150.0, 0.5);
        expected += FormatExponent23(now) + "\r\n";
    }
    EXPECT_EQ(ReadBytes(maxima), expected);
    // Each line is 23 characters of number plus CR and LF, 25 bytes, for two spectra.
    EXPECT_EQ(expected.size(), 2u * 25u);
}

// The three exit statuses seen from outside the process: 0 for success, 1 for a run that failed, 2
// for a command line that cannot be used.
TEST(BatchExecutable, ExitStatus) {
    TempDir dir;
    const std::string f = dir.File("a.txt");
    WriteBytes(f, TextSpectrum(PeakCounts(200, 100, 10, 1000, 10), "title"));
    const std::string missing = dir.File("none.txt");

    const TBatchResult ok = RunExecutable({"--info", f}, dir);
    EXPECT_EQ(ok.FStatus, 0) << ok.FErr;
    EXPECT_EQ(JsonLines(ok.FOut).size(), 1u);
    EXPECT_EQ(ok.FErr, "");

    const TBatchResult failed = RunExecutable({"--info", f, missing}, dir);
    EXPECT_EQ(failed.FStatus, 1);
    // The first file is readable, yet nothing of it is printed: the information appears only when
    // the whole batch has been read.
    EXPECT_EQ(failed.FOut, "");
    EXPECT_EQ(failed.FErr.rfind("corvalen-batch: " + missing + ": ", 0), 0u) << failed.FErr;

    // --info without an input file is a usage error, so the usage text goes to the error stream
    // and the standard output stays empty.
    const TBatchResult usage = RunExecutable({"--info"}, dir);
    EXPECT_EQ(usage.FStatus, 2);
    EXPECT_EQ(usage.FOut, "");
    EXPECT_NE(usage.FErr.find("Usage: corvalen-batch"), std::string::npos);

    // stdin is not a terminal and --overwrite is not given: an existing file is an error.
    const std::string out = dir.File("out");
    fs::create_directories(out);
    WriteBytes(out + "/a_mod.txt", "old");
    const TBatchResult refused = RunExecutable({"--output", out, f}, dir);
    EXPECT_EQ(refused.FStatus, 1);
    EXPECT_EQ(refused.FErr, "corvalen-batch: " + out +
                                "/a_mod.txt exists; pass --overwrite yes or --overwrite no\n");
    EXPECT_EQ(ReadBytes(out + "/a_mod.txt"), "old");
    const TBatchResult kept = RunExecutable({"--output", out, "--overwrite", "no", f}, dir);
    // A file skipped at the user's wish is not a failure, so the status is 0 although nothing was
    // written.
    EXPECT_EQ(kept.FStatus, 0);
    EXPECT_EQ(kept.FErr, "corvalen-batch: 0 written, 1 skipped, 0 failed (skipped: a_mod.txt)\n");
    EXPECT_EQ(ReadBytes(out + "/a_mod.txt"), "old");
}

// The real program, interrupted while it writes: SIGINT and SIGTERM remove the temporary being
// written and end it with 130 and 143, as a shell reports them.
TEST(BatchExecutable, AnInterruptedSaveLeavesNoTemporary) {
    TempDir dir;
    const std::string input = dir.File("big.txt");
    // 60000 channels make each file take long enough to write that the signal can arrive in the
    // middle of the save.
    WriteBytes(input, TextSpectrum(PeakCounts(60000, 3000, 40, 90000, 50)));
    for (const int signal : {SIGINT, SIGTERM}) {
        const fs::path out = dir.Path() / ("out" + std::to_string(signal));
        fs::create_directories(out);
        // One key value for every file, so that every whole file has the same length.
        std::vector<std::string> args = {CORVALEN_BATCH, "--output", out.string(), "--file-name",
                                         "[N]_[C].txt", "--key-step", "0", "--overwrite", "yes",
                                         "--jobs", "1"};
        // The same input 300 times gives the run plenty still to do when the signal comes; [C] in
        // the name format keeps the output names apart.
        for (int i = 0; i < 300; ++i) args.push_back(input);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child only prepares its arguments and streams and then becomes the program. If that
        // fails it leaves with _exit, so it does not run the rest of the tests a second time.
        if (child == 0) {
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            // execv reads the arguments up to a null pointer. The pointers before it refer to the
            // strings in args, which must not change until the call.
            argv.push_back(nullptr);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        // Interrupt it once it writes: at a temporary if one is seen, else a few files on.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        // waitpid with WNOHANG returns 0 while the child runs and its id once it has ended, so 0
        // here means still running.
        pid_t ended = 0;
        // Polls the output folder until there is something to interrupt, the child ends, or a
        // minute has passed.
        for (std::size_t seen = 0; ended == 0 && std::chrono::steady_clock::now() < until;) {
            bool temporary = false;
            std::size_t files = 0;
            for (const auto& entry : fs::directory_iterator(out)) {
                temporary = temporary || entry.path().extension() == ".tmp";
                ++files;
            }
            seen = std::max(seen, files);
            // A temporary may exist too briefly to be seen, so more than five files are also taken
            // as proof that the save is under way.
            if (temporary || seen > 5) break;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            ended = ::waitpid(child, &status, WNOHANG);
        }
        // If the child has already ended, it was reaped by the poll and its id must not be
        // signalled any more; the fatal check stops the test before the kill.
        ASSERT_EQ(ended, 0) << "the run ended before it was interrupted: " << status;
        ::kill(child, signal);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The program must catch the signal and exit by itself. A process killed by the signal
        // would not count as exited, and its clean-up would not have run.
        ASSERT_TRUE(WIFEXITED(status)) << status;
        // SIGINT is 2 and SIGTERM 15, which gives 130 and 143.
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(out))
            if (entry.path().extension() != ".txt") left.push_back(entry.path().filename());
        EXPECT_EQ(left, std::vector<std::string>{}) << signal;
        // Every file it finished is whole: as long as the first.
        std::set<std::uintmax_t> sizes;
        // A set keeps each size once, so one entry means all files are equally long. None at all
        // is accepted too, as the signal may come before the first file is finished.
        for (const auto& entry : fs::directory_iterator(out)) sizes.insert(entry.file_size());
        EXPECT_LE(sizes.size(), 1u);
    }
}

}  // namespace
}  // namespace corvalen::testing
