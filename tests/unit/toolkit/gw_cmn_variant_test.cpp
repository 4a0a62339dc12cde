// The toolkit's variants: construction and copying by its rules, the type
// change with its own pairs (32-bit crossings, 64-bit integers, BOOL to
// text, ISO dates, arrays), and the texts for values, types and qualities.
#include "toolkit/gw_cmn_variant.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/time.h"
#include "platform/utf.h"
#include "support/scoped_time_zone.h"
#include "support/scoped_utc_flag.h"
#include "support/system_time.h"
#include "support/test_value.h"
#include "toolkit/utc_flag.h"

namespace talvik::test {
namespace {

// The two failure codes the tables expect: kOverflow for a value outside the target's range,
// kMismatch for a pair or a text that has no conversion.
constexpr HRESULT kOverflow = OCT_DISP_E_OVERFLOW;
constexpr HRESULT kMismatch = OCT_DISP_E_TYPEMISMATCH;

// Takes a copy, so the result outlives the next call that writes into the same holder. The pointer
// must not be null.
std::u16string str(const char16_t* s) { return s; }

// The index counts within the array's own bounds: with a lower bound of -1 the first element is at
// -1. T must have the size of the array's elements, since SafeArrayGetElement writes that many
// bytes into v.
template <typename T>
T element(const SAFEARRAY* a, int32_t i) {
  T v{};
  EXPECT_EQ(SafeArrayGetElement(a, &i, &v), OCT_S_OK);
  return v;
}

// SafeArrayGetElement hands out its own copy of the BSTR, so it is freed here once the text has
// been taken.
std::u16string bstrElement(const SAFEARRAY* a, int32_t i) {
  BSTR b = nullptr;
  EXPECT_EQ(SafeArrayGetElement(a, &i, &b), OCT_S_OK);
  std::u16string s = bstrText(b);
  SysFreeString(b);
  return s;
}

// ------------------------------------------------------------ GWCmnVariant

TEST(GWCmnVariant, Construction) {
  GWCmnVariant empty;
  EXPECT_EQ(empty.vt, VT_EMPTY);
  GWCmnVariant text(u"abc");
  EXPECT_EQ(text.vt, VT_BSTR);
  EXPECT_EQ(bstrText(text.u.bstrVal), u"abc");
  // A null text gives VT_EMPTY, not a BSTR of length zero.
  GWCmnVariant none(static_cast<const char16_t*>(nullptr));
  EXPECT_EQ(none.vt, VT_EMPTY);
  GWCmnVariant number(static_cast<uint16_t>(65535));
  EXPECT_EQ(number.vt, VT_UI2);
  EXPECT_EQ(number.u.uiVal, 65535);
  GWCmnVariant copy(text);
  EXPECT_NE(copy.u.bstrVal, text.u.bstrVal);
  EXPECT_EQ(bstrText(copy.u.bstrVal), u"abc");
  VARIANT plain;
  VariantInit(&plain);
  setBstr(&plain, u"plain");
  // The source is cleared before the text is compared, so the check holds only if the constructor
  // copied the BSTR instead of sharing it.
  GWCmnVariant fromPlain(plain);
  VariantClear(&plain);
  EXPECT_EQ(bstrText(fromPlain.u.bstrVal), u"plain");
  // The class adds no data of its own to VARIANT. The tests rely on this layout when they put
  // GWCmnVariant objects into arrays of VT_VARIANT, whose elements have the size of a plain
  // VARIANT.
  static_assert(sizeof(GWCmnVariant) == sizeof(VARIANT));
}

// Copies an array over a variant that holds a text, so the old BSTR has to go and a second array
// has to be made. With a lower bound of -1 the three elements sit at -1, 0 and 1, and the checks
// at both ends show that bounds and full 64-bit values came across. Clearing the copy also resets
// its array pointer.
TEST(GWCmnVariant, SixtyFourBitArraysAreCopiedAndClearedByTheToolkit) {
  for (VARTYPE vt : {VT_I8, VT_UI8}) {
    GWCmnVariant a;
    a.vt = static_cast<VARTYPE>(VT_ARRAY | vt);
    a.u.parray = valueArray<int64_t>(vt, {INT64_MIN, -1, INT64_MAX}, -1);
    GWCmnVariant b;
    b.setText(u"replaced");
    ASSERT_EQ(GWCmnVariant::copy(&b, &a), OCT_S_OK);
    ASSERT_EQ(b.vt, a.vt);
    EXPECT_NE(b.u.parray, a.u.parray);
    EXPECT_EQ(element<int64_t>(b.u.parray, -1), INT64_MIN);
    EXPECT_EQ(element<int64_t>(b.u.parray, 1), INT64_MAX);
    EXPECT_EQ(b.clear(), OCT_S_OK);
    EXPECT_EQ(b.vt, VT_EMPTY);
    EXPECT_EQ(b.u.parray, nullptr);
    // a clears itself when it goes; the sanitizer build shows any leak.
  }
  GWCmnVariant scalar;
  scalar.setI8(INT64_MIN);
  GWCmnVariant copy;
  ASSERT_EQ(GWCmnVariant::copy(&copy, &scalar), OCT_S_OK);
  EXPECT_EQ(copy.vt, VT_I8);
  EXPECT_EQ(copy.u.llVal, INT64_MIN);
}

TEST(GWCmnVariant, CopyRules) {
  GWCmnVariant a(u"self");
  // A copy onto itself must leave the value alone; clearing the target first would destroy the
  // source.
  EXPECT_EQ(GWCmnVariant::copy(&a, &a), OCT_S_OK);
  EXPECT_EQ(bstrText(a.u.bstrVal), u"self");
  EXPECT_EQ(GWCmnVariant::copy(nullptr, &a), OCT_E_INVALIDARG);
  GWCmnVariant b;
  b = a;
  EXPECT_EQ(bstrText(b.u.bstrVal), u"self");
  GWCmnVariant& alias = b;
  b = alias;  // assignment to itself
  EXPECT_EQ(bstrText(b.u.bstrVal), u"self");
}

// Several setters start from a variant that holds a BSTR, which has to be released before the new
// value and type go in. The later ones overwrite plain numbers, where the change of vt is what
// counts.
TEST(GWCmnVariant, SettersClearTheOldValueFirst) {
  GWCmnVariant v(u"old text");
  v.setI1(-5);
  EXPECT_EQ(v.vt, VT_I1);
  EXPECT_EQ(v.u.cVal, -5);
  v.setText(u"again");
  v.setUI1(200);
  EXPECT_EQ(v.vt, VT_UI1);
  v.setText(u"again");
  v.setI2(-2);
  EXPECT_EQ(v.vt, VT_I2);
  v.setUI2(2);
  EXPECT_EQ(v.vt, VT_UI2);
  v.setI4(-4);
  EXPECT_EQ(v.vt, VT_I4);
  v.setUI4(4);
  EXPECT_EQ(v.vt, VT_UI4);
  v.setInt(-1);
  EXPECT_EQ(v.vt, VT_INT);
  v.setUInt(1);
  EXPECT_EQ(v.vt, VT_UINT);
  v.setR4(1.5f);
  EXPECT_EQ(v.vt, VT_R4);
  v.setR8(2.5);
  EXPECT_EQ(v.vt, VT_R8);
  // A CY counts ten-thousandths, so 12345 stands for 1.2345.
  v.setCY(CY{12345});
  EXPECT_EQ(v.vt, VT_CY);
  EXPECT_EQ(v.u.cyVal.int64, 12345);
  v.setI8(-8);
  EXPECT_EQ(v.vt, VT_I8);
  v.setUI8(UINT64_MAX);
  EXPECT_EQ(v.vt, VT_UI8);
  v.setDate(45418.5);
  EXPECT_EQ(v.vt, VT_DATE);
  // Nonzero input is normalised: 5 is stored as VARIANT_TRUE, which is -1, and not as 5.
  v.setBool(5);
  EXPECT_EQ(v.vt, VT_BOOL);
  EXPECT_EQ(v.u.boolVal, VARIANT_TRUE);
  v.setBool(0);
  EXPECT_EQ(v.u.boolVal, VARIANT_FALSE);
  // A null text changes nothing; the variant's own text can be set again.
  v.setText(nullptr);
  EXPECT_EQ(v.vt, VT_BOOL);
  v.setText(u"own");
  // The argument is the BSTR that the setter is about to release, so the new text must be made
  // before the old one is freed.
  v.setText(v.u.bstrVal);
  EXPECT_EQ(bstrText(v.u.bstrVal), u"own");
}

TEST(GWCmnVariant, SafeArraysOfSixtyFourBitIntegersStaySixtyFourBit) {
  EXPECT_TRUE(GWCmnVariant::int64ArraysSupported());
  EXPECT_EQ(GWCmnVariant::safeArrayElementType(VT_I8), VT_I8);
  EXPECT_EQ(GWCmnVariant::safeArrayElementType(VT_UI8), VT_UI8);
  // The arguments are element type, count and lower bound, so this array has the indices 5 and 6.
  // It belongs to the caller, who destroys it below.
  SAFEARRAY* a = GWCmnVariant::createSafeArray(VT_UI8, 2, 5);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->vt, VT_UI8);
  EXPECT_EQ(a->lLbound, 5);
  EXPECT_EQ(a->cElements, 2u);
  SafeArrayDestroy(a);
}

// ------------------------------------------------------------ changeType

struct Scalar {
  // The value is kept as 64 bits whatever the type. A VT_CY is given in ten-thousandths, and a
  // VT_UI8 above INT64_MAX as the negative number with the same bits.
  VARTYPE vt;
  int64_t i;
};

// Builds a VARIANT from a table row. For the narrow types the whole union is set to zero before
// the member is written, so the bytes beside the value are known and two variants can be compared
// through llVal. The 64-bit types, VT_CY and those without a case keep the bits set before the
// switch.
VARIANT make(Scalar s) {
  VARIANT v;
  VariantInit(&v);
  v.vt = s.vt;
  v.u.llVal = s.i;  // the low bytes carry the narrower values (little endian)
  switch (s.vt) {
    case VT_I1: v.u.llVal = 0; v.u.cVal = static_cast<int8_t>(s.i); break;
    case VT_UI1: v.u.llVal = 0; v.u.bVal = static_cast<uint8_t>(s.i); break;
    case VT_I2: v.u.llVal = 0; v.u.iVal = static_cast<int16_t>(s.i); break;
    case VT_UI2: v.u.llVal = 0; v.u.uiVal = static_cast<uint16_t>(s.i); break;
    case VT_I4:
    case VT_INT: v.u.llVal = 0; v.u.lVal = static_cast<int32_t>(s.i); break;
    case VT_UI4:
    case VT_UINT: v.u.llVal = 0; v.u.ulVal = static_cast<uint32_t>(s.i); break;
    case VT_BOOL: v.u.llVal = 0; v.u.boolVal = static_cast<VARIANT_BOOL>(s.i); break;
    default: break;
  }
  return v;
}

// One type change and its outcome. The fields storedAs and value are read only on success. The
// type stored can differ from the one asked for: a VT_INT changed to VT_UINT comes back as VT_UI4.
struct Crossing {
  Scalar from;
  VARTYPE to;
  HRESULT error;  // 0: success
  VARTYPE storedAs;
  int64_t value;
};

// Shown in the test names that CTest lists, as for the tables below.
void PrintTo(const Crossing& c, std::ostream* os) { *os << "vt " << c.from.vt << " " << c.from.i << " -> vt " << c.to; }

class Crossings : public ::testing::TestWithParam<Crossing> {};

// The target starts with a text, so a failed change can be shown to leave its old value in place,
// and a successful one has to replace a BSTR.
TEST_P(Crossings, Change) {
  const Crossing& c = GetParam();
  VARIANT src = make(c.from);
  GWCmnVariant dst(u"unchanged");
  HRESULT error = 0;
  int32_t ok = changeType(&src, c.to, &dst, &error);
  if (c.error != 0) {
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(bstrText(dst.u.bstrVal), u"unchanged");
    return;
  }
  ASSERT_EQ(ok, 1) << std::hex << error;
  EXPECT_EQ(dst.vt, c.storedAs);
  VARIANT expected = make(Scalar{c.storedAs, c.value});
  // VT_I8 and VT_UI8 results are compared in all 64 bits, the others in the low 32. A narrower
  // result must therefore also leave the rest of those four bytes zero, as make() does.
  EXPECT_EQ(dst.u.llVal & (c.storedAs == VT_I8 || c.storedAs == VT_UI8 ? ~0ull : 0xFFFFFFFFull),
            expected.u.llVal & (c.storedAs == VT_I8 || c.storedAs == VT_UI8 ? ~0ull : 0xFFFFFFFFull));
}

// Each sign crossing is tried on both sides of its limit: 32767 passes from VT_UI2 to VT_I2, while
// 32768 overflows. Crossings between the signed and unsigned 32-bit types store VT_I4 or VT_UI4
// even when VT_INT or VT_UINT was asked for.
INSTANTIATE_TEST_SUITE_P(
    ThirtyTwoBitAndBelow, Crossings,
    ::testing::Values(Crossing{{VT_I2, -1}, VT_UI2, kOverflow, 0, 0}, Crossing{{VT_I2, 32767}, VT_UI2, 0, VT_UI2, 32767},
                      Crossing{{VT_I2, -32768}, VT_UI2, kOverflow, 0, 0},
                      Crossing{{VT_UI2, 32768}, VT_I2, kOverflow, 0, 0},
                      Crossing{{VT_UI2, 32767}, VT_I2, 0, VT_I2, 32767},
                      Crossing{{VT_UI2, 65535}, VT_I2, kOverflow, 0, 0},
                      Crossing{{VT_I1, -1}, VT_UI1, kOverflow, 0, 0}, Crossing{{VT_I1, 127}, VT_UI1, 0, VT_UI1, 127},
                      Crossing{{VT_UI1, 200}, VT_I1, kOverflow, 0, 0},
                      Crossing{{VT_UI1, 128}, VT_I1, kOverflow, 0, 0}, Crossing{{VT_UI1, 127}, VT_I1, 0, VT_I1, 127},
                      Crossing{{VT_I4, 5}, VT_UI4, 0, VT_UI4, 5}, Crossing{{VT_I4, -1}, VT_UI4, kOverflow, 0, 0},
                      Crossing{{VT_I4, INT32_MIN}, VT_UINT, kOverflow, 0, 0},
                      Crossing{{VT_INT, INT32_MAX}, VT_UINT, 0, VT_UI4, INT32_MAX},
                      Crossing{{VT_INT, 7}, VT_UI4, 0, VT_UI4, 7},
                      Crossing{{VT_UI4, 0x80000000}, VT_I4, kOverflow, 0, 0},
                      Crossing{{VT_UINT, 0xFFFFFFFF}, VT_INT, kOverflow, 0, 0},
                      Crossing{{VT_UI4, 0x7FFFFFFF}, VT_INT, 0, VT_I4, 0x7FFFFFFF},
                      Crossing{{VT_UINT, 0}, VT_I4, 0, VT_I4, 0},
                      // Other integer pairs go through the platform and keep the asked type.
                      Crossing{{VT_I4, 300}, VT_UI1, kOverflow, 0, 0},
                      Crossing{{VT_UI4, 70000}, VT_I2, kOverflow, 0, 0},
                      Crossing{{VT_I4, 7}, VT_INT, 0, VT_INT, 7}, Crossing{{VT_I2, -7}, VT_I4, 0, VT_I4, -7}));

// Currency is rounded to whole numbers with halves going to the even one: 25000 is 2.5 and gives
// 2, 35000 is 3.5 and gives 4. So -5000 becomes 0 and fits VT_UI8, while -15000 becomes -2 and
// overflows. The other way, 922337203685477 is the largest whole number whose ten-thousandths fit
// 64 bits. A true BOOL turns into all ones in VT_UI8, although -1 from VT_I4 overflows.
INSTANTIATE_TEST_SUITE_P(
    SixtyFourBit, Crossings,
    ::testing::Values(
        Crossing{{VT_I8, INT64_MAX}, VT_UI8, 0, VT_UI8, INT64_MAX}, Crossing{{VT_I8, -1}, VT_UI8, kOverflow, 0, 0},
        Crossing{{VT_I8, INT64_MIN}, VT_UI8, kOverflow, 0, 0},
        Crossing{{VT_UI8, static_cast<int64_t>(UINT64_MAX)}, VT_I8, kOverflow, 0, 0},
        Crossing{{VT_UI8, static_cast<int64_t>(0x8000000000000000ull)}, VT_I8, kOverflow, 0, 0},
        Crossing{{VT_UI8, INT64_MAX}, VT_I8, 0, VT_I8, INT64_MAX},
        Crossing{{VT_I8, 2147483648}, VT_I4, kOverflow, 0, 0},
        Crossing{{VT_I8, -2147483648}, VT_I4, 0, VT_I4, INT32_MIN},
        Crossing{{VT_I8, -2147483649}, VT_INT, kOverflow, 0, 0},
        Crossing{{VT_I8, 4294967295}, VT_UI4, 0, VT_UI4, 4294967295},
        Crossing{{VT_I8, 4294967296}, VT_UINT, kOverflow, 0, 0}, Crossing{{VT_I8, 255}, VT_UI1, 0, VT_UI1, 255},
        Crossing{{VT_I8, 256}, VT_UI1, kOverflow, 0, 0}, Crossing{{VT_I8, -129}, VT_I1, kOverflow, 0, 0},
        Crossing{{VT_I8, -1}, VT_UI2, kOverflow, 0, 0},
        Crossing{{VT_UI8, 65535}, VT_UI2, 0, VT_UI2, 65535},
        Crossing{{VT_UI4, 4294967295}, VT_I8, 0, VT_I8, 4294967295},
        Crossing{{VT_I4, -1}, VT_UI8, kOverflow, 0, 0}, Crossing{{VT_I1, -128}, VT_I8, 0, VT_I8, -128},
        Crossing{{VT_UINT, 5}, VT_UI8, 0, VT_UI8, 5}, Crossing{{VT_I8, 7}, VT_INT, 0, VT_INT, 7},
        Crossing{{VT_BOOL, -1}, VT_I8, 0, VT_I8, -1},
        Crossing{{VT_BOOL, -1}, VT_UI8, 0, VT_UI8, static_cast<int64_t>(UINT64_MAX)},
        Crossing{{VT_BOOL, 0}, VT_UI8, 0, VT_UI8, 0},
        Crossing{{VT_CY, 25000}, VT_I8, 0, VT_I8, 2}, Crossing{{VT_CY, 35000}, VT_I8, 0, VT_I8, 4},
        Crossing{{VT_CY, -25001}, VT_I8, 0, VT_I8, -3}, Crossing{{VT_CY, -5000}, VT_UI8, 0, VT_UI8, 0},
        Crossing{{VT_CY, -15000}, VT_UI8, kOverflow, 0, 0},
        Crossing{{VT_CY, INT64_MIN}, VT_I8, 0, VT_I8, -922337203685478},
        Crossing{{VT_I8, 922337203685477}, VT_CY, 0, VT_CY, 9223372036854770000},
        Crossing{{VT_I8, 922337203685478}, VT_CY, kOverflow, 0, 0},
        Crossing{{VT_I8, -922337203685477}, VT_CY, 0, VT_CY, -9223372036854770000},
        Crossing{{VT_I8, -922337203685478}, VT_CY, kOverflow, 0, 0},
        Crossing{{VT_UI8, 922337203685478}, VT_CY, kOverflow, 0, 0},
        // Pairs the toolkit does not have.
        Crossing{{VT_I8, 1}, VT_BOOL, kMismatch, 0, 0}, Crossing{{VT_I8, 1}, VT_DATE, kMismatch, 0, 0},
        Crossing{{VT_DATE, 0}, VT_I8, kMismatch, 0, 0}, Crossing{{VT_EMPTY, 0}, VT_UI8, kMismatch, 0, 0},
        Crossing{{VT_NULL, 0}, VT_I8, kMismatch, 0, 0}, Crossing{{VT_ERROR, 0}, VT_I8, kMismatch, 0, 0}));

TEST(ChangeType, FloatingIntoSixtyFourBit) {
  struct C {
    double d;
    VARTYPE to;
    HRESULT error;
    int64_t value;
  };
  // The limits are tried with neighbouring doubles: 9223372036854775808 is 2^63 and too large for
  // VT_I8, and the next double below it, 1024 less, still fits. For VT_UI8 that step is 2048 below
  // 2^64. Rounding comes before the range check: -0.5 becomes 0 and is accepted, -0.6 becomes -1
  // and overflows. NaN and infinity count as overflow.
  const C cases[] = {{2.5, VT_I8, 0, 2},
                     {3.5, VT_I8, 0, 4},
                     {-2.5, VT_I8, 0, -2},
                     {9223372036854775808.0, VT_I8, kOverflow, 0},
                     {-9223372036854775808.0, VT_I8, 0, INT64_MIN},
                     {9223372036854774784.0, VT_I8, 0, 9223372036854774784},
                     {18446744073709551616.0, VT_UI8, kOverflow, 0},
                     {18446744073709549568.0, VT_UI8, 0, static_cast<int64_t>(18446744073709549568ull)},
                     {-0.5, VT_UI8, 0, 0},
                     {-0.6, VT_UI8, kOverflow, 0},
                     {NAN, VT_I8, kOverflow, 0},
                     {INFINITY, VT_UI8, kOverflow, 0},
                     {1e300, VT_I8, kOverflow, 0}};
  for (const C& c : cases) {
    for (VARTYPE from : {VT_R8, VT_R4}) {
      // The VT_R4 round skips values a float cannot hold exactly, as they would test another
      // number: 2^63 - 1024 would turn into 2^63. NaN differs from itself, so without the isfinite
      // test it would be skipped as well.
      if (from == VT_R4 && static_cast<double>(static_cast<float>(c.d)) != c.d && std::isfinite(c.d)) continue;
      GWCmnVariant src, dst;
      if (from == VT_R8) {
        src.setR8(c.d);
      } else {
        src.setR4(static_cast<float>(c.d));
      }
      HRESULT error = 0;
      int32_t ok = changeType(&src, c.to, &dst, &error);
      if (c.error != 0) {
        EXPECT_EQ(ok, 0) << c.d;
        EXPECT_EQ(error, c.error) << c.d;
      } else {
        ASSERT_EQ(ok, 1) << c.d;
        EXPECT_EQ(dst.vt, c.to);
        EXPECT_EQ(dst.u.llVal, c.value) << c.d;
      }
    }
  }
}

// Each value lies beyond the precision of its target: 2^53 + 1 is halfway between two doubles and
// goes to the even one, 2^53. For a float the same happens at 2^24 + 1. UINT64_MAX rounds up to
// 2^64. The error pointer may be null.
TEST(ChangeType, SixtyFourBitIntoFloatingRoundsOnce) {
  GWCmnVariant v, out;
  v.setI8((int64_t{1} << 53) + 1);
  ASSERT_EQ(changeType(&v, VT_R8, &out, nullptr), 1);
  EXPECT_EQ(out.u.dblVal, 9007199254740992.0);
  v.setI8((int64_t{1} << 24) + 1);
  ASSERT_EQ(changeType(&v, VT_R4, &out, nullptr), 1);
  EXPECT_EQ(out.u.fltVal, 16777216.0f);
  v.setUI8(UINT64_MAX);
  ASSERT_EQ(changeType(&v, VT_R8, &out, nullptr), 1);
  EXPECT_EQ(out.u.dblVal, 18446744073709551616.0);
}

// The expected value is kept as unsigned bits, so a negative VT_I8 result is written as its two's
// complement, such as uint64_t(-5).
struct TextCase {
  const char16_t* text;
  VARTYPE to;
  HRESULT error;
  uint64_t value;
};

// The text is converted to UTF-8 because a narrow stream cannot print char16_t text as characters.
void PrintTo(const TextCase& c, std::ostream* os) {
  *os << "\"" << platform::utf16ToUtf8(c.text) << "\" -> vt " << c.to;
}

class TextIntoSixtyFourBit : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextIntoSixtyFourBit, Change) {
  const TextCase& c = GetParam();
  GWCmnVariant src(c.text), dst;
  HRESULT error = 0;
  int32_t ok = changeType(&src, c.to, &dst, &error);
  if (c.error != 0) {
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(error, c.error);
    // A failed change leaves the target as it was, here still empty.
    EXPECT_EQ(dst.vt, VT_EMPTY);
    return;
  }
  ASSERT_EQ(ok, 1) << std::hex << error;
  EXPECT_EQ(dst.vt, c.to);
  EXPECT_EQ(dst.u.ullVal, c.value);
}

