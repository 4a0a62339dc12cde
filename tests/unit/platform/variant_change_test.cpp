// The platform's locale-aware type change: every pair of the value kinds the
// system uses, at the edges of each range, with the texts of each language.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/utf.h"
#include "platform/variant_change.h"
#include "support/test_value.h"

namespace talvik::test {
namespace {

using platform::variantChangeTypeEx;

// Short names that keep the table rows readable. Overflow means that the source has a value which
// the target type cannot hold; mismatch means that the pair of types is not supported or the text
// cannot be read as the target.
constexpr HRESULT kOk = OCT_S_OK;
constexpr HRESULT kOverflow = OCT_DISP_E_OVERFLOW;
constexpr HRESULT kMismatch = OCT_DISP_E_TYPEMISMATCH;

// A value described plainly, so a table can hold sources and results.
struct Val {
  // EMPTY by default, so the rows that expect a failure can leave the result as {}.
  VARTYPE vt = VT_EMPTY;
  // Currency is stored as the raw count of ten-thousandths: 12345 stands for 1.2345. 64 bits also
  // hold the limits of the unsigned 32-bit types without wrapping.
  int64_t i = 0;        // integers, BOOL, CY
  // R4 values are kept as double too and become float only in build.
  double d = 0;         // R4, R8, DATE
  std::u16string text;  // BSTR
};

// One short builder per type, so that a row reads as source, target, language, result and expected
// value. None of them checks the range; build casts to the real width.
Val I1(int64_t v) { return {VT_I1, v, 0, {}}; }
Val UI1(int64_t v) { return {VT_UI1, v, 0, {}}; }
Val I2(int64_t v) { return {VT_I2, v, 0, {}}; }
Val UI2(int64_t v) { return {VT_UI2, v, 0, {}}; }
Val I4(int64_t v) { return {VT_I4, v, 0, {}}; }
Val UI4(int64_t v) { return {VT_UI4, v, 0, {}}; }
Val INT(int64_t v) { return {VT_INT, v, 0, {}}; }
Val UINT(int64_t v) { return {VT_UINT, v, 0, {}}; }
Val R4(double v) { return {VT_R4, 0, v, {}}; }
Val R8(double v) { return {VT_R8, 0, v, {}}; }
Val DT(double v) { return {VT_DATE, 0, v, {}}; }
Val CYv(int64_t v) { return {VT_CY, v, 0, {}}; }
// True is -1, all bits set, as in VARIANT_TRUE, and not 1.
Val BOOL(bool v) { return {VT_BOOL, v ? -1 : 0, 0, {}}; }
Val S(const char16_t* t) { return {VT_BSTR, 0, 0, t}; }
Val EMPTY() { return {VT_EMPTY, 0, 0, {}}; }
Val NUL() { return {VT_NULL, 0, 0, {}}; }
Val I8(int64_t v) { return {VT_I8, v, 0, {}}; }

// Turns a described value into a real VARIANT. Whatever v held before is not released, so it must
// be new or cleared; a BSTR made here belongs to v and has to be cleared by its user.
void build(const Val& x, VARIANT* v) {
  VariantInit(v);
  v->vt = x.vt;
  switch (x.vt) {
    case VT_I1: v->u.cVal = static_cast<int8_t>(x.i); break;
    case VT_UI1: v->u.bVal = static_cast<uint8_t>(x.i); break;
    case VT_I2: v->u.iVal = static_cast<int16_t>(x.i); break;
    case VT_UI2: v->u.uiVal = static_cast<uint16_t>(x.i); break;
    case VT_I4: v->u.lVal = static_cast<int32_t>(x.i); break;
    case VT_INT: v->u.intVal = static_cast<int32_t>(x.i); break;
    case VT_UI4: v->u.ulVal = static_cast<uint32_t>(x.i); break;
    case VT_UINT: v->u.uintVal = static_cast<uint32_t>(x.i); break;
    case VT_I8: v->u.llVal = x.i; break;
    // The only place where R4 values lose precision, so that sources and expected results are
    // rounded in the same way.
    case VT_R4: v->u.fltVal = static_cast<float>(x.d); break;
    case VT_R8: v->u.dblVal = x.d; break;
    case VT_DATE: v->u.date = x.d; break;
    case VT_CY: v->u.cyVal.int64 = x.i; break;
    case VT_BOOL: v->u.boolVal = static_cast<VARIANT_BOOL>(x.i); break;
    // The length is passed explicitly, and an empty text still becomes an allocated string.
    case VT_BSTR: v->u.bstrVal = SysAllocStringLen(x.text.data(), static_cast<uint32_t>(x.text.size())); break;
    // EMPTY and NULL have no payload; the type set above is all they need.
    default: break;
  }
}

// Used only for failure messages. The type number comes first because equal numbers of different
// types would otherwise look the same.
std::string describe(const VARIANT& v) {
  std::string s = "vt " + std::to_string(v.vt) + " ";
  switch (v.vt) {
    // to_string takes the 8-bit value as an int, so it prints a number; streaming it would print a
    // character.
    case VT_I1: return s + std::to_string(v.u.cVal);
    case VT_UI1: return s + std::to_string(v.u.bVal);
    case VT_I2: return s + std::to_string(v.u.iVal);
    case VT_UI2: return s + std::to_string(v.u.uiVal);
    case VT_I4: return s + std::to_string(v.u.lVal);
    case VT_INT: return s + std::to_string(v.u.intVal);
    case VT_UI4: return s + std::to_string(v.u.ulVal);
    case VT_UINT: return s + std::to_string(v.u.uintVal);
    // Nine significant digits tell any two floats apart, as seventeen do for doubles below, so a
    // message shows even a difference in the last bit.
    case VT_R4: { char b[40]; snprintf(b, sizeof b, "%.9g", v.u.fltVal); return s + b; }
    case VT_R8:
    // A date is a double in the same union, so both types are read through dblVal.
    case VT_DATE: { char b[40]; snprintf(b, sizeof b, "%.17g", v.u.dblVal); return s + b; }
    case VT_CY: return s + std::to_string(v.u.cyVal.int64);
    case VT_BOOL: return s + std::to_string(v.u.boolVal);
    case VT_BSTR: return s + "\"" + platform::utf16ToUtf8(bstrText(v.u.bstrVal)) + "\"";
    default: return s;
  }
}

// Compares type and value. Equality is looser than bitwise for floating types, so that NaN matches
// NaN and the two zeros match each other.
bool same(const VARIANT& a, const VARIANT& b) {
  if (a.vt != b.vt) return false;
  switch (a.vt) {
    // The bitwise comparison accepts identical NaNs, which == refuses; == accepts 0 and -0, whose
    // bits differ.
    case VT_R4: return std::memcmp(&a.u.fltVal, &b.u.fltVal, 4) == 0 || a.u.fltVal == b.u.fltVal;
    case VT_R8:
    // Dates are compared without a tolerance, so a date read from text must arrive at exactly the
    // double that the row calculates.
    case VT_DATE: return a.u.dblVal == b.u.dblVal || (std::isnan(a.u.dblVal) && std::isnan(b.u.dblVal));
    // Compared by content, because source, result and expected value each have their own string.
    case VT_BSTR: return bstrText(a.u.bstrVal) == bstrText(b.u.bstrVal);
    case VT_EMPTY:
    case VT_NULL: return true;
    // All eight bytes of the union are compared, so for a narrow type the bytes beyond its value
    // have to match as well.
    default: return std::memcmp(&a.u, &b.u, 8) == 0;
  }
}

// One conversion: source, target type, language and the outcome. A row with an error code needs no
// expected value.
struct ChangeCase {
  Val from;
  VARTYPE to;
  LCID lcid;
  HRESULT hr;
  Val expected;  // when hr is kOk
};

// gtest uses this to print a row, for example: vt 3 5 -> vt 8 lcid 0.
std::ostream& operator<<(std::ostream& os, const ChangeCase& c) {
  VARIANT v;
  build(c.from, &v);
  os << describe(v) << " -> vt " << c.to << " lcid " << c.lcid;
  // Releases the string that build may have allocated for the message.
  VariantClear(&v);
  return os;
}

// Runs one row twice, first into a separate destination and then in place. An ASSERT that fails
// here leaves only this function, so a calling loop goes on with its next row.
void check(const ChangeCase& c) {
  Value src, dst;
  build(c.from, &src.variant());
  HRESULT hr = variantChangeTypeEx(&dst.variant(), &src.variant(), c.lcid, 0, c.to);
  ASSERT_EQ(hr, c.hr) << c << " gave " << describe(dst.variant());
  if (hr != kOk) {
    // The destination started out empty, so any other type here means that a failed change wrote
    // to it.
    EXPECT_EQ(dst.variant().vt, VT_EMPTY) << "destination changed on failure";
    return;
  }
  Value expected;
  build(c.expected, &expected.variant());
  EXPECT_TRUE(same(dst.variant(), expected.variant())) << c << ": got " << describe(dst.variant()) << ", expected " << describe(expected.variant());
  // The same change in place gives the same result.
  Value inPlace;
  build(c.from, &inPlace.variant());
  // Source and destination are the same VARIANT, so the conversion must finish reading the old
  // value, such as the text of a BSTR, before it is released or overwritten.
  ASSERT_EQ(variantChangeTypeEx(&inPlace.variant(), &inPlace.variant(), c.lcid, 0, c.to), kOk);
  EXPECT_TRUE(same(inPlace.variant(), expected.variant())) << c << " in place: got " << describe(inPlace.variant());
}

// Each group of rows has a fixture class of its own only to get its own suite name; the work is
// done by check.
class IntegerPairs : public ::testing::TestWithParam<ChangeCase> {};
TEST_P(IntegerPairs, Change) { check(GetParam()); }

// Integers are never cut or wrapped: a value converts if the target can hold it and overflows
// otherwise. I2(128) does not fit I1, whose maximum is 127, and UI1(200) must not turn into
// I1(-56). INT and UINT have the ranges of I4 and UI4 but are types of their own, so the result
// must carry the type that was asked for.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, IntegerPairs,
    ::testing::Values(
        // Largest and smallest of each type, one beyond each.
        ChangeCase{I2(127), VT_I1, 0, kOk, I1(127)}, ChangeCase{I2(128), VT_I1, 0, kOverflow, {}},
        ChangeCase{I2(-128), VT_I1, 0, kOk, I1(-128)}, ChangeCase{I2(-129), VT_I1, 0, kOverflow, {}},
        ChangeCase{I2(255), VT_UI1, 0, kOk, UI1(255)}, ChangeCase{I2(256), VT_UI1, 0, kOverflow, {}},
        ChangeCase{I2(0), VT_UI1, 0, kOk, UI1(0)}, ChangeCase{I4(32767), VT_I2, 0, kOk, I2(32767)},
        ChangeCase{I4(32768), VT_I2, 0, kOverflow, {}}, ChangeCase{I4(-32768), VT_I2, 0, kOk, I2(-32768)},
        ChangeCase{I4(-32769), VT_I2, 0, kOverflow, {}}, ChangeCase{I4(65535), VT_UI2, 0, kOk, UI2(65535)},
        ChangeCase{I4(65536), VT_UI2, 0, kOverflow, {}},
        ChangeCase{UI4(2147483647), VT_I4, 0, kOk, I4(2147483647)},
        ChangeCase{I4(INT32_MIN), VT_INT, 0, kOk, INT(INT32_MIN)},
        ChangeCase{UI4(4294967295), VT_UINT, 0, kOk, UINT(4294967295)},
        // Negative into unsigned.
        ChangeCase{I1(-1), VT_UI1, 0, kOverflow, {}}, ChangeCase{I2(-1), VT_UI2, 0, kOverflow, {}},
        ChangeCase{I4(-1), VT_UI4, 0, kOverflow, {}}, ChangeCase{INT(-1), VT_UINT, 0, kOverflow, {}},
        ChangeCase{I1(-1), VT_UI4, 0, kOverflow, {}}, ChangeCase{I4(INT32_MIN), VT_UI2, 0, kOverflow, {}},
        // Top bit into signed.
        ChangeCase{UI1(128), VT_I1, 0, kOverflow, {}}, ChangeCase{UI1(200), VT_I1, 0, kOverflow, {}},
        ChangeCase{UI2(32768), VT_I2, 0, kOverflow, {}}, ChangeCase{UI2(65535), VT_I2, 0, kOverflow, {}},
        ChangeCase{UI4(2147483648), VT_I4, 0, kOverflow, {}}, ChangeCase{UINT(4294967295), VT_INT, 0, kOverflow, {}},
        ChangeCase{UI4(4294967295), VT_I4, 0, kOverflow, {}},
        // Widening always fits.
        ChangeCase{I1(-128), VT_I4, 0, kOk, I4(-128)}, ChangeCase{UI2(65535), VT_UI4, 0, kOk, UI4(65535)},
        ChangeCase{UI1(255), VT_I2, 0, kOk, I2(255)}, ChangeCase{UI4(127), VT_I1, 0, kOk, I1(127)}));

// Besides plain rounding these rows cover currency, which is scaled by 10000 before it is rounded.
// 0.03125 becomes 312.5 and goes to the even 312, 0.09375 becomes 937.5 and goes to 938. In the
// other direction the whole remainder counts: -25000 is exactly -2.5 and gives -2, while -25001 is
// just beyond the tie and gives -3.
class FloatingPairs : public ::testing::TestWithParam<ChangeCase> {};
TEST_P(FloatingPairs, Change) { check(GetParam()); }

// NaN and infinity overflow every integer type tried here. Into R4 they differ: NaN passes through
// as NaN, infinity overflows.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Rounding comes before the range check, so a value beyond a limit may still fit. 2147483647.5 is
// a tie that goes to the even 2147483648 and overflows, while -2147483648.5 goes to the even
// -2147483648 and fits. Likewise -0.5 becomes 0 in UI1 but -0.6 becomes -1 and overflows. For
// currency, 922337203685477.5 scales to 9223372036854775000, below the 64-bit limit of
// 9223372036854775807; .625 scales to 9223372036854776250, above it. 16777217 needs 25 bits, so R4
// holds the even neighbour 16777216.
INSTANTIATE_TEST_SUITE_P(
    Rounding, FloatingPairs,
    ::testing::Values(
        // Half to even, then the range.
        ChangeCase{R8(2.5), VT_I4, 0, kOk, I4(2)}, ChangeCase{R8(3.5), VT_I4, 0, kOk, I4(4)},
        ChangeCase{R8(-2.5), VT_I4, 0, kOk, I4(-2)}, ChangeCase{R8(-3.5), VT_I2, 0, kOk, I2(-4)},
        ChangeCase{R8(2.4999999), VT_I4, 0, kOk, I4(2)}, ChangeCase{R8(2.5000001), VT_I4, 0, kOk, I4(3)},
        ChangeCase{R8(2147483647.4), VT_I4, 0, kOk, I4(2147483647)},
        ChangeCase{R8(2147483647.5), VT_I4, 0, kOverflow, {}},
        ChangeCase{R8(-2147483648.5), VT_I4, 0, kOk, I4(INT32_MIN)},
        ChangeCase{R8(-2147483648.6), VT_I4, 0, kOverflow, {}},
        ChangeCase{R8(4294967295.0), VT_UI4, 0, kOk, UI4(4294967295)},
        ChangeCase{R8(4294967295.5), VT_UI4, 0, kOverflow, {}}, ChangeCase{R8(254.5), VT_UI1, 0, kOk, UI1(254)},
        ChangeCase{R8(255.5), VT_UI1, 0, kOverflow, {}}, ChangeCase{R8(-0.5), VT_UI1, 0, kOk, UI1(0)},
        ChangeCase{R8(-0.6), VT_UI1, 0, kOverflow, {}}, ChangeCase{R8(127.5), VT_I1, 0, kOverflow, {}},
        ChangeCase{R8(-128.5), VT_I1, 0, kOk, I1(-128)}, ChangeCase{R8(1e300), VT_I4, 0, kOverflow, {}},
        ChangeCase{R8(-1e300), VT_UINT, 0, kOverflow, {}}, ChangeCase{R8(kNaN), VT_I4, 0, kOverflow, {}},
        ChangeCase{R8(kInf), VT_I2, 0, kOverflow, {}}, ChangeCase{R4(1.5), VT_I4, 0, kOk, I4(2)},
        ChangeCase{R4(65535.5), VT_UI2, 0, kOverflow, {}}, ChangeCase{DT(45418.5), VT_I4, 0, kOk, I4(45418)},
        ChangeCase{DT(45419.5), VT_I4, 0, kOk, I4(45420)},
        // R8 and R4.
        ChangeCase{R8(FLT_MAX), VT_R4, 0, kOk, R4(FLT_MAX)}, ChangeCase{R8(3.5e38), VT_R4, 0, kOverflow, {}},
        ChangeCase{R8(-3.5e38), VT_R4, 0, kOverflow, {}}, ChangeCase{R8(kInf), VT_R4, 0, kOverflow, {}},
        ChangeCase{R8(1e-50), VT_R4, 0, kOk, R4(0)}, ChangeCase{R8(kNaN), VT_R4, 0, kOk, R4(kNaN)},
        ChangeCase{R4(0.1), VT_R8, 0, kOk, R8(static_cast<double>(0.1f))},
        ChangeCase{I4(INT32_MIN), VT_R8, 0, kOk, R8(-2147483648.0)},
        ChangeCase{I4(16777217), VT_R4, 0, kOk, R4(16777216.0)},
        ChangeCase{UI4(4294967295), VT_R8, 0, kOk, R8(4294967295.0)},
        // Currency.
        ChangeCase{CYv(12345), VT_R8, 0, kOk, R8(1.2345)}, ChangeCase{CYv(12345), VT_R4, 0, kOk, R4(1.2345)},
        ChangeCase{CYv(INT64_MAX), VT_R8, 0, kOk, R8(922337203685477.5807)},
        // The double's exact value, rounded once: 0.03125 and 0.09375 are
        // exact ties, the double nearest 0.00025 lies just above one and the
        // one nearest 0.00015 just below.
        ChangeCase{R8(1.23456), VT_CY, 0, kOk, CYv(12346)}, ChangeCase{R8(0.03125), VT_CY, 0, kOk, CYv(312)},
        ChangeCase{R8(0.09375), VT_CY, 0, kOk, CYv(938)}, ChangeCase{R8(-0.03125), VT_CY, 0, kOk, CYv(-312)},
        ChangeCase{R8(0.00025), VT_CY, 0, kOk, CYv(3)}, ChangeCase{R8(0.00015), VT_CY, 0, kOk, CYv(1)},
        ChangeCase{R8(1e-200), VT_CY, 0, kOk, CYv(0)}, ChangeCase{R8(-1.5), VT_CY, 0, kOk, CYv(-15000)},
        ChangeCase{R8(9e14), VT_CY, 0, kOk, CYv(9000000000000000000)},
        ChangeCase{R8(922337203685477.5), VT_CY, 0, kOk, CYv(9223372036854775000)},
        ChangeCase{R8(-922337203685477.5), VT_CY, 0, kOk, CYv(-9223372036854775000)},
        ChangeCase{R8(922337203685477.625), VT_CY, 0, kOverflow, {}},
        ChangeCase{R8(-922337203685477.625), VT_CY, 0, kOverflow, {}},
        ChangeCase{R8(kNaN), VT_CY, 0, kOverflow, {}}, ChangeCase{R8(-kInf), VT_CY, 0, kOverflow, {}},
        ChangeCase{CYv(25000), VT_I4, 0, kOk, I4(2)}, ChangeCase{CYv(35000), VT_I4, 0, kOk, I4(4)},
        ChangeCase{CYv(-25000), VT_I4, 0, kOk, I4(-2)}, ChangeCase{CYv(-25001), VT_I4, 0, kOk, I4(-3)},
        ChangeCase{CYv(-35000), VT_I4, 0, kOk, I4(-4)}, ChangeCase{CYv(14999), VT_I4, 0, kOk, I4(1)},
        ChangeCase{CYv(2555000), VT_UI1, 0, kOverflow, {}}, ChangeCase{CYv(2545000), VT_UI1, 0, kOk, UI1(254)},
        ChangeCase{CYv(INT64_MAX), VT_I4, 0, kOverflow, {}},
        ChangeCase{I4(INT32_MAX), VT_CY, 0, kOk, CYv(21474836470000)},
        ChangeCase{UI4(4294967295), VT_CY, 0, kOk, CYv(42949672950000)},
        ChangeCase{CYv(-10000), VT_DATE, 0, kOk, DT(-1.0)}));

// Holds the pairs with a rule of their own: BOOL, DATE, EMPTY, NULL and the types that cannot be
// converted.
class OtherPairs : public ::testing::TestWithParam<ChangeCase> {};
TEST_P(OtherPairs, Change) { check(GetParam()); }

// BOOL is the exception to the overflow of negative numbers: I4(-1) does not fit UI4, but true
// becomes 4294967295. Into BOOL anything except zero is true, without rounding first, so 1e-300
// and a currency of 0.0001 count. The date limits apply to the day part: -657434.99 is still the
// first day, -657435 is not. A currency of 29584660000 is day 2958466, one too many. An
// unsupported type still converts to itself, as I8 and NULL show.
INSTANTIATE_TEST_SUITE_P(
    BoolDateEmpty, OtherPairs,
    ::testing::Values(
        // BOOL as a number: -1, which is all bits set in an unsigned type.
        ChangeCase{BOOL(true), VT_I4, 0, kOk, I4(-1)}, ChangeCase{BOOL(true), VT_I1, 0, kOk, I1(-1)},
        ChangeCase{BOOL(true), VT_UI1, 0, kOk, UI1(255)}, ChangeCase{BOOL(true), VT_UI2, 0, kOk, UI2(65535)},
        ChangeCase{BOOL(true), VT_UI4, 0, kOk, UI4(4294967295)}, ChangeCase{BOOL(false), VT_UI4, 0, kOk, UI4(0)},
        ChangeCase{BOOL(true), VT_R8, 0, kOk, R8(-1)}, ChangeCase{BOOL(true), VT_CY, 0, kOk, CYv(-10000)},
        ChangeCase{BOOL(true), VT_DATE, 0, kOk, DT(-1)}, ChangeCase{BOOL(false), VT_R4, 0, kOk, R4(0)},
        ChangeCase{I4(5), VT_BOOL, 0, kOk, BOOL(true)}, ChangeCase{UI1(0), VT_BOOL, 0, kOk, BOOL(false)},
        ChangeCase{R8(-0.0), VT_BOOL, 0, kOk, BOOL(false)}, ChangeCase{R8(1e-300), VT_BOOL, 0, kOk, BOOL(true)},
        ChangeCase{CYv(1), VT_BOOL, 0, kOk, BOOL(true)}, ChangeCase{DT(0.0), VT_BOOL, 0, kOk, BOOL(false)},
        // DATE range: years 100 to 9999.
        ChangeCase{R8(-657434.0), VT_DATE, 0, kOk, DT(-657434.0)},
        ChangeCase{R8(-657434.99), VT_DATE, 0, kOk, DT(-657434.99)},
        ChangeCase{R8(-657435.0), VT_DATE, 0, kOverflow, {}},
        ChangeCase{R8(2958465.99), VT_DATE, 0, kOk, DT(2958465.99)},
        ChangeCase{R8(2958466.0), VT_DATE, 0, kOverflow, {}}, ChangeCase{R8(kNaN), VT_DATE, 0, kOverflow, {}},
        ChangeCase{I4(2958465), VT_DATE, 0, kOk, DT(2958465)}, ChangeCase{I4(2958466), VT_DATE, 0, kOverflow, {}},
        ChangeCase{I4(-657435), VT_DATE, 0, kOverflow, {}}, ChangeCase{DT(1.5), VT_R8, 0, kOk, R8(1.5)},
        ChangeCase{DT(-1.25), VT_R4, 0, kOk, R4(-1.25)}, ChangeCase{R4(1.5), VT_DATE, 0, kOk, DT(1.5)},
        ChangeCase{R4(3e6), VT_DATE, 0, kOverflow, {}}, ChangeCase{R4(0.03125), VT_CY, 0, kOk, CYv(312)},
        ChangeCase{R4(-1e30), VT_CY, 0, kOverflow, {}}, ChangeCase{R4(0.0), VT_BOOL, 0, kOk, BOOL(false)},
        ChangeCase{R4(-0.5), VT_BOOL, 0, kOk, BOOL(true)}, ChangeCase{CYv(29584660000), VT_DATE, 0, kOverflow, {}},
        ChangeCase{DT(1.5), VT_CY, 0, kOk, CYv(15000)},
        // EMPTY as a source; NULL and the 64-bit types are no pairs here.
        ChangeCase{EMPTY(), VT_I4, 0, kOk, I4(0)}, ChangeCase{EMPTY(), VT_R8, 0, kOk, R8(0)},
        ChangeCase{EMPTY(), VT_BOOL, 0, kOk, BOOL(false)}, ChangeCase{EMPTY(), VT_BSTR, 0, kOk, S(u"")},
        ChangeCase{EMPTY(), VT_DATE, 0, kOk, DT(0)}, ChangeCase{I4(3), VT_EMPTY, 0, kOk, EMPTY()},
        ChangeCase{NUL(), VT_I4, 0, kMismatch, {}}, ChangeCase{NUL(), VT_BSTR, 0, kMismatch, {}},
        ChangeCase{NUL(), VT_NULL, 0, kOk, NUL()}, ChangeCase{I4(1), VT_NULL, 0, kMismatch, {}},
        ChangeCase{I8(1), VT_I4, 0, kMismatch, {}}, ChangeCase{I4(1), VT_I8, 0, kMismatch, {}},
        ChangeCase{I4(1), VT_UI8, 0, kMismatch, {}}, ChangeCase{I4(1), VT_VARIANT, 0, kMismatch, {}},
        ChangeCase{I4(1), VT_DECIMAL, 0, kMismatch, {}}, ChangeCase{I8(7), VT_I8, 0, kOk, I8(7)}));

// Expected texts depend on the language, so most number formats appear under several ids; 0, 1024
// and 2048 must all behave like 1033 for decimals.
class ToText : public ::testing::TestWithParam<ChangeCase> {};
TEST_P(ToText, Change) { check(GetParam()); }

// 25689 seconds as a fraction of a day, about 0.2973. Added to day 45418 it is 2024-05-06
// 07:08:09; another 0.5 makes it 19:08:09.
const double k070809 = (7 * 3600 + 8 * 60 + 9) / 86400.0;

// The exponent form begins when the number has more digits before the point than the precision:
// 123456789012345 has 15 and stays plain, 1e15 has 16 and becomes 1E+15. Fifteen digits also hide
// the binary error of 0.1 + 0.2. The sign of a negative zero is dropped. A date without a time
// shows only the date and a time on day zero only the time, so DT(0) is midnight and not
// 1899-12-30. Midnight and noon are both 12 on the twelve-hour clock, as AM and PM.
INSTANTIATE_TEST_SUITE_P(
    Texts, ToText,
    ::testing::Values(
        ChangeCase{I4(-5), VT_BSTR, 0, kOk, S(u"-5")}, ChangeCase{I1(-128), VT_BSTR, 0, kOk, S(u"-128")},
        ChangeCase{UI4(4294967295), VT_BSTR, 0, kOk, S(u"4294967295")},
        ChangeCase{INT(INT32_MIN), VT_BSTR, 1031, kOk, S(u"-2147483648")},
        ChangeCase{BOOL(true), VT_BSTR, 0, kOk, S(u"-1")}, ChangeCase{BOOL(false), VT_BSTR, 1031, kOk, S(u"0")},
        // Decimal comma for exactly four languages.
        ChangeCase{R8(1.5), VT_BSTR, 0, kOk, S(u"1.5")}, ChangeCase{R8(1.5), VT_BSTR, 1024, kOk, S(u"1.5")},
        ChangeCase{R8(1.5), VT_BSTR, 2048, kOk, S(u"1.5")}, ChangeCase{R8(1.5), VT_BSTR, 1033, kOk, S(u"1.5")},
        ChangeCase{R8(1.5), VT_BSTR, 1041, kOk, S(u"1.5")}, ChangeCase{R8(1.5), VT_BSTR, 2052, kOk, S(u"1.5")},
        ChangeCase{R8(1.5), VT_BSTR, 1031, kOk, S(u"1,5")}, ChangeCase{R8(1.5), VT_BSTR, 1036, kOk, S(u"1,5")},
        ChangeCase{R8(1.5), VT_BSTR, 1040, kOk, S(u"1,5")}, ChangeCase{R8(1.5), VT_BSTR, 1053, kOk, S(u"1,5")},
        // 15 significant digits, %G's exponent rule.
        ChangeCase{R8(1e20), VT_BSTR, 0, kOk, S(u"1E+20")}, ChangeCase{R8(1e15), VT_BSTR, 0, kOk, S(u"1E+15")},
        ChangeCase{R8(123456789012345.0), VT_BSTR, 0, kOk, S(u"123456789012345")},
        ChangeCase{R8(1234567890123456.0), VT_BSTR, 0, kOk, S(u"1.23456789012346E+15")},
        ChangeCase{R8(0.1 + 0.2), VT_BSTR, 0, kOk, S(u"0.3")},
        ChangeCase{R8(1.0 / 3), VT_BSTR, 0, kOk, S(u"0.333333333333333")},
        ChangeCase{R8(0.0001), VT_BSTR, 0, kOk, S(u"0.0001")}, ChangeCase{R8(0.00001), VT_BSTR, 0, kOk, S(u"1E-05")},
        ChangeCase{R8(-1.5e-20), VT_BSTR, 1031, kOk, S(u"-1,5E-20")}, ChangeCase{R8(-0.0), VT_BSTR, 0, kOk, S(u"0")},
        ChangeCase{R8(100), VT_BSTR, 0, kOk, S(u"100")}, ChangeCase{R8(-DBL_MAX), VT_BSTR, 0, kOk, S(u"-1.79769313486232E+308")},
        // 7 significant digits.
        ChangeCase{R4(3.14159265), VT_BSTR, 0, kOk, S(u"3.141593")},
        ChangeCase{R4(16777216.0), VT_BSTR, 0, kOk, S(u"1.677722E+07")},
        ChangeCase{R4(0.1), VT_BSTR, 0, kOk, S(u"0.1")}, ChangeCase{R4(1e20), VT_BSTR, 0, kOk, S(u"1E+20")},
        ChangeCase{R4(123456.7), VT_BSTR, 1053, kOk, S(u"123456,7")},
        // Currency: up to four decimals, no trailing zeros.
        ChangeCase{CYv(12345), VT_BSTR, 0, kOk, S(u"1.2345")}, ChangeCase{CYv(10000), VT_BSTR, 0, kOk, S(u"1")},
        ChangeCase{CYv(-5000), VT_BSTR, 0, kOk, S(u"-0.5")}, ChangeCase{CYv(15000), VT_BSTR, 1031, kOk, S(u"1,5")},
        ChangeCase{CYv(1), VT_BSTR, 0, kOk, S(u"0.0001")}, ChangeCase{CYv(100), VT_BSTR, 0, kOk, S(u"0.01")},
        ChangeCase{CYv(0), VT_BSTR, 0, kOk, S(u"0")},
        ChangeCase{CYv(INT64_MAX), VT_BSTR, 0, kOk, S(u"922337203685477.5807")},
        ChangeCase{CYv(INT64_MIN), VT_BSTR, 1040, kOk, S(u"-922337203685477,5808")},
        // Dates in each language's order.
        ChangeCase{DT(45418 + k070809), VT_BSTR, 0, kOk, S(u"5/6/2024 7:08:09 AM")},
        ChangeCase{DT(45418 + k070809), VT_BSTR, 2048, kOk, S(u"5/6/2024 7:08:09 AM")},
        ChangeCase{DT(45418 + k070809 + 0.5), VT_BSTR, 1033, kOk, S(u"5/6/2024 7:08:09 PM")},
        ChangeCase{DT(45418 + k070809), VT_BSTR, 1031, kOk, S(u"06.05.2024 07:08:09")},
        ChangeCase{DT(45418 + k070809), VT_BSTR, 1036, kOk, S(u"06/05/2024 07:08:09")},
        ChangeCase{DT(45418 + k070809), VT_BSTR, 1040, kOk, S(u"06/05/2024 07:08:09")},
        ChangeCase{DT(45418 + k070809), VT_BSTR, 1053, kOk, S(u"2024-05-06 07:08:09")},
        ChangeCase{DT(45418 + k070809), VT_BSTR, 1041, kOk, S(u"2024/05/06 7:08:09")},
        ChangeCase{DT(45418 + k070809), VT_BSTR, 2052, kOk, S(u"2024/5/6 7:08:09")},
        ChangeCase{DT(45418), VT_BSTR, 0, kOk, S(u"5/6/2024")},
        ChangeCase{DT(45418.5), VT_BSTR, 0, kOk, S(u"5/6/2024 12:00:00 PM")},
        ChangeCase{DT(k070809), VT_BSTR, 0, kOk, S(u"7:08:09 AM")},
        ChangeCase{DT(0), VT_BSTR, 0, kOk, S(u"12:00:00 AM")}, ChangeCase{DT(0), VT_BSTR, 1031, kOk, S(u"00:00:00")},
        ChangeCase{DT(-1.25), VT_BSTR, 0, kOk, S(u"12/29/1899 6:00:00 AM")},
        ChangeCase{DT(-657434), VT_BSTR, 1031, kOk, S(u"01.01.0100")},
        ChangeCase{DT(2958465.5), VT_BSTR, 1053, kOk, S(u"9999-12-31 12:00:00")},
        ChangeCase{DT(2958466), VT_BSTR, 0, kOverflow, {}}));

// Shared by three tables, for numbers, booleans and dates. Their first macro argument keeps the
// names of the generated tests apart.
class FromText : public ::testing::TestWithParam<ChangeCase> {};
TEST_P(FromText, Change) { check(GetParam()); }

// Text is rounded once, from its decimal digits. 2.50000000000000000001 gives 3, though the
// nearest double is 2.5 and would give 2. "0.00015" is an exact tie of 1.5 currency units and
// gives 2, while the double 0.00015 lies just below it and gives 1. 922337203685477.58074 rounds
// down to the largest currency; .58075 is a tie whose even neighbour is one too large. A huge
// exponent must not decide by itself: "0e999999999999999" is still 0. Spaces around a number are
// allowed, inside it they are not.
INSTANTIATE_TEST_SUITE_P(
    Numbers, FromText,
    ::testing::Values(
        ChangeCase{S(u"  42  "), VT_I4, 0, kOk, I4(42)}, ChangeCase{S(u"\t3\r\n"), VT_I2, 0, kOk, I2(3)},
        ChangeCase{S(u"+7"), VT_I1, 0, kOk, I1(7)}, ChangeCase{S(u"-0"), VT_UI4, 0, kOk, UI4(0)},
        ChangeCase{S(u"007"), VT_UI1, 0, kOk, UI1(7)}, ChangeCase{S(u"1e3"), VT_I4, 0, kOk, I4(1000)},
        ChangeCase{S(u"1.5E1"), VT_I4, 0, kOk, I4(15)}, ChangeCase{S(u"2.5"), VT_I4, 0, kOk, I4(2)},
        ChangeCase{S(u"3.5"), VT_I4, 0, kOk, I4(4)}, ChangeCase{S(u"-2.5"), VT_I4, 0, kOk, I4(-2)},
        ChangeCase{S(u"0.5"), VT_I4, 0, kOk, I4(0)}, ChangeCase{S(u"1.5"), VT_I4, 0, kOk, I4(2)},
        ChangeCase{S(u"2.50000000000000000001"), VT_I4, 0, kOk, I4(3)},
        ChangeCase{S(u"0.0000000000000000000000000000009"), VT_I4, 0, kOk, I4(0)},
        ChangeCase{S(u"-0.4"), VT_UI1, 0, kOk, UI1(0)}, ChangeCase{S(u"-0.5"), VT_UI1, 0, kOk, UI1(0)},
        ChangeCase{S(u"-0.6"), VT_UI1, 0, kOverflow, {}}, ChangeCase{S(u"254.5"), VT_UI1, 0, kOk, UI1(254)},
        ChangeCase{S(u"255.5"), VT_UI1, 0, kOverflow, {}},
        // Boundaries of each type through text.
        ChangeCase{S(u"127"), VT_I1, 0, kOk, I1(127)}, ChangeCase{S(u"128"), VT_I1, 0, kOverflow, {}},
        ChangeCase{S(u"-128"), VT_I1, 0, kOk, I1(-128)}, ChangeCase{S(u"-129"), VT_I1, 0, kOverflow, {}},
        ChangeCase{S(u"255"), VT_UI1, 0, kOk, UI1(255)}, ChangeCase{S(u"256"), VT_UI1, 0, kOverflow, {}},
        ChangeCase{S(u"32767"), VT_I2, 0, kOk, I2(32767)}, ChangeCase{S(u"32768"), VT_I2, 0, kOverflow, {}},
        ChangeCase{S(u"-32768"), VT_I2, 0, kOk, I2(-32768)}, ChangeCase{S(u"-32769"), VT_I2, 0, kOverflow, {}},
        ChangeCase{S(u"65535"), VT_UI2, 0, kOk, UI2(65535)}, ChangeCase{S(u"65536"), VT_UI2, 0, kOverflow, {}},
        ChangeCase{S(u"2147483647"), VT_I4, 0, kOk, I4(INT32_MAX)},
        ChangeCase{S(u"2147483648"), VT_I4, 0, kOverflow, {}},
        ChangeCase{S(u"-2147483648"), VT_INT, 0, kOk, INT(INT32_MIN)},
        ChangeCase{S(u"-2147483649"), VT_I4, 0, kOverflow, {}},
        ChangeCase{S(u"4294967295"), VT_UI4, 0, kOk, UI4(4294967295)},
        ChangeCase{S(u"4294967296"), VT_UINT, 0, kOverflow, {}}, ChangeCase{S(u"-1"), VT_UI4, 0, kOverflow, {}},
        ChangeCase{S(u"-1"), VT_UI1, 0, kOverflow, {}},
        ChangeCase{S(u"99999999999999999999999999"), VT_I4, 0, kOverflow, {}},
        ChangeCase{S(u"1e999999999999999"), VT_I4, 0, kOverflow, {}},
        ChangeCase{S(u"0e999999999999999"), VT_I4, 0, kOk, I4(0)},
        ChangeCase{S(u"1e-999999999999999"), VT_I4, 0, kOk, I4(0)},
        // Nothing else is a number.
        ChangeCase{S(u""), VT_I4, 0, kMismatch, {}}, ChangeCase{S(u"   "), VT_I4, 0, kMismatch, {}},
        ChangeCase{S(u"42x"), VT_I4, 0, kMismatch, {}}, ChangeCase{S(u"x42"), VT_I4, 0, kMismatch, {}},
        ChangeCase{S(u"1 2"), VT_I4, 0, kMismatch, {}}, ChangeCase{S(u"1e"), VT_I4, 0, kMismatch, {}},
        ChangeCase{S(u"1e+"), VT_R8, 0, kMismatch, {}}, ChangeCase{S(u"."), VT_R8, 0, kMismatch, {}},
        ChangeCase{S(u"-"), VT_R8, 0, kMismatch, {}}, ChangeCase{S(u"--1"), VT_I4, 0, kMismatch, {}},
        ChangeCase{S(u"0x10"), VT_I4, 0, kMismatch, {}}, ChangeCase{S(u"1.2.3"), VT_R8, 0, kMismatch, {}},
        ChangeCase{S(u"NaN"), VT_R8, 0, kMismatch, {}}, ChangeCase{S(u"inf"), VT_R8, 0, kMismatch, {}},
        ChangeCase{S(u"\u0661"), VT_I4, 0, kMismatch, {}},
        // The decimal separator is the language's, and only that.
        ChangeCase{S(u"1,5"), VT_R8, 0, kMismatch, {}}, ChangeCase{S(u"1,5"), VT_R8, 2048, kMismatch, {}},
        ChangeCase{S(u"1,5"), VT_R8, 1031, kOk, R8(1.5)}, ChangeCase{S(u"1,5"), VT_R8, 1036, kOk, R8(1.5)},
        ChangeCase{S(u"1,5"), VT_R8, 1040, kOk, R8(1.5)}, ChangeCase{S(u"1,5"), VT_R8, 1053, kOk, R8(1.5)},
        ChangeCase{S(u"1.5"), VT_R8, 1031, kMismatch, {}}, ChangeCase{S(u"1,5"), VT_I4, 1031, kOk, I4(2)},
        ChangeCase{S(u"-1,5E-20"), VT_R8, 1031, kOk, R8(-1.5e-20)},
        // Floating values, correctly rounded.
        ChangeCase{S(u"0.1"), VT_R8, 0, kOk, R8(0.1)}, ChangeCase{S(u".5"), VT_R8, 0, kOk, R8(0.5)},
        ChangeCase{S(u"5."), VT_R8, 0, kOk, R8(5)}, ChangeCase{S(u"1E+20"), VT_R8, 0, kOk, R8(1e20)},
        ChangeCase{S(u"1.7976931348623157e308"), VT_R8, 0, kOk, R8(DBL_MAX)},
        ChangeCase{S(u"1.8e308"), VT_R8, 0, kOverflow, {}}, ChangeCase{S(u"1e400"), VT_R8, 0, kOverflow, {}},
        ChangeCase{S(u"1e-400"), VT_R8, 0, kOk, R8(0)}, ChangeCase{S(u"4.9406564584124654e-324"), VT_R8, 0, kOk,
                                                                     R8(4.9406564584124654e-324)},
        ChangeCase{S(u"0.1"), VT_R4, 0, kOk, R4(0.1f)}, ChangeCase{S(u"3.4028235e38"), VT_R4, 0, kOk, R4(FLT_MAX)},
        ChangeCase{S(u"3.5e38"), VT_R4, 0, kOverflow, {}}, ChangeCase{S(u"1e39"), VT_R4, 0, kOverflow, {}},
        ChangeCase{S(u"-0"), VT_R8, 0, kOk, R8(0)},
        // Currency, half to even at the fourth decimal.
        ChangeCase{S(u"1.23455"), VT_CY, 0, kOk, CYv(12346)}, ChangeCase{S(u"1.23445"), VT_CY, 0, kOk, CYv(12344)},
        ChangeCase{S(u"1.234450001"), VT_CY, 0, kOk, CYv(12345)},
        ChangeCase{S(u"-1.23455"), VT_CY, 0, kOk, CYv(-12346)}, ChangeCase{S(u"0.00005"), VT_CY, 0, kOk, CYv(0)},
        ChangeCase{S(u"0.00015"), VT_CY, 0, kOk, CYv(2)}, ChangeCase{S(u"1,5"), VT_CY, 1031, kOk, CYv(15000)},
        ChangeCase{S(u"922337203685477.5807"), VT_CY, 0, kOk, CYv(INT64_MAX)},
        ChangeCase{S(u"922337203685477.58074"), VT_CY, 0, kOk, CYv(INT64_MAX)},
        ChangeCase{S(u"922337203685477.58075"), VT_CY, 0, kOverflow, {}},
        ChangeCase{S(u"922337203685477.5808"), VT_CY, 0, kOverflow, {}},
        ChangeCase{S(u"-922337203685477.5808"), VT_CY, 0, kOk, CYv(INT64_MIN)},
        ChangeCase{S(u"-922337203685477.5809"), VT_CY, 0, kOverflow, {}},
        ChangeCase{S(u"1e15"), VT_CY, 0, kOverflow, {}}, ChangeCase{S(u"12e-1"), VT_CY, 0, kOk, CYv(12000)}));

// The text may be a number in the language's format or one of the words true and false, in any
// case and whatever the language. Numbers are tested against zero without rounding, so "0.001" is
// true. "0,0" is a number only where the comma is the decimal separator. Empty text is a mismatch,
// not false.
INSTANTIATE_TEST_SUITE_P(
    Booleans, FromText,
    ::testing::Values(ChangeCase{S(u"0"), VT_BOOL, 0, kOk, BOOL(false)},
                      ChangeCase{S(u"1"), VT_BOOL, 0, kOk, BOOL(true)},
                      ChangeCase{S(u"-1"), VT_BOOL, 0, kOk, BOOL(true)},
                      ChangeCase{S(u"0.0"), VT_BOOL, 0, kOk, BOOL(false)},
                      ChangeCase{S(u"0.001"), VT_BOOL, 0, kOk, BOOL(true)},
                      ChangeCase{S(u"0,0"), VT_BOOL, 1031, kOk, BOOL(false)},
                      ChangeCase{S(u"0,0"), VT_BOOL, 0, kMismatch, {}},
                      ChangeCase{S(u"  TRUE "), VT_BOOL, 0, kOk, BOOL(true)},
                      ChangeCase{S(u"tRuE"), VT_BOOL, 1031, kOk, BOOL(true)},
                      ChangeCase{S(u"False"), VT_BOOL, 0, kOk, BOOL(false)},
                      ChangeCase{S(u"yes"), VT_BOOL, 0, kMismatch, {}},
                      ChangeCase{S(u"truex"), VT_BOOL, 0, kMismatch, {}},
                      ChangeCase{S(u"tru"), VT_BOOL, 0, kMismatch, {}},
                      ChangeCase{S(u""), VT_BOOL, 0, kMismatch, {}}));

// Time of day as a fraction of a day: sec(7, 8) is 25680 / 86400, about 0.2972.
double sec(int h, int m, int s = 0) { return (h * 3600 + m * 60 + s) / 86400.0; }

// Dates that begin with a four-digit year are read under each language tried here; the others
// follow the language's order. "06/05/2024" is 5 June for 0, day 45448, but 6 May for 1036 and
// 1040. Two-digit years are split between centuries: 24 is 2024, while 30 is 1930, day 11084.
// Fractions of a second are kept. A plain number such as "45418" is no date, although the same
// number as I4 would convert. A date before the year 100 is a mismatch here, not an overflow.
INSTANTIATE_TEST_SUITE_P(
    Dates, FromText,
    ::testing::Values(
        ChangeCase{S(u"2024-05-06"), VT_DATE, 0, kOk, DT(45418)},
        ChangeCase{S(u"2024/05/06 07:08"), VT_DATE, 0, kOk, DT(45418 + sec(7, 8))},
        ChangeCase{S(u"2024-05-06 07:08"), VT_DATE, 1031, kOk, DT(45418 + sec(7, 8))},
        ChangeCase{S(u"2024-05-06T07:08:09"), VT_DATE, 0, kOk, DT(45418 + k070809)},
        ChangeCase{S(u"2024-05-06T07:08:09.5"), VT_DATE, 0, kOk, DT(45418 + k070809 + 0.5 / 86400)},
        ChangeCase{S(u" 5/6/2024 7:08:09 AM "), VT_DATE, 0, kOk, DT(45418 + k070809)},
        ChangeCase{S(u"5/6/2024 7:08:09 pm"), VT_DATE, 2048, kOk, DT(45418 + k070809 + 0.5)},
        ChangeCase{S(u"5/6/2024 12:00 AM"), VT_DATE, 0, kOk, DT(45418)},
        ChangeCase{S(u"5/6/2024 12:00 PM"), VT_DATE, 0, kOk, DT(45418.5)},
        ChangeCase{S(u"06.05.2024 07:08:09"), VT_DATE, 1031, kOk, DT(45418 + k070809)},
        ChangeCase{S(u"6.5.2024"), VT_DATE, 1031, kOk, DT(45418)},
        ChangeCase{S(u"06/05/2024"), VT_DATE, 1036, kOk, DT(45418)},
        ChangeCase{S(u"06/05/2024"), VT_DATE, 1040, kOk, DT(45418)},
        ChangeCase{S(u"06/05/2024"), VT_DATE, 0, kOk, DT(45418 + 30)},  // June 5th
        ChangeCase{S(u"5/6/24"), VT_DATE, 0, kOk, DT(45418)},
        ChangeCase{S(u"5/6/30"), VT_DATE, 0, kOk, DT(11084)},
        ChangeCase{S(u"7:08"), VT_DATE, 0, kOk, DT(sec(7, 8))},
        ChangeCase{S(u"12:30 AM"), VT_DATE, 0, kOk, DT(sec(0, 30))},
        ChangeCase{S(u"1899-12-29 06:00"), VT_DATE, 0, kOk, DT(-1.25)},
        ChangeCase{S(u"9999-12-31 23:59:59"), VT_DATE, 0, kOk, DT(2958465 + 86399.0 / 86400)},
        ChangeCase{S(u"0100-01-01"), VT_DATE, 0, kOk, DT(-657434)},
        ChangeCase{S(u"0099-12-31"), VT_DATE, 0, kMismatch, {}},
        ChangeCase{S(u"2024-02-30"), VT_DATE, 0, kMismatch, {}},
        ChangeCase{S(u"13/1/2024"), VT_DATE, 0, kMismatch, {}},
        ChangeCase{S(u"06.05.2024"), VT_DATE, 0, kMismatch, {}},
        ChangeCase{S(u"5/6/2024"), VT_DATE, 1053, kMismatch, {}},
        ChangeCase{S(u"13:00 PM"), VT_DATE, 0, kMismatch, {}}, ChangeCase{S(u"25:00"), VT_DATE, 0, kMismatch, {}},
        ChangeCase{S(u"7:60"), VT_DATE, 0, kMismatch, {}},
        ChangeCase{S(u"2024-05-06T07:08:09Z"), VT_DATE, 0, kMismatch, {}},
        ChangeCase{S(u"2024-05-06T"), VT_DATE, 0, kMismatch, {}},
        ChangeCase{S(u"2024-05-06 x"), VT_DATE, 0, kMismatch, {}},
        ChangeCase{S(u"45418"), VT_DATE, 0, kMismatch, {}}, ChangeCase{S(u""), VT_DATE, 0, kMismatch, {}},
        ChangeCase{S(u"20240-05-06"), VT_DATE, 0, kMismatch, {}}));

// Every integer source type into every integer target type, with values at
// and around each type's limits: succeeds exactly when the value fits.
TEST(VariantChangeIntegers, EverySourceIntoEveryTarget) {
  struct T {
    VARTYPE vt;
    // Smallest and largest value of the type, both included.
    int64_t low, high;
  };
  const T types[] = {{VT_I1, INT8_MIN, INT8_MAX},   {VT_UI1, 0, UINT8_MAX},  {VT_I2, INT16_MIN, INT16_MAX},
                     {VT_UI2, 0, UINT16_MAX},       {VT_I4, INT32_MIN, INT32_MAX}, {VT_UI4, 0, UINT32_MAX},
                     {VT_INT, INT32_MIN, INT32_MAX}, {VT_UINT, 0, UINT32_MAX}};
  std::vector<int64_t> values;
  for (const T& t : types) {
    for (int64_t edge : {t.low, t.high}) {
      // Two values to each side of a limit. int64_t holds all of them, as the widest type here has
      // 32 bits.
      for (int64_t delta = -2; delta <= 2; ++delta) values.push_back(edge + delta);
    }
  }
  values.push_back(0);
  for (const T& from : types) {
    for (const T& to : types) {
      for (int64_t x : values) {
        // A value that the source type cannot hold would be wrapped by the cast in build and test
        // a different number, so it is skipped.
        if (x < from.low || x > from.high) continue;
        Val v{from.vt, x, 0, {}};
        // For example 128 from UI1 into I1: 128 is greater than 127, so overflow is expected; into
        // I2 it fits.
        bool fits = x >= to.low && x <= to.high;
        // Built even when the value does not fit; check ignores it for a row that expects an
        // error.
        Val expected{to.vt, x, 0, {}};
        check(ChangeCase{v, to.vt, 0, fits ? kOk : kOverflow, expected});
        // And through text in both directions.
        std::string digits = std::to_string(x);
        // The digits and the minus sign are ASCII, so copying them one by one gives valid UTF-16.
        // Integers have no decimal separator, so the language must not change the text.
        check(ChangeCase{v, VT_BSTR, 1031, kOk, {VT_BSTR, 0, 0, std::u16string(digits.begin(), digits.end())}});
      }
    }
  }
}

TEST(VariantChangeIntegers, EveryI2ValueThroughText) {
  // The counter is wider than I2 because a 16-bit one could never exceed INT16_MAX and the loop
  // would not end.
  for (int32_t x = INT16_MIN; x <= INT16_MAX; ++x) {
    Value v, text, back;
    v.variant().vt = VT_I2;
    v.variant().u.iVal = static_cast<int16_t>(x);
    ASSERT_EQ(variantChangeTypeEx(&text.variant(), &v.variant(), 0, 0, VT_BSTR), kOk);
    ASSERT_EQ(variantChangeTypeEx(&back.variant(), &text.variant(), 0, 0, VT_I2), kOk);
    ASSERT_EQ(back.variant().u.iVal, x);
    // The text is read a second time as an unsigned number, where the sign alone must cause the
    // overflow. The destination still holds the I2 result from above.
    HRESULT toUnsigned = variantChangeTypeEx(&back.variant(), &text.variant(), 0, 0, VT_UI2);
    ASSERT_EQ(toUnsigned, x < 0 ? kOverflow : kOk) << x;
  }
}

TEST(VariantChangeTexts, FloatingTextsReadBackToTheSameText) {
  // The fixed seed makes each run draw the same numbers, so a failure can be repeated.
  std::mt19937_64 random(20240506);
  for (LCID lcid : {0, 1031, 1036, 1053}) {
    for (int n = 0; n < 20000; ++n) {
      // Random bits instead of a random number in a range: the exponents are spread over the whole
      // scale, so tiny and huge values turn up as often as ordinary ones.
      uint64_t bits = random();
      double d;
      // memcpy reads the bits as a double without breaking the aliasing rules.
      std::memcpy(&d, &bits, sizeof d);
      // Some bit patterns are NaN or infinity, for which there is no readable text.
      if (!std::isfinite(d)) continue;
      for (VARTYPE vt : {VT_R8, VT_R4}) {
        // Beyond the range of float, where the cast in build would have no defined result.
        if (vt == VT_R4 && std::fabs(d) > FLT_MAX) continue;
        Val from = vt == VT_R8 ? R8(d) : R4(d);
        Value v, text, back, text2;
        build(from, &v.variant());
        ASSERT_EQ(variantChangeTypeEx(&text.variant(), &v.variant(), lcid, 0, VT_BSTR), kOk);
        ASSERT_EQ(variantChangeTypeEx(&back.variant(), &text.variant(), lcid, 0, vt), kOk) << platform::utf16ToUtf8(bstrText(text.variant().u.bstrVal));
        ASSERT_EQ(variantChangeTypeEx(&text2.variant(), &back.variant(), lcid, 0, VT_BSTR), kOk);
        // The texts are compared, not the values, because 15 or 7 digits do not identify each
        // double or float: 0.1 + 0.2 is written as 0.3 and reads back as 0.3. The number read back
        // is at least as close to the text as the original, so it is written in the same way.
        ASSERT_EQ(bstrText(text.variant().u.bstrVal), bstrText(text2.variant().u.bstrVal));
      }
    }
  }
}

TEST(VariantChangeTexts, CurrencyThroughTextIsExact) {
  std::mt19937_64 random(5);
  // Values around the decimal point, such as 0.9999, 1 and -1.0001, and both ends of the 64-bit
  // range.
  std::vector<int64_t> values = {0, 1, -1, 9999, 10000, -10001, INT64_MAX, INT64_MIN, INT64_MAX - 1, INT64_MIN + 1};
  // The shift by 0 to 59 bits varies the size from full width down to a few units, so short
  // fractions are tried as often as long numbers.
  for (int n = 0; n < 20000; ++n) values.push_back(static_cast<int64_t>(random()) >> (n % 60));
  for (LCID lcid : {0, 1031}) {
    for (int64_t cy : values) {
      Value v, text, back;
      v.variant().vt = VT_CY;
      v.variant().u.cyVal.int64 = cy;
      ASSERT_EQ(variantChangeTypeEx(&text.variant(), &v.variant(), lcid, 0, VT_BSTR), kOk);
      ASSERT_EQ(variantChangeTypeEx(&back.variant(), &text.variant(), lcid, 0, VT_CY), kOk);
      // Exact, unlike the floating types: four decimals write out a currency completely, so no
      // unit may be lost.
      ASSERT_EQ(back.variant().u.cyVal.int64, cy) << platform::utf16ToUtf8(bstrText(text.variant().u.bstrVal));
    }
  }
}

TEST(VariantChangeTexts, DatesThroughTextInEveryLanguage) {
  for (LCID lcid : {0, 1024, 2048, 1033, 1031, 1036, 1040, 1041, 1053, 2052}) {
    // The first and last valid days, one day far below zero, an ordinary one and those next to
    // zero, where the date part of the text disappears and the direction of counting changes.
    for (double day : {-657434.0, -109205.0, -2.0, -1.0, 0.0, 1.0, 45418.0, 2958465.0}) {
      // Besides midnight and the last second these include 43199 and 43200, the step from 11:59:59
      // AM to 12:00:00 PM, and 13:05:09, which needs both the PM and a leading zero.
      for (int seconds : {0, 1, 3600 * 7 + 8 * 60 + 9, 43199, 43200, 46800 + 5 * 60 + 9, 86399}) {
        // Below zero the time is subtracted, because its magnitude is what counts: day -1 at noon
        // is -1.5, not -0.5.
        double date = day < 0 ? day - seconds / 86400.0 : day + seconds / 86400.0;
        Value v, text, back;
        v.variant().vt = VT_DATE;
        v.variant().u.date = date;
        ASSERT_EQ(variantChangeTypeEx(&text.variant(), &v.variant(), lcid, 0, VT_BSTR), kOk);
        ASSERT_EQ(variantChangeTypeEx(&back.variant(), &text.variant(), lcid, 0, VT_DATE), kOk)
            << lcid << " " << platform::utf16ToUtf8(bstrText(text.variant().u.bstrVal));
        // The tolerance is about 0.09 ms. It forgives the last bits of the fraction but not a
        // wrong second, which would be about 0.0000116 of a day.
        EXPECT_NEAR(back.variant().u.date, date, 1e-9) << lcid << " " << platform::utf16ToUtf8(bstrText(text.variant().u.bstrVal));
      }
    }
  }
}

TEST(VariantChangeFlags, AlphaBool) {
  Value v, out;
  v.variant().vt = VT_BOOL;
  v.variant().u.boolVal = VARIANT_TRUE;
  // With the flag the word is written; with flags of 0, as in the tables, true becomes "-1".
  ASSERT_EQ(variantChangeTypeEx(&out.variant(), &v.variant(), 0, platform::kVariantAlphaBool, VT_BSTR), kOk);
  EXPECT_EQ(bstrText(out.variant().u.bstrVal), u"True");
}

TEST(VariantChangeArrays, OnlyTheSameTypeIsCopied) {
  Value a, out;
  a.variant().vt = VT_ARRAY | VT_BSTR;
  // An array's type is its element type combined with VT_ARRAY, and the value is a pointer to the
  // array.
  a.variant().u.parray = bstrArray({u"x"});
  // Elements are not converted, so another element type is a mismatch even though a BSTR alone
  // could be read as a number.
  EXPECT_EQ(variantChangeTypeEx(&out.variant(), &a.variant(), 0, 0, VT_ARRAY | VT_I4), kMismatch);
  EXPECT_EQ(variantChangeTypeEx(&out.variant(), &a.variant(), 0, 0, VT_BSTR), kMismatch);
  ASSERT_EQ(variantChangeTypeEx(&out.variant(), &a.variant(), 0, 0, VT_ARRAY | VT_BSTR), kOk);
  // The copy must be an array of its own; a shared pointer would leave two VARIANTs owning the
  // same memory.
  EXPECT_NE(out.variant().u.parray, a.variant().u.parray);
  // The data of the array is a row of BSTR pointers, so the copied text is its first element.
  EXPECT_EQ(bstrText(static_cast<BSTR*>(out.variant().u.parray->pvData)[0]), u"x");
}

TEST(VariantChangeFailures, DestinationKeepsItsValue) {
  Value src, dst;
  // 300 is a valid number but above the 255 of UI1, so the change fails only after the text has
  // been read.
  setBstr(&src.variant(), u"300");
  setBstr(&dst.variant(), u"keep");
  EXPECT_EQ(variantChangeTypeEx(&dst.variant(), &src.variant(), 0, 0, VT_UI1), kOverflow);
  // check starts with an empty destination; here it owns a string, which a failed change must
  // neither release nor replace.
  EXPECT_EQ(bstrText(dst.variant().u.bstrVal), u"keep");
  // In place the source is the destination as well, so it too must survive the failure with its
  // text intact.
  EXPECT_EQ(variantChangeTypeEx(&src.variant(), &src.variant(), 0, 0, VT_UI1), kOverflow);
  EXPECT_EQ(bstrText(src.variant().u.bstrVal), u"300");
  // A null on either side is reported as an invalid argument, not as a mismatch.
  EXPECT_EQ(variantChangeTypeEx(nullptr, &src.variant(), 0, 0, VT_I4), OCT_E_INVALIDARG);
  EXPECT_EQ(variantChangeTypeEx(&dst.variant(), nullptr, 0, 0, VT_I4), OCT_E_INVALIDARG);
}

}  // namespace
}  // namespace talvik::test
