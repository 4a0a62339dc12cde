// Arbitrary texts into every text-to-value conversion: the platform's type
// change under each kind of language, the toolkit's changeType (64-bit
// readers, ISO dates, arrays of texts) and parseIsoDateTime.  Beyond the
// sanitizers it checks what must hold for any text: a value read from text
// and written back reads back to the same value (floating texts to the same
// text, currency exactly, dates to the same second).
//
// Input: the first byte picks the language and the array separator, the
// rest is the text as UTF-16 code units (little endian).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/value_text.h"
#include "platform/ole_date.h"
#include "platform/variant_change.h"
#include "toolkit/gw_cmn_variant.h"
#include "toolkit/utc_flag.h"

namespace {

using talvik::GWCmnString;
using talvik::GWCmnVariant;

constexpr LCID kLanguages[] = {0, 1031, 1036, 1040, 1041, 1053, 2052, 2048};
constexpr VARTYPE kTargets[] = {VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_INT, VT_UINT, VT_I8,
                                VT_UI8, VT_R4, VT_R8, VT_CY, VT_BOOL, VT_DATE, VT_BSTR, VT_EMPTY};

void check(bool condition) {
  if (!condition) std::abort();
}

std::u16string bstrText(BSTR b) { return b == nullptr ? std::u16string() : std::u16string(b, SysStringLen(b)); }

// Written back to text and read again, a value read from text stays.
void checkRoundTrip(const VARIANT& value, LCID lcid) {
  VARIANT text, again, text2;
  VariantInit(&text);
  VariantInit(&again);
  VariantInit(&text2);
  if (talvik::platform::variantChangeTypeEx(&text, &value, lcid, 0, VT_BSTR) != OCT_S_OK) {
    check(value.vt == VT_DATE);  // only a date may have no text (rounding into year 10000)
    return;
  }
  HRESULT hr = talvik::platform::variantChangeTypeEx(&again, &text, lcid, 0, value.vt);
  check(hr == OCT_S_OK);
  switch (value.vt) {
    case VT_R4:
    case VT_R8:
      check(talvik::platform::variantChangeTypeEx(&text2, &again, lcid, 0, VT_BSTR) == OCT_S_OK);
      check(bstrText(text.u.bstrVal) == bstrText(text2.u.bstrVal));
      break;
    case VT_CY:
      check(again.u.cyVal.int64 == value.u.cyVal.int64);
      break;
    case VT_DATE: {
      double a = talvik::platform::oleDateToLinear(value.u.date);
      double b = talvik::platform::oleDateToLinear(again.u.date);
      check(std::fabs(a - b) * 86400.0 <= 0.5 + 1e-3);
      break;
    }
    case VT_BOOL:
      check(again.u.boolVal == value.u.boolVal);
      break;
    default:
      check(again.u.llVal == value.u.llVal || value.vt == VT_BSTR || value.vt == VT_EMPTY);
      break;
  }
  VariantClear(&text);
  VariantClear(&again);
  VariantClear(&text2);
}

void showValue(const VARIANT& v, LCID lcid) {
  GWCmnString out;
  talvik::getTypedValueText(out, &v, lcid);
  talvik::getValueText(out, &v, lcid, 1);
  talvik::valueText(out, &v, lcid, 1, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t control = data[0];
  std::u16string text;
  for (size_t i = 1; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  talvik::utcFlag = (control & 0x80) ? 1 : 0;

  talvik::platform::FILETIME ft;
  talvik::parseIsoDateTime(text.c_str(), &ft);

  GWCmnVariant source;
  source.vt = VT_BSTR;
  source.u.bstrVal = SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
  LCID lcid = kLanguages[control % std::size(kLanguages)];
  for (VARTYPE target : kTargets) {
    // The platform alone, with and without the alphabetic booleans.
    GWCmnVariant platformResult;
    if (talvik::platform::variantChangeTypeEx(&platformResult, &source, lcid, control & 0x02, target) == OCT_S_OK) {
      check(platformResult.vt == target);
      checkRoundTrip(platformResult, lcid);
      showValue(platformResult, lcid);
    }
    // The toolkit, also in place.
    GWCmnVariant result;
    HRESULT error = 0;
    if (talvik::changeType(&source, target, lcid, &result, &error)) {
      showValue(result, lcid);
    }
    GWCmnVariant inPlace(source);
    talvik::changeType(&inPlace, target, lcid, &inPlace, &error);
  }

  // The text as an array of texts, split at the separator the control byte
  // picks, changed into arrays of each type.
  char16_t separator = (control & 0x40) ? u';' : u',';
  size_t count = 1;
  for (char16_t c : text) count += c == separator;
  if (count <= 64) {
    GWCmnVariant array;
    array.vt = VT_ARRAY | VT_BSTR;
    array.u.parray = SafeArrayCreateVector(VT_BSTR, -1, static_cast<uint32_t>(count));
    size_t start = 0;
    int32_t index = -1;
    for (size_t i = 0; i <= text.size(); ++i) {
      if (i == text.size() || text[i] == separator) {
        BSTR element = SysAllocStringLen(text.data() + start, static_cast<uint32_t>(i - start));
        SafeArrayPutElement(array.u.parray, &index, element);
        SysFreeString(element);
        ++index;
        start = i + 1;
      }
    }
    for (VARTYPE target : kTargets) {
      if (target == VT_EMPTY) continue;
      GWCmnVariant result;
      HRESULT error = 0;
      if (talvik::changeType(&array, static_cast<VARTYPE>(VT_ARRAY | target), lcid, &result, &error)) {
        showValue(result, lcid);
        GWCmnVariant variants;
        if (talvik::changeType(&result, VT_ARRAY | VT_VARIANT, lcid, &variants, &error)) showValue(variants, lcid);
      }
    }
  }
  return 0;
}
