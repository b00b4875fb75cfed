// Writing a batch: 1000 spectra of 8192 channels written by corvalen-batch's output stage (file
// names from the template, the output layer's lines laid out on the jobs' threads, temporary file,
// flush to the disk unless --no-sync, and rename) against the floor
// of plain std::ofstream writes of the same bytes prepared in memory. Both run alternately in
// every iteration; the counters give the two times and their ratio. The whole program (reading
// and fitting binary acquisitions, then writing) is measured against the same floor as well.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/Batch.h"
#include "cli/BatchOptions.h"
#include "cli/BatchSave.h"
#include "core/TSpectrum.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int SpectrumCount = 1000;
constexpr int Channels = 8192;

struct TWriteBatch {
    fs::path FRoot;
    std::vector<std::unique_ptr<corvalen::TSpectrum>> FOwned;
    std::vector<corvalen::TSpectrum*> FSpectra;
    std::vector<std::string> FPaths;
    corvalen::cli::TBatchOptions FOptions;

    TWriteBatch() {
        FRoot = fs::temp_directory_path() / ("corvalen-bench-write-" + std::to_string(::getpid()));
        fs::create_directories(FRoot);
        // Counts of a lifetime spectrum: a sharp rise, an exponential tail, a flat background.
        for (int s = 0; s < SpectrumCount; ++s) {
            auto spectrum = std::make_unique<corvalen::TSpectrum>();
            spectrum->FName = "spectrum" + std::to_string(s);
            spectrum->FOldTitle = "bench " + std::to_string(s);
            spectrum->FData.SetLength(Channels + 1);
            const double t0 = 400.0 + 0.01 * s;
            for (int k = 1; k <= Channels; ++k) {
                const double t = k - t0;
                const double peak = t < 0 ? std::exp(-0.5 * t * t / 25.0)
                                          : std::exp(-t / 60.0) * 0.8 + std::exp(-t / 400.0) * 0.2;
                spectrum->FData[static_cast<std::size_t>(k)] =
                    std::round(30.0 + 90000.0 * peak + (k * 7919 + s * 104729) % 13);
            }
            spectrum->FMaxPosition = t0;
            FSpectra.push_back(spectrum.get());
            FOwned.push_back(std::move(spectrum));
            FPaths.push_back("spectrum" + std::to_string(s) + ".txt");
        }
        FOptions.FOutputDir = (FRoot / "batch").string();
        FOptions.FOverwrite = corvalen::cli::TOverwriteMode::Yes;
    }
    ~TWriteBatch() {
        std::error_code ec;
        fs::remove_all(FRoot, ec);
    }
};

TWriteBatch& Batch() {
    static TWriteBatch batch;
    return batch;
}

