// host_time.h - the times a host deals in: FILETIME timestamps (100-ns
// intervals since 1601-01-01 UTC) and OLE dates (days since 1899-12-30, the
// time of day as the fraction), and their texts.
#ifndef TALVIK_HOST_HOST_TIME_H_
#define TALVIK_HOST_HOST_TIME_H_

#include <cstdint>
#include <string>

namespace talvik::host {

// A calendar date and time of day; nanoseconds below a second.
struct CivilTime {
  int year = 1601;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  uint32_t nanosecond = 0;
};

// The current time as a FILETIME.
uint64_t fileTimeNow();

// FILETIME of a UTC calendar time; 0 for times before 1601.
uint64_t fileTimeOfUtc(const CivilTime& utc);

// The calendar time of a FILETIME, in UTC or in the local time zone.
CivilTime civilOfFileTime(uint64_t fileTime, bool local);

// "2024-05-01 08:00:00.250" in UTC, or in the process's local time zone.
std::string fileTimeText(uint64_t fileTime, bool local);

// "08:00:00.250" in local time: the time of day for the live view.
std::string localTimeOfDay(uint64_t fileTime);

// The OLE date of a calendar time, taken as it stands (no time zone); the
// fraction carries the milliseconds.
double oleDateOf(const CivilTime& time);

// "2024-05-01 08:00:00" (".250" added when there are milliseconds).
std::string oleDateText(double date);

}  // namespace talvik::host

#endif  // TALVIK_HOST_HOST_TIME_H_
