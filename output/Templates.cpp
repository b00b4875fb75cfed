/*
 * Turns templates with bracketed tokens into titles, file names and sum names, and edits the
 * template text when a token is inserted. Each expansion is a chain of ReplaceAll calls in which
 * one pass works on the result of the pass before, so the order of the calls decides whether text
 * taken from a spectrum is itself searched for tokens. FormatChange walks the list with a running
 * key value, passes it to ExpandFormat and stores the result; it alone changes spectra, while the
 * other functions return new values. Nothing is kept between calls.
 */
#include "output/Templates.h"

#include "output/OutputFile.h"

#include <algorithm>
#include <cmath>

#include "core/CorvalenError.h"
#include "core/Numbers.h"
#include "core/TSpectrum.h"
#include "output/KeyCompare.h"

namespace corvalen {

std::string ReplaceAll(std::string_view text, std::string_view token, std::string_view value) {
    // An empty token would be found at every position without moving from forward, so the loop
    // below would never end.
    if (token.empty()) return std::string(text);
    std::string result;
    result.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(token); at != std::string_view::npos;
         at = text.find(token, from)) {
        result.append(text, from, at - from);
        result.append(value);
        // Continues behind the token in the source text, which is why a value containing the token
        // cannot be replaced again.
        from = at + token.size();
    }
    result.append(text, from);
    return result;
}

namespace {

// Date and time are read only when their token is there, but anew for every expansion.
std::string ReplaceDate(const std::string& text, const TOutputSettings& settings) {
    return text.find("[D]") == std::string::npos ? text : ReplaceAll(text, "[D]", settings.DateText());
}
std::string ReplaceTime(const std::string& text, const TOutputSettings& settings) {
    return text.find("[T]") == std::string::npos ? text : ReplaceAll(text, "[T]", settings.TimeText());
}

// S is the string to build and must be named by the caller; V, its view type, is deduced.
template <typename S, typename V>
TTokenInsertion<S> Insert(V text, std::size_t selectionStart, V token) {
    const std::size_t length = text.size();
    const std::size_t p = std::min(selectionStart, length);
    S result(text);
    // With "ab " and selection start 2, the token [N] goes behind the last blank and two blanks
    // follow it; with start 3 it is inserted at 3 and one blank follows.
    if (p + 1 == length) {
        result.append(token);
        result.push_back(' ');
    } else {
        result.insert(p, token);
    }
    result.push_back(' ');
    // Taken before the return, because result is moved from there first.
    const std::size_t caret = result.size();
    return {std::move(result), caret};
}

template <typename S, typename V>
S Token(V caption) {
    const std::size_t close = caption.find(static_cast<typename V::value_type>(']'));
    if (close == V::npos) return S();
    return S(caption.substr(0, close + 1));
}

}  // namespace

// Names and old titles go in before the later tokens: format "[N]" with the name "a[C]" at
// position 0 gives "a1".
std::string ExpandFormat(std::string_view format, const TSpectrum& spectrum, std::size_t position,
                         double key, const TOutputSettings& settings) {
    std::string text = ReplaceAll(format, "[N]", spectrum.FName);
    text = ReplaceAll(text, "[KV]", FormatGeneral5(key));
    text = ReplaceAll(text, "[OT]", spectrum.FOldTitle);
    text = ReplaceDate(text, settings);
    text = ReplaceTime(text, settings);
    return ReplaceAll(text, "[C]", std::to_string(position + 1));
}

