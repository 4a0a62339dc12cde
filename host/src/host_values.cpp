// host_values.cpp - item types and the host's view of values.
#include "host_values.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "host_text.h"
#include "host_time.h"

namespace talvik::host {

namespace {

// Maps type names to VARIANT types and back through one table, and shows, compares, reads and
// zeroes VARIANT values. valueText deals with empty values and arrays and hands single values and
// array elements to scalarText, which calls back into valueText for a VARIANT inside an array. The
// functions that read a value pick the union member by its type tag, so the tag must match what
// was stored. setZeroValue is the one function here that changes a VARIANT.
struct TypeName {
  const char* name;
  VARTYPE vt;
};
// The order here is the order itemTypeNames lists. A type added to the table can be named by a
// project at once, but shows as "(type N)" until scalarText has a case for it.
constexpr TypeName kTypes[] = {
    {"i1", VT_I1},     {"i2", VT_I2},     {"i4", VT_I4},   {"i8", VT_I8},     {"ui1", VT_UI1}, {"ui2", VT_UI2},
    {"ui4", VT_UI4},   {"ui8", VT_UI8},   {"int", VT_INT}, {"uint", VT_UINT}, {"r4", VT_R4},   {"r8", VT_R8},
    {"cy", VT_CY},     {"date", VT_DATE}, {"bool", VT_BOOL}, {"text", VT_BSTR},
};

std::string bstrText(BSTR text) {
  // The length comes from the BSTR itself, so a text with a zero character inside is kept whole. A
  // null BSTR counts as an empty text.
  return text != nullptr ? toUtf8(std::u16string_view(text, SysStringLen(text))) : std::string();
}

std::string currencyText(int64_t tenThousandths) {
  const bool negative = tenThousandths < 0;
  // Negating in unsigned arithmetic keeps the smallest int64 defined; its magnitude does not fit
  // the signed type.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(tenThousandths) : static_cast<uint64_t>(tenThousandths);
  char text[40];
  std::snprintf(text, sizeof(text), "%s%" PRIu64 ".%04u", negative ? "-" : "", magnitude / 10000,
                static_cast<unsigned>(magnitude % 10000));
  // 525000 starts as "52.5000" and is trimmed to "52.5"; 1000000 goes from "100.0000" to "100".
  // The point stops the trimming before it reaches zeros of the whole part.
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

// The text of one scalar value held in raw element memory of type vt.
std::string scalarText(VARTYPE vt, const void* data) {
  char text[64];
  switch (vt) {
    case VT_I1: std::snprintf(text, sizeof(text), "%d", *static_cast<const int8_t*>(data)); break;
    case VT_UI1: std::snprintf(text, sizeof(text), "%u", *static_cast<const uint8_t*>(data)); break;
    case VT_I2: std::snprintf(text, sizeof(text), "%d", *static_cast<const int16_t*>(data)); break;
    case VT_UI2: std::snprintf(text, sizeof(text), "%u", *static_cast<const uint16_t*>(data)); break;
    case VT_I4:
    case VT_INT: std::snprintf(text, sizeof(text), "%" PRId32, *static_cast<const int32_t*>(data)); break;
    case VT_UI4:
    case VT_UINT: std::snprintf(text, sizeof(text), "%" PRIu32, *static_cast<const uint32_t*>(data)); break;
    case VT_I8: std::snprintf(text, sizeof(text), "%" PRId64, *static_cast<const int64_t*>(data)); break;
    case VT_UI8: std::snprintf(text, sizeof(text), "%" PRIu64, *static_cast<const uint64_t*>(data)); break;
    // Seven digits hide the noise of widening: 0.1 held as a float shows as 0.1, not 0.100000001.
    case VT_R4: std::snprintf(text, sizeof(text), "%.7g", static_cast<double>(*static_cast<const float*>(data))); break;
    case VT_R8: std::snprintf(text, sizeof(text), "%.15g", *static_cast<const double*>(data)); break;
    case VT_CY: return currencyText(*static_cast<const int64_t*>(data));
    case VT_DATE: return oleDateText(*static_cast<const double*>(data));
    case VT_BOOL: return *static_cast<const VARIANT_BOOL*>(data) != 0 ? "true" : "false";
    case VT_BSTR: return "\"" + bstrText(*static_cast<const BSTR*>(data)) + "\"";
    // Reached for the elements of an array of VARIANT, each of which carries its own type.
    case VT_VARIANT: return valueText(*static_cast<const VARIANT*>(data));
    default: std::snprintf(text, sizeof(text), "(type %u)", vt); break;
  }
  return text;
}

}  // namespace

std::optional<VARTYPE> itemTypeOf(std::string_view name) {
  VARTYPE flags = 0;
  // "r8[]" becomes "r8" with the array flag. A bare "[]" is too short to be stripped, and "r8[][]"
  // leaves "r8[]", which matches no name.
  if (name.size() > 2 && name.substr(name.size() - 2) == "[]") {
    flags = VT_ARRAY;
    name.remove_suffix(2);
  }
  for (const TypeName& t : kTypes) {
    if (name == t.name) return static_cast<VARTYPE>(t.vt | flags);
  }
  return std::nullopt;
}

std::string itemTypeName(VARTYPE type) {
  const VARTYPE base = type & ~VT_ARRAY;
  for (const TypeName& t : kTypes) {
    if (base == t.vt) return std::string(t.name) + ((type & VT_ARRAY) != 0 ? "[]" : "");
  }
  if (type == VT_EMPTY) return "empty";
  // The number is the whole type, array flag included, not the base type looked up above.
  return "type " + std::to_string(type);
}

std::string itemTypeNames() {
  std::string names;
  for (const TypeName& t : kTypes) {
    if (!names.empty()) names += ' ';
    names += t.name;
  }
  return names;
}

std::string valueText(const VARIANT& value) {
  if (value.vt == VT_EMPTY) return "EMPTY";
  if (value.vt == VT_NULL) return "NULL";
  if ((value.vt & VT_ARRAY) != 0) {
    const SAFEARRAY* array = value.u.parray;
    // A null array reads the same as one with no elements, although sameValue tells the two apart.
    if (array == nullptr) return "[]";
    std::string out = "[";
    const auto* data = static_cast<const uint8_t*>(array->pvData);
    for (uint32_t i = 0; i < array->cElements; ++i) {
      if (i > 0) out += ", ";
      // The array's own element type decides the format, not the tag of the VARIANT. Widening the
      // index first keeps the offset from overflowing 32 bits.
      out += scalarText(array->vt, data + static_cast<size_t>(i) * array->cbElements);
    }
    return out + "]";
  }
  // Union members share one address, so the address of the union serves for whichever member the
  // tag names.
  return scalarText(value.vt, &value.u);
}

std::string qualityName(uint16_t quality) {
  char code[16];
  std::snprintf(code, sizeof(code), "0x%02X", quality);
  switch (quality) {
    case 0xC0: return "GOOD";
    case 0x00: return "BAD";
    case 0x40: return "UNCERTAIN";
    default: break;
  }
  // The top two of the low eight bits give the status; the unused combination 0x80 reads as BAD.
  const char* status = (quality & 0xC0) == 0xC0 ? "GOOD" : (quality & 0xC0) == 0x40 ? "UNCERTAIN" : "BAD";
  const char* detail = "";
  // The two lowest bits are dropped before the lookup but stay in the printed code: 0x1A gives
  // "BAD (comm failure) 0x1A".
  switch (quality & 0xFC) {
    case 0x04: detail = " (config error)"; break;
    case 0x08: detail = " (not connected)"; break;
    case 0x0C: detail = " (device failure)"; break;
    case 0x10: detail = " (sensor failure)"; break;
    case 0x14: detail = " (last known)"; break;
    case 0x18: detail = " (comm failure)"; break;
    case 0x1C: detail = " (out of service)"; break;
    case 0x20: detail = " (waiting for initial data)"; break;
    case 0x44: detail = " (last usable)"; break;
    case 0x50: detail = " (sensor cal)"; break;
    case 0x54: detail = " (egu exceeded)"; break;
    case 0x58: detail = " (sub normal)"; break;
    case 0xD8: detail = " (local override)"; break;
    default: break;
  }
  return std::string(status) + detail + " " + code;
}

bool sameValue(const VARIANT& a, const VARIANT& b) {
  // A 5 held as i2 and a 5 held as i4 are different values here. Equal tags also mean that both
  // sides can be read through the same member below.
  if (a.vt != b.vt) return false;
  if ((a.vt & VT_ARRAY) != 0) {
    const SAFEARRAY* x = a.u.parray;
    const SAFEARRAY* y = b.u.parray;
    // Two null arrays are equal; a null array and an empty one are not.
    if (x == nullptr || y == nullptr) return x == y;
    if (x->vt != y->vt || x->cElements != y->cElements || x->cbElements != y->cbElements) return false;
    for (uint32_t i = 0; i < x->cElements; ++i) {
      const auto* p = static_cast<const uint8_t*>(x->pvData) + static_cast<size_t>(i) * x->cbElements;
      const auto* q = static_cast<const uint8_t*>(y->pvData) + static_cast<size_t>(i) * y->cbElements;
      // Texts hold pointers, so comparing their raw bytes would call equal texts in separate
      // memory different.
      if (x->vt == VT_BSTR) {
        if (bstrText(*reinterpret_cast<const BSTR*>(p)) != bstrText(*reinterpret_cast<const BSTR*>(q))) return false;
      } else if (x->vt == VT_VARIANT) {
        if (!sameValue(*reinterpret_cast<const VARIANT*>(p), *reinterpret_cast<const VARIANT*>(q))) return false;
      } else if (std::memcmp(p, q, x->cbElements) != 0) {
        return false;
      }
    }
    return true;
  }
  switch (a.vt) {
    case VT_EMPTY:
    case VT_NULL: return true;
    case VT_I1:
    case VT_UI1: return a.u.bVal == b.u.bVal;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return a.u.uiVal == b.u.uiVal;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    // Compares bits, not numbers: an unchanged NaN equals itself, while 0.0 and -0.0 differ.
    // Eight-byte reals and dates behave the same through the default case.
    case VT_R4: return a.u.ulVal == b.u.ulVal;
    case VT_BSTR: return bstrText(a.u.bstrVal) == bstrText(b.u.bstrVal);
    default: return a.u.ullVal == b.u.ullVal;
  }
}

std::optional<double> numericValue(const VARIANT& value) {
  const auto& u = value.u;
  switch (value.vt) {
    case VT_I1: return u.cVal;
    case VT_UI1: return u.bVal;
    case VT_I2: return u.iVal;
    case VT_UI2: return u.uiVal;
    case VT_I4:
    case VT_INT: return u.lVal;
    case VT_UI4:
    case VT_UINT: return u.ulVal;
    // Above 2^53 a double can't hold every integer, so large 64-bit values are rounded.
    case VT_I8: return static_cast<double>(u.llVal);
    case VT_UI8: return static_cast<double>(u.ullVal);
    case VT_R4: return u.fltVal;
    case VT_R8: return u.dblVal;
    case VT_CY: return static_cast<double>(u.cyVal.int64) / 10000.0;
    case VT_DATE: return u.date;
    case VT_BOOL: return u.boolVal != 0 ? 1.0 : 0.0;
    // An array's tag carries the array flag and so matches no case above; it ends here with texts
    // and empty values.
    default: return std::nullopt;
  }
}

void setZeroValue(VARTYPE type, VARIANT* out) {
  // Frees what the VARIANT held, which is why it must be initialised before the call.
  VariantClear(out);
  if ((type & VT_ARRAY) != 0) {
    out->u.parray = SafeArrayCreateVector(type & ~VT_ARRAY, 0, 0);
    // The tag is set only once the array exists. On a failed allocation the result is an empty
    // value rather than an array type with a null pointer.
    out->vt = out->u.parray != nullptr ? type : VT_EMPTY;
    return;
  }
  out->vt = type;
  // Clears all eight bytes, so whichever member the type uses reads as zero.
  out->u.ullVal = 0;
  if (type == VT_BSTR) out->u.bstrVal = SysAllocStringLen(u"", 0);
}

}  // namespace talvik::host
