// Whole runs at a lab's scale, each program and each floor a process of its own (its start and
// its end measured as well), timed from outside with its peak resident memory, in rounds that
// take the runs in turn (each round in another order) so that a drift of the machine meets them
// all alike; the figures are the medians over the rounds.
//  - corvalen-batch --shift-to 200 --narrow-to 4001 --no-sync --output over 10,000 text spectra of
//    16384 channels on every core, against two floors on every core (bench/tools/floor.cpp): the
//    plain floor reads each file and converts every field with std::from_chars, keeps the values
//    and writes the same output bytes at once; the constrained floor does the same under the
//    rules the program writes by (nothing is seen before everything is read, then the files
//    appear in list order: unnamed files written ahead, linked in list order at the end);
//  - corvalen-batch --info over the same files, against the floor that reads and keeps alone;
//  - each floor once more letting each input's values go once it is done (":drop"), as the
//    program lets each spectrum's counts go once its output file is made;
//  - the peak memory of the shift run and of --info over 100,000 text spectra of 8192 channels;
//  - the window's "Open spectra" of 5000 text spectra of 8192 channels (the command alone, the
//    file dialog answered by a script), against corvalen-batch --info on every core over the
//    same files;
//  - the peak memory of corvalen-batch --info over 300 text spectra of 8192 channels (its time
//    against numpy is BM_InfoAgainstNumpy);
//  - the bytes the shift run and --info hold of each spectrum: their peak memory over 100,000
//    small spectra less that over 20,000, over the 80,000 spectra between (what does not grow
//    with the batch cancels).
// The data are generated into a temporary folder and removed afterwards. CORVALEN_BENCH_SCALE
// (a fraction, e.g. 0.01) shrinks the numbers of files for a quick look.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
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

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// The runs of one benchmark by name, each run's seconds and peak memory.
struct TRuns {
    std::map<std::string, std::vector<double>> FSeconds;
    std::map<std::string, long> FPeakKb;
    void Add(const std::string& name, const TProcessRun& run) {
        FSeconds[name].push_back(run.FSeconds);
        FPeakKb[name] = std::max(FPeakKb[name], run.FPeakKb);
    }
    double Ms(const std::string& name) { return 1e3 * Median(FSeconds[name]); }
    double Mb(const std::string& name) { return static_cast<double>(FPeakKb[name]) / 1e3; }
};

std::vector<std::string> BatchArgs(std::vector<std::string> options, const std::vector<std::string>& inputs) {
    options.insert(options.begin(), CORVALEN_BATCH);
    options.insert(options.end(), inputs.begin(), inputs.end());
    return options;
}

