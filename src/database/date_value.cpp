// database/date_value.cpp - dates read from result columns stored as OLE
// dates, with the step between UTC and local time.
#include "database/date_value.h"

#include <cmath>
#include <string_view>

#include "config/config_date_time_formater.h"
#include "database/config_db_task.h"
#include "hostlink/host_interface.h"
#include "hostlink/published_texts.h"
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

bool isClockTime(const platform::SYSTEMTIME& time) {
  return time.wHour <= 23 && time.wMinute <= 59 && time.wSecond <= 59 && time.wMilliseconds <= 999;
}

// The fields of a date and time text, read left to right.
class DateTextReader {
 public:
  explicit DateTextReader(std::u16string_view text) : text_(text) {
    while (!text_.empty() && isBlank(text_.front())) text_.remove_prefix(1);
    while (!text_.empty() && isBlank(text_.back())) text_.remove_suffix(1);
  }

  // Exactly n digits.
  bool number(size_t n, uint16_t* out) {
    if (at_ + n > text_.size()) return false;
    uint32_t value = 0;
    for (size_t i = 0; i < n; ++i) {
      const char16_t c = text_[at_ + i];
      if (c < u'0' || c > u'9') return false;
      value = value * 10 + static_cast<uint32_t>(c - u'0');
    }
    at_ += n;
    *out = static_cast<uint16_t>(value);
    return true;
  }
  bool literal(char16_t c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  // One of the characters, which is then passed over.
  bool oneOf(std::u16string_view chars) {
    if (at_ >= text_.size() || chars.find(text_[at_]) == std::u16string_view::npos) return false;
    ++at_;
    return true;
  }
  // "hh:mm:ss" and, after a ".", the digits of a fraction of a second, of
  // which the first three are the milliseconds.
  bool clock(platform::SYSTEMTIME* time) {
    if (!number(2, &time->wHour) || !literal(u':') || !number(2, &time->wMinute) || !literal(u':') ||
        !number(2, &time->wSecond)) {
      return false;
    }
    time->wMilliseconds = 0;
    if (!literal(u'.')) return true;
    size_t digits = 0;
    uint32_t milliseconds = 0;
    while (at_ < text_.size() && text_[at_] >= u'0' && text_[at_] <= u'9') {
      if (digits < 3) milliseconds = milliseconds * 10 + static_cast<uint32_t>(text_[at_] - u'0');
      ++digits;
      ++at_;
    }
    if (digits == 0) return false;
    for (size_t d = digits; d < 3; ++d) milliseconds *= 10;
    time->wMilliseconds = static_cast<uint16_t>(milliseconds);
    return true;
  }
  bool atEnd() const { return at_ == text_.size(); }

 private:
  static bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

  std::u16string_view text_;
  size_t at_ = 0;
};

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
  // A value before the first instant the clock can hold would come back as
  // 1601-01-01, a date that was never read: it fails instead.
  DATE date = 0.0;
  if (systemTimeToDate(*time, &date) == 0 || platform::oleDateToLinear(date) < kFirstFileTimeDate) return 0;
  const platform::FILETIME read = dateToFileTime(date);
  platform::FILETIME absolute = read;
  if (utcFlag == 0 && !platform::localFileTimeToFileTime(read, &absolute)) absolute = read;
  platform::FILETIME local = 0;
  if (!platform::fileTimeToLocalFileTime(absolute, &local)) return 0;
  platform::SYSTEMTIME shown{};
  DATE shownDate = 0.0;
  if (!platform::fileTimeToSystemTime(local, &shown) || systemTimeToDate(shown, &shownDate) == 0) return 0;
  return dateToSystemTime(shownDate, time) != 0 ? 1 : 0;
}

int32_t setDateValue(uint32_t traceHandle, ConfigDbTask& task, VARIANT* value, platform::SYSTEMTIME time) {
  // A value that no OLE date holds (a day 0, a year below 100) is refused
  // before anything else: stored as 0.0 it would read as 1899-12-30.
  DATE date = 0.0;
  if (isTimeOfDay(time) ? !isClockTime(time) : systemTimeToDate(time, &date) == 0) return 0;
  if (applyTimeZone(task, &time) == 0) {
    hostTrace(traceHandle, kHostTraceError, published::kTraceDateTypeChangeFailed);
    return 0;
  }
  if (isTimeOfDay(time)) {
    date =
        (time.wHour * 3600.0 + time.wMinute * 60.0 + time.wSecond) / 86400.0 + time.wMilliseconds / kMillisecondsPerDay;
  } else if (systemTimeToDate(time, &date) == 0) {
    return 0;
  }
  GWCmnVariant::setDate(value, date);
  return 1;
}

bool readDateColumnText(std::u16string_view text, DateColumn kind, platform::SYSTEMTIME* time) {
  DateTextReader reader(text);
  platform::SYSTEMTIME read{};
  if (kind == DateColumn::kTime) {
    if (!reader.clock(&read) || !reader.atEnd()) return false;
    // A TIME carries no fraction of a second.
    read.wMilliseconds = 0;
    *time = read;
    return true;
  }
  if (!reader.number(4, &read.wYear) || !reader.literal(u'-') || !reader.number(2, &read.wMonth) ||
      !reader.literal(u'-') || !reader.number(2, &read.wDay)) {
    return false;
  }
  if (!reader.atEnd() && (!reader.oneOf(u" T") || !reader.clock(&read))) return false;
  if (!reader.atEnd() || isTimeOfDay(read)) return false;
  if (kind == DateColumn::kDate) {
    read.wHour = read.wMinute = read.wSecond = read.wMilliseconds = 0;
  }
  *time = read;
  return true;
}

int32_t setDateFromText(uint32_t traceHandle, ConfigDbTask& task, VARIANT* value, const char16_t* text) {
  platform::SYSTEMTIME time{};
  int32_t parsed = 0;
  {
    GWCmnRef<ConfigDateTimeFormater> formatter = GWCmnRef<ConfigDateTimeFormater>::adopt(task.getDateTimeFormatter());
    if (formatter) parsed = formatter->parseDateTime(text, &time);
  }
  if (parsed == 0) {
    hostTrace(traceHandle, kHostTraceError, published::kTraceDateConversionFailed);
    return 0;
  }
  return setDateValue(traceHandle, task, value, time);
}

}  // namespace talvik
