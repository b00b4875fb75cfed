// Group keys: names read as UTF-8 or, where not valid, as Latin-1 bytes, compared by simple case
// folding; roots count characters.
#include <gtest/gtest.h>

#include "OutputTestSupport.h"
#include "output/KeyCompare.h"
#include "output/SaveRun.h"
#include "output/Templates.h"

namespace corvalen::testing {
namespace {

TEST(KeyCompare, NamePairs) {
    struct Pair {
        const char* a;
        const char* b;
        bool equal;
    };
    const Pair pairs[] = {
        {"AbC1", "aBc1", true},
        {"abc", "abd", false},
        {"ab", "abc", false},
        {"\xC4" "b", "\xE4" "b", true},            // Latin-1 bytes Ä, ä
        {"\xDE", "\xFE", true},                    // Latin-1 Þ, þ
        {"\xFF", "\xDF", false},                   // Latin-1 ÿ, ß
        {"Äb1", "äb1", true},                      // UTF-8 umlauts
        {"ÉCOLE", "école", true},                  // UTF-8 accents
        {"Ä", "\xE4", true},                       // UTF-8 Ä and the Latin-1 byte of ä
        {"ŁÓDŹ", "łódź", true},                    // Latin Extended-A
        {"Ǆ", "ǆ", true},                          // Latin Extended-B: DŽ, dž
        {"ǅ", "ǆ", true},                          // its title case
        {"ΣΟΦΟΣ", "σοφος", true},                  // Greek
        {"ΣΟΦΟΣ", "σοφoς", false},                 // a Latin o
        {"Σ", "ς", true},                          // final sigma
        {"ЖУК", "жук", true},                      // Cyrillic
        {"ẞ", "ß", true},                          // capital sharp s
        {"ß", "ss", false},                        // simple folding keeps one character
        {"\xE2\x84\xAA", "k", true},               // Kelvin sign
        {"İ", "i", false},                         // dotted capital I folds to itself
        {"\xFF\xFE", "\xFF\xFE", true},            // invalid UTF-8
        {"\xC3", "\xE3", true},                    // a cut sequence: Latin-1 Ã, ã
        {"\xED\xA0\x80", "\xED\xA0\x80", true},    // an encoded surrogate: three Latin-1 bytes
        {"\xC0\x81", "\xE0\x81", true},            // overlong: Latin-1 À and à
    };
    for (const Pair& p : pairs) {
        EXPECT_EQ(FoldedKeysEqual(p.a, p.b), p.equal) << p.a << " / " << p.b;
        EXPECT_EQ(FoldedKeysEqual(p.b, p.a), p.equal) << p.b << " / " << p.a;
    }
}

TEST(KeyCompare, FoldingAndDecoding) {
    EXPECT_EQ(SimpleCaseFold(U'A'), U'a');
    EXPECT_EQ(SimpleCaseFold(U'a'), U'a');
    EXPECT_EQ(SimpleCaseFold(U'\u00B5'), U'\u03BC');       // micro sign to mu
    EXPECT_EQ(SimpleCaseFold(U'\u0100'), U'\u0101');       // alternating runs: Ā ā
    EXPECT_EQ(SimpleCaseFold(U'\u0101'), U'\u0101');
    EXPECT_EQ(SimpleCaseFold(U'\u1F88'), U'\u1F80');       // Greek with iota subscript
    EXPECT_EQ(SimpleCaseFold(U'\U00010400'), U'\U00010428');  // Deseret
    EXPECT_EQ(SimpleCaseFold(U'\u0130'), U'\u0130');
    EXPECT_EQ(SimpleCaseFold(U'\U0010FFFF'), U'\U0010FFFF');

    EXPECT_EQ(DecodeName("a\xC3\xA4\xFF" "\xE6\x97"), (std::u32string{U'a', U'ä', U'ÿ', U'æ', U'\u0097'}));

    struct Prefix {
        const char* name;
        std::size_t characters;
        const char* root;
    };
    const Prefix prefixes[] = {
        {"abcde1", 5, "abcde"}, {"ab", 5, "ab"},          {"Äbc", 2, "Äb"},
        {"\xC4" "bc", 2, "\xC4" "b"}, {"日本語", 1, "日"}, {"\xE6\x97", 1, "\xE6"},
        {"x", 0, ""},
    };
    for (const Prefix& p : prefixes) EXPECT_EQ(NamePrefix(p.name, p.characters), p.root) << p.name;
}

TEST(KeyCompare, GroupsAndSumNamesCountCharacters) {
    SpectrumList spectra;
    for (const char* name : {"Äb1", "äb2", "\xC4" "b3", "Öb1", "ΣΟ1", "σο2"})
        spectra.Add(Ramp(name, 2));
    TOutputSettings settings = FixedSettings();
    const std::vector<TSpectrumGroup> groups = GroupByRoot(spectra.list, 2, settings);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].FKey, "Äb");
    EXPECT_EQ(groups[0].FMembers, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(groups[1].FKey, "Öb");
    EXPECT_EQ(groups[2].FKey, "ΣΟ");
    EXPECT_EQ(groups[2].FMembers, (std::vector<std::size_t>{4, 5}));

    settings.FRootLength = 2;
    settings.FSumFileNameFormat = "[R]_[C]_sum.txt";
    EXPECT_EQ(ExpandSumName("Äbc", 1, settings), "Äb_1_sum.txt");
    EXPECT_EQ(ExpandSumName("日本語", 2, settings), "日本_2_sum.txt");
}

}  // namespace
}  // namespace corvalen::testing
