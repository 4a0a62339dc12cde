// config/value_text.h - a VARIANT as the text a statement shows for it:
// numbers by fixed formats, booleans by the bool option, floating-point and
// currency values by the locale-aware type change, dates by a layout chosen
// by language, one-dimensional arrays element by element.  Never fails: a
// type it does not know becomes a text naming the type.
#ifndef TALVIK_CONFIG_VALUE_TEXT_H_
#define TALVIK_CONFIG_VALUE_TEXT_H_

#include <cstdint>
#include <string>

#include "talvik/host_api.h"
#include "toolkit/gw_cmn_string.h"

namespace talvik {

// Builds the text in out and returns out's text.
const char16_t* valueText(GWCmnString& out, const VARIANT* value, int32_t languageId, int32_t withMilliseconds,
                          int32_t boolOption);

// A VARIANT as the text a statement is to hold for it, where valueText's
// text would not read back as the value: R4 and R8 with the fewest digits
// that read back to the same float or double, always with a decimal point
// ("0.30000000000000004", "16777216", "1.7976931348623157e+308"), a
// VT_DECIMAL as its exact decimal digits, arrays with those element texts;
// every other value as valueText writes it.  Answers false, with why in
// words, for a value that has no faithful text: VT_ERROR, VT_NULL and
// VT_EMPTY (written as NULL by the caller where it stands in code), a NaN
// or infinite number, a date that is not finite or outside the years 100 to
// 9999, a decimal whose scale is beyond 28, interface pointers, by-reference
// values and arrays of types valueText does not list or holding such an
// element.
bool sqlValueText(std::u16string& out, std::u16string& why, const VARIANT& value, int32_t languageId,
                  int32_t withMilliseconds, int32_t boolOption);

// The fewest decimal digits that read back to the same value, with a
// decimal point or an exponent (never locale-dependent).  Only for finite
// values.
std::u16string roundTripText(double value);
std::u16string roundTripText(float value);

// Whether an OLE date is finite and within the years 100 to 9999.
bool writableDate(double date);

}  // namespace talvik

#endif  // TALVIK_CONFIG_VALUE_TEXT_H_
