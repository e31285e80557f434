/*
 * Implements the script functions on dates, where a date is a real counted in days. The usual path
 * splits the real into a std::tm with Date_ValueToParts, reads or changes fields there and, when
 * the answer is a date, goes back through Date_FromParts and Date_SecondsToValue. Helpers at the
 * top hold the shared steps, and the F_ functions hand them a field, a key, a factor or a format.
 * In the shared readers a value that cannot be split gives a fallback real instead of an error.
 */
#include "system/date_builtins.h"

#include <cmath>
#include <ctime>

#include "collections/builtin_args.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/script_error.h"
#include "system/date_time.h"

namespace {

constexpr const char* kBeforeEpoch =
    "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect";

// Being void, it lets callers write "return Real(...)" to set the result and leave in one
// statement.
void Real(RValue& result, double value) {
    RValue_AssignReal(result, value);
}

int64_t NowSeconds() {
    return static_cast<int64_t>(std::time(nullptr));
}

// Adds amount units to one part of the value (a pointer into the parts) and rebuilds it.
void Increment(RValue& result, int argc, RValue* args, int std::tm::*part, int32_t unitsPerAmount) {
    PaddedArgs<2> a(argc, args);
    const double value = Arg_GetReal(a.args, 0);
    // Widened before the multiplication, because 2147483647 weeks times 7 is 15032385529 days, far
    // beyond 32 bits.
    const int64_t amount = static_cast<int64_t>(Arg_GetInt32(a.args, 1)) * unitsPerAmount;
    std::tm parts{};
    if (!Date_ValueToParts(value, &parts)) return Real(result, -1.0);
    // The sum may leave the field's usual range, such as month 11 plus 2 giving 13; it is passed
    // to Date_FromParts as it is.
    const int64_t moved = parts.*part + amount;
    // The field is an int, so a larger sum would be cut by the cast below. The answer is then the
    // date value of second -1, not the plain -1.0 given for a value without parts.
    if (moved < INT32_MIN || moved > INT32_MAX) return Real(result, Date_SecondsToValue(-1));
    parts.*part = static_cast<int>(moved);
    Real(result, Date_SecondsToValue(Date_FromParts(&parts)));
}

// Reads one part (-1 without parts).
template <typename Part>
void GetPart(RValue& result, int argc, RValue* args, Part part, double none = -1.0) {
    PaddedArgs<1> a(argc, args);
    std::tm parts{};
    // The part function never sees an unfilled struct; each caller picks the fallback that suits
    // its answer.
    if (!Date_ValueToParts(Arg_GetReal(a.args, 0), &parts)) return Real(result, none);
    Real(result, part(parts));
}

// Turns the tm fields into calendar numbers (year from 1900, month from 0). With 1 January 00:00
// as second 0, a dayOffset of 1 adds 86400 seconds, so that a division into days counts from 1.
int64_t SecondsIntoYear(const std::tm& p, int dayOffset) {
    return Date_SecondsIntoYear(p.tm_year + 1900LL, p.tm_mon + 1, p.tm_mday + dayOffset, p.tm_hour, p.tm_min,
                                p.tm_sec);
}

// The factor is the number of units in one day, and the absolute difference makes the argument
// order irrelevant: 2.5 and 1.0 with factor 24 give 36 hours.
void Span(RValue& result, int argc, RValue* args, double factor) {
    PaddedArgs<2> a(argc, args);
    Real(result, std::fabs(Arg_GetReal(a.args, 0) - Arg_GetReal(a.args, 1)) * factor);
}

// The equality is exact, with no tolerance. If either value is NaN both tests fail and the answer
// is -1.
double Compare(double a, double b) {
    if (a > b) return 1.0;
    if (a == b) return 0.0;
    return -1.0;
}

// Compares two values by a key of their parts; a value without parts compares by the reals.
template <typename Key>
void CompareBy(RValue& result, int argc, RValue* args, Key key) {
    PaddedArgs<2> a(argc, args);
    const double first = Arg_GetReal(a.args, 0), second = Arg_GetReal(a.args, 1);
    std::tm p{}, q{};
    // One value without parts is enough to compare both as reals, so a key is never set against a
    // raw value.
    if (!Date_ValueToParts(first, &p) || !Date_ValueToParts(second, &q))
        return Real(result, Compare(first, second));
    Real(result, Compare(static_cast<double>(key(p)), static_cast<double>(key(q))));
}

void Text(RValue& result, int argc, RValue* args, const char* format) {
    PaddedArgs<1> a(argc, args);
    Builtin_ReturnText(result, Date_Format(Arg_GetReal(a.args, 0), format));
}

}  // namespace

void F_DateCurrentDatetime(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Real(result, Date_SecondsToValue(NowSeconds()));
}

