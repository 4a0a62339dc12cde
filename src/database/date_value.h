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

#include "platform/time.h"
#include "talvik/host_api.h"

namespace talvik {

class ConfigDbTask;

// Shifts time in place between UTC and local time as described above.
// 1 on success (always for useUtc 1 and for a time of day), 0 when the
// instant has no local time or no OLE date (time is then unspecified).
int32_t applyTimeZone(ConfigDbTask& task, platform::SYSTEMTIME* time);

// applyTimeZone, then stores time in value as VT_DATE (milliseconds
// included).  A calendar value that has no OLE date (fields out of range) is
// stored as 0.0; a time of day as the fraction of day zero.  1 stored; 0
// when the time-zone step failed, traced at level 0 as "Talvik -
// ConnectionManager: Failed to change date type (UTC or Local)." with value
// left as it was.
int32_t setDateValue(uint32_t traceHandle, ConfigDbTask& task, VARIANT* value, platform::SYSTEMTIME time);

// Reads text with the task's date and time formatter (held with a reference
// while it reads) and stores the result through setDateValue.  1 stored; 0
// when the text does not fit the mask (or the task has no formatter),
// traced at level 0 as "Talvik - ConnectionManager: Failed to convert String
// to DateTime.", or when setDateValue fails.
int32_t setDateFromText(uint32_t traceHandle, ConfigDbTask& task, VARIANT* value, const char16_t* text);

}  // namespace talvik

#endif  // TALVIK_DATABASE_DATE_VALUE_H_
