#include "database/write_string_conversion.h"

#include <string_view>

#include "database/config_db_task.h"
#include "database/date_value.h"
#include "database/number_value.h"
#include "hostlink/host_interface.h"
#include "hostlink/published_texts.h"
#include "platform/text.h"
#include "toolkit/gw_cmn_variant.h"

namespace talvik {

namespace {

constexpr VARTYPE kElementTypeMask = static_cast<VARTYPE>(~VT_ARRAY);

// The value read from a text before the type change, by the target type:
// the number readers of the original platform, and wcstod in the C locale,
// so that a host's locale never changes what a number text means.
void readTextValue(VARIANT* out, VARTYPE type, const char16_t* text) {
  switch (type) {
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
      GWCmnVariant::setUI4(out, platform::wcstoul32(text, nullptr, 0));
      break;
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT:
      GWCmnVariant::setI4(out, platform::wcstol32(text, nullptr, 0));
      break;
    case VT_R4:
    case VT_R8:
      GWCmnVariant::setR8(out, platform::wcstodC(text, nullptr));
      break;
    case VT_I8:
      GWCmnVariant::setI8(out, platform::wcstoi64(text, nullptr, 0));
      break;
    case VT_UI8:
      GWCmnVariant::setUI8(out, platform::wcstoui64(text, nullptr, 0));
      break;
    default:
      GWCmnVariant::setText(out, text);
      break;
  }
}

void traceConversionFailure(uint32_t taskHandle, HRESULT error) {
  hostTrace(taskHandle, kHostTraceError, published::kTraceWriteStringConversionFailed,
            static_cast<uint32_t>(error));
}

// The value of an element text of a number type, in scratch: an integer
// with the automatic base ("0x1F", "010") or a decimal number (its integer
// part), stored in the element type only when the type holds it; a real as
// a decimal number.  A text that is no number, or a value out of range,
// fails: read like a scalar, "1x" would be 1 and "abc" 0, values that were
// never in the column.
HRESULT readNumberElement(VARIANT* scratch, VARTYPE type, const char16_t* text) {
  const std::u16string_view chars(text);
  if (type == VT_R4 || type == VT_R8) {
    double number = 0;
    if (!readDecimalDouble(chars, &number)) return OCT_DISP_E_TYPEMISMATCH;
    GWCmnVariant::setR8(scratch, number);
    return OCT_S_OK;
  }
  IntegerValue number;
  if (!readBasedInteger(chars, &number) && !readDecimalInteger(chars, &number)) return OCT_DISP_E_TYPEMISMATCH;
  return storeInteger(scratch, type, number) ? OCT_S_OK : OCT_DISP_E_OVERFLOW;
}

bool isNumberElement(VARTYPE type) {
  return type == VT_R4 || type == VT_R8 || (type != VT_BOOL && isIntegerItemType(type));
}

// putArrayElement with the reason of a failure.
HRESULT putElement(uint32_t traceHandle, ConfigDbTask& task, VARIANT* array, int32_t index, const char16_t* text) {
  if (array == nullptr || (array->vt & VT_ARRAY) == 0 || array->u.parray == nullptr) return OCT_E_INVALIDARG;
  SAFEARRAY* elements = array->u.parray;
  VARTYPE type = elements->vt;
  GWCmnVariant scratch;
  if (type == VT_DATE) {
    if (setDateFromText(traceHandle, task, &scratch, text) == 0) return OCT_DISP_E_TYPEMISMATCH;
  } else if (isNumberElement(type)) {
    if (HRESULT error = readNumberElement(&scratch, type, text); error != OCT_S_OK) return error;
  } else {
    readTextValue(&scratch, type, text);
  }
  HRESULT error = OCT_S_OK;
  if (changeType(&scratch, type, kLocaleSystemDefault, &scratch, &error) == 0) return error;
  if (type == VT_BSTR) return SafeArrayPutElement(elements, &index, scratch.u.bstrVal);
  if (type == VT_VARIANT) return SafeArrayPutElement(elements, &index, &scratch);
  return SafeArrayPutElement(elements, &index, &scratch.u);
}

// Where the element that begins at from ends: the first character at or
// after from that belongs to separator, or the end of the text.
size_t elementEnd(std::u16string_view text, size_t from, std::u16string_view separator) {
  size_t at = text.find_first_of(separator, from);
  return at == std::u16string_view::npos ? text.size() : at;
}

int32_t convertArray(uint32_t taskHandle, ConfigDbTask& task, const char16_t* text, VARTYPE type,
                     const char16_t* separator, VARIANT* out) {
  std::u16string_view sep(separator != nullptr ? separator : u"");
  if (sep.empty()) return 0;
  std::u16string_view chars(text != nullptr ? text : u"");

  // Each hit of a separator character ends one element; the search goes on
  // as many characters further as the separator has (but never past the
  // end).  Characters after the last hit make one more element.
  auto next = [&](size_t hit) { return std::min(hit + sep.size(), chars.size()); };
  uint32_t count = 0;
  size_t from = 0;
  while (from < chars.size()) {
    size_t end = elementEnd(chars, from, sep);
    ++count;
    if (end == chars.size()) break;
    from = next(end);
  }

  VARTYPE elementType = static_cast<VARTYPE>(type & kElementTypeMask);
  SAFEARRAY* array = GWCmnVariant::createSafeArray(elementType, count, 0);
  if (array == nullptr) {
    traceConversionFailure(taskHandle, OCT_DISP_E_TYPEMISMATCH);
    return 0;
  }
  GWCmnVariant::clear(out);
  out->vt = static_cast<VARTYPE>(VT_ARRAY | array->vt);
  out->u.parray = array;

  std::u16string element;
  from = 0;
  for (uint32_t index = 0; index < count; ++index) {
    size_t end = elementEnd(chars, from, sep);
    element.assign(chars.substr(from, end - from));
    HRESULT error = putElement(taskHandle, task, out, static_cast<int32_t>(index), element.c_str());
    if (error != OCT_S_OK) {
      traceConversionFailure(taskHandle, error);
      return 0;
    }
    from = next(end);
  }
  return 1;
}

}  // namespace

int32_t convertWriteStringToVariant(uint32_t taskHandle, ConfigDbTask& task, const char16_t* text, VARTYPE type,
                                    const char16_t* separator, VARIANT* out) {
  if (out == nullptr) return 0;
  if ((type & VT_ARRAY) != 0) return convertArray(taskHandle, task, text, type, separator, out);
  readTextValue(out, type, text != nullptr ? text : u"");
  HRESULT error = OCT_S_OK;
  if (changeType(out, type, kLocaleSystemDefault, out, &error) == 0) {
    traceConversionFailure(taskHandle, error);
    return 0;
  }
  return 1;
}

int32_t putArrayElement(uint32_t traceHandle, ConfigDbTask& task, VARIANT* array, int32_t index, const char16_t* text) {
  return putElement(traceHandle, task, array, index, text != nullptr ? text : u"") == OCT_S_OK ? 1 : 0;
}

}  // namespace talvik
