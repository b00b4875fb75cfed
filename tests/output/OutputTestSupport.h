#pragma once
// Small fixtures shared by the output tests: a temporary directory, spectra built in memory,
// scripted answers to the save questions, and a write size limit for failing writes.
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "core/TSpectrum.h"
#include "output/OutputFile.h"
#include "output/SaveRun.h"

namespace corvalen::testing {

namespace fs = std::filesystem;

inline std::string ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

// A spectrum named name whose channels 1, 2, ... hold the given values (element 0 is 0).
inline std::unique_ptr<TSpectrum> MakeSpectrum(const std::string& name,
                                               std::initializer_list<double> channels,
                                               const std::string& oldTitle = {},
                                               std::vector<std::string> header = {}) {
    auto spectrum = std::make_unique<TSpectrum>();
    spectrum->FName = name;
    spectrum->FOldTitle = oldTitle;
    spectrum->FHeader = std::move(header);
    spectrum->FData.SetLength(channels.size() + 1);
    std::size_t i = 1;
    for (double value : channels) spectrum->FData[i++] = value;
    return spectrum;
}

// A spectrum whose channels 1..n hold 1..n.
inline std::unique_ptr<TSpectrum> Ramp(const std::string& name, std::size_t n) {
    auto spectrum = std::make_unique<TSpectrum>();
    spectrum->FName = name;
    spectrum->FData.SetLength(n + 1);
    for (std::size_t i = 1; i <= n; ++i) spectrum->FData[i] = static_cast<double>(i);
    return spectrum;
}

// "\t1\t2...": channels from..to of a ramp as one channel line; `tabAtEnd` adds the last tab.
inline std::string RampLine(std::size_t from, std::size_t to, bool tabAtEnd) {
    std::string line;
    for (std::size_t i = from; i <= to; ++i) line += "\t" + std::to_string(i);
    if (tabAtEnd) line += "\t";
    return line;
}

struct SpectrumList {
    std::vector<std::unique_ptr<TSpectrum>> owned;
    std::vector<TSpectrum*> list;
    TSpectrum* Add(std::unique_ptr<TSpectrum> spectrum) {
        list.push_back(spectrum.get());
        owned.push_back(std::move(spectrum));
        return list.back();
    }
};

class ScriptedQuestion : public TOverwriteQuestion {
public:
    std::deque<OverwriteAnswer> answers;
    std::vector<std::string> asked;
    OverwriteAnswer AskReplace(const std::string& path) override {
        asked.push_back(path);
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question for " << path;
            return OverwriteAnswer::Cancel;
        }
        const OverwriteAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Settings with fixed date and time texts.
inline TOutputSettings FixedSettings() {
    TOutputSettings settings;
    settings.FDateText = [] { return std::string("2024-05-06"); };
    settings.FTimeText = [] { return std::string("07:08:09"); };
    return settings;
}

// While alive, any file write of this process beyond `bytes` fails (EFBIG) instead of
// raising SIGXFSZ.
class WriteLimit {
public:
    explicit WriteLimit(rlim_t bytes) {
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &FOld);
        rlimit limit = FOld;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~WriteLimit() {
        ::setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};

}  // namespace corvalen::testing
