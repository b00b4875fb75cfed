#pragma once
// What the output operations read from the main window's fields, as plain values. The window
// fills it from its controls before each call; the batch program from its options.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/KeyCompare.h"

namespace corvalen {

// Gives a text anew on every call (the current date or time in the user's formats).
using TTextSource = std::function<std::string()>;

// Folds ASCII letters only; every other byte must match exactly.
bool AsciiKeyEquals(std::string_view a, std::string_view b) noexcept;

// The local date and time now in the user's formats (output/DateTimeText.h); every program
// takes these unless a test gives its own source.
std::string DefaultDateText();
std::string DefaultTimeText();

inline constexpr const char* DefaultSumFileNameFormat = "[R]_sum.txt";
inline constexpr const char* GroupSumFileNameFormat = "[R]_[C]_sum.txt";

// The sum-file-name template that a click on "Groups" or "Recognize names" puts in place.
inline const char* SumFileNameFormatFor(bool sumGroups, bool recognizeNames) {
    return sumGroups || recognizeNames ? GroupSumFileNameFormat : DefaultSumFileNameFormat;
}

// The ranges of the root length and of the members per partial sum.
inline constexpr std::int32_t MinRootLength = 1;
inline constexpr std::int32_t MaxRootLength = 200;
inline constexpr std::int32_t MinGroupSize = 0;
inline constexpr std::int32_t MaxGroupSize = 200;

struct TOutputSettings;

// The kind of file a save writes ("Write as"): LT text (the default), PALSfit spectra files,
// two-column text, CSV, or the plain rows of MELT.
enum class TWriteAs { LT, Palsfit, TwoColumn, Csv, Melt };
// "lt", "palsfit", "two-column", "csv", "melt".
const char* WriteAsName(TWriteAs kind) noexcept;
// The kind of one of those names; nothing for any other text.
std::optional<TWriteAs> WriteAsNamed(std::string_view name) noexcept;
// The names in the order of TWriteAs.
inline constexpr TWriteAs WriteAsKinds[] = {TWriteAs::LT, TWriteAs::Palsfit, TWriteAs::TwoColumn,
                                            TWriteAs::Csv, TWriteAs::Melt};

// The sums as a front end without the window's controls states them: a group size (a partial sum
// after every groupSize members; 0 sums whole groups) and a sum-file-name template, when none is
// given the one that goes with the grouping (SumFileNameFormatFor). FAutoRecon is read as it is.
void SetSumGrouping(TOutputSettings& settings, std::int32_t groupSize,
                    const std::optional<std::string>& sumFileNameFormat);

struct TOutputSettings {
    // Header of the output files.
    bool FIncludeConstants = true;             // IncludeConstantsCB
    std::string FTitleFormat = "[N] [KV]";     // TitleFormatTxt
    std::string FKeyInit = "1";                // KeyInitTxt, parsed when used
    std::string FKeyStep = "1";                // KeyStepTxt, parsed when used
    std::string FCalibration = "0.00637";      // text of calibrationCB, written verbatim
    std::string FFwhm = "0.3";                 // FwhmTxt, written verbatim
    // Each spectrum's own calibration and FWHM where its file states them (an LT input's header
    // lines, as written there), the two above for the others.
    bool FConstantsFromInput = false;

    // File names.
    std::string FFileNameFormat = "[N]_mod.txt";             // FileNameFormatTxt
    std::string FSumFileNameFormat = DefaultSumFileNameFormat;  // SumFileNameFormatTxt

    // Sums.
    bool FSumGroups = false;        // sumGroupsCB: cut groups into partial sums
    std::int32_t FGroupsSize = 0;   // groupsSizeSE: members per partial sum, 0 = whole group
    bool FAutoRecon = false;        // autoReconCB: group by name root
    std::int32_t FRootLength = 5;   // rootLengthSE

    // Key values by the order opened: the place each saved spectrum had when it was opened (from
    // 0), which then numbers its counter and key value in titles, file names and the written
    // header in place of its place in the list now. Empty (the default): the list positions.
    std::vector<std::size_t> FKeyIndices;
    // The index n of the spectrum at a list position.
    std::size_t KeyIndex(std::size_t position) const {
        return position < FKeyIndices.size() ? FKeyIndices[position] : position;
    }
    // The kind of file written.
    TWriteAs FWriteAs = TWriteAs::LT;

    // Writing: each file is flushed to the disk before its rename, the folder once at the end.
    bool FSync = true;

    // Clock texts. Empty sources mean DefaultDateText / DefaultTimeText.
    TTextSource FDateText;          // user's short date format
    TTextSource FTimeText;          // user's long time format
    // How messages name the spectrum at a position of the saved list (the batch: its input
    // file); empty: the save names it by its FName.
    std::function<std::string(std::size_t)> FSpectrumLabel;

    std::string DateText() const { return FDateText ? FDateText() : DefaultDateText(); }
    std::string TimeText() const { return FTimeText ? FTimeText() : DefaultTimeText(); }
    std::string SpectrumLabel(std::size_t position) const;
    bool KeysEqual(std::string_view a, std::string_view b) const {
        return FoldedKeysEqual(a, b);
    }
};

}  // namespace corvalen
