// The date built-ins under fixed POSIX time zones. Each test runs in a child process of its own
// (TZ is changed there only: changing the environment of a process whose other threads run is unsafe).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "system/date_time.h"
#include "system_test_support.h"

namespace {

// Half a second as a fraction of a day, the unit of date values.
constexpr double kHalfSecond = 0.5 / 86400.0;

class DateTest : public SystemBuiltinTest {
protected:
    // A child leaves through _Exit and never gets here; the parent puts local time back before the
    // base fixture is torn down.
    void TearDown() override {
        Date_SetUseLocalTime(true);
        SystemBuiltinTest::TearDown();
    }
    // POSIX zone strings count westward, so "XST-9" is nine hours east of UTC. tzset makes the C
    // library read the changed TZ.
    static void Zone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    // Builds through the built-in, so the parts are read in UTC or local time according to the
    // last date_set_timezone call.
    static double Create(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
        return CallReal("date_create_datetime", {Real(y), Real(mo), Real(d), Real(h), Real(mi), Real(s)});
    }
};

// Runs a test body in a child process; its failures are printed there and fail the parent.
#define IN_CHILD(body)                                         \
    EXPECT_EXIT(                                               \
        {                                                      \
            body;                                              \
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0); \
        },                                                     \
        ::testing::ExitedWithCode(0), "")

TEST_F(DateTest, TheEpochBuildsInUtcAndFailsInAZoneEastOfIt) {
    // The body is a lambda inside an extra pair of parentheses; without them the preprocessor
    // would split it at its commas into several macro arguments.
    IN_CHILD(([&] {
        Zone("XST-9");
        // Any nonzero argument is expected to select UTC, and the getter then answers 1 rather
        // than the 5 passed in.
        Call("date_set_timezone", {Real(5)});
        EXPECT_EQ(CallReal("date_get_timezone", {}), 1);
        const double epoch = Create(1970, 1, 1);
        // Day 25569 is 1 January 1970, and a built date is expected to lie half a second past its
        // whole second.
        EXPECT_DOUBLE_EQ(epoch, 25569 + kHalfSecond);
        EXPECT_EQ(CallReal("date_get_hour", {Real(epoch)}), 0);
        EXPECT_EQ(CallReal("date_get_second", {Real(epoch)}), 0);
        EXPECT_TRUE(Errors().empty());

        Call("date_set_timezone", {Real(0)});
        EXPECT_EQ(CallReal("date_get_timezone", {}), 0);
        // Local 1970-01-01 00:00 in a zone nine hours east is 1969-12-31 15:00 UTC.
        Create(1970, 1, 1);
        // Comparing the whole list also proves that the message is raised exactly once.
        EXPECT_EQ(Errors(), std::vector<std::string>{
                                "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect"});
        // The same instant read in local time is nine hours later.
        EXPECT_EQ(CallReal("date_get_hour", {Real(epoch)}), 9);
    })());
}

TEST_F(DateTest, IncrementsNormaliseThroughTheAssemblyInEitherZone) {
    IN_CHILD(([&] {
        // Four combinations run: two zones, each in local time and in UTC. The expected parts are
        // the same in all of them because building and reading use the same setting.
        for (const char* zone : {"UTC0", "XST-9"}) {
            Zone(zone);
            for (double utc : {0.0, 1.0}) {
                Call("date_set_timezone", {Real(utc)});
                const double jan31 = Create(2023, 1, 31, 12);
                // Exact equality: adding zero days must give back the same value, its half second
                // included.
                EXPECT_EQ(CallReal("date_inc_day", {Real(jan31), Real(0)}), jan31) << zone;
                // 31 January plus one month is 31 February, three days past the end of a 28-day
                // month, so it becomes 3 March.
                const double march = CallReal("date_inc_month", {Real(jan31), Real(1)});
                EXPECT_EQ(CallReal("date_get_month", {Real(march)}), 3) << zone;
                EXPECT_EQ(CallReal("date_get_day", {Real(march)}), 3) << zone;
                // In a leap year February has 29 days, so the same step lands on 2 March.
                const double leap = CallReal("date_inc_month", {Real(Create(2024, 1, 31, 12)), Real(1)});
                EXPECT_EQ(CallReal("date_get_day", {Real(leap)}), 2) << zone;
                // Noon plus 13 hours is hour 25 of 31 January, which carries into 1 February at
                // 01:00.
                const double nextDay = CallReal("date_inc_hour", {Real(jan31), Real(13)});
                EXPECT_EQ(CallReal("date_get_month", {Real(nextDay)}), 2);
                EXPECT_EQ(CallReal("date_get_day", {Real(nextDay)}), 1);
                EXPECT_EQ(CallReal("date_get_hour", {Real(nextDay)}), 1);
                const double week = CallReal("date_inc_week", {Real(jan31), Real(-2)});
                EXPECT_EQ(CallReal("date_get_day", {Real(week)}), 17);
            }
        }
        EXPECT_TRUE(Errors().empty());
    })());
}

