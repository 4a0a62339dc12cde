// Small helpers shared by the value tests: owned VARIANTs, BSTR texts and
// arrays of values.
#ifndef TALVIK_TESTS_UNIT_VALUES_VALUE_TEST_SUPPORT_H_
#define TALVIK_TESTS_UNIT_VALUES_VALUE_TEST_SUPPORT_H_

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "talvik/host_api.h"

namespace talvik::test {

// A VARIANT cleared on scope exit (the platform's clear, no toolkit rules).
struct Var {
  VARIANT v;
  Var() { VariantInit(&v); }
  ~Var() { VariantClear(&v); }
  Var(const Var&) = delete;
  Var& operator=(const Var&) = delete;
};

inline std::u16string bstrText(BSTR b) { return b == nullptr ? std::u16string() : std::u16string(b, SysStringLen(b)); }

inline void setBstr(VARIANT* v, const char16_t* text) {
  VariantClear(v);
  v->vt = VT_BSTR;
  v->u.bstrVal = SysAllocString(text);
}

inline std::string utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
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

#endif  // TALVIK_TESTS_UNIT_VALUES_VALUE_TEST_SUPPORT_H_
