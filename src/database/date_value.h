// database/date_value.h - storing a broken-down date and time read from a
// result column as an OLE date, with the step between UTC and local time
// that a connection configured for local time needs.
//
// A connection whose useUtc is 1 keeps every value as it was read.  On one
// whose useUtc is 0 a calendar value is moved by the process-wide utcFlag:
// with the flag set it is taken as UTC and shown in local time; with the
// flag clear it is taken as local time and comes back unchanged.  A time of
// day alone (year, month and day all 0) names no calendar day, so it has no
// offset to apply and is never moved: it is stored as the fraction of day
// zero on every connection.
//
// Trace lines go to the host's trace callback with the given trace handle as
// their context.
#ifndef TALVIK_DATABASE_DATE_VALUE_H_
#define TALVIK_DATABASE_DATE_VALUE_H_

#include <cstdint>
#include <string_view>

#include "platform/time.h"
#include "talvik/host_api.h"

namespace talvik {

class ConfigDbTask;

// Shifts time in place between UTC and local time as described above.
// 1 on success (always for useUtc 1 and for a time of day), 0 when the
// value has no OLE date, lies before 1601-01-01 (where the clock of the
// time-zone rules begins), or has no local time or no OLE date after the
// shift (time is then unspecified).
int32_t applyTimeZone(ConfigDbTask& task, platform::SYSTEMTIME* time);

// applyTimeZone, then stores time in value as VT_DATE (milliseconds
// included); a time of day as the fraction of day zero.  1 stored; 0 with
// value left as it was when the fields are no date an OLE date can hold
// (a month or day of 0, a year below 100 or past 9999, an hour past 23 and
// the like: untraced, the caller reports the value as not converted), or
// when the time-zone step failed, traced at level 0 as "Talvik -
// ConnectionManager: Failed to change date type (UTC or Local).".
int32_t setDateValue(uint32_t traceHandle, ConfigDbTask& task, VARIANT* value, platform::SYSTEMTIME time);

// The kinds of date and time columns, whose values the drivers give as
// texts of one form.
enum class DateColumn { kDate, kTime, kTimestamp };

// Reads the text a driver gives for a DATE, TIME or TIMESTAMP column:
// "YYYY-MM-DD", a TIMESTAMP's time after it (" hh:mm:ss" or "Thh:mm:ss",
// with an optional fraction of a second, of which the milliseconds are
// kept), a TIME's "hh:mm:ss" (its fraction dropped), blanks around them.
// A DATE's time of day, when its text carries one, is dropped; a TIMESTAMP
// without one is at midnight.  false when the text has another form, or
// when a DATE or TIMESTAMP has year, month and day all 0: that is the zero
// date of a server (or what a driver writes for a year it cannot show),
// no time of day.  The fields are not checked further: setDateValue
// refuses a day that no calendar has.
bool readDateColumnText(std::u16string_view text, DateColumn kind, platform::SYSTEMTIME* time);

// Reads text with the task's date and time formatter (held with a reference
// while it reads) and stores the result through setDateValue.  1 stored; 0
// when the text does not fit the mask (or the task has no formatter),
// traced at level 0 as "Talvik - ConnectionManager: Failed to convert String
// to DateTime.", or when setDateValue fails.
int32_t setDateFromText(uint32_t traceHandle, ConfigDbTask& task, VARIANT* value, const char16_t* text);

}  // namespace talvik

#endif  // TALVIK_DATABASE_DATE_VALUE_H_
