// Tests of FILETIME/SYSTEMTIME arithmetic, UTC <-> local conversion by the
// zone rules in force at each instant, and tm normalisation.
#include "platform/time.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "support/scoped_time_zone.h"
#include "support/system_time.h"

namespace talvik::platform {
namespace {

using test::fileTime;
using test::ScopedTimeZone;
using test::systemTime;

// "YYYY-MM-DD HH:MM:SS.mmm w" (w: day of the week, 0 = Sunday).
std::string text(const SYSTEMTIME& st) {
  // Eight 16-bit fields of up to five digits, seven separators and the terminator need 48
  // characters, so even a time with invalid fields fits.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u.%03u %u", st.wYear, st.wMonth,
                st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, st.wDayOfWeek);
  return buffer;
}

std::string text(FILETIME ft) {
  SYSTEMTIME st{};
  // A word in place of a time lets the tests compare failures in the same way as results.
  if (!fileTimeToSystemTime(ft, &st)) return "invalid";
  return text(st);
}

constexpr FILETIME kUnixEpoch = kFileTimeUnixEpochSeconds * kFileTimeTicksPerSecond;

TEST(TimeTest, FileTimeToSystemTime) {
  EXPECT_EQ(text(FILETIME{0}), "1601-01-01 00:00:00.000 1");
  EXPECT_EQ(text(kUnixEpoch), "1970-01-01 00:00:00.000 4");
  // The 7899999 ticks of 100 ns are 789.9999 ms; the rest below a millisecond is dropped, not
  // rounded.
  EXPECT_EQ(text((1709210096 + kFileTimeUnixEpochSeconds) * kFileTimeTicksPerSecond + 7899999),
            "2024-02-29 12:34:56.789 4");
  // One tick before the epoch is still in the previous day, with its milliseconds cut to 999.
  EXPECT_EQ(text(kUnixEpoch - 1), "1969-12-31 23:59:59.999 3");
  // The last representable millisecond, and the first one past year 30827.
  EXPECT_EQ(text(FILETIME{0x7FFF35F4F06C58F0}), "30827-12-31 23:59:59.999 5");
  // 10000 ticks are one millisecond, which is enough to reach the year 30828.
  EXPECT_EQ(text(FILETIME{0x7FFF35F4F06C58F0 + 10000}), "invalid");
  EXPECT_EQ(text(FILETIME{UINT64_MAX}), "invalid");
  EXPECT_FALSE(fileTimeToSystemTime(0, nullptr));
}

TEST(TimeTest, SystemTimeToFileTime) {
  EXPECT_EQ(fileTime(1601, 1, 1), 0u);
  EXPECT_EQ(fileTime(1970, 1, 1), kUnixEpoch);
  EXPECT_EQ(fileTime(30827, 12, 31, 23, 59, 59, 999), 0x7FFF35F4F06C58F0u);
  SYSTEMTIME st = systemTime(2024, 2, 29, 12, 34, 56, 789);
  // The date is a Thursday (4). The wrong weekday must neither fail the conversion nor shift the
  // result.
  st.wDayOfWeek = 6;  // ignored
  FILETIME ft = 0;
  ASSERT_TRUE(systemTimeToFileTime(st, &ft));
  EXPECT_EQ(text(ft), "2024-02-29 12:34:56.789 4");
  EXPECT_FALSE(systemTimeToFileTime(st, nullptr));
}

TEST(TimeTest, SystemTimeFieldsAreValidated) {
  const SYSTEMTIME valid[] = {
      systemTime(2024, 2, 29), systemTime(2000, 2, 29), systemTime(2023, 12, 31, 23, 59, 59, 999),
      systemTime(2023, 4, 30),
  };
  for (const auto& st : valid) {
    FILETIME ft = 0;
    EXPECT_TRUE(systemTimeToFileTime(st, &ft)) << text(st);
  }
  // Each entry breaks one limit: the years 1601 to 30827, the month, the day for that month and
  // year, or one of the time fields.
  const SYSTEMTIME invalid[] = {
      systemTime(1600, 12, 31),     systemTime(30828, 1, 1),      systemTime(2024, 0, 1),
      systemTime(2024, 13, 1),      systemTime(2024, 1, 0),       systemTime(2024, 1, 32),
      systemTime(2023, 2, 29),      systemTime(1900, 2, 29),      systemTime(2023, 4, 31),
      systemTime(2024, 1, 1, 24),   systemTime(2024, 1, 1, 0, 60), systemTime(2024, 1, 1, 0, 0, 60),
      systemTime(2024, 1, 1, 0, 0, 0, 1000),
  };
  for (const auto& st : invalid) {
    FILETIME ft = 12345;
    EXPECT_FALSE(systemTimeToFileTime(st, &ft)) << text(st);
  }
}

TEST(TimeTest, CalendarRoundTrips) {
  // Whole milliseconds survive FILETIME -> SYSTEMTIME -> FILETIME across the
  // range, including every kind of leap year boundary.
  const FILETIME step = 86400ULL * 10000000ULL * 397 + 3723004ULL * 10000ULL;
  // A step is 397 days, 1 h 2 min 3.004 s, so date and time fields both change from sample to
  // sample. Each sample is a whole number of milliseconds, so the exact comparison loses nothing.
  for (FILETIME ft = 0; ft <= 0x7FFF35F4F06C58F0u; ft += step) {
    SYSTEMTIME st{};
    ASSERT_TRUE(fileTimeToSystemTime(ft, &st));
    FILETIME back = 0;
    ASSERT_TRUE(systemTimeToFileTime(st, &back)) << text(st);
    ASSERT_EQ(back, ft) << text(st);
  }
}

// Fails the running test if the conversion fails, but still returns a value, so the caller can
// compare texts in one expression.
FILETIME toLocal(FILETIME utc) {
  FILETIME local = 0;
  EXPECT_TRUE(fileTimeToLocalFileTime(utc, &local));
  return local;
}

FILETIME toUtc(FILETIME local) {
  FILETIME utc = 0;
  EXPECT_TRUE(localFileTimeToFileTime(local, &utc));
  return utc;
}

TEST(TimeTest, UtcToLocalUsesTheRuleInForceAtThatInstant) {
  {
    // Each zone has its own block, so one zone object is gone before the next is made.
    ScopedTimeZone zone("Europe/Berlin");
    EXPECT_EQ(text(toLocal(fileTime(2024, 1, 15, 12))), "2024-01-15 13:00:00.000 1");
    EXPECT_EQ(text(toLocal(fileTime(2024, 7, 1, 12, 0, 0, 250))), "2024-07-01 14:00:00.250 1");
    // Germany kept no summer time in 1975.
    EXPECT_EQ(text(toLocal(fileTime(1975, 7, 1, 12))), "1975-07-01 13:00:00.000 2");
    // Around the changes of 2024.
    EXPECT_EQ(text(toLocal(fileTime(2024, 3, 31, 0, 59, 59))), "2024-03-31 01:59:59.000 0");
    // Clocks go forward at 01:00 UTC: one second after 01:59:59 the local time is 03:00:00.
    EXPECT_EQ(text(toLocal(fileTime(2024, 3, 31, 1))), "2024-03-31 03:00:00.000 0");
    EXPECT_EQ(text(toLocal(fileTime(2024, 10, 27, 0, 30))), "2024-10-27 02:30:00.000 0");
    // Clocks go back at 01:00 UTC, so this instant and the one an hour earlier share the local
    // time 02:30.
    EXPECT_EQ(text(toLocal(fileTime(2024, 10, 27, 1, 30))), "2024-10-27 02:30:00.000 0");
  }
  {
    ScopedTimeZone zone("America/New_York");
    EXPECT_EQ(text(toLocal(fileTime(2024, 7, 4, 16))), "2024-07-04 12:00:00.000 4");
    // Summer time began on 2 April in 2006, under the rules of that year.
    EXPECT_EQ(text(toLocal(fileTime(2006, 3, 15, 12))), "2006-03-15 07:00:00.000 3");
    // In 2007 summer time had begun by 15 March, in 2006 it had not. The same UTC hour is
    // therefore 08:00 here and 07:00 above; one fixed rule for both years would fail one of the
    // checks.
    EXPECT_EQ(text(toLocal(fileTime(2007, 3, 15, 12))), "2007-03-15 08:00:00.000 4");
  }
  {
    ScopedTimeZone zone("UTC");
    EXPECT_EQ(toLocal(fileTime(2024, 7, 1, 12)), fileTime(2024, 7, 1, 12));
  }
}

TEST(TimeTest, LocalToUtcMovesGapsForwardAndTakesTheEarlierOfTwo) {
  {
    ScopedTimeZone zone("Europe/Berlin");
    EXPECT_EQ(text(toUtc(fileTime(2024, 1, 15, 13))), "2024-01-15 12:00:00.000 1");
    EXPECT_EQ(text(toUtc(fileTime(2024, 7, 1, 14, 0, 0, 250))), "2024-07-01 12:00:00.250 1");
    EXPECT_EQ(text(toUtc(fileTime(1975, 7, 1, 13))), "1975-07-01 12:00:00.000 2");
    // Spring forward: 02:00..02:59 does not exist and reads as 03:00..03:59.
    EXPECT_EQ(text(toUtc(fileTime(2024, 3, 31, 1, 59, 59))), "2024-03-31 00:59:59.000 0");
    EXPECT_EQ(text(toUtc(fileTime(2024, 3, 31, 2, 0))), "2024-03-31 01:00:00.000 0");
    // The missing 02:30 is read with the winter offset of one hour, which gives 01:30 UTC, shown
    // locally as 03:30.
    EXPECT_EQ(text(toUtc(fileTime(2024, 3, 31, 2, 30))), "2024-03-31 01:30:00.000 0");
    // The same instant as for 02:00 above, so two local times can lead to one UTC time.
    EXPECT_EQ(text(toUtc(fileTime(2024, 3, 31, 3, 0))), "2024-03-31 01:00:00.000 0");
    // Fall back: 02:00..02:59 occurs twice; the summer-time one is earlier.
    EXPECT_EQ(text(toUtc(fileTime(2024, 10, 27, 1, 59))), "2024-10-26 23:59:00.000 6");
    EXPECT_EQ(text(toUtc(fileTime(2024, 10, 27, 2, 30))), "2024-10-27 00:30:00.000 0");
    // From 03:00 on only the winter offset applies. Between 02:59 and 03:00 local the UTC result
    // therefore jumps from 00:59 to 02:00.
    EXPECT_EQ(text(toUtc(fileTime(2024, 10, 27, 3, 0))), "2024-10-27 02:00:00.000 0");
  }
  {
    ScopedTimeZone zone("America/New_York");
    // The same rule five hours west: the missing 02:30 counts with the winter offset, 02:30 + 5 h
    // = 07:30 UTC, and so equals 03:30 summer time.
    EXPECT_EQ(text(toUtc(fileTime(2024, 3, 10, 2, 30))), "2024-03-10 07:30:00.000 0");
    EXPECT_EQ(text(toUtc(fileTime(2024, 3, 10, 3, 30))), "2024-03-10 07:30:00.000 0");
    // 01:30 occurs twice; the earlier one is summer time, four hours behind UTC.
    EXPECT_EQ(text(toUtc(fileTime(2024, 11, 3, 1, 30))), "2024-11-03 05:30:00.000 0");
    EXPECT_EQ(text(toUtc(fileTime(2024, 11, 3, 2, 30))), "2024-11-03 07:30:00.000 0");
    EXPECT_EQ(text(toUtc(fileTime(2006, 3, 15, 7))), "2006-03-15 12:00:00.000 3");
  }
}

TEST(TimeTest, LocalConversionsStayInRange) {
  ScopedTimeZone zone("Asia/Tokyo");
  FILETIME out = 0;
  // Local 1601-01-01 00:00 in a zone east of UTC lies before the first FILETIME.
  EXPECT_FALSE(localFileTimeToFileTime(0, &out));
  // The largest value is past the last valid year, and adding nine hours would wrap around 64
  // bits.
  EXPECT_FALSE(fileTimeToLocalFileTime(UINT64_MAX, &out));
  EXPECT_FALSE(fileTimeToLocalFileTime(0, nullptr));
  EXPECT_FALSE(localFileTimeToFileTime(0, nullptr));
  const FILETIME ft = fileTime(2024, 5, 5, 5, 5, 5, 5);
  // Tokyo has no clock change on this date, so there is no gap or doubled hour and the way back is
  // exact to the millisecond.
  EXPECT_EQ(toUtc(toLocal(ft)), ft);
}

TEST(TimeTest, CurrentTime) {
  // time() reads the coarse clock, which may lag the precise one by a tick.
  const auto realSeconds = [] {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
  };
  // The clock is read before and after the call. The division below drops the fraction of a
  // second, so the result must lie between both readings, ends included.
  const time_t before = realSeconds();
  const FILETIME now = getSystemTimeAsFileTime();
  const time_t after = realSeconds();
  const auto seconds = static_cast<time_t>(now / kFileTimeTicksPerSecond - kFileTimeUnixEpochSeconds);
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);

