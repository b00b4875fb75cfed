#pragma once
// Name and title templates: free text with bracketed tokens.
//   [N] spectrum name   [KV] key value (five-digit general format)   [OT] old title
//   [D] date   [T] time   [C] counter   [R] root of a group key (sum names only)
// Tokens are case-sensitive; every occurrence is replaced, one token after the other over the
// whole text produced so far, so text brought in by an earlier token is searched for the later
// ones. Tokens not used by an operation stay as they are.
#include <cstddef>
#include <span>
#include <optional>
#include <string>
#include <string_view>

#include "output/OutputSettings.h"

namespace corvalen {

class TSpectrum;

// Every occurrence of token in text replaced by value, scanning left to right; text brought in
// by value is not searched again.
std::string ReplaceAll(std::string_view text, std::string_view token, std::string_view value);

enum class TFormatTarget {
    Title,        // FTitle from FTitleFormat
    NewFileName,  // FNewFileName from FFileNameFormat
};

// Rebuilds FTitle or FNewFileName of every spectrum in list order. Token order: [N], [KV],
// [OT], [D], [T], [C]; the counter is position + 1, the key value starts at FKeyInit and has
// FKeyStep added once per position (each sum rounded to a double). Date and time are read anew
// for every spectrum. Both key texts are parsed before any spectrum is touched: a text that is
// not a number throws CorvalenError "'<text>' is not a valid floating point value" and nothing
// changes. A running key value beyond the range of doubles throws "Floating point overflow"
// after the spectra before it were changed. The caller refreshes its view afterwards when the
// list is not empty.
void FormatChange(std::span<TSpectrum* const> spectra, TFormatTarget target,
                  const TOutputSettings& settings);

// What FormatChange makes of format for the spectrum at position with key value key.
std::string ExpandFormat(std::string_view format, const TSpectrum& spectrum, std::size_t position,
                         double key, const TOutputSettings& settings);

// The title template expanded for one output file: [N], [KV] (keyValue), [D], [T],
// [C] (counter), then [OT] last, so an old title goes in verbatim.
std::string ExpandTitle(const TSpectrum& spectrum, std::size_t counter, double keyValue,
                        const TOutputSettings& settings);

// The sum-file-name template expanded: [R] by the first FRootLength characters of groupKey
// (NamePrefix; all of it when shorter, empty when FRootLength < 1), then [C] by counter.
// Nothing else.
std::string ExpandSumName(std::string_view groupKey, std::size_t counter,
                          const TOutputSettings& settings);

// The token of a button caption: up to and including its first "]" ("[KV] key value" gives
// "[KV]"); empty when there is no "]".
std::string TokenOfCaption(std::string_view caption);
std::u16string TokenOfCaption(std::u16string_view caption);

// Result of a token button click on a template edit.
template <typename S>
struct TTokenInsertion {
    S FText;             // the edit's new text
    std::size_t FCaret;  // caret position: the end of FText
};

// The token-button rule (FormatElementClick): with L the length of text and P the selection
// start (the caret when nothing is selected; clamped to L), a caret just before the last
// character (P + 1 == L) appends the token and one blank; otherwise the token goes in after
// the first P characters (a selection is not replaced). One more blank is then appended, and
// the caret goes to the end. Positions count characters of the string type given (UTF-16
// units for the window's texts).
TTokenInsertion<std::string> FormatElementInsert(std::string_view text, std::size_t selectionStart,
                                                 std::string_view token);
TTokenInsertion<std::u16string> FormatElementInsert(std::u16string_view text,
                                                    std::size_t selectionStart,
                                                    std::u16string_view token);

// After spectra were dropped from the list: the first spectrum whose key value (numbered by its
// place now) differs from the one of the place it was opened at, opened[i] being the place of
// list[i] when opened, as "Si_3 now gets key value 2, opened as 3". Nothing when none moved, or
// when the key fields hold no number.
std::optional<std::string> MovedKeyValueText(std::span<TSpectrum* const> list,
                                             std::span<const std::size_t> opened,
                                             const TOutputSettings& settings);

}  // namespace corvalen
