// How well a batch's time zeros are found, against the Cramer-Rao bound of the same model:
// generated batches with known time zeros (a jitter of a few channels), the parabola's maxima
// and the template's time zeros, their spread about the truth, the template's reported
// uncertainty (and the parabola again with a fit width of about twice the FWHM, as the checks
// suggest for coarse channels), the error left by the interpolation on counts without noise, and the bias when
// the second lifetime's intensity changes across a batch.
//
// corvalen_bench_alignment [--csv file] [--spectra n]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "AlignmentModel.h"
#include "core/Alignment.h"
#include "core/TNumerics.h"
#include "core/TVect.h"

namespace {

using namespace corvalen;
using namespace corvalen::bench;

struct TBatch {
    std::vector<double> FTruth, FParabola, FTemplate, FSd, FCrb;
    std::vector<double> FParabolaFitted;  // with a fit width of about twice the FWHM
    std::vector<bool> FClear;
};

// A batch of spectra with time zeros 500 + U(-3, 3) channels; noise false gives the expected
// counts themselves. intensity2(k) sets the second lifetime's intensity of spectrum k.
template <class Intensity>
TBatch RunBatch(TLifetimeModel model, int spectra, bool noise, unsigned seed, Intensity intensity2) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> jitter(-3.0, 3.0);
    TBatch b;
    std::vector<TVect> data(static_cast<std::size_t>(spectra));
    for (int k = 0; k < spectra; ++k) {
        const double t0 = 500.0 + jitter(random);
        const double i2 = intensity2(k);
        model.FIntensities = {1.0 - i2, i2};
        std::vector<double> mu;
        ExpectedSpectrum(model, t0, mu);
        data[static_cast<std::size_t>(k)] = TVect(noise ? PoissonCounts(mu, random) : mu);
        b.FTruth.push_back(t0);
        b.FCrb.push_back(CramerRaoBound(model, t0));
    }
    std::vector<TPeakExcerpt> peaks(data.size());
    b.FParabola.resize(data.size());
    TNumerics numerics, fitted;
    fitted.FFitWidth = std::max(MinFitWidth, 2 * int(std::lround(model.FFwhmPs / model.FChannelPs)));
    for (std::size_t k = 0; k < data.size(); ++k) {
        b.FParabola[k] = MaximumOver(data[k], std::int64_t(ChannelCount(data[k])), numerics);
        b.FParabolaFitted.push_back(MaximumOver(data[k], std::int64_t(ChannelCount(data[k])), fitted));
        peaks[k] = ExcerptPeak(data[k], b.FParabola[k], model.FChannelPs / 1000.0);
    }
    const TTemplateAlignment a = AlignByTemplate(peaks, std::thread::hardware_concurrency());
    for (const auto& t : a.FTimeZeros) {
        b.FTemplate.push_back(t.FTimeZero);
        b.FSd.push_back(t.FTimeZeroSd);
        b.FClear.push_back(t.FClear);
    }
    return b;
}

// The spread about the truth once the batch's common offset is taken out.
double Spread(const std::vector<double>& estimate, const std::vector<double>& truth) {
    const std::size_t n = truth.size();
    double mean = 0;
    for (std::size_t k = 0; k < n; ++k) mean += estimate[k] - truth[k];
    mean /= double(n);
    double ss = 0;
    for (std::size_t k = 0; k < n; ++k) ss += std::pow(estimate[k] - truth[k] - mean, 2);
    return std::sqrt(ss / double(n - 1));
}

double MaxError(const std::vector<double>& estimate, const std::vector<double>& truth) {
    const std::size_t n = truth.size();
    double mean = 0;
    for (std::size_t k = 0; k < n; ++k) mean += estimate[k] - truth[k];
    mean /= double(n);
    double worst = 0;
    for (std::size_t k = 0; k < n; ++k) worst = std::max(worst, std::fabs(estimate[k] - truth[k] - mean));
    return worst;
}

double RootMeanSquare(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x * x;
    return std::sqrt(s / double(v.size()));
}

