// platform/time.cpp - FILETIME, SYSTEMTIME, local time and tm normalisation.
//
// Calendar arithmetic is done here on the proleptic Gregorian calendar with
// 64-bit day numbers rather than through the C library, whose time_t and
// int fields cover less than FILETIME's range.  The C library is asked only
// for what it alone knows: the time zone's offset at a given instant.
#include "platform/time.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <initializer_list>

namespace talvik::platform {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kTicksPerSecond = static_cast<int64_t>(kFileTimeTicksPerSecond);
constexpr int64_t kTicksPerMillisecond = kTicksPerSecond / 1000;
constexpr int kFirstYear = 1601;
constexpr int kLastYear = 30827;

struct CivilDate {
  int64_t year;
  unsigned month;  // 1..12
  unsigned day;    // 1..31
};

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a date (month 1..12; day may run past the month,
// it simply counts on).  The era arithmetic is Howard Hinnant's.
int64_t daysFromCivil(int64_t year, unsigned month, int64_t day) {
  year -= month <= 2;
  const int64_t era = floorDiv(year, 400);
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

CivilDate civilFromDays(int64_t days) {
  days += 719468;
  const int64_t era = floorDiv(days, 146097);
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const auto day = static_cast<unsigned>(dayOfYear - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return {yearOfEra + era * 400 + (month <= 2), month, day};
}

// 0 = Sunday; 1970-01-01 was a Thursday.
unsigned weekdayFromDays(int64_t days) {
  const int64_t r = (days + 4) % 7;
  return static_cast<unsigned>(r < 0 ? r + 7 : r);
}

bool isLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned daysInMonth(int64_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Seconds since 1970 of a FILETIME, and the ticks below the second.
int64_t unixSecondsOf(FILETIME ft) {
  return static_cast<int64_t>(ft / kFileTimeTicksPerSecond) - kFileTimeUnixEpochSeconds;
}
int64_t subSecondTicksOf(FILETIME ft) { return static_cast<int64_t>(ft % kFileTimeTicksPerSecond); }

// The FILETIME of unix seconds plus ticks; false when it lies outside the
// FILETIME range.
bool fileTimeOf(int64_t unixSeconds, int64_t ticks, FILETIME* out) {
  const int64_t seconds1601 = unixSeconds + kFileTimeUnixEpochSeconds;
  if (seconds1601 < 0) return false;
  const auto s = static_cast<uint64_t>(seconds1601);
  if (s > (UINT64_MAX - static_cast<uint64_t>(ticks)) / kFileTimeTicksPerSecond) return false;
  *out = s * kFileTimeTicksPerSecond + static_cast<uint64_t>(ticks);
  return true;
}

// The local zone's offset from UTC in seconds at a UTC instant.
bool zoneOffsetAt(int64_t unixSeconds, int64_t* offset) {
  const auto t = static_cast<time_t>(unixSeconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return false;
  *offset = tm.tm_gmtoff;
  return true;
}

}  // namespace

FILETIME getSystemTimeAsFileTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  FILETIME ft = 0;
  fileTimeOf(now.tv_sec, now.tv_nsec / 100, &ft);
  return ft;
}

void getSystemTime(SYSTEMTIME* out) {
  if (out) fileTimeToSystemTime(getSystemTimeAsFileTime(), out);
}

void getLocalTime(SYSTEMTIME* out) {
  if (!out) return;
  const FILETIME utc = getSystemTimeAsFileTime();
  FILETIME local = utc;
  if (!fileTimeToLocalFileTime(utc, &local)) local = utc;
  fileTimeToSystemTime(local, out);
}

bool fileTimeToSystemTime(FILETIME fileTime, SYSTEMTIME* out) {
  if (!out) return false;
  const int64_t seconds = unixSecondsOf(fileTime);
  const int64_t days = floorDiv(seconds, kSecondsPerDay);
  const int64_t secondOfDay = seconds - days * kSecondsPerDay;
  const CivilDate date = civilFromDays(days);
  if (date.year > kLastYear) return false;
  out->wYear = static_cast<uint16_t>(date.year);
  out->wMonth = static_cast<uint16_t>(date.month);
  out->wDay = static_cast<uint16_t>(date.day);
  out->wDayOfWeek = static_cast<uint16_t>(weekdayFromDays(days));
  out->wHour = static_cast<uint16_t>(secondOfDay / 3600);
  out->wMinute = static_cast<uint16_t>(secondOfDay / 60 % 60);
  out->wSecond = static_cast<uint16_t>(secondOfDay % 60);
  out->wMilliseconds = static_cast<uint16_t>(subSecondTicksOf(fileTime) / kTicksPerMillisecond);
  return true;
}

bool systemTimeToFileTime(const SYSTEMTIME& time, FILETIME* out) {
  if (!out) return false;
  if (time.wYear < kFirstYear || time.wYear > kLastYear || time.wMonth < 1 || time.wMonth > 12 ||
      time.wDay < 1 || time.wDay > daysInMonth(time.wYear, time.wMonth) || time.wHour >= 24 ||
      time.wMinute >= 60 || time.wSecond >= 60 || time.wMilliseconds >= 1000) {
    return false;
  }
  const int64_t days = daysFromCivil(time.wYear, time.wMonth, time.wDay);
  const int64_t seconds = days * kSecondsPerDay + time.wHour * 3600 + time.wMinute * 60 + time.wSecond;
  return fileTimeOf(seconds, time.wMilliseconds * kTicksPerMillisecond, out);
}

bool fileTimeToLocalFileTime(FILETIME utc, FILETIME* local) {
  if (!local) return false;
  tzset();
  const int64_t seconds = unixSecondsOf(utc);
  int64_t offset = 0;
  if (!zoneOffsetAt(seconds, &offset)) return false;
  return fileTimeOf(seconds + offset, subSecondTicksOf(utc), local);
}

// A wall-clock time L belongs to the UTC instant t with t + offset(t) = L.
// Every offset a zone uses lies within a day or so of UTC, so the offsets in
// force around L - offset for the offsets seen near L give all candidates:
// none fits in a spring-forward gap, two fit when the clock was set back.
bool localFileTimeToFileTime(FILETIME local, FILETIME* utc) {
  if (!utc) return false;
  tzset();
  const int64_t wall = unixSecondsOf(local);
  constexpr int64_t kReach = 26 * 3600;

  int64_t offsets[6];
  int count = 0;
  for (const int64_t probe : {wall - kReach, wall, wall + kReach}) {
    if (!zoneOffsetAt(probe, &offsets[count])) return false;
    ++count;
  }
  for (int i = 0; i < 3; ++i) {
    if (!zoneOffsetAt(wall - offsets[i], &offsets[count])) return false;
    ++count;
  }

  bool found = false;
  int64_t best = 0;
  int64_t largestOffset = offsets[0];
  for (int i = 0; i < count; ++i) {
    const int64_t candidate = wall - offsets[i];
    int64_t actual = 0;
    if (!zoneOffsetAt(candidate, &actual)) return false;
    if (actual == offsets[i] && (!found || candidate < best)) {
      best = candidate;  // the earlier of two instants with this wall clock
      found = true;
    }
    if (offsets[i] > largestOffset) largestOffset = offsets[i];
  }
  if (!found) {
    // In a gap: read the wall clock with the offset in force before the
    // change, which moves it forward by the gap.  wall - largestOffset lies
    // before the change.
    int64_t before = 0;
    if (!zoneOffsetAt(wall - largestOffset, &before)) return false;
    best = wall - before;
  }
  return fileTimeOf(best, subSecondTicksOf(local), utc);
}

int64_t normaliseTm(std::tm* tm) {
  if (!tm) return -1;
  // Months first, so that the day of the month counts on from the right
  // month; everything below the day is carried through the seconds total.
  const int64_t yearFromMonths = floorDiv(tm->tm_mon, 12);
  const auto month = static_cast<unsigned>(tm->tm_mon - yearFromMonths * 12) + 1;
  const int64_t year = int64_t{tm->tm_year} + 1900 + yearFromMonths;
  const int64_t days = daysFromCivil(year, month, 1) + tm->tm_mday - 1;
  const int64_t seconds = days * kSecondsPerDay + int64_t{tm->tm_hour} * 3600 +
                          int64_t{tm->tm_min} * 60 + tm->tm_sec;

  const int64_t day = floorDiv(seconds, kSecondsPerDay);
  const int64_t secondOfDay = seconds - day * kSecondsPerDay;
  const CivilDate date = civilFromDays(day);
  if (date.year - 1900 > INT_MAX || date.year - 1900 < INT_MIN) {
    errno = EOVERFLOW;
    return -1;
  }
  tm->tm_year = static_cast<int>(date.year - 1900);
  tm->tm_mon = static_cast<int>(date.month) - 1;
  tm->tm_mday = static_cast<int>(date.day);
  tm->tm_hour = static_cast<int>(secondOfDay / 3600);
  tm->tm_min = static_cast<int>(secondOfDay / 60 % 60);
  tm->tm_sec = static_cast<int>(secondOfDay % 60);
  tm->tm_wday = static_cast<int>(weekdayFromDays(day));
  tm->tm_yday = static_cast<int>(day - daysFromCivil(date.year, 1, 1));
  tm->tm_isdst = 0;
  return seconds;
}

}  // namespace talvik::platform