// The floor: the prepared files written by plain std::ofstream into dir.
void WriteFloor(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& prepared) {
    for (const auto& [name, content] : prepared) {
        std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
}

// state.range(0): 0 writes into an empty directory every time, 1 replaces the files of the
// previous iteration (the batch then renames over existing files, the floor truncates them).
// state.range(1): 0 the program's default of a job for every hardware thread, 1 one job (as
// the window saves). state.range(2): 1 each file flushed to the disk before its rename and the
// folder at the end (the default of both programs), 0 as with --no-sync.
void BM_WriteBatchAgainstFloor(benchmark::State& state) {
    const bool replace = state.range(0) != 0;
    TWriteBatch& b = Batch();
    b.FOptions.FJobs = state.range(1) == 1 ? 1 : std::max(1u, std::thread::hardware_concurrency());
    b.FOptions.FNoSync = state.range(2) == 0;
    std::istringstream in;
    std::ostringstream err;

    // The bytes of every file, taken from one run of the output stage.
    std::vector<std::pair<std::string, std::string>> prepared;
    {
        corvalen::TSaveReport report;
        corvalen::cli::SaveBatchOutput(
            b.FOptions, b.FSpectra, b.FPaths, in, err, report,
            [&](const corvalen::TFileEvent& e, std::string_view content) {
                prepared.emplace_back(e.FFileName, std::string(content));
            });
    }
    const fs::path floorDir = b.FRoot / "floor";
    fs::create_directories(floorDir);
    std::size_t bytes = 0;
    for (const auto& p : prepared) bytes += p.second.size();

    double pipelineSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        if (!replace) {
            fs::remove_all(*b.FOptions.FOutputDir);
            fs::remove_all(floorDir);
            fs::create_directories(floorDir);
        }
        const auto t0 = Clock::now();
        corvalen::TSaveReport report;
        err.str("");
        corvalen::cli::SaveBatchOutput(b.FOptions, b.FSpectra, b.FPaths, in, err, report);
        const auto t1 = Clock::now();
        WriteFloor(floorDir, prepared);
        const auto t2 = Clock::now();
        const double pipeline = std::chrono::duration<double>(t1 - t0).count();
        pipelineSeconds += pipeline;
        floorSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(pipeline);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["batch_ms"] = 1e3 * pipelineSeconds / n;
    state.counters["floor_ms"] = 1e3 * floorSeconds / n;
    state.counters["ratio"] = pipelineSeconds / floorSeconds;
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_WriteBatchAgainstFloor)
    ->ArgNames({"replace", "jobs", "sync"})
    ->Args({0, 0, 1})
    ->Args({1, 0, 1})
    ->Args({0, 1, 1})
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({0, 1, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// The whole program as a process: 1000 binary acquisitions read, fitted (every core) and written
// as LT files into an empty directory (--no-sync, as the floor does not flush either), against the
// same floor.
void BM_WholeBatchRunAgainstFloor(benchmark::State& state) {
    TWriteBatch& b = Batch();
    const fs::path inputs = b.FRoot / "inputs";
    std::string command = std::string("'") + CORVALEN_BATCH + "' --binary --output '" +
                          (b.FRoot / "whole").string() + "' --no-sync";
    if (!fs::exists(inputs)) {
        fs::create_directories(inputs);
        for (std::size_t s = 0; s < b.FSpectra.size(); ++s) {
            std::string bytes;
            const corvalen::TVect& data = b.FSpectra[s]->FData;
            for (std::size_t k = 1; k < data.Length(); ++k) {
                const auto v = static_cast<std::uint32_t>(data[k]);
                for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
            }
            std::ofstream((inputs / b.FPaths[s]).string(), std::ios::binary) << bytes;
        }
    }
    for (const auto& p : b.FPaths) command += " '" + (inputs / p).string() + "'";
    command += " 2>/dev/null";

    // The floor: the bytes the program writes, prepared in memory.
    const fs::path whole = b.FRoot / "whole";
    fs::remove_all(whole);
    if (std::system(command.c_str()) != 0) {
        state.SkipWithError("corvalen-batch failed");
        return;
    }
    std::vector<std::pair<std::string, std::string>> prepared;
    std::size_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(whole)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        prepared.emplace_back(entry.path().filename().string(), content.str());
        bytes += prepared.back().second.size();
    }
    const fs::path floorDir = b.FRoot / "floor-whole";

    double runSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        fs::remove_all(whole);
        fs::remove_all(floorDir);
        fs::create_directories(floorDir);
        const auto t0 = Clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("corvalen-batch failed");
            return;
        }
        const auto t1 = Clock::now();
        WriteFloor(floorDir, prepared);
        const auto t2 = Clock::now();
        const double run = std::chrono::duration<double>(t1 - t0).count();
        runSeconds += run;
        floorSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(run);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["program_ms"] = 1e3 * runSeconds / n;
    state.counters["floor_ms"] = 1e3 * floorSeconds / n;
    state.counters["ratio"] = runSeconds / floorSeconds;
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_WholeBatchRunAgainstFloor)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
