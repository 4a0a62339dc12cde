#include "database/date_value.h"

#include <cmath>

#include "config/config_date_time_formater.h"
#include "database/config_db_task.h"
#include "hostlink/host_interface.h"
#include "platform/ole_date.h"
#include "toolkit/gw_cmn_ref.h"
#include "toolkit/gw_cmn_variant.h"
#include "toolkit/utc_flag.h"

namespace talvik {

namespace {

// 1601-01-01, the first instant a FILETIME can hold, as an OLE date.
constexpr double kFirstFileTimeDate = -109205.0;
constexpr double kMillisecondsPerDay = 86400000.0;
constexpr uint64_t kTicksPerMillisecond = 10000;

bool isTimeOfDay(const platform::SYSTEMTIME& time) { return time.wYear == 0 && time.wMonth == 0 && time.wDay == 0; }

// The instant of an OLE date on the clock it was read on, as a FILETIME
// count.  Dates carry milliseconds at most, so the count is rounded to the
// millisecond: the binary fraction of a day is never exact.
platform::FILETIME dateToFileTime(double date) {
  double days = platform::oleDateToLinear(date) - kFirstFileTimeDate;
  return static_cast<platform::FILETIME>(std::llround(days * kMillisecondsPerDay)) * kTicksPerMillisecond;
}

}  // namespace

int32_t applyTimeZone(ConfigDbTask& task, platform::SYSTEMTIME* time) {
  if (task.useUtc() == 1 || isTimeOfDay(*time)) return 1;
  DATE date = 0.0;
  if (systemTimeToDate(*time, &date) == 0) date = 0.0;
  platform::FILETIME absolute = 0;
  if (date > kFirstFileTimeDate) {
    platform::FILETIME read = dateToFileTime(date);
    absolute = read;
    if (utcFlag == 0 && !platform::localFileTimeToFileTime(read, &absolute)) absolute = read;
  }
  platform::FILETIME local = 0;
  if (!platform::fileTimeToLocalFileTime(absolute, &local)) return 0;
  platform::SYSTEMTIME shown{};
  DATE shownDate = 0.0;
  if (!platform::fileTimeToSystemTime(local, &shown) || systemTimeToDate(shown, &shownDate) == 0) return 0;
  return dateToSystemTime(shownDate, time) != 0 ? 1 : 0;
}

int32_t setDateValue(uint32_t traceHandle, ConfigDbTask& task, VARIANT* value, platform::SYSTEMTIME time) {
  if (applyTimeZone(task, &time) == 0) {
    hostTrace(traceHandle, kHostTraceError, u"Talvik - ConnectionManager: Failed to change date type (UTC or Local).");
    return 0;
  }
  DATE date = 0.0;
  if (isTimeOfDay(time)) {
    date =
        (time.wHour * 3600.0 + time.wMinute * 60.0 + time.wSecond) / 86400.0 + time.wMilliseconds / kMillisecondsPerDay;
  } else if (systemTimeToDate(time, &date) == 0) {
    date = 0.0;
  }
  GWCmnVariant::setDate(value, date);
  return 1;
}

int32_t setDateFromText(uint32_t traceHandle, ConfigDbTask& task, VARIANT* value, const char16_t* text) {
  platform::SYSTEMTIME time{};
  int32_t parsed = 0;
  {
    GWCmnRef<ConfigDateTimeFormater> formatter = GWCmnRef<ConfigDateTimeFormater>::adopt(task.getDateTimeFormatter());
    if (formatter) parsed = formatter->parseDateTime(text, &time);
  }
  if (parsed == 0) {
    hostTrace(traceHandle, kHostTraceError, u"Talvik - ConnectionManager: Failed to convert String to DateTime.");
    return 0;
  }
  return setDateValue(traceHandle, task, value, time);
}

}  // namespace talvik
