// Numbers narrowed into integer and boolean items: every type at both ends
// of its range and one past them, and the number texts of columns and array
// elements, with those that are no number.
#include "database/number_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/utf.h"
#include "support/test_value.h"
#include "support/value_conversion_support.h"

namespace talvik::test {
namespace {

// The item as the host reports it: a value of the type that a refused
// number must leave as it is.
GWCmnVariant itemOf(VARTYPE type) {
  // Only the type tag is set; the value part stays as the constructor left it, so two items made
  // here for the same type compare equal.
  GWCmnVariant v;
  v.vt = type;
  return v;
}

// The bounds are texts because the outermost ones fit no 64-bit integer: 18446744073709551616, one
// past VT_UI8, could not be written as a uint64_t.
struct RangeCase {
  VARTYPE type;
  const char16_t* lowest;   // the smallest value the type holds, as a text
  const char16_t* highest;  // the largest
  const char16_t* below;    // one less than lowest
  const char16_t* above;    // one more than highest
};

// Each text takes the path a column value takes: readDecimalInteger turns it into a sign and a
// magnitude, and storeInteger decides whether the item type can hold that.
TEST(NumberValue, EachTypeHoldsItsRangeAndNothingBeyond) {
  const RangeCase cases[] = {
      {VT_I1, u"-128", u"127", u"-129", u"128"},
      {VT_UI1, u"0", u"255", u"-1", u"256"},
      {VT_I2, u"-32768", u"32767", u"-32769", u"32768"},
      {VT_UI2, u"0", u"65535", u"-1", u"65536"},
      {VT_I4, u"-2147483648", u"2147483647", u"-2147483649", u"2147483648"},
      {VT_INT, u"-2147483648", u"2147483647", u"-2147483649", u"2147483648"},
      {VT_UI4, u"0", u"4294967295", u"-1", u"4294967296"},
      {VT_UINT, u"0", u"4294967295", u"-1", u"4294967296"},
      {VT_I8, u"-9223372036854775808", u"9223372036854775807", u"-9223372036854775809", u"9223372036854775808"},
      {VT_UI8, u"0", u"18446744073709551615", u"-1", u"18446744073709551616"},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(typeName(c.type));
    for (const char16_t* text : {c.lowest, c.highest}) {
      IntegerValue number;
      ASSERT_TRUE(readDecimalInteger(text, &number));
      GWCmnVariant value = itemOf(c.type);
      ASSERT_TRUE(storeInteger(&value, c.type, number)) << platform::utf16ToUtf8(text);
      // The value stored reads back as the text.
      GWCmnVariant asText;
      // Converting back to text checks the type tag and the stored bits together: a VT_UI1 255
      // kept as a signed byte would come back as -1.
      HRESULT error = OCT_S_OK;
      ASSERT_EQ(changeType(&value, VT_BSTR, kLocaleSystemDefault, &asText, &error), 1);
      EXPECT_EQ(std::u16string(asText.u.bstrVal), std::u16string(text));
    }
    for (const char16_t* text : {c.below, c.above}) {
      IntegerValue number;
      // Reading has to succeed even here, since these texts are well-formed numbers; the refusal
      // belongs to storeInteger, the only step that knows the item type.
      ASSERT_TRUE(readDecimalInteger(text, &number));
      GWCmnVariant value = itemOf(c.type);
      EXPECT_FALSE(storeInteger(&value, c.type, number)) << platform::utf16ToUtf8(text);
      // A refused number must leave both the type and the value of the item as they were.
      EXPECT_EQ(Value(value), Value(itemOf(c.type)));
    }
  }
}

// One variant serves all the calls and starts without a number type, so storeInteger has to set
// the type as well as the value.
TEST(NumberValue, WideReadsNarrowedAtTheirExtremes) {
  GWCmnVariant value;
  EXPECT_TRUE(storeInteger(&value, VT_I8, IntegerValue::ofSigned(std::numeric_limits<int64_t>::min())));
  EXPECT_EQ(Value(value), Value::i8(std::numeric_limits<int64_t>::min()));
  // A negative number is refused by an unsigned type, not wrapped round to 18446744073709551615.
  EXPECT_FALSE(storeInteger(&value, VT_UI8, IntegerValue::ofSigned(-1)));
  EXPECT_FALSE(storeInteger(&value, VT_I8, IntegerValue::ofUnsigned(9223372036854775808ull)));
  EXPECT_TRUE(storeInteger(&value, VT_UI8, IntegerValue::ofUnsigned(std::numeric_limits<uint64_t>::max())));
  EXPECT_EQ(Value(value), Value::ui8(std::numeric_limits<uint64_t>::max()));
  // Doubles: the integer part, toward zero; no number, no value.
  EXPECT_TRUE(storeInteger(&value, VT_I1, IntegerValue::ofDouble(-128.99)));
  EXPECT_EQ(Value(value), Value::i1(-128));
  // The integer part decides: -128.99 above becomes -128 and fits, while -129.0 is one below the
  // range.
  EXPECT_FALSE(storeInteger(&value, VT_I1, IntegerValue::ofDouble(-129.0)));
  // The integer part of -0.5 is 0, so an unsigned type takes it although the double is negative.
  EXPECT_TRUE(storeInteger(&value, VT_UI1, IntegerValue::ofDouble(-0.5)));
  EXPECT_EQ(Value(value), Value::ui1(0));
  // 2^63 and 2^64 are exact doubles, but the largest int64_t and uint64_t are not and round up to
  // them. A check of the form "not above the maximum as a double" would let both through.
  EXPECT_FALSE(storeInteger(&value, VT_I8, IntegerValue::ofDouble(9223372036854775808.0)));
  EXPECT_FALSE(storeInteger(&value, VT_UI8, IntegerValue::ofDouble(18446744073709551616.0)));
  EXPECT_FALSE(storeInteger(&value, VT_I4, IntegerValue::ofDouble(INFINITY)));
  // NaN compares unequal to 0, so a plain test against 0 would store true.
  EXPECT_FALSE(storeInteger(&value, VT_BOOL, IntegerValue::ofDouble(NAN)));
  // A boolean is any number other than 0, whatever its size.
  EXPECT_TRUE(storeInteger(&value, VT_BOOL, IntegerValue::ofDouble(1e300)));
  EXPECT_EQ(Value(value), Value::boolean(true));
  // Negative zero equals 0, so its sign bit must not make it true.
  EXPECT_TRUE(storeInteger(&value, VT_BOOL, IntegerValue::ofDouble(-0.0)));
  EXPECT_EQ(Value(value), Value::boolean(false));
}

// Shared by the decimal and the based reader tests. The defaults let a row for a text that is no
// number stop after false.
struct TextCase {
  const char16_t* text;
  bool number;
  bool negative = false;
  uint64_t magnitude = 0;
  bool tooLarge = false;
  // Tells whether the whole number differs from 0, fraction included: ".5" has magnitude 0 but is
  // non-zero, which keeps it true as a boolean.
  bool nonZero = false;
};

// The exponent is applied before the fraction is cut off: 1.5e3 gives 1500 and 12345e-2 is 123.45,
// so 123. A zero stays zero under a huge exponent, and 1e-400 still counts as non-zero although
// its magnitude is 0.
TEST(NumberValue, DecimalTexts) {
  const TextCase cases[] = {
      {u"0", true, false, 0, false, false},
      {u"42", true, false, 42, false, true},
      {u"+42", true, false, 42, false, true},
      {u"  -42  ", true, true, 42, false, true},
      {u"\t7\t", true, false, 7, false, true},
      {u"12.75", true, false, 12, false, true},
      {u"-12.75", true, true, 12, false, true},
      {u".5", true, false, 0, false, true},
      {u"5.", true, false, 5, false, true},
      {u"1.5e3", true, false, 1500, false, true},
      {u"1.5E+3", true, false, 1500, false, true},
      {u"12345e-2", true, false, 123, false, true},
      {u"1e-400", true, false, 0, false, true},
      {u"0e999999999", true, false, 0, false, false},
      {u"000000000000000000000000042", true, false, 42, false, true},
      {u"18446744073709551615", true, false, 18446744073709551615ull, false, true},
      {u"18446744073709551616", true, false, 0, true, true},
      {u"1e20", true, false, 0, true, true},
      {u"99999999999999999999.5", true, false, 0, true, true},
      {u"-0.000", true, true, 0, false, false},
      // No numbers.
      {u"", false},
      {u"   ", false},
      {u"abc", false},
      {u"1x", false},
      {u"12 kg", false},
      {u"1 2", false},
      {u"--1", false},
      {u"+", false},
      {u".", false},
      {u"1e", false},
      {u"1e+", false},
      {u"0x1F", false},
      {u"1,5", false},
      {u"1'000", false},
      {u"inf", false},
      {u"nan", false},
      {u"\u0661", false},  // an Arabic-Indic digit
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(platform::utf16ToUtf8(c.text));
    IntegerValue number;
    ASSERT_EQ(readDecimalInteger(c.text, &number), c.number);
    if (!c.number) {
      double d = 0;
      // Both decimal readers must agree on what is no number; the other fields mean nothing for
      // such a text.
      EXPECT_FALSE(readDecimalDouble(c.text, &d));
      continue;
    }
    EXPECT_EQ(number.negative, c.negative);
    EXPECT_EQ(number.tooLarge, c.tooLarge);
    // The magnitude of a number past 64 bits is left unchecked, so the 0 in those rows is only a
    // filler.
    if (!c.tooLarge) {
      EXPECT_EQ(number.magnitude, c.magnitude);
    }
    EXPECT_EQ(number.nonZero, c.nonZero);
  }
  double d = 0;
  ASSERT_TRUE(readDecimalDouble(u" -1.25e2 ", &d));
  EXPECT_EQ(d, -125.0);
  // Well formed, but beyond the range of a double: it fails and does not become infinity.
  EXPECT_FALSE(readDecimalDouble(u"1e999", &d));
}

// An integer text is a number without point or exponent: what a driver
// writes for an integer value.
TEST(NumberValue, IntegerTexts) {
  // The form of the text counts, not its size or value: 18446744073709551616 passes though it
  // exceeds 64 bits, and 1.0e+20 does not though it is a whole number.
  const struct {
    const char16_t* text;
    bool integer;
  } cases[] = {
      {u"0", true},     {u"-42", true},   {u" +7 ", true}, {u"18446744073709551616", true},
      {u"12.75", false}, {u"5.", false},   {u".5", false},  {u"1e3", false},
      {u"1.0e+20", false}, {u"abc", false}, {u"", false},   {u"0x10", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::utf16ToUtf8(c.text));
    EXPECT_EQ(isIntegerText(c.text), c.integer);
  }
}

// The prefix picks the base: 0x1F is 16 + 15 = 31, and 010 is octal 8. So 08 fails, as 8 is no
// octal digit, and 1.5 fails here though readDecimalInteger takes it.
TEST(NumberValue, BasedIntegerTexts) {
  const TextCase cases[] = {
      {u"0x1F", true, false, 31, false, true},
      {u"0X1f", true, false, 31, false, true},
      {u"010", true, false, 8, false, true},
      {u"0", true, false, 0, false, false},
      {u" -42 ", true, true, 42, false, true},
      {u"0xFFFFFFFFFFFFFFFF", true, false, 18446744073709551615ull, false, true},
      {u"0x10000000000000000", true, false, 0, true, true},
      {u"0x", false},
      {u"08", false},
      {u"1.5", false},
      {u"0x1G", false},
      {u"", false},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(platform::utf16ToUtf8(c.text));
    IntegerValue number;
    ASSERT_EQ(readBasedInteger(c.text, &number), c.number);
    // After a refusal there are no fields to compare.
    if (!c.number) continue;
    EXPECT_EQ(number.negative, c.negative);
    EXPECT_EQ(number.tooLarge, c.tooLarge);
    if (!c.tooLarge) {
      EXPECT_EQ(number.magnitude, c.magnitude);
    }
    EXPECT_EQ(number.nonZero, c.nonZero);
  }
}

}  // namespace
}  // namespace talvik::test
