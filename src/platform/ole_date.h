// platform/ole_date.h - OLE dates: days since 1899-12-30 00:00 as a double,
// the time of day as the fraction.  Before 1899-12-30 the fraction still
// counts forward from midnight, so -1.25 is 1899-12-29 06:00 (and -0.25,
// like 0.25, is 1899-12-30 06:00).  Years 100 to 9999.
#ifndef TALVIK_PLATFORM_OLE_DATE_H_
#define TALVIK_PLATFORM_OLE_DATE_H_

#include <cstdint>

#include "platform/time.h"

namespace talvik::platform {

// Broken-down time -> OLE date, ignoring the milliseconds.  False for a
// field out of range (year 100..9999, month 1..12, a day the month has,
// hour < 24, minute < 60, second < 60); wDayOfWeek is ignored.
bool systemTimeToVariantTime(const SYSTEMTIME& time, double* date);

// OLE date -> broken-down time, rounded to the nearest whole second
// (milliseconds 0, weekday filled).  False for a value that is not finite
// or lies outside years 100..9999 after rounding.
bool variantTimeToSystemTime(double date, SYSTEMTIME* time);

// Days from 1899-12-30 to the given day of the proleptic Gregorian calendar
// and back (any year the int64 range allows).
int64_t oleDayFromCivil(int64_t year, unsigned month, unsigned day);
void civilFromOleDay(int64_t oleDay, int64_t* year, unsigned* month, unsigned* day);

// An OLE date as a continuous count of days since 1899-12-30 00:00 (so
// later times are always larger), and back.  The first is exact; the second
// rounds by at most half a unit in the last place of the result.
double oleDateToLinear(double date);
double linearToOleDate(double linear);

}  // namespace talvik::platform

#endif  // TALVIK_PLATFORM_OLE_DATE_H_
