// The binary reader on a file of arbitrary bytes with leading and trailing counts taken from
// the input, then the maximum search, the suggested range and a shift on what it read; and the
// lean fit against the plain one on a peak whose counts the input disturbs, where the slope
// extremes come from bounds (fit width from the input too).
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

// A peak over a background, each count moved by a value of the data read (what they hold
// modulo 2^k, k from the channel value), and the lean fit's results against the plain fit's
// where the search reads them; then every slope.
void ExpectLeanFitOfPeak(const TVect& read, std::int32_t control) {
    const std::int64_t n = static_cast<std::int64_t>(read.Length()) - 1;
    if (n < 8 || n > 3000) return;
    const std::int32_t width = 4 + 2 * ((control & 0xff) % 16);
    const double modulus = std::ldexp(1.0, control >> 8 & 15);  // 1: no disturbance
    const double centre = 1 + static_cast<double>((control >> 12 & 7) * n) / 8.0;
    const bool ramps = (control & 0x8000) != 0;  // straight flanks: windows of equal slopes
    TVect data(static_cast<std::size_t>(n) + 1);
    for (std::int64_t i = 1; i <= n; ++i) {
        const double t = static_cast<double>(i) - centre;
        const double peak = ramps ? std::round(40 + 300 * std::max(0.0, static_cast<double>(n) / 4 - std::fabs(t)))
                                  : std::round(40 + 50000 * std::exp(-t * t / 32));
        data[static_cast<std::size_t>(i)] = peak + std::fmod(std::fabs(read[static_cast<std::size_t>(i)]), modulus);
    }
    const std::int32_t m = static_cast<std::int32_t>(n);
    static TNumerics lean;
    TNumerics plain;
    try {
        plain.FitPlain(m, width, data);
    } catch (const CorvalenError&) {
        return;
    }
    lean.FitLean(m, width, data);
    Expect(lean.FMaxSlopeIndex == plain.FMaxSlopeIndex && lean.FMinSlopeIndex == plain.FMinSlopeIndex,
           "lean fit: the plain fit's slope extremes");
    const std::size_t first = static_cast<std::size_t>(plain.FMaxSlopeIndex);
    const std::size_t last = static_cast<std::size_t>(std::max(plain.FMaxSlopeIndex, plain.FMinSlopeIndex));
    Expect(std::memcmp(lean.FOffset.Data() + first, plain.FOffset.Data() + first, 8 * (last - first + 1)) == 0,
           "lean fit: the plain fit's vertices in the search");
    Expect(std::memcmp(lean.Slopes(1, m) + 1, plain.FSlope.Data() + 1, 8 * static_cast<std::size_t>(m)) == 0,
           "lean fit: the plain fit's slopes");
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
    ExpectLeanFitOfPeak(spectrum.FData, channel);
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
