#include "Numbers.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "CorvalenError.h"

namespace corvalen {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The field grammar. On success `value` is the parsed double and `significant` the number of
// digits from the first to the last non-zero digit of the mantissa (0 for zero).
bool ParseField(std::string_view f, double& value, int& significant) {
    const std::size_t n = f.size();
    std::size_t i = 0;
    bool negative = false;
    if (i < n && (f[i] == '+' || f[i] == '-')) {
        negative = f[i] == '-';
        ++i;
    }
    const std::size_t mantissaStart = i;
    while (i < n && IsDigit(f[i])) ++i;
    const std::size_t intDigits = i - mantissaStart;
    bool dot = false;
    if (i < n && f[i] == '.') {
        dot = true;
        ++i;
        while (i < n && IsDigit(f[i])) ++i;
    }
    if (intDigits == 0 && !dot) return false;
    const std::size_t mantissaEnd = i;
    bool expNegative = false;
    std::size_t expDigitsStart = n, expDigitsEnd = n;
    if (i < n && (f[i] == 'e' || f[i] == 'E')) {
        ++i;
        if (i < n && (f[i] == '+' || f[i] == '-')) {
            expNegative = f[i] == '-';
            ++i;
        }
        expDigitsStart = i;
        while (i < n && IsDigit(f[i])) ++i;
        expDigitsEnd = i;
    }
    if (i != n) return false;

    // Significant digits, and the position of the first one relative to the point.
    // `first` is the ordinal among the mantissa digits of the first non-zero one.
    std::size_t first = std::string_view::npos, last = 0;
    for (std::size_t k = mantissaStart, ordinal = 0; k < mantissaEnd; ++k) {
        if (f[k] == '.') continue;
        if (f[k] != '0') {
            if (first == std::string_view::npos) first = ordinal;
            last = ordinal;
        }
        ++ordinal;
    }
    const double zero = negative ? -0.0 : 0.0;
    if (first == std::string_view::npos) {
        significant = 0;
        value = zero;
        return true;
    }
    significant = static_cast<int>(last - first + 1);

    // No exponent digits: the exponent is 0, so the mantissa alone is the number.
    const std::size_t parseEnd = expDigitsEnd > expDigitsStart ? n : mantissaEnd;
    const char* begin = f.data() + mantissaStart;
    const char* end = f.data() + parseEnd;
    double parsed = 0.0;
    const auto result = std::from_chars(begin, end, parsed);
    if (result.ec == std::errc()) {
        if (result.ptr != end) return false;  // cannot happen after the grammar check
        value = negative ? -parsed : parsed;
        return true;
    }
    if (result.ec != std::errc::result_out_of_range) return false;
    // Out of range: decide between overflow (no number) and underflow (zero) by the decimal
    // exponent of the first significant digit.
    long long exponent = 0;
    for (std::size_t k = expDigitsStart; k < expDigitsEnd; ++k) {
        exponent = exponent * 10 + (f[k] - '0');
        if (exponent > 1000000000LL) break;
    }
    if (expNegative) exponent = -exponent;
    const long long scale =
        static_cast<long long>(intDigits) - static_cast<long long>(first) + exponent;
    if (scale <= 0) {
        value = zero;
        significant = 0;
        return true;
    }
    return false;
}

// |v| (finite, non-zero) rounded to p significant digits, halves away from zero. Writes the
// p digits to `digits` and returns E with |v| ~ 0.d1d2...dp * 10^E.
int RoundDigits(double v, int p, char* digits) {
    v = std::fabs(v);
    char buf[32 + 40];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, p);
    // buf: d[.ddd]e(+|-)xx with p + 1 significant digits
    char all[48];
    int count = 0;
    const char* c = buf;
    for (; *c != 'e'; ++c)
        if (*c != '.') all[count++] = *c;
    int exponent = 0;
    std::from_chars(c + (c[1] == '+' ? 2 : 1), r.ptr, exponent);
    bool up = all[p] >= '5';
    if (all[p] == '5') {
        // The printed digit may itself be rounded up from ...4999; look at the exact value.
        static thread_local char exact[800];
        auto e = std::to_chars(exact, exact + sizeof exact, v, std::chars_format::scientific, 780);
        (void)e;
        int seen = 0;
        char digit = '0';
        for (const char* q = exact; *q != 'e'; ++q) {
            if (*q == '.') continue;
            if (seen == p) {
                digit = *q;
                break;
            }
            ++seen;
        }
        up = digit >= '5';
    }
    std::memcpy(digits, all, static_cast<std::size_t>(p));
    if (up) {
        int k = p - 1;
        while (k >= 0 && digits[k] == '9') digits[k--] = '0';
        if (k >= 0) {
            ++digits[k];
        } else {
            digits[0] = '1';
            ++exponent;
        }
    }
    return exponent + 1;
}

std::string NonFinite(double value) {
    if (std::isnan(value)) return "NAN";
    return value < 0 ? "-INF" : "INF";
}

bool IsBlank(char c) { return c == ' '; }

std::string_view TrimBlanks(std::string_view t) {
    while (!t.empty() && IsBlank(t.front())) t.remove_prefix(1);
    while (!t.empty() && IsBlank(t.back())) t.remove_suffix(1);
    return t;
}

