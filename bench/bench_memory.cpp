// Peak memory of corvalen-batch --info over ten LT text inputs of 10^7 channels at the default
// jobs, against their size: the files in flight are bounded by their estimated work memory
// (FileWorkMemory, within WorkMemoryShare of the available memory), and each holds its counts
// as doubles and the lean maximum search's three arrays (24 bytes a channel) while it is read
// and fitted. One file and one job are shown beside it for the bytes a channel.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "core/FileWorkers.h"

namespace {

namespace fs = std::filesystem;
using namespace corvalen::bench;

constexpr int Files = 10;
constexpr int Channels = 10'000'000;

void BM_InfoPeakMemoryOfLongInputs(benchmark::State& state) {
    TTempFolder root("memory");
    const std::vector<std::string> inputs = WriteLtSpectra(root.FPath, Files, Channels);
    double inputMb = 0;
    for (const auto& p : inputs) inputMb += static_cast<double>(fs::file_size(p)) / 1e6;
    const auto run = [&](std::vector<std::string> args, std::size_t files) {
        args.insert(args.begin(), CORVALEN_BATCH);
        args.insert(args.end(), inputs.begin(), inputs.begin() + static_cast<std::ptrdiff_t>(files));
        return RunProcess(args);
    };
    long allKb = 0, oneJobKb = 0, oneFileKb = 0;
    double seconds = 0;
    for (auto _ : state) {
        const TProcessRun all = run({"--info"}, Files);
        const TProcessRun oneJob = run({"--info", "--jobs", "1"}, Files);
        const TProcessRun oneFile = run({"--info"}, 1);
        if (!all.FOk || !oneJob.FOk || !oneFile.FOk) {
            state.SkipWithError("corvalen-batch failed");
            return;
        }
        allKb = std::max(allKb, all.FPeakKb);
        oneJobKb = std::max(oneJobKb, oneJob.FPeakKb);
        oneFileKb = std::max(oneFileKb, oneFile.FPeakKb);
        seconds += all.FSeconds;
        state.SetIterationTime(all.FSeconds);
    }
    state.counters["input_MB"] = inputMb;
    state.counters["peak_MB"] = static_cast<double>(allKb) / 1e3;
    state.counters["peak/input"] = static_cast<double>(allKb) / 1e3 / inputMb;
    state.counters["budget_MB"] = static_cast<double>(corvalen::WorkMemoryBudget()) / 1e6;
    state.counters["one_job_peak_MB"] = static_cast<double>(oneJobKb) / 1e3;
    state.counters["one_file_B/channel"] = static_cast<double>(oneFileKb) * 1e3 / Channels;
    state.counters["seconds"] = seconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_InfoPeakMemoryOfLongInputs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
