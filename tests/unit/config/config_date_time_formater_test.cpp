#include "config/config_date_time_formater.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "unit/config/config_test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define TALVIK_TEST_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALVIK_TEST_LSAN 1
#endif
#endif
#ifndef TALVIK_TEST_LSAN
#define TALVIK_TEST_LSAN 0
#endif
#if TALVIK_TEST_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace talvik {
namespace {

using test::u8;
using LevelAndText = std::pair<std::string, std::string>;

bool localeAvailable(const char* name) {
  locale_t l = newlocale(LC_TIME_MASK, name, static_cast<locale_t>(nullptr));
  if (l == nullptr) return false;
  freelocale(l);
  return true;
}

platform::FILETIME fileTimeOf(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                              uint16_t second, uint16_t ms) {
  platform::SYSTEMTIME st{};
  st.wYear = year;
  st.wMonth = month;
  st.wDay = day;
  st.wHour = hour;
  st.wMinute = minute;
  st.wSecond = second;
  st.wMilliseconds = ms;
  platform::FILETIME ft = 0;
  EXPECT_TRUE(platform::systemTimeToFileTime(st, &ft));
  return ft;
}

class Formater : public ::testing::Test {
 protected:
  void SetUp() override { formater_ = new ConfigDateTimeFormater(); }
  void TearDown() override { formater_->release(); }

  // Formats Saturday 2024-03-09 13:05:03.250 with the mask.
  std::string format(const char16_t* mask, int32_t withMilliseconds = 0, int32_t language = 1033) {
    formater_->selectLanguage(language);
    formater_->setMask(GWCmnString(mask));
    platform::FILETIME ft = fileTimeOf(2024, 3, 9, 13, 5, 3, 250);
    GWCmnString out;
    EXPECT_EQ(formater_->formatFileTime(&ft, out, withMilliseconds), 1);
    EXPECT_EQ(u8(out.text()), u8(formater_->text()));
    return u8(out.text());
  }

