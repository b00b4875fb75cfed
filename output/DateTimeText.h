#pragma once
// The date and time texts of the "[D]" and "[T]" tokens, one function for every program: the
// user's short date (strftime's %x) and long time (%X) as the C library's locale for LC_TIME
// gives them from the environment (LC_ALL, LC_TIME, LANG), whatever locale the program itself
// has set for its numbers and whatever toolkit it runs under. Under the C locale, or where the
// environment names a locale that is not installed, that is "12/25/26" and "16:05:09".
#include <ctime>
#include <string>

namespace corvalen {

// The date and the time of `when` (broken down local time) in the user's formats.
std::string UserDateText(const std::tm& when);
std::string UserTimeText(const std::tm& when);

// The same in the locale of that name ("" = the environment's, "C", "de_DE.UTF-8", ...); a
// name the C library does not know gives the C locale's texts.
std::string DateTextIn(const std::tm& when, const char* localeName);
std::string TimeTextIn(const std::tm& when, const char* localeName);

// The name of the locale that UserDateText and UserTimeText use ("C" when the environment's is
// not installed), for records.
std::string UserTimeLocaleName();

}  // namespace corvalen
