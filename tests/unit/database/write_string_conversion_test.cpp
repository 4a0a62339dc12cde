// Texts turned into item values: scalars of every type, arrays divided by a
// separator, and numbers read the same under a host's own locale.
#include "database/write_string_conversion.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <string>
#include <vector>

#include "support/host_trace_capture.h"
#include "support/published_lines.h"
#include "support/scoped_utc_flag.h"
#include "support/test_value.h"
#include "support/value_conversion_support.h"
#include "support/published_lines.h"

namespace talvik::test {
namespace {

constexpr uint32_t kHandle = 77;

// Runs the calling thread with another C library numeric locale (as a host
// may set it) while it lives; available() is false when the system lacks it.
class ThreadNumericLocale {
 public:
  explicit ThreadNumericLocale(const char* name)
      : locale_(newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr))) {
    if (locale_ != nullptr) saved_ = uselocale(locale_);
  }
  ~ThreadNumericLocale() {
    if (locale_ == nullptr) return;
    uselocale(saved_);
    freelocale(locale_);
  }
  ThreadNumericLocale(const ThreadNumericLocale&) = delete;
  ThreadNumericLocale& operator=(const ThreadNumericLocale&) = delete;
  bool available() const { return locale_ != nullptr; }

 private:
  locale_t locale_;
  locale_t saved_ = static_cast<locale_t>(nullptr);
};
const std::string kFailureLine = "convertWriteStringToVariant: cannot convert string to specified type: ";

class WriteStringConversion : public ::testing::Test {
 protected:
  WriteStringConversion() : task_(makeTask(1)) {}

  // Converts into a variant that holds an old text (which must be freed, not
  // kept, when the conversion stores something else).
  int32_t convert(const char16_t* s, VARTYPE type, const char16_t* separator, GWCmnVariant* out) {
    out->setText(u"old value");
    return convertWriteStringToVariant(kHandle, *task_, s, type, separator, out);
  }

  bool tracedFailure() const {
    for (const HostLine& line : trace_.lines()) {
      if (line.text.rfind(kFailureLine, 0) == 0 && line.level == 0 && line.context == kHandle) return true;
    }
    return false;
  }

  HostTraceCapture trace_;
  GWCmnRef<ConfigDbTask> task_;
};

struct ScalarCase {
  const char16_t* text;
  VARTYPE type;
  Value expected;  // VT_EMPTY: the conversion fails
};

