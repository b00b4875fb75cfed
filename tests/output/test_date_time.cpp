// The "[D]" and "[T]" texts: the C library's formats of the locale named, C for one unknown.
#include <gtest/gtest.h>

#include <clocale>
#include <locale.h>

#include "output/DateTimeText.h"
#include "output/OutputSettings.h"

namespace corvalen::testing {
namespace {

std::tm Christmas() {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 25;
    t.tm_hour = 16;
    t.tm_min = 5;
    t.tm_sec = 9;
    t.tm_wday = 5;
    t.tm_yday = 358;
    return t;
}

bool Installed(const char* name) {
    const locale_t l = newlocale(LC_TIME_MASK, name, static_cast<locale_t>(nullptr));
    if (l == static_cast<locale_t>(nullptr)) return false;
    freelocale(l);
    return true;
}

TEST(DateTimeText, TheLocalesFormatsOrTheCLocalesForAnUnknownName) {
    struct Case {
        const char* locale;
        const char* date;
        const char* time;
    };
    const Case cases[] = {
        {"C", "12/25/26", "16:05:09"},
        {"no_SUCH.locale", "12/25/26", "16:05:09"},
        {"de_DE.UTF-8", "25.12.2026", "16:05:09"},
        {"en_US.UTF-8", "12/25/2026", "04:05:09 PM"},
        {"en_GB.UTF-8", "25/12/26", "16:05:09"},
    };
    const std::tm when = Christmas();
    for (const Case& c : cases) {
        if (std::string(c.locale) != "no_SUCH.locale" && !Installed(c.locale)) continue;
        EXPECT_EQ(DateTextIn(when, c.locale), c.date) << c.locale;
        EXPECT_EQ(TimeTextIn(when, c.locale), c.time) << c.locale;
    }
}

// The program's own locale (numbers set to C, or anything else) does not change the texts: they
// follow the environment's LC_TIME only.
TEST(DateTimeText, TheEnvironmentsLocaleNotTheProgramsOne) {
    const std::tm when = Christmas();
    const std::string date = UserDateText(when);
    const std::string time = UserTimeText(when);
    EXPECT_EQ(date, DateTextIn(when, ""));
    EXPECT_EQ(time, TimeTextIn(when, ""));
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(UserDateText(when), date);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_FALSE(UserTimeLocaleName().empty());
    // A save without its own clock takes these functions.
    const TOutputSettings settings;
    EXPECT_EQ(settings.DateText().size(), DefaultDateText().size());
}

}  // namespace
}  // namespace corvalen::testing
