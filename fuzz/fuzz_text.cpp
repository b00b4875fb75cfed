// The text open over arbitrary bytes (every kind it recognises by content: .Chn, analyser
// export, .mca, two-column text, LT), then what is made of what it read: the maximum search lands
// inside the channels (or the checks say it does not), a trailing blank line changes neither
// the kind nor the counts, and the LT file written from the spectrum reads back to the same
// channels, header lines and title.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "core/Checks.h"
#include "core/TNumerics.h"
#include "output/OutputFile.h"
#include "output/OutputSettings.h"
#include "output/PlanChecks.h"
#include "output/SaveRun.h"

using namespace corvalen;
using namespace corvalen::fuzz;

namespace {

// The same bytes with a blank line after them read as the same kind with the same counts.
// Bytes that open as a .Chn header does (the 16-bit value -1) are left out: that kind is told by
// its layout and length, so added bytes make another file of it.
void ExpectSameUnderBlankLine(std::string_view bytes, const TSpectrum& read) {
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFF') return;
    const std::string lineEnd = bytes.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    std::string longer(bytes);
    if (!longer.empty() && longer.back() != '\n') longer += lineEnd;
    longer += lineEnd;
    TSpectrum again;
    try {
        again.LoadTextBytes(longer, "in");
    } catch (const CorvalenError&) {
        Expect(false, "a blank line makes a text unreadable");
    }
    Expect(again.FMeasurement.FFormat == read.FMeasurement.FFormat,
           "a blank line changes the kind found");
    Expect(again.FData.Length() == read.FData.Length(), "a blank line changes the channels");
    for (std::size_t i = 0; i < read.FData.Length(); ++i)
        Expect(again.FData[i] == read.FData[i], "a blank line changes a count");
}

// Whether the plan refuses the lines of the spectrum's LT file (a character that breaks a line
// or is no text): such a file is never written.
bool RefusedInPlan(const TSpectrum& spectrum) {
    if (!ForbiddenInLine(spectrum.FOldTitle).empty()) return true;
    for (const std::string& line : spectrum.FHeader)
        if (!ForbiddenInLine(line).empty()) return true;
    return false;
}

// The LT file of the spectrum (its old title and header lines kept) reads back to the same
// rounded channels, header lines and title.
void ExpectLtRoundTrip(TSpectrum& spectrum) {
    TOutputSettings settings;
    settings.FIncludeConstants = false;
    if (RefusedInPlan(spectrum)) return;
    TSpectrum* const list[] = {&spectrum};
    const bool told = !CheckReadBack(list, TSaveMode::Spectra, settings, std::nullopt).empty();
    std::vector<std::string> lines;
    try {
        BuildFileLines(spectrum, lines, false, 0, settings);
    } catch (const CorvalenError& e) {
        ExpectMessage(e, {msg::InvalidOperation});  // a count beyond 64-bit integers
        return;
    }
    const std::string file = JoinFileLines(lines);
    // The file reads back the same, or the checks' read-back finding says it would not.
    TSpectrum back;
    bool same = true;
    try {
        back.LoadTextBytes(file, "lt");
    } catch (const CorvalenError& e) {
        if (!told) std::fprintf(stderr, "the LT file does not read back: %s\n", e.what());
        same = false;
    }
    same = same && back.FMeasurement.FFormat == TFormat::LT && back.FOldTitle == spectrum.FOldTitle &&
           back.FHeader == spectrum.FHeader && back.FData.Length() == spectrum.FData.Length();
    for (std::size_t i = 1; same && i < spectrum.FData.Length(); ++i) {
        const double written = std::nearbyint(spectrum.FData[i]);
        // Counts of 10^15 and more are written with 15 significant digits.
        const double tolerance = std::fabs(written) >= 1e15 ? std::fabs(written) * 1e-14 : 0.0;
        same = std::fabs(back.FData[i] - written) <= tolerance;
    }
    Expect(same || told, "LT round trip: read back otherwise, and no finding says so");
    // A file that begins with the bytes FF FF is told of whether or not its size makes it one
    // the reader takes for a .Chn file.
    const bool chnStart = file.size() >= 2 && file[0] == '\xff' && file[1] == '\xff';
    Expect(!same || !told || chnStart, "LT round trip: a finding for a file that reads back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TNumerics numerics;  // one work object for the whole run, as in the programs
    TSpectrum spectrum;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        spectrum.LoadTextBytes(bytes, "in");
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
        const TMaximumFound found = LocateMaximum(spectrum, numerics);
        Expect(std::isfinite(found.FPosition), "finite maximum");
        Expect(found.FPosition == FindMaximum(spectrum, numerics), "one maximum for one search");
        // A maximum outside the channels is told by the checks.
        const auto channels = static_cast<double>(ChannelCount(spectrum.FData));
        if (found.FPosition < 1.0 || found.FPosition > channels) {
            spectrum.FMaxPosition = found.FPosition;
            spectrum.FMaxSearch = found.FSearch;
            const TSpectrumFacts facts[] = {MeasureSpectrum(spectrum)};
            bool told = false;
            for (const TFinding& f : CheckFacts(facts, TCheckSettings{}, [&](std::size_t) { return spectrum.FName; }))
                told = told || f.FCheck == TCheck::UntrustedMaximum;
            Expect(told, "a maximum outside the channels is a finding");
        }
    } catch (const CorvalenError& e) {
        ExpectMessage(e, {msg::InvalidOperation, msg::DivisionByZero, msg::Overflow});
    }
    ExpectSameUnderBlankLine(bytes, spectrum);
    ExpectLtRoundTrip(spectrum);
    return 0;
}