// The mean error of the last quarter of the batch minus that of the first quarter.
double EndsBias(const std::vector<double>& estimate, const std::vector<double>& truth) {
    const std::size_t n = truth.size(), q = n / 4;
    double first = 0, last = 0;
    for (std::size_t k = 0; k < q; ++k) first += estimate[k] - truth[k];
    for (std::size_t k = n - q; k < n; ++k) last += estimate[k] - truth[k];
    return (last - first) / double(q);
}

}  // namespace

int main(int argc, char** argv) {
    std::string csvPath;
    int spectra = 400;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--csv")) csvPath = argv[i + 1];
        if (!std::strcmp(argv[i], "--spectra")) spectra = std::atoi(argv[i + 1]);
    }
    std::FILE* csv = csvPath.empty() ? nullptr : std::fopen(csvPath.c_str(), "w");
    if (csv) std::fprintf(csv, "channel_ps,counts,crb,parabola,template,template_sd\n");

    std::printf("Spreads about the true time zero, channels (%d spectra a batch, time zeros 500 +- 3 channels,\n"
                "FWHM 250 ps, 165 ps 90 %% and 380 ps 10 %%, background 2 counts a channel):\n\n", spectra);
    std::printf("%8s %9s %9s %9s %6s %9s %6s %9s %6s %9s %7s %7s\n", "channel", "counts", "bound", "parabola", "x",
                "par 2FWHM", "x", "template", "x", "sd", "sd/spr", "unclear");
    for (double ps : {6.25, 25.0}) {
        for (double counts : {1e5, 5e5, 5e6}) {
            TLifetimeModel m;
            m.FChannelPs = ps;
            m.FCounts = counts;
            const TBatch b = RunBatch(m, spectra, true, 17u + unsigned(counts) + unsigned(ps * 4), [](int) { return 0.1; });
            const double crb = RootMeanSquare(b.FCrb);
            const double par = Spread(b.FParabola, b.FTruth), tem = Spread(b.FTemplate, b.FTruth);
            const double sd = RootMeanSquare(b.FSd);
            const long unclear = std::count(b.FClear.begin(), b.FClear.end(), false);
            const double fit = Spread(b.FParabolaFitted, b.FTruth);
            std::printf("%6.2fps %9.0f %9.5f %9.5f %6.2f %9.5f %6.2f %9.5f %6.3f %9.5f %7.3f %7ld\n", ps, counts, crb, par,
                        par / crb, fit, fit / crb, tem, tem / crb, sd, sd / tem, unclear);
            if (csv) std::fprintf(csv, "%g,%g,%.6g,%.6g,%.6g,%.6g\n", ps, counts, crb, par, tem, sd);
        }
    }

    std::printf("\nWithout noise (the interpolation's own error), channels:\n\n");
    std::printf("%8s %12s %12s %12s\n", "channel", "template rms", "template max", "bound 5e6");
    for (double ps : {6.25, 25.0}) {
        TLifetimeModel m;
        m.FChannelPs = ps;
        const TBatch b = RunBatch(m, 200, false, 5u, [](int) { return 0.1; });
        TLifetimeModel m6 = m;
        m6.FCounts = 5e6;
        std::printf("%6.2fps %12.2e %12.2e %12.5f\n", ps, Spread(b.FTemplate, b.FTruth), MaxError(b.FTemplate, b.FTruth),
                    CramerRaoBound(m6, 500.0));
    }

    std::printf("\nBias when the second lifetime's intensity goes from 10 %% to 30 %% across a batch\n"
                "(mean error at 30 %% minus at 10 %%, channels and ps; 5e5 counts):\n\n");
    std::printf("%8s %8s %12s %12s %12s %12s\n", "channel", "noise", "parabola", "ps", "template", "ps");
    for (double ps : {6.25, 25.0}) {
        for (bool noise : {false, true}) {
            TLifetimeModel m;
            m.FChannelPs = ps;
            const int n = spectra;
            const TBatch b = RunBatch(m, n, noise, 99u, [n](int k) { return k < n / 2 ? 0.1 : 0.3; });
            const double par = EndsBias(b.FParabola, b.FTruth), tem = EndsBias(b.FTemplate, b.FTruth);
            std::printf("%6.2fps %8s %12.5f %12.3f %12.5f %12.3f\n", ps, noise ? "yes" : "no", par, par * ps, tem, tem * ps);
        }
    }
    if (csv) std::fclose(csv);
    return 0;
}
