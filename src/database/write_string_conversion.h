// database/write_string_conversion.h - a text turned into a VARIANT of an
// item's type: a scalar, or a one-dimensional array whose elements a
// separator divides.  Column extraction uses it for array items and bit
// columns.
//
// Numbers are read the same whatever the host's process locale: integers
// with automatic base ("0x1F" is 31, "010" is 8), doubles always with the
// decimal point.  A text that is not a number reads as 0 up to the first
// character that does not fit.  The value read is then changed to the target
// type with the system default locale (2048), so a value outside the
// target's range fails.
//
// Trace lines go to the host's trace callback with the given handle as their
// context.
#ifndef TALVIK_DATABASE_WRITE_STRING_CONVERSION_H_
#define TALVIK_DATABASE_WRITE_STRING_CONVERSION_H_

#include <cstdint>

#include "talvik/host_api.h"

namespace talvik {

class ConfigDbTask;

// Converts text (null is the empty text) to type into out, an initialised
// VARIANT whose old value is cleared.
//
// Scalar type: the text is read as VT_UI4 (VT_UI1, VT_UI2, VT_UI4,
// VT_UINT), VT_I4 (VT_I1, VT_I2, VT_I4, VT_INT), VT_R8 (VT_R4, VT_R8), VT_I8
// or VT_UI8, every other type as VT_BSTR, then changed to type.
//
// Array type (VT_ARRAY with the element type): the text is divided at each
// character that belongs to separator (null or empty: result 0, out left as
// it was); after a hit the search goes on as many characters further as
// separator has.  Characters after the last hit make the last element, so
// "1;2;3" gives three elements, "1;2;" two and "" an empty array.  out
// becomes a zero-based array of the element type, each element stored by
// putArrayElement (which reads number elements whole, unlike a scalar); the
// first failing element ends the conversion (out then holds the array with
// the elements before it).
//
// 1 converted; 0 failed, traced at level 0 with a line that begins
// "convertWriteStringToVariant: cannot convert string to specified type: "
// and carries the error code.  On a failed scalar change out is left holding
// the intermediate value read from the text.
int32_t convertWriteStringToVariant(uint32_t taskHandle, ConfigDbTask& task, const char16_t* text, VARTYPE type,
                                    const char16_t* separator, VARIANT* out);

// Stores the element text at index of array (a VARIANT of type VT_ARRAY
// combined with the element type, holding a one-dimensional array).  Unlike
// a scalar, a number element is read whole (database/number_value.h): an
// integer element is an integer with the automatic base ("0x1F", "010") or
// a decimal number whose integer part is taken, a real element a decimal
// number; a text that is no number ("abc", "1x", "") or a value outside the
// element type's range fails.  VT_DATE elements are read with the task's
// date and time formatter and stored through setDateValue (a text that does
// not fit the mask traces "Talvik - ConnectionManager: Failed to convert
// String to DateTime." at level 0); every other element type goes through
// the type change from its text.  1 stored; 0 when the text does not convert
// to the element type, the date fails, or the index is outside the array.
int32_t putArrayElement(uint32_t traceHandle, ConfigDbTask& task, VARIANT* array, int32_t index, const char16_t* text);

}  // namespace talvik

#endif  // TALVIK_DATABASE_WRITE_STRING_CONVERSION_H_