void F_DateCreateDatetime(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<6> a(argc, args);
    std::tm parts{};
    // The subtraction is done in 64 bits so that a very low year cannot overflow. Years before
    // 1900 are clamped to 1900 (tm_year 0).
    const int64_t year = static_cast<int64_t>(Arg_GetInt32(a.args, 0)) - 1900;
    parts.tm_year = year < 0 ? 0 : static_cast<int>(year);
    parts.tm_mon = static_cast<int>(static_cast<int64_t>(Arg_GetInt32(a.args, 1)) - 1);
    parts.tm_mday = Arg_GetInt32(a.args, 2);
    parts.tm_hour = Arg_GetInt32(a.args, 3);
    parts.tm_min = Arg_GetInt32(a.args, 4);
    parts.tm_sec = Arg_GetInt32(a.args, 5);
    // A negative value marks daylight saving as unknown; the zero from the initialiser would claim
    // standard time.
    parts.tm_isdst = -1;
    const int64_t seconds = Date_FromParts(&parts);
    if (seconds == -1) {
        // Set before the error is raised, so the result is already 0 whatever the raise does with
        // control.
        Real(result, 0.0);
        Error_Raise("%s", kBeforeEpoch);
        return;
    }
    Real(result, Date_SecondsToValue(seconds));
}

void F_DateValidDatetime(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<6> a(argc, args);
    const int32_t year = Arg_GetInt32(a.args, 0), month = Arg_GetInt32(a.args, 1),
                  day = Arg_GetInt32(a.args, 2);
    const int32_t hour = Arg_GetInt32(a.args, 3), minute = Arg_GetInt32(a.args, 4),
                  second = Arg_GetInt32(a.args, 5);
    // The month range is tested before Date_DaysInMonth runs, so that call only gets months 1 to
    // 12. 29 February passes for 2024 but fails for 2023, and second 60 is refused.
    const bool valid = year >= 1970 && month >= 1 && month <= 12 && day >= 1 &&
                       day <= Date_DaysInMonth(year, month) && hour >= 0 && hour <= 23 && minute >= 0 &&
                       minute <= 59 && second >= 0 && second <= 59;
    Real(result, valid ? 1.0 : 0.0);
}

void F_DateIncYear(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    Increment(r, c, a, &std::tm::tm_year, 1);
}
void F_DateIncMonth(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    Increment(r, c, a, &std::tm::tm_mon, 1);
}
// There is no week field in std::tm, so weeks move the day of the month: an amount of 2 adds 14.
void F_DateIncWeek(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    Increment(r, c, a, &std::tm::tm_mday, 7);
}
void F_DateIncDay(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    Increment(r, c, a, &std::tm::tm_mday, 1);
}
void F_DateIncHour(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    Increment(r, c, a, &std::tm::tm_hour, 1);
}
void F_DateIncMinute(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    Increment(r, c, a, &std::tm::tm_min, 1);
}
void F_DateIncSecond(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    Increment(r, c, a, &std::tm::tm_sec, 1);
}

// tm_year counts from 1900, so 124 reads as 2024.
void F_DateGetYear(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    GetPart(r, c, a, [](const std::tm& p) { return p.tm_year + 1900.0; });
}
void F_DateGetMonth(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    GetPart(r, c, a, [](const std::tm& p) { return p.tm_mon + 1.0; });
}
void F_DateGetDay(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    GetPart(r, c, a, [](const std::tm& p) { return static_cast<double>(p.tm_mday); });
}
void F_DateGetHour(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    GetPart(r, c, a, [](const std::tm& p) { return static_cast<double>(p.tm_hour); });
}
void F_DateGetMinute(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    GetPart(r, c, a, [](const std::tm& p) { return static_cast<double>(p.tm_min); });
}
void F_DateGetSecond(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    GetPart(r, c, a, [](const std::tm& p) { return static_cast<double>(p.tm_sec); });
}
// Passed on unshifted, so Sunday is 0 and Saturday is 6.
void F_DateGetWeekday(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    GetPart(r, c, a, [](const std::tm& p) { return static_cast<double>(p.tm_wday); });
}
// Whole sevens of the one-based day of the year: 1 to 6 January give 0, 7 January gives 1.
void F_DateGetWeek(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    GetPart(r, c, a, [](const std::tm& p) { return static_cast<double>(SecondsIntoYear(p, 1) / 86400 / 7); });
}
// The offset of 1 makes 1 January day 1, which leaves 0 free as the answer for a value without
// parts.
void F_DateGetDayOfYear(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    GetPart(
        r, c, a, [](const std::tm& p) { return static_cast<double>(SecondsIntoYear(p, 1) / 86400); }, 0.0);
}
// Counts from 0, unlike the day of the year: 05:30 on 1 January is 19800 seconds, and 19800 / 3600
// gives 5. The minute and second versions count the same way.
void F_DateGetHourOfYear(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    GetPart(
        r, c, a, [](const std::tm& p) { return static_cast<double>(SecondsIntoYear(p, 0) / 3600); }, 0.0);
}
void F_DateGetMinuteOfYear(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    GetPart(
        r, c, a, [](const std::tm& p) { return static_cast<double>(SecondsIntoYear(p, 0) / 60); }, 0.0);
}
void F_DateGetSecondOfYear(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    GetPart(
        r, c, a, [](const std::tm& p) { return static_cast<double>(SecondsIntoYear(p, 0)); }, 0.0);
}

