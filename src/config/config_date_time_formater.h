// config/config_date_time_formater.h - the date and time format of one
// database connection: a mask in the configuration's own letter runs
// (YYYY, mm, dd, HH, MM, SS, FFF, pp and others) that formats timestamps for
// statements and reads date texts of result columns back.
//
// A formatter is counted: its database task holds one reference and each of
// the task's actions another.  It is not locked; formatting and language
// changes happen on the one thread that fires triggers.
#ifndef TALVIK_CONFIG_CONFIG_DATE_TIME_FORMATER_H_
#define TALVIK_CONFIG_CONFIG_DATE_TIME_FORMATER_H_

#include <locale.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/time.h"
#include "toolkit/gw_cmn_object.h"
#include "toolkit/gw_cmn_string.h"

namespace talvik {

class ConfigDateTimeFormater : public GWCmnObject {
 public:
  static constexpr size_t kBufferChars = 1024;

  ConfigDateTimeFormater();
  ~ConfigDateTimeFormater() override;

  // Stores the mask and translates it into the strftime format.  An empty
  // mask is stored too, with a warning.
  void setMask(const GWCmnString& mask);
  const GWCmnString& mask() const { return mask_; }
  const GWCmnString& timeFormat() const { return timeFormat_; }

  // Chooses the time locale (month and weekday names, AM/PM) by Windows
  // language identifier; unknown identifiers and locales missing on this
  // system give English.  Returns 1.
  int32_t selectLanguage(int32_t languageId);
  int32_t languageId() const { return languageId_; }

  // Formats a FILETIME (no time zone change) with the mask; the fraction
  // letters F become the milliseconds when withMilliseconds is 1 and are
  // dropped with the dot before them otherwise.  0 for a null fileTime.
  int32_t formatFileTime(const platform::FILETIME* fileTime, GWCmnString& out, int32_t withMilliseconds);
  // The last formatted text.
  const char16_t* text() const { return buffer_; }
  // selectLanguage and formatFileTime as one step, under the formatter's
  // lock: the formatter is shared by every action of its connection, and
  // firings on several threads format with it at once.
  int32_t formatFileTimeIn(int32_t languageId, const platform::FILETIME* fileTime, GWCmnString& out,
                           int32_t withMilliseconds);

  // Reads a date text by the mask's numeric runs (YYYY, mm, dd, HH, MM, SS,
  // FFF, or FFFFFF: exactly six digits whose first three are the
  // milliseconds); each number goes to the field of its run, in the order the
  // runs stand in the mask.  1 when every run was read, else 0.
  int32_t parseDateTime(const char16_t* text, platform::SYSTEMTIME* st);

  // Fraction letters of a format, changed in place; 0 when it has no F.
  int32_t fillFraction(GWCmnString& format, int32_t milliseconds);
  int32_t stripFraction(GWCmnString& format);

 private:
  std::mutex useLock_;  // held by formatFileTimeIn
  char16_t buffer_[kBufferChars];
  GWCmnString mask_;
  GWCmnString timeFormat_;
  locale_t locale_ = nullptr;
  int32_t languageId_ = 0;
};

}  // namespace talvik

#endif  // TALVIK_CONFIG_CONFIG_DATE_TIME_FORMATER_H_