  ConfigDateTimeFormater* formater_ = nullptr;
};

struct MaskCase {
  const char16_t* mask;
  const char* timeFormat;
  const char* text;  // of the Saturday above, English
};

TEST_F(Formater, EveryMaskRun) {
  const MaskCase cases[] = {
      {u"AAAAAA", "%A", "Saturday"},
      {u"aaa", "%a", "Sat"},
      {u"BBBBBBBB", "%B", "March"},
      {u"bbb", "%b", "Mar"},
      {u"dd", "%d", "09"},
      {u"HH", "%H", "13"},
      {u"II", "%I", "01"},
      {u"jjj", "%j", "069"},
      {u"MM", "%M", "05"},
      {u"mm", "%m", "03"},
      {u"pp", "%p", "PM"},
      {u"SS", "%S", "03"},
      {u"UU", "%U", "09"},
      {u"ww", "%w", "6"},
      {u"xxxxxxxxxx", "%x", "03/09/2024"},
      {u"XXXXXXXX", "%X", "01:05:03 PM"},
      {u"YYYY", "%Y", "2024"},
      {u"yy", "%y", "24"},
      {u"YYYY-mm-dd HH:MM:SS", "%Y-%m-%d %H:%M:%S", "2024-03-09 13:05:03"},
      {u"YYYYmmddHHMMSS", "%Y%m%d%H%M%S", "20240309130503"},
      // With pp the hour runs on a 12-hour clock.
      {u"HH:MM pp", "%I:%M %p", "01:05 PM"},
      {u"pp HH", "%p %I", "PM 01"},
      // Other characters stay as they are.
      {u"Date: dd/mm", "Date: %d/%m", "Date: 09/03"},
      {u"d m H", "d m H", "d m H"},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(u8(c.mask));
    EXPECT_EQ(format(c.mask), c.text);
    EXPECT_EQ(u8(formater_->mask().text()), u8(c.mask));
    EXPECT_EQ(u8(formater_->timeFormat().text()), c.timeFormat);
  }
}

TEST_F(Formater, LocaleDateAndTime) {
  std::string text = format(u"ccccccccccccccccccc");
  EXPECT_EQ(u8(formater_->timeFormat().text()), "%c");
  EXPECT_NE(text.find("Sat"), std::string::npos);
  EXPECT_NE(text.find("2024"), std::string::npos);
}

TEST_F(Formater, TwelveHourClockAtNoonAndMidnight) {
  formater_->selectLanguage(1033);
  formater_->setMask(GWCmnString(u"HH:MM pp"));
  GWCmnString out;
  platform::FILETIME noon = fileTimeOf(2024, 3, 9, 12, 0, 0, 0);
  platform::FILETIME midnight = fileTimeOf(2024, 3, 9, 0, 0, 0, 0);
  ASSERT_EQ(formater_->formatFileTime(&noon, out, 0), 1);
  EXPECT_EQ(u8(out.text()), "12:00 PM");
  ASSERT_EQ(formater_->formatFileTime(&midnight, out, 0), 1);
  EXPECT_EQ(u8(out.text()), "12:00 AM");
}

struct FractionCase {
  const char16_t* mask;
  const char* withMs;
  const char* withoutMs;
};

TEST_F(Formater, FractionRuns) {
  const FractionCase cases[] = {
      {u"SS.F", "03.2", "03"},
      {u"SS.FF", "03.25", "03"},
      {u"SS.FFF", "03.250", "03"},
      {u"SS.FFFF", "03.2500", "03"},
      {u"SS.FFFFF", "03.25000", "03"},
      {u"SS.FFFFFF", "03.250000", "03"},
      // Seven letters are too many: printed as letters (and still dropped
      // with their dot when no milliseconds are wanted).
      {u"SS.FFFFFFF", "03.FFFFFFF", "03"},
      // A run that does not follow a dot is not dropped.
      {u"SS FFF", "03 250", "03 FFF"},
      // Letters spread over the mask match no run of their total count.
      {u"F.SS.F", "F.03.F", "F.03.F"},
      {u"YYYY-mm-dd HH:MM:SS.FFF", "2024-03-09 13:05:03.250", "2024-03-09 13:05:03"},
  };
  for (const FractionCase& c : cases) {
    SCOPED_TRACE(u8(c.mask));
    EXPECT_EQ(format(c.mask, 1), c.withMs);
    EXPECT_EQ(format(c.mask, 0), c.withoutMs);
  }
}

TEST_F(Formater, FractionHelpersOnFormatsWithoutF) {
  test::ToolkitTraceCapture toolkit;
  GWCmnString format(u"%H:%M");
  EXPECT_EQ(formater_->fillFraction(format, 5), 0);
  EXPECT_EQ(formater_->stripFraction(format), 0);
  EXPECT_EQ(u8(format.text()), "%H:%M");
  EXPECT_EQ(toolkit.count("ConfigDateTimeFormater: Invalid formater mask"), 2u);

  toolkit.clear();
  GWCmnString seven(u"%S.FFFFFFF");
  EXPECT_EQ(formater_->fillFraction(seven, 5), 1);
  EXPECT_EQ(u8(seven.text()), "%S.FFFFFFF");
  EXPECT_EQ(toolkit.count("ConfigDateTimeFormater: Invalid formater mask"), 1u);

  GWCmnString small(u"%S.FFF");
  EXPECT_EQ(formater_->fillFraction(small, 7), 1);
  EXPECT_EQ(u8(small.text()), "%S.007");
}

TEST_F(Formater, FreshFormaterWritesMonthDayYearWithAmPm) {
  // No selectLanguage: the locale of the process (the C locale in tests).
  EXPECT_EQ(u8(formater_->mask().text()), "mm/dd/YYYY HH:MM:SS pp");
  EXPECT_EQ(u8(formater_->timeFormat().text()), "%m/%d/%Y %I:%M:%S %p");
  platform::FILETIME ft = fileTimeOf(2024, 3, 9, 13, 5, 3, 250);
  GWCmnString out;
  ASSERT_EQ(formater_->formatFileTime(&ft, out, 1), 1);
  EXPECT_EQ(u8(out.text()), "03/09/2024 01:05:03 PM");
}

TEST_F(Formater, MonthAndDayNamesByLanguage) {
  if (!localeAvailable("de_DE.UTF-8") || !localeAvailable("en_US.UTF-8")) {
    GTEST_SKIP() << "the time locales are not generated on this system (scripts set them up)";
  }
  EXPECT_EQ(format(u"AAAAAA dd. BBBBBBBB YYYY", 0, 1031), "Samstag 09. März 2024");
  EXPECT_EQ(format(u"AAAAAA dd. BBBBBBBB YYYY", 0, 1033), "Saturday 09. March 2024");
  EXPECT_EQ(formater_->languageId(), 1033);
  EXPECT_EQ(format(u"BBBBBBBB", 0, 1036), "mars");
  EXPECT_EQ(format(u"BBBBBBBB", 0, 1040), "marzo");
  EXPECT_EQ(format(u"BBBBBBBB", 0, 1053), "mars");
  // Identifiers without a language of their own are English.
  EXPECT_EQ(format(u"BBBBBBBB", 0, 0), "March");
  EXPECT_EQ(format(u"BBBBBBBB", 0, 2048), "March");
}

// Points the C library's locale search at a directory without locales
// while it lives.  glibc does not free the search path it builds for a
// newlocale that fails while LOCPATH is set; those blocks are the C
// library's, so the leak checker leaves what is allocated meanwhile alone.
class NoLocales {
 public:
  NoLocales() {
#if TALVIK_TEST_LSAN
    __lsan_disable();
#endif
    const char* saved = std::getenv("LOCPATH");
    hadPath_ = saved != nullptr;
    if (hadPath_) savedPath_ = saved;
    setenv("LOCPATH", (testing::TempDir() + "talvik-no-locales").c_str(), 1);
  }
  ~NoLocales() {
    if (hadPath_) {
      setenv("LOCPATH", savedPath_.c_str(), 1);
    } else {
      unsetenv("LOCPATH");
    }
#if TALVIK_TEST_LSAN
    __lsan_enable();
#endif
  }
  NoLocales(const NoLocales&) = delete;
  NoLocales& operator=(const NoLocales&) = delete;

