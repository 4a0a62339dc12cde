// platform/time.h - FILETIME and SYSTEMTIME and the conversions between UTC,
// local time and calendar time.
//
// FILETIME: 100-ns intervals since 1601-01-01 00:00 UTC (or, for a "local
// file time", since that instant on the local wall clock).
// Local time is the process's time zone as the C library reads it (TZ).  The
// rule in force at each instant applies.  A local time inside a spring-forward
// gap moves forward by the gap; a local time that occurs twice is taken as the
// earlier instant.
#ifndef TALVIK_PLATFORM_TIME_H_
#define TALVIK_PLATFORM_TIME_H_

#include <cstdint>
#include <ctime>

namespace talvik::platform {

using FILETIME = uint64_t;

struct SYSTEMTIME {
  uint16_t wYear;
  uint16_t wMonth;      // 1..12
  uint16_t wDayOfWeek;  // 0 = Sunday
  uint16_t wDay;        // 1..31
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};

constexpr uint64_t kFileTimeTicksPerSecond = 10000000ULL;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kFileTimeUnixEpochSeconds = 11644473600LL;

// The current time as a UTC FILETIME.
FILETIME getSystemTimeAsFileTime();
// The current local time, broken down.
void getLocalTime(SYSTEMTIME* out);
void getSystemTime(SYSTEMTIME* out);

// Calendar conversions with no time zone change.  fileTimeToSystemTime fails
// for values past year 30827; systemTimeToFileTime fails for fields out of
// range (year 1601..30827, month 1..12, valid day, hour < 24, minute < 60,
// second < 60, ms < 1000); wDayOfWeek is ignored on input and filled on output.
bool fileTimeToSystemTime(FILETIME fileTime, SYSTEMTIME* out);
bool systemTimeToFileTime(const SYSTEMTIME& time, FILETIME* out);

// UTC <-> local wall-clock time, by the rule in force at that instant.
bool fileTimeToLocalFileTime(FILETIME utc, FILETIME* local);
bool localFileTimeToFileTime(FILETIME local, FILETIME* utc);

// The C runtime's _mktime64 as the date formatter uses it: normalises the
// fields of tm (carrying overflow, filling tm_wday and tm_yday) without any
// time zone, and returns the seconds since 1970-01-01 of that wall clock.
int64_t normaliseTm(std::tm* tm);

}  // namespace talvik::platform

#endif  // TALVIK_PLATFORM_TIME_H_
