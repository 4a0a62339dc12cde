/*
 * Keeps the language, locale and time setting a concrete reader works under, and fills them from
 * configuration text. setLocale and setTimeFormat read the first field of their text, take a
 * default when that field is empty, and return 0 with nothing changed when the text starts with a
 * line end or its terminator. The time setting is only stored; utcFlag follows it when
 * applyTimeSetting is called.
 */
#include "config/config_parser.h"

#include "config/config_text.h"
#include "platform/text.h"
#include "toolkit/gw_cmn_trace.h"

namespace talvik {

namespace {

constexpr const char16_t* kUtc = u"utc";
constexpr const char16_t* kDefaultLocale = u"en-US";

}  // namespace

ConfigParser::ConfigParser() : GWCmnObject(kObjectTypeOther) {
  GWCmnString id;
  id.format(u"[%s|%8.8lX| %s]", GWCmnObject::typeText(objectType()), static_cast<const void*>(this),
            u"ConfigParser");
  setObjTraceId(id.text());
  languageId_ = 0;
  localeText_.clear();
  toolkitTrace(kTraceDebug, kTraceGroupConfig, getObjTraceId(), u"ConfigParser: created %s", getObjTraceId());
  timeSetting_ = kUtc;
}

ConfigParser::~ConfigParser() {
  toolkitTrace(kTraceDebug, kTraceGroupConfig, getObjTraceId(), u"ConfigParser: destroyed %s", getObjTraceId());
}

int32_t ConfigParser::getLanguageId() { return languageId_; }

int32_t ConfigParser::setLanguageId(int32_t id) {
  languageId_ = id;
  return id;
}

// Returns 1 for a known language. An unknown text still sets English (1033) but returns 0;
// localeText_ keeps its value either way.
int32_t ConfigParser::setLanguage(const char16_t* text) {
  int32_t found = 0;
  languageId_ = languageIdOf(text, &found);
  return found;
}

const GWCmnString& ConfigParser::getTimeSetting() { return timeSetting_; }

void ConfigParser::setTimeSetting(const GWCmnString& setting) { timeSetting_ = setting; }

// utcFlag belongs to the whole process, so each call overwrites what another parser set. Only the
// exact text "utc" gives 1.
int32_t ConfigParser::applyTimeSetting() {
  utcFlag = platform::textEquals(timeSetting_.text(), kUtc) ? 1 : 0;
  return utcFlag;
}

int32_t ConfigParser::setLocale(const char16_t* text) {
  // The field found below points into this copy, so the copy must outlive the assignment from it.
  GWCmnString copy(text);
  const char16_t* position = copy.text();
  ConfigField field;
  GWCmnString locale;
  switch (readField(position, &field)) {
    case kFieldFound:
      locale.assign(field.start, field.length);
      break;
    case kFieldEmpty:
      locale = kDefaultLocale;
      break;
    default:
      return 0;
  }
  // "de-DE" gives 1031, since two leading characters decide; "xx" is unknown, so en-US and 1033
  // are kept and the result is still 1.
  int32_t found = 0;
  languageId_ = languageIdOf(locale.text(), &found);
  if (found != 0) {
    localeText_ = locale;
    toolkitTrace(kTraceDebug, kTraceGroupConfig, getObjTraceId(), u"ConfigParser: Locale ID set to: %s - %d !",
                 localeText_.text(), languageId_);
  } else {
    localeText_ = kDefaultLocale;
    toolkitTrace(kTraceDebug, kTraceGroupConfig, getObjTraceId(),
                 u"ConfigParser: Wrong locale ID specified ! Default values considered instead: %s - %d !",
                 localeText_.text(), languageId_);
  }
  return 1;
}

int32_t ConfigParser::setTimeFormat(const char16_t* text) {
  GWCmnString copy(text);
  const char16_t* position = copy.text();
  ConfigField field;
  switch (readField(position, &field)) {
    case kFieldFound:
      timeSetting_.assign(field.start, field.length);
      break;
    case kFieldEmpty:
      timeSetting_ = kUtc;
      break;
    default:
      return 0;
  }
  toolkitTrace(kTraceDebug, kTraceGroupConfig, getObjTraceId(), u"ConfigParser: Timeformat set to: %s !",
               timeSetting_.text());
  return 1;
}

}  // namespace talvik