// The shift run and --info against their floors over the same files, in interleaved rounds.
void BM_ShiftNarrowOutputAgainstFloors(benchmark::State& state) {
    const int files = Scaled(10000), channels = 16384, rounds = 7;
    TTempFolder root("scale-shift");
    const std::vector<std::string> inputs = WriteLtSpectra(root.FPath / "in", files, channels);
    const fs::path out = root.FPath / "out";
    const std::vector<std::string> shift =
        BatchArgs({"--shift-to", "200", "--narrow-to", "4001", "--no-sync", "--output", out.string()}, inputs);
    const std::vector<std::string> info = BatchArgs({"--info"}, inputs);
    const std::string errors = (root.FPath / "stderr.txt").string();

    // One run beforehand: its files are the bytes the floors write, one after the other in one
    // file, and its inputs stay in the page cache for every run.
    if (!RunProcess(shift, "/dev/null", errors).FOk) {
        state.SkipWithError(("corvalen-batch failed: " + ReadAll(errors).substr(0, 300)).c_str());
        return;
    }
    std::vector<std::string> names;
    std::string last;  // the bytes of the last file
    for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> sorted = inputs;
    std::sort(sorted.begin(), sorted.end());
    if (names.size() != sorted.size()) {
        state.SkipWithError("the run wrote another number of files");
        return;
    }
    const std::string blob = (root.FPath / "outputs.bin").string(), writeList = (root.FPath / "write.list").string(),
                      readList = (root.FPath / "read.list").string();
    {
        std::ofstream bytes(blob, std::ios::binary), list(writeList), plainList(readList);
        std::size_t offset = 0;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string content = ReadAll((out / names[i]).string());
            bytes << content;
            if (i + 1 == names.size()) last = content;
            list << sorted[i] << '\t' << names[i] << '\t' << offset << '\t' << content.size() << '\n';
            plainList << sorted[i] << '\n';
            offset += content.size();
        }
    }
    const std::string jobs = std::to_string(AllCores());
    const fs::path floorOut = root.FPath / "floor";
    const std::vector<std::string> plain = {CORVALEN_BENCH_FLOOR, "plain", jobs, writeList, blob, floorOut.string()};
    const std::vector<std::string> constrained = {CORVALEN_BENCH_FLOOR, "constrained", jobs, writeList, blob,
                                                  floorOut.string()};
    const std::vector<std::string> readFloor = {CORVALEN_BENCH_FLOOR, "read", jobs, readList};
    // The same floors letting each input's values go once it is done.
    std::vector<std::string> plainDrop = plain, constrainedDrop = constrained, readDrop = readFloor;
    plainDrop[1] += ":drop";
    constrainedDrop[1] += ":drop";
    readDrop[1] += ":drop";

    TRuns runs;
    bool same = true;
    const std::vector<std::pair<std::string, const std::vector<std::string>*>> kinds = {
        {"batch", &shift},          {"plain", &plain}, {"constrained", &constrained},
        {"plain:drop", &plainDrop}, {"constrained:drop", &constrainedDrop},
        {"info", &info},            {"read", &readFloor}, {"read:drop", &readDrop}};
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t k = 0; k < kinds.size(); ++k) {
                const auto& [name, args] = kinds[(k + static_cast<std::size_t>(round)) % kinds.size()];
                fs::remove_all(out);
                fs::remove_all(floorOut);
                const TProcessRun run = RunProcess(*args, "/dev/null", errors);
                if (!run.FOk) {
                    state.SkipWithError((name + " failed: " + ReadAll(errors).substr(0, 300)).c_str());
                    return;
                }
                runs.Add(name, run);
                // The floor's files are the program's, byte for byte.
                if (round == 0 && name != "batch" && name != "info" && name.rfind("read", 0) != 0)
                    same = same && ReadAll((floorOut / names.back()).string()) == last;
            }
        }
        state.SetIterationTime(Median(runs.FSeconds["batch"]));
    }
    if (!same) state.SkipWithError("a floor wrote other bytes");
    state.counters["files"] = files;
    state.counters["batch_ms"] = runs.Ms("batch");
    state.counters["plain_floor_ms"] = runs.Ms("plain");
    state.counters["constrained_floor_ms"] = runs.Ms("constrained");
    state.counters["batch/plain"] = runs.Ms("batch") / runs.Ms("plain");
    state.counters["batch/constrained"] = runs.Ms("batch") / runs.Ms("constrained");
    state.counters["plain_drop_floor_ms"] = runs.Ms("plain:drop");
    state.counters["constrained_drop_floor_ms"] = runs.Ms("constrained:drop");
    state.counters["batch/plain_drop"] = runs.Ms("batch") / runs.Ms("plain:drop");
    state.counters["batch/constrained_drop"] = runs.Ms("batch") / runs.Ms("constrained:drop");
    state.counters["info_ms"] = runs.Ms("info");
    state.counters["read_floor_ms"] = runs.Ms("read");
    state.counters["read_drop_floor_ms"] = runs.Ms("read:drop");
    state.counters["info/read"] = runs.Ms("info") / runs.Ms("read");
    state.counters["info/read_drop"] = runs.Ms("info") / runs.Ms("read:drop");
    state.counters["batch_peak_MB"] = runs.Mb("batch");
    state.counters["plain_floor_peak_MB"] = runs.Mb("plain");
    state.counters["constrained_floor_peak_MB"] = runs.Mb("constrained");
    state.counters["drop_floors_peak_MB"] = std::max(runs.Mb("plain:drop"), runs.Mb("constrained:drop"));
    state.counters["info_peak_MB"] = runs.Mb("info");
    state.counters["read_floor_peak_MB"] = runs.Mb("read");
    state.counters["read_drop_floor_peak_MB"] = runs.Mb("read:drop");
}
BENCHMARK(BM_ShiftNarrowOutputAgainstFloors)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The peak memory of the shift run and of --info over 100,000 spectra of 8192 channels (4.9 GB
// of text, 6.6 GB as doubles). So many paths fit the arguments of a program only as short paths
// (the runs start in the data's folder) and with the stack limit raised, of which the kernel
// gives a quarter to the arguments.
void BM_ShiftMemoryAtScale(benchmark::State& state) {
    const int files = Scaled(100000), channels = 8192;
    TTempFolder root("scale-memory");
    std::vector<std::string> inputs = WriteLtSpectra(root.FPath / "in", files, channels);
    for (std::string& path : inputs) path = fs::relative(path, root.FPath).string();
    const fs::path out = root.FPath / "out";
    const std::vector<std::string> shift =
        BatchArgs({"--shift-to", "200", "--narrow-to", "4001", "--no-sync", "--output", "out"}, inputs);
    const std::vector<std::string> info = BatchArgs({"--info"}, inputs);
    const std::string errors = (root.FPath / "stderr.txt").string();
    rlimit stack{};
    ::getrlimit(RLIMIT_STACK, &stack);
    const rlimit before = stack;
    stack.rlim_cur = std::max<rlim_t>(stack.rlim_cur, std::min<rlim_t>(stack.rlim_max, rlim_t{64} << 20));
    ::setrlimit(RLIMIT_STACK, &stack);
    TRuns runs;
    for (auto _ : state) {
        for (const auto& [name, args] : {std::pair{"shift", &shift}, std::pair{"info", &info}}) {
            fs::remove_all(out);
            const TProcessRun run = RunProcess(*args, "/dev/null", errors, root.FPath.string());
            if (!run.FOk) {
                ::setrlimit(RLIMIT_STACK, &before);
                state.SkipWithError((std::string(name) + " failed: " + ReadAll(errors).substr(0, 300)).c_str());
                return;
            }
            runs.Add(name, run);
        }
        state.SetIterationTime(runs.FSeconds["shift"].back());
    }
    ::setrlimit(RLIMIT_STACK, &before);
    state.counters["files"] = files;
    state.counters["shift_ms"] = runs.Ms("shift");
    state.counters["shift_peak_MB"] = runs.Mb("shift");
    state.counters["info_ms"] = runs.Ms("info");
    state.counters["info_peak_MB"] = runs.Mb("info");
    state.counters["data_as_doubles_MB"] = DoublesMb(files, channels);
}
BENCHMARK(BM_ShiftMemoryAtScale)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// What a run holds of each spectrum, its counts gone: the peak memory of the shift run and of
// --info over 100,000 LT spectra of 256 channels (a peak near channel 100, shifted to channel 60
// and narrowed to 149 channels) less their peak over the first 20,000, divided by the 80,000
// spectra between. The paths come in a list (--files-from), as a lab's long batches do; each
// run is the median of three.
void BM_BytesPerSpectrum(benchmark::State& state) {
    const int many = Scaled(100000), few = std::max(1, many / 5), channels = 256;
    TTempFolder root("scale-bytes");
    const std::vector<std::string> inputs =
        WriteLtSpectra(root.FPath / "in", many, channels, TPeakShape{100.0, 0.37, 50, 144.0, 21.0, 54.0});
    const std::string manyList = (root.FPath / "many.list").string(), fewList = (root.FPath / "few.list").string();
    {
        std::ofstream all(manyList), part(fewList);
        for (int i = 0; i < many; ++i) {
            all << inputs[static_cast<std::size_t>(i)] << '\n';
            if (i < few) part << inputs[static_cast<std::size_t>(i)] << '\n';
        }
    }
    const fs::path out = root.FPath / "out";
    const std::string errors = (root.FPath / "stderr.txt").string();
    const auto args = [&](bool shift, const std::string& list) {
        std::vector<std::string> a = {CORVALEN_BATCH};
        if (shift)
            a.insert(a.end(), {"--shift-to", "60", "--narrow-to", "150", "--no-sync", "--output", out.string()});
        else
            a.push_back("--info");
        a.insert(a.end(), {"--files-from", list});
        return a;
    };
    std::map<std::string, std::vector<double>> kb;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            for (const bool shift : {true, false}) {
                for (const bool all : {false, true}) {
                    fs::remove_all(out);
                    const TProcessRun run = RunProcess(args(shift, all ? manyList : fewList), "/dev/null", errors);
                    if (!run.FOk) {
                        state.SkipWithError(("corvalen-batch failed: " + ReadAll(errors).substr(0, 300)).c_str());
                        return;
                    }
                    kb[std::string(shift ? "shift" : "info") + (all ? ":many" : ":few")].push_back(
                        static_cast<double>(run.FPeakKb));
                }
            }
        }
        state.SetIterationTime(1);
    }
    const auto perSpectrum = [&](const std::string& kind) {
        return (Median(kb[kind + ":many"]) - Median(kb[kind + ":few"])) * 1024.0 / (many - few);
    };
    state.counters["spectra"] = many;
    state.counters["shift_B/spectrum"] = perSpectrum("shift");
    state.counters["info_B/spectrum"] = perSpectrum("info");
    state.counters["shift_peak_MB"] = Median(kb["shift:many"]) / 1e3;
    state.counters["info_peak_MB"] = Median(kb["info:many"]) / 1e3;
}
BENCHMARK(BM_BytesPerSpectrum)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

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
