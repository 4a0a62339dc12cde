// platform/ole_date.cpp - OLE dates and broken-down times.
//
// An OLE date is not a continuous number: its integer part is the day and
// the magnitude of its fraction the time of day, also below zero.  So
// 1899-12-29 06:00 is -1.25, not -0.75, and the instant just after
// 1899-12-29 00:00 is just below -1.0 while the instant just before it is
// just above -2.0.  Code that shifts or compares times therefore works on
// the linear count (oleDateToLinear) and converts back at the end.
#include "platform/ole_date.h"

#include <cmath>

namespace talvik::platform {

namespace {

// 1899-12-30 is day 25569 before 1970-01-01.
constexpr int64_t kOleDayOfUnixEpoch = -25569;
constexpr int64_t kSecondsPerDay = 86400;
// The first and last days of years 100 and 9999.
constexpr int64_t kFirstOleDay = -657434;  // 0100-01-01
constexpr int64_t kLastOleDay = 2958465;   // 9999-12-31

bool isLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysInMonth(int64_t y, unsigned m) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

}  // namespace

// Days since 1970-01-01 by the proleptic Gregorian calendar, counted in
// 400-year eras so that every year, also before year 0, is handled alike.
int64_t oleDayFromCivil(int64_t year, unsigned month, unsigned day) {
  int64_t y = year - (month <= 2 ? 1 : 0);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t mp = month > 2 ? month - 3 : month + 9;
  int64_t doy = (153 * mp + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 - kOleDayOfUnixEpoch;
}

void civilFromOleDay(int64_t oleDay, int64_t* year, unsigned* month, unsigned* day) {
  int64_t z = oleDay + kOleDayOfUnixEpoch + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  *day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  *year = yoe + era * 400 + (*month <= 2 ? 1 : 0);
}

bool systemTimeToVariantTime(const SYSTEMTIME& time, double* date) {
  if (date == nullptr) return false;
  if (time.wYear < 100 || time.wYear > 9999 || time.wMonth < 1 || time.wMonth > 12 || time.wDay < 1 ||
      time.wDay > daysInMonth(time.wYear, time.wMonth) || time.wHour > 23 || time.wMinute > 59 ||
      time.wSecond > 59) {
    return false;
  }
  int64_t day = oleDayFromCivil(time.wYear, time.wMonth, time.wDay);
  int64_t seconds = time.wHour * 3600 + time.wMinute * 60 + time.wSecond;
  // One exact integer, one rounding: the division.  Before 1899-12-30 the
  // time of day is subtracted, since it counts away from zero there.
  int64_t total = day * kSecondsPerDay + (day < 0 ? -seconds : seconds);
  *date = static_cast<double>(total) / static_cast<double>(kSecondsPerDay);
  return true;
}

bool variantTimeToSystemTime(double date, SYSTEMTIME* time) {
  if (time == nullptr || !std::isfinite(date)) return false;
  // A rough bound first, so the day fits its integer; the exact range is
  // checked after rounding, which may carry the last half second of
  // 0099-12-31 into 0100-01-01.
  if (date <= static_cast<double>(kFirstOleDay - 2) || date >= static_cast<double>(kLastOleDay + 1)) return false;
  double whole = std::trunc(date);
  // Exact: date and its integer part differ by less than one.
  double fraction = std::fabs(date - whole);
  int64_t seconds = static_cast<int64_t>(std::nearbyint(fraction * static_cast<double>(kSecondsPerDay)));
  int64_t day = static_cast<int64_t>(whole);
  if (seconds >= kSecondsPerDay) {
    // Rounded up to the next midnight, which is the next day on both sides
    // of 1899-12-30 because the time of day always counts forward.
    seconds -= kSecondsPerDay;
    day += 1;
  }
  if (day < kFirstOleDay || day > kLastOleDay) return false;
  int64_t year;
  unsigned month, dayOfMonth;
  civilFromOleDay(day, &year, &month, &dayOfMonth);
  time->wYear = static_cast<uint16_t>(year);
  time->wMonth = static_cast<uint16_t>(month);
  time->wDay = static_cast<uint16_t>(dayOfMonth);
  // 1899-12-30 was a Saturday.
  time->wDayOfWeek = static_cast<uint16_t>(((day % 7) + 7 + 6) % 7);
  time->wHour = static_cast<uint16_t>(seconds / 3600);
  time->wMinute = static_cast<uint16_t>(seconds / 60 % 60);
  time->wSecond = static_cast<uint16_t>(seconds % 60);
  time->wMilliseconds = 0;
  return true;
}

double oleDateToLinear(double date) {
  if (!(date < 0.0)) return date;
  double whole = std::trunc(date);
  return whole + (whole - date);
}

double linearToOleDate(double linear) {
  if (!(linear < 0.0)) return linear;
  double day = std::floor(linear);
  double fraction = linear - day;
  return fraction == 0.0 ? day : day - fraction;
}

}  // namespace talvik::platform