// The reader skips leading blanks, takes 0x as hexadecimal and a leading 0 as octal, so "010" is
// 8. It stops at the first character that does not belong to the number: "12abc" gives 12 and
// "1.9" gives 1. A text without digits gives 0 and is no failure. What fails is the range: "-1"
// overflows VT_UI8, while " -0" is accepted as 0.
INSTANTIATE_TEST_SUITE_P(
    Readers, TextIntoSixtyFourBit,
    ::testing::Values(
        TextCase{u"0x10", VT_I8, 0, 16}, TextCase{u"010", VT_I8, 0, 8}, TextCase{u"  -5", VT_I8, 0, uint64_t(-5)},
        TextCase{u"12abc", VT_I8, 0, 12}, TextCase{u"not a number", VT_I8, 0, 0}, TextCase{u"", VT_UI8, 0, 0},
        TextCase{u"9223372036854775807", VT_I8, 0, 9223372036854775807ull},
        TextCase{u"-9223372036854775808", VT_I8, 0, 0x8000000000000000ull},
        TextCase{u"9223372036854775808", VT_I8, kOverflow, 0},
        TextCase{u"-9223372036854775809", VT_I8, kOverflow, 0},
        TextCase{u"18446744073709551615", VT_UI8, 0, UINT64_MAX},
        TextCase{u"0xFFFFFFFFFFFFFFFF", VT_UI8, 0, UINT64_MAX},
        TextCase{u"18446744073709551616", VT_UI8, kOverflow, 0}, TextCase{u"-1", VT_UI8, kOverflow, 0},
        TextCase{u" -0", VT_UI8, 0, 0}, TextCase{u"1.9", VT_I8, 0, 1}));