// The factor is 1 / 365.25, an average year, so the result is fractional and ignores the calendar:
// 730.5 days give 2.
void F_DateYearSpan(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    Span(r, c, a, 0.0027378507871321013);
}
// The factor is 12 / 365.25, which makes a month 30.4375 days whichever months lie between the
// dates.
void F_DateMonthSpan(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    Span(r, c, a, 0.03285420944558522);
}
void F_DateWeekSpan(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    Span(r, c, a, 0.14285714285714285);
}
void F_DateDaySpan(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    Span(r, c, a, 1.0);
}
void F_DateHourSpan(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    Span(r, c, a, 24.0);
}
void F_DateMinuteSpan(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    Span(r, c, a, 1440.0);
}
void F_DateSecondSpan(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    Span(r, c, a, 86400.0);
}

void F_DateCompareDatetime(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<2> a(argc, args);
    Real(result, Compare(Arg_GetReal(a.args, 0), Arg_GetReal(a.args, 1)));
}
void F_DateCompareDate(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    CompareBy(r, c, a,
              [](const std::tm& p) { return (p.tm_year + 1900LL) * 366 + (p.tm_mon + 1) * 31 + p.tm_mday; });
}
// The key is seconds since midnight, so the dates play no part: 01:02:03 becomes 3600 + 120 + 3 =
// 3723.
void F_DateCompareTime(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    CompareBy(r, c, a, [](const std::tm& p) { return p.tm_hour * 3600LL + p.tm_min * 60 + p.tm_sec; });
}

void F_DateDateOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    std::tm parts{};
    if (!Date_ValueToParts(Arg_GetReal(a.args, 0), &parts)) return Real(result, -1.0);
    // Only the clock fields are cleared; the date fields stay as they were split, so the result is
    // midnight of the same day.
    parts.tm_hour = parts.tm_min = parts.tm_sec = 0;
    Real(result, Date_SecondsToValue(Date_FromParts(&parts)));
}

void F_DateTimeOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    std::tm parts{};
    if (!Date_ValueToParts(Arg_GetReal(a.args, 0), &parts)) return Real(result, -1.0);
    // Moves the time onto 1 January 1970, so times taken from different days share one date.
    parts.tm_year = 70;
    parts.tm_mon = 0;
    parts.tm_mday = 1;
    // The daylight saving state of the original day need not hold in January, so it is marked
    // unknown again.
    parts.tm_isdst = -1;
    Real(result, Date_SecondsToValue(Date_FromParts(&parts)));
}

// In strftime terms %c is the locale's date and time, while %x and %X below are the date and the
// time alone.
void F_DateDatetimeString(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    Text(r, c, a, "%c");
}
void F_DateDateString(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    Text(r, c, a, "%x");
}
void F_DateTimeString(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    Text(r, c, a, "%X");
}

// The year is needed for February: tm_year 124 and tm_mon 1 ask for month 2 of 2024, which has 29
// days. A value without parts gives 0.
void F_DateDaysInMonth(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    GetPart(
        r, c, a,
        [](const std::tm& p) {
            return static_cast<double>(Date_DaysInMonth(p.tm_year + 1900LL, p.tm_mon + 1));
        },
        0.0);
}
// A value without parts counts as an ordinary year of 365 days, which agrees with the 0 that
// F_DateLeapYear gives for it.
void F_DateDaysInYear(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    GetPart(
        r, c, a, [](const std::tm& p) { return Date_IsLeapYear(p.tm_year + 1900LL) ? 366.0 : 365.0; }, 365.0);
}
void F_DateLeapYear(RValue& r, CInstance*, CInstance*, int c, RValue* a) {
    GetPart(
        r, c, a, [](const std::tm& p) { return Date_IsLeapYear(p.tm_year + 1900LL) ? 1.0 : 0.0; }, 0.0);
}

void F_DateIsToday(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    std::tm parts{}, now{};
    // Both conversions must succeed before any field is compared. Year and day of the year
    // together already fix the day, and the clock fields are left out, so any time today matches.
    const bool same = Date_ValueToParts(Arg_GetReal(a.args, 0), &parts) && Date_ToParts(NowSeconds(), &now) &&
                      parts.tm_year == now.tm_year && parts.tm_mon == now.tm_mon &&
                      parts.tm_yday == now.tm_yday;
    Real(result, same ? 1.0 : 0.0);
}

void F_DateSetTimezone(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    // Only exactly 0 selects local time; every other number turns it off.
    Date_SetUseLocalTime(Arg_GetReal(a.args, 0) == 0.0);
    Real(result, 0.0);
}

void F_DateGetTimezone(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // Uses the setter's coding, 0 for local time, but any other setting reads as 1, so a script
    // that passed 5 does not get 5 back.
    Real(result, Date_UseLocalTime() ? 0.0 : 1.0);
}
