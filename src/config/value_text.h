// config/value_text.h - a VARIANT as the text a statement shows for it:
// numbers by fixed formats, booleans by the bool option, floating-point and
// currency values by the locale-aware type change, dates by a layout chosen
// by language, one-dimensional arrays element by element.  Never fails: a
// type it does not know becomes a text naming the type.
#ifndef TALVIK_CONFIG_VALUE_TEXT_H_
#define TALVIK_CONFIG_VALUE_TEXT_H_

#include <cstdint>

#include "talvik/host_api.h"
#include "toolkit/gw_cmn_string.h"

namespace talvik {

// Builds the text in out and returns out's text.
const char16_t* valueText(GWCmnString& out, const VARIANT* value, int32_t languageId, int32_t withMilliseconds,
                          int32_t boolOption);

}  // namespace talvik

#endif  // TALVIK_CONFIG_VALUE_TEXT_H_
