#pragma once
// Helpers of the whole-program benchmarks: LT-style text spectra generated into a temporary
// folder, and programs started as processes with their wall time and peak resident memory.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace corvalen::bench {

namespace fs = std::filesystem;

inline unsigned AllCores() { return std::max(1u, std::thread::hardware_concurrency()); }

// A folder under the system's temporary folder, removed with its contents at the end.
struct TTempFolder {
    fs::path FPath;
    explicit TTempFolder(const std::string& name)
        : FPath(fs::temp_directory_path() / ("corvalen-bench-" + name + "-" + std::to_string(::getpid()))) {
        fs::create_directories(FPath);
    }
    ~TTempFolder() {
        std::error_code ec;
        fs::remove_all(FPath, ec);
    }
};

// The peak of the generated spectra: spectrum f peaks at FCentre + FStep (f % FRepeat), a
// Gaussian rise of variance FRiseVariance and two exponential tails.
struct TPeakShape {
    double FCentre = 1800.0;
    double FStep = 0.37;
    int FRepeat = 1000;
    double FRiseVariance = 16.0;
    double FTail = 7.0;
    double FLongTail = 18.0;
};

// `count` LT spectra of `channels` channels in folder (a title, three header lines, ten counts a
// row): a lifetime peak near channel 1800 + 0.37 f on a background, with a little noise. Written
// on every core. Returns the paths in order.
inline std::vector<std::string> WriteLtSpectra(const fs::path& folder, int count, int channels,
                                               const TPeakShape& peak = {}) {
    fs::create_directories(folder);
    std::vector<std::string> paths(static_cast<std::size_t>(count));
    for (int f = 0; f < count; ++f)
        paths[static_cast<std::size_t>(f)] = (folder / ("run" + std::to_string(100000 + f) + ".txt")).string();
    std::atomic<int> next{0};
    const auto work = [&] {
        std::string text;
        for (int f; (f = next.fetch_add(1)) < count;) {
            text = "Sample " + std::to_string(f) + ", 295 K\r\n0.025\r\n" + std::to_string(f) + "\r\n0.26\r\n";
            const double t0 = peak.FCentre + peak.FStep * (f % peak.FRepeat);
            unsigned noise = 2463534242u + static_cast<unsigned>(f);
            char digits[24];
            for (int k = 1; k <= channels; ++k) {
                const double t = k - t0;
                const double shape = t < 0 ? std::exp(-0.5 * t * t / peak.FRiseVariance)
                                           : 0.85 * std::exp(-t / peak.FTail) + 0.15 * std::exp(-t / peak.FLongTail);
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                const long value = std::lround(25.0 + 60000.0 * shape) + static_cast<long>(noise % 9);
                text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
                text += k % 10 == 0 || k == channels ? "\r\n" : "\t";
            }
            std::ofstream(paths[static_cast<std::size_t>(f)], std::ios::binary) << text;
        }
    };
    std::vector<std::jthread> pool;
    for (unsigned t = 0; t < AllCores(); ++t) pool.emplace_back(work);
    return paths;
}

struct TProcessRun {
    double FSeconds = 0;
    long FPeakKb = 0;  // peak resident memory of the process
    bool FOk = false;
};

// Runs argv[0] with argv through corvalen_bench_peak, stdout to stdoutPath and stderr to
// stderrPath ("" keeps them): its wall time and its own peak resident memory.
// workingDir: the folder it runs in ("" keeps this process's).
inline TProcessRun RunProcess(const std::vector<std::string>& args, const std::string& stdoutPath = "/dev/null",
                              const std::string& stderrPath = "/dev/null", const std::string& workingDir = "") {
    const std::string report = (fs::temp_directory_path() /
                                ("corvalen-bench-peak-" + std::to_string(::getpid()) + ".txt")).string();
    std::vector<std::string> all = {CORVALEN_BENCH_PEAK, report};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (const auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!stdoutPath.empty())
        posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!stderrPath.empty())
        posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    TProcessRun run;
    pid_t pid = 0;
    const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) return run;
    int status = 0;
    ::waitpid(pid, &status, 0);
    int exitStatus = -1;
    std::ifstream(report) >> run.FSeconds >> run.FPeakKb >> exitStatus;
    std::error_code ec;
    fs::remove(report, ec);
    run.FOk = WIFEXITED(status) && WEXITSTATUS(status) == 0 && exitStatus == 0;
    return run;
}

}  // namespace corvalen::bench