TEST_F(WriteStringConversion, ScalarsOfEveryType) {
  const ScalarCase cases[] = {
      // Integers with automatic base; a text that is not a number reads as 0
      // up to the first character that does not fit.
      {u"0x1F", VT_I4, Value::i4(31)},
      {u"010", VT_I4, Value::i4(8)},
      {u"12abc", VT_I4, Value::i4(12)},
      {u"abc", VT_I4, Value::i4(0)},
      {u"", VT_I4, Value::i4(0)},
      {u"-2147483648", VT_INT, intValue(INT32_MIN)},
      {u"-128", VT_I1, Value::i1(-128)},
      {u"-129", VT_I1, {}},
      {u"-5", VT_I2, Value::i2(-5)},
      {u"70000", VT_I2, {}},
      {u"255", VT_UI1, Value::ui1(255)},
      {u"256", VT_UI1, {}},
      {u"65535", VT_UI2, Value::ui2(65535)},
      {u"4294967295", VT_UI4, Value::ui4(UINT32_MAX)},
      {u"0xFFFFFFFF", VT_UINT, uintValue(UINT32_MAX)},
      {u"-1", VT_UI1, {}},  // read as 0xFFFFFFFF, which UI1 cannot hold
      // 64-bit integers exact at their extremes.
      {u"9223372036854775807", VT_I8, Value::i8(INT64_MAX)},
      {u"-9223372036854775808", VT_I8, Value::i8(INT64_MIN)},
      {u"18446744073709551615", VT_UI8, Value::ui8(UINT64_MAX)},
      {u"0x7FFFFFFFFFFFFFFF", VT_I8, Value::i8(INT64_MAX)},
      // Floating values.
      {u"1.5", VT_R8, Value::r8(1.5)},
      {u"-2.5e-3", VT_R8, Value::r8(-2.5e-3)},
      {u"0.1", VT_R4, Value::r4(0.1f)},
      {u"1e300", VT_R4, {}},
      {u"x", VT_R8, Value::r8(0.0)},
      // Currency from the text itself: exact, half to even at the fourth
      // decimal, out of range fails.
      {u"12.75", VT_CY, Value::currency(127500)},
      {u"-0.00005", VT_CY, Value::currency(0)},
      {u"0.00015", VT_CY, Value::currency(2)},
      {u"922337203685477.5807", VT_CY, Value::currency(INT64_MAX)},
      {u"922337203685478", VT_CY, {}},
      {u"12,75", VT_CY, {}},
      // Booleans and texts.
      {u"1", VT_BOOL, Value::boolean(true)},
      {u"-1", VT_BOOL, Value::boolean(true)},
      {u"0", VT_BOOL, Value::boolean(false)},
      {u"TRUE", VT_BOOL, Value::boolean(true)},
      {u"maybe", VT_BOOL, {}},
      {u"Grüße €", VT_BSTR, Value::text16(u"Grüße €")},
      {u"", VT_BSTR, Value::text16(u"")},
      // Types that no text becomes.
      {u"1", VT_DISPATCH, {}},
      {u"1", VT_ERROR, {}},
  };
  for (const ScalarCase& c : cases) {
    SCOPED_TRACE(platform::utf16ToUtf8(c.text) + " as " + typeName(c.type));
    trace_.clear();
    GWCmnVariant out;
    int32_t result = convert(c.text, c.type, nullptr, &out);
    if (c.expected.isEmpty()) {
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(tracedFailure());
    } else {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(Value(out), c.expected);
      EXPECT_TRUE(trace_.lines().empty());
    }
  }
}

TEST_F(WriteStringConversion, IsoTextBecomesADate) {
  ScopedUtcFlag utc(1);
  GWCmnVariant out;
  EXPECT_EQ(convert(u"2024-05-06T07:08:09.5Z", VT_DATE, nullptr, &out), 1);
  platform::SYSTEMTIME st{};
  ASSERT_EQ(out.vt, VT_DATE);
  ASSERT_EQ(dateToSystemTime(out.u.date, &st), 1);
  EXPECT_EQ(st.wYear, 2024);
  EXPECT_EQ(st.wDay, 6);
  EXPECT_EQ(st.wHour, 7);
  EXPECT_EQ(st.wSecond, 9);
  EXPECT_EQ(st.wMilliseconds, 500);
}

struct ArrayCase {
  const char16_t* text;
  const char16_t* separator;
  VARTYPE elementType;
  std::vector<Value> elements;
};