void FormatChange(std::span<TSpectrum* const> spectra, TFormatTarget target,
                  const TOutputSettings& settings) {
    const double initial = StrToFloat(settings.FKeyInit);
    const double step = StrToFloat(settings.FKeyStep);
    const std::string& format =
        target == TFormatTarget::NewFileName ? settings.FFileNameFormat : settings.FTitleFormat;
    // The key of index q is the initial value with the step added q times; by the order opened
    // the indices only grow along the list, so the running sum only goes forward.
    double key = initial;
    std::size_t keyIndex = 0;
    std::size_t position = 0;
    for (TSpectrum* spectrum : spectra) {
        // With initial value 10, step 5 and indices 0, 2, 1, the keys are 10, 20 and, after a
        // recount, 15.
        const std::size_t index = settings.KeyIndex(position);
        for (; keyIndex < index; ++keyIndex) {
            key = key + step;
            if (!std::isfinite(key)) throw CorvalenError(msg::Overflow);
        }
        // No range check is needed in the recount: the same sums passed it on the way up to the
        // larger index.
        if (index < keyIndex) {  // not in order: counted afresh
            key = initial;
            for (keyIndex = 0; keyIndex < index; ++keyIndex) key = key + step;
        }
        // Receives index, not position, so [C] follows the same numbering as the key value.
        std::string text = ExpandFormat(format, *spectrum, index, key, settings);
        if (target == TFormatTarget::NewFileName)
            spectrum->FNewFileName = std::move(text);
        else
            spectrum->FTitle = std::move(text);
        // Without stored indices the key for the next place is made here, also behind the last
        // spectrum, so an overflow there throws after the whole list was changed.
        if (settings.FKeyIndices.empty()) {
            key = key + step;
            if (!std::isfinite(key)) throw CorvalenError(msg::Overflow);
            ++keyIndex;
        }
        ++position;
    }
}

std::string ExpandTitle(const TSpectrum& spectrum, std::size_t counter, double keyValue,
                        const TOutputSettings& settings) {
    std::string text = ReplaceAll(settings.FTitleFormat, "[N]", spectrum.FName);
    text = ReplaceAll(text, "[KV]", FormatGeneral5(keyValue));
    text = ReplaceDate(text, settings);
    text = ReplaceTime(text, settings);
    text = ReplaceAll(text, "[C]", std::to_string(counter));
    return ReplaceAll(text, "[OT]", spectrum.FOldTitle);
}

std::string ExpandSumName(std::string_view groupKey, std::size_t counter,
                          const TOutputSettings& settings) {
    std::string_view root;
    // The test also keeps a negative length from becoming a huge count in the cast; root then
    // stays empty and [R] vanishes.
    if (settings.FRootLength >= 1)
        root = NamePrefix(groupKey, static_cast<std::size_t>(settings.FRootLength));
    std::string text = ReplaceAll(settings.FSumFileNameFormat, "[R]", root);
    return ReplaceAll(text, "[C]", std::to_string(counter));
}

std::string TokenOfCaption(std::string_view caption) {
    return Token<std::string>(caption);
}
std::u16string TokenOfCaption(std::u16string_view caption) {
    return Token<std::u16string>(caption);
}

TTokenInsertion<std::string> FormatElementInsert(std::string_view text, std::size_t selectionStart,
                                                 std::string_view token) {
    return Insert<std::string>(text, selectionStart, token);
}
TTokenInsertion<std::u16string> FormatElementInsert(std::u16string_view text,
                                                    std::size_t selectionStart,
                                                    std::u16string_view token) {
    return Insert<std::u16string>(text, selectionStart, token);
}

std::optional<std::string> MovedKeyValueText(std::span<TSpectrum* const> list,
                                             std::span<const std::size_t> opened,
                                             const TOutputSettings& settings) {
    for (std::size_t i = 0; i < list.size() && i < opened.size(); ++i) {
        if (opened[i] == i) continue;
        try {
            TOutputSettings byPlace = settings;
            // Cleared in a copy, so that both key values are worked out without stored indices.
            byPlace.FKeyIndices.clear();
            const double now = KeyValueOf(i, byPlace);
            const double before = KeyValueOf(opened[i], byPlace);
            return list[i]->FName + " now gets key value " + FormatGeneral5(now) + ", opened as " +
                   FormatGeneral5(before);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace corvalen
