// support/test_value.cpp - the tests' owned VARIANT.
#include "support/test_value.h"

#include <cstring>
#include <ostream>
#include <sstream>

#include "host_text.h"

namespace talvik::test {

using host::toUtf16;
using host::toUtf8;

Value::Value() { VariantInit(&variant_); }

// VariantCopy clears its destination before it copies, so variant_ has to be a valid empty VARIANT
// first; uninitialised bytes could look like a BSTR or an array to free.
Value::Value(const VARIANT& variant) {
  VariantInit(&variant_);
  VariantCopy(&variant_, &variant);
}

Value::Value(const Value& other) : Value(other.variant_) {}

// Takes over the bits, and with them any BSTR or array, then resets the source to VT_EMPTY without
// clearing it. Clearing it instead would free what this object now owns.
Value::Value(Value&& other) noexcept : variant_(other.variant_) { VariantInit(&other.variant_); }

Value& Value::operator=(const Value& other) {
  // Without this check a self-assignment would clear the only copy of the value before copying
  // from it.
  if (this != &other) {
    VariantClear(&variant_);
    VariantCopy(&variant_, &other.variant_);
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // The old content goes first, because the plain struct assignment below would overwrite its
    // pointers and leak them.
    VariantClear(&variant_);
    variant_ = other.variant_;
    VariantInit(&other.variant_);
  }
  return *this;
}

Value::~Value() { VariantClear(&variant_); }

// Defines one maker per scalar type. i4(42), for example, sets vt to VT_I4 and u.lVal to 42 on a
// fresh VT_EMPTY value. The field named must be the union member that belongs to the type code,
// since readers pick the member by vt alone.
#define TALVIK_SCALAR_MAKER(name, ctype, vtcode, field) \
  Value Value::name(ctype v) {                          \
    Value out;                                          \
    out.variant_.vt = vtcode;                           \
    out.variant_.u.field = v;                           \
    return out;                                         \
  }
TALVIK_SCALAR_MAKER(i1, int8_t, VT_I1, cVal)
TALVIK_SCALAR_MAKER(ui1, uint8_t, VT_UI1, bVal)
TALVIK_SCALAR_MAKER(i2, int16_t, VT_I2, iVal)
TALVIK_SCALAR_MAKER(ui2, uint16_t, VT_UI2, uiVal)
TALVIK_SCALAR_MAKER(i4, int32_t, VT_I4, lVal)
TALVIK_SCALAR_MAKER(ui4, uint32_t, VT_UI4, ulVal)
TALVIK_SCALAR_MAKER(i8, int64_t, VT_I8, llVal)
TALVIK_SCALAR_MAKER(ui8, uint64_t, VT_UI8, ullVal)
TALVIK_SCALAR_MAKER(r4, float, VT_R4, fltVal)
TALVIK_SCALAR_MAKER(r8, double, VT_R8, dblVal)
TALVIK_SCALAR_MAKER(date, double, VT_DATE, date)
#undef TALVIK_SCALAR_MAKER

Value Value::boolean(bool v) {
  Value out;
  out.variant_.vt = VT_BOOL;
  // VARIANT_TRUE is -1, not 1, and operator== compares the stored number, so a boolean stored as 1
  // is unequal to this one.
  out.variant_.u.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
  return out;
}

Value Value::currency(int64_t tenThousandths) {
  Value out;
  out.variant_.vt = VT_CY;
  // The count is stored unscaled: 12345 stands for 1.2345.
  out.variant_.u.cyVal.int64 = tenThousandths;
  return out;
}

Value Value::text(std::string_view utf8) { return text16(toUtf16(utf8)); }

Value Value::text16(std::u16string_view text) {
  Value out;
  out.variant_.vt = VT_BSTR;
  // The length comes from the view, so the text needs no terminator and may contain NUL
  // characters.
  out.variant_.u.bstrVal = SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
  return out;
}

Value Value::array(VARTYPE elementType, const std::vector<Value>& elements, int32_t lowerBound) {
  Value out;
  SAFEARRAY* array = SafeArrayCreateVector(elementType, lowerBound, static_cast<uint32_t>(elements.size()));
  // A failed creation gives a VT_EMPTY value, not an array value with a null pointer.
  if (array == nullptr) return out;
  for (size_t i = 0; i < elements.size(); ++i) {
    // Array indices start at the lower bound: with lowerBound 5 the third element (i = 2) goes to
    // index 7.
    int32_t index = lowerBound + static_cast<int32_t>(i);
    const VARIANT& element = elements[i].variant_;
    // Elements are put as the array's element type; a VARIANT array takes
    // the variant itself, every other type the value in its union.
    const void* source = elementType == VT_VARIANT ? static_cast<const void*>(&element)
                         : elementType == VT_BSTR  ? static_cast<const void*>(element.u.bstrVal)
                                                   : static_cast<const void*>(&element.u);
    SafeArrayPutElement(array, &index, source);
  }
  // The type becomes an array only now that the array is filled; from here on out owns it and its
  // destructor destroys it.
  out.variant_.vt = static_cast<VARTYPE>(VT_ARRAY | elementType);
  out.variant_.u.parray = array;
  return out;
}

std::string Value::text() const {
  if (variant_.vt != VT_BSTR || variant_.u.bstrVal == nullptr) return {};
  // Takes the length stored with the BSTR instead of searching for a terminator, so embedded NULs
  // survive.
  return toUtf8(std::u16string_view(variant_.u.bstrVal, SysStringLen(variant_.u.bstrVal)));
}

std::vector<Value> Value::elements() const {
  std::vector<Value> out;
  if ((variant_.vt & VT_ARRAY) == 0 || variant_.u.parray == nullptr) return out;
  const SAFEARRAY* array = variant_.u.parray;
  auto elementType = static_cast<VARTYPE>(variant_.vt & ~VT_ARRAY);
  for (uint32_t i = 0; i < array->cElements; ++i) {
    // Counts from the array's own lower bound, so arrays that do not start at 0 are read
    // completely.
    int32_t index = array->lLbound + static_cast<int32_t>(i);
    Value element;
    if (elementType == VT_VARIANT) {
      SafeArrayGetElement(array, &index, &element.variant_);
    } else if (elementType == VT_BSTR) {
      // SafeArrayGetElement hands out a new copy of the string; storing it in element passes the
      // ownership on, so it is not freed here.
      BSTR text = nullptr;
      SafeArrayGetElement(array, &index, &text);
      element.variant_.vt = VT_BSTR;
      element.variant_.u.bstrVal = text;
    } else {
      // The array delivers the bare value, which lands at the start of the union; the type has to
      // be added by hand.
      SafeArrayGetElement(array, &index, &element.variant_.u);
      element.variant_.vt = elementType;
    }
    out.push_back(std::move(element));
  }
  return out;
}

namespace {

const char* typeName(VARTYPE vt) {
  // The array flag is masked out, so an array gets the name of its element type.
  switch (vt & ~VT_ARRAY) {
    case VT_EMPTY: return "EMPTY";
    case VT_NULL: return "NULL";
    case VT_I1: return "I1";
    case VT_UI1: return "UI1";
    case VT_I2: return "I2";
    case VT_UI2: return "UI2";
    case VT_I4: return "I4";
    case VT_UI4: return "UI4";
    case VT_INT: return "INT";
    case VT_UINT: return "UINT";
    case VT_I8: return "I8";
    case VT_UI8: return "UI8";
    case VT_R4: return "R4";
    case VT_R8: return "R8";
    case VT_CY: return "CY";
    case VT_DATE: return "DATE";
    case VT_BSTR: return "BSTR";
    case VT_BOOL: return "BOOL";
    case VT_VARIANT: return "VARIANT";
    case VT_ERROR: return "ERROR";
    default: return "?";
  }
}

}  // namespace

std::string Value::describe() const {
  std::ostringstream os;
  if ((variant_.vt & VT_ARRAY) != 0) {
    os << "ARRAY of " << typeName(variant_.vt) << " [";
    bool first = true;
    // Each element is described with its own type, which matters for VARIANT arrays: the result
    // reads like "ARRAY of VARIANT [I4 1, BSTR "a"]".
    for (const Value& element : elements()) {
      os << (first ? "" : ", ") << element.describe();
      first = false;
    }
    os << "]";
    return os.str();
  }
  os << typeName(variant_.vt);
  const auto& u = variant_.u;
  switch (variant_.vt) {
    case VT_EMPTY:
    case VT_NULL: break;
    // Cast to a number, because the stream would print an 8-bit value as a character.
    case VT_I1: os << ' ' << static_cast<int>(u.cVal); break;
    case VT_UI1: os << ' ' << static_cast<unsigned>(u.bVal); break;
    case VT_I2: os << ' ' << u.iVal; break;
    case VT_UI2: os << ' ' << u.uiVal; break;
    case VT_I4:
    case VT_INT: os << ' ' << u.lVal; break;
    case VT_UI4:
    case VT_UINT: os << ' ' << u.ulVal; break;
    case VT_I8: os << ' ' << u.llVal; break;
    case VT_UI8: os << ' ' << u.ullVal; break;
    case VT_R4: os << ' ' << u.fltVal; break;
    case VT_R8:
    case VT_DATE: os << ' ' << u.dblVal; break;
    // Prints the raw count with its scale, so 1.2345 appears as "12345e-4" and no digit is lost to
    // rounding.
    case VT_CY: os << ' ' << u.cyVal.int64 << "e-4"; break;
    // The stored number is shown as well, which tells a true of -1 from a true of 1.
    case VT_BOOL: os << ' ' << (u.boolVal != 0 ? "true" : "false") << " (" << u.boolVal << ')'; break;
    case VT_BSTR: os << " \"" << text() << '"'; break;
    case VT_ERROR: os << ' ' << u.scode; break;
    default: os << " (type " << variant_.vt << ')'; break;
  }
  return os.str();
}

bool Value::operator==(const Value& other) const {
  // No conversion between types: I4 1 and I8 1 are unequal.
  if (variant_.vt != other.variant_.vt) return false;
  if ((variant_.vt & VT_ARRAY) != 0) {
    // Compares the extracted elements, so lower bounds play no part: 1, 2 from index 0 equals 1, 2
    // from index 5.
    std::vector<Value> mine = elements();
    std::vector<Value> theirs = other.elements();
    return mine == theirs;
  }
  const auto& a = variant_.u;
  const auto& b = other.variant_.u;
  switch (variant_.vt) {
    case VT_EMPTY:
    case VT_NULL: return true;
    // Signed and unsigned types of one width share a comparison: the types are already known to
    // match, and equal bits mean equal values.
    case VT_I1:
    case VT_UI1: return a.bVal == b.bVal;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return a.uiVal == b.uiVal;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR: return a.ulVal == b.ulVal;
    // Floating-point comparison, so a NaN is unequal even to itself.
    case VT_R4: return a.fltVal == b.fltVal;
    case VT_R8:
    case VT_DATE: return a.dblVal == b.dblVal;
    case VT_BSTR: {
      // A null BSTR has length 0 and therefore equals an empty one; memcmp is skipped then, so it
      // never gets a null pointer.
      uint32_t length = SysStringLen(a.bstrVal);
      return length == SysStringLen(b.bstrVal) &&
             (length == 0 || std::memcmp(a.bstrVal, b.bstrVal, length * sizeof(char16_t)) == 0);
    }
    // Compares the full 64 bits of the union, which covers VT_I8, VT_UI8 and VT_CY.
    default: return a.ullVal == b.ullVal;
  }
}

void PrintTo(const Value& value, std::ostream* os) { *os << value.describe(); }

}  // namespace talvik::test
