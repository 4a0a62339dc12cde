// database/number_value.h - a number read from a result column stored into
// an item of an integer or boolean type only when the item's type holds it,
// and the number texts that columns and array elements carry.
//
// The drivers answer SQL_SUCCESS for a value that does not fit the C type
// they were asked for and hand over what is left of it: BIGINT 5000000000
// read as a 32-bit integer is 705032704, 300 read as a signed byte is 44,
// -1 read as an unsigned byte 255, the text "abc" read as a double 0.  So a
// column for such an item is read wide (a 64-bit integer, a double or the
// column's text) and the value is narrowed here, where a value out of the
// item's range is refused instead of cut.
//
// Number texts are decimal: blanks, an optional sign, digits with an
// optional fraction (at least one digit on either side of the point), an
// optional exponent, blanks ("  -12.5E+2 " is -1250).  Blanks are spaces
// and TABs, as CHAR(n) columns pad their values.  Nothing else is a number:
// no hexadecimal, no thousands separators, no "inf" or "nan", no empty
// text.  Array elements of integer types also take the automatic base of
// the C readers ("0x1F" is 31, "010" is 8) before the decimal form.
//
// Nothing here traces: a value that does not fit answers false, and the
// caller reports the column (or the element) as not converted.
#ifndef TALVIK_DATABASE_NUMBER_VALUE_H_
#define TALVIK_DATABASE_NUMBER_VALUE_H_

#include <cstdint>
#include <string_view>

#include "talvik/host_api.h"

namespace talvik {

// A number on its way into an integer or boolean item: its integer part
// (truncated toward zero, as the drivers convert a fraction for an integer
// C type) as sign and magnitude, and whether the number itself is zero
// (a boolean is true for 0.5 although its integer part is 0).
struct IntegerValue {
  bool negative = false;
  uint64_t magnitude = 0;
  // The integer part is 2^64 or more (magnitude is then meaningless).
  bool tooLarge = false;
  bool nonZero = false;
  // false for a double that is no number (NaN), which no item holds.
  bool isNumber = true;

  static IntegerValue ofSigned(int64_t value);
  static IntegerValue ofUnsigned(uint64_t value);
  // Infinity comes out tooLarge, NaN as no number.
  static IntegerValue ofDouble(double value);
};

// Whether the type is one that storeInteger serves: VT_I1, VT_UI1, VT_I2,
// VT_UI2, VT_I4, VT_UI4, VT_INT, VT_UINT, VT_I8, VT_UI8 and VT_BOOL.
bool isIntegerItemType(VARTYPE type);

// Stores the number into value as type (one of isIntegerItemType), VT_BOOL
// as -1 for any number other than 0 and 0 for 0.  false, with value left as
// it was, when the integer part is outside the type's range.
bool storeInteger(VARIANT* value, VARTYPE type, const IntegerValue& number);

// A decimal number text (see above) as an IntegerValue.  false when the text
// is not a number.
bool readDecimalInteger(std::u16string_view text, IntegerValue* number);

// Whether a decimal number text (see above) is an integer: no point, no
// exponent.
bool isIntegerText(std::u16string_view text);

// A decimal number text as a double, read with the decimal point whatever
// the process locale.  false when the text is not a number, or its value is
// beyond the range of a double.
bool readDecimalDouble(std::u16string_view text, double* number);

// An integer text with the automatic base of the C readers: blanks, an
// optional sign, "0x" or "0X" and hexadecimal digits, or "0" and octal
// digits, or decimal digits, blanks.  false when the text is not such an
// integer.
bool readBasedInteger(std::u16string_view text, IntegerValue* number);

}  // namespace talvik

#endif  // TALVIK_DATABASE_NUMBER_VALUE_H_