  ScopedTimeZone zone("Asia/Kathmandu");  // +05:45, no summer time
  SYSTEMTIME utc{}, local{};
  getSystemTime(&utc);
  getLocalTime(&local);
  FILETIME utcFt = 0, localFt = 0;
  ASSERT_TRUE(systemTimeToFileTime(utc, &utcFt));
  ASSERT_TRUE(systemTimeToFileTime(local, &localFt));
  // The difference is taken in ticks and made signed before the division, so a local time behind
  // UTC would show as negative.
  const int64_t difference = static_cast<int64_t>(localFt - utcFt) / 10000;  // milliseconds
  const int64_t expected = (5 * 60 + 45) * 60 * 1000;
  EXPECT_GE(difference, expected);
  // The local time is read second, so the difference can exceed the offset by the time between the
  // calls; five seconds are allowed for that.
  EXPECT_LT(difference, expected + 5000);
  // Null outputs must be accepted without a crash; there is no result to check.
  getSystemTime(nullptr);
  getLocalTime(nullptr);
}

// Takes the full year but a month from 0, as in tm. Fields may lie outside their ranges, which is
// what the normalisation cases need.
std::tm brokenDown(int year, int mon, int mday, int hour = 0, int min = 0, int sec = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = mon;
  tm.tm_mday = mday;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  // Not the value the cases expect: normaliseTm must replace it with 0, as it knows no summer
  // time.
  tm.tm_isdst = -1;
  return tm;
}