// A BSTR that is null is refused as an invalid argument, whereas an empty text is read as 0.
TEST(ChangeType, MissingTextIntoSixtyFourBit) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;  // a null BSTR
  GWCmnVariant out;
  HRESULT error = 0;
  EXPECT_EQ(changeType(&v, VT_I8, &out, &error), 0);
  EXPECT_EQ(error, OCT_E_INVALIDARG);
}

TEST(ChangeType, SixtyFourBitIntoText) {
  GWCmnVariant v, out;
  v.setI8(INT64_MIN);
  ASSERT_EQ(changeType(&v, VT_BSTR, &out, nullptr), 1);
  EXPECT_EQ(bstrText(out.u.bstrVal), u"-9223372036854775808");
  v.setUI8(UINT64_MAX);
  ASSERT_EQ(changeType(&v, VT_BSTR, &out, nullptr), 1);
  EXPECT_EQ(bstrText(out.u.bstrVal), u"18446744073709551615");
}

// BOOL becomes the number -1 or 0 and not a word, and the overload that takes a locale gives the
// same form for 1031.
TEST(ChangeType, BoolIntoText) {
  GWCmnVariant v, out;
  v.setBool(1);
  ASSERT_EQ(changeType(&v, VT_BSTR, &out, nullptr), 1);
  EXPECT_EQ(bstrText(out.u.bstrVal), u"-1");
  v.setBool(0);
  ASSERT_EQ(changeType(&v, VT_BSTR, 1031, &out, nullptr), 1);
  EXPECT_EQ(bstrText(out.u.bstrVal), u"0");
}

