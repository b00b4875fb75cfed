#pragma once
// Small helpers of the core tests: a temporary directory and notices that are recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/CorvalenError.h"
#include "core/TSpectrum.h"

namespace corvalen::testing {

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        const auto base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            FPath = base / ("corvalen-core-" + std::to_string(rd()));
            if (std::filesystem::create_directory(FPath)) return;
        }
        throw std::runtime_error("no temporary directory");
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(FPath, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string Write(const std::string& name, std::string_view bytes) const {
        const auto path = FPath / name;
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    std::string Path(const std::string& name) const { return (FPath / name).string(); }

private:
    std::filesystem::path FPath;
};

class RecordingNotices : public TNotices {
public:
    void BinaryFileFailed(const std::string& fileName) override { FFailedFiles.push_back(fileName); }
    void FarVertex(const TSpectrum&) override { ++FFarVertexCount; }
    std::vector<std::string> FFailedFiles;
    int FFarVertexCount = 0;
};

// The message of the CorvalenError that f throws, or "" when it throws none.
template <typename F>
std::string ErrorOf(F&& f) {
    try {
        f();
    } catch (const CorvalenError& e) {
        return e.what();
    }
    return "";
}

}  // namespace corvalen::testing
