// The .mca spectrum text: "<<PMCA SPECTRUM>>", header lines "KEY - value", then sections that
// each start with a "<<NAME>>" line; the counts are the lines between "<<DATA>>" and "<<END>>".
#include <vector>

#include "Numbers.h"
#include "ReaderSupport.h"
#include "Readers.h"
#include "TSpectrum.h"

namespace corvalen {

namespace {

using reader::TLineReader;
using reader::Trimmed;

constexpr std::string_view Kind = ".mca file";

// The length test keeps the two pairs from overlapping, so "<<>" fails, and keeps size() - 2 from
// wrapping on shorter lines.
bool IsSectionLine(std::string_view t) { return t.size() >= 4 && t.substr(0, 2) == "<<" && t.substr(t.size() - 2) == ">>"; }

// A header line "KEY - value" (the dash may be an en dash): its key and value; false for any
// other line.
bool HeaderField(std::string_view t, std::string_view& key, std::string_view& value) {
    // The key ends at the first blank or "-", so a key of two words is no header field. "LIVE_TIME
    // - 12.5" gives "LIVE_TIME" and "12.5". An en dash needs a blank before it, since its bytes do
    // not stop this scan.
    std::size_t k = 0;
    while (k < t.size() && !reader::IsBlank(t[k]) && t[k] != '-') ++k;
    if (k == 0) return false;
    key = t.substr(0, k);
    std::string_view rest = Trimmed(t.substr(k));
    // Only one dash is taken off, so "X - -5" keeps the value "-5".
    if (rest.substr(0, 1) == "-")
        rest.remove_prefix(1);
    else if (rest.substr(0, 3) == "\xE2\x80\x93")
        rest.remove_prefix(3);
    else
        return false;
    value = Trimmed(rest);
    return true;
}

// Leaves `seconds` as it was when the text is no number or is negative. ReadMca ignores the
// result, so a bad time does not stop the read.
bool Seconds(std::string_view text, std::optional<double>& seconds) {
    double value = 0;
    if (!ParseNumberField(text, value) || value < 0) return false;
    seconds = value;
    return true;
}

}  // namespace

// Everything is gathered in locals and `spectrum` is assigned only in the last lines, so an
// exception during parsing leaves it unchanged.
void ReadMca(TSpectrum& spectrum, std::string_view bytes, std::string_view fileName) {
    TMeasurement m;
    m.FFormat = TFormat::Mca;
    std::string tag, description;
    TLineReader lines(bytes);
    std::string_view line;
    // Without the opening line this loop uses up the input, and the read ends in the "no <<DATA>>
    // section" failure below.
    while (lines.Next(line) && Trimmed(line) != "<<PMCA SPECTRUM>>") {
    }
    // The header, up to the first section.
    bool found = false;
    while (lines.Next(line)) {
        const std::string_view t = Trimmed(line);
        // The first section line of whatever name ends the header, so "KEY - value" lines in later
        // sections are never taken as fields.
        if (IsSectionLine(t)) {
            found = t == "<<DATA>>";
            break;
        }
        std::string_view key, value;
        if (!HeaderField(t, key, value)) continue;
        if (key == "TAG") tag = std::string(value);
        else if (key == "DESCRIPTION") description = std::string(value);
        else if (key == "LIVE_TIME") Seconds(value, m.FLiveTime);
        else if (key == "REAL_TIME") Seconds(value, m.FRealTime);
        else if (key == "START_TIME") m.FStart = reader::IsoFromUsDateTime(value);
    }
    while (!found && lines.Next(line)) found = Trimmed(line) == "<<DATA>>";
    if (!found) reader::Fail(Kind, fileName, "", "no <<DATA>> section");
    // Kept now because lines.Number() moves on, while the later messages still name where the
    // section began.
    const std::size_t dataLine = lines.Number();

    std::vector<double> values;
    reader::ReadGuarded([&] {
        // A guess at four bytes per count; shorter lines just make the vector grow.
        values.reserve(bytes.size() / 4 + 1);
        // Index 0 is no channel, so the first count lands at index 1 and a size of 1 below means
        // no counts.
        values.push_back(0.0);
        bool ended = false;
        while (lines.Next(line)) {
            const std::string_view t = Trimmed(line);
            if (IsSectionLine(t)) {
                if (t != "<<END>>")
                    reader::Fail(Kind, fileName, reader::LinePlace(lines.Number()),
                                 "the <<DATA>> section of line " + std::to_string(dataLine) +
                                     " ends at " + std::string(t) + " without <<END>>");
                ended = true;
                break;
            }
            // A line may hold several counts separated by blanks, and a blank line adds none.
            std::size_t i = 0;
            while (i < t.size()) {
                while (i < t.size() && reader::IsBlank(t[i])) ++i;
                const std::size_t start = i;
                while (i < t.size() && !reader::IsBlank(t[i])) ++i;
                if (i == start) break;
                const std::string_view field = t.substr(start, i - start);
                double value = 0.0;
                if (!ReadTextValue(field, value))
                    reader::Fail(Kind, fileName, reader::LinePlace(lines.Number()),
                                 "\"" + std::string(field) + "\" in the <<DATA>> section is not a count");
                values.push_back(value);
            }
        }
        if (!ended)
            reader::Fail(Kind, fileName, reader::LinePlace(lines.Number()),
                         "the file ends inside the <<DATA>> section of line " + std::to_string(dataLine) +
                             ", without <<END>>");
        if (values.size() == 1)
            reader::Fail(Kind, fileName, reader::LinePlace(lines.Number()), "the <<DATA>> section holds no counts");
    });
    // Gives back a reservation far too large: 1,000,000 bytes reserve 250001 places, but 8192
    // counts need 8193, and the limit is then 20482.
    if (values.capacity() > 2 * values.size() + 4096) values.shrink_to_fit();

    spectrum.FData = TVect(std::move(values));
    spectrum.FHeader.clear();
    // DESCRIPTION wins over TAG, and with neither the title is empty.
    spectrum.FOldTitle = !description.empty() ? std::move(description) : std::move(tag);
    spectrum.FMeasurement = std::move(m);
}

}  // namespace corvalen