// A null source, a null target and a scalar asked to become an array all end with the same code.
// The error variable is set back between the calls, so a check cannot pass on the code left by the
// call before.
TEST(ChangeType, BadArguments) {
  GWCmnVariant v(u"1"), out;
  HRESULT error = 0;
  EXPECT_EQ(changeType(nullptr, VT_I4, &out, &error), 0);
  EXPECT_EQ(error, static_cast<HRESULT>(0xC0040004u));
  error = 0;
  EXPECT_EQ(changeType(&v, VT_I4, nullptr, &error), 0);
  EXPECT_EQ(error, static_cast<HRESULT>(0xC0040004u));
  error = 0;
  EXPECT_EQ(changeType(&v, VT_ARRAY | VT_I4, &out, &error), 0);
  EXPECT_EQ(error, static_cast<HRESULT>(0xC0040004u));
  EXPECT_EQ(changeType(&v, VT_ARRAY | VT_I4, &out, nullptr), 0);  // no out pointer needed
}

// Source and target are the same variant, so the new value has to be complete before the old one
// is released. The refused change in the middle proves it: the text is still "1.5" afterwards. The
// next step reads it with the default locale and rounds 1.5 to 2.
TEST(ChangeType, InPlaceAndTheSystemDefaultLocale) {
  GWCmnVariant v;
  v.setR8(1.5);
  ASSERT_EQ(changeType(&v, VT_BSTR, &v, nullptr), 1);
  EXPECT_EQ(bstrText(v.u.bstrVal), u"1.5");
  ASSERT_EQ(changeType(&v, VT_R8, 1031, &v, nullptr), 0);  // "1.5" is no German number
  EXPECT_EQ(bstrText(v.u.bstrVal), u"1.5");
  ASSERT_EQ(changeType(&v, VT_I4, &v, nullptr), 1);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.u.lVal, 2);
  ASSERT_EQ(changeType(&v, VT_UI4, &v, nullptr), 1);
  EXPECT_EQ(v.vt, VT_UI4);
}

// ------------------------------------------------------------ arrays

TEST(ChangeTypeArrays, ElementByElementWithBounds) {
  GWCmnVariant src, dst;
  src.vt = VT_ARRAY | VT_I4;
  // The last argument is the lower bound, so the elements sit at -1, 0 and 1. The result must keep
  // both the bound and the count.
  src.u.parray = valueArray<int32_t>(VT_I4, {1, -2, 3}, -1);
  HRESULT error = 0;
  ASSERT_EQ(changeType(&src, VT_ARRAY | VT_BSTR, &dst, &error), 1);
  ASSERT_EQ(dst.vt, VT_ARRAY | VT_BSTR);
  EXPECT_EQ(dst.u.parray->lLbound, -1);
  EXPECT_EQ(dst.u.parray->cElements, 3u);
  EXPECT_EQ(bstrElement(dst.u.parray, -1), u"1");
  EXPECT_EQ(bstrElement(dst.u.parray, 0), u"-2");
  EXPECT_EQ(bstrElement(dst.u.parray, 1), u"3");

  GWCmnVariant back;
  ASSERT_EQ(changeType(&dst, VT_ARRAY | VT_UI1, &back, &error), 0);  // -2 does not fit
  EXPECT_EQ(error, kOverflow);
  // The first element would fit, but a failure at the second hands out no partial array. The same
  // target is then used for a change that succeeds.
  EXPECT_EQ(back.vt, VT_EMPTY);
  ASSERT_EQ(changeType(&dst, VT_ARRAY | VT_I2, &back, &error), 1);
  EXPECT_EQ(element<int16_t>(back.u.parray, 0), -2);
}

// The first element converts and the second has no number in it. Its code is reported, and the
// target keeps its old text instead of a half-filled array.
TEST(ChangeTypeArrays, FirstFailingElementEndsTheChange) {
  GWCmnVariant src, dst;
  src.vt = VT_ARRAY | VT_BSTR;
  src.u.parray = bstrArray({u"1", u"x", u"3"});
  dst.setText(u"kept");
  HRESULT error = 0;
  EXPECT_EQ(changeType(&src, VT_ARRAY | VT_R8, &dst, &error), 0);
  EXPECT_EQ(error, kMismatch);
  EXPECT_EQ(bstrText(dst.u.bstrVal), u"kept");
}

// Elements follow the rules of the scalar change to 64 bits: "0x10" is 16, and "junk" gives 0
// without an error, although a text without a number fails for VT_R8.
TEST(ChangeTypeArrays, TextsIntoSixtyFourBitAndBack) {
  GWCmnVariant src, dst, text;
  src.vt = VT_ARRAY | VT_BSTR;
  src.u.parray = bstrArray({u"0x10", u"-9223372036854775808", u"junk"});
  ASSERT_EQ(changeType(&src, VT_ARRAY | VT_I8, &dst, nullptr), 1);
  ASSERT_EQ(dst.vt, VT_ARRAY | VT_I8);
  EXPECT_EQ(element<int64_t>(dst.u.parray, 0), 16);
  EXPECT_EQ(element<int64_t>(dst.u.parray, 1), INT64_MIN);
  EXPECT_EQ(element<int64_t>(dst.u.parray, 2), 0);
  ASSERT_EQ(changeType(&dst, VT_ARRAY | VT_BSTR, &text, nullptr), 1);
  EXPECT_EQ(bstrElement(text.u.parray, 1), u"-9223372036854775808");
  GWCmnVariant real;
  ASSERT_EQ(changeType(&dst, VT_ARRAY | VT_R8, &real, nullptr), 1);
  EXPECT_EQ(element<double>(real.u.parray, 0), 16.0);
}

// Each element is changed from its own type. For VT_I4 the text "5" gives 5, 2.5 is rounded to the
// even 2, and true gives -1.
TEST(ChangeTypeArrays, VariantElements) {
  GWCmnVariant src;
  src.vt = VT_ARRAY | VT_VARIANT;
  src.u.parray = SafeArrayCreateVector(VT_VARIANT, 0, 3);
  GWCmnVariant e0(u"5"), e1, e2;
  e1.setR8(2.5);
  e2.setBool(1);
  int32_t i = 0;
  // SafeArrayPutElement stores a copy, so e0, e1 and e2 keep their values and clear them on their
  // own.
  SafeArrayPutElement(src.u.parray, &i, &e0);
  i = 1;
  SafeArrayPutElement(src.u.parray, &i, &e1);
  i = 2;
  SafeArrayPutElement(src.u.parray, &i, &e2);

  GWCmnVariant ints;
  ASSERT_EQ(changeType(&src, VT_ARRAY | VT_I4, &ints, nullptr), 1);
  EXPECT_EQ(element<int32_t>(ints.u.parray, 0), 5);
  EXPECT_EQ(element<int32_t>(ints.u.parray, 1), 2);
  EXPECT_EQ(element<int32_t>(ints.u.parray, 2), -1);

  GWCmnVariant texts;
  ASSERT_EQ(changeType(&src, VT_ARRAY | VT_BSTR, &texts, nullptr), 1);
  EXPECT_EQ(bstrElement(texts.u.parray, 2), u"-1");

  // Into VARIANT elements the values are copied as they are.
  GWCmnVariant variants;
  ASSERT_EQ(changeType(&ints, VT_ARRAY | VT_VARIANT, &variants, nullptr), 1);
  VARIANT got;
  i = 1;
  ASSERT_EQ(SafeArrayGetElement(variants.u.parray, &i, &got), OCT_S_OK);
  EXPECT_EQ(got.vt, VT_I4);
  EXPECT_EQ(got.u.lVal, 2);
  // The element read out is a copy that belongs to the caller and is cleared here.
  VariantClear(&got);

  // A VARIANT element that is itself an array has no scalar change.
  GWCmnVariant nested;
  nested.vt = VT_ARRAY | VT_I4;
  nested.u.parray = valueArray<int32_t>(VT_I4, {1});
  i = 0;
  // This replaces the text at index 0, so the source now has an array inside its first element.
  // The error is the one a scalar and array mix gives elsewhere.
  SafeArrayPutElement(src.u.parray, &i, &nested);
  HRESULT error = 0;
  GWCmnVariant out;
  EXPECT_EQ(changeType(&src, VT_ARRAY | VT_I4, &out, &error), 0);
  EXPECT_EQ(error, static_cast<HRESULT>(0xC0040004u));
}

TEST(ChangeTypeArrays, InPlaceAndEmpty) {
  GWCmnVariant v;
  v.vt = VT_ARRAY | VT_BSTR;
  v.u.parray = bstrArray({u"1.5", u"2"}, 3);
  // An in-place change of an array has to read every old element before the old array is released.
  // The lower bound 3 is kept, so the first value is read back at index 3.
  ASSERT_EQ(changeType(&v, VT_ARRAY | VT_R4, &v, nullptr), 1);
  ASSERT_EQ(v.vt, VT_ARRAY | VT_R4);
  EXPECT_EQ(v.u.parray->lLbound, 3);
  EXPECT_EQ(element<float>(v.u.parray, 3), 1.5f);

  GWCmnVariant empty, out;
  empty.vt = VT_ARRAY | VT_I2;
  // An array without elements is valid input and gives an array of the new type that is empty as
  // well, not an error.
  empty.u.parray = SafeArrayCreateVector(VT_I2, 0, 0);
  ASSERT_EQ(changeType(&empty, VT_ARRAY | VT_BSTR, &out, nullptr), 1);
  EXPECT_EQ(out.u.parray->cElements, 0u);

  GWCmnVariant none;
  none.vt = VT_ARRAY | VT_I2;  // no array behind it
  HRESULT error = 0;
  EXPECT_EQ(changeType(&none, VT_ARRAY | VT_I4, &out, &error), 0);
  EXPECT_EQ(error, OCT_E_INVALIDARG);
  // Back to VT_EMPTY, so that clearing the variant at the end of the scope has no array to look
  // for.
  none.vt = VT_EMPTY;

  GWCmnVariant src;
  src.vt = VT_ARRAY | VT_I4;
  src.u.parray = valueArray<int32_t>(VT_I4, {1});
  // VT_EMPTY cannot be an element type, so the target type itself is refused, whatever the source
  // holds.
  EXPECT_EQ(changeType(&src, VT_ARRAY | VT_EMPTY, &out, &error), 0);
  EXPECT_EQ(error, kMismatch);
}

