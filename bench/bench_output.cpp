// Writing one output file of 8192 channels through WriteSpectrumFile (lines, temporary file,
// rename) against writing the same bytes with a plain std::ofstream.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/TSpectrum.h"
#include "output/OutputFile.h"

namespace {

using namespace corvalen;

// Answers at once without any input, so a file name that comes round again cannot stall the
// benchmark.
struct AlwaysReplace : TOverwriteQuestion {
    OverwriteAnswer AskReplace(const std::string&) override { return OverwriteAnswer::YesToAll; }
};

struct OutputDir {
    std::string path;
    OutputDir() {
        // mkdtemp replaces the X characters in place, so path then holds the real folder name. An
        // empty path marks failure and keeps the destructor from removing anything.
        path = (std::filesystem::temp_directory_path() / "corvalen-bench-XXXXXX").string();
        if (!::mkdtemp(path.data())) path.clear();
    }
    ~OutputDir() {
        // The overload taking an error_code reports failures through it instead of throwing a
        // filesystem error out of the destructor.
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

TSpectrum Spectrum8192() {
    TSpectrum spectrum;
    spectrum.FName = "bench";
    // One element more than the channels, because they are numbered from 1 and the loop leaves
    // index 0 alone.
    spectrum.FData.SetLength(8193);
    // Repeatable values below 100000, so at most five digits: channel 1 gets 7919, channel 13 gets
    // 102947 % 100000 = 2947.
    for (std::size_t i = 1; i <= 8192; ++i)
        spectrum.FData[i] = static_cast<double>((i * 7919) % 100000);
    return spectrum;
}

void BM_WriteSpectrumFile(benchmark::State& state) {
    OutputDir dir;
    const TSpectrum spectrum = Spectrum8192();
    const TOutputSettings settings;
    AlwaysReplace question;
    OverwriteAnswer answer = OverwriteAnswer::YesToAll;
    std::size_t n = 0;
    for (auto _ : state) {
        // Names cycle from f0 to f999, so the folder holds at most 1000 outputs and later
        // iterations replace existing files.
        const auto event = WriteSpectrumFile(spectrum, dir.path, "f" + std::to_string(n++ % 1000),
                                             answer, 0, settings, question);
        benchmark::DoNotOptimize(event.FBytes);
    }
}
BENCHMARK(BM_WriteSpectrumFile);

// The bytes are built before the loop, so only opening, writing and closing are timed; the
// stream's destructor flushes and closes within each iteration.
void BM_OfstreamFloor(benchmark::State& state) {
    OutputDir dir;
    std::vector<std::string> lines;
    BuildFileLines(Spectrum8192(), lines, false, 0, TOutputSettings());
    const std::string bytes = JoinFileLines(lines);
    std::size_t n = 0;
    for (auto _ : state) {
        std::ofstream file(dir.path + "/f" + std::to_string(n++ % 1000), std::ios::binary);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}
BENCHMARK(BM_OfstreamFloor);

}  // namespace
