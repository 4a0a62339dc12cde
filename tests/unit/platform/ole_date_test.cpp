// OLE dates of the platform: whole seconds, the backward-counting day part
// before 1899-12-30, the calendar and its limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>

#include "platform/ole_date.h"
#include "support/system_time.h"

namespace talvik::platform {
namespace {

using test::systemTime;

// Pairs a calendar time with the OLE date it must equal. BothDirections reads each row both ways,
// so the time must be in whole seconds.
struct DateCase {
  SYSTEMTIME time;
  double date;
};

// The name CTest lists for a case: its calendar time, one per row.
void PrintTo(const DateCase& c, std::ostream* os) {
  // Six 16-bit fields of at most five digits, five separators and the terminator need 36
  // characters.
  char text[48];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{c.time.wYear}, unsigned{c.time.wMonth},
                unsigned{c.time.wDay}, unsigned{c.time.wHour}, unsigned{c.time.wMinute}, unsigned{c.time.wSecond});
  *os << text;
}

class KnownDates : public ::testing::TestWithParam<DateCase> {};

TEST_P(KnownDates, BothDirections) {
  const DateCase& c = GetParam();
  // No row has this date, so a conversion that returns true without writing its result fails the
  // comparison.
  double date = 12345;
  ASSERT_TRUE(systemTimeToVariantTime(c.time, &date));
  EXPECT_DOUBLE_EQ(date, c.date);
  SYSTEMTIME back{};
  ASSERT_TRUE(variantTimeToSystemTime(c.date, &back));
  EXPECT_EQ(back.wYear, c.time.wYear);
  EXPECT_EQ(back.wMonth, c.time.wMonth);
  EXPECT_EQ(back.wDay, c.time.wDay);
  EXPECT_EQ(back.wHour, c.time.wHour);
  EXPECT_EQ(back.wMinute, c.time.wMinute);
  EXPECT_EQ(back.wSecond, c.time.wSecond);
  // Dates come back in whole seconds, so the milliseconds must be zero.
  EXPECT_EQ(back.wMilliseconds, 0);
}

// The whole part counts days from 1899-12-30 and the fraction's magnitude is the time of day, also
// below zero: -1.25 is one day back, then a quarter day forward, 1899-12-29 06:00. 1900-03-01 is
// 61 because 1900-01-01 is 2 and 31 + 28 days follow; 1900 has no 29 February.
INSTANTIATE_TEST_SUITE_P(
    Calendar, KnownDates,
    ::testing::Values(DateCase{systemTime(1899, 12, 30), 0.0}, DateCase{systemTime(1899, 12, 30, 6), 0.25},
                      DateCase{systemTime(1899, 12, 29, 6), -1.25}, DateCase{systemTime(1899, 12, 29), -1.0},
                      DateCase{systemTime(1899, 12, 28, 18), -2.75}, DateCase{systemTime(1900, 1, 1), 2.0},
                      DateCase{systemTime(1900, 3, 1), 61.0}, DateCase{systemTime(2024, 5, 6, 12), 45418.5},
                      DateCase{systemTime(2024, 2, 29), 45351.0}, DateCase{systemTime(1601, 1, 1), -109205.0},
                      DateCase{systemTime(100, 1, 1), -657434.0}, DateCase{systemTime(9999, 12, 31), 2958465.0},
                      DateCase{systemTime(9999, 12, 31, 18), 2958465.75},
                      DateCase{systemTime(100, 1, 1, 18), -657434.75}, DateCase{systemTime(1970, 1, 1), 25569.0}));

TEST(OleDate, MillisecondsAreIgnoredOnTheWayIn) {
  double a, b;
  ASSERT_TRUE(systemTimeToVariantTime(systemTime(2024, 5, 6, 7, 8, 9, 0), &a));
  // Rounding would carry 999 ms into second 10; the field must be dropped instead, so both dates
  // are exactly equal.
  ASSERT_TRUE(systemTimeToVariantTime(systemTime(2024, 5, 6, 7, 8, 9, 999), &b));
  EXPECT_EQ(a, b);
}

TEST(OleDate, FieldsOutOfRangeFail) {
  double d;
  // Each entry has a field just outside its range or a day its month lacks. 1900 is divisible by
  // 100 but not by 400, so it is no leap year.
  for (const SYSTEMTIME& t :
       {systemTime(99, 12, 31), systemTime(10000, 1, 1), systemTime(2024, 0, 1), systemTime(2024, 13, 1),
        systemTime(2024, 1, 0), systemTime(2024, 2, 30), systemTime(2023, 2, 29), systemTime(1900, 2, 29),
        systemTime(2024, 4, 31), systemTime(2024, 1, 1, 24), systemTime(2024, 1, 1, 0, 60),
        systemTime(2024, 1, 1, 0, 0, 60), systemTime(0, 0, 0)}) {
    EXPECT_FALSE(systemTimeToVariantTime(t, &d)) << t.wYear << "-" << t.wMonth << "-" << t.wDay;
  }
  // 2000 is divisible by 400 and therefore does have a 29 February.
  EXPECT_TRUE(systemTimeToVariantTime(systemTime(2000, 2, 29), &d));
}

TEST(OleDate, RoundsToTheNearestSecond) {
  SYSTEMTIME t{};
  const double second = 1.0 / 86400;
  ASSERT_TRUE(variantTimeToSystemTime(45418.0 + 9.4 * second, &t));
  EXPECT_EQ(t.wSecond, 9);
  ASSERT_TRUE(variantTimeToSystemTime(45418.0 + 9.6 * second, &t));
  EXPECT_EQ(t.wSecond, 10);
  // Up to the next midnight on both sides of 1899-12-30.
  ASSERT_TRUE(variantTimeToSystemTime(45418.0 + 86399.6 * second, &t));
  // 86399.6 seconds round to 86400, which is midnight of the next day and must carry into the
  // date.
  EXPECT_EQ(t.wDay, 7);
  EXPECT_EQ(t.wHour + t.wMinute + t.wSecond, 0);
  // Day -1 is 29 December and the time 23:59:59.6, so rounding moves forward to the 30th although
  // the number itself is close to -2.
  ASSERT_TRUE(variantTimeToSystemTime(-1.0 - 86399.6 * second, &t));
  EXPECT_EQ(t.wYear, 1899);
  EXPECT_EQ(t.wMonth, 12);
  EXPECT_EQ(t.wDay, 30);
  EXPECT_EQ(t.wHour + t.wMinute + t.wSecond, 0);
  // With a day part of zero the sign has no effect: -0.25 and 0.25 both mean 06:00 on 1899-12-30.
  ASSERT_TRUE(variantTimeToSystemTime(-0.25, &t));
  EXPECT_EQ(t.wDay, 30);
  EXPECT_EQ(t.wHour, 6);
}

TEST(OleDate, OutOfRangeValuesFail) {
  SYSTEMTIME t{};
  // The fourth value starts within 9999-12-31 but rounds up to midnight of the year 10000, so the
  // range must also hold after rounding.
  for (double d : {-657435.0, -1e9, 2958466.0, 2958465.0 + 86399.6 / 86400, 1e300,
                   std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(variantTimeToSystemTime(d, &t)) << d;
  }
  // The day part is still -657434, the first valid day; .99 only makes it late in that day.
  EXPECT_TRUE(variantTimeToSystemTime(-657434.99, &t));
  EXPECT_EQ(t.wYear, 100);
}

TEST(OleDate, WeekdayIsFilled) {
  SYSTEMTIME t{};
  ASSERT_TRUE(variantTimeToSystemTime(45418.0, &t));  // 2024-05-06, a Monday
  EXPECT_EQ(t.wDayOfWeek, 1);
  ASSERT_TRUE(variantTimeToSystemTime(0.0, &t));  // a Saturday
  EXPECT_EQ(t.wDayOfWeek, 6);
  // Noon on 1899-12-29, the Friday before day zero. Rounding the number down to -2 would give
  // Thursday.
  ASSERT_TRUE(variantTimeToSystemTime(-1.5, &t));
  EXPECT_EQ(t.wDayOfWeek, 5);
}

TEST(OleDate, EveryDayFromYear100To9999) {
  int64_t expected = -657434;
  for (int y = 100; y <= 9999; ++y) {
    for (int m = 1; m <= 12; ++m) {
      for (int d = 1; d <= 31; ++d) {
        double date;
        // Days a month lacks, such as 31 April, are refused and skipped; the final count shows
        // whether too many or too few were.
        if (!systemTimeToVariantTime(systemTime(y, m, d, 18, 0, 0), &date)) continue;
        // Truncation towards zero yields the day part on both sides of zero: -657434.75 gives
        // -657434, where floor would give -657435.
        ASSERT_EQ(std::trunc(date), static_cast<double>(expected)) << y << "-" << m << "-" << d;
        SYSTEMTIME back{};
        ASSERT_TRUE(variantTimeToSystemTime(date, &back));
        ASSERT_EQ(back.wYear, y);
        ASSERT_EQ(back.wMonth, m);
        ASSERT_EQ(back.wDay, d);
        ASSERT_EQ(back.wHour, 18);
        ++expected;
      }
    }
  }
  // One more than the last day, 2958465, because the counter is raised after each valid day.
  EXPECT_EQ(expected, 2958466);
}

TEST(OleDate, LinearCountIsContinuousAndExact) {
  // The linear count runs forward through zero: day -1 plus 0.25 is -0.75, so equal steps in time
  // are equal steps in the number.
  EXPECT_EQ(oleDateToLinear(-1.25), -0.75);
  EXPECT_EQ(oleDateToLinear(-0.25), 0.25);
  EXPECT_EQ(oleDateToLinear(-2.75), -1.25);
  EXPECT_EQ(oleDateToLinear(3.5), 3.5);
  EXPECT_EQ(linearToOleDate(-0.75), -1.25);
  EXPECT_EQ(linearToOleDate(-1.0), -1.0);
  EXPECT_EQ(linearToOleDate(-1.25), -2.75);
  // These fractions are sums of powers of two, so the round trip can be compared exactly.
  for (double d : {-1.25, -2.75, -109205.5, -657434.125, -1.0, -2.0, 0.5, 45418.75}) {
    EXPECT_EQ(linearToOleDate(oleDateToLinear(d)), d) << d;
  }
}

}  // namespace
}  // namespace talvik::platform