// ------------------------------------------------------------ ISO dates

struct IsoCase {
  // The defaults let a row for a rejected text end after false. The date fields give the expected
  // time in UTC, and extraTicks adds the fraction in units of 100 ns: ".5" is 5000000.
  const char16_t* text;
  bool ok;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  uint64_t extraTicks = 0;
};

void PrintTo(const IsoCase& c, std::ostream* os) { *os << "\"" << platform::utf16ToUtf8(c.text) << "\""; }

class IsoTexts : public ::testing::TestWithParam<IsoCase> {};

// The time zone is fixed for the test because texts without a zone are read as local time, which
// would otherwise depend on the machine.
TEST_P(IsoTexts, Parse) {
  ScopedTimeZone zone("Europe/Berlin");
  const IsoCase& c = GetParam();
  platform::FILETIME ft = 12345;
  ASSERT_EQ(parseIsoDateTime(c.text, &ft), c.ok) << platform::utf16ToUtf8(c.text);
  // For a rejected text only the result counts; the output value is not looked at.
  if (!c.ok) return;
  EXPECT_EQ(ft, fileTime(c.y, c.mo, c.d, c.h, c.mi, c.s) + c.extraTicks) << platform::utf16ToUtf8(c.text);
}

// The offset is subtracted to reach UTC: 07:08:09+02:00 is 05:08:09, and 23:30 at -01:00 falls on
// the next day at 00:30. Fraction digits after the seventh are cut off, not rounded. The range is
// checked after the offset: 1601-01-01T00:00:00+00:01 would lie a minute before the first FILETIME
// and is refused. The form is strict about digits, separators, the capital Z and trailing
// characters.
INSTANTIATE_TEST_SUITE_P(
    Forms, IsoTexts,
    ::testing::Values(
        IsoCase{u"2024-05-06T07:08:09Z", true, 2024, 5, 6, 7, 8, 9, 0},
        IsoCase{u"2024-05-06T07:08:09.5Z", true, 2024, 5, 6, 7, 8, 9, 5000000},
        IsoCase{u"2024-05-06T07:08:09.1234567Z", true, 2024, 5, 6, 7, 8, 9, 1234567},
        IsoCase{u"2024-05-06T07:08:09.123456789Z", true, 2024, 5, 6, 7, 8, 9, 1234567},
        IsoCase{u"2024-05-06T07:08:09+02:00", true, 2024, 5, 6, 5, 8, 9, 0},
        IsoCase{u"2024-05-06T07:08:09-05:30", true, 2024, 5, 6, 12, 38, 9, 0},
        IsoCase{u"2024-05-06T23:30:00-01:00", true, 2024, 5, 7, 0, 30, 0, 0},
        IsoCase{u"2024-05-06T07:08:09.25+00:00", true, 2024, 5, 6, 7, 8, 9, 2500000},
        // No zone: local time (Berlin, summer time in May, winter time in January).
        IsoCase{u"2024-05-06T07:08:09", true, 2024, 5, 6, 5, 8, 9, 0},
        IsoCase{u"2024-01-06T07:08:09.5", true, 2024, 1, 6, 6, 8, 9, 5000000},
        IsoCase{u"1601-01-01T00:00:00Z", true, 1601, 1, 1, 0, 0, 0, 0},
        IsoCase{u"9999-12-31T23:59:59.9999999Z", true, 9999, 12, 31, 23, 59, 59, 9999999},
        // Not the form.
        IsoCase{u"2024-05-06 07:08", false}, IsoCase{u"2024-05-06T07:08", false},
        IsoCase{u"2024-05-06 07:08:09Z", false}, IsoCase{u"2024/05/06T07:08:09Z", false},
        IsoCase{u"2024-05-06T07.08.09Z", false}, IsoCase{u"2024-0x-06T07:08:09Z", false},
        IsoCase{u" 024-05-06T07:08:09Z", false}, IsoCase{u"2024-05-06T+7:08:09Z", false},
        IsoCase{u"2024-13-06T07:08:09Z", false}, IsoCase{u"2024-02-30T07:08:09Z", false},
        IsoCase{u"2024-05-06T24:00:00Z", false}, IsoCase{u"1600-12-31T23:59:59Z", false},
        IsoCase{u"1601-01-01T00:00:00+00:01", false}, IsoCase{u"2024-05-06T07:08:09z", false},
        IsoCase{u"2024-05-06T07:08:09Z ", false}, IsoCase{u"2024-05-06T07:08:09.Z", false},
        IsoCase{u"2024-05-06T07:08:09.5", true, 2024, 5, 6, 5, 8, 9, 5000000},
        IsoCase{u"2024-05-06T07:08:09+0200", false}, IsoCase{u"2024-05-06T07:08:09+02:0", false},
        IsoCase{u"2024-05-06T07:08:09+02:00:", false}, IsoCase{u"2024-05-06T07:08:09+2:00", false},
        IsoCase{u"2024-05-06T07:08:09+24:00", false}, IsoCase{u"2024-05-06T07:08:09+02:60", false},
        IsoCase{u"2024-05-06T07:08:09 +02:00", false}, IsoCase{u"", false}));

TEST(IsoTexts, NullText) {
  platform::FILETIME ft;
  EXPECT_FALSE(parseIsoDateTime(nullptr, &ft));
}

// The flag decides how the parsed instant is written into the DATE. The same text ending in Z
// gives hour 7 with the flag at 1 and hour 9 with it at 0, when Berlin's summer time is applied.
// Each guard stands in a block of its own, so the two settings do not overlap.
TEST(ChangeTypeDates, IsoTextBecomesUtcOrLocalDate) {
  ScopedTimeZone zone("Europe/Berlin");
  GWCmnVariant text(u"2024-05-06T07:08:09.5Z"), date;
  platform::SYSTEMTIME st{};
  {
    ScopedUtcFlag utc(1);
    ASSERT_EQ(changeType(&text, VT_DATE, &date, nullptr), 1);
    ASSERT_EQ(date.vt, VT_DATE);
    ASSERT_EQ(dateToSystemTime(date.u.date, &st), 1);
    EXPECT_EQ(st.wYear, 2024);
    EXPECT_EQ(st.wMonth, 5);
    EXPECT_EQ(st.wDay, 6);
    EXPECT_EQ(st.wHour, 7);
    EXPECT_EQ(st.wMinute, 8);
    EXPECT_EQ(st.wSecond, 9);
    EXPECT_EQ(st.wMilliseconds, 500);
  }
  {
    ScopedUtcFlag local(0);
    ASSERT_EQ(changeType(&text, VT_DATE, &date, nullptr), 1);
    ASSERT_EQ(dateToSystemTime(date.u.date, &st), 1);
    EXPECT_EQ(st.wHour, 9);  // CEST
    EXPECT_EQ(st.wMilliseconds, 500);
    // Without a zone the text is local time, and shown as local time again.
    GWCmnVariant localText(u"2024-05-06T07:08:09.25");
    // The local text goes to UTC and back: 07:08 in Berlin is 05:08 UTC and becomes hour 7 again.
    // The quarter second must survive both steps.
    ASSERT_EQ(changeType(&localText, VT_DATE, &date, nullptr), 1);
    ASSERT_EQ(dateToSystemTime(date.u.date, &st), 1);
    EXPECT_EQ(st.wHour, 7);
    EXPECT_EQ(st.wMilliseconds, 250);
  }
}

// With a blank instead of the T the text is not in ISO form, so the platform's own date reader
// gets it. Day 45418 is 2024-05-06, and 07:08 adds 25680 of 86400 seconds. The second text is
// refused by both readers, and the date of the first stays in the target.
TEST(ChangeTypeDates, OtherTextsFallBackToThePlatform) {
  ScopedUtcFlag utc(1);
  GWCmnVariant text(u"2024-05-06 07:08"), date;
  ASSERT_EQ(changeType(&text, VT_DATE, &date, nullptr), 1);
  EXPECT_DOUBLE_EQ(date.u.date, 45418 + (7 * 3600 + 8 * 60) / 86400.0);
  GWCmnVariant bad(u"2024-05-06T07:08:09+2:00");
  HRESULT error = 0;
  EXPECT_EQ(changeType(&bad, VT_DATE, &date, &error), 0);
  EXPECT_EQ(error, kMismatch);
  EXPECT_DOUBLE_EQ(date.u.date, 45418 + (7 * 3600 + 8 * 60) / 86400.0);
}

// The text itself is valid as UTC. Nine hours later in Tokyo it is 05:00 on the first day of year
// 10000, past the last OLE date, so the failure comes from the step to local time.
TEST(ChangeTypeDates, IsoTimeWithoutAnOleDate) {
  ScopedTimeZone zone("Asia/Tokyo");
  ScopedUtcFlag local(0);
  GWCmnVariant text(u"9999-12-31T20:00:00Z"), date;
  HRESULT error = 0;
  EXPECT_EQ(changeType(&text, VT_DATE, &date, &error), 0);  // year 10000 in Tokyo
  EXPECT_EQ(error, kOverflow);
}

// ------------------------------------------------------------ OLE dates with milliseconds

