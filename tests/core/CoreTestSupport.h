#pragma once
// Small helpers of the core tests: a temporary directory and notices that are recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/CorvalenError.h"
#include "TestSupport.h"
#include "core/TSpectrum.h"

namespace corvalen::testing {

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
