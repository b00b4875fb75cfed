// Template alignment: time zeros by likelihood over a shift of the batch's own sum.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/Alignment.h"
#include "core/TNumerics.h"
#include "core/TVect.h"

namespace corvalen {
namespace {

// Expected counts of a Gaussian prompt (sigma channels) convolved with one decay (tau channels),
// integrated over each channel of n, time zero t0, on a flat background.
std::vector<double> LifetimePeak(int n, double t0, double counts, double sigma = 17.0, double tau = 26.0,
                                 double background = 2.0) {
    const auto cdf = [&](double x) {
        const double z = x / sigma, u = z - sigma / tau;
        const double gauss = 0.5 * std::erfc(-z / std::sqrt(2.0));
        // exp(-x/tau + sigma^2/2tau^2) Phi(u) without overflow: both forms agree where u < 0.
        const double tail = u < 0 ? 0.5 * std::exp(-0.5 * z * z + u * u / 2.0) * std::erfc(-u / std::sqrt(2.0))
                                  : std::exp(-x / tau + 0.5 * sigma * sigma / (tau * tau)) * 0.5 * std::erfc(-u / std::sqrt(2.0));
        return gauss - tail;
    };
    std::vector<double> mu(static_cast<std::size_t>(n) + 1, 0.0);
    for (int i = 1; i <= n; ++i) mu[i] = counts * (cdf(i + 0.5 - t0) - cdf(i - 0.5 - t0)) + background;
    return mu;
}

std::vector<TPeakExcerpt> Excerpts(const std::vector<std::vector<double>>& spectra,
                                   std::optional<double> channelWidth = 0.00625) {
    TNumerics numerics;
    std::vector<TPeakExcerpt> peaks;
    for (const auto& s : spectra) {
        const TVect data(s);
        peaks.push_back(ExcerptPeak(data, MaximumOver(data, std::int64_t(ChannelCount(data)), numerics), channelWidth));
    }
    return peaks;
}

// Without noise the time zeros differ as the true ones do, far below the counts' own limit
// (about 0.01 channel at 5e6 counts): the interpolation of the reference costs no precision.
TEST(TemplateAlignment, ExpectedCountsGiveTheTrueDifferences) {
    const std::vector<double> truth = {300.0, 300.37, 301.5, 298.81, 299.93, 302.24};
    std::vector<std::vector<double>> spectra;
    for (double t0 : truth) spectra.push_back(LifetimePeak(900, t0, 5e5));
    const auto peaks = Excerpts(spectra);
    const TTemplateAlignment a = AlignByTemplate(peaks, 1);
    ASSERT_EQ(a.FTimeZeros.size(), truth.size());
    for (std::size_t k = 1; k < truth.size(); ++k) {
        EXPECT_TRUE(a.FTimeZeros[k].FClear);
        EXPECT_NEAR(a.FTimeZeros[k].FTimeZero - a.FTimeZeros[0].FTimeZero, truth[k] - truth[0], 2e-4) << k;
    }
    // The offset makes time zero plus offset the maximum on average.
    double mean = 0;
    for (std::size_t k = 0; k < truth.size(); ++k) mean += peaks[k].FMaxPosition - a.FTimeZeros[k].FTimeZero - a.FCommonOffset;
    EXPECT_NEAR(mean, 0.0, 1e-9);
    // The reference is as wide as each spectrum: nothing blurred it.
    EXPECT_NEAR(a.FReferenceFwhm, *HalfHeightWidth(spectra[0]), 0.05);
}

// With Poisson counts: the spread about the truth beats the parabola's clearly, and the reported
// uncertainties describe it (errors over uncertainties near one); the threads change no bit.
TEST(TemplateAlignment, PoissonCountsSpreadAsReported) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> jitter(-3.0, 3.0);
    std::vector<double> truth;
    std::vector<std::vector<double>> spectra;
    for (int k = 0; k < 60; ++k) {
        truth.push_back(400.0 + jitter(random));
        auto mu = LifetimePeak(1000, truth.back(), 5e5);
        for (std::size_t i = 1; i < mu.size(); ++i) mu[i] = double(std::poisson_distribution<long>(mu[i])(random));
        spectra.push_back(std::move(mu));
    }
    const auto peaks = Excerpts(spectra);
    const TTemplateAlignment a = AlignByTemplate(peaks, 1);
    const auto spread = [&](auto estimate) {
        double mean = 0, ss = 0;
        for (std::size_t k = 0; k < truth.size(); ++k) mean += estimate(k) - truth[k];
        mean /= double(truth.size());
        for (std::size_t k = 0; k < truth.size(); ++k) ss += std::pow(estimate(k) - truth[k] - mean, 2);
        return std::sqrt(ss / double(truth.size() - 1));
    };
    const double templ = spread([&](std::size_t k) { return a.FTimeZeros[k].FTimeZero; });
    const double parab = spread([&](std::size_t k) { return peaks[k].FMaxPosition; });
    EXPECT_LT(templ, 0.75 * parab);
    double sd2 = 0;
    for (const auto& t : a.FTimeZeros) {
        EXPECT_TRUE(t.FClear);
        sd2 += t.FTimeZeroSd * t.FTimeZeroSd;
    }
    const double sd = std::sqrt(sd2 / double(truth.size()));
    EXPECT_GT(sd / templ, 0.75);
    EXPECT_LT(sd / templ, 1.3);