 private:
  bool hadPath_ = false;
  std::string savedPath_;
};

TEST_F(Formater, LanguageWithoutAnyLocaleFormatsWithTheCLocale) {
  // Neither the language's locale nor the English one can be had: the C
  // locale (English names) formats.
  for (int32_t language : {1031, 1033}) {
    SCOPED_TRACE(language);
    {
      NoLocales noLocales;
      EXPECT_FALSE(localeAvailable("en_US.UTF-8"));
      EXPECT_EQ(formater_->selectLanguage(language), 1);
    }
    EXPECT_EQ(formater_->languageId(), language);
    formater_->setMask(GWCmnString(u"AAAAAA dd. BBBBBBBB YYYY"));
    platform::FILETIME ft = fileTimeOf(2024, 3, 9, 13, 5, 3, 250);
    GWCmnString out;
    ASSERT_EQ(formater_->formatFileTime(&ft, out, 0), 1);
    EXPECT_EQ(u8(out.text()), "Saturday 09. March 2024");
  }
}

TEST_F(Formater, AsianLocalesFormatWithoutFailing) {
  if (!localeAvailable("ja_JP.UTF-8") || !localeAvailable("zh_CN.UTF-8")) {
    GTEST_SKIP() << "the time locales are not generated on this system (scripts set them up)";
  }
  EXPECT_EQ(format(u"mm", 0, 1041), "03");
  EXPECT_EQ(format(u"YYYY bbb", 0, 1041).substr(0, 5), "2024 ");
  EXPECT_EQ(format(u"YYYY bbb", 0, 2052).substr(0, 5), "2024 ");
}

TEST_F(Formater, NullFileTimeAndUnrepresentableTime) {
  test::ToolkitTraceCapture toolkit;
  GWCmnString out(u"kept");
  EXPECT_EQ(formater_->formatFileTime(nullptr, out, 0), 0);
  EXPECT_EQ(u8(out.text()), "kept");
  EXPECT_EQ(toolkit.count("ConfigDateTimeFormater: Converison not executed - invalid file time"), 1u);
  platform::FILETIME huge = ~0ULL;
  EXPECT_EQ(formater_->formatFileTime(&huge, out, 0), 0);
  EXPECT_EQ(toolkit.count("ConfigDateTimeFormater: System time conversion error"), 1u);
}

TEST_F(Formater, ResultTooLongForTheBufferIsEmpty) {
  std::u16string mask;
  for (int i = 0; i < 300; ++i) mask += u"YYYY";
  EXPECT_EQ(format(mask.c_str()), "");
}

TEST_F(Formater, EmptyMaskWarnsAndIsKept) {
  test::ToolkitTraceCapture toolkit;
  formater_->setMask(GWCmnString(u""));
  EXPECT_EQ(toolkit.count("ConfigDateTimeFormater: Empty date time formater mask !"), 1u);
  EXPECT_EQ(toolkit.levelsAndTexts(),
            (std::vector<LevelAndText>{{"W", "ConfigDateTimeFormater: Empty date time formater mask !"},
                                       {"I", "ConfigDateTimeFormater: Datetime formater mask set to: "}}));
  EXPECT_EQ(u8(formater_->mask().text()), "");
  EXPECT_EQ(format(u""), "");
}

TEST_F(Formater, MaskLineNamesTheMask) {
  test::ToolkitTraceCapture toolkit;
  formater_->setMask(GWCmnString(u"YYYY-mm-dd HH:MM"));
  EXPECT_EQ(toolkit.levelsAndTexts(),
            (std::vector<LevelAndText>{{"I", "ConfigDateTimeFormater: Datetime formater mask set to: YYYY-mm-dd HH:MM"}}));
  ASSERT_EQ(toolkit.lines().size(), 1u);
  EXPECT_NE(toolkit.lines()[0].find(u8(formater_->getObjTraceId())), std::string::npos);
}

struct FormatLinesCase {
  const char16_t* mask;
  int32_t withMilliseconds;
  const char* text;
};

TEST_F(Formater, FormattingWritesTheConversionAndResultLinesOnly) {
  // Masks without F want no fraction, whatever the milliseconds flag says:
  // no "Invalid formater mask" warning for them.
  const FormatLinesCase cases[] = {
      {u"YYYY-mm-dd HH:MM", 0, "2024-03-09 13:05"},
      {u"YYYY-mm-dd HH:MM", 1, "2024-03-09 13:05"},
      {u"HH:MM:SS.FFF", 1, "13:05:03.250"},
      {u"HH:MM:SS.FFF", 0, "13:05:03"},
  };
  platform::FILETIME ft = fileTimeOf(2024, 3, 9, 13, 5, 3, 250);
  for (const FormatLinesCase& c : cases) {
    SCOPED_TRACE(u8(c.mask) + " " + std::to_string(c.withMilliseconds));
    formater_->setMask(GWCmnString(c.mask));
    test::ToolkitTraceCapture toolkit;
    GWCmnString out;
    ASSERT_EQ(formater_->formatFileTime(&ft, out, c.withMilliseconds), 1);
    EXPECT_EQ(toolkit.levelsAndTexts(),
              (std::vector<LevelAndText>{{" ", "ConfigDateTimeFormater: System time conversion succesful"},
                                         {"I", std::string("ConfigDateTimeFormater: Formated datetime: ") + c.text}}));
    for (const std::string& line : toolkit.lines()) {
      EXPECT_NE(line.find(u8(formater_->getObjTraceId())), std::string::npos);
    }
  }
}

TEST_F(Formater, InfoAndDebugLinesStayClosedByDefault) {
  std::vector<std::string> lines;
  platform::setDebugOutputSink(
      [](const char16_t* text, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(platform::utf16ToUtf8(text));
      },
      &lines);
  format(u"YYYY");
  platform::setDebugOutputSink(nullptr, nullptr);
  EXPECT_TRUE(lines.empty());
}

struct ParseCase {
  const char16_t* mask;
  const char16_t* text;
  int32_t result;
  uint16_t year, month, day, hour, minute, second, ms;
};

void expectParse(ConfigDateTimeFormater* formater, const ParseCase& c) {
  SCOPED_TRACE(u8(c.mask) + " <- " + u8(c.text));
  formater->setMask(GWCmnString(c.mask));
  platform::SYSTEMTIME st{};
  st.wYear = 7777;
  EXPECT_EQ(formater->parseDateTime(c.text, &st), c.result);
  // The time is cleared first, and only a complete reading is stored.
  EXPECT_EQ(st.wYear, c.year);
  EXPECT_EQ(st.wMonth, c.month);
  EXPECT_EQ(st.wDay, c.day);
  EXPECT_EQ(st.wHour, c.hour);
  EXPECT_EQ(st.wMinute, c.minute);
  EXPECT_EQ(st.wSecond, c.second);
  EXPECT_EQ(st.wMilliseconds, c.ms);
}

TEST_F(Formater, ParseDateTime) {
  const ParseCase cases[] = {
      // The three date orders.
      {u"dd.mm.YYYY", u"09.03.2024", 1, 2024, 3, 9, 0, 0, 0, 0},
      {u"mm/dd/YYYY", u"03/09/2024", 1, 2024, 3, 9, 0, 0, 0, 0},
      {u"YYYY-mm-dd", u"2024-03-09", 1, 2024, 3, 9, 0, 0, 0, 0},
      {u"YYYY-mm-dd HH:MM:SS.FFF", u"2024-03-09 13:05:03.250", 1, 2024, 3, 9, 13, 5, 3, 250},
      {u"dd.mm.YYYY HH:MM:SS", u"09.03.2024 23:59:58", 1, 2024, 3, 9, 23, 59, 58, 0},
      // Numbers narrower than their run, blanks before numbers.
      {u"YYYY-mm-dd", u"2024- 3- 9", 1, 2024, 3, 9, 0, 0, 0, 0},
      {u"YYYY-mm-dd HH:MM", u"2024-3-9    7:8", 1, 2024, 3, 9, 7, 8, 0, 0},
      // A run reads no more characters than its width.
      {u"YYYYmmdd", u"20240309", 1, 2024, 3, 9, 0, 0, 0, 0},
      // Runs written without separators are still runs of their own.
      {u"YYYYmmddHHMMSS", u"20240309130503", 1, 2024, 3, 9, 13, 5, 3, 0},
      {u"mmddYYYY", u"03092024", 1, 2024, 3, 9, 0, 0, 0, 0},
      // Time only: no date fields.
      {u"HH:MM:SS", u"13:05:03", 1, 0, 0, 0, 13, 5, 3, 0},
      // The 12-hour clock both ways.
      {u"HH:MM pp", u"01:05 PM", 1, 0, 0, 0, 13, 5, 0, 0},
      {u"HH:MM pp", u"12:00 PM", 1, 0, 0, 0, 12, 0, 0, 0},
      {u"HH:MM pp", u"12:00 AM", 1, 0, 0, 0, 0, 0, 0, 0},
      {u"HH:MM pp", u"01:05 AM", 1, 0, 0, 0, 1, 5, 0, 0},
      {u"HH:MM pp", u"13:05 AM", 0, 0, 0, 0, 13, 5, 0, 0},
      {u"HH:MM pp", u"13:05", 1, 0, 0, 0, 13, 5, 0, 0},
      // Without pp the markers change nothing.
      {u"HH:MM", u"01:05 PM", 1, 0, 0, 0, 1, 5, 0, 0},
      {u"mm/dd/YYYY HH:MM:SS pp", u"03/09/2024 01:05:03 PM", 1, 2024, 3, 9, 13, 5, 3, 0},
      // Too few numbers, text that does not fit, nothing at all.
      {u"YYYY-mm-dd", u"2024-03", 0, 0, 0, 0, 0, 0, 0, 0},
      {u"YYYY-mm-dd HH:MM:SS", u"2024-03-09", 0, 0, 0, 0, 0, 0, 0, 0},
      {u"YYYY-mm-dd", u"2024/03/09", 0, 0, 0, 0, 0, 0, 0, 0},
      {u"YYYY-mm-dd", u"", 0, 0, 0, 0, 0, 0, 0, 0},
      {u"YYYY-mm-dd", u"abc", 0, 0, 0, 0, 0, 0, 0, 0},
      // A mask without numeric runs reads nothing and succeeds on any text.
      {u"pp", u"x", 1, 0, 0, 0, 0, 0, 0, 0},
      {u"pp", u"", 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const ParseCase& c : cases) expectParse(formater_, c);
}

TEST_F(Formater, ParseFieldsInTheOrderOfTheirRuns) {
  const ParseCase cases[] = {
      // Time before date.
      {u"HH:MM:SS dd.mm.YYYY", u"13:05:03 09.03.2024", 1, 2024, 3, 9, 13, 5, 3, 0},
      {u"HH:MM mm/dd/YYYY pp", u"01:05 03/09/2024 PM", 1, 2024, 3, 9, 13, 5, 0, 0},
      // Time masks that do not begin with the hour.
      {u"SS.FFF", u"03.250", 1, 0, 0, 0, 0, 0, 3, 250},
      {u"SS.FFF", u"03.25", 1, 0, 0, 0, 0, 0, 3, 25},
      {u"MM:SS", u"05:03", 1, 0, 0, 0, 0, 5, 3, 0},
      {u"FFF SS MM HH", u"250 03 05 13", 1, 0, 0, 0, 13, 5, 3, 250},
      // Dates with fields left out or in other orders.
      {u"YYYY HH", u"2024 13", 1, 2024, 0, 0, 13, 0, 0, 0},
      {u"mm/YYYY", u"03/2024", 1, 2024, 3, 0, 0, 0, 0, 0},
      {u"YYYY-dd-mm", u"2024-09-03", 1, 2024, 3, 9, 0, 0, 0, 0},
      {u"mm YYYY dd", u"03 2024 09", 1, 2024, 3, 9, 0, 0, 0, 0},
      {u"dd HH", u"09 13", 1, 0, 0, 9, 13, 0, 0, 0},
      {u"dd.mm.YYYY HH:MM:SS.FFF", u"09.03.2024 13:05:03.250", 1, 2024, 3, 9, 13, 5, 3, 250},
  };
  for (const ParseCase& c : cases) expectParse(formater_, c);
}

TEST_F(Formater, ParseMasksThatNameAFieldTwiceReadNothing) {
  // These masks ask for one number more than there are fields; none of
  // them may land in another field.
  const ParseCase cases[] = {
      {u"SS.FFF.FFFFFF", u"03.250.250123", 0, 0, 0, 0, 0, 0, 0, 0},
      {u"FFFFFFFFFFFF", u"250123250123", 0, 0, 0, 0, 0, 0, 0, 0},
      {u"YYYY YYYY", u"2024 2025", 0, 0, 0, 0, 0, 0, 0, 0},
      {u"dd.mm.YYYY dd", u"09.03.2024 10", 0, 0, 0, 0, 0, 0, 0, 0},
      {u"YYYYYYYY", u"20242025", 0, 0, 0, 0, 0, 0, 0, 0},
      // Four and five F hold one FFF run: the first three digits are read.
      {u"SS.FFFF", u"03.2500", 1, 0, 0, 0, 0, 0, 3, 250},
      {u"SS.FFFFF", u"03.25000", 1, 0, 0, 0, 0, 0, 3, 250},
  };
  for (const ParseCase& c : cases) expectParse(formater_, c);
}

TEST_F(Formater, ParseMicrosecondMasks) {
  // Six F are the microseconds the formatter writes: exactly six digits, the
  // first three kept as milliseconds (truncated).
  const ParseCase cases[] = {
      {u"YYYY-mm-dd HH:MM:SS.FFFFFF", u"2024-03-09 13:05:03.250999", 1, 2024, 3, 9, 13, 5, 3, 250},
      {u"SS.FFFFFF", u"03.000999", 1, 0, 0, 0, 0, 0, 3, 0},
      {u"FFFFFF SS", u"123456 03", 1, 0, 0, 0, 0, 0, 3, 123},
      {u"SS.FFFFFF", u"03.25", 0, 0, 0, 0, 0, 0, 0, 0},
      {u"SS.FFFFFF", u"03.12345", 0, 0, 0, 0, 0, 0, 0, 0},
      {u"SS.FFFFFF", u"03.-12345", 0, 0, 0, 0, 0, 0, 0, 0},
      {u"SS.FFFFFF", u"03.", 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const ParseCase& c : cases) expectParse(formater_, c);
}

TEST_F(Formater, MicrosecondMaskReadsBackWhatItWrote) {
  formater_->setMask(GWCmnString(u"YYYY-mm-dd HH:MM:SS.FFFFFF"));
  platform::SYSTEMTIME written{2024, 3, 0, 9, 13, 5, 3, 250};
  platform::FILETIME fileTime = 0;
  ASSERT_TRUE(platform::systemTimeToFileTime(written, &fileTime));
  GWCmnString text;
  ASSERT_EQ(formater_->formatFileTime(&fileTime, text, 1), 1);
  EXPECT_EQ(u8(text.text()), "2024-03-09 13:05:03.250000");
  platform::SYSTEMTIME st{};
  ASSERT_EQ(formater_->parseDateTime(text.text(), &st), 1);
  EXPECT_EQ(st.wYear, 2024);
  EXPECT_EQ(st.wSecond, 3);
  EXPECT_EQ(st.wMilliseconds, 250);
}

TEST_F(Formater, ParseNullText) {
  platform::SYSTEMTIME st{};
  EXPECT_EQ(formater_->parseDateTime(nullptr, &st), 0);
}

TEST_F(Formater, ParseWithConversionsWrittenIntoTheMask) {
  // Masks are configuration text: conversions a user wrote into one are
  // never run against slots that do not exist.
  const char16_t* masks[] = {u"YYYY %s", u"%n YYYY", u"%ls%ls%ls", u"%d%d%d%d%d%d%d%d%d%d", u"YYYY %", u"%*d YYYY",
                             u"%99999999999d"};
  for (const char16_t* mask : masks) {
    SCOPED_TRACE(u8(mask));
    formater_->setMask(GWCmnString(mask));
    platform::SYSTEMTIME st{};
    formater_->parseDateTime(u"2024 abcdefghijklmnopqrstuvwxyz 1 2 3 4 5 6 7 8 9 10 11 12", &st);
  }
  formater_->setMask(GWCmnString(u"YYYY%%mm"));
  platform::SYSTEMTIME st{};
  EXPECT_EQ(formater_->parseDateTime(u"2024%03", &st), 1);
  EXPECT_EQ(st.wMonth, 3);
}

}  // namespace
}  // namespace talvik
