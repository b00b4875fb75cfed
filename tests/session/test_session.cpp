// The session: operations over the batch that change all spectra or none, the fit width's
// refit, undo and redo bit for bit, the bound of what undo keeps, and the record of it all.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/CoreTestSupport.h"
#include "core/CorvalenError.h"
#include "core/TNumerics.h"
#include "record/RunRecord.h"
#include "session/Settings.h"
#include "session/ReadFiles.h"
#include "session/Replay.h"
#include "session/TSession.h"
#include <filesystem>

namespace corvalen::testing {
namespace {

// A Gaussian peak on a flat floor, one count per line.
std::string Peak(int channels, double centre, double sigma = 4.0, double height = 20000.0) {
    std::string text = "peak\r\n0.05\r\n0\r\n0.3\r\n";  // title and the three header lines
    for (int k = 1; k <= channels; ++k) {
        const double x = (k - centre) / sigma;
        text += std::to_string(std::lround(20.0 + height * std::exp(-0.5 * x * x))) + "\r\n";
    }
    return text;
}

// Every bit a spectrum holds that an operation may change.
std::string Bits(const TSpectrum& s) {
    std::string bits = s.FName + (s.FShifted ? "+" : "-");
    bits.append(reinterpret_cast<const char*>(&s.FMaxPosition), sizeof(double));
    bits.append(reinterpret_cast<const char*>(s.FData.Data()), sizeof(double) * s.FData.Length());
    return bits;
}

std::vector<std::string> Bits(const TSession& session) {
    std::vector<std::string> all;
    for (const TSpectrum* s : session.List()) all.push_back(Bits(*s));
    return all;
}

class CollectedEvents final : public TSessionEvents {
public:
    void BinaryFileFailed(const std::string& path, const std::string& text) override {
        FTexts.push_back("failed " + path + ": " + text);
    }
    void FarVertex(const TSpectrum&, const std::string& text) override { FTexts.push_back(text); }
    std::vector<std::string> FTexts;
};

class Session : public ::testing::Test {
protected:
    // Spectra a, b, c, d with their peaks at 250, 230, 210, 240.
    void OpenFour(TSession& session) {
        FPaths = {FDir.Write("a.txt", Peak(400, 250)), FDir.Write("b.txt", Peak(500, 230)),
                  FDir.Write("c.txt", Peak(600, 210)), FDir.Write("d.txt", Peak(450, 240))};
        session.Open(FPaths, {}, true, FEvents);
    }
    TempDir FDir;
    std::vector<std::string> FPaths;
    CollectedEvents FEvents;
};

TEST_F(Session, TheFitWidthRuleStandsInOnePlace) {
    struct Case {
        std::int64_t width;
        TFitWidthFault fault;
    };
    for (const Case& c : {Case{4, TFitWidthFault::None}, Case{1000, TFitWidthFault::None},
                          Case{60, TFitWidthFault::None}, Case{2, TFitWidthFault::OutOfRange},
                          Case{1002, TFitWidthFault::OutOfRange}, Case{-4, TFitWidthFault::OutOfRange},
                          Case{17, TFitWidthFault::Odd}})
        EXPECT_EQ(FitWidthFault(c.width), c.fault) << c.width;
    EXPECT_EQ(FitWidthRule(), "an even number from 4 to 1000");
    TSession session;
    EXPECT_EQ(ErrorOf([&] { session.SetFitWidth(17, SilentSessionEvents()); }),
              "Fit width must be an even number from 4 to 1000");
    EXPECT_EQ(session.FitWidthNow(), FitWidth);
}

TEST_F(Session, ShiftAndTrimChangeEverySpectrumOrNone) {
    for (unsigned jobs : {1u, 4u}) {
        TSession session(jobs);
        OpenFour(session);
        const auto before = Bits(session);
        // c cannot move right to 220: nothing changes, and the message names it with its facts.
        EXPECT_EQ(ErrorOf([&] { session.Shift(220, std::nullopt, FEvents); }),
                  "Spectra cannot be shifted right! (c: maximum at channel 210, target 220)");
        EXPECT_TRUE(Bits(session) == before);
        EXPECT_FALSE(session.CanUndo());
        // Removing 450 leading channels is beyond a (400 channels) and d.
        EXPECT_EQ(ErrorOf([&] { session.RemoveChannels(0, 450, std::nullopt, FEvents); }),
                  "Range check error (a: 400 channels, 450 leading to remove)");
        EXPECT_TRUE(Bits(session) == before);
        // One spectrum only: the same check, the others untouched.
        EXPECT_EQ(ErrorOf([&] { session.Shift(220, std::size_t{2}, FEvents); }),
                  "Spectra cannot be shifted right! (c: maximum at channel 210, target 220)");
        session.Shift(220, std::size_t{0}, FEvents);
        EXPECT_EQ(session.At(0).FData.Length(), 401u - 30u);
        EXPECT_TRUE(Bits(session.At(1)) == before[1]);
        EXPECT_EQ(ErrorOf([&] { session.Shift(200, std::size_t{4}, FEvents); }), "No spectrum is selected");
    }
}

TEST_F(Session, UndoAndRedoGiveTheSpectraOfBeforeBitForBit) {
    TSession session(3);
    OpenFour(session);
    std::vector<std::vector<std::string>> states = {Bits(session)};
    session.SetFitWidth(16, FEvents);           // refits all four: none is shifted
    states.push_back(Bits(session));
    EXPECT_FALSE(states[1] == states[0]);
    session.Shift(200, std::nullopt, FEvents);  // from the maxima of width 16
    states.push_back(Bits(session));
    session.RemoveChannels(0, 10, std::nullopt, FEvents);
    states.push_back(Bits(session));
    session.RemoveChannels(1, 300, std::nullopt, FEvents);
    states.push_back(Bits(session));
    session.Keep({&session.At(3), &session.At(1)});
    states.push_back(Bits(session));
    ASSERT_EQ(session.Count(), 2u);

    for (std::size_t i = states.size() - 1; i > 0; --i) {
        ASSERT_TRUE(session.CanUndo());
        session.Undo();
        EXPECT_TRUE(Bits(session) == states[i - 1]) << "undo to state " << i - 1;
    }
    EXPECT_FALSE(session.CanUndo());
    EXPECT_EQ(session.FitWidthNow(), FitWidth);
    for (std::size_t i = 1; i < states.size(); ++i) {
        session.Redo();
        EXPECT_TRUE(Bits(session) == states[i]) << "redo to state " << i;
    }
    EXPECT_EQ(session.FitWidthNow(), 16);
    // A new operation after an undo drops what could be redone.
    session.Undo();
    session.Undo();
    session.Shift(150, std::nullopt, FEvents);
    EXPECT_FALSE(session.CanRedo());

    // The record tells every step, the undone ones as undone.
    std::vector<std::string> steps;
    for (const auto& step : session.Record().Steps()) {
        std::string name = step["operation"];
        if (step.contains("of")) name += ":" + step["of"].get<std::string>();
        steps.push_back(name);
    }
    std::vector<std::string> expected = {"open", "fit_width", "shift", "remove_channels",
                                         "remove_channels", "review"};
    for (const char* undone : {"review", "remove_channels", "remove_channels", "shift", "fit_width"})
        expected.push_back(std::string("undo:") + undone);
    for (const char* redone : {"fit_width", "shift", "remove_channels", "remove_channels", "review"})
        expected.push_back(std::string("redo:") + redone);
    expected.insert(expected.end(), {"undo:review", "undo:remove_channels", "shift"});
    EXPECT_EQ(steps, expected);
}

TEST_F(Session, AFitWidthChangeRefitsWhatIsNotShiftedAndKeepsOneStepForARun) {
    TSession session(2);
    OpenFour(session);
    session.Shift(200, std::size_t{1}, FEvents);
    const double shifted = session.At(1).FMaxPosition;
    for (std::int32_t width : {58, 40, 16}) session.SetFitWidth(width, FEvents);
    TNumerics numerics;
    numerics.FFitWidth = 16;
    for (std::size_t i : {0u, 2u, 3u}) {
        const double expected = FindMaximum(session.At(i), numerics);
        EXPECT_EQ(std::memcmp(&session.At(i).FMaxPosition, &expected, sizeof expected), 0) << i;
    }
    EXPECT_EQ(session.At(1).FMaxPosition, shifted);  // a shifted spectrum keeps its maximum
    // Changes one after another are one step of the record and of undo.
    EXPECT_EQ(session.Record().Steps().back(), TJson({{"operation", "fit_width"}, {"fit_width", 16}}));
    session.Undo();
    EXPECT_EQ(session.FitWidthNow(), FitWidth);
    EXPECT_EQ(session.UndoKind(), TUndoKind::Shift);
}

TEST_F(Session, UndoKeepsWhatItsBudgetHoldsAndDropsTheOldestFirst) {
    TSession session(2);
    OpenFour(session);
    const std::size_t oneShift = (401 + 501 + 601 + 451) * sizeof(double);
    session.SetUndoBudget(2 * oneShift + oneShift / 2);
    const auto opened = Bits(session);
    session.Shift(205, std::nullopt, FEvents);
    const auto first = Bits(session);
    session.Shift(200, std::nullopt, FEvents);
    session.Shift(195, std::nullopt, FEvents);  // the arrays of the open go
    EXPECT_LE(session.UndoBytes(), session.UndoBudget());
    session.Undo();
    session.Undo();
    EXPECT_TRUE(Bits(session) == first);
    EXPECT_FALSE(session.CanUndo());
    EXPECT_FALSE(Bits(session) == opened);
}

TEST_F(Session, AnOpenErrorKeepsTheSpectraReadBeforeIt) {
    TSession session(4);
    const std::vector<std::string> paths = {FDir.Write("a.txt", Peak(300, 200)),
                                            FDir.Write("bad.txt", "no numbers here\r\n"),
                                            FDir.Write("c.txt", Peak(300, 200))};
    EXPECT_NE(ErrorOf([&] { session.Open(paths, {}, false, FEvents); }), "");
    ASSERT_EQ(session.Count(), 1u);
    EXPECT_EQ(session.At(0).FName, "a");
}

}  // namespace
}  // namespace corvalen::testing

