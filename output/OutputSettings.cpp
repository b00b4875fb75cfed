/*
 * Compares keys, supplies clock texts, applies the sum settings and translates the kinds of output
 * file to and from their names. The default date and time texts each read the local clock anew, so
 * two calls can straddle a change of second or day. Setting the sums changes the caller's settings
 * in place.
 */
#include "output/OutputSettings.h"

#include "output/DateTimeText.h"

#include <cstdio>
#include <ctime>

namespace corvalen {

namespace {
char FoldAscii(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::tm LocalNow() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    return parts;
}
}  // namespace

bool AsciiKeyEquals(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

std::string TOutputSettings::SpectrumLabel(std::size_t position) const {
    return FSpectrumLabel ? FSpectrumLabel(position) : std::string();
}

void SetSumGrouping(TOutputSettings& settings, std::int32_t groupSize,
                    const std::optional<std::string>& sumFileNameFormat) {
    // A size of 0 or less turns partial sums off. FSumGroups must be set before the template is
    // chosen, which reads it: without a given template or FAutoRecon, size 5 yields
    // "[R]_[C]_sum.txt" and size 0 "[R]_sum.txt".
    settings.FGroupsSize = groupSize;
    settings.FSumGroups = groupSize > 0;
    settings.FSumFileNameFormat =
        sumFileNameFormat ? *sumFileNameFormat
                          : SumFileNameFormatFor(settings.FSumGroups, settings.FAutoRecon);
}

std::string DefaultDateText() { return UserDateText(LocalNow()); }

std::string DefaultTimeText() { return UserTimeText(LocalNow()); }

const char* WriteAsName(TWriteAs kind) noexcept {
    switch (kind) {
        case TWriteAs::LT: return "lt";
        case TWriteAs::Palsfit: return "palsfit";
        case TWriteAs::TwoColumn: return "two-column";
        case TWriteAs::Csv: return "csv";
        case TWriteAs::Melt: return "melt";
    }
    return "lt";
}

std::optional<TWriteAs> WriteAsNamed(std::string_view name) noexcept {
    // The match is exact, so "CSV" finds nothing.
    for (const TWriteAs kind : WriteAsKinds)
        if (name == WriteAsName(kind)) return kind;
    return std::nullopt;
}

}  // namespace corvalen
