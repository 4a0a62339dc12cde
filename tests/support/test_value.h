// support/test_value.h - the tests' one owned VARIANT: a value with value
// semantics (copies are deep, destruction clears it), as the test host keeps
// its items and as the unit and database tests state their values; and a
// few helpers for BSTRs and arrays handled by hand.
//
// Everything here goes through the value functions of the public header
// (VariantClear, VariantCopy, SafeArray...), never the plug-in's toolkit, so
// the test host can use it too.
#ifndef TALVIK_TESTS_SUPPORT_TEST_VALUE_H_
#define TALVIK_TESTS_SUPPORT_TEST_VALUE_H_

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "talvik/host_api.h"

namespace talvik::test {

class Value {
 public:
  Value();  // VT_EMPTY
  explicit Value(const VARIANT& variant);  // deep copy
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  static Value empty() { return Value(); }
  static Value i1(int8_t v);
  static Value ui1(uint8_t v);
  static Value i2(int16_t v);
  static Value ui2(uint16_t v);
  static Value i4(int32_t v);
  static Value ui4(uint32_t v);
  static Value i8(int64_t v);
  static Value ui8(uint64_t v);
  static Value r4(float v);
  static Value r8(double v);
  static Value boolean(bool v);
  static Value currency(int64_t tenThousandths);
  static Value date(double oleDate);
  static Value text(std::string_view utf8);
  static Value text16(std::u16string_view text);
  // A one-dimensional array of elements of one type from index lowerBound
  // on; each element Value must hold that type (any type for VT_VARIANT).
  static Value array(VARTYPE elementType, const std::vector<Value>& elements, int32_t lowerBound = 0);

  VARTYPE type() const { return variant_.vt; }
  const VARIANT& variant() const { return variant_; }
  VARIANT& variant() { return variant_; }
  bool isEmpty() const { return variant_.vt == VT_EMPTY; }

  // The text of a VT_BSTR value as UTF-8 (empty for other types).
  std::string text() const;
  // The elements of an array value (empty for scalars).
  std::vector<Value> elements() const;
  // A readable form for test messages, e.g. "I4 42", "BSTR \"abc\"".
  std::string describe() const;

  // Same type and same value (texts by content, arrays element by element).
  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }

 private:
  VARIANT variant_;
};

// Lets gtest print values in failure messages.
void PrintTo(const Value& value, std::ostream* os);

// The characters of a BSTR (empty for null).
inline std::u16string bstrText(BSTR b) { return b == nullptr ? std::u16string() : std::u16string(b, SysStringLen(b)); }

// Clears a VARIANT and gives it a copy of the text.
inline void setBstr(VARIANT* v, const char16_t* text) {
  VariantClear(v);
  v->vt = VT_BSTR;
  v->u.bstrVal = SysAllocString(text);
}

// A one-dimensional array of texts from index lower on.
inline SAFEARRAY* bstrArray(std::initializer_list<const char16_t*> texts, int32_t lower = 0) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, lower, static_cast<uint32_t>(texts.size()));
  int32_t i = lower;
  for (const char16_t* t : texts) {
    BSTR b = SysAllocString(t);
    SafeArrayPutElement(a, &i, b);
    SysFreeString(b);
    ++i;
  }
  return a;
}

// A one-dimensional array of type vt holding values from index lower on.
template <typename T>
SAFEARRAY* valueArray(VARTYPE vt, std::initializer_list<T> values, int32_t lower = 0) {
  SAFEARRAY* a = SafeArrayCreateVector(vt, lower, static_cast<uint32_t>(values.size()));
  int32_t i = lower;
  for (T v : values) {
    SafeArrayPutElement(a, &i, &v);
    ++i;
  }
  return a;
}

}  // namespace talvik::test

#endif  // TALVIK_TESTS_SUPPORT_TEST_VALUE_H_
