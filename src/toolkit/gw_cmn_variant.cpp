// toolkit/gw_cmn_variant.cpp - the toolkit's variants and their texts.
#include "toolkit/gw_cmn_variant.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/ole_date.h"
#include "platform/text.h"
#include "platform/variant_change.h"
#include "toolkit/gw_cmn_trace.h"
#include "toolkit/utc_flag.h"

namespace talvik {

namespace {

// Changes, copies and prints VARIANT values, and handles 64-bit integers (VT_I8, VT_UI8) itself
// where the platform's variant calls are bypassed. changeType is the way in for conversions:
// arrays go to changeArray, which calls changeType again per element, a few pairs are converted on
// the spot, and the rest goes to generalChange, which picks the platform or changeInt64. Results
// are built in a separate VARIANT and moved into the destination by handOver, so a failed change
// leaves the destination as it was and source and destination may be the same. The text functions
// share scalarTextInto for single values and appendElements for arrays.
constexpr VARTYPE kTypeMask = 0x0FFF;

// Only VT_ARRAY is stripped, so an array of VT_I8 counts as 64-bit, while VT_BYREF stays in base
// and makes a by-reference type test false.
bool isInt64Type(VARTYPE vt) {
  VARTYPE base = vt & static_cast<VARTYPE>(~VT_ARRAY);
  return base == VT_I8 || base == VT_UI8;
}

// ------------------------------------------------------------ 64-bit pairs

// Reads a text as the C library's 64-bit readers do (base 0: decimal, 0x
// hexadecimal, leading 0 octal; a text that is no number reads as 0).  A
// number beyond the type, and a negative number for VT_UI8, is an overflow
// rather than the readers' saturated or negated value.
HRESULT integerFromText(VARIANT* out, VARTYPE vt, BSTR text) {
  if (text == nullptr) return OCT_E_INVALIDARG;
  // Overflow is recognised below by errno alone, so an ERANGE left by an earlier call would be
  // mistaken for one here.
  errno = 0;
  if (vt == VT_UI8) {
    // p finds the sign behind leading spaces, because the unsigned reader accepts a minus and
    // negates: "-5" would come back as a huge number. "-0" still passes, as its value is 0.
    const char16_t* p = text;
    while (*p != 0 && platform::isSpaceChar(*p)) ++p;
    uint64_t value = platform::wcstoui64(text, nullptr, 0);
    if (errno == ERANGE || (*p == u'-' && value != 0)) return OCT_DISP_E_OVERFLOW;
    out->vt = VT_UI8;
    out->u.ullVal = value;
    return OCT_S_OK;
  }
  int64_t value = platform::wcstoi64(text, nullptr, 0);
  if (errno == ERANGE) return OCT_DISP_E_OVERFLOW;
  out->vt = VT_I8;
  out->u.llVal = value;
  return OCT_S_OK;
}

// v must be VT_I8 or VT_UI8, since the else branch reads ullVal unchecked. On success out owns the
// new BSTR; on failure it is not touched.
HRESULT textFromInt64(VARIANT* out, const VARIANT& v) {
  GWCmnString s;
  if (v.vt == VT_I8) {
    s.format(u"%I64i", v.u.llVal);
  } else {
    s.format(u"%I64u", v.u.ullVal);
  }
  BSTR b = SysAllocString(s.text());
  if (b == nullptr) return OCT_E_OUTOFMEMORY;
  out->vt = VT_BSTR;
  out->u.bstrVal = b;
  return OCT_S_OK;
}

// Every pair with VT_I8 or VT_UI8 on one side; the result goes to out.
HRESULT changeInt64(VARIANT* out, const VARIANT& src, VARTYPE vt) {
  VARTYPE from = src.vt;
  if (platform::isIntegerVarType(from) && platform::isIntegerVarType(vt)) return platform::storeIntegerValue(out, vt, platform::loadIntegerValue(src));
  if (from == VT_I8 || from == VT_UI8) {
    // __int128 holds the full range of both 64-bit types, so one signed comparison serves VT_I8
    // and VT_UI8 alike.
    __int128 x = platform::loadIntegerValue(src);
    switch (vt) {
      case VT_R4:
        // Converted straight from the integer: one rounding, not two.
        out->vt = VT_R4;
        out->u.fltVal = from == VT_I8 ? static_cast<float>(src.u.llVal) : static_cast<float>(src.u.ullVal);
        return OCT_S_OK;
      case VT_R8:
        out->vt = VT_R8;
        out->u.dblVal = from == VT_I8 ? static_cast<double>(src.u.llVal) : static_cast<double>(src.u.ullVal);
        return OCT_S_OK;
      case VT_CY:
        // A CY counts ten-thousandths in an int64_t. 922337203685477 still fits, as
        // 9223372036854770000; 922337203685478 is refused before the multiplication.
        if (x > INT64_MAX / 10000 || x < INT64_MIN / 10000) return OCT_DISP_E_OVERFLOW;
        out->vt = VT_CY;
        out->u.cyVal.int64 = static_cast<int64_t>(x * 10000);
        return OCT_S_OK;
      case VT_BSTR:
        return textFromInt64(out, src);
      default:
        return OCT_DISP_E_TYPEMISMATCH;
    }
  }
  // vt is VT_I8 or VT_UI8.
  switch (from) {
    case VT_R4:
      return platform::storeRoundedInteger(out, vt, src.u.fltVal);
    case VT_R8:
      return platform::storeRoundedInteger(out, vt, src.u.dblVal);
    case VT_CY:
      return platform::storeIntegerValue(out, vt, platform::currencyToInteger(src.u.cyVal.int64));
    case VT_BSTR:
      return integerFromText(out, vt, src.u.bstrVal);
    case VT_BOOL:
      // -1 for true; in VT_UI8 that is every bit set, as the platform
      // widens BOOL into its unsigned types.
      out->vt = vt;
      // Whatever non-zero value boolVal holds counts as true, not just VARIANT_TRUE.
      if (vt == VT_I8) {
        out->u.llVal = src.u.boolVal != 0 ? -1 : 0;
      } else {
        out->u.ullVal = src.u.boolVal != 0 ? UINT64_MAX : 0;
      }
      return OCT_S_OK;
    default:
      return OCT_DISP_E_TYPEMISMATCH;
  }
}

// Replaces destination by value (which the caller built and hands over).
void handOver(VARIANT* destination, const VARIANT& value) {
  // The old value is freed first, so value must not refer to something the destination owns. The
  // assignment copies only the struct: a BSTR or array changes owner, and the caller must not
  // clear its own VARIANT afterwards.
  GWCmnVariant::clear(destination);
  *destination = value;
}

// ------------------------------------------------------------ arrays

const char16_t* elementTypeName(VARTYPE vt) {
  // The null result for an unlisted code matters: callers test for it and print the type as a
  // hexadecimal number instead. A code with VT_ARRAY or VT_BYREF still set finds no name either.
  switch (vt) {
    case VT_EMPTY: return u"EMPTY";
    case VT_I2: return u"I2";
    case VT_I4: return u"I4";
    case VT_R4: return u"R4";
    case VT_R8: return u"R8";
    case VT_CY: return u"CY";
    case VT_DATE: return u"DATE";
    case VT_BSTR: return u"BSTR";
    case VT_BOOL: return u"BOOL";
    case VT_VARIANT: return u"VARIANT";
    case VT_I1: return u"I1";
    case VT_UI1: return u"UI1";
    case VT_UI2: return u"UI2";
    case VT_UI4: return u"UI4";
    case VT_I8: return u"I8";
    case VT_UI8: return u"UI8";
    case VT_INT: return u"INT";
    case VT_UINT: return u"UINT";
    default: return nullptr;
  }
}

// Reads element index of array as a scalar VARIANT that the caller clears:
// BSTR elements as texts, VARIANT elements as copies, others by value.
HRESULT readElement(const SAFEARRAY* array, int32_t index, VARIANT* out) {
  // This initialises without freeing, so out must not own anything on entry.
  VariantInit(out);
  if (array->vt == VT_VARIANT) return SafeArrayGetElement(array, &index, out);
  if (array->vt == VT_BSTR) {
    BSTR b = nullptr;
    HRESULT hr = SafeArrayGetElement(array, &index, &b);
    if (hr != OCT_S_OK) return hr;
    out->vt = VT_BSTR;
    out->u.bstrVal = b;
    return OCT_S_OK;
  }
  // The element is written straight into the union. The type is set only after success, so a
  // failed read leaves out as VT_EMPTY and clearing it frees nothing.
  HRESULT hr = SafeArrayGetElement(array, &index, &out->u);
  if (hr == OCT_S_OK) out->vt = array->vt;
  return hr;
}

// value must already have the array's element type, as nothing checks it here. The put call takes
// a BSTR itself but a pointer for the other types, and stores its own copy, so the caller still
// clears value.
HRESULT writeElement(SAFEARRAY* array, int32_t index, const VARIANT& value) {
  if (array->vt == VT_BSTR) return SafeArrayPutElement(array, &index, value.u.bstrVal);
  if (array->vt == VT_VARIANT) return SafeArrayPutElement(array, &index, &value);
  return SafeArrayPutElement(array, &index, &value.u);
}

// Converts element by element into a new array with the same bounds. One element that cannot be
// converted fails the whole change; the new array is then destroyed and the destination keeps its
// old value.
int32_t changeArray(const VARIANT* source, VARTYPE type, LCID locale, VARIANT* destination, HRESULT* error) {
  auto fail = [error](HRESULT hr) {
    if (error != nullptr) *error = hr;
    return 0;
  };
  const SAFEARRAY* from = source->u.parray;
  // With VT_BYREF the union holds a pointer to an array pointer, so from must not be followed
  // before this test.
  if (from == nullptr || (source->vt & VT_BYREF) != 0) return fail(OCT_E_INVALIDARG);
  // Drops the flag bits: VT_ARRAY | VT_BSTR, 0x2008, becomes 0x0008.
  VARTYPE elementType = type & kTypeMask;
  SAFEARRAY* to = GWCmnVariant::createSafeArray(elementType, from->cElements, from->lLbound);
  if (to == nullptr) {
    // Either the element type is no array type or memory ran out.
    SAFEARRAY* probe = GWCmnVariant::createSafeArray(elementType, 0, 0);
    SafeArrayDestroy(probe);
    // An array without elements needs hardly any memory, so if creating even that one fails, the
    // type is taken to be at fault.
    return fail(probe == nullptr ? OCT_DISP_E_TYPEMISMATCH : OCT_E_OUTOFMEMORY);
  }
  for (uint32_t k = 0; k < from->cElements; ++k) {
    // The sum is made in 64 bits because k is unsigned: a lower bound of -2 and k = 1 must give
    // -1, not a wrapped 32-bit number.
    int32_t index = static_cast<int32_t>(static_cast<int64_t>(from->lLbound) + k);
    GWCmnVariant element;
    HRESULT hr = readElement(from, index, &element);
    if (hr == OCT_S_OK) {
      // A VARIANT element can hold any type, so it is copied unconverted. The test reads to->vt,
      // not elementType, because createSafeArray may have substituted another type.
      if (to->vt == VT_VARIANT) {
        hr = writeElement(to, index, element);
      } else {
        GWCmnVariant converted;
        // An element read from a VARIANT array brings its own type, so the types converted can
        // differ within one array. If it holds an array itself, changeType refuses it, since
        // to->vt has no VT_ARRAY.
        if (!changeType(&element, to->vt, locale, &converted, &hr)) {
          SafeArrayDestroy(to);
          return fail(hr);
        }
        hr = writeElement(to, index, converted);
      }
    }
    if (hr != OCT_S_OK) {
      SafeArrayDestroy(to);
      return fail(hr);
    }
  }
  VARIANT result;
  VariantInit(&result);
  result.vt = static_cast<VARTYPE>(VT_ARRAY | to->vt);
  result.u.parray = to;
  // This comes last because destination may be source, whose array has been read up to this point.
  handOver(destination, result);
  return 1;
}

// ------------------------------------------------------------ texts

const char16_t* boolText(VARIANT_BOOL b) { return b != 0 ? u"-1" : u"0"; }

// The value changed to text by the general change (R4, R8, CY).
GWCmnString changedText(const VARIANT& v, LCID locale) {
  // A failed change is not reported: s is returned as constructed. The variant frees the converted
  // text when it goes out of scope.
  GWCmnVariant text;
  GWCmnString s;
  if (generalChange(&text, &v, locale, VT_BSTR) == OCT_S_OK && text.vt == VT_BSTR) {
    s = platform::orEmpty(text.u.bstrVal);
  }
  return s;
}

// A date that cannot be converted shows as midnight. dateToSystemTime keeps the milliseconds apart
// instead of rounding to seconds, so 12:59:59.7 prints as 12:59:59 and not as 13:00:00.
void clockOf(DATE date, platform::SYSTEMTIME* st) {
  std::memset(st, 0, sizeof *st);
  if (!dateToSystemTime(date, st)) std::memset(st, 0, sizeof *st);
}

// The scalar text of a value, built on the stack: every scalar text is cut
// to at most 90 characters.
struct ScalarText {
  // Holds the longest cut text, 90 characters, and a 64-bit number, at most 20. Code that reads
  // chars must go by length, as setCut writes no terminator.
  static constexpr size_t kChars = 96;
  char16_t chars[kChars];
  size_t length = 0;

