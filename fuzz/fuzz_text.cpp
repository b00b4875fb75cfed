// The text reader over arbitrary bytes, then the maximum search on what it read.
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
        spectrum.LoadTextBytes(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const CorvalenError& e) {
        // A malformed analyser export names itself (no file name here) and the line.
        if (std::string_view(e.what()).substr(0, 17) != "Analyser export: " &&
            std::string_view(e.what()).substr(0, 17) != "Analyser export, ")
            ExpectMessage(e, {msg::NoNumbers});
        return 0;
    }
    Expect(spectrum.FData.Length() >= 2 && spectrum.FData[0] == 0.0, "data length and element 0");
    Expect(spectrum.FHeader.size() <= 3, "at most three header lines");
    ExpectFiniteData(spectrum);
    try {
        const double position = FindMaximum(spectrum, numerics);
        Expect(std::isfinite(position), "finite maximum");
    } catch (const CorvalenError& e) {
        ExpectMessage(e, {msg::InvalidOperation, msg::DivisionByZero, msg::Overflow});
    }
    return 0;
}
