// The date and time natives of the "Misc.." group.
#pragma once

#include "core/runtime/rvalue.h"

// Declares the script natives that work on dates, from building a datetime and taking it apart to
// spans, comparisons, text and the time-zone setting. They all share one signature, which a single
// macro supplies: the answer goes back through result, and argc says how many entries args holds.
class CInstance;

// Gives the whole declaration, semicolon included, so the lines below carry none. It is undefined
// after the last use to keep the name out of the files that include this header.
#define QP_DATE_NATIVE(name) \
    void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
QP_DATE_NATIVE(F_DateCurrentDatetime)
QP_DATE_NATIVE(F_DateCreateDatetime)
QP_DATE_NATIVE(F_DateValidDatetime)
QP_DATE_NATIVE(F_DateIncYear)
QP_DATE_NATIVE(F_DateIncMonth)
QP_DATE_NATIVE(F_DateIncWeek)
QP_DATE_NATIVE(F_DateIncDay)
QP_DATE_NATIVE(F_DateIncHour)
QP_DATE_NATIVE(F_DateIncMinute)
QP_DATE_NATIVE(F_DateIncSecond)
QP_DATE_NATIVE(F_DateGetYear)
QP_DATE_NATIVE(F_DateGetMonth)
QP_DATE_NATIVE(F_DateGetDay)
QP_DATE_NATIVE(F_DateGetHour)
QP_DATE_NATIVE(F_DateGetMinute)
QP_DATE_NATIVE(F_DateGetSecond)
QP_DATE_NATIVE(F_DateGetWeekday)
QP_DATE_NATIVE(F_DateGetWeek)
QP_DATE_NATIVE(F_DateGetDayOfYear)
QP_DATE_NATIVE(F_DateGetHourOfYear)
QP_DATE_NATIVE(F_DateGetMinuteOfYear)
QP_DATE_NATIVE(F_DateGetSecondOfYear)
QP_DATE_NATIVE(F_DateYearSpan)
QP_DATE_NATIVE(F_DateMonthSpan)
QP_DATE_NATIVE(F_DateWeekSpan)
QP_DATE_NATIVE(F_DateDaySpan)
QP_DATE_NATIVE(F_DateHourSpan)
QP_DATE_NATIVE(F_DateMinuteSpan)
QP_DATE_NATIVE(F_DateSecondSpan)
QP_DATE_NATIVE(F_DateCompareDatetime)
QP_DATE_NATIVE(F_DateCompareDate)
QP_DATE_NATIVE(F_DateCompareTime)
QP_DATE_NATIVE(F_DateDateOf)
QP_DATE_NATIVE(F_DateTimeOf)
QP_DATE_NATIVE(F_DateDatetimeString)
QP_DATE_NATIVE(F_DateDateString)
QP_DATE_NATIVE(F_DateTimeString)
QP_DATE_NATIVE(F_DateDaysInMonth)
QP_DATE_NATIVE(F_DateDaysInYear)
QP_DATE_NATIVE(F_DateLeapYear)
QP_DATE_NATIVE(F_DateIsToday)
QP_DATE_NATIVE(F_DateSetTimezone)
QP_DATE_NATIVE(F_DateGetTimezone)
#undef QP_DATE_NATIVE