TEST_F(WriteStringConversion, ArraysDividedByTheSeparator) {
  const ArrayCase cases[] = {
      {u"1;2;3", u";", VT_I4, {Value::i4(1), Value::i4(2), Value::i4(3)}},
      {u"1;2;", u";", VT_I4, {Value::i4(1), Value::i4(2)}},
      {u"", u";", VT_I4, {}},
      // Number elements are read whole: blanks around them, the automatic
      // base, and a decimal number's integer part.
      {u" 7 ;\t-8", u";", VT_I2, {Value::i2(7), Value::i2(-8)}},
      {u"0x1F;010;1.5;-2.5e1", u";", VT_I4, {Value::i4(31), Value::i4(8), Value::i4(1), Value::i4(-25)}},
      {u"255;0", u";", VT_UI1, {Value::ui1(255), Value::ui1(0)}},
      // Not octal, but a decimal number.
      {u"08;09", u";", VT_I4, {Value::i4(8), Value::i4(9)}},
      // A separator of several characters: its first character ends an
      // element, and the search goes on after the whole separator.
      {u"a, b, c", u", ", VT_BSTR, {Value::text16(u"a"), Value::text16(u"b"), Value::text16(u"c")}},
      {u"a,", u", ", VT_BSTR, {Value::text16(u"a")}},
      {u"0x10;010;-1", u";", VT_INT, {intValue(16), intValue(8), intValue(-1)}},
      {u"9223372036854775807;-9223372036854775808", u";", VT_I8, {Value::i8(INT64_MAX), Value::i8(INT64_MIN)}},
      {u"18446744073709551615", u";", VT_UI8, {Value::ui8(UINT64_MAX)}},
      {u"1.5;-0.25", u";", VT_R8, {Value::r8(1.5), Value::r8(-0.25)}},
      {u"0.5", u";", VT_R4, {Value::r4(0.5f)}},
      {u"12.75;0.00015", u";", VT_CY, {Value::currency(127500), Value::currency(2)}},
      {u"1;0;-1", u";", VT_BOOL, {Value::boolean(true), Value::boolean(false), Value::boolean(true)}},
      {u"ä;€;𝄞", u";", VT_BSTR, {Value::text16(u"ä"), Value::text16(u"€"), Value::text16(u"𝄞")}},
  };
  for (const ArrayCase& c : cases) {
    SCOPED_TRACE(platform::utf16ToUtf8(c.text));
    GWCmnVariant out;
    EXPECT_EQ(convert(c.text, static_cast<VARTYPE>(VT_ARRAY | c.elementType), c.separator, &out), 1);
    EXPECT_EQ(Value(out), Value::array(c.elementType, c.elements));
  }
}

TEST_F(WriteStringConversion, ArrayFailures) {
  // Without a separator nothing is converted, and the variant keeps its value.
  for (const char16_t* separator : {static_cast<const char16_t*>(nullptr), u""}) {
    GWCmnVariant out;
    EXPECT_EQ(convert(u"1;2", VT_ARRAY | VT_I4, separator, &out), 0);
    EXPECT_EQ(Value(out), Value::text16(u"old value"));
  }
  // An element that does not convert ends the conversion with the failure
  // line; the elements before it are stored, those after it are not.
  GWCmnVariant out;
  EXPECT_EQ(convert(u"5;300;7", VT_ARRAY | VT_UI1, u";", &out), 0);
  EXPECT_TRUE(tracedFailure());
  EXPECT_EQ(Value(out), Value::array(VT_UI1, {Value::ui1(5), Value::ui1(0), Value::ui1(0)}));
  trace_.clear();
  // An element that is no number is no 0, nor the digits it begins with
  // ("abc;1x;7" was [0, 1, 7]): it fails, as does an empty one and a value
  // outside the element type.
  struct NotANumber {
    const char16_t* text;
    VARTYPE elementType;
    std::vector<Value> stored;  // the elements before the failing one
  };
  const NotANumber cases[] = {
      {u"abc;1x;7", VT_I4, {Value::i4(0), Value::i4(0), Value::i4(0)}},
      {u"7;1x", VT_I4, {Value::i4(7), Value::i4(0)}},
      {u";", VT_I2, {Value::i2(0)}},
      {u"1;;7", VT_UI1, {Value::ui1(1), Value::ui1(0), Value::ui1(0)}},
      {u"0x;1", VT_I4, {Value::i4(0), Value::i4(0)}},
      {u"2147483648", VT_I4, {Value::i4(0)}},
      {u"-1", VT_UI4, {Value::ui4(0)}},
      {u"9223372036854775808", VT_I8, {Value::i8(0)}},
      {u"18446744073709551616", VT_UI8, {Value::ui8(0)}},
      {u"1.5;x", VT_R8, {Value::r8(1.5), Value::r8(0)}},
      {u"1e999", VT_R8, {Value::r8(0)}},
      {u"1e39", VT_R4, {Value::r4(0)}},
  };
  for (const NotANumber& c : cases) {
    SCOPED_TRACE(platform::utf16ToUtf8(c.text));
    EXPECT_EQ(convert(c.text, static_cast<VARTYPE>(VT_ARRAY | c.elementType), u";", &out), 0);
    EXPECT_TRUE(tracedFailure());
    EXPECT_EQ(Value(out), Value::array(c.elementType, c.stored));
    trace_.clear();
  }
  EXPECT_EQ(convert(u"1;maybe", VT_ARRAY | VT_BOOL, u";", &out), 0);
  EXPECT_TRUE(tracedFailure());
  trace_.clear();
  // An element type that no array holds.
  EXPECT_EQ(convert(u"1", VT_ARRAY | VT_DISPATCH, u";", &out), 0);
  EXPECT_TRUE(tracedFailure());
}

