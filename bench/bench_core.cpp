// Speed of the maximum locator and of the text reader, each against its reference:
// the maximum search's lean fit against the full fit and the plain fit (every window sum added afresh), and the text
// reader against reading the same bytes and converting every field with std::from_chars alone.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/TNumerics.h"
#include "core/TSpectrum.h"

using namespace corvalen;

namespace {

// A lifetime spectrum: flat background, a sharp rise, an exponential decay, Poisson counts.
TVect LifetimeSpectrum(std::size_t channels) {
    std::mt19937_64 rng(7);
    TVect data(channels + 1);
    const double start = static_cast<double>(channels) * 0.15;
    for (std::size_t i = 1; i <= channels; ++i) {
        const double x = static_cast<double>(i) - start;
        const double rise = 0.5 * std::erfc(-x / 12.0);
        const double mean = 30 + 40000 * rise * std::exp(-std::max(x, 0.0) / (0.02 * static_cast<double>(channels)));
        data[i] = static_cast<double>(std::poisson_distribution<long>(mean)(rng));
    }
    return data;
}

// The maximum search on data that changed since its last fit (the lean fit), as after a read.
void FindMaximumProduction(benchmark::State& state) {
    TSpectrum spectrum;
    spectrum.FData = LifetimeSpectrum(static_cast<std::size_t>(state.range(0)));
    TNumerics numerics;
    for (auto _ : state) {
        benchmark::DoNotOptimize(spectrum.FData.Data());  // counts as a change: no fit is reused
        benchmark::DoNotOptimize(FindMaximum(spectrum, numerics));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same search over the full fit, which computes every vertex and tabulates the powers.
void FindMaximumFullFit(benchmark::State& state) {
    TSpectrum spectrum;
    spectrum.FData = LifetimeSpectrum(static_cast<std::size_t>(state.range(0)));
    const auto n = static_cast<std::int32_t>(state.range(0));
    TNumerics numerics;
    for (auto _ : state) {
        numerics.Fit(n, FitWidth, spectrum.FData);
        const std::int32_t k = ArgMin(numerics.FMaxSlopeIndex, numerics.FMinSlopeIndex, numerics.FDistance);
        benchmark::DoNotOptimize(k + numerics.FOffset[static_cast<std::size_t>(k)]);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void FindMaximumPlain(benchmark::State& state) {
    TSpectrum spectrum;
    spectrum.FData = LifetimeSpectrum(static_cast<std::size_t>(state.range(0)));
    const auto n = static_cast<std::int32_t>(state.range(0));
    TNumerics numerics;
    for (auto _ : state) {
        numerics.FitPlain(n, FitWidth, spectrum.FData);
        const std::int32_t k = ArgMin(numerics.FMaxSlopeIndex, numerics.FMinSlopeIndex, numerics.FDistance);
        benchmark::DoNotOptimize(k + numerics.FOffset[static_cast<std::size_t>(k)]);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The production fit with the vector code of plain x86-64 (no AVX2).
void FindMaximumProductionBaseX86(benchmark::State& state) {
    TNumerics::UseBaseVectorUnit(true);
    FindMaximumProduction(state);
    TNumerics::UseBaseVectorUnit(false);
}

BENCHMARK(FindMaximumProduction)->Arg(1024)->Arg(8192)->Arg(16384)->Arg(65536);
BENCHMARK(FindMaximumProductionBaseX86)->Arg(8192);
BENCHMARK(FindMaximumFullFit)->Arg(1024)->Arg(8192)->Arg(16384);
BENCHMARK(FindMaximumPlain)->Arg(1024)->Arg(8192)->Arg(16384)->Arg(65536);

// An LT text file: a title, three one-number lines, then the counts, perRow a line (tabs
// between them), CR LF.
class TextFile {
public:
    explicit TextFile(std::size_t channels, std::size_t perRow = 1) {
        FPath = std::filesystem::temp_directory_path() /
                ("corvalen-bench-" + std::to_string(std::random_device{}()) + ".dat");
        const TVect data = LifetimeSpectrum(channels);
        std::string text = "LT_description\r\n0.05\r\n-1.23457e+006\r\n0.27\r\n";
        for (std::size_t i = 1; i <= channels; ++i)
            text += std::to_string(static_cast<long>(data[i])) + (i % perRow == 0 || i == channels ? "\r\n" : "\t");
        std::ofstream(FPath, std::ios::binary) << text;
    }
    ~TextFile() {
        std::error_code ec;
        std::filesystem::remove(FPath, ec);
    }
    std::string Path() const { return FPath.string(); }

private:
    std::filesystem::path FPath;
};

std::string ReadBytes(const std::string& path) {
    std::string bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    char buffer[1 << 16];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, got);
    std::fclose(file);
    return bytes;
}

void LoadTextReader(benchmark::State& state, std::size_t perRow) {
    const TextFile file(static_cast<std::size_t>(state.range(0)), perRow);
    const std::string path = file.Path();
    for (auto _ : state) {
        TSpectrum spectrum;
        spectrum.LoadText(path);
        benchmark::DoNotOptimize(spectrum.FData.Data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The floor: the same bytes read the same way, every blank-separated field given to
// std::from_chars and nothing else done.
void LoadTextFromCharsFloor(benchmark::State& state, std::size_t perRow) {
    const TextFile file(static_cast<std::size_t>(state.range(0)), perRow);
    const std::string path = file.Path();
    for (auto _ : state) {
        const std::string bytes = ReadBytes(path);
        const char* p = bytes.data();
        const char* const end = p + bytes.size();
        double sum = 0;
        while (p < end) {
            if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') {
                ++p;
                continue;
            }
            double value = 0;
            const auto r = std::from_chars(p, end, value);
            if (r.ec == std::errc()) {
                sum += value;
                p = r.ptr;
            }
            while (p < end && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') ++p;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK_CAPTURE(LoadTextReader, lines, 1)->Arg(8192);
BENCHMARK_CAPTURE(LoadTextFromCharsFloor, lines, 1)->Arg(8192);
// Ten counts a row, as many acquisition programs write them.
BENCHMARK_CAPTURE(LoadTextReader, rows, 10)->Arg(8192);
BENCHMARK_CAPTURE(LoadTextFromCharsFloor, rows, 10)->Arg(8192);

}  // namespace
