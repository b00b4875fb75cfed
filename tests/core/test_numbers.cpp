/*
 * Checks the conversions between doubles and text in both directions. Formatting is pinned by
 * tables that pair a value with its exact expected text, chosen around rounding ties and the
 * points where fixed notation gives way to an exponent. Reading is checked through accepted and
 * refused fields, then through random fields that tie the parser, the 15-digit formatter and the
 * text reader together: a value read must equal what its 15-digit print reads back as. The tests
 * share no mutable state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "CoreTestSupport.h"
#include "core/Numbers.h"

using namespace corvalen;
using corvalen::testing::ErrorOf;

namespace {

struct FormatCase {
    double value;
    const char* text;
};

TEST(GeneralFormat, FifteenDigits) {
    // The notation is chosen after rounding: 9.999999999999999e-05 has sixteen digits, becomes
    // 0.0001 at fifteen and so prints fixed, while 0.00001 stays "1E-5". At the upper end
    // 999999999999999 is still fixed and 1e15 is not.
    const FormatCase cases[] = {
        {0.0250, "0.025"},
        {1e3, "1000"},
        {0.00001, "1E-5"},
        {1.5e20, "1.5E20"},
        {0.0, "0"},
        {-0.0, "0"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {9.999999999999999e-05, "0.0001"},  // rounds up into fixed notation
        {123456789012345.0, "123456789012345"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1E15"},
        {1234567890123456.0, "1.23456789012346E15"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {123456789012345.5, "123456789012346"},
        {123456789012344.5, "123456789012345"},  // an exact half goes away from zero
        {-123456789012344.5, "-123456789012345"},
        {-2.5, "-2.5"},
        {1e-300, "1E-300"},
        {std::numeric_limits<double>::max(), "1.79769313486232E308"},
        {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatGeneral15(c.value), c.text) << c.text;
}

TEST(GeneralFormat, FiveDigits) {
    // With five digits the upper switch comes at 1E5. 99999.5 rounds up to 100000 and therefore
    // prints as "1E5", but 0.000099999 already fits five digits, so no carry lifts it to 0.0001.
    const FormatCase cases[] = {
        {1, "1"},
        {1.5, "1.5"},
        {0.3, "0.3"},
        {0.00637, "0.00637"},
        {2.0 / 3.0, "0.66667"},
        {12345, "12345"},
        {123456, "1.2346E5"},
        {100000, "1E5"},
        {0.0001, "0.0001"},
        {0.00001234, "1.234E-5"},
        {-0.00001234, "-1.234E-5"},
        {-2.5, "-2.5"},
        {1.03125, "1.0313"},  // exact half: away from zero
        {1.03135, "1.0313"},  // prints as ...35 at six digits but lies below the half
        {1.03145, "1.0314"},
        {99999.5, "1E5"},
        {999995, "1E6"},
        {0.00099999, "0.00099999"},
        {0.000099999, "9.9999E-5"},
        {0.0063712345, "0.0063712"},
        {0.0, "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatGeneral5(c.value), c.text) << c.text;
}

TEST(ExponentFormat, TwentyThreeCharacters) {
    // The width is constant because a blank stands in for the plus sign and the exponent always
    // has four digits: 1 sign, 1 digit, the point, 14 decimals, E, its sign and 4 digits make 23.
    const FormatCase cases[] = {
        {200.5, " 2.00500000000000E+0002"},
        {-1.0, "-1.00000000000000E+0000"},
        {0.0, " 0.00000000000000E+0000"},
        {1e-5, " 1.00000000000000E-0005"},
        {123456789012344.5, " 1.23456789012345E+0014"},
        {9.999999999999999e-05, " 1.00000000000000E-0004"},
        {-std::numeric_limits<double>::max(), "-1.79769313486232E+0308"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatExponent23(c.value), c.text);
        EXPECT_EQ(FormatExponent23(c.value).size(), 23u);
    }
}

TEST(Counts, RoundTiesToEvenAndLargeValuesInGeneralFormat) {
    // Ties go to the even neighbour here, unlike the general format: 2.5 gives "2" and 3.5 gives
    // "4". A result of zero carries no minus sign, as -0.5 shows.
    const FormatCase cases[] = {
        {2.5, "2"},           {3.5, "4"},
        {-0.5, "0"},          {-2.5, "-2"},
        {-7.6, "-8"},         {999999999999999.0, "999999999999999"},
        {1e15, "1E15"},       {-1e15, "-1E15"},
        {1234567890123456.0, "1.23456789012346E15"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatCount(c.value), c.text) << c.text;
    // The finite values lie just outside the signed 64-bit range, which ends near 9.22e18.
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL, 9.3e18, -9.3e18})
        EXPECT_EQ(ErrorOf([&] { FormatCount(bad); }), msg::InvalidOperation) << bad;
    // The lower bound itself is accepted: -2^63 is exactly representable as a double.
    EXPECT_EQ(RoundCount(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
}

TEST(FieldGrammar, WhatIsANumber) {
    struct Case {
        const char* field;
        bool number;
        double value;
    };
    // An exponent mark without digits is accepted and ignored, so "1e+" reads as 1, and a lone
    // point reads as 0. Too small a value becomes 0, whereas too large a value is refused.
    const Case cases[] = {
        {"1", true, 1},        {"+1", true, 1},        {"-1.5", true, -1.5},
        {".5", true, 0.5},     {"5.", true, 5},        {".", true, 0},
        {"-.", true, 0},       {"1e5", true, 1e5},     {"1E+5", true, 1e5},
        {"2.5e-3", true, 0.0025}, {"1e", true, 1},     {"1e+", true, 1},
        {"1.e3", true, 1000},  {"0e99999", true, 0},   {"1e-400", true, 0},
        {"007", true, 7},      {"1e0000000000000000000000002", true, 100},
        {"1e400", false, 0},   {"1e99999999999999999999", false, 0},
        {"1,5", false, 0},     {"", false, 0},         {"+", false, 0},
        {"-", false, 0},       {"e5", false, 0},       {"1e5.0", false, 0},
        {"0x10", false, 0},    {"inf", false, 0},      {"nan", false, 0},
        {" 1", false, 0},      {"1..2", false, 0},     {"1e5e5", false, 0},
        {"1-", false, 0},      {"++1", false, 0},      {"1e+-2", false, 0},
    };
    for (const auto& c : cases) {
        // No case expects -99, so a parser that reports success without storing a value fails the
        // comparison below.
        double v = -99;
        EXPECT_EQ(ParseNumberField(c.field, v), c.number) << '"' << c.field << '"';
        if (c.number) {
            EXPECT_EQ(v, c.value) << c.field;
        }
    }
}

TEST(FieldGrammar, TextValuesAreRoundedTo15Digits) {
    double v = 0;
    ASSERT_TRUE(ReadTextValue("0.12345678901234567", v));
    // The seventeen digits are cut to fifteen by rounding: ...345|67 becomes ...346.
    EXPECT_EQ(v, 0.123456789012346);
    ASSERT_TRUE(ReadTextValue("-0", v));
    EXPECT_EQ(v, 0.0);
    // The comparison above cannot tell -0.0 from 0.0, so the sign bit is checked separately.
    EXPECT_FALSE(std::signbit(v));
    ASSERT_TRUE(ReadTextValue("4.9e-324", v));
    EXPECT_EQ(v, std::numeric_limits<double>::denorm_min());
    // In range itself, but its 15-digit form is not: no number.
    EXPECT_FALSE(ReadTextValue("1.7976931348623157e308", v));
    EXPECT_FALSE(ReadTextValue("1e999", v));
}

// The reader skips the 15-digit re-print for short fields; that must never change a value.
TEST(FieldGrammar, ShortFieldsReadAsTheirReprint) {
    std::mt19937_64 rng(12345);
    // Digit counts on both sides of 15 cover short and long fields, and the exponents run past
    // both ends of the double range.
    std::uniform_int_distribution<int> digitCount(1, 18), exponent(-330, 310), digit(0, 9);
    for (int n = 0; n < 200000; ++n) {
        std::string field = (rng() & 1) ? "-" : "";
        const int count = digitCount(rng);
        // When the position equals count, the loop below never reaches it and the field has no
        // point; position 0 gives a leading point.
        const int point = std::uniform_int_distribution<int>(0, count)(rng);
        for (int i = 0; i < count; ++i) {
            if (i == point) field += '.';
            field += static_cast<char>('0' + digit(rng));
        }
        if (rng() & 1) field += "e" + std::to_string(exponent(rng));
        double parsed = 0;
        if (!ParseNumberField(field, parsed)) continue;
        double viaText = 0;
        const std::string reprint = FormatGeneral15(parsed);
        // This call also fills viaText, the expected value below. Rounding to fifteen digits can
        // push a value near the double maximum out of range, and then the reader must refuse the
        // field as well.
        const bool reprintInRange =
            std::from_chars(reprint.data(), reprint.data() + reprint.size(), viaText).ec == std::errc();
        double value = 0;
        ASSERT_EQ(ReadTextValue(field, value), reprintInRange) << field;
        if (reprintInRange) {
            ASSERT_EQ(value, viaText) << field;
        }
    }
}

TEST(UserNumbers, BlanksAroundAndErrorTexts) {
    EXPECT_EQ(StrToFloat(" 1.5 "), 1.5);
    EXPECT_EQ(StrToFloat("-2e3"), -2000);
    EXPECT_EQ(ErrorOf([] { StrToFloat("abc"); }), "'abc' is not a valid floating point value");
    EXPECT_EQ(ErrorOf([] { StrToFloat(""); }), "'' is not a valid floating point value");
    EXPECT_EQ(ErrorOf([] { StrToFloat("1,5"); }), "'1,5' is not a valid floating point value");
    EXPECT_EQ(StrToInt(" 42 "), 42);
    // The lowest 32-bit value must be read although its magnitude, 2147483648, is refused without
    // the sign.
    EXPECT_EQ(StrToInt("-2147483648"), std::numeric_limits<std::int32_t>::min());
    for (const char* bad : {"2147483648", "1.5", "", "-", "4 2"})
        EXPECT_EQ(ErrorOf([&] { StrToInt(bad); }), std::string("'") + bad + "' is not a valid integer value");
}

TEST(ShortestFormat, ReadsBackExactly) {
    // 200.22000000000003 needs all seventeen digits; at fifteen it would print as 200.22, which is
    // a different double.
    for (double v : {0.1, 200.22000000000003, -1.0, 1e300, 5e-324}) {
        const std::string text = FormatShortest(v);
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, v) << text;
    }
    // Reading back exactly would also hold for a longer text, so this pins that no surplus digits
    // appear.
    EXPECT_EQ(FormatShortest(200.5), "200.5");
}

}  // namespace
