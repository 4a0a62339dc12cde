// host_values.h - the item types a project names, and VARIANT values as the
// host shows, compares and reads them.
//
// Type names: i1 i2 i4 i8 ui1 ui2 ui4 ui8 int uint r4 r8 cy date bool text,
// each also as a one-dimensional array with "[]" after it ("r8[]").
#ifndef TALVIK_HOST_HOST_VALUES_H_
#define TALVIK_HOST_HOST_VALUES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "talvik/host_api.h"

namespace talvik::host {

// The VARIANT type of a type name (VT_ARRAY set for "...[]"), or nothing.
std::optional<VARTYPE> itemTypeOf(std::string_view name);
// The type name of a VARIANT type; "type N" for one no project can name.
std::string itemTypeName(VARTYPE type);
// Every type name, for messages: "i1 i2 ... text".
std::string itemTypeNames();

// The value of an initialised VARIANT as a person reads it: 52.5, true,
// "text", 2024-05-01 08:00:00, [1, 2, 3]; EMPTY for no value.
std::string valueText(const VARIANT& value);

// OPC quality as a person reads it: "GOOD", "BAD (comm failure)",
// "UNCERTAIN", with the code when it is not one of the plain three.
std::string qualityName(uint16_t quality);

// Equal type and equal contents (texts and arrays element by element).
bool sameValue(const VARIANT& a, const VARIANT& b);

// The value as a number for conditions: numbers, dates and booleans (true
// is 1); nothing for texts, arrays and empty values.
std::optional<double> numericValue(const VARIANT& value);

// The zero value of a type into an initialised VARIANT: 0, false, "", a
// date of 0, an array of no elements.
void setZeroValue(VARTYPE type, VARIANT* out);

}  // namespace talvik::host

#endif  // TALVIK_HOST_HOST_VALUES_H_