// The 15-digit form of a non-zero finite value, read back; false when that form lies beyond
// the range of doubles (values within a 15-digit rounding of the largest double).
bool RoundTo15(double value, double& out) {
    if (value == 0.0) {
        out = 0.0;
        return true;
    }
    char text[40];
    const int e = RoundDigits(value, 15, text);
    text[15] = 'e';
    auto r = std::to_chars(text + 16, text + sizeof text, e - 15);
    double parsed = 0.0;
    const auto result = std::from_chars(text, r.ptr, parsed);
    if (result.ec != std::errc()) return false;
    out = value < 0 ? -parsed : parsed;
    return true;
}

}  // namespace

bool ParseNumberField(std::string_view field, double& value) {
    int significant = 0;
    return ParseField(field, value, significant);
}

bool ReadTextValue(std::string_view field, double& value) {
    // Whole numbers of at most 15 digits, the usual counts, are exact doubles as they stand.
    {
        const std::size_t n = field.size();
        std::size_t i = n > 0 && (field[0] == '-' || field[0] == '+') ? 1 : 0;
        if (n > i && n - i <= 15) {
            std::uint64_t whole = 0;
            for (; i < n && IsDigit(field[i]); ++i) whole = whole * 10 + static_cast<std::uint64_t>(field[i] - '0');
            if (i == n) {
                value = static_cast<double>(whole);
                if (field[0] == '-' && whole != 0) value = -value;
                return true;
            }
        }
    }
    int significant = 0;
    double parsed = 0.0;
    if (!ParseField(field, parsed, significant)) return false;
    // At most 15 significant digits in the normal range read back unchanged from their
    // 15-digit form, so only the other fields need the re-print.
    if (significant <= 15 && (significant == 0 || std::fabs(parsed) >= std::numeric_limits<double>::min())) {
        value = parsed == 0.0 ? 0.0 : parsed;
        return true;
    }
    return RoundTo15(parsed, value);
}

double StrToFloat(std::string_view text) {
    double value = 0.0;
    if (!ParseNumberField(TrimBlanks(text), value))
        throw CorvalenError("'" + std::string(text) + "' is not a valid floating point value");
    return value;
}

std::int32_t StrToInt(std::string_view text) {
    const std::string_view t = TrimBlanks(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    long long value = 0;
    bool ok = i < t.size();
    for (; ok && i < t.size(); ++i) {
        if (!IsDigit(t[i])) {
            ok = false;
            break;
        }
        value = value * 10 + (t[i] - '0');
        if (value > 2147483648LL) ok = false;
    }
    if (negative) value = -value;
    if (!ok || value > 2147483647LL || value < -2147483648LL)
        throw CorvalenError("'" + std::string(text) + "' is not a valid integer value");
    return static_cast<std::int32_t>(value);
}

std::string FormatGeneral(double value, int precision) {
    if (!std::isfinite(value)) return NonFinite(value);
    if (value == 0.0) return "0";
    if (precision < 1) precision = 1;
    if (precision > 30) precision = 30;
    char digits[32];
    const int e = RoundDigits(value, precision, digits);
    int k = precision;
    while (k > 1 && digits[k - 1] == '0') --k;

    std::string out;
    if (value < 0) out += '-';
    if (e >= -3 && e <= precision) {
        if (e <= 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-e), '0');
            out.append(digits, static_cast<std::size_t>(k));
        } else {
            for (int i = 0; i < e; ++i) out += i < k ? digits[i] : '0';
            if (k > e) {
                out += '.';
                out.append(digits + e, static_cast<std::size_t>(k - e));
            }
        }
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out.append(digits + 1, static_cast<std::size_t>(k - 1));
        }
        out += 'E';
        char exp[8];
        auto r = std::to_chars(exp, exp + sizeof exp, e - 1);
        out.append(exp, r.ptr);
    }
    return out;
}

double RoundTo15Digits(double value) {
    if (!std::isfinite(value)) throw CorvalenError(msg::InvalidOperation);
    double out = 0.0;
    if (!RoundTo15(value, out)) throw CorvalenError(msg::Overflow);
    return out;
}

std::string FormatShortest(double value) {
    if (!std::isfinite(value)) return NonFinite(value);
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::int64_t RoundCount(double value) {
    const double r = std::nearbyint(value);
    // Both bounds are powers of two and exact as doubles.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
        throw CorvalenError(msg::InvalidOperation);
    return static_cast<std::int64_t>(r);
}

std::string FormatCount(double value) {
    const std::int64_t r = RoundCount(value);
    if (r >= 1000000000000000LL || r <= -1000000000000000LL)
        return FormatGeneral(static_cast<double>(r), 15);
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, r);
    return std::string(buf, end.ptr);
}

std::string FormatExponent23(double value) {
    if (!std::isfinite(value)) return NonFinite(value);
    std::string out(23, '0');
    out[0] = value < 0 ? '-' : ' ';
    int e = 1;
    char digits[16];
    if (value != 0.0) {
        e = RoundDigits(value, 15, digits);
    } else {
        std::memset(digits, '0', 15);
    }
    const int x = value != 0.0 ? e - 1 : 0;
    out[1] = digits[0];
    out[2] = '.';
    std::memcpy(&out[3], digits + 1, 14);
    out[17] = 'E';
    out[18] = x < 0 ? '-' : '+';
    int ax = x < 0 ? -x : x;
    for (int i = 22; i >= 19; --i) {
        out[static_cast<std::size_t>(i)] = static_cast<char>('0' + ax % 10);
        ax /= 10;
    }
    return out;
}

}  // namespace corvalen
