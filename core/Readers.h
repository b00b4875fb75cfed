#pragma once
// The readers of the text open, one per kind of file, and the entry that picks one by the
// file's content. Each reader checks the structure of its kind and either fills the spectrum's
// FData, FHeader, FOldTitle and FMeasurement whole, or throws a CorvalenError that names the
// file and the place and leaves the spectrum as it was.
#include <string_view>

namespace corvalen {

class TSpectrum;
enum class TFormat;

// The kind a file of these bytes is read as: Chn (bytes 0-1 the 16-bit value -1, with a whole
// 32-byte header whose size or date fields agree), Spe (first non-blank line "$SPEC_ID:"), Mca
// (first non-blank line "<<PMCA SPECTRUM>>"), TwoColumn (after up to 5 lines of names and any
// number of "#" lines, 16 or more lines of a channel rising by 1 and a count, or at least 3 such
// lines and then a line that breaks the rule, which the two-column reader refuses by its line),
// otherwise LT. A UTF-8 byte-order mark before the text is skipped; "$SPEC_ID:" in any case.
TFormat DetectFormat(std::string_view bytes);

// Reads the bytes as the kind DetectFormat finds; fileName only names the file in messages.
void ReadByContent(TSpectrum& spectrum, std::string_view bytes, std::string_view fileName);

// The readers, for bytes of their own kind.
void ReadChn(TSpectrum& spectrum, std::string_view bytes, std::string_view fileName);
void ReadSpe(TSpectrum& spectrum, std::string_view bytes, std::string_view fileName);
void ReadMca(TSpectrum& spectrum, std::string_view bytes, std::string_view fileName);
void ReadTwoColumn(TSpectrum& spectrum, std::string_view bytes, std::string_view fileName);
// An LT line that becomes the old title after counts were read, or that holds a number beyond
// the range of doubles, NaN or inf, gives a read note naming fileName and the line.
void ReadLt(TSpectrum& spectrum, std::string_view bytes, std::string_view fileName = {});

// Detection helpers of the kinds above.
bool IsChn(std::string_view bytes);
bool IsTwoColumn(std::string_view bytes);

}  // namespace corvalen