// "YYYY-MM-DD HH:MM:SS wday yday isdst"
std::string text(const std::tm& tm) {
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d %d %d %d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday, tm.tm_yday,
                tm.tm_isdst);
  return buffer;
}

TEST(TimeTest, NormaliseTmCarriesOverflowWithoutAZone) {
  // A zone other than UTC is set on purpose: if the zone had any influence, the seconds would be
  // off by one or two hours.
  ScopedTimeZone zone("Europe/Berlin");
  struct Case {
    std::tm in;
    const char* expected;
    int64_t seconds;
  };
  // Each field carries into the next larger one. 31 February 2024 is two days past the 29th, so 2
  // March; month 25 is two years and one month, so February 2026; day 0 is the last day of the
  // month before. 86400 * 366 seconds are the whole leap year 2024.
  const Case cases[] = {
      {brokenDown(1970, 0, 1), "1970-01-01 00:00:00 4 0 0", 0},
      {brokenDown(1601, 0, 1), "1601-01-01 00:00:00 1 0 0", -kFileTimeUnixEpochSeconds},
      {brokenDown(2024, 1, 29, 12, 34, 56), "2024-02-29 12:34:56 4 59 0", 1709210096},
      {brokenDown(2024, 1, 31), "2024-03-02 00:00:00 6 61 0", 1709337600},
      {brokenDown(2024, 0, 1, 0, 0, -1), "2023-12-31 23:59:59 0 364 0", 1704067199},
      {brokenDown(2024, -1, 1), "2023-12-01 00:00:00 5 334 0", 1701388800},
      {brokenDown(2024, 25, 1), "2026-02-01 00:00:00 0 31 0", 1769904000},
      {brokenDown(2024, 11, 31, 23, 59, 60), "2025-01-01 00:00:00 3 0 0", 1735689600},
      {brokenDown(2024, 0, 1, 0, 0, 86400 * 366), "2025-01-01 00:00:00 3 0 0", 1735689600},
      {brokenDown(2024, 0, 0), "2023-12-31 00:00:00 0 364 0", 1703980800},
      // No zone: Berlin's missing hour is an ordinary wall-clock time here.
      {brokenDown(2024, 2, 31, 2, 30), "2024-03-31 02:30:00 0 90 0", 1711852200},
      {brokenDown(30827, 11, 31, 23, 59, 59), "30827-12-31 23:59:59 5 364 0",
       static_cast<int64_t>(0x7FFF35F4F06C58F0 / kFileTimeTicksPerSecond) - kFileTimeUnixEpochSeconds},
  };
  for (const auto& c : cases) {
    // normaliseTm rewrites its argument, so it works on a copy and the case stays intact for the
    // reference below.
    std::tm tm = c.in;
    EXPECT_EQ(normaliseTm(&tm), c.seconds) << c.expected;
    EXPECT_EQ(text(tm), c.expected);
    // The C library's timegm applies the same rules.
    std::tm reference = c.in;
    // timegm normalises as well and gets a fresh copy, which keeps the two calculations
    // independent.
    EXPECT_EQ(static_cast<int64_t>(timegm(&reference)), c.seconds) << c.expected;
  }
  EXPECT_EQ(normaliseTm(nullptr), -1);
}

}  // namespace
}  // namespace talvik::platform
