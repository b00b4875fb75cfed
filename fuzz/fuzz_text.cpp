// The text open over arbitrary bytes (every kind it recognises by content: .Chn, analyser
// export, .mca, two-column text, LT), then the maximum search on what it read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "core/TNumerics.h"

using namespace corvalen;
using namespace corvalen::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TNumerics numerics;  // one work object for the whole run, as in the programs
    TSpectrum spectrum;
    try {
        spectrum.LoadTextBytes(std::string_view(reinterpret_cast<const char*>(data), size), "in");
    } catch (const CorvalenError& e) {
        // A malformed file of a recognised kind names the file and the place; nothing is kept.
        const std::string_view m = e.what();
        if (m.substr(0, 6) != "\"in\": " && m.substr(0, 6) != "\"in\", ") ExpectMessage(e, {msg::NoNumbers});
        Expect(spectrum.FData.Empty() && spectrum.FHeader.empty() && spectrum.FOldTitle.empty(),
               "nothing kept of a failed read");
        return 0;
    }
    Expect(spectrum.FData.Length() >= 2 && spectrum.FData[0] == 0.0, "data length and element 0");
    Expect(spectrum.FHeader.size() <= 3, "at most three header lines");
    ExpectFiniteData(spectrum);
    const TMeasurement& m = spectrum.FMeasurement;
    for (const auto& t : {m.FLiveTime, m.FRealTime})
        Expect(!t || (std::isfinite(*t) && *t >= 0), "times finite and not negative");
    Expect(m.FStart.empty() || m.FStart.size() == 19, "start as ISO 8601 date and time");
    try {
        const double position = FindMaximum(spectrum, numerics);
        Expect(std::isfinite(position), "finite maximum");
    } catch (const CorvalenError& e) {
        ExpectMessage(e, {msg::InvalidOperation, msg::DivisionByZero, msg::Overflow});
    }
    return 0;
}