namespace corvalen::testing {
namespace {

// Every front end reads its files through one routine: handed over on the calling thread in
// list order up to the first failure, whatever the number of workers.
TEST_F(Session, FilesAreHandedOverInListOrderUpToTheFirstFailure) {
    const std::vector<std::string> paths = {
        FDir.Write("a.txt", Peak(300, 200)), FDir.Write("b.txt", Peak(320, 180)),
        FDir.Write("bad.txt", "title\r\n1\r\n2\r\nx7\r\n"), FDir.Write("d.txt", Peak(300, 150))};
    for (const unsigned jobs : {1u, 4u}) {
        SCOPED_TRACE(jobs);
        TFilesRead how;
        how.FJobs = jobs;
        how.FFitWidth = FitWidth;
        how.FHash = true;
        std::vector<std::string> handed;
        const auto caller = std::this_thread::get_id();
        ReadFilesInOrder(paths, how, [&](std::size_t i, TFileRead& r) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            EXPECT_TRUE(r.FSha256.has_value());
            if (r.FError) {
                EXPECT_FALSE(r.FSpectrum);
                handed.push_back(std::to_string(i) + " failed");
            } else {
                handed.push_back(std::to_string(i) + " " + r.FSpectrum->FName);
            }
            return true;
        });
        EXPECT_EQ(handed, (std::vector<std::string>{"0 a", "1 b", "2 failed"}));
        // What the caller's work on a worker finds failed stops the reading there too.
        handed.clear();
        ReadFilesInOrder(
            paths, how,
            [&](std::size_t i, TFileRead& r) {
                handed.push_back(std::to_string(i) + " " + (r.FSpectrum ? r.FSpectrum->FName : "-"));
                return true;
            },
            {}, [](std::size_t i, TFileRead& r, TNumerics& numerics) {
                EXPECT_EQ(numerics.FFitWidth, FitWidth);
                return i == 1 || !r.FSpectrum;
            });
        EXPECT_EQ(handed, (std::vector<std::string>{"0 a", "1 b"}));
    }
}

TEST_F(Session, ItsRecordReplaysToTheSameSpectra) {
    TSession session(3);
    OpenFour(session);
    session.SetFitWidth(20, FEvents);
    EXPECT_NE(ErrorOf([&] { session.Shift(240, std::nullopt, FEvents); }), "");  // refused
    session.Shift(200, std::nullopt, FEvents);
    session.RemoveChannels(0, 5, std::size_t{2}, FEvents);
    session.Keep({&session.At(0), &session.At(2), &session.At(3)});
    session.RemoveChannels(1, 350, std::nullopt, FEvents);
    session.Undo();
    session.Undo();  // the review
    session.Redo();
    // A rebinning, taken back bit for bit (the binning too) and done again.
    const auto beforeRebin = Bits(session);
    const std::vector<std::string> notices = session.Rebin(3, std::nullopt);
    ASSERT_FALSE(notices.empty());  // channels left over, which fill no bin
    EXPECT_EQ(notices.front().find(": rebinning by 3 dropped the last "), 1u) << notices.front();
    EXPECT_EQ(session.At(0).FBinning, 3);
    session.Undo();
    EXPECT_TRUE(Bits(session) == beforeRebin);
    EXPECT_EQ(session.At(0).FBinning, 1);
    session.Redo();
    const auto worked = Bits(session);
    const TRecordedRun run = ReadRunRecord(session.Record().SaveRecord(
        TJson::object(), {}, false, {}, {}, std::nullopt, std::chrono::system_clock::now()));
    EXPECT_TRUE(CheckRecordedInputs(run).empty());

    TSession replayed(2);
    ReplayOperations(run, replayed, FEvents);
    EXPECT_TRUE(Bits(replayed) == worked);
    EXPECT_EQ(replayed.FitWidthNow(), 20);
    EXPECT_EQ(replayed.At(0).FBinning, 3);
    // The history too: undo gives back the rebinning, then the review.
    for (int i = 0; i < 2; ++i) {
        replayed.Undo();
        session.Undo();
        EXPECT_TRUE(Bits(replayed) == Bits(session)) << i;
    }

    // An input changed since is named; one removed too.
    FDir.Write("b.txt", Peak(500, 231));
    std::filesystem::remove(FPaths[3]);
    EXPECT_EQ(CheckRecordedInputs(run),
              (std::vector<std::string>{FPaths[1] + ": changed since the record (SHA-256 differs)",
                                        FPaths[3] + ": missing"}));
}

}  // namespace
}  // namespace corvalen::testing