  void setDecimal(int64_t value) { length = platform::decimalText(chars, value); }
  void setDecimal(uint64_t value) { length = platform::decimalText(chars, value); }
  // At most limit characters of a terminated text.
  void setCut(const char16_t* text, size_t limit) {
    length = 0;
    // limit is not checked against kChars, so a caller must not pass more than 96; the ones here
    // pass 2, 80 and 90.
    for (; length < limit && text[length] != 0; ++length) chars[length] = text[length];
  }
};

// The scalar text of the value alone (the empty text for EMPTY), or false
// for a type without one.  The integers print as %i, %u, %li, %lu, %I64d
// and %I64u print them, which for every value of their type is its decimal
// text.
bool scalarTextInto(ScalarText& out, const VARIANT& v, LCID locale, bool asElement) {
  // The switch takes the type with its flags, so an array or by-reference value matches no case
  // and returns false.
  switch (v.vt) {
    case VT_EMPTY: out.length = 0; return true;
    case VT_I1: out.setDecimal(static_cast<int64_t>(v.u.cVal)); return true;
    case VT_UI1: out.setDecimal(static_cast<uint64_t>(v.u.bVal)); return true;
    case VT_I2: out.setDecimal(static_cast<int64_t>(v.u.iVal)); return true;
    case VT_UI2: out.setDecimal(static_cast<uint64_t>(v.u.uiVal)); return true;
    case VT_I4: out.setDecimal(static_cast<int64_t>(v.u.lVal)); return true;
    case VT_UI4: out.setDecimal(static_cast<uint64_t>(v.u.ulVal)); return true;
    case VT_INT: out.setDecimal(static_cast<int64_t>(v.u.intVal)); return true;
    case VT_UINT: out.setDecimal(static_cast<uint64_t>(v.u.uintVal)); return true;
    case VT_I8: out.setDecimal(static_cast<int64_t>(v.u.llVal)); return true;
    case VT_UI8: out.setDecimal(static_cast<uint64_t>(v.u.ullVal)); return true;
    case VT_R4:
    case VT_R8:
    case VT_CY: {
      GWCmnString t = changedText(v, locale);
      out.setCut(t.text(), 90);
      return true;
    }
    case VT_BOOL: out.setCut(boolText(v.u.boolVal), 2); return true;
    // A text inside an array is cut shorter, at 80 characters, than one that stands alone.
    case VT_BSTR: out.setCut(platform::orEmpty(v.u.bstrVal), asElement ? 80 : 90); return true;
    // Only the time of day is printed, as in "09:05:07"; the day is dropped.
    case VT_DATE: {
      platform::SYSTEMTIME st;
      clockOf(v.u.date, &st);
      const size_t n = platform::formatInto(out.chars, ScalarText::kChars, u"%2.2d:%2.2d:%2.2d",
                                            {platform::FormatArg(st.wHour), platform::FormatArg(st.wMinute),
                                             platform::FormatArg(st.wSecond)});
      // Keeps length inside the array whatever count formatInto returns.
      out.length = n < ScalarText::kChars ? n : ScalarText::kChars - 1;
      return true;
    }
    default:
      return false;
  }
}

constexpr size_t kNameLimit = 16;

// A scalar's typed text: the type's name, then the value in parentheses,
// as "%s(%s)" prints them.  The names are a few letters; the limit only
// keeps the copy in the array.  Written to typed (kTypedScalarChars long,
// no terminator); returns its length.
constexpr size_t kTypedScalarChars = kNameLimit + 1 + ScalarText::kChars + 1;
size_t typedScalarText(char16_t* typed, VARTYPE vt, const ScalarText& inner) {
  const char16_t* name = elementTypeName(vt);
  if (name == nullptr) name = u"(null)";
  // For VT_I4 and the inner text "42" this builds "I4(42)" and returns 6. The largest result is 16
  // + 1 + 96 + 1 characters, which is kTypedScalarChars, so the writes need no further check.
  size_t n = 0;
  for (; name[n] != 0 && n < kNameLimit; ++n) typed[n] = name[n];
  typed[n++] = u'(';
  std::memcpy(typed + n, inner.chars, inner.length * sizeof(char16_t));
  n += inner.length;
  typed[n++] = u')';
  return n;
}

// The same into a string; EMPTY leaves it null.
bool scalarText(GWCmnString& out, const VARIANT& v, LCID locale, bool asElement) {
  ScalarText text;
  if (!scalarTextInto(text, v, locale, asElement)) return false;
  if (v.vt == VT_EMPTY) {
    out.clear();
  } else {
    out.assign(text.chars, text.length);
  }
  return true;
}

// Whether getVarTypeText names this array's element type (EMPTY excluded).
bool listedArrayElement(VARTYPE element) { return element != VT_EMPTY && elementTypeName(element) != nullptr; }

// This is a threshold, not a maximum length. It is tested before each element, so a text of
// exactly 250 characters still gets a separator and one more element before the "..." follows.
constexpr size_t kArrayTextLimit = 250;

// Appends the elements of a one-dimensional array, each made by element(),
// separated by separator; returns false when the text was cut with "...".
template <typename ElementText>
bool appendElements(GWCmnString& out, const SAFEARRAY* array, const char16_t* separator, ElementText element) {
  for (uint32_t k = 0; k < array->cElements; ++k) {
    if (out.length() > kArrayTextLimit) {
      out.append(u"...");
      return false;
    }
    if (k > 0) out.append(separator);
    int32_t index = static_cast<int32_t>(static_cast<int64_t>(array->lLbound) + k);
    GWCmnVariant value;
    GWCmnString text;
    // An element that cannot be read adds an empty text but keeps its separator, so the elements
    // after it stay in their places.
    if (readElement(array, index, &value) == OCT_S_OK) element(text, value);
    out.append(text);
  }
  return true;
}

// A UTC time as an OLE date in the process's choice of UTC or local time.
// False when the time has no OLE date (the local time of the last hours of
// 9999, say).
bool isoTimeToDate(platform::FILETIME utc, DATE* date) {
  platform::FILETIME shown = utc;
  // A utcFlag of 0 asks for local time; with another value the UTC time is used unchanged.
  if (utcFlag == 0 && !platform::fileTimeToLocalFileTime(utc, &shown)) return false;
  platform::SYSTEMTIME st;
  return platform::fileTimeToSystemTime(shown, &st) && systemTimeToDate(st, date) != 0;
}

// Widened to 64 bits since lLbound is signed and cElements unsigned. An empty array with lower
// bound 0 gives -1, so it prints as [0,-1].
int32_t upperBound(const SAFEARRAY* a) { return static_cast<int32_t>(static_cast<int64_t>(a->lLbound) + a->cElements - 1); }

}  // namespace

// ------------------------------------------------------------ GWCmnVariant

GWCmnVariant::GWCmnVariant() : VARIANT() { VariantInit(this); }

// The base must be a valid empty VARIANT before copy runs, because handOver clears it first. A
// constructor has no result to return, so a failed copy shows only as VT_EMPTY.
GWCmnVariant::GWCmnVariant(const VARIANT& other) : VARIANT() {
  VariantInit(this);
  copy(this, &other);
}

// Needed beside the VARIANT overload, which is not a copy constructor. The implicit one would copy
// the struct alone, and two destructors would free the same BSTR or array.
GWCmnVariant::GWCmnVariant(const GWCmnVariant& other) : VARIANT() {
  VariantInit(this);
  copy(this, &other);
}

// A null text leaves the variant VT_EMPTY, since setText returns at once.
GWCmnVariant::GWCmnVariant(const char16_t* text) : VARIANT() {
  VariantInit(this);
  setText(this, text);
}

GWCmnVariant::GWCmnVariant(uint16_t value) : VARIANT() {
  VariantInit(this);
  setUI2(this, value);
}

// The destructor frees what the variant owns, so its contents must not be passed to handOver,
// which would leave two owners.
GWCmnVariant::~GWCmnVariant() { clear(this); }

// The result of copy is dropped: if it fails, the old value stays.
GWCmnVariant& GWCmnVariant::operator=(const VARIANT& other) {
  copy(this, &other);
  return *this;
}

GWCmnVariant& GWCmnVariant::operator=(const GWCmnVariant& other) {
  copy(this, &other);
  return *this;
}

// Brings a variant back to VT_EMPTY and frees what it owned. v must have been initialised, as its
// vt decides what is freed.
HRESULT GWCmnVariant::clear(VARIANT* v) {
  if (v == nullptr) return OCT_E_INVALIDARG;
  if (isInt64Type(v->vt) && (v->vt & VT_BYREF) == 0) {
    // A plain 64-bit integer owns no memory; only an array of them has something to destroy.
    if (v->vt & VT_ARRAY) SafeArrayDestroy(v->u.parray);
    VariantInit(v);
    return OCT_S_OK;
  }
  return VariantClear(v);
}

HRESULT GWCmnVariant::copy(VARIANT* destination, const VARIANT* source) {
  if (destination == nullptr || source == nullptr) return OCT_E_INVALIDARG;
  if (destination == source) return OCT_S_OK;
  // The copy is complete before the destination lets go of its value, which
  // may own the source.
  VARIANT value;
  VariantInit(&value);
  if (isInt64Type(source->vt) && (source->vt & VT_BYREF) == 0) {
    value = *source;
    if (source->vt & VT_ARRAY) {
      // The struct copy above took the source's array pointer. It is dropped here so that value
      // never shares the array, and SafeArrayCopy fills in a separate one.
      value.u.parray = nullptr;
      HRESULT hr = SafeArrayCopy(source->u.parray, &value.u.parray);
      if (hr != OCT_S_OK) return hr;
    }
  } else {
    HRESULT hr = VariantCopy(&value, source);
    if (hr != OCT_S_OK) return hr;
  }
  handOver(destination, value);
  return OCT_S_OK;
}

void GWCmnVariant::setText(VARIANT* v, const char16_t* text) {
  // A null text leaves the old value in place; it does not clear the variant.
  if (text == nullptr) return;
  // Copied before the clear: the text may be the variant's own.
  BSTR b = SysAllocString(text);
  clear(v);
  // If the allocation failed, the old value is already gone and the variant stays VT_EMPTY.
  if (b == nullptr) return;
  v->vt = VT_BSTR;
  v->u.bstrVal = b;
}

// The setters need a non-null, initialised v, since clear reads its type to free the old value.
// The new value comes in by value, so it may have been read from the same variant.
#define TALVIK_VARIANT_SETTER(name, type, vtCode, field) \
  void GWCmnVariant::name(VARIANT* v, type value) {      \
    clear(v);                                            \
    v->vt = vtCode;                                      \
    v->u.field = value;                                  \
  }

// In each line the type code and the union member must belong together: readers choose the member
// by vt, and a wrong numeric pair would still compile.
TALVIK_VARIANT_SETTER(setI1, int8_t, VT_I1, cVal)
TALVIK_VARIANT_SETTER(setUI1, uint8_t, VT_UI1, bVal)
TALVIK_VARIANT_SETTER(setI2, int16_t, VT_I2, iVal)
TALVIK_VARIANT_SETTER(setUI2, uint16_t, VT_UI2, uiVal)
TALVIK_VARIANT_SETTER(setI4, int32_t, VT_I4, lVal)
TALVIK_VARIANT_SETTER(setUI4, uint32_t, VT_UI4, ulVal)
TALVIK_VARIANT_SETTER(setInt, int32_t, VT_INT, intVal)
TALVIK_VARIANT_SETTER(setUInt, uint32_t, VT_UINT, uintVal)
TALVIK_VARIANT_SETTER(setR4, float, VT_R4, fltVal)
TALVIK_VARIANT_SETTER(setR8, double, VT_R8, dblVal)
TALVIK_VARIANT_SETTER(setCY, CY, VT_CY, cyVal)
TALVIK_VARIANT_SETTER(setI8, int64_t, VT_I8, llVal)
TALVIK_VARIANT_SETTER(setUI8, uint64_t, VT_UI8, ullVal)
TALVIK_VARIANT_SETTER(setDate, DATE, VT_DATE, date)

#undef TALVIK_VARIANT_SETTER

void GWCmnVariant::setBool(VARIANT* v, int32_t flag) {
  // Every non-zero flag is stored as VARIANT_TRUE, which is -1, so a flag of 1 does not end up as
  // 1 in boolVal.
  clear(v);
  v->vt = VT_BOOL;
  v->u.boolVal = flag != 0 ? VARIANT_TRUE : VARIANT_FALSE;
}

// This platform's safe arrays always hold 64-bit integers (its own value
// layer has them), so the substitution below never happens here; it stays
// for the rule's sake and costs nothing.
bool GWCmnVariant::int64ArraysSupported() { return true; }

VARTYPE GWCmnVariant::safeArrayElementType(VARTYPE elementType) {
  if ((elementType == VT_I8 || elementType == VT_UI8) && !int64ArraysSupported()) {
    // The initialiser of a static runs once, so the warning would be traced for the first
    // substitution and not for later ones.
    static bool warned = [] {
      toolkitTrace(kTraceWarning, 0x3, u"Variant", u"Is Windows 2000 or earlyer VT_I8 array types are forced to VT_R8");
      return true;
    }();
    (void)warned;
    return VT_R8;
  }
  return elementType;
}

// Returns null on failure; otherwise the caller owns the array. Its element type can differ from
// the one asked for, so read it from the array. Count and lower bound are in the opposite order to
// SafeArrayCreateVector.
SAFEARRAY* GWCmnVariant::createSafeArray(VARTYPE elementType, uint32_t count, int32_t lowerBound) {
  return SafeArrayCreateVector(safeArrayElementType(elementType), lowerBound, count);
}

// ------------------------------------------------------------ type change

HRESULT generalChange(VARIANT* destination, const VARIANT* source, LCID locale, VARTYPE type) {
  // destination is replaced only after a successful change, so it may be the same variant as
  // source.
  if (destination == nullptr || source == nullptr) return OCT_E_INVALIDARG;
  VARIANT value;
  VariantInit(&value);
  HRESULT hr;
  if (!isInt64Type(source->vt) && !isInt64Type(type)) {
    hr = platform::variantChangeTypeEx(&value, source, locale, 0, type);
  } else if (source->vt == type) {
    // The same type needs no conversion. This also covers arrays of 64-bit integers, which the
    // branch below would refuse.
    hr = GWCmnVariant::copy(&value, source);
  } else if ((source->vt & (VT_ARRAY | VT_BYREF)) != 0 || (type & (VT_ARRAY | VT_BYREF)) != 0) {
    // Elements are not converted here: a change from a VT_I4 array to a VT_I8 array works only
    // through changeType, which sends it to changeArray.
    hr = OCT_DISP_E_TYPEMISMATCH;
  } else {
    hr = changeInt64(&value, *source, type);
  }
  if (hr != OCT_S_OK) {
    GWCmnVariant::clear(&value);
    return hr;
  }
  handOver(destination, value);
  return OCT_S_OK;
}

// Returns 1 on success and 0 on failure. error may be null and is written only on failure. The
// special pairs come before generalChange, so a pair handled here never reaches the platform.
int32_t changeType(const VARIANT* source, VARTYPE type, LCID locale, VARIANT* destination, HRESULT* error) {
  auto fail = [error](HRESULT hr) {
    if (error != nullptr) *error = hr;
    return 0;
  };
  if (source == nullptr || destination == nullptr) return fail(kChangeTypeBadArguments);
  // Both types must be arrays or neither: a single value is not wrapped into an array, nor an
  // array reduced to a value.
  if ((source->vt & VT_ARRAY) != (type & VT_ARRAY)) return fail(kChangeTypeBadArguments);
  if (type & VT_ARRAY) return changeArray(source, type, locale, destination, error);

  VARTYPE from = source->vt;
  VARIANT value;
  VariantInit(&value);
  platform::FILETIME utc;
  // VT_I4 and VT_INT are treated as one 32-bit type, as are VT_UI4 and VT_UINT, so the two
  // branches that use these flags cover all their signed and unsigned pairs.
  bool toSigned32 = type == VT_I4 || type == VT_INT;
  bool toUnsigned32 = type == VT_UI4 || type == VT_UINT;
  if (from == VT_I2 && type == VT_UI2) {
    // A negative number has no unsigned counterpart, so -1 is an overflow and does not turn into
    // 65535.
    if (source->u.iVal < 0) return fail(OCT_DISP_E_OVERFLOW);
    value.vt = VT_UI2;
    value.u.uiVal = static_cast<uint16_t>(source->u.iVal);
  } else if (from == VT_I1 && type == VT_UI1) {
    if (source->u.cVal < 0) return fail(OCT_DISP_E_OVERFLOW);
    value.vt = VT_UI1;
    value.u.bVal = static_cast<uint8_t>(source->u.cVal);
  } else if (from == VT_UI2 && type == VT_I2) {
    // The top bit set means 32768 or more, beyond int16_t: 32767 passes and 40000 does not. The
    // 8-bit and 32-bit branches test their top bit in the same way.
    if (source->u.uiVal & 0x8000) return fail(OCT_DISP_E_OVERFLOW);
    value.vt = VT_I2;
    value.u.iVal = static_cast<int16_t>(source->u.uiVal);
  } else if (from == VT_UI1 && type == VT_I1) {
    if (source->u.bVal & 0x80) return fail(OCT_DISP_E_OVERFLOW);
    value.vt = VT_I1;
    value.u.cVal = static_cast<int8_t>(source->u.bVal);
  } else if ((from == VT_I4 || from == VT_INT) && toUnsigned32) {
    if (source->u.lVal < 0) return fail(OCT_DISP_E_OVERFLOW);
    // The result is marked VT_UI4 whether VT_UI4 or VT_UINT was asked for.
    value.vt = VT_UI4;
    value.u.ulVal = static_cast<uint32_t>(source->u.lVal);
  } else if ((from == VT_UI4 || from == VT_UINT) && toSigned32) {
    if (source->u.ulVal & 0x80000000u) return fail(OCT_DISP_E_OVERFLOW);
    value.vt = VT_I4;
    value.u.lVal = static_cast<int32_t>(source->u.ulVal);
  } else if (from == VT_BOOL && type == VT_BSTR) {
    value.vt = VT_BSTR;
    // The text is "-1" or "0" in every locale, the same as scalarTextInto prints.
    value.u.bstrVal = SysAllocString(boolText(source->u.boolVal));
    if (value.u.bstrVal == nullptr) return fail(OCT_E_OUTOFMEMORY);
  } else if (from == VT_BSTR && type == VT_DATE && parseIsoDateTime(source->u.bstrVal, &utc)) {
    // Only a text that parseIsoDateTime accepts comes here. Other date texts fail that condition
    // and go on to generalChange, which is given the locale.
    DATE date;
    if (!isoTimeToDate(utc, &date)) return fail(OCT_DISP_E_OVERFLOW);
    value.vt = VT_DATE;
    value.u.date = date;
  } else {
    // generalChange fills destination itself, so this branch returns without handOver; value is
    // still empty and owns nothing.
    HRESULT hr = generalChange(destination, source, locale, type);
    if (hr != OCT_S_OK) return fail(hr);
    return 1;
  }
  handOver(destination, value);
  return 1;
}

int32_t changeType(const VARIANT* source, VARTYPE type, VARIANT* destination, HRESULT* error) {
  return changeType(source, type, kLocaleSystemDefault, destination, error);
}

// ------------------------------------------------------------ dates

int32_t systemTimeToDate(const platform::SYSTEMTIME& time, DATE* date) {
  // The milliseconds are added separately below, so 1000 or more would run over into the seconds.
  if (date == nullptr || time.wMilliseconds > 999) return 0;
  double whole;
  // For 1899-12-29 06:00:00.5 the platform gives -1.25 for the whole seconds. Half a second then
  // makes it about -1.2500058, a smaller number though a later time.
  if (!platform::systemTimeToVariantTime(time, &whole)) return 0;
  // The milliseconds count forward in time: away from zero before
  // 1899-12-30, where the time of day is subtracted from the day.
  double ms = time.wMilliseconds / 86400000.0;
  *date = whole < 0 ? whole - ms : whole + ms;
  return 1;
}

// The platform rounds to whole seconds.  Asking it for the time 0.4995 s
// earlier gives the whole second at or before the date (a date within half
// a millisecond below the next second comes out as that second), and the
// distance from that second is the milliseconds.  Earlier and distance are
// taken on the continuous count of days, since before 1899-12-30 a smaller
// OLE date is not an earlier time within the day.
int32_t dateToSystemTime(DATE date, platform::SYSTEMTIME* time) {
  if (time == nullptr) return 0;
  double linear = platform::oleDateToLinear(date);
  // 5.78125e-6 days is 0.4995 s. For a time ending in 05.7 s the platform sees 05.2005 and rounds
  // to 05; for 05.9996 it sees 05.5001 and rounds to 06.
  double earlier = platform::linearToOleDate(linear - 5.78125e-6);
  platform::SYSTEMTIME st;
  if (!platform::variantTimeToSystemTime(earlier, &st)) return 0;
  double back;
  if (!platform::systemTimeToVariantTime(st, &back)) return 0;
  // The added 0.5 makes the cast below round to the nearest millisecond. A date 0.4 ms before the
  // chosen second gives 0.1 here and so 0 milliseconds.
  double ms = (linear - platform::oleDateToLinear(back)) * 86400000.0 + 0.5;
  if (!(ms >= 0.0)) ms = 0.0;  // NaN too
  // Rounding can reach 1000 just below the next second, which is no valid millisecond value.
  if (ms > 999.0) ms = 999.0;
  st.wMilliseconds = static_cast<uint16_t>(ms);
  *time = st;
  return 1;
}

// Accepts a date and time such as 2024-01-31T08:30:15, an optional fraction, and then the end of
// the text, "Z" or an offset such as "+02:00". Without a zone the time is taken as local.
bool parseIsoDateTime(const char16_t* text, platform::FILETIME* utc) {
  if (text == nullptr || utc == nullptr) return false;
  size_t length = platform::textLength(text);
  // 19 is the length of the fixed part, so the indexes used for it are inside the text, and
  // text[19] is at worst the terminator.
  if (length < 19) return false;
  if (text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' || text[16] != u':') return false;
  // Accepts digits only, so spaces and signs are refused. Four digits give at most 9999, which
  // fits uint16_t. Whether a month or hour is in range is left to systemTimeToFileTime.
  auto field = [text](size_t at, size_t digits, uint16_t* out) {
    unsigned v = 0;
    for (size_t k = 0; k < digits; ++k) {
      char16_t c = text[at + k];
      if (c < u'0' || c > u'9') return false;
      v = v * 10 + static_cast<unsigned>(c - u'0');
    }
    *out = static_cast<uint16_t>(v);
    return true;
  };
  // Zeroed because the fields below do not set the milliseconds, which would otherwise be random.
  platform::SYSTEMTIME st{};
  if (!field(0, 4, &st.wYear) || !field(5, 2, &st.wMonth) || !field(8, 2, &st.wDay) || !field(11, 2, &st.wHour) ||
      !field(14, 2, &st.wMinute) || !field(17, 2, &st.wSecond)) {
    return false;
  }
  platform::FILETIME ft;
  if (!platform::systemTimeToFileTime(st, &ft)) return false;

  size_t i = 19;
  // text[i + 1] is read only after a '.', so not past the terminator. A point without a digit is
  // not skipped and ends in the final return false.
  if (text[i] == u'.' && text[i + 1] >= u'0' && text[i + 1] <= u'9') {
    ++i;
    // One second is 10,000,000 ticks, so the first digit counts 1,000,000 each: ".25" adds
    // 2,000,000 + 500,000. After seven digits factor is 0, and further digits are read but add
    // nothing.
    uint64_t factor = 1000000;
    for (; text[i] >= u'0' && text[i] <= u'9'; ++i) {
      ft += static_cast<uint64_t>(text[i] - u'0') * factor;
      factor /= 10;
    }
  }

  if (text[i] == 0) return platform::localFileTimeToFileTime(ft, utc);
  if (text[i] == u'Z' && text[i + 1] == 0) {
    *utc = ft;
    return true;
  }
  if (text[i] == u'+' || text[i] == u'-') {
    const char16_t* z = text + i;
    uint16_t hours, minutes;
    // The length counts to the end of the text, so an offset followed by more characters is
    // refused too.
    if (platform::textLength(z) != 6 || z[3] != u':') return false;
    auto zoneField = [z](size_t at, uint16_t* out) {
      if (z[at] < u'0' || z[at] > u'9' || z[at + 1] < u'0' || z[at + 1] > u'9') return false;
      *out = static_cast<uint16_t>((z[at] - u'0') * 10 + (z[at + 1] - u'0'));
      return true;
    };
    if (!zoneField(1, &hours) || !zoneField(4, &minutes) || hours > 23 || minutes > 59) return false;
    // The offset says how far local time is ahead of UTC, so it is taken off for '+': 08:00+02:00
    // is 06:00 UTC, and 08:00-02:00 is 10:00 UTC.
    uint64_t offset = (hours * 3600ull + minutes * 60ull) * platform::kFileTimeTicksPerSecond;
    if (z[0] == u'+') {
      // Without this check, a time closer to the start of the tick count than its offset would go
      // below zero.
      if (ft < offset) return false;
      *utc = ft - offset;
    } else {
      *utc = ft + offset;
    }
    return true;
  }
  // Reached with other characters after the time, such as a lower-case z or a trailing space.
  return false;
}

// ------------------------------------------------------------ texts

const char16_t* getVarTypeText(GWCmnString& out, VARTYPE type) {
  if (type & VT_ARRAY) {
    // VT_BYREF stays in element, so a by-reference array finds no name and is printed as a number.
    VARTYPE element = type & static_cast<VARTYPE>(~VT_ARRAY);
    if (listedArrayElement(element)) {
      out = elementTypeName(element);
      out.append(u" ARRAY");
      return out.text();
    }
  } else if (const char16_t* name = elementTypeName(type)) {
    out = name;
    return out.text();
  }
  // The number keeps its flags: a by-reference VT_I4 gives "VARTYPE 0x00004003".
  return out.format(u"VARTYPE 0x%8.8X", static_cast<uint32_t>(type));
}

const char16_t* getTypedValueText(GWCmnString& out, const VARIANT* value, LCID locale) {
  if (value == nullptr) return out.format(u"VARIANT vt; 0x%8.8X", 0u);
  VARTYPE vt = value->vt;
  // An array variant with a null pointer fails this test and ends in the hexadecimal form at the
  // bottom.
  if ((vt & VT_ARRAY) && (vt & VT_BYREF) == 0 && listedArrayElement(vt & kTypeMask) && value->u.parray != nullptr) {
    const SAFEARRAY* a = value->u.parray;
    bool variants = a->vt == VT_VARIANT;
    // Three VT_I4 elements print as "I4[0,2] (1, 2, 3)". In a VARIANT array each element shows its
    // own type, as in "VARIANT[0,1] (I4(1), BSTR(x))", through the recursive call below.
    out.format(u"%s[%ld,%ld] (", elementTypeName(vt & kTypeMask), a->lLbound, upperBound(a));
    bool whole = appendElements(out, a, u", ", [locale, variants](GWCmnString& text, const VARIANT& element) {
      if (variants) {
        getTypedValueText(text, &element, locale);
      } else {
        scalarText(text, element, locale, true);
      }
    });
    // A cut text ends in "..." and gets no closing parenthesis.
    if (whole) out.append(u")");
    return out.text();
  }
  // Handled before the scalars, which would print it as "EMPTY()".
  if (vt == VT_EMPTY) {
    out = u"EMPTY";
    return out.text();
  }
  ScalarText inner;
  if ((vt & VT_ARRAY) == 0 && scalarTextInto(inner, *value, locale, false)) {
    char16_t typed[kTypedScalarChars];
    // typed has no terminator, so its length has to be passed along.
    out.assign(typed, typedScalarText(typed, vt, inner));
    return out.text();
  }
  // Types without a scalar text arrive here, VT_NULL for one, which prints as "VARIANT vt;
  // 0x00000001".
  return out.format(u"VARIANT vt; 0x%8.8X", static_cast<uint32_t>(vt));
}

// Like getTypedValueText but without type names. Three integers print as "[0,2] (1, 2, 3)" when
// bracketed and as "1; 2; 3" otherwise.
const char16_t* getValueText(GWCmnString& out, const VARIANT* value, LCID locale, int32_t bracketed) {
  if (value == nullptr) return out.format(u"VARIANT vt; 0x%8.8X", 0u);
  VARTYPE vt = value->vt;
  if ((vt & VT_ARRAY) && (vt & VT_BYREF) == 0 && listedArrayElement(vt & kTypeMask) && value->u.parray != nullptr) {
    const SAFEARRAY* a = value->u.parray;
    bool variants = a->vt == VT_VARIANT;
    if (bracketed) {
      out.format(u"[%ld,%ld] (", a->lLbound, upperBound(a));
    } else {
      out.clear();
    }
    bool whole = appendElements(out, a, bracketed ? u", " : u"; ",
                                [locale, bracketed, variants](GWCmnString& text, const VARIANT& element) {
                                  if (variants) {
                                    // bracketed is passed down, so without brackets the elements
                                    // of a nested array run on in the same "; " list.
                                    getValueText(text, &element, locale, bracketed);
                                  } else {
                                    scalarText(text, element, locale, true);
                                  }
                                });
    if (whole && bracketed) out.append(u")");
    return out.text();
  }
  // VT_EMPTY succeeds here with a cleared string, whereas the typed form prints "EMPTY".
  if ((vt & VT_ARRAY) == 0 && scalarText(out, *value, locale, false)) return out.text();
  return out.format(u"VARIANT vt; 0x%8.8X", static_cast<uint32_t>(vt));
}

// The view points into this object, at chars_ or at the text of other_, so it holds only until the
// next call on the object or the object's end. It need not be terminated.
std::u16string_view ValueLineText::typed(const VARIANT* value, LCID locale) {
  // typedScalarText writes without knowing the size of its target, so the bound is checked here at
  // compile time.
  static_assert(kChars >= kTypedScalarChars);
  // VT_EMPTY is left to getTypedValueText, which prints it without parentheses.
  if (value != nullptr && (value->vt & VT_ARRAY) == 0 && value->vt != VT_EMPTY) {
    ScalarText inner;
    if (scalarTextInto(inner, *value, locale, false)) return {chars_, typedScalarText(chars_, value->vt, inner)};
  }
  return getTypedValueText(other_, value, locale);
}

std::u16string_view ValueLineText::plain(const VARIANT* value, LCID locale, int32_t bracketed) {
  static_assert(kChars >= ScalarText::kChars);
  // VT_EMPTY may take this path, unlike in typed: its length is 0 and the view is simply empty.
  if (value != nullptr && (value->vt & VT_ARRAY) == 0) {
    ScalarText inner;
    if (scalarTextInto(inner, *value, locale, false)) {
      std::memcpy(chars_, inner.chars, inner.length * sizeof(char16_t));
      return {chars_, inner.length};
    }
  }
  return getValueText(other_, value, locale, bracketed);
}

const char16_t* getTimeText(GWCmnString& out, platform::FILETIME time) {
  platform::SYSTEMTIME st{};
  // A time that cannot be converted prints as 00:00:00.000. The time is shown as given, with no
  // change to local time.
  if (!platform::fileTimeToSystemTime(time, &st)) st = platform::SYSTEMTIME{};
  return out.format(u"%2.2d:%2.2d:%2.2d.%3.3d", st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
}

namespace {

// masked must have its two lowest bits cleared, or no case matches. The keys include the major
// bits, so 0x04 and 0x44 are different states. An unlisted value gives an empty text, not null,
// which the caller appends.
const char16_t* qualitySubstatus(uint16_t masked, bool german) {
  switch (masked) {
    case 0x04: return german ? u"(Konfigurationsfehler)" : u"(config error)";
    case 0x08: return german ? u"(Nicht verbunden)" : u"(not connected)";
    case 0x0C: return german ? u"(Ger\u00e4tefehler)" : u"(device failure)";
    case 0x10: return german ? u"(Sensorfehler)" : u"(sensor failure)";
    case 0x14: return german ? u"(Letzter Wert)" : u"(last known)";
    case 0x18: return german ? u"(Kommunikationsfehler)" : u"(comm failure)";
    case 0x1C: return german ? u"(Nicht aktualisiert)" : u"(out of service)";
    case 0x20: return german ? u"(Warte auf Initialisierungsdaten)" : u"(waiting for initial data)";
    case 0x44: return german ? u"(Zuletzt nutzbar)" : u"(last usable)";
    case 0x50: return german ? u"(Sensor-Kalibrierung)" : u"(sensor cal)";
    case 0x54: return german ? u"(EGU-\u00dcberschritten)" : u"(egu exceeded)";
    case 0x58: return german ? u"(Sub-Normal)" : u"(sub normal)";
    case 0xD8: return german ? u"(Lokal \u00fcberschrieben)" : u"(local override)";
    default: return u"";
  }
}

}  // namespace

const char16_t* getQualityText(GWCmnString& out, uint16_t quality, int32_t language) {
  bool german = language == 1031;
  bool english = language == 0 || language == 1024 || language == 1033 || language == 2048;
  // Other languages get only the number, as in "0x00C0".
  if (!german && !english) return out.format(u"0x%4.4X", static_cast<uint32_t>(quality));
  // These two bits choose the word. 0x80 has no word of its own, so the whole value is printed as
  // a number instead.
  uint16_t major = quality & 0xC0;
  if (major == 0x80) {
    return out.format(german ? u"QUALIT\u00c4T 0x%4.4X" : u"QUALITY 0x%4.4X", static_cast<uint32_t>(quality));
  }
  // Each word ends in a space to separate it from the substatus, and the space stays when there is
  // none: 0xC0 gives "GOOD ".
  const char16_t* word = major == 0x00 ? (german ? u"SCHLECHT " : u"BAD ")
                         : major == 0x40 ? (german ? u"UNSICHER " : u"UNCERTAIN ")
                                         : (german ? u"GUT " : u"GOOD ");
  out = word;
  // 0xFC drops the two lowest bits and the high byte: 0x5A becomes 0x58 and gives "UNCERTAIN (sub
  // normal)".
  out.append(qualitySubstatus(quality & 0xFC, german));
  return out.text();
}

}  // namespace talvik
