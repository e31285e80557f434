// Calendar dates for scripts: a date is a real counting days since 1899-12-30 00:00 UTC (the
// fraction is the time of day). A value always names one instant in UTC; only breaking it into
// parts and building it from parts follow the time-zone setting (local time or UTC).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

using DateTime = double;

constexpr DateTime kDateUnixEpoch = 25569.0;  // 1970-01-01 00:00 UTC

// The time-zone setting: true (local time) at start and after a game ends.
bool Date_UseLocalTime();
void Date_SetUseLocalTime(bool local);

// Seconds since 1970 of a value, truncated toward zero; false for a value outside 64 bits.
bool Date_ValueToSeconds(DateTime value, int64_t* seconds);
DateTime Date_SecondsToValue(int64_t seconds);

// The parts of an instant in the current zone; false before 1970-01-01 00:00 UTC or from the year
// 3001 on, where the conversion gives none.
bool Date_ToParts(int64_t seconds, std::tm* parts);
bool Date_ValueToParts(DateTime value, std::tm* parts);
// The seconds of (normalised) parts in the current zone, or -1 where the assembly cannot give them
// (before 1970 in UTC, or from the year 3001 on).
int64_t Date_FromParts(std::tm* parts);

bool Date_IsLeapYear(int64_t year);
int32_t Date_DaysInMonth(int64_t year, int32_t month);  // month 1 to 12
// Seconds from 1 January 00:00 of the year to the given parts (month 1 to 12); 0 for a negative year.
int64_t Date_SecondsIntoYear(int64_t year, int32_t month, int64_t day, int64_t hour, int64_t minute,
                             int64_t second);

// The value as text in the user's locale ("%c", "%x" or "%X"); "invalid time" without parts.
std::string Date_Format(DateTime value, const char* format);
