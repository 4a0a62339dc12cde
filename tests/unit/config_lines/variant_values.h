// Owned VARIANTs for the tests, made with the plain value functions of the
// host header, so that a test states a value in one expression.
#ifndef TALVIK_TESTS_UNIT_CONFIG_LINES_VARIANT_VALUES_H_
#define TALVIK_TESTS_UNIT_CONFIG_LINES_VARIANT_VALUES_H_

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "talvik/host_api.h"

namespace talvik::test {

// A VARIANT that clears itself; shared so that test tables can copy it.
using Value = std::shared_ptr<VARIANT>;

inline Value makeValue(VARTYPE vt) {
  Value v(new VARIANT, [](VARIANT* p) {
    VariantClear(p);
    delete p;
  });
  VariantInit(v.get());
  v->vt = vt;
  return v;
}

inline Value text(const std::u16string& t) {
  Value v = makeValue(VT_BSTR);
  v->u.bstrVal = SysAllocString(t.c_str());
  return v;
}

inline Value i4(int32_t n) {
  Value v = makeValue(VT_I4);
  v->u.lVal = n;
  return v;
}

inline Value r8(double d) {
  Value v = makeValue(VT_R8);
  v->u.dblVal = d;
  return v;
}

inline Value r4(float f) {
  Value v = makeValue(VT_R4);
  v->u.fltVal = f;
  return v;
}

inline Value cy(int64_t tenThousandths) {
  Value v = makeValue(VT_CY);
  v->u.cyVal.int64 = tenThousandths;
  return v;
}

inline Value boolean(bool b) {
  Value v = makeValue(VT_BOOL);
  v->u.boolVal = b ? -1 : 0;
  return v;
}

// An OLE date from its calendar parts (days since 1899-12-30).
inline Value date(int32_t daysSince18991230, int hour, int minute, int second, int millisecond) {
  Value v = makeValue(VT_DATE);
  v->u.date = daysSince18991230 + (hour * 3600.0 + minute * 60.0 + second + millisecond / 1000.0) / 86400.0;
  return v;
}

inline Value i4Array(std::initializer_list<int32_t> elements, int32_t lowerBound = 0) {
  Value v = makeValue(VT_ARRAY | VT_I4);
  v->u.parray = SafeArrayCreateVector(VT_I4, lowerBound, static_cast<uint32_t>(elements.size()));
  int32_t index = lowerBound;
  for (int32_t e : elements) {
    SafeArrayPutElement(v->u.parray, &index, &e);
    ++index;
  }
  return v;
}

inline Value r8Array(std::initializer_list<double> elements) {
  Value v = makeValue(VT_ARRAY | VT_R8);
  v->u.parray = SafeArrayCreateVector(VT_R8, 0, static_cast<uint32_t>(elements.size()));
  int32_t index = 0;
  for (double e : elements) {
    SafeArrayPutElement(v->u.parray, &index, &e);
    ++index;
  }
  return v;
}

inline Value textArray(std::initializer_list<std::u16string> elements) {
  Value v = makeValue(VT_ARRAY | VT_BSTR);
  v->u.parray = SafeArrayCreateVector(VT_BSTR, 0, static_cast<uint32_t>(elements.size()));
  int32_t index = 0;
  for (const std::u16string& e : elements) {
    BSTR b = SysAllocString(e.c_str());
    SafeArrayPutElement(v->u.parray, &index, b);  // stores a copy
    SysFreeString(b);
    ++index;
  }
  return v;
}

// An array of VARIANTs that hold texts.
inline Value variantTextArray(std::initializer_list<std::u16string> elements) {
  Value v = makeValue(VT_ARRAY | VT_VARIANT);
  v->u.parray = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<uint32_t>(elements.size()));
  int32_t index = 0;
  for (const std::u16string& e : elements) {
    Value element = text(e);
    SafeArrayPutElement(v->u.parray, &index, element.get());  // stores a copy
    ++index;
  }
  return v;
}

}  // namespace talvik::test

#endif  // TALVIK_TESTS_UNIT_CONFIG_LINES_VARIANT_VALUES_H_
