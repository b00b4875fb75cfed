// corvalen-batch --align template --info against the default --info over 10,000 text spectra of
// 16384 channels on every core (CORVALEN_BENCH_SCALE shrinks the number of files), both started
// as processes over the same files; and the core's template alignment alone over the peaks of
// that many spectra. The precision of the alignment is corvalen_bench_alignment's.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

#include "BenchSupport.h"
#include "alignment/AlignmentModel.h"
#include "core/Alignment.h"
#include "core/TNumerics.h"

namespace {

using namespace corvalen;
using namespace corvalen::bench;

int Scaled(int count) {
    const char* scale = std::getenv("CORVALEN_BENCH_SCALE");
    const double f = scale ? std::atof(scale) : 1.0;
    return std::max(2, static_cast<int>(count * (f > 0 ? f : 1.0)));
}

void BM_TemplateInfoAgainstInfo(benchmark::State& state) {
    const int files = Scaled(10000), channels = 16384;
    TTempFolder root("align-info");
    const std::vector<std::string> inputs = WriteLtSpectra(root.FPath, files, channels);
    std::vector<std::string> info = {CORVALEN_BATCH, "--info"};
    info.insert(info.end(), inputs.begin(), inputs.end());
    std::vector<std::string> aligned = {CORVALEN_BATCH, "--info", "--align", "template"};
    aligned.insert(aligned.end(), inputs.begin(), inputs.end());
    RunProcess(info);  // the inputs read once before
    double infoSeconds = 0, alignedSeconds = 0;
    long infoKb = 0, alignedKb = 0;
    for (auto _ : state) {
        const TProcessRun plain = RunProcess(info);
        const TProcessRun byTemplate = RunProcess(aligned);
        if (!plain.FOk || !byTemplate.FOk) {
            state.SkipWithError("a run failed");
            return;
        }
        infoSeconds += plain.FSeconds;
        alignedSeconds += byTemplate.FSeconds;
        infoKb = std::max(infoKb, plain.FPeakKb);
        alignedKb = std::max(alignedKb, byTemplate.FPeakKb);
        state.SetIterationTime(byTemplate.FSeconds);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["files"] = files;
    state.counters["info_ms"] = 1e3 * infoSeconds / n;
    state.counters["template_info_ms"] = 1e3 * alignedSeconds / n;
    state.counters["ratio"] = alignedSeconds / infoSeconds;
    state.counters["info_peak_MB"] = static_cast<double>(infoKb) / 1e3;
    state.counters["template_peak_MB"] = static_cast<double>(alignedKb) / 1e3;
}
BENCHMARK(BM_TemplateInfoAgainstInfo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The alignment alone (the references, every likelihood fit) over the peaks of generated
// lifetime spectra of 6.25 ps channels, on every core.
void BM_AlignByTemplate(benchmark::State& state) {
    const int spectra = static_cast<int>(state.range(0));
    TLifetimeModel model;
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> jitter(-3.0, 3.0);
    std::vector<TPeakExcerpt> peaks;
    TNumerics numerics;
    for (int k = 0; k < spectra; ++k) {
        std::vector<double> mu;
        ExpectedSpectrum(model, 500.0 + jitter(random), mu);
        const TVect data(PoissonCounts(mu, random));
        peaks.push_back(ExcerptPeak(data, MaximumOver(data, std::int64_t(ChannelCount(data)), numerics), 0.00625));
    }
    int passes = 0;
    for (auto _ : state) {
        const TTemplateAlignment a = AlignByTemplate(peaks, AllCores());
        passes = a.FPasses;
        benchmark::DoNotOptimize(a.FTimeZeros.data());
    }
    state.counters["references"] = passes;
    state.counters["per_spectrum_us"] =
        benchmark::Counter(double(spectra), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AlignByTemplate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
