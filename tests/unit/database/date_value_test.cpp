// Dates stored from broken-down times: kept as read on a connection in UTC,
// moved between UTC and local time on one in local time (by the rule in
// force on that day), a time of day never moved.
#include "database/date_value.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/host_trace_capture.h"
#include "support/scoped_time_zone.h"
#include "support/scoped_utc_flag.h"
#include "support/test_value.h"
#include "support/value_conversion_support.h"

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

TEST(DateValue, FieldsWithoutAnOleDateAreStoredAsDayZero) {
  ScopedUtcFlag flag(1);
  GWCmnRef<ConfigDbTask> task = makeTask(1);
  GWCmnVariant value;
  ASSERT_EQ(setDateValue(kHandle, *task, &value, platform::SYSTEMTIME{2024, 13, 0, 1, 0, 0, 0, 0}), 1);
  EXPECT_EQ(value.vt, VT_DATE);
  EXPECT_EQ(value.u.date, 0.0);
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
  EXPECT_EQ(trace.lines()[0].text, "Talvik - ConnectionManager: Failed to change date type (UTC or Local).");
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
  EXPECT_EQ(trace.lines()[0].text, "Talvik - ConnectionManager: Failed to convert String to DateTime.");
}

}  // namespace
}  // namespace talvik::test
