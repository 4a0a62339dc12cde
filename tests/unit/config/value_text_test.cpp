// Statement value texts: every scalar type, every array element type, the
// bool option and the date layouts of each language.
#include "config/value_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "platform/utf.h"
#include "support/test_value.h"
#include "toolkit/gw_cmn_variant.h"

namespace talvik::test {
namespace {

// Calls valueText with a fresh string and returns a copy of the result. The pointer it returns
// must be the buffer of `out`: comparing two char16_t pointers compares addresses, not characters.
// The copy into std::u16string is made before `out` goes out of scope, so callers never hold a
// pointer into a destroyed buffer.
std::u16string text(const VARIANT& v, int32_t language = 0, int32_t ms = 0, int32_t boolOption = 0) {
  GWCmnString out;
  const char16_t* t = valueText(out, &v, language, ms, boolOption);
  EXPECT_EQ(t, out.text());
  return t;
}

// Builds a DATE, whole days plus the time as a fraction of a day: 13:05:09 is 47109 seconds, so
// 47109 / 86400.0 is added. Use it for days from 0 upward. In a negative DATE the fraction counts
// away from zero, so at(-1, 6, 0, 0) would give -0.75, which means 18:00 on day 0 and not 06:00 on
// day -1.
DATE at(double day, int h, int m, int s, int ms = 0) {
  return day + (h * 3600 + m * 60 + s) / 86400.0 + ms / 86400000.0;
}

// One variant goes through the setters in turn, mostly at the limits of each integer type, where a
// wrong width or sign would show. A variant that was never set gives an empty text.
TEST(ValueText, Scalars) {
  GWCmnVariant v;
  EXPECT_EQ(text(v), u"");
  v.setI1(-128);
  EXPECT_EQ(text(v), u"-128");
  v.setUI1(255);
  EXPECT_EQ(text(v), u"255");
  v.setI2(-5);
  EXPECT_EQ(text(v), u"-5");
  v.setUI2(65535);
  EXPECT_EQ(text(v), u"65535");
  v.setI4(INT32_MIN);
  EXPECT_EQ(text(v), u"-2147483648");
  v.setUI4(UINT32_MAX);
  EXPECT_EQ(text(v), u"4294967295");
  v.setInt(-7);
  EXPECT_EQ(text(v), u"-7");
  // Above INT32_MAX on purpose: read as signed, the same bits would print as -294967296.
  v.setUInt(4000000000u);
  EXPECT_EQ(text(v), u"4000000000");
  v.setI8(INT64_MAX);
  EXPECT_EQ(text(v), u"9223372036854775807");
  v.setI8(INT64_MIN);
  EXPECT_EQ(text(v), u"-9223372036854775808");
  v.setUI8(UINT64_MAX);
  EXPECT_EQ(text(v), u"18446744073709551615");
  v.setText(u"it's text");
  EXPECT_EQ(text(v), u"it's text");
  VARIANT nullText;
  VariantInit(&nullText);
  nullText.vt = VT_BSTR;
  EXPECT_EQ(text(nullText), u"");
}

// A true bool prints as -1 with option 0, the value of VARIANT_TRUE, and as 1 with option 1. False
// is 0 either way.
TEST(ValueText, BoolOption) {
  GWCmnVariant v;
  v.setBool(1);
  EXPECT_EQ(text(v, 0, 0, 0), u"-1");
  EXPECT_EQ(text(v, 0, 0, 1), u"1");
  v.setBool(0);
  EXPECT_EQ(text(v, 0, 0, 0), u"0");
  EXPECT_EQ(text(v, 0, 0, 1), u"0");
}

// The language selects the decimal separator: 1031, 1036, 1040 and 1053 expect a comma, while 0,
// 1041 and 2048 expect a point. Floats are rounded to 7 significant digits and doubles to 15, so
// these texts need not read back to the same value.
TEST(ValueText, FloatingAndCurrencyByLanguage) {
  GWCmnVariant v;
  v.setR4(1.5f);
  EXPECT_EQ(text(v, 0), u"1.5");
  EXPECT_EQ(text(v, 1031), u"1,5");
  v.setR4(3.14159265f);
  EXPECT_EQ(text(v, 1053), u"3,141593");
  v.setR8(0.1);
  EXPECT_EQ(text(v, 0), u"0.1");
  EXPECT_EQ(text(v, 1036), u"0,1");
  EXPECT_EQ(text(v, 1040), u"0,1");
  EXPECT_EQ(text(v, 1041), u"0.1");
  v.setR8(-1.7976931348623157e308);
  EXPECT_EQ(text(v, 0), u"-1.79769313486232E+308");
  v.setR8(1.0 / 3);
  EXPECT_EQ(text(v, 2048), u"0.333333333333333");
  // A CY counts ten-thousandths, so the last four digits of the integer are the fraction:
  // INT64_MIN ends in 5808 and gives .5808. Trailing zeros are dropped, so 25000 becomes 2.5 and
  // not 2.5000.
  v.setCY(CY{INT64_MIN});
  EXPECT_EQ(text(v, 0), u"-922337203685477.5808");
  EXPECT_EQ(text(v, 1031), u"-922337203685477,5808");
  v.setCY(CY{25000});
  EXPECT_EQ(text(v, 0), u"2.5");
}

// A type without a text of its own is reported by its number, eight hex digits wide, instead of
// failing. 99 stands for a number that is no VARTYPE and becomes 0x00000063.
TEST(ValueText, OtherTypesAreNamed) {
  // A plain VARIANT that is never cleared here, so vt can claim an interface or a reference with
  // nothing behind it. The text must therefore come from vt alone, without reading the payload.
  VARIANT v;
  VariantInit(&v);
  for (int vt : {VT_NULL, VT_ERROR, VT_DISPATCH, VT_UNKNOWN, VT_VARIANT, VT_DECIMAL, 99,
                 VT_BYREF | VT_I4}) {
    v.vt = static_cast<VARTYPE>(vt);
    GWCmnString expected;
    expected.format(u"VARIANT vt; 0x%8.8X", static_cast<uint32_t>(vt));
    EXPECT_EQ(text(v), std::u16string(expected.text())) << vt;
  }
  v.vt = VT_NULL;
  // The loop builds its expectation with GWCmnString::format; this literal pins the wording
  // independently of it.
  EXPECT_EQ(text(v), u"VARIANT vt; 0x00000001");
}

struct DateCase {
  int32_t language;
  int32_t ms;
  DATE date;
  const char16_t* text;
};

// The name CTest lists for a case: the language, the fraction setting and
// the expected text, which tell the rows apart.
void PrintTo(const DateCase& c, std::ostream* os) {
  *os << "language " << c.language << " ms " << c.ms << " -> " << platform::utf16ToUtf8(c.text);
}

class DateLayouts : public ::testing::TestWithParam<DateCase> {};

// Runs once per DateCase row. The bool option stays at its default, as it has no part in a date.
TEST_P(DateLayouts, Text) {
  const DateCase& c = GetParam();
  GWCmnVariant v;
  v.setDate(c.date);
  EXPECT_EQ(text(v, c.language, c.ms), c.text) << c.language << " " << c.ms;
}

// Days from 1899-12-30, the zero of a DATE, to 2024-05-06.
const DATE k20240506 = 45418;

// Without the fraction setting the 250 ms are left out; with it they appear as six digits, 250000.
// The separator before them is not always the decimal one: 1036 and 1040 write numbers with a
// comma but expect a point here. The last rows cover the ends of the DATE range, -657434 for
// 0100-01-01, whose year is not padded, and 2958465 for 9999-12-31. In the -1.25 row the whole
// part selects 1899-12-29 and the .25 is 06:00.
INSTANTIATE_TEST_SUITE_P(
    EveryLanguage, DateLayouts,
    ::testing::Values(
        DateCase{1031, 0, at(k20240506, 7, 8, 9, 250), u"06.05.2024 07:08:09"},
        DateCase{1031, 1, at(k20240506, 7, 8, 9, 250), u"06.05.2024 07:08:09,250000"},
        DateCase{1036, 0, at(k20240506, 7, 8, 9, 250), u"06/05/2024 07:08:09"},
        DateCase{1036, 1, at(k20240506, 7, 8, 9, 250), u"06/05/2024 07:08:09.250000"},
        DateCase{1040, 0, at(k20240506, 7, 8, 9, 250), u"06/05/2024 07.08.09"},
        DateCase{1040, 1, at(k20240506, 7, 8, 9, 250), u"06/05/2024 07.08.09.250000"},
        DateCase{1041, 0, at(k20240506, 7, 8, 9, 250), u"2024/05/06 07:08:09"},
        DateCase{1041, 1, at(k20240506, 7, 8, 9, 250), u"2024/05/06 07:08:09.250000"},
        DateCase{2052, 0, at(k20240506, 7, 8, 9, 250), u"2024-05-06 07:08:09"},
        DateCase{2052, 1, at(k20240506, 7, 8, 9, 250), u"2024-05-06 07:08:09.250000"},
        DateCase{1053, 0, at(k20240506, 7, 8, 9, 250), u"2024-05-06 07:08:09"},
        DateCase{1053, 1, at(k20240506, 7, 8, 9, 250), u"2024-05-06 07:08:09,250000"},
        DateCase{0, 0, at(k20240506, 7, 8, 9, 250), u"05/06/2024 07:08:09 AM"},
        DateCase{0, 1, at(k20240506, 7, 8, 9, 250), u"05/06/2024 07:08:09.250000 AM"},
        DateCase{1033, 0, at(k20240506, 7, 8, 9), u"05/06/2024 07:08:09 AM"},
        DateCase{2048, 1, at(k20240506, 7, 8, 9, 999), u"05/06/2024 07:08:09.999000 AM"},
        DateCase{3082, 0, at(k20240506, 7, 8, 9), u"05/06/2024 07:08:09 AM"},
        // The 12-hour clock: midnight is 00 AM, noon 12 PM.
        DateCase{0, 0, at(k20240506, 13, 5, 9), u"05/06/2024 01:05:09 PM"},
        DateCase{0, 0, at(k20240506, 0, 30, 0), u"05/06/2024 00:30:00 AM"},
        DateCase{0, 0, at(k20240506, 12, 0, 0), u"05/06/2024 12:00:00 PM"},
        DateCase{0, 0, at(k20240506, 11, 59, 59), u"05/06/2024 11:59:59 AM"},
        DateCase{0, 0, at(k20240506, 23, 59, 59), u"05/06/2024 11:59:59 PM"},
        DateCase{0, 1, at(k20240506, 13, 5, 9, 1), u"05/06/2024 01:05:09.001000 PM"},
        DateCase{0, 1, at(k20240506, 0, 0, 0), u"05/06/2024 00:00:00.000000 AM"},
        // Before 1899-12-30 the time of day still counts forward.
        DateCase{1031, 1, -1.25 - 250 / 86400000.0, u"29.12.1899 06:00:00,250000"},
        DateCase{0, 0, 0.0, u"12/30/1899 00:00:00 AM"},
        DateCase{1031, 0, -657434.0, u"01.01.100 00:00:00"},
        DateCase{1053, 1, at(2958465, 23, 59, 59, 999), u"9999-12-31 23:59:59,999000"}));

// T must be the storage type of the element type, not just a convertible one: int64_t for VT_CY,
// int16_t for VT_BOOL, double for VT_DATE. It is named explicitly at each call, since a braced
// list of plain literals would otherwise deduce int or double.
template <typename T>
std::u16string arrayText(VARTYPE vt, std::initializer_list<T> values, int32_t language = 0, int32_t ms = 0,
                         int32_t boolOption = 0) {
  GWCmnVariant v;
  v.vt = static_cast<VARTYPE>(VT_ARRAY | vt);
  v.u.parray = valueArray<T>(vt, values);
  return text(v, language, ms, boolOption);
}

// An array text is the bounds in brackets, then the elements in parentheses, joined by a semicolon
// and a space. Three elements from index 0 give [0,2].
TEST(ValueTextArrays, EveryElementType) {
  EXPECT_EQ(arrayText<int32_t>(VT_I4, {1, 2, 3}), u"[0,2] (1; 2; 3)");
  EXPECT_EQ(arrayText<int16_t>(VT_I2, {-32768, 32767}), u"[0,1] (-32768; 32767)");
  EXPECT_EQ(arrayText<int8_t>(VT_I1, {-1}), u"[0,0] (-1)");
  EXPECT_EQ(arrayText<uint8_t>(VT_UI1, {255, 0}), u"[0,1] (255; 0)");
  EXPECT_EQ(arrayText<uint16_t>(VT_UI2, {65535}), u"[0,0] (65535)");
  EXPECT_EQ(arrayText<uint32_t>(VT_UI4, {4294967295u}), u"[0,0] (4294967295)");
  EXPECT_EQ(arrayText<int32_t>(VT_INT, {-5}), u"[0,0] (-5)");
  EXPECT_EQ(arrayText<uint32_t>(VT_UINT, {5}), u"[0,0] (5)");
  EXPECT_EQ(arrayText<int64_t>(VT_I8, {INT64_MIN, INT64_MAX}), u"[0,1] (-9223372036854775808; 9223372036854775807)");
  EXPECT_EQ(arrayText<uint64_t>(VT_UI8, {UINT64_MAX}), u"[0,0] (18446744073709551615)");
  EXPECT_EQ(arrayText<float>(VT_R4, {1.5f, -0.25f}, 1031), u"[0,1] (1,5; -0,25)");
  // 1e20 has 21 digits, more than the 15 a double is given, so it takes the exponent form.
  EXPECT_EQ(arrayText<double>(VT_R8, {0.1, 1e20}), u"[0,1] (0.1; 1E+20)");
  // The elements are raw CY counts of ten-thousandths: 12345 is 1.2345 and -10000 is -1.
  EXPECT_EQ(arrayText<int64_t>(VT_CY, {12345, -10000}), u"[0,1] (1.2345; -1)");
  // A BOOL element is -1 or 0 whatever the option.
  EXPECT_EQ(arrayText<int16_t>(VT_BOOL, {-1, 0}, 0, 0, 1), u"[0,1] (-1; 0)");
  // Unlike the bool option, the language and the fraction setting do reach the elements of a typed
  // array.
  EXPECT_EQ(arrayText<double>(VT_DATE, {at(k20240506, 7, 8, 9, 250)}, 1031, 1), u"[0,0] (06.05.2024 07:08:09,250000)");
  EXPECT_EQ(arrayText<double>(VT_DATE, {at(k20240506, 13, 0, 0)}, 0, 0), u"[0,0] (05/06/2024 01:00:00 PM)");
}

// The lower bound is -1 with three elements, so the indexes run from -1 to 1. Index 0 is never
// filled and gives an empty text between two separators. Element texts are neither quoted nor
// escaped: "c; d" is one element but looks like two.
TEST(ValueTextArrays, TextsBoundsAndEmpty) {
  GWCmnVariant v;
  v.vt = VT_ARRAY | VT_BSTR;
  v.u.parray = SafeArrayCreateVector(VT_BSTR, -1, 3);
  BSTR a = SysAllocString(u"a");
  int32_t i = -1;
  SafeArrayPutElement(v.u.parray, &i, a);
  // SafeArrayPutElement stores its own copy of a BSTR, so the caller still has to free this one.
  SysFreeString(a);
  BSTR c = SysAllocString(u"c; d");
  i = 1;
  SafeArrayPutElement(v.u.parray, &i, c);
  SysFreeString(c);
  EXPECT_EQ(text(v), u"[-1,1] (a; ; c; d)");

  GWCmnVariant empty;
  empty.vt = VT_ARRAY | VT_I4;
  // With no elements the upper bound is the lower bound minus one, hence [0,-1].
  empty.u.parray = SafeArrayCreateVector(VT_I4, 0, 0);
  EXPECT_EQ(text(empty), u"[0,-1] ()");
}

// Elements of a VT_VARIANT array are written by their own type, including nested arrays with their
// own bounds. The language is passed down, as the German date and the comma in 2,5 show.
TEST(ValueTextArrays, VariantElementsUseTheirOwnTextWithoutOptions) {
  GWCmnVariant v;
  v.vt = VT_ARRAY | VT_VARIANT;
  v.u.parray = SafeArrayCreateVector(VT_VARIANT, 0, 5);
  GWCmnVariant flag, date, number, null, nested;
  flag.setBool(1);
  date.setDate(at(k20240506, 7, 8, 9, 250));
  number.setR8(2.5);
  null.vt = VT_NULL;
  nested.vt = VT_ARRAY | VT_I4;
  nested.u.parray = valueArray<int32_t>(VT_I4, {5});
  GWCmnVariant* elements[] = {&flag, &date, &number, &null, &nested};
  // The element goes in as an untyped pointer, so this relies on the address of a GWCmnVariant
  // being the address of its VARIANT. The array keeps copies, so changing `null` afterwards leaves
  // the expected 0x00000001 in place.
  for (int32_t i = 0; i < 5; ++i) SafeArrayPutElement(v.u.parray, &i, elements[i]);
  null.vt = VT_EMPTY;
  // Bool option 1 and the milliseconds flag do not reach the elements.
  EXPECT_EQ(text(v, 1031, 1, 1), u"[0,4] (-1; 06.05.2024 07:08:09; 2,5; VARIANT vt; 0x00000001; [0,0] (5))");
}

// An array of an unsupported element type is named by its whole vt, array flag included: VT_ERROR
// gives 0x0000200A.
TEST(ValueTextArrays, OtherArrayTypesAreNamed) {
  for (VARTYPE element : {VT_ERROR, VT_DECIMAL, VT_EMPTY}) {
    GWCmnVariant v;
    v.vt = static_cast<VARTYPE>(VT_ARRAY | element);
    // There is no array of VT_EMPTY elements, so that case holds a VT_I4 array whose vt is
    // mislabelled as VT_ARRAY alone.
    v.u.parray = SafeArrayCreateVector(element == VT_EMPTY ? VT_I4 : element, 0, 1);
    GWCmnString expected;
    expected.format(u"VARIANT vt; 0x%8.8X", static_cast<uint32_t>(v.vt));
    EXPECT_EQ(text(v), std::u16string(expected.text()));
    if (element == VT_EMPTY) v.vt = VT_ARRAY | VT_I4;  // clear by the array's own type
  }
  // A supported element type without an array behind it is named as well: 0x2000 for the array
  // flag plus 3 for VT_I4.
  VARIANT noArray;
  VariantInit(&noArray);
  noArray.vt = VT_ARRAY | VT_I4;
  EXPECT_EQ(text(noArray), u"VARIANT vt; 0x00002003");
}

// The statement texts: numbers with the digits that read back to the same
// value, decimals and currency exactly, and a refusal where a value has no
// faithful text.
struct SqlTextCase {
  // Shown through SCOPED_TRACE, so a failure in the shared loop tells which row it came from.
  const char* name;
  Value value;
  std::u16string text;  // empty: refused with why
  std::u16string why = u"";
};

// Packs a DECIMAL into the VARIANT it overlays. The first reserved word holds the scale in its low
// byte and the sign in its top bit, so scale 3 and negative is 0x8003. The next two words hold the
// upper 32 bits of the 96-bit magnitude, low half first, and the union holds the lower 64.
VARIANT decimal(uint64_t lo, uint32_t hi, uint8_t scale, bool negative) {
  VARIANT v{};
  v.vt = VT_DECIMAL;
  v.wReserved1 = static_cast<uint16_t>(scale | (negative ? 0x8000 : 0));
  v.wReserved2 = static_cast<uint16_t>(hi & 0xFFFF);
  v.wReserved3 = static_cast<uint16_t>(hi >> 16);
  v.u.ullVal = lo;
  return v;
}

// The language is 1031 throughout, yet the numbers expect a decimal point: these texts do not
// follow the language's separator. A float gets the shortest digits that identify it as a float,
// so 0.1f is 0.1 and not the longer expansion of its double value. One element that cannot be
// written refuses the whole array. The refused dates lie one day outside the range on either side.
TEST(ValueText, SqlTexts) {
  VARIANT error{};
  error.vt = VT_ERROR;
  VARIANT null{};
  null.vt = VT_NULL;
  const SqlTextCase cases[] = {
      {"2^53", Value::r8(9007199254740992.0), u"9007199254740992"},
      {"0.1 + 0.2", Value::r8(0.1 + 0.2), u"0.30000000000000004"},
      {"DBL_MAX", Value::r8(DBL_MAX), u"1.7976931348623157e+308"},
      {"smallest subnormal", Value::r8(5e-324), u"5e-324"},
      {"negative", Value::r8(-8.5), u"-8.5"},
      {"R4 2^24", Value::r4(16777216.0f), u"16777216"},
      {"R4 0.1", Value::r4(0.1f), u"0.1"},
      {"R4 FLT_MAX", Value::r4(FLT_MAX), u"3.4028235e+38"},
      {"currency", Value::currency(-9223372036854775807LL - 1), u"-922337203685477.5808"},
      {"currency 0.0001", Value::currency(1), u"0.0001"},
      {"array of doubles", Value::array(VT_R8, {Value::r8(0.1), Value::r8(1e21)}), u"[0,1] (0.1; 1e+21)"},
      {"variant array", Value::array(VT_VARIANT, {Value::r4(0.1f), Value::i4(2), Value::text("a")}),
       u"[0,2] (0.1; 2; a)"},
      {"infinity", Value::r8(std::numeric_limits<double>::infinity()), u"", u"its value is not a finite number"},
      {"NaN in an array", Value::array(VT_R4, {Value::r4(std::nanf(""))}), u"", u"its value is not a finite number"},
      {"error", Value(error), u"", u"its value is an error code (VT_ERROR)"},
      {"null", Value(null), u"", u"its value is NULL"},
      {"empty", Value::empty(), u"", u"it has no value (VT_EMPTY)"},
      {"error in a variant array", Value::array(VT_VARIANT, {Value::i4(1), Value(error)}), u"",
       u"its value is an error code (VT_ERROR)"},
      {"date before the year 100", Value::date(-657435.0), u"", u"its date is not within the years 100 to 9999"},
      {"date after 9999", Value::date(2958466.0), u"", u"its date is not within the years 100 to 9999"},
      {"NaN date in an array", Value::array(VT_DATE, {Value::date(std::nan(""))}), u"",
       u"its date is not within the years 100 to 9999"},
  };
  for (const SqlTextCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string out;
    std::u16string why;
    const bool written = sqlValueText(out, why, c.value.variant(), 1031, 0, 0);
    // An empty `why` in the row means the value must be written, so a row sets either a text or a
    // reason.
    EXPECT_EQ(written, c.why.empty());
    // Compares the text or the reason, depending on the outcome. Both sides are turned into UTF-8
    // so that a failure prints readably.
    EXPECT_EQ(platform::utf16ToUtf8(written ? out : why), platform::utf16ToUtf8(written ? c.text : c.why));
  }
}

// The magnitude is an integer and the scale says how many of its digits follow the point: 12345
// with scale 2 is 123.45. Zeros are filled in when there are too few digits, as 5 with scale 3
// becomes 0.005, and a negative zero loses its sign.
TEST(ValueText, SqlTextOfDecimals) {
  struct Case {
    VARIANT value;
    std::u16string text;
  };
  const Case cases[] = {
      {decimal(12345, 0, 2, false), u"123.45"},
      {decimal(5, 0, 3, true), u"-0.005"},
      {decimal(0, 0, 0, true), u"0"},
      // 2^96 - 1, the largest magnitude, with the largest scale.
      {decimal(UINT64_MAX, UINT32_MAX, 28, false), u"7.9228162514264337593543950335"},
      {decimal(UINT64_MAX, UINT32_MAX, 0, true), u"-79228162514264337593543950335"},
  };
  for (const Case& c : cases) {
    std::u16string out;
    std::u16string why;
    ASSERT_TRUE(sqlValueText(out, why, c.value, 0, 0, 0));
    EXPECT_EQ(platform::utf16ToUtf8(out), platform::utf16ToUtf8(c.text));
  }
  std::u16string out;
  std::u16string why;
  // 28 is the largest scale a DECIMAL may have, so 29 must be refused. Only the presence of a
  // reason is checked, not its wording.
  EXPECT_FALSE(sqlValueText(out, why, decimal(1, 0, 29, false), 0, 0, 0));
  EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace talvik::test
