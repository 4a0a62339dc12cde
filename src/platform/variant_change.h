// platform/variant_change.h - the platform's locale-aware type change of a
// VARIANT, the equivalent of the automation library's VariantChangeTypeEx
// for the value kinds this system uses: the signed and unsigned integers of
// 8 to 32 bits (VT_INT and VT_UINT as 32-bit), VT_R4, VT_R8, VT_CY, VT_BOOL,
// VT_DATE and VT_BSTR, in every direction; VT_EMPTY as a source (0, false,
// the empty text, day 0).  Pairs with VT_I8 or VT_UI8 are the toolkit's own
// and fail here with a type mismatch, as do arrays unless the type stays.
//
// Language: 1031, 1036, 1040 and 1053 write and read numbers with a decimal
// comma, every other identifier with a decimal point.  Numbers to text: R4
// with up to 7 significant digits, R8 with up to 15, CY with up to 4
// decimals, no trailing zeros, an exponent written as "1E+20".  Text to
// number: surrounding blanks, an optional sign, digits with one decimal
// separator, an optional exponent; anything else is 0x80020005.  Floating
// and currency values become integers rounded half to even; text becomes CY
// rounded half to even at the fourth decimal.  A value outside the target's
// range is 0x8002000A.
//
// Text to BOOL: a number ("0" false, any other true) or "true"/"false" in any
// letter case.  Text to DATE: "yyyy-mm-dd" or "yyyy/mm/dd" (also with "T"
// before the time), and the language's own order: m/d/yyyy by default,
// d.m.yyyy for 1031, d/m/yyyy for 1036 and 1040; each with an optional time
// "h:mm[:ss]" and AM/PM; or a time alone (day 0).  DATE to text: the
// language's date and time (m/d/yyyy h:mm:ss AM by default); the time is
// left out at midnight, the date on day 0.
#ifndef TALVIK_PLATFORM_VARIANT_CHANGE_H_
#define TALVIK_PLATFORM_VARIANT_CHANGE_H_

#include <cstdint>

#include "talvik/host_api.h"

namespace talvik::platform {

// VARIANT_ALPHABOOL: BOOL becomes "True"/"False" instead of "-1"/"0".
constexpr uint16_t kVariantAlphaBool = 0x02;

// Changes src to type vt into dest (an initialised VARIANT, which may be src
// itself).  On success dest's old value is cleared and replaced; on failure
// dest is unchanged.
HRESULT variantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, uint16_t flags, VARTYPE vt);

// True for the languages that write a decimal comma.
bool usesDecimalComma(LCID lcid);

// The integer kinds a VARIANT holds, 8 to 64 bits (VT_INT and VT_UINT as
// 32-bit), loaded and stored through one wide type, so that a change between
// any two of them, the toolkit's 64-bit pairs included, is one range check.
bool isIntegerVarType(VARTYPE vt);
// The lowest and highest value of integer type vt.
void integerVarTypeRange(VARTYPE vt, __int128* low, __int128* high);
// The value of v, which holds one of the integer types.
__int128 loadIntegerValue(const VARIANT& v);
// Stores x into out as integer type vt; 0x8002000A, out unchanged, when x is
// outside vt's range.
HRESULT storeIntegerValue(VARIANT* out, VARTYPE vt, __int128 x);
// Stores d rounded half to even into out as integer type vt; 0x8002000A,
// out unchanged, when it is not finite or outside vt's range.
HRESULT storeRoundedInteger(VARIANT* out, VARTYPE vt, double d);
// A currency value (ten-thousandths) as a whole number, half to even.
int64_t currencyToInteger(int64_t cy);

}  // namespace talvik::platform

#endif  // TALVIK_PLATFORM_VARIANT_CHANGE_H_
