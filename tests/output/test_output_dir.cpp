// The output folder: writes relative to the open folder, renames that replace nothing they were
// not meant to, temporaries removed on signals and when stale.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "OutputTestSupport.h"
#include "core/CorvalenError.h"
#include "output/OutputDir.h"
#include "output/SaveAhead.h"
#include "output/SaveRun.h"
#include "output/Templates.h"

namespace corvalen::testing {
namespace {

// Full paths of the entries whose names have the form of a temporary; other hidden names, such as
// the record files, are not listed unless IsTemporaryName accepts them.
std::vector<std::string> Temporaries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        if (IsTemporaryName(entry.path().filename().string())) names.push_back(entry.path().string());
    return names;
}

// The bytes a save should have written for this spectrum, made with the same builders. The index
// is the position in the list and must match that of the save, since the key value in a title can
// depend on it.
std::string FileBytes(const TSpectrum& spectrum, std::size_t index, const TOutputSettings& settings) {
    std::vector<std::string> lines;
    BuildFileLines(spectrum, lines, false, index, settings);
    return JoinFileLines(lines);
}

// Lists files and folders alike, hidden ones included. Sorted, because a directory iterator gives
// its entries in no fixed order.
std::vector<std::string> DirectoryNames(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A process id that no process has: a child that has ended and been waited for.
long EndedProcessId() {
    const pid_t child = ::fork();
    // _exit ends the child without running exit handlers or flushing the output buffers it copied
    // from the parent, which would print their contents twice.
    if (child == 0) ::_exit(0);
    // Until it is waited for, an ended child stays as a zombie whose id still counts as a process,
    // so the wait has to come before the id is used.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST(OutputDir, AFileThatAppearsBeforeTheRenameIsKeptAndAskedAbout) {
    TempDir dir;
    TOutputDir out(dir.Str());
    WriteBytes(dir.File("a"), "theirs");
    // The last argument says whether an existing file may be replaced. Without it Put reports
    // Exists and leaves the file alone, so the caller can ask first.
    EXPECT_EQ(out.Put("a", "mine", "", false), TOutputDir::TPut::Exists);
    EXPECT_EQ(ReadBytes(dir.File("a")), "theirs");
    // The content comes in two pieces written one after the other, "mi" and "ne" making "mine";
    // either may be empty, as the next call shows.
    EXPECT_EQ(out.Put("a", "mi", "ne", true), TOutputDir::TPut::Written);
    EXPECT_EQ(ReadBytes(dir.File("a")), "mine");
    EXPECT_EQ(out.Put("b", "", "new", false), TOutputDir::TPut::Written);
    // The listing has just the two files, so neither the refused write nor the successful ones
    // left a temporary behind.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a", "b"}));

    // The file is missing when the save looks and there when it renames: the answer state
    // decides as for any existing file.
    const TOutputSettings settings = FixedSettings();
    auto spectrum = Ramp("abc", 2);
    struct Row {
        OverwriteAnswer state;
        std::optional<OverwriteAnswer> answer;
        bool replaced;
    };
    // The state Yes still asks about each existing file, so those rows need a scripted answer;
    // YesToAll replaces without a question, so its row has none.
    for (const Row& row : {Row{OverwriteAnswer::Yes, OverwriteAnswer::No, false},
                           Row{OverwriteAnswer::Yes, OverwriteAnswer::Yes, true},
                           Row{OverwriteAnswer::YesToAll, {}, true}}) {
        // The file must be gone at the start of each round, or the save would find it at its first
        // look and never reach the case under test.
        fs::remove(dir.File("x.txt"));
        ScriptedQuestion question;
        if (row.answer) question.answers.push_back(*row.answer);
        OverwriteAnswer state = row.state;
        // The last argument makes the text. It runs after the look for an existing file and before
        // the rename, so writing the file from inside it places it exactly between the two.
        const TFileEvent event = WriteSpectrumFile(
            *spectrum, out, "x.txt", state, 0, settings, question, nullptr, [&] {
                WriteBytes(dir.File("x.txt"), "theirs");
                return ChannelText(spectrum->FData);
            });
        EXPECT_EQ(event.FStatus, row.replaced ? TFileStatus::Written : TFileStatus::Skipped);
        EXPECT_EQ(event.FAsked, row.answer.has_value());
        EXPECT_EQ(ReadBytes(dir.File("x.txt")) == "theirs", !row.replaced);
        // Holds for the skipped row as well: a temporary whose rename was refused has to be
        // removed too.
        EXPECT_TRUE(Temporaries(dir.Path()).empty());
    }
}

TEST(OutputDir, AFolderRenamedDuringASaveKeepsEveryFileAndNoTemporary) {
    TempDir dir;
    const fs::path out = dir.Path() / "out", moved = dir.Path() / "moved";
    fs::create_directory(out);
    SpectrumList spectra;
    spectra.Add(Ramp("a", 3));
    spectra.Add(Ramp("b", 3));
    // Each of the 5000 channels takes at least one digit and a line end, so the file needs 10,000
    // bytes or more against a limit of 4096, while a and b stay far below it.
    spectra.Add(Ramp("c", 5000));  // too big for the write limit below
    TOutputSettings settings = FixedSettings();
    settings.FFileNameFormat = "[N].txt";
    FormatChange(spectra.list, TFormatTarget::NewFileName, settings);
    ScriptedQuestion question;
    TSaveReport report;
    bool swapped = false;
    // Stays in force to the end of the test, so the failure of the third file comes in the middle
    // of the save.
    WriteLimit limit(4096);
    // After the first file the folder is renamed and a new one takes its name.
    EXPECT_THROW(SaveSpectraFiles(spectra.list, TSaveMode::Spectra, out.string(), settings,
                                  question, report,
                                  [&](const TFileEvent&, std::string_view) {
                                      // The callback runs after each file, but the swap must
                                      // happen once: a second rename would try to put the new
                                      // folder over the old one, which is not empty, and throw.
                                      if (swapped) return;
                                      swapped = true;
                                      fs::rename(out, moved);
                                      fs::create_directory(out);
                                  }),
                 CorvalenError);
    // The new folder has the old path and still gets nothing, because the save writes relative to
    // the folder it opened and not by path.
    EXPECT_TRUE(fs::is_empty(out));
    // The exact list also shows that the unfinished temporary of c was removed from the moved
    // folder, where its path no longer led.
    EXPECT_EQ(DirectoryNames(moved), (std::vector<std::string>{"a.txt", "b.txt"}));
    ASSERT_EQ(report.FEvents.size(), 3u);
    // The failure is reported as an event of its own before the exception reaches the caller, so
    // the report accounts for all three files.
    EXPECT_EQ(report.FEvents[2].FStatus, TFileStatus::Failed);
}

TEST(OutputDir, TwoSavesAtOnceReplaceNoFile) {
    TempDir dir;
    constexpr int Files = 40;
    // Exists before either save starts, so both must skip it; it is the one file that neither may
    // write.
    WriteBytes(dir.File("s7.txt"), "previous");
    SpectrumList first, second;
    for (int i = 0; i < Files; ++i) {
        // The two lists share their names but differ in values and length, so the bytes of a file
        // tell which save wrote it, and a mixture of both would match neither.
        first.Add(MakeSpectrum("s" + std::to_string(i), {1, 2, 3}));
        second.Add(MakeSpectrum("s" + std::to_string(i), {4, 5, 6, 7}));
    }
    TOutputSettings settings = FixedSettings();
    settings.FFileNameFormat = "[N].txt";
    FormatChange(first.list, TFormatTarget::NewFileName, settings);
    FormatChange(second.list, TFormatTarget::NewFileName, settings);
    // Both keep every file that exists (--overwrite no).
    class KeepAll : public TOverwriteQuestion {
        OverwriteAnswer AskReplace(const std::string&) override { return OverwriteAnswer::No; }
    };
    TSaveReport reports[2];
    // Holds both threads back until they have been started, so that the saves overlap instead of
    // running one after the other.
    std::atomic<bool> go{false};
    const auto save = [&](SpectrumList& spectra, TSaveReport& report) {
        // Each thread has its own question and report; what they share is the folder and settings
        // that are only read.
        KeepAll question;
        while (!go) std::this_thread::yield();
        SaveSpectraFiles(spectra.list, TSaveMode::Spectra, dir.Str(), settings, question, report);
    };
    std::thread a(save, std::ref(first), std::ref(reports[0]));
    std::thread b(save, std::ref(second), std::ref(reports[1]));
    go = true;
    // The reports may be read only after both joins, since the threads write to them until they
    // end.
    a.join();
    b.join();

    EXPECT_EQ(ReadBytes(dir.File("s7.txt")), "previous");
    for (int i = 0; i < Files; ++i) {
        if (i == 7) continue;
        const std::string name = "s" + std::to_string(i) + ".txt";
        // Exactly one save wrote the file, the other kept it, and the bytes are the writer's.
        const bool firstWrote = reports[0].FEvents[i].FStatus == TFileStatus::Written;
        const bool secondWrote = reports[1].FEvents[i].FStatus == TFileStatus::Written;
        // Two flags that differ mean exactly one writer: both true would be a replaced file, both
        // false a lost one.
        EXPECT_NE(firstWrote, secondWrote) << name;
        const TSpectrum& writer = firstWrote ? *first.list[i] : *second.list[i];
        EXPECT_EQ(ReadBytes(dir.File(name)), FileBytes(writer, i, settings)) << name;
    }
    // Of the 40 names, s7 existed already, so the two saves together write 39.
    EXPECT_EQ(reports[0].Count(TFileStatus::Written) + reports[1].Count(TFileStatus::Written),
              Files - 1u);
    EXPECT_TRUE(Temporaries(dir.Path()).empty());
}

TEST(OutputDir, StaleTemporariesOfEndedProcessesAreRemovedAtTheStartOfASave) {
    TempDir dir;
    const std::string ended = std::to_string(EndedProcessId());
    const std::string self = std::to_string(::getpid());
    // Removable are the names with the id of an ended process and a number, and the record file of
    // that process. The same forms with the id of this running process must stay, as must names
    // with x for the number or with no number at all.
    for (const std::string& name :
         {".corvalen-" + ended + "-0.tmp", ".corvalen-" + ended + "-17.tmp",
          ".corvalen-" + self + "-999999.tmp", ".corvalen-" + ended + "-x.tmp",
          ".corvalen-" + ended + ".tmp", ".corvalen-record-" + ended + ".tmp",
          ".corvalen-record-" + self + ".tmp", std::string("keep.txt")})
        WriteBytes(dir.File(name), "x");
    // A folder of that name holding something the program never writes is not its leftover.
    fs::create_directories(dir.Path() / (".corvalen-" + ended + "-3.tmp") / "sub");
    // One holding only files is what a killed save into a new folder left here.
    fs::create_directory(dir.Path() / (".corvalen-" + ended + "-4.tmp"));
    WriteBytes(dir.File(".corvalen-" + ended + "-4.tmp/b_mod.txt"), "x");

    SpectrumList spectra;
    spectra.Add(Ramp("a", 2));
    TOutputSettings settings = FixedSettings();
    FormatChange(spectra.list, TFormatTarget::NewFileName, settings);
    ScriptedQuestion question;
    TSaveReport report;
    // The sweep is part of this ordinary save; the one new file it writes, a_mod.txt, is expected
    // among the names that stay.
    SaveSpectraFiles(spectra.list, TSaveMode::Spectra, dir.Str(), settings, question, report);
    std::vector<std::string> expected = {".corvalen-" + ended + "-3.tmp",
                                         ".corvalen-" + ended + "-x.tmp",
                                         ".corvalen-" + ended + ".tmp",
                                         ".corvalen-" + self + "-999999.tmp",
                                         ".corvalen-record-" + self + ".tmp", "a_mod.txt",
                                         "keep.txt"};
    // Where the names fall in the order depends on the digits of the two process ids, so the list
    // is sorted here instead of being written in order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.Names(), expected);
}

// A child process writes big files on four threads until a signal ends it; the parent sends
// the signal once it sees a temporary.
TEST(OutputDir, ASignalRemovesTheTemporariesBeingWrittenAndEndsWith128PlusIt) {
    for (const int signal : {SIGINT, SIGTERM}) {
        TempDir dir;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves this block through _exit in each case, so it neither goes on with the
        // test nor destroys its copies of the parent's objects.
        if (child == 0) {
            // Installed after the fork and before the first write, so the handling applies to the
            // child alone and covers all its temporaries.
            RemoveTemporariesOnSignals();
            TOutputDir out(dir.Str(), false);
            // 8 MiB, passed as both pieces of the content, makes each file 16 MiB, so that a
            // temporary exists long enough for the parent to see it.
            const std::string big(8 << 20, 'x');
            std::vector<std::thread> writers;
            for (int t = 0; t < 4; ++t) {
                // The thread number is copied: by reference, a thread could read it after the loop
                // had moved on, and two threads would write the same file.
                writers.emplace_back([&, t] {
                    try {
                        for (;;) (void)out.Put("big" + std::to_string(t), big, big, true);
                    } catch (const std::exception& e) {
                        std::fprintf(stderr, "child: %s\n", e.what());
                        ::_exit(3);  // a failure the signal did not cause
                    }
                });
            }
            // The writers loop without end, so this wait keeps the child alive until the signal or
            // a failed write ends the process.
            for (auto& w : writers) w.join();
            ::_exit(0);
        }
        // A limit of 20 seconds, so that a child which never makes a temporary fails the check
        // below instead of hanging the test.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Temporaries(dir.Path()).empty() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        EXPECT_FALSE(Temporaries(dir.Path()).empty());
        ::kill(child, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The process must exit by itself after the clean-up rather than die of the signal; the
        // status is then 130 for SIGINT (2) and 143 for SIGTERM (15).
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_EQ(Temporaries(dir.Path()), std::vector<std::string>{}) << signal;
    }
}

TEST(OutputDir, TemporaryNames) {
    long pid = 0;
    // The second argument is optional and receives the process id, which the sweep needs to tell
    // whether the owner still runs.
    EXPECT_TRUE(IsTemporaryName(".corvalen-123-0.tmp", &pid));
    EXPECT_EQ(pid, 123);
    // Each name breaks one rule: no process id, no number, a letter in the id, another extension,
    // no leading dot, a missing number part, and an id of 11 digits.
    for (const char* name : {".corvalen--0.tmp", ".corvalen-123-.tmp", ".corvalen-12a-0.tmp",
                             ".corvalen-123-0.txt", "corvalen-123-0.tmp", ".corvalen-123.tmp",
                             ".corvalen-12345678901-0.tmp"})
        EXPECT_FALSE(IsTemporaryName(name)) << name;
}

// A new folder is written whole beside its place and appears in one step: the same files and
// events as a save into an empty folder. When a folder with files appears meanwhile, the files
// go into it in order under the answers, as a save into that folder would have put them. Files
// made while the batch was read (unnamed files above the folder, or their channel lines kept in
// one spill file) go the same way.
TEST(NewFolder, AppearsInOneStepOrFallsBackToTheOrderOfTheRun) {
    enum class TAhead { None, Files, Spilled };
    struct Case {
        const char* name;
        // An empty file name stands for the folder alone, and an empty list means that nothing
        // appears, not even the folder.
        std::vector<std::pair<std::string, std::string>> appearing;  // files put there meanwhile
        std::deque<OverwriteAnswer> answers;
    };
    const std::vector<Case> cases = {
        {"nothing appears", {}, {}},
        {"an empty folder appears", {{"", ""}}, {}},
        {"files appear, kept", {{"b_mod.txt", "theirs"}, {"other.txt", "x"}}, {OverwriteAnswer::No}},
        {"files appear, replaced", {{"b_mod.txt", "theirs"}}, {OverwriteAnswer::Yes}},
        {"no to all", {{"b_mod.txt", "theirs"}}, {OverwriteAnswer::NoToAll}},
        {"cancel", {{"a_mod.txt", "theirs"}}, {OverwriteAnswer::Cancel}},
    };
    for (const Case& c : cases) {
        for (const TAhead made : {TAhead::None, TAhead::Files, TAhead::Spilled}) {
            const std::string what =
                std::string(c.name) + ", made ahead " + std::to_string(static_cast<int>(made)) + " ";
            TempDir dir;
            // Two equal lists, because the save under test and the reference save each need their
            // own: the data of the first is emptied below when files are made ahead.
            SpectrumList spectra, oldSpectra;
            for (const char* name : {"a", "b", "c"}) {
                spectra.Add(Ramp(name, 25));
                oldSpectra.Add(Ramp(name, 25));
            }
            TOutputSettings settings = FixedSettings();
            settings.FSync = false;
            std::unique_ptr<TSaveAhead> ahead;
            if (made != TAhead::None) {
                // The last argument is what separates the two ways of making files ahead: SIZE_MAX
                // keeps them as unnamed files, 0 sends the channel lines to the spill file.
                ahead = std::make_unique<TSaveAhead>(dir.File("new"), TSaveMode::Spectra, settings, 3,
                                                     made == TAhead::Files ? SIZE_MAX : 0);
                for (std::size_t i = 0; i < spectra.list.size(); ++i) {
                    ASSERT_TRUE(ahead->Offer(i, *spectra.list[i])) << what;
                    // Dropping the data shows that the save takes its channels from what was made
                    // ahead; if it went back to the spectrum, the files would differ from the
                    // reference.
                    spectra.list[i]->FData = TVect();
                }
                // Whatever was made so far must have no name in the folder, so that a program
                // killed while reading leaves nothing to clean up.
                EXPECT_EQ(DirectoryNames(dir.Path()), std::vector<std::string>{}) << what;
            }
            // The file names are assigned after the offers, so the content made ahead cannot
            // depend on them.
            FormatChange(spectra.list, TFormatTarget::NewFileName, settings);
            FormatChange(oldSpectra.list, TFormatTarget::NewFileName, settings);
            // What appears is put there as the save starts writing, after its look.
            class TAppearing final : public ScriptedQuestion {
            public:
                std::function<void()> FAppear;
                void BeforeSaving(const std::vector<std::string>&) override { FAppear(); }
            };
            // Creating the folder is no error when it exists, so the same helper serves the new
            // folder, which may be missing, and the old one, which is made beforehand.
            const auto populate = [&](const fs::path& folder) {
                if (c.appearing.empty()) return;
                fs::create_directories(folder);
                for (const auto& [name, bytes] : c.appearing)
                    if (!name.empty()) WriteBytes((folder / name).string(), bytes);
            };
            TAppearing question;
            question.answers = c.answers;
            question.FAppear = [&] { populate(dir.Path() / "new"); };
            TSaveReport report;
            // Two jobs, the content made ahead if there is any, and true for a save into a new
            // folder; the reference save below leaves out the last two.
            SaveSpectraFiles(spectra.list, TSaveMode::Spectra, dir.File("new"), settings, question,
                             report, {}, 2, ahead.get(), true);
            // Released before the folder is listed, so the listing also shows that nothing made
            // ahead outlives it.
            ahead.reset();

            // The same save into a folder that holds those files from the start.
            TAppearing before;
            before.answers = c.answers;
            // Must be set although nothing happens: BeforeSaving calls it, and calling an empty
            // std::function throws.
            before.FAppear = [] {};
            fs::create_directory(dir.Path() / "old");
            populate(dir.Path() / "old");
            TSaveReport expected;
            SaveSpectraFiles(oldSpectra.list, TSaveMode::Spectra, dir.File("old"), settings, before,
                             expected, {}, 2);

            // Just the two folders, so no hidden folder is left, whether the new one appeared in
            // one step or its files were moved in one by one.
            EXPECT_EQ(DirectoryNames(dir.Path()), (std::vector<std::string>{"new", "old"})) << what;
            std::map<std::string, std::string> newFiles, oldFiles;
            for (const auto& name : DirectoryNames(dir.Path() / "new"))
                newFiles[name] = ReadBytes((dir.Path() / "new" / name).string());
            for (const auto& name : DirectoryNames(dir.Path() / "old"))
                oldFiles[name] = ReadBytes((dir.Path() / "old" / name).string());
            // Compares names and bytes together. In the case "files appear, kept", both sides hold
            // a_mod.txt and c_mod.txt as written, b_mod.txt still with "theirs", and other.txt.
            EXPECT_EQ(newFiles, oldFiles) << what;
            ASSERT_EQ(report.FEvents.size(), expected.FEvents.size()) << what;
            for (std::size_t i = 0; i < report.FEvents.size(); ++i) {
                const TFileEvent& a = report.FEvents[i];
                const TFileEvent& b = expected.FEvents[i];
                EXPECT_EQ(a.FStatus, b.FStatus) << what << i;
                EXPECT_EQ(a.FBytes, b.FBytes) << what << i;
                EXPECT_EQ(a.FKeyValue, b.FKeyValue) << what << i;
                EXPECT_EQ(a.FAsked, b.FAsked) << what << i;
                EXPECT_EQ(a.FDecision, b.FDecision) << what << i;
                EXPECT_EQ(a.FStateAfter, b.FStateAfter) << what << i;
                // The path must name the final folder even though the file was first written in
                // the hidden one beside it.
                EXPECT_EQ(a.FPath, JoinOutputPath(dir.File("new"), a.FFileName)) << what << i;
            }
            EXPECT_EQ(report.FStoppedByNoToAll, expected.FStoppedByNoToAll) << what;
            // The user must not be asked more or less often than in the plain save, whatever way
            // the files took.
            EXPECT_EQ(question.asked.size(), before.asked.size()) << what;
        }
    }
}

// A save into a new folder removes the hidden folders beside it that killed saves left: only of
// processes that no longer run, and only when they hold nothing but regular files.
TEST(NewFolder, HiddenFoldersLeftByKilledSavesAreSwept) {
    TempDir dir;
    const std::string ended = std::to_string(EndedProcessId());
    // The parent process is certain to run for the length of the test and is not the one saving,
    // so its folder stands for another save still at work.
    const std::string running = std::to_string(::getppid());
    struct Case {
        std::string name;
        std::vector<std::string> files;  // a trailing '/' makes a folder, "@" a symbolic link
        bool swept;
    };
    const std::vector<Case> cases = {
        {".corvalen-" + ended + "-0.tmp", {"a_mod.txt", ".corvalen-" + ended + "-7.tmp"}, true},
        {".corvalen-" + ended + "-1.tmp", {}, true},
        {".corvalen-" + running + "-0.tmp", {"a_mod.txt"}, false},
        {".corvalen-" + ended + "-2.tmp", {"a_mod.txt", "inner/"}, false},
        {".corvalen-" + ended + "-3.tmp", {"a_mod.txt", "@link"}, false},
        {".corvalen-" + ended + "-x.tmp", {"a_mod.txt"}, false},
        {"corvalen-" + ended + "-4.tmp", {"a_mod.txt"}, false},
    };
    for (const Case& c : cases) {
        fs::create_directory(dir.Path() / c.name);
        for (const std::string& f : c.files) {
            const fs::path at = dir.Path() / c.name;
            // The marks from the table decide what is made: a folder, a link to outside.txt, or a
            // plain file. The link may be made before its target exists.
            if (f.back() == '/') fs::create_directory(at / f);
            else if (f[0] == '@') fs::create_symlink(dir.File("outside.txt"), at / f.substr(1));
            else WriteBytes((at / f).string(), "x");
        }
    }
    WriteBytes(dir.File("outside.txt"), "theirs");

    SpectrumList spectra;
    spectra.Add(Ramp("a", 2));
    TOutputSettings settings = FixedSettings();
    settings.FSync = false;
    FormatChange(spectra.list, TFormatTarget::NewFileName, settings);
    ScriptedQuestion question;
    TSaveReport report;
    SaveSpectraFiles(spectra.list, TSaveMode::Spectra, dir.File("new"), settings, question, report,
                     {}, 1, nullptr, true);
    EXPECT_EQ(DirectoryNames(dir.Path() / "new"), std::vector<std::string>{"a_mod.txt"});
    for (const Case& c : cases) {
        // Folders of an ended process go, with or without files in them; those of a running
        // process, with other contents or with another form of name stay.
        EXPECT_EQ(fs::exists(dir.Path() / c.name), !c.swept) << c.name;
        if (c.swept) continue;
        for (const std::string& f : c.files) {
            const fs::path at = dir.Path() / c.name / (f[0] == '@' ? f.substr(1) : f);
            // symlink_status looks at the link itself and not at its target. Checking each entry
            // shows that a folder which stays was not partly emptied first: a_mod.txt must still
            // be there beside inner and link.
            EXPECT_TRUE(fs::exists(fs::symlink_status(at))) << c.name << " " << f;
        }
    }
    // The file the link points to lies outside the hidden folder, so a sweep must not reach it
    // through the link.
    EXPECT_EQ(ReadBytes(dir.File("outside.txt")), "theirs");
}

// A signal while a new folder is written leaves neither it nor its hidden folder; one after the
// rename leaves it whole.
TEST(NewFolder, ASignalLeavesNoFolderOrAWholeOne) {
    // The delay grows by 15 ms per trial, from 5 to 110 ms, to catch the save at different stages,
    // and the two signals take turns.
    for (int trial = 0; trial < 8; ++trial) {
        TempDir dir;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            RemoveTemporariesOnSignals();
            SpectrumList spectra;
            // 40 files of 100,000 channels keep the save busy long enough for a signal to arrive
            // while it is writing.
            for (int i = 0; i < 40; ++i) spectra.Add(Ramp("s" + std::to_string(i), 100000));
            TOutputSettings settings = FixedSettings();
            settings.FSync = false;
            FormatChange(spectra.list, TFormatTarget::NewFileName, settings);
            ScriptedQuestion question;
            TSaveReport report;
            try {
                SaveSpectraFiles(spectra.list, TSaveMode::Spectra, dir.File("new"), settings,
                                 question, report, {}, 4, nullptr, true);
            } catch (const std::exception&) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 15 * trial));
        ::kill(child, trial % 2 == 0 ? SIGTERM : SIGINT);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Both ends are allowed: an exit from the signal handling, or a plain 0 when the save
        // finished first. A finished child can still be sent the signal, since it has not yet been
        // waited for.
        ASSERT_TRUE(WIFEXITED(status)) << status;
        // Status 3 marks an exception in the save: an interrupted save must end by the signal and
        // not by an error.
        EXPECT_NE(WEXITSTATUS(status), 3);
        const std::vector<std::string> names = DirectoryNames(dir.Path());
        if (names.empty()) continue;  // ended before the rename
        // If anything is there, it is the folder under its final name with all 40 files; a hidden
        // folder or a partly filled one fails here.
        EXPECT_EQ(names, std::vector<std::string>{"new"}) << trial;
        EXPECT_EQ(DirectoryNames(dir.Path() / "new").size(), 40u) << trial;
    }
}

}  // namespace
}  // namespace corvalen::testing