TEST_F(DateTest, ValidationWeeksSpansAndYearParts) {
    IN_CHILD(([&] {
        Zone("UTC0");
        Call("date_set_timezone", {Real(1)});
        struct Case {
            int y, mo, d, h, mi, s;
            double valid;
        };
        // Besides parts out of range, the table covers the century rule (2000 is a leap year, 2100
        // is not) and a real date before 1970, which must be refused.
        for (const Case& c :
             {Case{2023, 2, 29, 0, 0, 0, 0}, Case{2024, 2, 29, 23, 59, 59, 1}, Case{1969, 12, 31, 0, 0, 0, 0},
              Case{2000, 2, 29, 0, 0, 0, 1}, Case{2100, 2, 29, 0, 0, 0, 0}, Case{2024, 13, 1, 0, 0, 0, 0},
              Case{2024, 1, 1, -1, 0, 0, 0}, Case{2024, 1, 1, 0, 60, 0, 0}, Case{2024, 4, 31, 0, 0, 0, 0}})
            EXPECT_EQ(CallReal("date_valid_datetime",
                               {Real(c.y), Real(c.mo), Real(c.d), Real(c.h), Real(c.mi), Real(c.s)}),
                      c.valid)
                << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi;

        // The expected weeks count whole groups of seven days from 1 January, not calendar weeks:
        // day 6 gives 0 and day 7 gives 1.
        EXPECT_EQ(CallReal("date_get_week", {Real(Create(2023, 1, 6))}), 0);
        EXPECT_EQ(CallReal("date_get_week", {Real(Create(2023, 1, 7))}), 1);
        const double day = Create(2024, 3, 1, 5, 6, 7);
        // The day of the year counts from 1, so 1 March 2024 is 61. The hour, minute and second
        // counts below start from 0 and use the 60 full days before it: 60 * 24 + 5 = 1445 hours.
        EXPECT_EQ(CallReal("date_get_day_of_year", {Real(day)}), 31 + 29 + 1);
        EXPECT_EQ(CallReal("date_get_hour_of_year", {Real(day)}), (31 + 29) * 24 + 5);
        EXPECT_EQ(CallReal("date_get_minute_of_year", {Real(day)}), ((31 + 29) * 24 + 5) * 60 + 6);
        EXPECT_EQ(CallReal("date_get_second_of_year", {Real(day)}), (((31 + 29) * 24 + 5) * 60 + 6) * 60 + 7);
        EXPECT_EQ(CallReal("date_get_weekday", {Real(day)}), 5);  // a Friday
        EXPECT_EQ(CallReal("date_days_in_month", {Real(day)}), 31);
        EXPECT_EQ(CallReal("date_days_in_year", {Real(day)}), 366);
        EXPECT_EQ(CallReal("date_leap_year", {Real(day)}), 1);
        // Month 13 is January of the next year.
        EXPECT_EQ(CallReal("date_get_year", {Real(Create(2023, 13, 1))}), 2024);

        // 365.25 days is one average year, so the month span comes to exactly 12 and the year span
        // to 1.
        const double a = 45000.25, b = a + 365.25;
        EXPECT_DOUBLE_EQ(CallReal("date_month_span", {Real(a), Real(b)}), 12);
        // The later date goes first here, and the span is still positive.
        EXPECT_DOUBLE_EQ(CallReal("date_year_span", {Real(b), Real(a)}), 1);
        EXPECT_EQ(CallReal("date_day_span", {Real(a), Real(b)}),
                  CallReal("date_day_span", {Real(b), Real(a)}));
        EXPECT_DOUBLE_EQ(CallReal("date_hour_span", {Real(a), Real(a + 0.5)}), 12);
        EXPECT_DOUBLE_EQ(CallReal("date_week_span", {Real(a), Real(a + 14)}), 2);
    })());
}

