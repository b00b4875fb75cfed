// Whole runs at a lab's scale, each against its floor or its comparison measured in the same run,
// with the peak resident memory of the runs over the data as doubles:
//  - corvalen-batch --shift-to 200 --narrow-to 4001 --output over 10,000 text spectra of 16384
//    channels on every core, against a floor that reads the same files and converts every field
//    with std::from_chars (keeping the values, as the batch keeps its spectra), and writes the
//    same output bytes, on every core;
//  - the window's "Open spectra" of 5000 text spectra of 8192 channels (the command alone, the
//    file dialog answered by a script), against corvalen-batch --info on every core over the
//    same files;
//  - the peak memory of corvalen-batch --info over 300 text spectra of 8192 channels (its time
//    against numpy is BM_InfoAgainstNumpy).
// The data are generated into a temporary folder and removed afterwards. CORVALEN_BENCH_SCALE
// (a fraction, e.g. 0.01) shrinks the numbers of files for a quick look.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"

namespace {

using namespace corvalen::bench;
using Clock = std::chrono::steady_clock;

int Scaled(int count) {
    const char* scale = std::getenv("CORVALEN_BENCH_SCALE");
    const double f = scale ? std::atof(scale) : 1.0;
    return std::max(2, static_cast<int>(count * (f > 0 ? f : 1.0)));
}

double DoublesMb(int files, int channels) { return files * (channels + 1.0) * 8.0 / 1e6; }

std::string ReadAll(const std::string& path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    char buffer[1 << 16];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return bytes;
}

// Every field of the file that is a number, converted with std::from_chars alone.
std::size_t ConvertFields(const std::string& bytes, std::vector<double>& values) {
    values.clear();
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (p < end) {
        while (p < end && (*p == '\t' || *p == ' ' || *p == '\r' || *p == '\n')) ++p;
        const char* field = p;
        while (p < end && *p != '\t' && *p != ' ' && *p != '\r' && *p != '\n') ++p;
        double v = 0;
        if (field < p && std::from_chars(field, p, v).ptr == p) values.push_back(v);
    }
    return values.size();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return;
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// The floor: on every core, each input read and converted, its values kept in memory to the end
// (as the batch keeps every spectrum), and its output file written.
double Floor(const std::vector<std::string>& inputs, const std::vector<std::pair<std::string, std::string>>& outputs,
             const fs::path& folder) {
    std::atomic<std::size_t> next{0};
    std::vector<std::vector<double>> kept(inputs.size());
    const auto t0 = Clock::now();
    {
        std::vector<std::jthread> pool;
        for (unsigned t = 0; t < AllCores(); ++t) {
            pool.emplace_back([&] {
                std::vector<double> values;
                for (std::size_t i; (i = next.fetch_add(1)) < inputs.size();) {
                    ConvertFields(ReadAll(inputs[i]), values);
                    kept[i].assign(values.begin(), values.end());
                    if (i < outputs.size()) WriteBytes((folder / outputs[i].first).string(), outputs[i].second);
                }
            });
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    benchmark::DoNotOptimize(kept.data());
    return seconds;
}

void BM_ShiftNarrowOutputAgainstFloor(benchmark::State& state) {
    const int files = Scaled(10000), channels = 16384;
    TTempFolder root("scale-shift");
    const std::vector<std::string> inputs = WriteLtSpectra(root.FPath / "in", files, channels);
    std::vector<std::string> args = {CORVALEN_BATCH, "--shift-to", "200", "--narrow-to", "4001",
                                     "--no-sync", "--output", ""};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const fs::path out = root.FPath / "out", floor = root.FPath / "floor";
    Floor(inputs, {}, root.FPath);  // the inputs read once before, as for the runs
    // The same files read and fitted only (--info), for how much of the run the writing adds.
    std::vector<std::string> info = {CORVALEN_BATCH, "--info"};
    info.insert(info.end(), inputs.begin(), inputs.end());
    double batchSeconds = 0, floorSeconds = 0, infoSeconds = 0;
    long peakKb = 0;
    for (auto _ : state) {
        const TProcessRun infoRun = RunProcess(info);
        infoSeconds += infoRun.FSeconds;
        fs::remove_all(out);
        fs::remove_all(floor);
        fs::create_directories(floor);
        args[7] = out.string();
        const std::string errors = (root.FPath / "stderr.txt").string();
        const TProcessRun run = RunProcess(args, "/dev/null", errors);
        if (!run.FOk) {
            state.SkipWithError(("corvalen-batch failed: " + ReadAll(errors).substr(0, 300)).c_str());
            return;
        }
        std::vector<std::pair<std::string, std::string>> outputs;
        for (const auto& entry : fs::directory_iterator(out))
            outputs.emplace_back(entry.path().filename().string(), ReadAll(entry.path().string()));
        std::sort(outputs.begin(), outputs.end());
        const double floorRun = Floor(inputs, outputs, floor);
        batchSeconds += run.FSeconds;
        floorSeconds += floorRun;
        peakKb = std::max(peakKb, run.FPeakKb);
        state.SetIterationTime(run.FSeconds);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["files"] = files;
    state.counters["batch_ms"] = 1e3 * batchSeconds / n;
    state.counters["floor_ms"] = 1e3 * floorSeconds / n;
    state.counters["ratio"] = batchSeconds / floorSeconds;
    state.counters["info_ms"] = 1e3 * infoSeconds / n;
    state.counters["peak_MB"] = static_cast<double>(peakKb) / 1e3;
    state.counters["memory/data"] = static_cast<double>(peakKb) / 1e3 / DoublesMb(files, channels);
}
BENCHMARK(BM_ShiftNarrowOutputAgainstFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

#ifdef CORVALEN_WINDOW_OPEN
void BM_WindowOpenAgainstInfo(benchmark::State& state) {
    const int files = Scaled(5000), channels = 8192;
    TTempFolder root("scale-window");
    const std::vector<std::string> inputs = WriteLtSpectra(root.FPath, files, channels);
    const std::string list = (root.FPath / "files.list").string();
    {
        std::ofstream out(list);
        for (const auto& p : inputs) out << p << '\n';
    }
    std::vector<std::string> info = {CORVALEN_BATCH, "--info"};
    info.insert(info.end(), inputs.begin(), inputs.end());
    const std::string report = (root.FPath / "window.txt").string();
    RunProcess(info);  // the inputs read once before
    double infoSeconds = 0, windowSeconds = 0;
    long infoKb = 0, windowKb = 0;
    for (auto _ : state) {
        const TProcessRun batch = RunProcess(info);
        const TProcessRun window = RunProcess({CORVALEN_WINDOW_OPEN, list}, report);
        double seconds = 0;
        std::size_t listed = 0;
        long kb = 0;
        std::ifstream(report) >> seconds >> listed >> kb;
        if (!batch.FOk || !window.FOk || listed != inputs.size()) {
            state.SkipWithError("a run failed");
            return;
        }
        infoSeconds += batch.FSeconds;
        windowSeconds += seconds;
        infoKb = std::max(infoKb, batch.FPeakKb);
        windowKb = std::max(windowKb, window.FPeakKb);
        state.SetIterationTime(seconds);
    }
    // The window's own start (Qt, fonts, the main window) without any spectrum.
    const std::string empty = (root.FPath / "empty.list").string();
    std::ofstream(empty).flush();
    const TProcessRun idle = RunProcess({CORVALEN_WINDOW_OPEN, empty}, report);
    const auto n = static_cast<double>(state.iterations());
    const double data = DoublesMb(files, channels);
    state.counters["files"] = files;
    state.counters["window_open_ms"] = 1e3 * windowSeconds / n;
    state.counters["batch_info_ms"] = 1e3 * infoSeconds / n;
    state.counters["ratio"] = windowSeconds / infoSeconds;
    state.counters["window_peak_MB"] = static_cast<double>(windowKb) / 1e3;
    state.counters["window_idle_MB"] = static_cast<double>(idle.FPeakKb) / 1e3;
    state.counters["window_memory/data"] = static_cast<double>(windowKb) / 1e3 / data;
    state.counters["window_spectra_memory/data"] = static_cast<double>(windowKb - idle.FPeakKb) / 1e3 / data;
    state.counters["batch_memory/data"] = static_cast<double>(infoKb) / 1e3 / data;
}
BENCHMARK(BM_WindowOpenAgainstInfo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

void BM_InfoMemory(benchmark::State& state) {
    const int files = 300, channels = 8192;
    TTempFolder root("scale-info");
    const std::vector<std::string> inputs = WriteLtSpectra(root.FPath, files, channels);
    std::vector<std::string> info = {CORVALEN_BATCH, "--info"};
    info.insert(info.end(), inputs.begin(), inputs.end());
    const TProcessRun none = RunProcess({CORVALEN_BATCH, "--version"});
    long kb = 0;
    for (auto _ : state) {
        const TProcessRun run = RunProcess(info);
        if (!run.FOk) {
            state.SkipWithError("corvalen-batch failed");
            return;
        }
        kb = std::max(kb, run.FPeakKb);
        state.SetIterationTime(run.FSeconds);
    }
    const double data = DoublesMb(files, channels);
    state.counters["peak_MB"] = static_cast<double>(kb) / 1e3;
    state.counters["program_alone_MB"] = static_cast<double>(none.FPeakKb) / 1e3;
    state.counters["memory/data"] = static_cast<double>(kb) / 1e3 / data;
    state.counters["memory_over_program/data"] = static_cast<double>(kb - none.FPeakKb) / 1e3 / data;
}
BENCHMARK(BM_InfoMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