bool sameTime(const platform::SYSTEMTIME& a, const platform::SYSTEMTIME& b) {
  // The weekday is left out of the comparison, so a difference in wDayOfWeek alone does not count.
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
         a.wMinute == b.wMinute && a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds;
}

// Gives one readable text for a whole time, so a failed comparison shows all fields at once.
std::string show(const platform::SYSTEMTIME& t) {
  char b[64];
  snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
           t.wSecond, t.wMilliseconds);
  return b;
}

TEST(OleDateMilliseconds, BeforeTheEpochDayTheMillisecondsCountForward) {
  // 1899-12-29 06:00:00.250 is 250 ms after -1.25, which lies further from zero.
  DATE date = 0;
  // In an OLE date below zero the whole part counts days backwards, while the fraction still
  // counts the time of day forwards. So -1.25 is 06:00 on the day before the epoch, and a later
  // time on that day is a smaller number.
  ASSERT_EQ(systemTimeToDate(systemTime(1899, 12, 29, 6, 0, 0, 250), &date), 1);
  EXPECT_DOUBLE_EQ(date, -1.25 - 250 / 86400000.0);
  platform::SYSTEMTIME back{};
  ASSERT_EQ(dateToSystemTime(date, &back), 1);
  EXPECT_EQ(show(back), "1899-12-29 06:00:00.250");
  ASSERT_EQ(dateToSystemTime(-1.25 - 750 / 86400000.0, &back), 1);
  EXPECT_EQ(show(back), "1899-12-29 06:00:00.750");
  // Just after midnight on 1899-12-29: -1.0 and a little further from zero.
  ASSERT_EQ(dateToSystemTime(-1.0 - 1 / 86400000.0, &back), 1);
  EXPECT_EQ(show(back), "1899-12-29 00:00:00.001");
  // The epoch day itself counts forward from 0.0 whatever the sign.
  ASSERT_EQ(dateToSystemTime(-0.25, &back), 1);
  EXPECT_EQ(show(back), "1899-12-30 06:00:00.000");
}

// Rounding can carry into the next day: 86399999.6 ms becomes a full day and gives midnight of
// 2024-05-07, while 86399999.4 stays at 23:59:59.999. Before the epoch the carry must lead from
// day -1 to day 0, although the fraction points away from zero. The last two values are the first
// and the last day the format covers.
TEST(OleDateMilliseconds, RoundsToTheNearestMillisecond) {
  platform::SYSTEMTIME back{};
  const double ms = 1 / 86400000.0;
  ASSERT_EQ(dateToSystemTime(45418 + (86399999 + 0.6) * ms, &back), 1);
  EXPECT_EQ(show(back), "2024-05-07 00:00:00.000");
  ASSERT_EQ(dateToSystemTime(45418 + (86399999 + 0.4) * ms, &back), 1);
  EXPECT_EQ(show(back), "2024-05-06 23:59:59.999");
  ASSERT_EQ(dateToSystemTime(45418 + 0.4 * ms, &back), 1);
  EXPECT_EQ(show(back), "2024-05-06 00:00:00.000");
  ASSERT_EQ(dateToSystemTime(-1.0 - (86399999 + 0.6) * ms, &back), 1);
  EXPECT_EQ(show(back), "1899-12-30 00:00:00.000");
  ASSERT_EQ(dateToSystemTime(-657434.0, &back), 1);
  EXPECT_EQ(show(back), "0100-01-01 00:00:00.000");
  ASSERT_EQ(dateToSystemTime(2958465 + 86399999 * ms, &back), 1);
  EXPECT_EQ(show(back), "9999-12-31 23:59:59.999");
}

// Refused are a year below 100, a millisecond field of 1000, a date of zeros with only a time set,
// NaN, and the days just outside either end of the range.
TEST(OleDateMilliseconds, Failures) {
  platform::SYSTEMTIME st{};
  DATE d;
  EXPECT_EQ(systemTimeToDate(systemTime(99, 12, 31, 0, 0, 0, 0), &d), 0);
  EXPECT_EQ(systemTimeToDate(systemTime(2024, 5, 6, 0, 0, 0, 1000), &d), 0);
  EXPECT_EQ(systemTimeToDate(systemTime(0, 0, 0, 7, 8, 9, 0), &d), 0);
  EXPECT_EQ(dateToSystemTime(NAN, &st), 0);
  EXPECT_EQ(dateToSystemTime(2958466.0, &st), 0);
  EXPECT_EQ(dateToSystemTime(-657435.0, &st), 0);
}

// Every millisecond of days on both sides of 1899-12-30, of the first day
// of FILETIME and of the last OLE day (where a double resolves least) comes
// back as it went in.  One thread per day; each reports its first mismatch.
TEST(OleDateMilliseconds, EveryMillisecondOfSomeDaysRoundTrips) {
  const int days[][3] = {{1899, 12, 29}, {1899, 12, 30}, {1601, 1, 1}, {9999, 12, 31}};
  std::vector<std::string> failures(std::size(days));
  std::vector<std::thread> workers;
  for (size_t k = 0; k < std::size(days); ++k) {
    // Each worker writes only to its own slot of failures, which was sized before the first thread
    // started, so no lock is needed. The index k is captured by value because the loop goes on
    // changing it.
    workers.emplace_back([&, k] {
      const auto& day = days[k];
      for (int ms = 0; ms < 86400000; ++ms) {
        // Splits the millisecond of the day into its fields: 86399999 gives 23, 59, 59 and 999.
        platform::SYSTEMTIME in =
            systemTime(day[0], day[1], day[2], ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
        DATE date;
        platform::SYSTEMTIME out{};
        // A refused conversion counts as a mismatch too. The tests are joined by ||, so
        // dateToSystemTime runs only after date has been set.
        if (systemTimeToDate(in, &date) != 1 || dateToSystemTime(date, &out) != 1 || !sameTime(in, out)) {
          failures[k] = show(in) + " came back as " + show(out);
          return;
        }
      }
    });
  }
  // The results are read after all workers have ended; joining them makes their writes visible
  // here. An empty text means that the day had no mismatch.
  for (std::thread& t : workers) t.join();
  for (const std::string& f : failures) EXPECT_EQ(f, "");
}

// Runs through the whole calendar with a few times per day that sit at its edges or have awkward
// fractions. This covers the change of precision as the day number grows, which a few single days
// would not show.
TEST(OleDateMilliseconds, EveryDayFrom1601To9999RoundTripsAtSomeTimes) {
  const int times[][4] = {{0, 0, 0, 0},    {0, 0, 0, 1},    {0, 0, 0, 999},   {6, 0, 0, 250},
                          {12, 0, 0, 500}, {12, 34, 56, 789}, {23, 59, 59, 0}, {23, 59, 59, 999}};
  static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int y = 1601; y <= 9999; ++y) {
    // The Gregorian rule: 1900 is no leap year, 2000 is one.
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    for (int m = 1; m <= 12; ++m) {
      int n = kDaysInMonth[m - 1] + (m == 2 && leap ? 1 : 0);
      for (int d = 1; d <= n; ++d) {
        for (const auto& t : times) {
          platform::SYSTEMTIME in = systemTime(y, m, d, t[0], t[1], t[2], t[3]);
          DATE date;
          ASSERT_EQ(systemTimeToDate(in, &date), 1);
          platform::SYSTEMTIME out{};
          ASSERT_EQ(dateToSystemTime(date, &out), 1);
          // The first mismatch ends the whole test, so one broken rule does not produce millions
          // of messages.
          if (!sameTime(in, out)) {
            FAIL() << show(in) << " came back as " << show(out);
          }
        }
      }
    }
  }
}

// ------------------------------------------------------------ texts

struct TypeText {
  // Pairs a type code with the name expected for it; codes that have no name expect their
  // hexadecimal form.
  VARTYPE vt;
  const char16_t* text;
};

TEST(VariantTexts, TypeNames) {
  // Types without a name are shown as their code in eight hexadecimal digits. For an array the
  // element type decides: VT_ARRAY | VT_I4 is "I4 ARRAY", but with an unnamed element type the
  // whole code is printed, array bit included, as in 0x0000200A.
  const TypeText cases[] = {
      {VT_EMPTY, u"EMPTY"},   {VT_I2, u"I2"},       {VT_I4, u"I4"},     {VT_R4, u"R4"},
      {VT_R8, u"R8"},         {VT_CY, u"CY"},       {VT_DATE, u"DATE"}, {VT_BSTR, u"BSTR"},
      {VT_BOOL, u"BOOL"},     {VT_VARIANT, u"VARIANT"}, {VT_I1, u"I1"}, {VT_UI1, u"UI1"},
      {VT_UI2, u"UI2"},       {VT_UI4, u"UI4"},     {VT_I8, u"I8"},     {VT_UI8, u"UI8"},
      {VT_INT, u"INT"},       {VT_UINT, u"UINT"},   {VT_NULL, u"VARTYPE 0x00000001"},
      {VT_ERROR, u"VARTYPE 0x0000000A"}, {VT_DECIMAL, u"VARTYPE 0x0000000E"},
      {VT_ARRAY | VT_I4, u"I4 ARRAY"}, {VT_ARRAY | VT_UI8, u"UI8 ARRAY"},
      {VT_ARRAY | VT_VARIANT, u"VARIANT ARRAY"}, {VT_ARRAY | VT_UINT, u"UINT ARRAY"},
      {VT_ARRAY | VT_BSTR, u"BSTR ARRAY"}, {VT_ARRAY | VT_EMPTY, u"VARTYPE 0x00002000"},
      {VT_ARRAY | VT_ERROR, u"VARTYPE 0x0000200A"}, {0xFFFF, u"VARTYPE 0x0000FFFF"}};
  for (const TypeText& c : cases) {
    GWCmnString out;
    EXPECT_EQ(str(getVarTypeText(out, c.vt)), c.text) << c.vt;
  }
}