TEST_F(DateTest, ValuesWithoutPartsAnswerTheirFixedResults) {
    IN_CHILD(([&] {
        Zone("UTC0");
        Call("date_set_timezone", {Real(1)});
        const double before = 25568.5;  // 1969-12-31 12:00 UTC
        // The second argument is there for date_inc_day, which takes an amount; the same call is
        // used for the whole list.
        for (const char* getter : {"date_get_year", "date_get_month", "date_get_day", "date_get_hour",
                                   "date_get_minute", "date_get_second", "date_get_weekday", "date_get_week",
                                   "date_date_of", "date_time_of", "date_inc_day"})
            EXPECT_EQ(CallReal(getter, {Real(before), Real(1)}), -1) << getter;
        for (const char* getter : {"date_get_day_of_year", "date_get_hour_of_year", "date_get_minute_of_year",
                                   "date_get_second_of_year", "date_days_in_month", "date_leap_year"})
            EXPECT_EQ(CallReal(getter, {Real(before)}), 0) << getter;
        EXPECT_EQ(CallReal("date_days_in_year", {Real(before)}), 365);
        EXPECT_EQ(CallText("date_datetime_string", {Real(before)}), "invalid time");
        // A value far beyond the calendar's range gives the same text as one before 1970.
        EXPECT_EQ(CallText("date_date_string", {Real(1e12)}), "invalid time");
        // Comparing by date or time falls back to the reals when a value has no parts.
        const double later = Create(2020, 1, 1, 1);
        EXPECT_EQ(CallReal("date_compare_date", {Real(before), Real(later)}), -1);
        // By time of day alone 01:00 comes before 12:00 and the answer would be -1; the expected 1
        // shows that the whole values were compared.
        EXPECT_EQ(CallReal("date_compare_time", {Real(later), Real(before)}), 1);
        // A NaN compares neither equal nor greater, and the expected answer is -1.
        EXPECT_EQ(CallReal("date_compare_datetime", {Real(std::nan("")), Real(later)}), -1);
    })());
}

TEST_F(DateTest, ComparisonsOfDateOfTimeOfAndTexts) {
    IN_CHILD(([&] {
        Zone("UTC0");
        Call("date_set_timezone", {Real(1)});
        const double morning = Create(2021, 6, 15, 8), evening = Create(2021, 6, 15, 20),
                     next = Create(2021, 6, 16, 7);
        EXPECT_EQ(CallReal("date_compare_date", {Real(morning), Real(evening)}), 0);
        EXPECT_EQ(CallReal("date_compare_date", {Real(next), Real(evening)}), 1);
        // The time of day alone counts: 07:00 is earlier than 08:00 although it belongs to the
        // following day.
        EXPECT_EQ(CallReal("date_compare_time", {Real(next), Real(morning)}), -1);
        EXPECT_EQ(CallReal("date_compare_datetime", {Real(next), Real(morning)}), 1);
        // Equal to a date built at midnight, so dropping the time must keep the half second that
        // Create gives.
        EXPECT_EQ(CallReal("date_date_of", {Real(evening)}), Create(2021, 6, 15));
        // The time of day is carried over to 1 January 1970, the day that stands for no date.
        EXPECT_EQ(CallReal("date_time_of", {Real(evening)}), Create(1970, 1, 1, 20));
        // The texts follow the user's locale; every locale writes the day and the year or the minutes.
        EXPECT_NE(CallText("date_datetime_string", {Real(evening)}).find("15"), std::string::npos);
        EXPECT_NE(CallText("date_date_string", {Real(evening)}).find("15"), std::string::npos);
        EXPECT_NE(CallText("date_time_string", {Real(evening)}).find("00"), std::string::npos);
        const double now = CallReal("date_current_datetime", {});
        // Two seconds of tolerance cover the clock moving on between the two readings.
        EXPECT_NEAR(now, Date_SecondsToValue(static_cast<int64_t>(std::time(nullptr))), 2.0 / 86400);
        EXPECT_EQ(CallReal("date_is_today", {Real(now)}), 1);
        EXPECT_EQ(CallReal("date_is_today", {Real(now - 1)}), 0);
    })());
}

}  // namespace
