// The checks over a batch: what each one finds on spectra built in the test, what it leaves
// alone, and the measured LT spectra of the lab.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "CoreTestSupport.h"
#include "core/Checks.h"
#include "core/Numbers.h"
#include "core/Processing.h"
#include "core/TNumerics.h"
#include "core/TSpectrum.h"

using namespace corvalen;

namespace {

// A Gaussian peak of the given width (sigma, channels) over a flat background.
std::unique_ptr<TSpectrum> Peak(const std::string& name, std::size_t channels, double centre, double sigma,
                                double height = 10000, double background = 20) {
    auto s = std::make_unique<TSpectrum>();
    s->FName = name;
    s->FData = TVect(channels + 1);
    for (std::size_t i = 1; i <= channels; ++i) {
        const double d = (double(i) - centre) / sigma;
        s->FData[i] = std::round(background + height * std::exp(-0.5 * d * d));
    }
    s->FMaxPosition = centre;
    return s;
}

std::vector<TFinding> Check(const std::vector<std::unique_ptr<TSpectrum>>& batch, const TCheckSettings& settings = {}) {
    std::vector<const TSpectrum*> spectra;
    for (const auto& s : batch) spectra.push_back(s.get());
    return CheckSpectra(spectra, settings);
}

const TFinding* Find(const std::vector<TFinding>& findings, TCheck check) {
    for (const auto& f : findings)
        if (f.FCheck == check) return &f;
    return nullptr;
}

std::string Texts(const std::vector<TFinding>& findings) {
    std::string all;
    for (const auto& f : findings) all += std::string(CheckName(f.FCheck)) + ": " + f.FText + "\n";
    return all;
}

TEST(Checks, FullWidthAtHalfMaximumIsMeasuredOnTheCounts) {
    for (double sigma : {2.0, 4.0, 15.0}) {
        const auto s = Peak("p", 400, 200.3, sigma, 100000, 0);
        const TSpectrumFacts facts = MeasureSpectrum(*s);
        ASSERT_TRUE(facts.FFwhm) << sigma;
        EXPECT_NEAR(*facts.FFwhm, 2.3548 * sigma, 0.05 * sigma) << sigma;
    }
    // A peak without a falling flank (a ramp), and no counts at all, have no width.
    TSpectrum ramp;
    ramp.FData = TVect(101);
    for (std::size_t i = 1; i <= 100; ++i) ramp.FData[i] = double(i);
    EXPECT_FALSE(MeasureSpectrum(ramp).FFwhm);
    TSpectrum empty;
    EXPECT_FALSE(MeasureSpectrum(empty).FFwhm);
    empty.FData = TVect(50);
    EXPECT_FALSE(MeasureSpectrum(empty).FFwhm);
}

TEST(Checks, ASoundBatchGivesNothing) {
    std::vector<std::unique_ptr<TSpectrum>> batch;
    for (int i = 0; i < 8; ++i) batch.push_back(Peak("s" + std::to_string(i), 400, 200 + 0.2 * i, 15));
    TCheckSettings settings;
    settings.FIncludeConstants = true;
    settings.FCalibration = "0.00637";
    settings.FFwhm = "0.3";
    EXPECT_EQ(Texts(Check(batch, settings)), "");
}

TEST(Checks, WideFitWindow) {
    std::vector<std::unique_ptr<TSpectrum>> batch;
    for (int i = 0; i < 5; ++i) batch.push_back(Peak("n" + std::to_string(i), 400, 200, 3.0));
    batch.push_back(Peak("wide", 400, 200, 15.0, 2000));  // the same total counts
    const auto findings = Check(batch);
    ASSERT_EQ(findings.size(), 1u) << Texts(findings);
    EXPECT_EQ(findings[0].FCheck, TCheck::WideFitWindow);
    EXPECT_EQ(findings[0].FSpectra, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(findings[0].FText,
              "the fit window of 61 channels is much wider than the peak (FWHM 7.1 channels) in 5 spectra "
              "(n0, n1, n2 and 2 more): the maximum is biased toward the tail; a fit width of about twice "
              "the FWHM suits these spectra (14)");
    // The window is the run's: 17 channels are not too wide for a FWHM of 7, 31 are.
    TCheckSettings narrow;
    narrow.FFitWidth = 16;
    EXPECT_EQ(Texts(Check(batch, narrow)), "");
    narrow.FFitWidth = 30;
    ASSERT_NE(Find(Check(batch, narrow), TCheck::WideFitWindow), nullptr);
}

TEST(Checks, CountsBelowZero) {
    std::vector<std::unique_ptr<TSpectrum>> batch;
    batch.push_back(Peak("clean", 400, 200, 15));
    batch.push_back(Peak("input", 400, 200, 15));
    batch[1]->FData[3] = -3;
    batch[1]->FData[4] = -1;
    batch.push_back(Peak("shifted", 400, 200, 15));
    batch[2]->FShifted = true;
    batch[2]->FData[1] = -0.5;  // written as 0
    batch[2]->FData[2] = -0.51;
    batch[2]->FData[0] = -100;  // element 0 is no channel
    const auto findings = Check(batch);
    ASSERT_EQ(findings.size(), 2u) << Texts(findings);
    EXPECT_EQ(findings[0].FText, "counts below zero in the input of 1 spectrum (input): 2 channels, lowest -3");
    // A check only reports: a count no file could hold is told as the number it is.
    for (const auto& [value, shown] : {std::pair{-1e19, "-1E19"}, std::pair{-HUGE_VAL, "-inf"}}) {
        batch[1]->FData[4] = value;
        const auto beyond = Check(batch);
        ASSERT_FALSE(beyond.empty());
        EXPECT_EQ(beyond[0].FText, std::string("counts below zero in the input of 1 spectrum (input): 2 channels, lowest ") + shown);
    }
    batch[1]->FData[4] = -1;
    EXPECT_EQ(findings[1].FText, "counts below zero after the shift in 1 spectrum (shifted): 1 channel, lowest -1");
    EXPECT_EQ(findings[1].FSpectra, std::vector<std::size_t>{2});
}

TEST(Checks, BinaryEdgesLookLikeHeaderBytes) {
    std::vector<std::unique_ptr<TSpectrum>> batch;
    for (const char* name : {"good", "trailer", "text"}) {
        batch.push_back(Peak(name, 1000, 500, 20));
        batch.back()->FMeasurement.FFormat = TFormat::Binary;
    }
    batch[1]->FData[1] = 2e9;  // header bytes at the start
    for (std::size_t i = 900; i <= 1000; ++i) batch[1]->FData[i] = i % 2 ? -1.6e9 : 3e9;
    batch[1]->FData[600] = -5;  // far from the ends: a negative count, no header byte
    batch[2]->FMeasurement.FFormat = TFormat::LT;
    batch[2]->FData[1] = 2e9;
    const auto findings = Check(batch);
    const TFinding* edges = Find(findings, TCheck::BinaryEdges);
    ASSERT_NE(edges, nullptr) << Texts(findings);
    EXPECT_EQ(edges->FSpectra, std::vector<std::size_t>{1});
    EXPECT_EQ(edges->FText,
              "values that look like header or trailer bytes (negative, or beyond 2^30) at the ends of "
              "1 spectrum (trailer) read as binary: 1 channel at the start, 101 at the end; check the "
              "leading and trailing byte counts");
    // The peak's width is measured past the header bytes.
    EXPECT_EQ(Find(findings, TCheck::WideFitWindow), nullptr) << Texts(findings);

    // Shifted data are not looked at: a sub-channel shift leaves small negative values where a
    // clean spectrum had zeros, which are no header bytes.
    batch[0]->FData[1] = -2;
    batch[0]->FShifted = true;
    EXPECT_EQ(Find(Check(batch), TCheck::BinaryEdges)->FSpectra, std::vector<std::size_t>{1});

    // Short data: every channel is at one end or the other, none counted twice.
    TSpectrum tiny;
    tiny.FMeasurement.FFormat = TFormat::Binary;
    tiny.FData = TVect{0, -1, -1, -1};
    const TSpectrumFacts facts = MeasureSpectrum(tiny);
    EXPECT_EQ(facts.FLeadingEdge + facts.FTrailingEdge, 3u);
}

TEST(Checks, TypedConstantsAgainstTheInputHeader) {
    std::vector<std::unique_ptr<TSpectrum>> batch;
    for (int i = 0; i < 4; ++i) {
        batch.push_back(Peak("lt" + std::to_string(i), 400, 200, 15));
        batch.back()->FMeasurement.FInputCalibration = i == 3 ? 0.025 : 0.05;
        batch.back()->FMeasurement.FInputFwhm = 0.27;
    }
    batch.push_back(Peak("plain", 400, 200, 15));  // no header
    TCheckSettings settings;
    settings.FIncludeConstants = true;
    settings.FCalibration = "0.00637";
    settings.FFwhm = "0.3";
    const auto findings = Check(batch, settings);
    ASSERT_EQ(findings.size(), 2u) << Texts(findings);
    EXPECT_EQ(findings[0].FText,
              "the calibration 0.00637 to be written differs from the header of 4 spectra (lt0, lt1, lt2 "
              "and 1 more), which say 0.025 to 0.05");
    EXPECT_EQ(findings[1].FText,
              "the FWHM 0.3 to be written differs from the header of 4 spectra (lt0, lt1, lt2 and 1 more), "
              "which say 0.27");

    struct Case {
        bool constants;
        std::string calibration, fwhm;
        std::size_t findings;
    };
    const Case cases[] = {
        {false, "0.00637", "0.3", 0},   // nothing of it is written
        {true, " 0.050", "2.7e-1", 1},  // the same numbers, typed otherwise; lt3 stays
        {true, "abc", "", 0},           // no numbers: saving reports them
    };
    for (const auto& c : cases) {
        settings.FIncludeConstants = c.constants;
        settings.FCalibration = c.calibration;
        settings.FFwhm = c.fwhm;
        const auto found = Check(batch, settings);
        EXPECT_EQ(found.size(), c.findings) << c.calibration << Texts(found);
    }
}

TEST(Checks, FarFromTheBatch) {
    std::vector<std::unique_ptr<TSpectrum>> batch;
    const double centres[] = {200.0, 200.3, 199.8, 200.1, 230.0, 200.2, 199.9};
    for (std::size_t i = 0; i < std::size(centres); ++i)
        batch.push_back(Peak("m" + std::to_string(i), 400, centres[i], 15));
    batch[2]->FData[300] += 50000;  // a burst of counts
    auto findings = Check(batch);
    const TFinding* maxima = Find(findings, TCheck::MaximumPositions);
    ASSERT_NE(maxima, nullptr) << Texts(findings);
    EXPECT_EQ(maxima->FSpectra, std::vector<std::size_t>{4});
    EXPECT_EQ(maxima->FText,
              "maximum positions far from the batch median 200.1 in 1 spectrum (m4): more than 5 median "
              "absolute deviations (0.2 channels) off");
    const TFinding* totals = Find(findings, TCheck::TotalCounts);
    ASSERT_NE(totals, nullptr) << Texts(findings);
    EXPECT_EQ(totals->FSpectra, std::vector<std::size_t>{2});

    // Equal maxima but one a little off: the spread is never taken below a tenth of a channel
    // (nor the spread of the totals below their statistical one), so no finding.
    for (std::size_t i = 0; i < batch.size(); ++i) {
        batch[i] = Peak("e" + std::to_string(i), 400, 200, 15);
        batch[i]->FMaxPosition = i == 3 ? 200.4 : 200.0;
    }
    batch[5]->FData[200] += 100;
    EXPECT_EQ(Texts(Check(batch)), "");

    // Four spectra are too few to tell what is far.
    batch.resize(4);
    batch[0]->FMaxPosition = 260;
    EXPECT_EQ(Texts(Check(batch)), "");
}

TEST(Checks, DifferentLengths) {
    std::vector<std::unique_ptr<TSpectrum>> batch;
    for (std::size_t channels : {400, 380, 400, 390, 400}) batch.push_back(Peak("c" + std::to_string(channels), channels, 190, 15));
    const auto findings = Check(batch);
    ASSERT_EQ(findings.size(), 1u) << Texts(findings);
    EXPECT_EQ(findings[0].FText, "spectra of different lengths: 400 channels in 3 spectra, 380 to 390 in 2 spectra (c380, c390)");
    EXPECT_EQ(findings[0].FSpectra, (std::vector<std::size_t>{1, 3}));
}

// The measured LT spectra of 0.05 ns channels: a peak some ten channels wide at channel 23.
TEST(Checks, MeasuredLifetimeSpectra) {
    const std::filesystem::path dir = CORVALEN_SOURCE_DIR "/../shared/real-spectra";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << dir << " is absent";
    auto load = [&](std::int32_t fitWidth) {
        TNumerics numerics;
        numerics.FFitWidth = fitWidth;
        std::vector<std::unique_ptr<TSpectrum>> batch;
        for (int i = 1; i <= 5; ++i) {
            const std::string path = (dir / ("CPI_A_00" + std::to_string(i) + ".dat")).string();
            batch.push_back(std::make_unique<TSpectrum>(path, TFileKind::Text, 0, 0, numerics, SilentNotices()));
            TSpectrum& s = *batch.back();
            // The header's calibration and FWHM, as the LT reader states them.
            EXPECT_EQ(s.FMeasurement.FInputCalibration, 0.05);
            EXPECT_EQ(s.FMeasurement.FInputFwhm, 0.27);
        }
        return batch;
    };
    TCheckSettings settings;
    settings.FIncludeConstants = true;
    settings.FCalibration = "0.00637";
    settings.FFwhm = "0.3";

    // The default window: the maximum ten channels into the tail, and the checks say why.
    auto batch = load(FitWidth);
    for (const auto& s : batch) EXPECT_NEAR(s->FMaxPosition, 32.8, 0.1) << s->FName;
    auto findings = Check(batch, settings);
    ASSERT_NE(Find(findings, TCheck::WideFitWindow), nullptr) << Texts(findings);
    EXPECT_NE(Find(findings, TCheck::WideFitWindow)->FText.find("in 5 spectra"), std::string::npos);
    ASSERT_NE(Find(findings, TCheck::InputCalibration), nullptr) << Texts(findings);
    EXPECT_NE(Find(findings, TCheck::InputCalibration)->FText.find("which say 0.05"), std::string::npos);
    ASSERT_NE(Find(findings, TCheck::InputFwhm), nullptr) << Texts(findings);
    EXPECT_NE(Find(findings, TCheck::InputFwhm)->FText.find("which say 0.27"), std::string::npos);
    EXPECT_EQ(Find(findings, TCheck::NegativeCounts), nullptr);

    // Shifted to channel 30 with that window, the first channels go below zero.
    TNumerics numerics;
    for (const auto& s : batch) ShiftToChannel(*s, 30, numerics, SilentNotices());
    findings = Check(batch, settings);
    const TFinding* negative = Find(findings, TCheck::NegativeCounts);
    ASSERT_NE(negative, nullptr) << Texts(findings);
    EXPECT_NE(negative->FText.find("after the shift in 5 spectra"), std::string::npos) << negative->FText;

    // A window of about twice the FWHM: the maximum lies in the visible peak (its top channel is
    // 23, its half maximum reached at about 19.4 and 29.8; the tail draws the 17-point parabola
    // to about 25), and the window is no longer too wide.
    batch = load(16);
    for (const auto& s : batch) EXPECT_NEAR(s->FMaxPosition, 24.0, 1.5) << s->FName;
    settings.FFitWidth = 16;
    findings = Check(batch, settings);
    EXPECT_EQ(Find(findings, TCheck::WideFitWindow), nullptr) << Texts(findings);
    numerics.FFitWidth = 16;
    for (const auto& s : batch) ShiftToChannel(*s, 20, numerics, SilentNotices());
    EXPECT_EQ(Find(Check(batch, settings), TCheck::NegativeCounts), nullptr) << Texts(Check(batch, settings));
}

}  // namespace

// A maximum the search cannot vouch for is a finding, whatever the batch: each fault with the
// facts that show it, and none for a position set without a search (channel 0).
TEST(Checks, UntrustedMaximum) {
    struct TCase {
        double position;
        TMaximumSearch search;
        TMaximumFault fault;
        const char* says;
    } cases[] = {
        {200.2, {200, 150, 250, false, 400}, TMaximumFault::None, nullptr},
        {-1.0, {150, 150, 250, true, 400}, TMaximumFault::Marked, "the parabola of channel 150 has no vertex (-1)"},
        {-32.07, {12, 12, 300, false, 400}, TMaximumFault::OutsideData, "-32.07 lies outside the channels 1 to 400 (channel 12)"},
        {400.5, {400, 10, 400, false, 400}, TMaximumFault::OutsideData, "400.5 lies outside the channels 1 to 400"},
        {203.5, {201, 150, 250, false, 400}, TMaximumFault::FarFromChannel, "203.5 lies more than one channel from channel 201"},
        {12.4, {13, 13, 300, false, 400}, TMaximumFault::OutsideSearch,
         "12.4 lies outside the search from the steepest rise (channel 13) to the steepest fall (channel 300)"},
        {13.2, {13, 13, 2, false, 400}, TMaximumFault::OutsideSearch, "(channel 13) to the steepest fall (channel 2)"},
        {-5.0, {}, TMaximumFault::None, nullptr},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(JudgeMaximum(c.position, c.search), c.fault) << c.position;
        std::vector<std::unique_ptr<TSpectrum>> batch;
        batch.push_back(Peak("p", 400, 200, 15));
        batch[0]->FMaxPosition = c.position;
        batch[0]->FMaxSearch = c.search;
        const TFinding* f = nullptr;
        const auto findings = Check(batch);
        f = Find(findings, TCheck::UntrustedMaximum);
        if (!c.says) {
            EXPECT_EQ(f, nullptr) << Texts(findings);
            continue;
        }
        ASSERT_NE(f, nullptr) << c.position;
        EXPECT_EQ(f->FText.rfind("the maximum of 1 spectrum (p) cannot be trusted (p: ", 0), 0u) << f->FText;
        EXPECT_NE(f->FText.find(c.says), std::string::npos) << f->FText;
    }
}

// No fit width from 4 to 100 puts the maximum of a measured lifetime spectrum outside its peak
// (channels 18 to 30) without a finding: the untrusted maximum or the window wider than the peak.
TEST(Checks, EveryFitWidthOnMeasuredSpectraIsInThePeakOrFound) {
    const std::filesystem::path dir = CORVALEN_SOURCE_DIR "/../shared/real-spectra";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << dir << " is absent";
    for (int file = 1; file <= 5; ++file) {
        const std::string path = (dir / ("CPI_A_00" + std::to_string(file) + ".dat")).string();
        for (std::int32_t width = 4; width <= 100; width += 2) {
            TNumerics numerics;
            numerics.FFitWidth = width;
            std::vector<std::unique_ptr<TSpectrum>> batch;
            batch.push_back(std::make_unique<TSpectrum>(path, TFileKind::Text, 0, 0, numerics, SilentNotices()));
            const double m = batch[0]->FMaxPosition;
            if (m >= 18 && m <= 30) continue;
            TCheckSettings settings;
            settings.FFitWidth = width;
            const auto findings = Check(batch, settings);
            EXPECT_TRUE(Find(findings, TCheck::UntrustedMaximum) || Find(findings, TCheck::WideFitWindow))
                << path << " width " << width << ": " << m;
            // Below a window four times the peak's width only the maximum's own check speaks.
            if (width < 40) {
                EXPECT_NE(Find(findings, TCheck::UntrustedMaximum), nullptr) << width << ": " << m;
            }
        }
    }
}
