// host_time.cpp - FILETIME and OLE date arithmetic on the proleptic
// Gregorian calendar, with the C library only for the local time zone.
#include "host_time.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace talvik::host {

namespace {

// Converts between tick counts, day counts and calendar fields, with days since 1970-01-01 as the
// common middle step. daysFromCivil and civilFromDays are inverses of each other, and the FILETIME
// and OLE functions only shift their result by the epoch constants and add the time of day. The
// text functions first build a CivilTime and then format it. The process's time zone is the one
// outside state they read.
constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kSecondsPerDay = 86'400;
// Days from 1601-01-01 (FILETIME) and from 1899-12-30 (OLE) to 1970-01-01.
constexpr int64_t kFileTimeEpochDays = 134'774;
constexpr int64_t kOleEpochDays = 25'569;

// Days since 1970-01-01 of a calendar date (H. Hinnant's algorithm).
int64_t daysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, so a leap day is the last day of its year and the month formula
  // needs no leap case.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, CivilTime* out) {
  z += 719468;
  // Rounds down for negative days too. Day 0 becomes 719468: era 4, year 369 of the era, day 306
  // of the March year, which comes out as 1970-01-01.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  out->day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  out->month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  out->year = static_cast<int>(yoe + era * 400 + (out->month <= 2 ? 1 : 0));
}

std::string civilText(const CivilTime& t, bool withMillis) {
  char text[48];
  if (withMillis) {
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d.%03u", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.nanosecond / 1'000'000);
  } else {
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
  }
  return text;
}

}  // namespace

CivilTime civilOfFileTime(uint64_t fileTime, bool local) {
  const int64_t ticks = static_cast<int64_t>(fileTime);
  // A FILETIME of 0 gives -11,644,473,600 here, so seconds are negative for times before 1970.
  int64_t seconds = ticks / kTicksPerSecond - kFileTimeEpochDays * kSecondsPerDay;  // since 1970
  CivilTime t;
  t.nanosecond = static_cast<uint32_t>((ticks % kTicksPerSecond) * 100);
  if (local) {
    std::time_t unixSeconds = static_cast<std::time_t>(seconds);
    std::tm parts{};
    // The offset is the one in force at that moment, daylight saving included. If the lookup
    // fails, the result stays in UTC.
    if (localtime_r(&unixSeconds, &parts) != nullptr) seconds += parts.tm_gmtoff;
  }
  // Plain division would round toward zero. Second -1 must give day -1 with 86,399 seconds left,
  // that is 1969-12-31 23:59:59.
  int64_t days = seconds >= 0 ? seconds / kSecondsPerDay : (seconds - kSecondsPerDay + 1) / kSecondsPerDay;
  int64_t rest = seconds - days * kSecondsPerDay;
  civilFromDays(days, &t);
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

uint64_t fileTimeNow() {
  using namespace std::chrono;
  const int64_t ticks = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
  return static_cast<uint64_t>(ticks + kFileTimeEpochDays * kSecondsPerDay * kTicksPerSecond);
}

uint64_t fileTimeOfUtc(const CivilTime& utc) {
  const int64_t days = daysFromCivil(utc.year, utc.month, utc.day) + kFileTimeEpochDays;
  // A negative count would turn into a huge unsigned value in the cast below.
  if (days < 0) return 0;
  const int64_t seconds = days * kSecondsPerDay + utc.hour * 3600 + utc.minute * 60 + utc.second;
  return static_cast<uint64_t>(seconds * kTicksPerSecond + utc.nanosecond / 100);
}

std::string fileTimeText(uint64_t fileTime, bool local) { return civilText(civilOfFileTime(fileTime, local), true); }

std::string localTimeOfDay(uint64_t fileTime) {
  CivilTime t = civilOfFileTime(fileTime, true);
  char text[24];
  std::snprintf(text, sizeof(text), "%02d:%02d:%02d.%03u", t.hour, t.minute, t.second, t.nanosecond / 1'000'000);
  return text;
}

double oleDateOf(const CivilTime& time) {
  // 1899-12-29 06:00 is day -1 with a fraction of 0.25, and its OLE date is -1.25, not -0.75.
  const int64_t day = daysFromCivil(time.year, time.month, time.day) + kOleEpochDays;
  const double fraction =
      (time.hour * 3600.0 + time.minute * 60.0 + time.second + time.nanosecond / 1e9) / static_cast<double>(kSecondsPerDay);
  // Before the epoch the fraction still counts forward from midnight.
  return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

std::string oleDateText(double date) {
  if (!std::isfinite(date)) return "(no date)";
  // Truncation toward zero undoes oleDateOf: -1.25 splits into day -1 and 0.25 of a day.
  double whole = std::trunc(date);
  double fraction = std::fabs(date - whole);
  int64_t millis = std::llround(fraction * kSecondsPerDay * 1000.0);
  int64_t day = static_cast<int64_t>(whole);
  if (millis >= kSecondsPerDay * 1000) {
    // Rounding to milliseconds can reach a full 86,400,000, which would otherwise print as hour
    // 24.
    millis -= kSecondsPerDay * 1000;
    day += date >= 0 ? 1 : -1;
  }
  CivilTime t;
  civilFromDays(day - kOleEpochDays, &t);
  t.hour = static_cast<int>(millis / 3'600'000);
  t.minute = static_cast<int>(millis / 60'000 % 60);
  t.second = static_cast<int>(millis / 1000 % 60);
  t.nanosecond = static_cast<uint32_t>(millis % 1000) * 1'000'000;
  return civilText(t, t.nanosecond != 0);
}

}  // namespace talvik::host
