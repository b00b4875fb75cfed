#include "output/DateTimeText.h"

#include <clocale>
#include <langinfo.h>
#include <locale.h>

namespace corvalen {

namespace {

// A locale object for LC_TIME only; the C locale when the name is unknown. Never freed: the
// environment's is made once and serves the whole run.
locale_t TimeLocale(const char* name) {
    locale_t locale = newlocale(LC_TIME_MASK, name, static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr))
        locale = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

locale_t UserTimeLocale() {
    static const locale_t locale = TimeLocale("");
    return locale;
}

std::string Format(const std::tm& when, const char* format, locale_t locale) {
    char buffer[256];
    const std::size_t n = strftime_l(buffer, sizeof buffer, format, &when, locale);
    return std::string(buffer, n);
}

std::string FormatIn(const std::tm& when, const char* format, const char* name) {
    const locale_t locale = TimeLocale(name);
    std::string text = Format(when, format, locale);
    freelocale(locale);
    return text;
}

}  // namespace

std::string UserDateText(const std::tm& when) { return Format(when, "%x", UserTimeLocale()); }
std::string UserTimeText(const std::tm& when) { return Format(when, "%X", UserTimeLocale()); }

std::string DateTextIn(const std::tm& when, const char* localeName) {
    return FormatIn(when, "%x", localeName);
}
std::string TimeTextIn(const std::tm& when, const char* localeName) {
    return FormatIn(when, "%X", localeName);
}

std::string UserTimeLocaleName() {
    // glibc names the category of a locale object made by newlocale.
    const char* name = nl_langinfo_l(_NL_LOCALE_NAME(LC_TIME), UserTimeLocale());
    return name && *name ? name : "C";
}

}  // namespace corvalen