    const TTemplateAlignment threaded = AlignByTemplate(peaks, 4);
    for (std::size_t k = 0; k < truth.size(); ++k) {
        EXPECT_EQ(threaded.FTimeZeros[k].FTimeZero, a.FTimeZeros[k].FTimeZero);
        EXPECT_EQ(threaded.FTimeZeros[k].FTimeZeroSd, a.FTimeZeros[k].FTimeZeroSd);
    }
}

// Batches that would be aligned badly are refused, naming the spectrum.
TEST(TemplateAlignment, RefusesWhatItCannotAlign) {
    const auto good = LifetimePeak(900, 300.0, 5e5);
    struct TCase {
        const char* FName;
        std::vector<TPeakExcerpt> FPeaks;
        std::string FStart;
        std::optional<std::size_t> FIndex;
    };
    std::vector<TPeakExcerpt> widths = Excerpts({good, good, LifetimePeak(900, 301.0, 5e5)});
    widths[2].FChannelWidth = 0.025;
    std::vector<TPeakExcerpt> binned = Excerpts({good, LifetimePeak(900, 301.0, 5e5)}, std::nullopt);
    binned[1].FBinning = 2;
    std::vector<TCase> cases = {
        {"one spectrum", Excerpts({good}), "Template alignment needs at least two spectra", std::nullopt},
        {"channel widths", widths, "Spectra of different channel widths cannot be aligned by template: 0.00625 ns and 0.025 ns", 2},
        {"binnings", binned, "Spectra of different channel widths cannot be aligned by template: binned by 1 and by 2", 1},
        {"few counts", Excerpts({good, LifetimePeak(900, 300.2, 900.0, 17, 26, 0.5)}), "Too few counts in the peak to align by template: ", 1},
        {"no peak", Excerpts({std::vector<double>(900, 5.0), good}), "No peak to align by template", 0},
        {"peak at the end", Excerpts({good, LifetimePeak(900, 850.0, 5e5)}), "The peak lies too near the end of the data", 1},
    };
    for (const auto& c : cases) {
        try {
            AlignByTemplate(c.FPeaks, 1);
            ADD_FAILURE() << c.FName << ": not refused";
        } catch (const TAlignmentRefusal& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.FStart, 0), 0u) << c.FName << ": " << e.what();
            EXPECT_EQ(e.FIndex, c.FIndex) << c.FName;
        }
    }
    // Unknown channel widths pass.
    std::vector<TPeakExcerpt> unknown = Excerpts({good, LifetimePeak(900, 301.0, 5e5)});
    unknown[1].FChannelWidth.reset();
    EXPECT_NO_THROW(AlignByTemplate(unknown, 1));
}

// A spectrum whose peak is far wider than the batch's has no clear time zero over the batch's
// peak; the others are aligned as ever.
TEST(TemplateAlignment, AShapeUnlikeTheBatchHasNoClearOptimum) {
    std::vector<std::vector<double>> spectra;
    for (double t0 : {300.0, 300.4, 299.7, 300.9}) spectra.push_back(LifetimePeak(1400, t0, 5e5));
    spectra.push_back(LifetimePeak(1400, 300.2, 5e5, 170.0, 26.0));
    const TTemplateAlignment a = AlignByTemplate(Excerpts(spectra), 1);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_TRUE(a.FTimeZeros[k].FClear) << k;
    EXPECT_FALSE(a.FTimeZeros[4].FClear);
    EXPECT_EQ(UnclearTimeZeroText({{"a", "b", "c", "d", "e"}}, std::vector<std::size_t>{4}),
              "1 spectrum has no clear time zero (the template's likelihood has no clear optimum): e");
}

TEST(TemplateAlignment, NamesRoundTrip) {
    for (auto a : {TAlignment::Parabola, TAlignment::Template}) EXPECT_EQ(AlignmentByName(AlignmentName(a)), a);
    EXPECT_FALSE(AlignmentByName("gauss"));
}

}  // namespace
}  // namespace corvalen
