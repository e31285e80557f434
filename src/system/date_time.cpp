/*
 * Converts between day-count reals, whole seconds since 1970 and calendar parts, with the seconds
 * as the middle step in both directions. One flag shared by all callers picks local time or UTC
 * for the steps that touch parts, so the same value can break into other parts once the flag
 * changes. Formatting runs the chain from value to parts and on to text.
 */
#include "system/date_time.h"

#include <locale.h>

#include <cmath>

namespace {

bool g_useLocalTime = true;

// The first second the conversions refuse: 3001-01-01 00:00 UTC.
constexpr int64_t kSecondsLimit = 32535216000;

// The user's locale for the text forms, made once; the process locale is never switched (it is
// shared by every thread).
locale_t UserLocale() {
    static const locale_t locale = [] {
        locale_t made = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
        if (made == static_cast<locale_t>(0)) made = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        return made;
    }();
    return locale;
}

}  // namespace

bool Date_UseLocalTime() {
    return g_useLocalTime;
}
void Date_SetUseLocalTime(bool local) {
    g_useLocalTime = local;
}

bool Date_ValueToSeconds(DateTime value, int64_t* seconds) {
    const double s = std::trunc((value - kDateUnixEpoch) * 86400.0);
    // A negated range test also refuses NaN, which fails both comparisons; casting it to an
    // integer would be undefined.
    if (!(s >= -9.2e18 && s <= 9.2e18)) return false;
    *seconds = static_cast<int64_t>(s);
    return true;
}

DateTime Date_SecondsToValue(int64_t seconds) {
    // The half second absorbs the rounding of the division: 1 second goes out as about 1.5 and
    // truncates back to 1, where a bare 1 might come back as 0.
    return (static_cast<double>(seconds) + 0.5) / 86400.0 + kDateUnixEpoch;
}

bool Date_ToParts(int64_t seconds, std::tm* parts) {
    if (seconds < 0 || seconds >= kSecondsLimit) return false;
    const time_t t = static_cast<time_t>(seconds);
    return (g_useLocalTime ? localtime_r(&t, parts) : gmtime_r(&t, parts)) != nullptr;
}

bool Date_ValueToParts(DateTime value, std::tm* parts) {
    int64_t seconds = 0;
    return Date_ValueToSeconds(value, &seconds) && Date_ToParts(seconds, parts);
}

int64_t Date_FromParts(std::tm* parts) {
    const time_t t = g_useLocalTime ? mktime(parts) : timegm(parts);
    const int64_t seconds = static_cast<int64_t>(t);
    if (seconds < 0 || seconds >= kSecondsLimit) return -1;
    return seconds;
}

bool Date_IsLeapYear(int64_t year) {
    return year % 4 == 0 && (year % 400 == 0 || year % 100 != 0);
}

int32_t Date_DaysInMonth(int64_t year, int32_t month) {
    static const int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && Date_IsLeapYear(year) ? 29 : kDays[month - 1];
}

int64_t Date_SecondsIntoYear(int64_t year, int32_t month, int64_t day, int64_t hour, int64_t minute,
                             int64_t second) {
    if (year < 0) return 0;
    int64_t days = 0;
    for (int32_t m = 1; m < month && m <= 12; ++m) days += Date_DaysInMonth(year, m);
    // The day counts from 1, hence the minus one: 1 March 2024 at 00:00 gives (60 + 1 - 1) * 86400
    // = 5184000.
    return (days + day - 1) * 86400 + hour * 3600 + minute * 60 + second;
}

std::string Date_Format(DateTime value, const char* format) {
    std::tm parts{};
    if (!Date_ValueToParts(value, &parts)) return "invalid time";
    char text[1024];
    // The length is 0 when the text does not fit, which gives an empty string.
    const size_t length = strftime_l(text, sizeof text, format, &parts, UserLocale());
    return std::string(text, length);
}
