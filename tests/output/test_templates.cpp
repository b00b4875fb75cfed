/*
 * Checks how format texts holding tokens such as [N] and [C] become spectrum titles, new file
 * names and sum file names. FormatChange fills a whole batch and works out counter and key itself
 * from the settings, while ExpandTitle expands the title format for one spectrum with the counter
 * and key handed in. Several tests go on with the same batch and settings from step to step, so a
 * later expectation can rest on an earlier assignment. The remaining tests cover inserting a token
 * into a format text and the plain text helpers below it.
 */
#include <gtest/gtest.h>

#include "OutputTestSupport.h"
#include "core/CorvalenError.h"
#include "output/Templates.h"

namespace corvalen::testing {
namespace {

// The order a, b, c fixes the counters 1, 2, 3 that the expected titles carry. All three titles
// start empty.
struct Abc {
    SpectrumList spectra;
    Abc() {
        for (const char* name : {"a", "b", "c"}) spectra.Add(MakeSpectrum(name, {1}));
    }
    std::vector<std::string> Titles() const {
        std::vector<std::string> titles;
        for (const TSpectrum* s : spectra.list) titles.push_back(s->FTitle);
        return titles;
    }
};

TEST(FormatChange, TitlesTakeCounterFromOneAndKeyFromRepeatedSteps) {
    Abc abc;
    TOutputSettings settings = FixedSettings();
    // Blanks around the key text are accepted. The start 1 and the step 0.5 give the keys 1, 1.5
    // and 2.
    settings.FKeyInit = " 1 ";
    settings.FKeyStep = "0.5";
    FormatChange(abc.spectra.list, TFormatTarget::Title, settings);
    EXPECT_EQ(abc.Titles(), (std::vector<std::string>{"a 1", "b 1.5", "c 2"}));

    // [N] stands twice and both are filled, while [n] stays because tokens are case-sensitive. The
    // name does not come from the title of the run before, or "a 1" would show up here.
    settings.FTitleFormat = "[N]_[C] [n] [N]";
    FormatChange(abc.spectra.list, TFormatTarget::Title, settings);
    EXPECT_EQ(abc.Titles(), (std::vector<std::string>{"a_1 [n] a", "b_2 [n] b", "c_3 [n] c"}));
    // The title written into a's file (index 0) has the counter 0.
    EXPECT_EQ(ExpandTitle(*abc.spectra.list[0], 0, 1.0, settings), "a_0 [n] a");

    // The file-name target fills FNewFileName only.
    settings.FFileNameFormat = "[N]_[KV]_[C].txt";
    // For c the key is 1 + 0.5 + 0.5 = 2 and the counter 3, hence "c_2_3.txt". The title must
    // still be the one from the run before.
    FormatChange(abc.spectra.list, TFormatTarget::NewFileName, settings);
    EXPECT_EQ(abc.spectra.list[2]->FNewFileName, "c_2_3.txt");
    EXPECT_EQ(abc.spectra.list[2]->FTitle, "c_3 [n] c");

    settings.FTitleFormat = "[KV]";
    // Keys show at most five significant digits here: 123456 is rounded to 1.2346E5, and 1.234E-5
    // gets no padding zero. Only the first spectrum is compared, since its key is the start value
    // with no step added.
    for (auto [init, shown] : {std::pair{"123456", "1.2346E5"}, {"0.00001234", "1.234E-5"}}) {
        settings.FKeyInit = init;
        FormatChange(abc.spectra.list, TFormatTarget::Title, settings);
        EXPECT_EQ(abc.spectra.list[0]->FTitle, shown);
    }
}

TEST(FormatChange, KeyTextThatIsNoNumberChangesNothing) {
    Abc abc;
    TOutputSettings settings = FixedSettings();
    // Either text can be the bad one, and the message quotes the one that failed. A decimal comma
    // is refused as well.
    for (auto [init, step, message] :
         {std::tuple{"abc", "1", "'abc' is not a valid floating point value"},
          {"", "1", "'' is not a valid floating point value"},
          {"1", "1,5", "'1,5' is not a valid floating point value"}}) {
        settings.FKeyInit = init;
        settings.FKeyStep = step;
        try {
            FormatChange(abc.spectra.list, TFormatTarget::Title, settings);
            ADD_FAILURE() << "no error for " << init << " / " << step;
        } catch (const CorvalenError& error) {
            EXPECT_STREQ(error.what(), message);
        }
        // Both texts must be parsed before the first title is written, otherwise a bad step would
        // leave a changed title behind.
        EXPECT_EQ(abc.Titles(), (std::vector<std::string>{"", "", ""}));
    }
    // A running key value beyond the range of doubles fails once the spectrum before it is done.
    settings.FKeyInit = settings.FKeyStep = "1e308";
    // The format leaves the key out, so the error comes from adding the step and not from showing
    // the number: 1e308 + 1e308 is beyond the largest double, about 1.8e308.
    settings.FTitleFormat = "[N]";
    try {
        FormatChange(abc.spectra.list, TFormatTarget::Title, settings);
        ADD_FAILURE() << "no overflow";
    } catch (const CorvalenError& error) {
        EXPECT_STREQ(error.what(), "Floating point overflow");
    }
    EXPECT_EQ(abc.Titles(), (std::vector<std::string>{"a", "", ""}));
    // An empty list is no error with good texts and stays empty.
    settings.FKeyInit = settings.FKeyStep = "1";
    // There is nothing to compare here; an exception leaving the call would fail the test.
    FormatChange({}, TFormatTarget::Title, settings);
}

// Text brought in by a token is searched for the later tokens only, in each operation's order:
// FormatChange N, KV, OT, D, T, C; ExpandTitle N, KV, D, T, C, OT.
TEST(Templates, TokenOrderDecidesWhatInsertedTextExpands) {
    struct Case {
        const char* name;
        const char* oldTitle;
        const char* format;
        const char* byFormatChange;  // position 0: counter 1, key 1
        const char* byExpandTitle;   // counter 0, key 1
    };
    // In the first row [N] brings in "x[C]", and [C], still to come, turns it into x1 or x0.
    // "o[D]" differs because FormatChange fills [OT] before [D], but ExpandTitle fills it last.
    // "o[N][KV]" stays as it is in both, since those tokens have had their turn.
    const Case cases[] = {
        {"x[C]", "", "[N]", "x1", "x0"},
        {"x[KV]", "", "[N]", "x1", "x1"},
        {"a", "o[D]", "[OT]", "o2024-05-06", "o[D]"},
        {"a", "o[N][KV]", "[OT]", "o[N][KV]", "o[N][KV]"},
        {"a", "o[C]", "[OT]|[C]", "o1|1", "o[C]|0"},
        {"[OT]", "old", "[N]", "old", "old"},
        {"a", "", "[D] [T]", "2024-05-06 07:08:09", "2024-05-06 07:08:09"},
    };
    TOutputSettings settings = FixedSettings();
    settings.FTimeText = [] { return std::string("t[OT]"); };
    for (const Case& c : cases) {
        SpectrumList spectra;
        TSpectrum* s = spectra.Add(MakeSpectrum(c.name, {1}, c.oldTitle));
        settings.FTitleFormat = c.format;
        FormatChange(spectra.list, TFormatTarget::Title, settings);
        std::string expectedChange = c.byFormatChange, expectedTitle = c.byExpandTitle;
        // The time text "t[OT]" is expanded by ExpandTitle only ([OT] comes after [T] there).
        if (std::string(c.format) == "[D] [T]") {
            expectedChange = "2024-05-06 t[OT]";
            expectedTitle = "2024-05-06 t" + std::string(c.oldTitle);
        }
        EXPECT_EQ(s->FTitle, expectedChange) << c.name << " " << c.format;
        // ExpandTitle runs after FormatChange has overwritten FTitle, so [OT] must still give the
        // title from before that change.
        EXPECT_EQ(ExpandTitle(*s, 0, 1.0, settings), expectedTitle) << c.name << " " << c.format;
    }
}

TEST(Templates, DateAndTimeAreReadAnewForEverySpectrum) {
    Abc abc;
    TOutputSettings settings = FixedSettings();
    int dates = 0;
    // The callback counts its own calls. A date read once for the batch would give d1 three times.
    settings.FDateText = [&] { return "d" + std::to_string(++dates); };
    settings.FTitleFormat = "[N] [D]";
    FormatChange(abc.spectra.list, TFormatTarget::Title, settings);
    EXPECT_EQ(abc.Titles(), (std::vector<std::string>{"a d1", "b d2", "c d3"}));
    EXPECT_EQ(ExpandTitle(*abc.spectra.list[0], 0, 1, settings), "a d4");
}

TEST(Templates, SumNameTakesRootThenCounterOnly) {
    struct Case {
        const char* key;
        int rootLength;
        const char* format;
        const char* expected;
    };
    // The root is the first FRootLength characters of the key, or the whole key if that is
    // shorter. In the last row the root "x[C]y" brings in a [C] that is then filled with 2. Other
    // tokens stay as plain text.
    const Case cases[] = {
        {"sample12", 5, "[R]_[C]_sum.txt", "sampl_2_sum.txt"},
        {"ab", 5, "[R]_[C]_sum.txt", "ab_2_sum.txt"},
        {"sample12", 5, "[N]_[KV]_[OT]_[D]_[T]_sum.txt", "[N]_[KV]_[OT]_[D]_[T]_sum.txt"},
        {"sample12", 0, "[R]_[C]_sum.txt", "_2_sum.txt"},
        {"x[C]yz", 5, "[R].txt", "x2y.txt"},
    };
    TOutputSettings settings = FixedSettings();
    for (const Case& c : cases) {
        settings.FRootLength = c.rootLength;
        settings.FSumFileNameFormat = c.format;
        EXPECT_EQ(ExpandSumName(c.key, 2, settings), c.expected) << c.key << " " << c.format;
    }
    EXPECT_STREQ(SumFileNameFormatFor(false, false), "[R]_sum.txt");
    EXPECT_STREQ(SumFileNameFormatFor(true, false), "[R]_[C]_sum.txt");
    EXPECT_STREQ(SumFileNameFormatFor(false, true), "[R]_[C]_sum.txt");
}

TEST(Templates, TokenButtonsInsertAtSelectionStartOrAppend) {
    struct Case {
        const char* text;
        std::size_t selectionStart;
        const char* caption;
        const char* expected;
    };
    // A position on or after the last character appends: 10 in the 11 characters of "[N]_mod.txt"
    // goes to the end. The result gains a blank at its end even when the token lands at the start.
    const Case cases[] = {
        {"[N]", 3, "[KV] key value", "[N][KV] "},
        {"[N] [KV]", 0, "[OT] old title", "[OT][N] [KV] "},
        {"[N]_mod.txt", 10, "[C] counter", "[N]_mod.txt[C]  "},
        {"", 0, "[R] root", "[R] "},
        {"ab", 1, "[C] counter", "ab[C]  "},       // caret before the last character
        {"abcd", 1, "[N] file name", "a[N]bcd "},  // in the middle, a selection is kept
        {"abc", 99, "[D] date", "abc[D] "},        // beyond the end: at the end
    };
    for (const Case& c : cases) {
        const auto result = FormatElementInsert(c.text, c.selectionStart, TokenOfCaption(c.caption));
        EXPECT_EQ(result.FText, c.expected) << c.text << " @" << c.selectionStart;
        EXPECT_EQ(result.FCaret, result.FText.size());
    }
    EXPECT_EQ(FormatElementInsert(std::string_view("[N]"), 3, "[KV]").FCaret, 8u);
    EXPECT_EQ(TokenOfCaption("no token"), "");
    // Positions count UTF-16 units, so é is one: 3 for the text, 3 for [C] and 2 blanks make the
    // caret 8.
    const auto wide = FormatElementInsert(u"é_x", 2, TokenOfCaption(u"[C] counter"));
    EXPECT_EQ(wide.FText, u"é_x[C]  ");
    EXPECT_EQ(wide.FCaret, 8u);
}

TEST(Templates, ReplaceAllDoesNotRescanInsertedText) {
    EXPECT_EQ(ReplaceAll("[N]-[N]", "[N]", "[N][N]"), "[N][N]-[N][N]");
    EXPECT_EQ(ReplaceAll("[[N]]", "[N]", "x"), "[x]");
    EXPECT_EQ(AsciiKeyEquals("AbC", "aBc"), true);
    // These bytes differ by 0x20 like an ASCII letter pair, but case is folded for ASCII letters
    // only.
    EXPECT_EQ(AsciiKeyEquals("\xC4", "\xE4"), false);
}

}  // namespace
}  // namespace corvalen::testing
