// corvalen-batch --info over 300 LT-style text spectra of 8192 channels: one job against every
// core, in-process; and the whole program against bench/numpy_fit.py, a straightforward numpy
// script that reads the same files and runs the same fit vectorised, as ratios in one run.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "cli/Batch.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int FileCount = 300;
constexpr int Channels = 8192;

// FRoot must stay declared before FFiles: members are initialised in declaration order, and FFiles
// is written into FRoot.FPath.
struct TInfoBatch {
    corvalen::bench::TTempFolder FRoot{"jobs"};
    std::vector<std::string> FFiles = corvalen::bench::WriteLtSpectra(FRoot.FPath, FileCount, Channels);
};

// The files are generated on the first call and shared by both benchmarks until the program exits.
// Each benchmark calls this before its timed loop, so generation is not measured.
TInfoBatch& Files() {
    static TInfoBatch batch;
    return batch;
}

using corvalen::bench::AllCores;

std::vector<std::string> InfoArgs(unsigned jobs) {
    std::vector<std::string> args = {"--info", "--jobs", std::to_string(jobs)};
    const auto& files = Files().FFiles;
    args.insert(args.end(), files.begin(), files.end());
    return args;
}

// state.range(0): jobs, 0 for every core.
void BM_InfoInProcess(benchmark::State& state) {
    // The argument 0 is resolved here, so the "jobs" counter shows the real number of cores rather
    // than 0.
    const unsigned jobs = state.range(0) == 0 ? AllCores() : static_cast<unsigned>(state.range(0));
    const auto args = InfoArgs(jobs);
    std::istringstream in;
    for (auto _ : state) {
        std::ostringstream out, err;
        if (corvalen::cli::RunBatch(args, out, err, in) != 0) {
            state.SkipWithError("corvalen-batch failed");
            return;
        }
        benchmark::DoNotOptimize(out.str().data());
    }
    state.counters["jobs"] = jobs;
    // kIsRate divides the total by the elapsed time, which is wall time here: 10 iterations in 2 s
    // give 300 * 10 / 2 = 1500 spectra/s.
    state.counters["spectra/s"] = benchmark::Counter(
        static_cast<double>(FileCount) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}
// Real time is needed because the default clock counts only the CPU time of the benchmark's own
// thread, not of other threads doing the work.
BENCHMARK(BM_InfoInProcess)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// Inside single quotes the shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Wall time of a shell command, the shell's own start included. A negative result marks failure,
// as a steady clock never yields one; the exit status is meaningful only once WIFEXITED holds.
double TimeCommand(const std::string& command) {
    const auto t0 = Clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1.0;
}

// Expects one JSON object on each line and keeps the line order, which the comparison by index
// relies on. A blank or malformed line throws.
std::vector<double> MaxPositions(const std::string& path) {
    std::vector<double> positions;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        positions.push_back(nlohmann::json::parse(line)["max_position"].get<double>());
    }
    return positions;
}

// The whole programs, started as processes, on the same files.
void BM_InfoAgainstNumpy(benchmark::State& state) {
    const TInfoBatch& b = Files();
    std::string files;
    for (const auto& f : b.FFiles) files += " " + Quote(f);
    const std::string batchOut = (b.FRoot.FPath / "batch.jsonl").string();
    const std::string numpyOut = (b.FRoot.FPath / "numpy.jsonl").string();
    const std::string batch = Quote(CORVALEN_BATCH) + " --info --jobs ";
    const std::string numpy =
        "/usr/bin/python3 " + Quote(std::string(CORVALEN_SOURCE_DIR) + "/bench/numpy_fit.py") +
        files + " >" + Quote(numpyOut);

    double one = 0, all = 0, py = 0;
    for (auto _ : state) {
        // Both batch runs redirect to the same file, so the maxima compared after the loop come
        // from the last run on all cores.
        const double t1 = TimeCommand(batch + "1" + files + " >" + Quote(batchOut));
        const double tn =
            TimeCommand(batch + std::to_string(AllCores()) + files + " >" + Quote(batchOut));
        const double tp = TimeCommand(numpy);
        if (t1 < 0 || tn < 0 || tp < 0) {
            state.SkipWithError("a command failed");
            return;
        }
        one += t1;
        all += tn;
        py += tp;
        // Only the run on all cores counts as the benchmark's time; the other two appear in the
        // counters.
        state.SetIterationTime(tn);
    }
    const auto ours = MaxPositions(batchOut);
    const auto theirs = MaxPositions(numpyOut);
    std::size_t agreeing = 0;
    // Results are paired by position, so both programs must print in the order of their arguments.
    // Lines beyond the shorter output count as not agreeing.
    for (std::size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i) {
        agreeing += std::fabs(ours[i] - theirs[i]) <= 1e-6 ? 1 : 0;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["one_job_ms"] = 1e3 * one / n;
    state.counters["all_cores_ms"] = 1e3 * all / n;
    state.counters["numpy_ms"] = 1e3 * py / n;
    // Both sums cover the same iterations, so the ratio needs no division by n.
    state.counters["numpy/one_job"] = py / one;
    state.counters["numpy/all_cores"] = py / all;
    state.counters["maxima_agreeing"] = static_cast<double>(agreeing);
}
BENCHMARK(BM_InfoAgainstNumpy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