TEST_F(WriteStringConversion, DateArraysReadByTheTaskMask) {
  GWCmnRef<ConfigDbTask> task = makeTask(1, u"dd.mm.YYYY HH:MM:SS.FFF");
  GWCmnVariant out;
  EXPECT_EQ(convertWriteStringToVariant(kHandle, *task, u"06.05.2024 07:08:09.250|31.12.1999 23:59:59.000",
                                        VT_ARRAY | VT_DATE, u"|", &out),
            1);
  double first = 0;
  double second = 0;
  ASSERT_EQ(systemTimeToDate(platform::SYSTEMTIME{2024, 5, 0, 6, 7, 8, 9, 250}, &first), 1);
  ASSERT_EQ(systemTimeToDate(platform::SYSTEMTIME{1999, 12, 0, 31, 23, 59, 59, 0}, &second), 1);
  EXPECT_EQ(Value(out), Value::array(VT_DATE, {Value::date(first), Value::date(second)}));

  EXPECT_EQ(convertWriteStringToVariant(kHandle, *task, u"06.05.2024 07:08:09.250|2024-05-06", VT_ARRAY | VT_DATE, u"|",
                                        &out),
            0);
  ASSERT_EQ(trace_.lines().size(), 2u);
  EXPECT_EQ(trace_.lines()[0].text, test::traceLine(published::kTraceDateConversionFailed));
  EXPECT_EQ(trace_.lines()[0].context, kHandle);
  EXPECT_TRUE(tracedFailure());
}

TEST_F(WriteStringConversion, PutArrayElementOutsideTheArray) {
  GWCmnVariant out;
  ASSERT_EQ(convert(u"1;2", VT_ARRAY | VT_I4, u";", &out), 1);
  EXPECT_EQ(putArrayElement(kHandle, *task_, &out, 1, u"0x20"), 1);
  EXPECT_EQ(putArrayElement(kHandle, *task_, &out, 2, u"3"), 0);
  EXPECT_EQ(putArrayElement(kHandle, *task_, &out, -1, u"3"), 0);
  EXPECT_EQ(Value(out), Value::array(VT_I4, {Value::i4(1), Value::i4(32)}));
  GWCmnVariant scalar(Value::i4(5).variant());
  EXPECT_EQ(putArrayElement(kHandle, *task_, &scalar, 0, u"3"), 0);
}

TEST_F(WriteStringConversion, NumbersReadTheSameUnderAHostLocaleWithADecimalComma) {
  ThreadNumericLocale german("de_DE.UTF-8");
  if (!german.available()) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  GWCmnVariant out;
  EXPECT_EQ(convert(u"1.5", VT_R8, nullptr, &out), 1);
  EXPECT_EQ(out.u.dblVal, 1.5);
  EXPECT_EQ(convert(u"0.25", VT_R4, nullptr, &out), 1);
  EXPECT_EQ(out.u.fltVal, 0.25f);
  EXPECT_EQ(convert(u"1,5", VT_R8, nullptr, &out), 1);
  EXPECT_EQ(out.u.dblVal, 1.0);
  EXPECT_EQ(convert(u"1.5;2.25", VT_ARRAY | VT_R8, u";", &out), 1);
  EXPECT_EQ(Value(out), Value::array(VT_R8, {Value::r8(1.5), Value::r8(2.25)}));
  EXPECT_EQ(convert(u"12.75", VT_CY, nullptr, &out), 1);
  EXPECT_EQ(out.u.cyVal.int64, 127500);
}

}  // namespace
}  // namespace talvik::test
