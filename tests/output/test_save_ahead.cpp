// Output files made while the batch is read: a save that takes them (the spectra's counts gone)
// does and reports exactly what the same save does with the counts, whatever stands in the
// folder by then; files never taken leave nothing anywhere.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "OutputTestSupport.h"
#include "output/SaveAhead.h"
#include "output/Templates.h"

namespace corvalen::testing {
namespace {

std::vector<std::string> TempDirNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

SpectrumList ThreeSpectra() {
    SpectrumList spectra;
    spectra.Add(MakeSpectrum("a", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "old a", {"1", "2"}));
    spectra.Add(MakeSpectrum("b", {100.4, -0.6, 7}, "old b", {"3"}));
    spectra.Add(MakeSpectrum("c", {0.5, 1.5, 2.5, 1e6}));
    return spectra;
}

struct TSaveCase {
    const char* FName;
    std::vector<std::string> FExisting;  // files in the folder when the save starts
    std::deque<OverwriteAnswer> FAnswers;
    std::string FTitle = "[N] [KV]";
    bool FConstants = true;
};

struct TSaveOutcome {
    std::vector<std::string> FFiles;  // name, mode and bytes of every file in the folder
    std::vector<std::string> FEvents;
    std::vector<std::string> FAsked;
    std::vector<std::string> FSeen;   // the observer's view of written files
    std::vector<std::string> FAbove;  // what the folder above holds
};

// The save of ThreeSpectra into a folder that does not exist until just before it, with files
// made ahead (and the counts dropped) or not.
// ahead: files made ahead, at most openFiles of them held open (the others kept as their
// channel lines).
TSaveOutcome Save(const TSaveCase& c, bool ahead, unsigned jobs, std::size_t openFiles = SIZE_MAX) {
    TempDir dir;
    const std::string out = dir.File("new/out");
    SpectrumList spectra = ThreeSpectra();
    TOutputSettings settings = FixedSettings();
    settings.FSync = false;
    settings.FTitleFormat = c.FTitle;
    settings.FIncludeConstants = c.FConstants;
    settings.FFileNameFormat = "[N]_[C].txt";
    std::unique_ptr<TSaveAhead> made;
    if (ahead) {
        made = std::make_unique<TSaveAhead>(out, TSaveMode::Spectra, settings, spectra.list.size(), openFiles);
        for (std::size_t i = 0; i < spectra.list.size(); ++i) {
            const bool taken = made->Offer(i, *spectra.list[i]);
            EXPECT_TRUE(taken) << c.FName << " " << i;
            EXPECT_EQ(made->Length(i), spectra.list[i]->FData.Length());
            if (taken) spectra.list[i]->FData = TVect();
        }
        EXPECT_EQ(dir.Names(), std::vector<std::string>{}) << c.FName;  // nothing seen yet
    }
    fs::create_directories(out);
    for (const std::string& name : c.FExisting) {
        WriteBytes(out + "/" + name, "previous " + name);
        ::chmod((out + "/" + name).c_str(), 0640);
    }
    FormatChange(spectra.list, TFormatTarget::NewFileName, settings);
    ScriptedQuestion question;
    question.answers = c.FAnswers;
    TSaveReport report;
    TSaveOutcome outcome;
    const TFileObserver observer = [&](const TFileEvent& e, std::string_view content) {
        if (e.FStatus == TFileStatus::Written) outcome.FSeen.push_back(e.FFileName + ":" + std::string(content));
    };
    SaveSpectraFiles(spectra.list, TSaveMode::Spectra, out, settings, question, report, observer, jobs,
                     made.get());
    made.reset();
    for (const std::string& name : TempDirNames(out)) {
        struct stat info {};
        ::stat((out + "/" + name).c_str(), &info);
        outcome.FFiles.push_back(name + " " + std::to_string(info.st_mode & 0777) + " " +
                                 ReadBytes(out + "/" + name));
    }
    for (const TFileEvent& e : report.FEvents) {
        outcome.FEvents.push_back(e.FFileName + " " + std::to_string(static_cast<int>(e.FStatus)) + " " +
                                  std::to_string(e.FBytes) + " " + std::to_string(e.FAsked) + " " +
                                  std::to_string(static_cast<int>(e.FDecision)) + " " +
                                  std::to_string(e.FKeyValue.value_or(-1)));
    }
    for (const std::string& path : question.asked) outcome.FAsked.push_back(path.substr(dir.Str().size()));
    outcome.FAbove = TempDirNames(dir.File("new"));
    return outcome;
}

TEST(SaveAhead, TheSaveOfFilesMadeAheadIsTheSaveOfTheCounts) {
    const std::vector<TSaveCase> cases = {
        {"a new folder", {}, {}},
        {"files in the way, replaced (their modes kept) or not",
         {"a_1.txt", "c_3.txt"},
         {OverwriteAnswer::Yes, OverwriteAnswer::No}},
        {"no to all", {"b_2.txt"}, {OverwriteAnswer::NoToAll}},
        {"yes to all", {"a_1.txt", "b_2.txt"}, {OverwriteAnswer::YesToAll}},
        {"the old header lines", {"b_2.txt"}, {OverwriteAnswer::Yes}, "[N]", false},
        {"a title that reads the clock at its turn", {"a_1.txt"}, {OverwriteAnswer::Yes}, "[N] [T]"},
    };
    for (const TSaveCase& c : cases) {
        for (const unsigned jobs : {1u, 4u}) {
            const TSaveOutcome expected = Save(c, false, jobs);
            for (const std::size_t open : {SIZE_MAX, std::size_t{1}, std::size_t{0}}) {
                const TSaveOutcome got = Save(c, true, jobs, open);
                const std::string what = std::string(c.FName) + ", jobs " + std::to_string(jobs) +
                                         ", open " + std::to_string(open);
                EXPECT_EQ(got.FFiles, expected.FFiles) << what;
                EXPECT_EQ(got.FEvents, expected.FEvents) << what;
                EXPECT_EQ(got.FAsked, expected.FAsked) << what;
                EXPECT_EQ(got.FSeen, expected.FSeen) << what;
                EXPECT_EQ(got.FAbove, std::vector<std::string>{"out"}) << what;
            }
        }
    }
}

// Sums made ahead: the members come in any order and are added up in list order.
TEST(SaveAhead, SumsMadeAheadAreTheSumsOfTheCounts) {
    struct TSumCase {
        const char* FName;
        bool FAutoRecon;
        std::int32_t FGroupsSize;  // 0: whole groups
        std::vector<double> FFirstChannel;
    };
    // Names abcde1, ABCde2, xyz3, abcde4, xyz5, abcde6: by their first five characters two groups
    // (letter case aside) and a third.
    const std::vector<TSumCase> cases = {
        {"one group", false, 0, {1, 2, 3, 4, 5, 6}},
        {"groups by their roots", true, 0, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}},
        {"partial sums", true, 2, {1, 10, 100, 1000, 10000, 100000}},
        {"a partial sum that overflows", true, 2, {1, 1e308, 3, 1e308, 5, 6}},
        {"a last sum that overflows", true, 0, {1, 2, 3, 1e308, 5, 1e308}},
    };
    const std::vector<std::string> names = {"abcde1", "ABCde2", "xyz3", "abcde4", "xyz5", "abcde6"};
    for (const TSumCase& c : cases) {
        const auto save = [&](bool ahead, unsigned jobs, std::size_t openFiles) {
            TempDir dir;
            const std::string out = dir.File("out");
            SpectrumList spectra;
            for (std::size_t i = 0; i < names.size(); ++i)
                spectra.Add(MakeSpectrum(names[i], {c.FFirstChannel[i], 0.5 * double(i), 7}, "T" + names[i],
                                         {std::to_string(i)}));
            spectra.list[2]->FData.SetLength(3);  // a shorter member: added over the common length
            for (TSpectrum* spectrum : spectra.list) spectrum->FBinning = 2;  // rebinned: twice the calibration
            TOutputSettings settings = FixedSettings();
            settings.FSync = false;
            settings.FAutoRecon = c.FAutoRecon;
            settings.FSumGroups = c.FGroupsSize > 0;
            settings.FGroupsSize = c.FGroupsSize;
            settings.FSumFileNameFormat = "[R]_[C].txt";
            std::unique_ptr<TSaveAhead> made;
            if (ahead) {
                made = std::make_unique<TSaveAhead>(out, TSaveMode::Sums, settings, names.size(), openFiles);
                for (const std::size_t i : {4, 1, 0, 5, 3, 2}) {
                    EXPECT_TRUE(made->Offer(i, *spectra.list[i]));
                    spectra.list[i]->FData = TVect();
                }
            }
            fs::create_directories(out);
            ScriptedQuestion question;
            TSaveReport report;
            std::string error;
            try {
                SaveSpectraFiles(spectra.list, TSaveMode::Sums, out, settings, question, report, {}, jobs,
                                 made.get());
            } catch (const std::exception& e) {
                error = e.what();
            }
            std::vector<std::string> files = {error};
            for (const TFileEvent& e : report.FEvents)
                files.push_back(e.FFileName + " " + std::to_string(static_cast<int>(e.FStatus)) + " " + e.FMessage);
            for (const std::string& name : TempDirNames(out)) files.push_back(name + ": " + ReadBytes(out + "/" + name));
            return files;
        };
        for (const unsigned jobs : {1u, 3u}) {
            const std::vector<std::string> expected = save(false, jobs, SIZE_MAX);
            for (const std::size_t open : {SIZE_MAX, std::size_t{0}})
                EXPECT_EQ(save(true, jobs, open), expected) << c.FName << ", jobs " << jobs << ", open " << open;
        }
    }
}

TEST(SaveAhead, FilesNeverTakenLeaveNothingAndNamesThatCannotBeMadeWaitForTheSave) {
    TempDir dir;
    SpectrumList spectra = ThreeSpectra();
    TOutputSettings settings = FixedSettings();
    settings.FSync = false;
    {
        TSaveAhead ahead(dir.File("out"), TSaveMode::Spectra, settings, 3);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(ahead.Offer(i, *spectra.list[i]));
        EXPECT_TRUE(ahead.Made(1));
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{});
    // A key that leaves the doubles within the list fails the save before its first file.
    settings.FKeyInit = "1e308";
    settings.FKeyStep = "5e307";
    EXPECT_TRUE(TSaveAhead::Possible(TSaveMode::Spectra, settings, 1));
    EXPECT_FALSE(TSaveAhead::Possible(TSaveMode::Spectra, settings, 2));
    settings.FKeyStep = "one";
    EXPECT_FALSE(TSaveAhead::Possible(TSaveMode::Spectra, settings, 1));
    // A name with the date waits for the save, which reads the clock for it.
    settings = FixedSettings();
    settings.FFileNameFormat = "[N]_[D].txt";
    TSaveAhead dated(dir.File("out"), TSaveMode::Spectra, settings, 1);
    EXPECT_FALSE(dated.Offer(0, *spectra.list[0]));
    EXPECT_EQ(dated.Length(0), spectra.list[0]->FData.Length());
    EXPECT_FALSE(dated.Made(0));
}

}  // namespace
}  // namespace corvalen::testing
