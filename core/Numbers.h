#pragma once
// Number grammar and number formats. Locale-free: the decimal separator is always ".".
#include <cstdint>
#include <string>
#include <string_view>

namespace corvalen {

// A field of a spectrum file: optional sign, digits with optional "." and fraction (at least
// a digit or the "."), optional exponent "E"/"e" with optional sign and digits (no digits
// counts as 0). No blanks. False when the field is no number, or its magnitude is beyond
// the range of doubles.
bool ParseNumberField(std::string_view field, double& value);

// A field of a text spectrum file as its value: the field grammar, then rounded to 15
// significant digits (the reader's re-print). False when the field is no number, or when the
// value or its 15-digit form lies beyond the range of doubles. Zero is always +0.
bool ReadTextValue(std::string_view field, double& value);

// A number typed by the user: the field grammar with blanks allowed around it. Throws
// CorvalenError "'<text>' is not a valid floating point value".
double StrToFloat(std::string_view text);

// A whole number typed by the user (blanks around allowed, 32-bit range). Throws
// CorvalenError "'<text>' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);

// General number format with `precision` significant digits, halves rounded away from zero:
// fixed notation while the decimal exponent allows it, otherwise 1.2346E5 style.
std::string FormatGeneral(double value, int precision);
inline std::string FormatGeneral15(double value) { return FormatGeneral(value, 15); }
inline std::string FormatGeneral5(double value) { return FormatGeneral(value, 5); }

// The value rounded to 15 significant digits, halves away from zero, as a double (the
// re-print step of the text reader). Throws "Floating point overflow" when the rounded value
// lies beyond the range of doubles.
double RoundTo15Digits(double value);

// Shortest text that reads back to the same double (JSON output).
std::string FormatShortest(double value);

// A channel count rounded to the nearest integer, ties to even. Throws
// "Invalid floating point operation" when it is no number or beyond the 64-bit range.
std::int64_t RoundCount(double value);
// The rounded count as written to an output file ("1E15" style from 10^15 on).
std::string FormatCount(double value);

// 23-character exponent notation: sign place, d.dddddddddddddd, "E", sign, four exponent
// digits; mantissa rounded to 15 significant digits, halves away from zero.
std::string FormatExponent23(double value);

}  // namespace corvalen
