// Dates stored from broken-down times: kept as read on a connection in UTC,
// moved between UTC and local time on one in local time (by the rule in
// force on that day), a time of day never moved.
#include "database/date_value.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/utf.h"
#include "support/host_trace_capture.h"
#include "support/published_lines.h"
#include "support/scoped_time_zone.h"
#include "support/scoped_utc_flag.h"
#include "support/test_value.h"
#include "support/value_conversion_support.h"
#include "support/published_lines.h"

namespace talvik::test {
namespace {

constexpr uint32_t kHandle = 9;

double oleDate(const platform::SYSTEMTIME& t) {
  double d = 0;
  EXPECT_EQ(systemTimeToDate(t, &d), 1);
  return d;
}

std::string shown(const platform::SYSTEMTIME& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond, t.wMilliseconds);
  return buf;
}

struct ZoneCase {
  const char* label;
  int32_t useUtc;
  int32_t flag;
  platform::SYSTEMTIME read;
  platform::SYSTEMTIME stored;
};

TEST(DateValue, TimeZoneStepInAZoneWithDaylightSaving) {
  ScopedTimeZone zone("Europe/Berlin");
  const ZoneCase cases[] = {
      {"UTC connection, summer", 1, 1, {2024, 7, 0, 1, 12, 0, 0, 250}, {2024, 7, 0, 1, 12, 0, 0, 250}},
      {"UTC connection, flag clear", 1, 0, {2024, 1, 0, 15, 12, 0, 0, 0}, {2024, 1, 0, 15, 12, 0, 0, 0}},
      // Taken as UTC, shown in local time: +2 h in summer, +1 h in winter.
      {"local, summer", 0, 1, {2024, 7, 0, 1, 12, 0, 0, 250}, {2024, 7, 0, 1, 14, 0, 0, 250}},
      {"local, winter", 0, 1, {2024, 1, 0, 15, 12, 0, 0, 999}, {2024, 1, 0, 15, 13, 0, 0, 999}},
      {"local, across midnight", 0, 1, {2024, 12, 0, 31, 23, 30, 0, 0}, {2025, 1, 0, 1, 0, 30, 0, 0}},
      // The rule of the day applies, not today's offset.
      {"local, day before spring forward", 0, 1, {2024, 3, 0, 30, 12, 0, 0, 0}, {2024, 3, 0, 30, 13, 0, 0, 0}},
      {"local, day of spring forward", 0, 1, {2024, 3, 0, 31, 12, 0, 0, 0}, {2024, 3, 0, 31, 14, 0, 0, 0}},
      // The hours around the changes: at 01:00 UTC on the last Sunday of
      // March the clock jumps from 01:59:59 to 03:00, so no value is shown
      // at 02:xx; on the last Sunday of October 00:30 and 01:30 UTC are both
      // shown as 02:30, first in summer time, then in winter time.
      {"local, last second of winter time", 0, 1, {2024, 3, 0, 31, 0, 59, 59, 0}, {2024, 3, 0, 31, 1, 59, 59, 0}},
      {"local, first second of summer time", 0, 1, {2024, 3, 0, 31, 1, 0, 0, 0}, {2024, 3, 0, 31, 3, 0, 0, 0}},
      {"local, repeated hour in summer time", 0, 1, {2024, 10, 0, 27, 0, 30, 0, 0}, {2024, 10, 0, 27, 2, 30, 0, 0}},
      {"local, first second of winter time", 0, 1, {2024, 10, 0, 27, 1, 0, 0, 0}, {2024, 10, 0, 27, 2, 0, 0, 0}},
      {"local, repeated hour in winter time", 0, 1, {2024, 10, 0, 27, 1, 30, 0, 0}, {2024, 10, 0, 27, 2, 30, 0, 0}},
      {"local, after the repeated hour", 0, 1, {2024, 10, 0, 27, 2, 0, 0, 0}, {2024, 10, 0, 27, 3, 0, 0, 0}},
      // With the flag clear the value is local time already and comes back.
      {"local, flag clear", 0, 0, {2024, 7, 0, 1, 12, 0, 0, 250}, {2024, 7, 0, 1, 12, 0, 0, 250}},
      {"local, flag clear, repeated hour", 0, 0, {2024, 10, 0, 27, 2, 30, 0, 0}, {2024, 10, 0, 27, 2, 30, 0, 0}},
  };
  for (const ZoneCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedUtcFlag flag(c.flag);
    GWCmnRef<ConfigDbTask> task = makeTask(c.useUtc);
    platform::SYSTEMTIME t = c.read;
    ASSERT_EQ(applyTimeZone(*task, &t), 1);
    EXPECT_EQ(shown(t), shown(c.stored));

    HostTraceCapture trace;
    GWCmnVariant value(u"old");
    ASSERT_EQ(setDateValue(kHandle, *task, &value, c.read), 1);
    ASSERT_EQ(value.vt, VT_DATE);
    EXPECT_NEAR(value.u.date, oleDate(c.stored), 1e-9);  // well under a millisecond
    platform::SYSTEMTIME back{};
    ASSERT_EQ(dateToSystemTime(value.u.date, &back), 1);
    EXPECT_EQ(shown(back), shown(c.stored));
    EXPECT_TRUE(trace.lines().empty());
  }
}

TEST(DateValue, TimeOfDayIsNeverMoved) {
  ScopedTimeZone zone("America/New_York");
  for (int32_t useUtc : {0, 1}) {
    for (int32_t flag : {0, 1}) {
      SCOPED_TRACE("useUtc " + std::to_string(useUtc) + ", flag " + std::to_string(flag));
      ScopedUtcFlag setting(flag);
      GWCmnRef<ConfigDbTask> task = makeTask(useUtc);
      GWCmnVariant value;
      ASSERT_EQ(setDateValue(kHandle, *task, &value, platform::SYSTEMTIME{0, 0, 0, 0, 7, 30, 0, 0}), 1);
      EXPECT_EQ(value.vt, VT_DATE);
      EXPECT_DOUBLE_EQ(value.u.date, 0.3125);
      ASSERT_EQ(setDateValue(kHandle, *task, &value, platform::SYSTEMTIME{0, 0, 0, 0, 23, 59, 59, 500}), 1);
      EXPECT_DOUBLE_EQ(value.u.date, (23 * 3600 + 59 * 60 + 59) / 86400.0 + 500 / 86400000.0);
    }
  }
}

// Fields that no OLE date holds fail, untraced (the caller reports the
// value), on both kinds of connection: stored as 0.0 they would read as
// 1899-12-30, a date that was never in the column.
TEST(DateValue, FieldsWithoutAnOleDateFail) {
  ScopedTimeZone zone("Europe/Berlin");
  ScopedUtcFlag flag(1);
  const platform::SYSTEMTIME cases[] = {
      {2024, 13, 0, 1, 0, 0, 0, 0},   // month 13
      {2020, 5, 0, 0, 10, 30, 0, 0},  // MariaDB's day 0
      {2020, 0, 0, 0, 0, 0, 0, 0},    // and month 0
      {2023, 2, 0, 29, 0, 0, 0, 0},   // no leap year
      {99, 1, 0, 1, 0, 0, 0, 0},      // year below 100
      {10000, 1, 0, 1, 0, 0, 0, 0},   // past 9999
      {2024, 5, 0, 6, 24, 0, 0, 0},
      {2024, 5, 0, 6, 7, 60, 0, 0},
      {0, 0, 0, 0, 24, 0, 0, 0},      // a time of day past its day
      {0, 0, 0, 0, 7, 30, 60, 0},
  };
  for (int32_t useUtc : {0, 1}) {
    GWCmnRef<ConfigDbTask> task = makeTask(useUtc);
    for (const platform::SYSTEMTIME& t : cases) {
      SCOPED_TRACE(shown(t) + (useUtc == 1 ? " on a UTC connection" : " on a local connection"));
      HostTraceCapture trace;
      GWCmnVariant value(u"kept");
      EXPECT_EQ(setDateValue(kHandle, *task, &value, t), 0);
      EXPECT_TRUE(trace.lines().empty());
      EXPECT_EQ(Value(value), Value::text16(u"kept"));
    }
  }
}

// On a connection in local time a date before 1601-01-01 has no instant the
// time-zone rules know: it fails with the time-zone line instead of coming
// back as 1601-01-01.  On a UTC connection it is kept as read; the first
// day itself still has its instants.
TEST(DateValue, ADateBefore1601FailsOnlyOnALocalConnection) {
  ScopedTimeZone zone("UTC");
  ScopedUtcFlag flag(1);
  const platform::SYSTEMTIME before{1500, 5, 0, 6, 7, 8, 9, 0};
  GWCmnRef<ConfigDbTask> local = makeTask(0);
  HostTraceCapture trace;
  GWCmnVariant value(u"kept");
  EXPECT_EQ(setDateValue(kHandle, *local, &value, before), 0);
  ASSERT_EQ(trace.lines().size(), 1u);
  EXPECT_EQ(trace.lines()[0].text, test::traceLine(published::kTraceDateTypeChangeFailed));
  EXPECT_EQ(Value(value), Value::text16(u"kept"));

  ASSERT_EQ(setDateValue(kHandle, *local, &value, platform::SYSTEMTIME{1601, 1, 0, 1, 6, 0, 0, 0}), 1);
  EXPECT_NEAR(value.u.date, oleDate({1601, 1, 0, 1, 6, 0, 0, 0}), 1e-9);
  GWCmnRef<ConfigDbTask> utc = makeTask(1);
  ASSERT_EQ(setDateValue(kHandle, *utc, &value, before), 1);
  EXPECT_NEAR(value.u.date, oleDate(before), 1e-9);
}

// The texts drivers give for DATE, TIME and TIMESTAMP columns, and those
// that are no value of the column.
TEST(DateValue, DateColumnTexts) {
  struct TextCase {
    const char16_t* text;
    DateColumn kind;
    bool read;
    platform::SYSTEMTIME time;
  };
  const TextCase cases[] = {
      {u"2020-05-06 07:08:09.250", DateColumn::kTimestamp, true, {2020, 5, 0, 6, 7, 8, 9, 250}},
      {u"2020-05-06 07:08:09.25", DateColumn::kTimestamp, true, {2020, 5, 0, 6, 7, 8, 9, 250}},
      {u"2020-05-06 07:08:09.999999999", DateColumn::kTimestamp, true, {2020, 5, 0, 6, 7, 8, 9, 999}},
      {u"2020-05-06T07:08:09", DateColumn::kTimestamp, true, {2020, 5, 0, 6, 7, 8, 9, 0}},
      {u" 2020-05-06 ", DateColumn::kTimestamp, true, {2020, 5, 0, 6, 0, 0, 0, 0}},
      {u"2020-05-06", DateColumn::kDate, true, {2020, 5, 0, 6, 0, 0, 0, 0}},
      {u"2020-05-06 07:08:09", DateColumn::kDate, true, {2020, 5, 0, 6, 0, 0, 0, 0}},
      {u"07:30:00", DateColumn::kTime, true, {0, 0, 0, 0, 7, 30, 0, 0}},
      {u"07:30:00.5", DateColumn::kTime, true, {0, 0, 0, 0, 7, 30, 0, 0}},
      // Out of range fields are left to setDateValue.
      {u"2020-05-00 10:30:00", DateColumn::kTimestamp, true, {2020, 5, 0, 0, 10, 30, 0, 0}},
      {u"25:00:00", DateColumn::kTime, true, {0, 0, 0, 0, 25, 0, 0, 0}},
      // The zero date is no time of day.
      {u"0000-00-00 00:00:00", DateColumn::kTimestamp, false, {}},
      {u"0000-00-00 10:30:00", DateColumn::kTimestamp, false, {}},
      {u"0000-00-00", DateColumn::kDate, false, {}},
      {u"12000-01-01 00:00:00", DateColumn::kTimestamp, false, {}},
      {u"0050-01-01 00:00:00 BC", DateColumn::kTimestamp, false, {}},
      {u"2020-05-06 07:08:09+02", DateColumn::kTimestamp, false, {}},
      {u"2020-05-06 07:08", DateColumn::kTimestamp, false, {}},
      {u"2020-05-06 07:08:09.", DateColumn::kTimestamp, false, {}},
      {u"2020-5-6", DateColumn::kDate, false, {}},
      {u"2458970.5", DateColumn::kTimestamp, false, {}},
      {u"abc", DateColumn::kDate, false, {}},
      {u"", DateColumn::kTimestamp, false, {}},
      {u"2020-05-06", DateColumn::kTime, false, {}},
      {u"838:59:59", DateColumn::kTime, false, {}},
      {u"-01:00:00", DateColumn::kTime, false, {}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(platform::utf16ToUtf8(c.text));
    platform::SYSTEMTIME t{1, 1, 1, 1, 1, 1, 1, 1};
    ASSERT_EQ(readDateColumnText(c.text, c.kind, &t), c.read);
    if (c.read) {
      EXPECT_EQ(shown(t), shown(c.time));
    }
  }
}

TEST(DateValue, AnInstantWithoutALocalOleDateFails) {
  // 9999-12-31 23:30 UTC is already year 10000 in Berlin.
  ScopedTimeZone zone("Europe/Berlin");
  ScopedUtcFlag flag(1);
  GWCmnRef<ConfigDbTask> task = makeTask(0);
  HostTraceCapture trace;
  GWCmnVariant value(u"kept");
  EXPECT_EQ(setDateValue(kHandle, *task, &value, platform::SYSTEMTIME{9999, 12, 0, 31, 23, 30, 0, 0}), 0);
  ASSERT_EQ(trace.lines().size(), 1u);
  EXPECT_EQ(trace.lines()[0].text, test::traceLine(published::kTraceDateTypeChangeFailed));
  EXPECT_EQ(trace.lines()[0].level, 0u);
  EXPECT_EQ(trace.lines()[0].context, kHandle);
  EXPECT_EQ(Value(value), Value::text16(u"kept"));
}

TEST(DateValue, TextsReadWithTheTaskMask) {
  ScopedUtcFlag flag(1);
  GWCmnRef<ConfigDbTask> task = makeTask(1, u"dd.mm.YYYY HH:MM:SS.FFFFFF");
  HostTraceCapture trace;
  GWCmnVariant value;
  ASSERT_EQ(setDateFromText(kHandle, *task, &value, u"06.05.2024 07:08:09.250999"), 1);
  EXPECT_NEAR(value.u.date, oleDate({2024, 5, 0, 6, 7, 8, 9, 250}), 1e-9);
  EXPECT_EQ(setDateFromText(kHandle, *task, &value, u"2024-05-06 07:08:09"), 0);
  ASSERT_EQ(trace.lines().size(), 1u);
  EXPECT_EQ(trace.lines()[0].text, test::traceLine(published::kTraceDateConversionFailed));
}

}  // namespace
}  // namespace talvik::test