// One holder serves all calls, so each must replace the text of the one before. The locale changes
// only the way numbers are written: 1.5 has a point under 2048 and a comma under 1031.
TEST(VariantTexts, TypedValues) {
  GWCmnString out;
  GWCmnVariant v;
  EXPECT_EQ(str(getTypedValueText(out, &v, 2048)), u"EMPTY");
  v.setI1(-5);
  EXPECT_EQ(str(getTypedValueText(out, &v, 2048)), u"I1(-5)");
  v.setUI1(200);
  EXPECT_EQ(str(getTypedValueText(out, &v, 2048)), u"UI1(200)");
  v.setI2(-32768);
  EXPECT_EQ(str(getTypedValueText(out, &v, 2048)), u"I2(-32768)");
  v.setUI2(65535);
  EXPECT_EQ(str(getTypedValueText(out, &v, 2048)), u"UI2(65535)");
  v.setI4(INT32_MIN);
  EXPECT_EQ(str(getTypedValueText(out, &v, 2048)), u"I4(-2147483648)");
  v.setUI4(UINT32_MAX);
  EXPECT_EQ(str(getTypedValueText(out, &v, 2048)), u"UI4(4294967295)");
  v.setInt(-1);
  EXPECT_EQ(str(getTypedValueText(out, &v, 2048)), u"INT(-1)");
  v.setUInt(1);
  EXPECT_EQ(str(getTypedValueText(out, &v, 2048)), u"UINT(1)");
  v.setI8(INT64_MIN);
  EXPECT_EQ(str(getTypedValueText(out, &v, 2048)), u"I8(-9223372036854775808)");
  v.setUI8(UINT64_MAX);
  EXPECT_EQ(str(getTypedValueText(out, &v, 2048)), u"UI8(18446744073709551615)");
  v.setR4(1.5f);
  EXPECT_EQ(str(getTypedValueText(out, &v, 2048)), u"R4(1.5)");
  EXPECT_EQ(str(getTypedValueText(out, &v, 1031)), u"R4(1,5)");
  v.setR8(1e20);
  EXPECT_EQ(str(getTypedValueText(out, &v, 2048)), u"R8(1E+20)");
  v.setCY(CY{-12345});
  EXPECT_EQ(str(getTypedValueText(out, &v, 2048)), u"CY(-1.2345)");
  v.setBool(1);
  EXPECT_EQ(str(getTypedValueText(out, &v, 2048)), u"BOOL(-1)");
  v.setBool(0);
  EXPECT_EQ(str(getTypedValueText(out, &v, 2048)), u"BOOL(0)");
  v.setText(u"abc");
  EXPECT_EQ(str(getTypedValueText(out, &v, 2048)), u"BSTR(abc)");
  std::u16string longText(100, u'x');
  v.setText(longText.c_str());
  // A long text is cut to 90 characters inside the brackets, with no mark to show that something
  // is missing.
  EXPECT_EQ(str(getTypedValueText(out, &v, 2048)), u"BSTR(" + std::u16string(90, u'x') + u")");
  v.setDate(45418 + (13 * 3600 + 5 * 60 + 9) / 86400.0);
  // Only the time of day is shown; the day number 45418 does not appear.
  EXPECT_EQ(str(getTypedValueText(out, &v, 2048)), u"DATE(13:05:09)");
  VARIANT null;
  VariantInit(&null);
  null.vt = VT_NULL;
  // A type without a value form gives its code instead, in a wording that differs from
  // getVarTypeText.
  EXPECT_EQ(str(getTypedValueText(out, &null, 2048)), u"VARIANT vt; 0x00000001");
  null.vt = VT_ERROR;
  EXPECT_EQ(str(getTypedValueText(out, &null, 2048)), u"VARIANT vt; 0x0000000A");
}

// The brackets hold the lower and upper index, both included. The last argument of getValueText
// chooses the form: 1 keeps the bounds and separates with commas, 0 gives the bare elements with
// semicolons between them.
TEST(VariantTexts, TypedArrays) {
  GWCmnString out;
  GWCmnVariant a;
  a.vt = VT_ARRAY | VT_I4;
  a.u.parray = valueArray<int32_t>(VT_I4, {1, 2, 3});
  EXPECT_EQ(str(getTypedValueText(out, &a, 2048)), u"I4[0,2] (1, 2, 3)");
  EXPECT_EQ(str(getValueText(out, &a, 2048, 1)), u"[0,2] (1, 2, 3)");
  EXPECT_EQ(str(getValueText(out, &a, 2048, 0)), u"1; 2; 3");

  GWCmnVariant empty;
  empty.vt = VT_ARRAY | VT_R8;
  empty.u.parray = SafeArrayCreateVector(VT_R8, 1, 0);
  // The upper bound is the lower bound plus the count minus one, so an empty array that starts at
  // 1 shows as [1,0].
  EXPECT_EQ(str(getTypedValueText(out, &empty, 2048)), u"R8[1,0] ()");
  EXPECT_EQ(str(getValueText(out, &empty, 2048, 0)), u"");

  GWCmnVariant mixed;
  mixed.vt = VT_ARRAY | VT_VARIANT;
  mixed.u.parray = SafeArrayCreateVector(VT_VARIANT, 0, 3);
  GWCmnVariant e0, e1(u"x"), e2;
  e0.setI4(1);
  e2.setR8(2.5);
  for (int32_t i = 0; i < 3; ++i) SafeArrayPutElement(mixed.u.parray, &i, i == 0 ? &e0 : i == 1 ? &e1 : &e2);
  // In an array of variants each element names its own type, and the locale reaches the elements
  // too: 2.5 is written as 2,5. The form without types shows the values alone.
  EXPECT_EQ(str(getTypedValueText(out, &mixed, 1031)), u"VARIANT[0,2] (I4(1), BSTR(x), R8(2,5))");
  EXPECT_EQ(str(getValueText(out, &mixed, 2048, 1)), u"[0,2] (1, x, 2.5)");

  GWCmnVariant texts;
  texts.vt = VT_ARRAY | VT_BSTR;
  std::u16string longText(100, u'y');
  texts.u.parray = bstrArray({longText.c_str()});
  // Inside an array a text is cut after 80 characters, ten fewer than for a single text.
  EXPECT_EQ(str(getTypedValueText(out, &texts, 2048)), u"BSTR[0,0] (" + std::u16string(80, u'y') + u")");

  GWCmnVariant others;
  others.vt = VT_ARRAY | VT_BOOL;
  others.u.parray = valueArray<int16_t>(VT_BOOL, {-1, 0});
  EXPECT_EQ(str(getTypedValueText(out, &others, 2048)), u"BOOL[0,1] (-1, 0)");
  GWCmnVariant dates;
  dates.vt = VT_ARRAY | VT_DATE;
  dates.u.parray = valueArray<double>(VT_DATE, {0.5, -1.25});
  // The fraction of a date below zero counts forwards, so -1.25 is 06:00:00 and not 18:00:00.
  EXPECT_EQ(str(getTypedValueText(out, &dates, 2048)), u"DATE[0,1] (12:00:00, 06:00:00)");
  GWCmnVariant errors;
  errors.vt = VT_ARRAY | VT_ERROR;
  errors.u.parray = SafeArrayCreateVector(VT_ERROR, 0, 1);
  // For an element type without a value form the elements are not listed; the code of the whole
  // array type stands in their place.
  EXPECT_EQ(str(getTypedValueText(out, &errors, 2048)), u"VARIANT vt; 0x0000200A");
  EXPECT_EQ(str(getValueText(out, &errors, 2048, 1)), u"VARIANT vt; 0x0000200A");
}

TEST(VariantTexts, LongArraysAreCutAfter250Characters) {
  GWCmnString out;
  GWCmnVariant a;
  a.vt = VT_ARRAY | VT_I4;
  a.u.parray = SafeArrayCreateVector(VT_I4, 0, 100);
  for (int32_t i = 0; i < 100; ++i) {
    int32_t v = 1000000 + i;
    SafeArrayPutElement(a.u.parray, &i, &v);
  }
  // "I4[0,99] (" is 10 characters, each element 7 and each separator 2:
  // after 27 elements the text holds 10 + 27 * 7 + 26 * 2 = 251 > 250.
  std::u16string typed = getTypedValueText(out, &a, 2048);
  std::u16string expected = u"I4[0,99] (";
  // Only the gaps between elements get a separator. The limit is checked after an element has been
  // added, so the 27th is still complete, and the dots stand in place of the remaining elements
  // and the closing bracket.
  for (int i = 0; i < 27; ++i) {
    if (i > 0) expected += u", ";
    std::string n = std::to_string(1000000 + i);
    expected += std::u16string(n.begin(), n.end());
  }
  EXPECT_EQ(typed, expected + u"...");
  std::u16string plain = getValueText(out, &a, 2048, 0);
  EXPECT_EQ(plain.substr(plain.size() - 3), u"...");
  // A text that was cut has no closing bracket, and this form has no opening one either.
  EXPECT_EQ(plain.find(u')'), std::u16string::npos);
}

