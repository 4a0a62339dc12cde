// toolkit/gw_cmn_variant.h - the toolkit's variants: safe construction,
// clearing and copying, typed setters, the type change with locale, OLE dates
// with milliseconds, and the texts trace lines show for values, types,
// qualities and times.
//
// The 64-bit integer types (VT_I8, VT_UI8, scalar and array) are handled by
// the toolkit itself and never handed to the platform's clear, copy or type
// change: older platforms did not know them.
#ifndef TALVIK_TOOLKIT_GW_CMN_VARIANT_H_
#define TALVIK_TOOLKIT_GW_CMN_VARIANT_H_

#include <cstdint>
#include <string_view>

#include "platform/time.h"
#include "talvik/host_api.h"
#include "toolkit/gw_cmn_string.h"

namespace talvik {

// Language identifiers the system passes as locales.
constexpr LCID kLocaleUserDefault = 1024;
constexpr LCID kLocaleSystemDefault = 2048;

// changeType's error for a missing variant or an array/scalar mismatch.
constexpr HRESULT kChangeTypeBadArguments = static_cast<HRESULT>(0xC0040004u);

// A VARIANT that initialises itself, clears itself when it goes and copies
// deeply.  It is a VARIANT (same 16 bytes), so its address can be passed
// wherever a VARIANT* is expected.
class GWCmnVariant : public VARIANT {
 public:
  GWCmnVariant();                              // VT_EMPTY
  GWCmnVariant(const VARIANT& other);          // NOLINT(google-explicit-constructor) deep copy
  GWCmnVariant(const GWCmnVariant& other);     // deep copy
  explicit GWCmnVariant(const char16_t* text); // VT_BSTR copy; null leaves VT_EMPTY
  explicit GWCmnVariant(uint16_t value);       // VT_UI2
  ~GWCmnVariant();

  GWCmnVariant& operator=(const VARIANT& other);
  GWCmnVariant& operator=(const GWCmnVariant& other);

  // Clears by the toolkit's rule: a 64-bit integer array is destroyed by
  // the toolkit, every other value by the platform's clear.  The variant is
  // VT_EMPTY afterwards.
  HRESULT clear() { return clear(this); }
  static HRESULT clear(VARIANT* v);
  // Deep copy into an initialised destination (whose old value is cleared).
  // A null destination gives OCT_E_INVALIDARG; a variant copied onto itself
  // is left alone.
  static HRESULT copy(VARIANT* destination, const VARIANT* source);

  // Each setter clears first, then stores the value with its type.  A null
  // text changes nothing.
  void setText(const char16_t* text) { setText(this, text); }
  void setI1(int8_t value) { setI1(this, value); }
  void setUI1(uint8_t value) { setUI1(this, value); }
  void setI2(int16_t value) { setI2(this, value); }
  void setUI2(uint16_t value) { setUI2(this, value); }
  void setI4(int32_t value) { setI4(this, value); }
  void setUI4(uint32_t value) { setUI4(this, value); }
  void setInt(int32_t value) { setInt(this, value); }
  void setUInt(uint32_t value) { setUInt(this, value); }
  void setR4(float value) { setR4(this, value); }
  void setR8(double value) { setR8(this, value); }
  void setCY(CY value) { setCY(this, value); }
  void setI8(int64_t value) { setI8(this, value); }
  void setUI8(uint64_t value) { setUI8(this, value); }
  void setDate(DATE value) { setDate(this, value); }
  void setBool(int32_t flag) { setBool(this, flag); }  // -1 for non-zero, 0 for 0

  static void setText(VARIANT* v, const char16_t* text);
  static void setI1(VARIANT* v, int8_t value);
  static void setUI1(VARIANT* v, uint8_t value);
  static void setI2(VARIANT* v, int16_t value);
  static void setUI2(VARIANT* v, uint16_t value);
  static void setI4(VARIANT* v, int32_t value);
  static void setUI4(VARIANT* v, uint32_t value);
  static void setInt(VARIANT* v, int32_t value);
  static void setUInt(VARIANT* v, uint32_t value);
  static void setR4(VARIANT* v, float value);
  static void setR8(VARIANT* v, double value);
  static void setCY(VARIANT* v, CY value);
  static void setI8(VARIANT* v, int64_t value);
  static void setUI8(VARIANT* v, uint64_t value);
  static void setDate(VARIANT* v, DATE value);
  static void setBool(VARIANT* v, int32_t flag);

  // A one-dimensional safe array of count elements from lowerBound.  For
  // VT_I8 and VT_UI8 the platform's support is checked once; a platform
  // without 64-bit integer arrays gets VT_R8 instead (traced once as a
  // warning).  Null when the platform refuses the array.
  static SAFEARRAY* createSafeArray(VARTYPE elementType, uint32_t count, int32_t lowerBound);
  // The element type createSafeArray really uses for elementType.
  static VARTYPE safeArrayElementType(VARTYPE elementType);
  static bool int64ArraysSupported();
};

// The toolkit's type change: 1 on success, 0 on failure with *error set
// (when error is not null).  source and destination may be the same variant.
// On failure the destination keeps its value.
int32_t changeType(const VARIANT* source, VARTYPE type, LCID locale, VARIANT* destination, HRESULT* error);
// The same with the system default locale (2048), as the system calls it.
int32_t changeType(const VARIANT* source, VARTYPE type, VARIANT* destination, HRESULT* error);

// The general change: the platform's locale-aware type change, except that
// every pair with VT_I8 or VT_UI8 is done here.  Returns the result code;
// the destination (which may be the source) is replaced only on success.
HRESULT generalChange(VARIANT* destination, const VARIANT* source, LCID locale, VARTYPE type);

// Broken-down time <-> OLE date with milliseconds.  Both return 1 on
// success and 0 when the platform's conversion fails.
int32_t systemTimeToDate(const platform::SYSTEMTIME& time, DATE* date);
int32_t dateToSystemTime(DATE date, platform::SYSTEMTIME* time);

// An ISO 8601 date and time ("2024-05-06T07:08:09[.f...][Z|+hh:mm|-hh:mm]";
// no zone means local time) as a UTC file time.  False when the text is not
// in that form.
bool parseIsoDateTime(const char16_t* text, platform::FILETIME* utc);

// Texts; each is built in out and returned.  They never fail.
const char16_t* getVarTypeText(GWCmnString& out, VARTYPE type);
const char16_t* getTypedValueText(GWCmnString& out, const VARIANT* value, LCID locale);
const char16_t* getValueText(GWCmnString& out, const VARIANT* value, LCID locale, int32_t bracketed);
const char16_t* getTimeText(GWCmnString& out, platform::FILETIME time);

// The texts of getTypedValueText and getValueText for a trace line, seen
// where they are built: a scalar's text stays in this holder's own array,
// so the line copies it once instead of twice; any other text is built in
// the holder's string.  A view lasts until the holder's next call.
class ValueLineText {
 public:
  std::u16string_view typed(const VARIANT* value, LCID locale);
  std::u16string_view plain(const VARIANT* value, LCID locale, int32_t bracketed);

 private:
  // A type's name (at most 16 characters), "(", a scalar text, ")".
  static constexpr size_t kChars = 16 + 1 + 96 + 1;
  char16_t chars_[kChars];
  GWCmnString other_;
};
const char16_t* getQualityText(GWCmnString& out, uint16_t quality, int32_t language);

}  // namespace talvik

#endif  // TALVIK_TOOLKIT_GW_CMN_VARIANT_H_
