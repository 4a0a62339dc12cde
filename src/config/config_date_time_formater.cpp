#include "config/config_date_time_formater.h"

#include <wchar.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config_text.h"
#include "platform/format.h"
#include "platform/text.h"
#include "platform/utf.h"
#include "toolkit/gw_cmn_trace.h"

namespace talvik {

namespace {

struct MaskRun {
  const char16_t* run;
  const char16_t* code;
};

// Longer runs of a letter come before shorter ones of the same letter.
constexpr MaskRun kMaskRuns[] = {
    {u"AAAAAA", u"%A"},
    {u"aaa", u"%a"},
    {u"BBBBBBBB", u"%B"},
    {u"bbb", u"%b"},
    {u"ccccccccccccccccccc", u"%c"},
    {u"dd", u"%d"},
    {u"HH", u"%H"},
    {u"II", u"%I"},
    {u"jjj", u"%j"},
    {u"MM", u"%M"},
    {u"mm", u"%m"},
    {u"pp", u"%p"},
    {u"SS", u"%S"},
    {u"UU", u"%U"},
    {u"ww", u"%w"},
    {u"xxxxxxxxxx", u"%x"},
    {u"XXXXXXXX", u"%X"},
    {u"YYYY", u"%Y"},
    {u"yy", u"%y"},
};

struct ScanRun {
  const char16_t* run;
  const char16_t* code;
};

// Also the field order of parseDateTime: year, month, day, hour, minute,
// second, milliseconds.
constexpr ScanRun kScanRuns[] = {
    {u"YYYY", u"%4d"}, {u"mm", u"%2d"}, {u"dd", u"%2d"}, {u"HH", u"%2d"},
    {u"MM", u"%2d"},   {u"SS", u"%2d"}, {u"FFF", u"%3d"},
};

// The translation of those runs for reading.  Six F are the microseconds the
// formatter writes for them: exactly six digits, of which the first three are
// kept as the milliseconds.  The run stands where its first FFF stands, so it
// takes the milliseconds' place in the field order and counts once.
constexpr ScanRun kScanCodes[] = {
    {u"YYYY", u"%4d"}, {u"mm", u"%2d"}, {u"dd", u"%2d"},      {u"HH", u"%2d"},
    {u"MM", u"%2d"},   {u"SS", u"%2d"}, {u"FFFFFF", u"%6.3d"}, {u"FFF", u"%3d"},
};

struct LocaleName {
  int32_t languageId;
  const char* name;
};

constexpr const char* kEnglishLocale = "en_US.UTF-8";

constexpr LocaleName kLocaleNames[] = {
    {kLanguageGerman, "de_DE.UTF-8"},   {kLanguageFrench, "fr_FR.UTF-8"},   {kLanguageItalian, "it_IT.UTF-8"},
    {kLanguageJapanese, "ja_JP.UTF-8"}, {kLanguageSwedish, "sv_SE.UTF-8"}, {kLanguageChinese, "zh_CN.UTF-8"},
};

// Translates the letter runs of a mask, one table entry after the other,
// each over the text that still comes from the mask itself.  A conversion
// already put in is never matched again: "%2d" from "mm" followed by "dd"
// must not be read as the "dd" run (which would break "YYYYmmdd").
template <typename Run, size_t N>
std::u16string translateRuns(std::u16string_view mask, const Run (&runs)[N], int32_t* replacements) {
  struct Piece {
    std::u16string text;
    bool fromMask;
  };
  std::vector<Piece> pieces{{std::u16string(mask), true}};
  int32_t count = 0;
  for (const Run& run : runs) {
    std::u16string_view what(run.run);
    std::vector<Piece> next;
    for (Piece& piece : pieces) {
      if (!piece.fromMask) {
        next.push_back(std::move(piece));
        continue;
      }
      size_t from = 0;
      size_t at;
      while ((at = piece.text.find(what, from)) != std::u16string::npos) {
        if (at > from) next.push_back({piece.text.substr(from, at - from), true});
        next.push_back({std::u16string(run.code), false});
        from = at + what.size();
        ++count;
      }
      if (from < piece.text.size()) next.push_back({piece.text.substr(from), true});
    }
    pieces = std::move(next);
  }
  std::u16string out;
  for (const Piece& piece : pieces) out += piece.text;
  if (replacements != nullptr) *replacements = count;
  return out;
}

size_t indexOr(std::u16string_view text, std::u16string_view what, size_t absent) {
  size_t at = text.find(what);
  return at == std::u16string_view::npos ? absent : at;
}

// The number reading of swscanf for the formats parseDateTime builds: white
// space in the format matches any white space, "%Nd" skips white space and
// reads a signed decimal number of at most N characters, "%%" a percent
// sign, "%N.Kd" exactly N digits without sign of which the first K are
// stored, every other character itself.  A mask is configuration text and may
// hold any conversion; only %d is offered, so no conversion can write
// through a slot that was not provided.  Returns the numbers stored, or -1
// when the text ended before the first one, as swscanf does.
int32_t scanNumbers(const char16_t* input, const char16_t* format, int32_t* const* slots, int32_t slotCount) {
  const char16_t* in = input;
  const char16_t* f = format;
  int32_t stored = 0;
  bool inputEnded = false;
  while (*f != 0) {
    if (platform::isSpaceChar(*f)) {
      while (platform::isSpaceChar(*f)) ++f;
      while (platform::isSpaceChar(*in)) ++in;
      continue;
    }
    if (*f != u'%') {
      if (*in == 0) {
        inputEnded = true;
        break;
      }
      if (*in != *f) break;
      ++in;
      ++f;
      continue;
    }
    ++f;
    if (*f == u'%') {
      while (platform::isSpaceChar(*in)) ++in;
      if (*in == 0) {
        inputEnded = true;
        break;
      }
      if (*in != u'%') break;
      ++in;
      ++f;
      continue;
    }
    int32_t width = 0;
    bool hasWidth = false;
    while (platform::isDigitChar(*f)) {
      if (width < 1000000) width = width * 10 + (*f - u'0');
      hasWidth = true;
      ++f;
    }
    int32_t keep = -1;
    if (*f == u'.') {
      keep = 0;
      ++f;
      while (platform::isDigitChar(*f)) {
        if (keep < 1000000) keep = keep * 10 + (*f - u'0');
        ++f;
      }
    }
    if (*f != u'd' || (hasWidth && width == 0) || stored >= slotCount || (keep >= 0 && !hasWidth)) break;
    ++f;
    while (platform::isSpaceChar(*in)) ++in;
    if (*in == 0) {
      inputEnded = true;
      break;
    }
    int32_t room = hasWidth ? width : INT32_MAX;
    bool negative = false;
    if ((*in == u'+' || *in == u'-') && room > 0 && keep < 0) {
      negative = *in == u'-';
      ++in;
      --room;
    }
    int64_t value = 0;
    int32_t digits = 0;
    while (room > 0 && platform::isDigitChar(*in)) {
      if (value <= INT32_MAX && (keep < 0 || digits < keep)) value = value * 10 + (*in - u'0');
      ++in;
      --room;
      ++digits;
    }
    if (digits == 0 || (keep >= 0 && digits != width)) break;
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    *slots[stored++] = static_cast<int32_t>(value);
  }
  if (stored == 0 && inputEnded) return -1;
  return stored;
}

}  // namespace

ConfigDateTimeFormater::ConfigDateTimeFormater() : GWCmnObject(kObjectTypeOther) {
  buffer_[0] = 0;
  locale_ = duplocale(uselocale(static_cast<locale_t>(nullptr)));
  if (locale_ == nullptr) locale_ = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  GWCmnString defaultMask;
  defaultMask.format(u"%s/%s/%s %s:%s:%s %s", u"mm", u"dd", u"YYYY", u"HH", u"MM", u"SS", u"pp");
  setMask(defaultMask);
}

ConfigDateTimeFormater::~ConfigDateTimeFormater() {
  if (locale_ != nullptr) freelocale(locale_);
}

void ConfigDateTimeFormater::setMask(const GWCmnString& mask) {
  if (mask.isEmpty()) {
    toolkitTrace(kTraceWarning, kTraceGroupConfig, getObjTraceId(),
                 u"ConfigDateTimeFormater: Empty date time formater mask !");
  }
  mask_ = mask;
  std::u16string format = translateRuns(mask.text(), kMaskRuns, nullptr);
  if (format.find(u"%p") != std::u16string::npos) platform::replaceAll(format, u"%H", u"%I");
  timeFormat_ = GWCmnString(std::u16string_view(format));
  toolkitTrace(kTraceInfo, kTraceGroupConfig, getObjTraceId(), u"ConfigDateTimeFormater: Datetime formater mask set to: %s",
               mask_.text());
}

int32_t ConfigDateTimeFormater::selectLanguage(int32_t languageId) {
  languageId_ = languageId;
  if (locale_ != nullptr) {
    freelocale(locale_);
    locale_ = nullptr;
  }
  const char* name = kEnglishLocale;
  for (const LocaleName& l : kLocaleNames) {
    if (l.languageId == languageId) name = l.name;
  }
  // A system without the language's locale still formats, in English; the
  // C locale's time names are the English ones.
  locale_ = newlocale(LC_TIME_MASK, name, static_cast<locale_t>(nullptr));
  if (locale_ == nullptr) locale_ = newlocale(LC_TIME_MASK, kEnglishLocale, static_cast<locale_t>(nullptr));
  if (locale_ == nullptr) locale_ = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return 1;
}

int32_t ConfigDateTimeFormater::formatFileTimeIn(int32_t languageId, const platform::FILETIME* fileTime,
                                                 GWCmnString& out, int32_t withMilliseconds) {
  std::lock_guard<std::mutex> guard(useLock_);
  selectLanguage(languageId);
  return formatFileTime(fileTime, out, withMilliseconds);
}

int32_t ConfigDateTimeFormater::formatFileTime(const platform::FILETIME* fileTime, GWCmnString& out,
                                               int32_t withMilliseconds) {
  if (fileTime == nullptr) {
    toolkitTrace(kTraceWarning, kTraceGroupConfig, getObjTraceId(),
                 u"ConfigDateTimeFormater: Converison not executed - invalid file time");
    return 0;
  }
  platform::SYSTEMTIME st{};
  if (!platform::fileTimeToSystemTime(*fileTime, &st)) {
    toolkitTrace(kTraceWarning, kTraceGroupConfig, getObjTraceId(),
                 u"ConfigDateTimeFormater: System time conversion error");
    return 0;
  }
  std::tm tm{};
  tm.tm_year = st.wYear - 1900;
  tm.tm_mon = st.wMonth - 1;
  tm.tm_mday = st.wDay;
  tm.tm_hour = st.wHour;
  tm.tm_min = st.wMinute;
  tm.tm_sec = st.wSecond;
  tm.tm_isdst = -1;
  platform::normaliseTm(&tm);
  toolkitTrace(kTraceDebug, kTraceGroupConfig, getObjTraceId(),
               u"ConfigDateTimeFormater: System time conversion succesful");

  GWCmnString format(timeFormat_);
  if (format.find(u'F') >= 0) {
    if (withMilliseconds == 1) {
      fillFraction(format, st.wMilliseconds);
    } else {
      stripFraction(format);
    }
  }

  // The C library formats wchar_t texts; a result that does not fit the
  // buffer leaves it empty.
  std::wstring wideFormat = platform::utf16ToWide(format.text());
  wchar_t wide[kBufferChars];
  // Formatting never runs with a null locale: should even the C locale
  // have been unavailable when the language was chosen, it is asked for
  // again, and without it the process locale formats.
  if (locale_ == nullptr) locale_ = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  size_t n = locale_ != nullptr ? wcsftime_l(wide, kBufferChars, wideFormat.c_str(), &tm, locale_)
                                : wcsftime(wide, kBufferChars, wideFormat.c_str(), &tm);
  std::u16string text = platform::wideToUtf16(std::wstring_view(wide, n));
  if (text.size() >= kBufferChars) {
    size_t keep = kBufferChars - 1;
    // Never leave half of a surrogate pair at the end.
    if (text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
    text.resize(keep);
  }
  text.copy(buffer_, text.size());
  buffer_[text.size()] = 0;

  toolkitTrace(kTraceInfo, kTraceGroupConfig, getObjTraceId(), u"ConfigDateTimeFormater: Formated datetime: %s",
               static_cast<const char16_t*>(buffer_));
  out = static_cast<const char16_t*>(buffer_);
  return 1;
}

int32_t ConfigDateTimeFormater::fillFraction(GWCmnString& format, int32_t milliseconds) {
  std::u16string text(format.text());
  size_t n = 0;
  for (char16_t c : text) n += c == u'F' ? 1 : 0;
  if (n == 0) {
    toolkitTrace(kTraceWarning, kTraceGroupConfig, getObjTraceId(), u"ConfigDateTimeFormater: Invalid formater mask");
    return 0;
  }
  if (n > 6) {
    toolkitTrace(kTraceWarning, kTraceGroupConfig, getObjTraceId(), u"ConfigDateTimeFormater: Invalid formater mask");
    return 1;
  }
  std::u16string digits;
  switch (n) {
    case 1:
      digits = platform::format(u"%1.1d", milliseconds / 100);
      break;
    case 2:
      digits = platform::format(u"%2.2d", milliseconds / 10);
      break;
    case 3:
      digits = platform::format(u"%3.3d", milliseconds);
      break;
    case 4:
      digits = platform::format(u"%4.4d", milliseconds * 10);
      break;
    case 5:
      digits = platform::format(u"%5.5d", milliseconds * 100);
      break;
    default:
      digits = platform::format(u"%6.6d", milliseconds * 1000);
      break;
  }
  platform::replaceAll(text, std::u16string(n, u'F'), digits);
  format = GWCmnString(std::u16string_view(text));
  return 1;
}

int32_t ConfigDateTimeFormater::stripFraction(GWCmnString& format) {
  std::u16string text(format.text());
  size_t n = 0;
  for (char16_t c : text) n += c == u'F' ? 1 : 0;
  if (n == 0) {
    toolkitTrace(kTraceWarning, kTraceGroupConfig, getObjTraceId(), u"ConfigDateTimeFormater: Invalid formater mask");
    return 0;
  }
  platform::replaceAll(text, u"." + std::u16string(n, u'F'), u"");
  format = GWCmnString(std::u16string_view(text));
  return 1;
}

int32_t ConfigDateTimeFormater::parseDateTime(const char16_t* text, platform::SYSTEMTIME* st) {
  if (text == nullptr || st == nullptr) return 0;
  std::u16string_view mask(mask_.text());
  int32_t expected = 0;
  std::u16string format = translateRuns(mask, kScanCodes, &expected);
  bool twelveHour = format.find(u"pp") != std::u16string::npos;

  *st = platform::SYSTEMTIME{};
  // The numbers of the text fill the fields in the order their runs stand in
  // the mask, whatever that order is ("HH:MM dd.mm.YYYY" reads the time
  // first, "SS.FFF" a second and milliseconds).  Fields without a run come
  // after all others, so a run's conversion never lands in one.
  // values[i] belongs to kScanRuns[i]: year, month, day, hour, minute,
  // second, milliseconds.
  constexpr size_t kFields = std::size(kScanRuns);
  constexpr size_t kAbsent = static_cast<size_t>(-1);
  int32_t values[kFields] = {};
  size_t runAt[kFields];
  size_t order[kFields];
  int32_t runsPresent = 0;
  for (size_t i = 0; i < kFields; ++i) {
    runAt[i] = indexOr(mask, kScanRuns[i].run, kAbsent);
    order[i] = i;
    runsPresent += runAt[i] != kAbsent ? 1 : 0;
  }
  // A mask that names a field twice ("YYYY YYYY", or FFF and FFFFFF) has
  // more conversions than fields: the extra number would land in a field of
  // another run.  Such a mask reads nothing.
  if (expected > runsPresent) return 0;
  std::stable_sort(std::begin(order), std::end(order), [&](size_t a, size_t b) { return runAt[a] < runAt[b]; });
  int32_t* slots[kFields];
  for (size_t i = 0; i < kFields; ++i) slots[i] = &values[order[i]];

  int32_t read = scanNumbers(text, format.c_str(), slots, static_cast<int32_t>(kFields));
  if (read != expected) return 0;
  st->wYear = static_cast<uint16_t>(values[0]);
  st->wMonth = static_cast<uint16_t>(values[1]);
  st->wDay = static_cast<uint16_t>(values[2]);
  st->wHour = static_cast<uint16_t>(values[3]);
  st->wMinute = static_cast<uint16_t>(values[4]);
  st->wSecond = static_cast<uint16_t>(values[5]);
  st->wMilliseconds = static_cast<uint16_t>(values[6]);

  if (twelveHour) {
    if (platform::textFindText(text, u"PM") != nullptr && st->wHour < 12) st->wHour += 12;
    if (platform::textFindText(text, u"AM") != nullptr) {
      if (st->wHour == 12) {
        st->wHour = 0;
      } else if (st->wHour > 12) {
        return 0;
      }
    }
  }
  return 1;
}

}  // namespace talvik
