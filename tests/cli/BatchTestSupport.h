#pragma once
// Fixtures of the batch program's tests: a temporary directory, spectrum files built in the test,
// and runs of the batch pipeline in-process and as the real executable.
#include <stdlib.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "cli/Batch.h"

namespace corvalen::testing {

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file of dir (not recursive) by name, with its bytes; empty when dir is missing.
inline std::map<std::string, std::string> DirectoryFiles(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    if (!std::filesystem::exists(dir)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        files[entry.path().filename().string()] = ReadBytes(entry.path().string());
    }
    return files;
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Counts of a Gaussian peak over a constant background, channels 1..channels (index 0 unused).
inline std::vector<long> PeakCounts(int channels, double centre, double sigma, double height,
                                    double background) {
    std::vector<long> counts(static_cast<std::size_t>(channels) + 1, 0);
    for (int k = 1; k <= channels; ++k) {
        const double d = (k - centre) / sigma;
        counts[static_cast<std::size_t>(k)] =
            std::lround(background + height * std::exp(-0.5 * d * d));
    }
    return counts;
}

// An LT-style text file: optional title line, one-number header lines, then rows of ten counts
// (channels 1..), CR LF line ends.
inline std::string TextSpectrum(const std::vector<long>& counts, const std::string& title = "",
                                const std::vector<std::string>& header = {}) {
    std::string text;
    if (!title.empty()) text += title + "\r\n";
    for (const auto& h : header) text += h + "\r\n";
    for (std::size_t k = 1; k < counts.size(); ++k) {
        text += std::to_string(counts[k]);
        text += (k % 10 == 0 || k + 1 == counts.size()) ? "\r\n" : "\t";
    }
    return text;
}

// A binary file: `leading` bytes of 0xAA, the counts (channels 1..) as 32-bit little-endian
// integers, `trailing` bytes of 0xBB.
inline std::string BinarySpectrum(const std::vector<long>& counts, int leading = 0,
                                  int trailing = 0) {
    std::string bytes(static_cast<std::size_t>(leading), '\xAA');
    for (std::size_t k = 1; k < counts.size(); ++k) {
        const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(counts[k]));
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
    }
    bytes.append(static_cast<std::size_t>(trailing), '\xBB');
    return bytes;
}

struct TBatchResult {
    int FStatus = -1;
    std::string FOut;
    std::string FErr;
};

// The pipeline in-process, stdin given as text (not a terminal).
inline TBatchResult Batch(const std::vector<std::string>& args, const std::string& input = "") {
    std::ostringstream out, err;
    std::istringstream in(input);
    TBatchResult r;
    r.FStatus = cli::RunBatch(args, out, err, in, false);
    r.FOut = out.str();
    r.FErr = err.str();
    return r;
}

inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

// The real executable, stdin from /dev/null, stdout and stderr captured in files of dir.
inline TBatchResult RunExecutable(const std::vector<std::string>& args, const TempDir& dir) {
    std::string command = ShellQuote(CORVALEN_BATCH);
    for (const auto& a : args) command += " " + ShellQuote(a);
    const std::string outPath = dir.File("exe.stdout");
    const std::string errPath = dir.File("exe.stderr");
    command += " </dev/null >" + ShellQuote(outPath) + " 2>" + ShellQuote(errPath);
    const int status = std::system(command.c_str());
    TBatchResult r;
    r.FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.FOut = ReadBytes(outPath);
    r.FErr = ReadBytes(errPath);
    return r;
}

// The lines of stderr that the checks wrote ("corvalen-batch: check: ..."), and the others.
inline std::string CheckLines(const std::string& err, bool checks = true) {
    std::istringstream in(err);
    std::string kept;
    for (std::string line; std::getline(in, line);)
        if ((line.rfind("corvalen-batch: check: ", 0) == 0) == checks) kept += line + "\n";
    return kept;
}
inline std::string WithoutCheckLines(const std::string& err) { return CheckLines(err, false); }

inline std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

}  // namespace corvalen::testing