// The value without its type: an empty variant gives an empty text here, where the typed form says
// EMPTY. Locale 1036 writes 0.1 with a comma. A type without a value form gives the same code text
// as in the typed form.
TEST(VariantTexts, ValuesAlone) {
  GWCmnString out;
  GWCmnVariant v;
  EXPECT_EQ(str(getValueText(out, &v, 2048, 1)), u"");
  v.setI4(-7);
  EXPECT_EQ(str(getValueText(out, &v, 2048, 1)), u"-7");
  v.setUI8(UINT64_MAX);
  EXPECT_EQ(str(getValueText(out, &v, 2048, 1)), u"18446744073709551615");
  v.setR8(0.1);
  EXPECT_EQ(str(getValueText(out, &v, 1036, 1)), u"0,1");
  v.setBool(1);
  EXPECT_EQ(str(getValueText(out, &v, 2048, 1)), u"-1");
  v.setText(u"text");
  EXPECT_EQ(str(getValueText(out, &v, 2048, 1)), u"text");
  v.setDate(0.25);
  EXPECT_EQ(str(getValueText(out, &v, 2048, 1)), u"06:00:00");
  VARIANT error;
  VariantInit(&error);
  error.vt = VT_ERROR;
  EXPECT_EQ(str(getValueText(out, &error, 2048, 1)), u"VARIANT vt; 0x0000000A");
}

// A trace line's value texts are the texts of getTypedValueText and
// getValueText, whichever way they are built; one holder serves a run of
// values, so a text left over from the value before would show.
TEST(VariantTexts, LineTextsAreTheValueTexts) {
  // All 20 start as VT_EMPTY, and values[0] stays so to cover that case. The vector owns the
  // arrays and texts assigned below and releases them when its elements go.
  std::vector<GWCmnVariant> values(20);
  values[1].setI1(-5);
  values[2].setUI2(65535);
  values[3].setI4(INT32_MIN);
  values[4].setUI8(UINT64_MAX);
  values[5].setI8(7);
  values[6].setR4(1.5f);
  values[7].setR8(-1e-300);
  values[8].setCY(CY{-12345});
  values[9].setBool(1);
  values[10].setText(u"abc");
  values[11].setText(std::u16string(100, u'x').c_str());
  values[12].setDate(45418 + (13 * 3600 + 5 * 60 + 9) / 86400.0);
  values[13].vt = VT_NULL;
  values[14].vt = VT_ERROR;
  values[15].vt = VT_ARRAY | VT_I4;
  values[15].u.parray = valueArray<int32_t>(VT_I4, {1, 2, 3});
  values[16].vt = VT_ARRAY | VT_BSTR;
  values[16].u.parray = bstrArray({u"p", u"q"});
  values[17].vt = VT_ARRAY | VT_ERROR;
  values[17].u.parray = SafeArrayCreateVector(VT_ERROR, 0, 1);
  values[18].setText(u"");
  // A text with a character 0 inside shows up to it, as %s of the text does.
  values[19].vt = VT_BSTR;
  // The length is given, so the zero at index 2 becomes part of a BSTR of five characters. Its
  // text forms must end after "ab".
  values[19].u.bstrVal = SysAllocStringLen(u"ab\0cd", 5);
  ValueLineText line;
  GWCmnString out;
  for (LCID locale : {2048u, 1031u}) {
    // Runs one step past the last value; that round passes a null pointer, which both ways of
    // building the text must treat alike.
    for (size_t i = 0; i <= values.size(); ++i) {
      const VARIANT* value = i < values.size() ? &values[i] : nullptr;
      SCOPED_TRACE(testing::Message() << "value " << i << ", locale " << locale);
      // The returned text is copied at once, since the next call on the same holder may overwrite
      // it.
      EXPECT_EQ(std::u16string(line.typed(value, locale)), str(getTypedValueText(out, value, locale)));
      for (int32_t bracketed : {0, 1}) {
        EXPECT_EQ(std::u16string(line.plain(value, locale, bracketed)),
                  str(getValueText(out, value, locale, bracketed)));
      }
    }
  }
  EXPECT_EQ(std::u16string(line.typed(&values[19], 2048)), u"BSTR(ab)");
}

TEST(VariantTexts, TimeOfAFileTime) {
  GWCmnString out;
  EXPECT_EQ(str(getTimeText(out, fileTime(2024, 5, 6, 7, 8, 9, 123))), u"07:08:09.123");
  EXPECT_EQ(str(getTimeText(out, fileTime(1601, 1, 1, 0, 0, 0, 0))), u"00:00:00.000");
  // A millisecond has 10000 ticks, so the added 9999 stay just below the next one. They are cut
  // off: rounding would have led to 00:00:00.000 of the next day.
  EXPECT_EQ(str(getTimeText(out, fileTime(2024, 5, 6, 23, 59, 59, 999) + 9999)), u"23:59:59.999");
}

// A quality code, the language asked for and the text expected.
struct QualityCase {
  uint16_t quality;
  int32_t language;
  const char16_t* text;
};

void PrintTo(const QualityCase& c, std::ostream* os) {
  char quality[8];
  // "0x", four digits and the terminator need seven characters, so the buffer of eight is enough
  // for any 16-bit value.
  std::snprintf(quality, sizeof quality, "0x%04X", unsigned{c.quality});
  *os << "quality " << quality << " language " << c.language;
}

class QualityTexts : public ::testing::TestWithParam<QualityCase> {};

TEST_P(QualityTexts, Text) {
  GWCmnString out;
  EXPECT_EQ(str(getQualityText(out, GetParam().quality, GetParam().language)), GetParam().text)
      << std::hex << GetParam().quality << " " << std::dec << GetParam().language;
}

// The two lowest bits and the high byte do not affect a named text: 0x1B reads as 0x18, and 0x01DB
// as 0xD8. A substatus without a name leaves the main state with a trailing blank, as for 0x24 and
// 0x48. Codes such as 0x80 and 0x8F have no main state and show their full value. Languages 0,
// 1024, 1033 and 2048 give English and 1031 gives German; the others listed give the bare number.
INSTANTIATE_TEST_SUITE_P(
    EnglishAndGerman, QualityTexts,
    ::testing::Values(
        QualityCase{0xC0, 2048, u"GOOD "}, QualityCase{0xD8, 1033, u"GOOD (local override)"},
        QualityCase{0x1B, 2048, u"BAD (comm failure)"}, QualityCase{0x80, 2048, u"QUALITY 0x0080"},
        QualityCase{0x04, 3082, u"0x0004"}, QualityCase{0xC0, 0, u"GOOD "}, QualityCase{0xC0, 1024, u"GOOD "},
        QualityCase{0x00, 2048, u"BAD "}, QualityCase{0x04, 2048, u"BAD (config error)"},
        QualityCase{0x08, 2048, u"BAD (not connected)"}, QualityCase{0x0C, 2048, u"BAD (device failure)"},
        QualityCase{0x10, 2048, u"BAD (sensor failure)"}, QualityCase{0x14, 2048, u"BAD (last known)"},
        QualityCase{0x18, 2048, u"BAD (comm failure)"}, QualityCase{0x1C, 2048, u"BAD (out of service)"},
        QualityCase{0x20, 2048, u"BAD (waiting for initial data)"}, QualityCase{0x24, 2048, u"BAD "},
        QualityCase{0x40, 2048, u"UNCERTAIN "}, QualityCase{0x44, 2048, u"UNCERTAIN (last usable)"},
        QualityCase{0x50, 2048, u"UNCERTAIN (sensor cal)"}, QualityCase{0x54, 2048, u"UNCERTAIN (egu exceeded)"},
        QualityCase{0x58, 2048, u"UNCERTAIN (sub normal)"}, QualityCase{0x48, 2048, u"UNCERTAIN "},
        QualityCase{0xC3, 2048, u"GOOD "}, QualityCase{0x01DB, 2048, u"GOOD (local override)"},
        QualityCase{0x8F, 1033, u"QUALITY 0x008F"}, QualityCase{0xFF80, 2048, u"QUALITY 0xFF80"},
        QualityCase{0xC0, 1031, u"GUT "}, QualityCase{0xD8, 1031, u"GUT (Lokal \u00fcberschrieben)"},
        QualityCase{0x80, 1031, u"QUALIT\u00c4T 0x0080"}, QualityCase{0x00, 1031, u"SCHLECHT "},
        QualityCase{0x04, 1031, u"SCHLECHT (Konfigurationsfehler)"},
        QualityCase{0x08, 1031, u"SCHLECHT (Nicht verbunden)"},
        QualityCase{0x0C, 1031, u"SCHLECHT (Ger\u00e4tefehler)"}, QualityCase{0x10, 1031, u"SCHLECHT (Sensorfehler)"},
        QualityCase{0x14, 1031, u"SCHLECHT (Letzter Wert)"},
        QualityCase{0x18, 1031, u"SCHLECHT (Kommunikationsfehler)"},
        QualityCase{0x1C, 1031, u"SCHLECHT (Nicht aktualisiert)"},
        QualityCase{0x20, 1031, u"SCHLECHT (Warte auf Initialisierungsdaten)"},
        QualityCase{0x40, 1031, u"UNSICHER "}, QualityCase{0x44, 1031, u"UNSICHER (Zuletzt nutzbar)"},
        QualityCase{0x50, 1031, u"UNSICHER (Sensor-Kalibrierung)"},
        QualityCase{0x54, 1031, u"UNSICHER (EGU-\u00dcberschritten)"},
        QualityCase{0x58, 1031, u"UNSICHER (Sub-Normal)"}, QualityCase{0xC0, 1036, u"0x00C0"},
        QualityCase{0xFFFF, 1, u"0xFFFF"}));

}  // namespace
}  // namespace talvik::test
