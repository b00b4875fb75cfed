// The binary reader on a file of arbitrary bytes with leading and trailing counts taken from
// the input, then the maximum search, the suggested range and a shift on what it read.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "core/Processing.h"
#include "core/TNumerics.h"

using namespace corvalen;
using namespace corvalen::fuzz;

namespace {

class CountingNotices : public TNotices {
public:
    void BinaryFileFailed(const std::string&) override { ++FFailures; }
    void FarVertex(const TSpectrum&) override {}
    int FFailures = 0;
};

const std::string& TempFile() {
    static const std::string path = WorkFolder() + "/spectrum.bin";
    return path;
}

std::int16_t Int16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    static TNumerics numerics;
    // Counts within +-32767 bytes keep the data region, and so the memory, small.
    const std::int32_t leading = Int16(data);
    const std::int32_t trailing = Int16(data + 2);
    const std::int32_t channel = Int16(data + 4);
    const std::string& path = TempFile();
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        Expect(file != nullptr, "open temporary file");
        std::fwrite(data + 6, 1, size - 6, file);
        std::fclose(file);
    }
    CountingNotices notices;
    TSpectrum spectrum;
    spectrum.LoadBinary(path, leading, trailing, notices);
    Expect(notices.FFailures <= 1, "one failure notice at most");
    Expect(spectrum.FData.Empty() || spectrum.FData[0] == 0.0, "element 0");
    ExpectFiniteData(spectrum);
    try {
        FindMaximum(spectrum, numerics);
    } catch (const CorvalenError& e) {
        ExpectMessage(e, {msg::InvalidOperation, msg::DivisionByZero, msg::Overflow});
    }
    try {
        const TChannelRange range = SuggestChannelRange(spectrum.FData);
        Expect(range.FFirstChannel >= 0 && range.FFirstChannel <= static_cast<std::int64_t>(spectrum.FData.Length()),
               "first channel in range");
    } catch (const CorvalenError& e) {
        ExpectMessage(e, {msg::InvalidOperation, msg::DivisionByZero, msg::Overflow});
    }
    try {
        ShiftToChannel(spectrum, channel, numerics, SilentNotices());
        ExpectFiniteData(spectrum);
    } catch (const CorvalenError& e) {
        ExpectMessage(e, {msg::InvalidOperation, msg::DivisionByZero, msg::Overflow, msg::ShiftedRight,
                          msg::ChannelBelowOne});
    }
    return 0;
}
