// unit/extraction/extraction_test_support.h - what the tests of the value
// conversions share: a host whose only callback is the trace, a database
// task without a connection, a thread running in another numeric locale, and
// VARIANTs compared by type and value.
#ifndef TALVIK_TESTS_UNIT_EXTRACTION_EXTRACTION_TEST_SUPPORT_H_
#define TALVIK_TESTS_UNIT_EXTRACTION_EXTRACTION_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <locale.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "database/config_db_task.h"
#include "hostlink/host_interface.h"
#include "platform/utf.h"
#include "toolkit/gw_cmn_ref.h"
#include "toolkit/gw_cmn_variant.h"

namespace talvik::test {

struct HostLine {
  uint32_t context;
  uint32_t level;
  std::string text;
};

// Installs a host table whose trace callback records every line; the table
// is cleared again when the capture goes.
class HostTraceCapture {
 public:
  HostTraceCapture() {
    current_ = this;
    HostCallbacks callbacks{};
    callbacks.trace = &HostTraceCapture::onTrace;
    copyHostCallbacks(&callbacks);
  }
  ~HostTraceCapture() {
    clearHostCallbacks();
    current_ = nullptr;
  }
  HostTraceCapture(const HostTraceCapture&) = delete;
  HostTraceCapture& operator=(const HostTraceCapture&) = delete;

  const std::vector<HostLine>& lines() const { return lines_; }
  void clear() { lines_.clear(); }

 private:
  static void OCT_CALL onTrace(uint32_t context, uint32_t level, const OctChar* text) {
    if (current_ != nullptr) current_->lines_.push_back({context, level, platform::utf16ToUtf8(text)});
  }
  static inline HostTraceCapture* current_ = nullptr;
  std::vector<HostLine> lines_;
};

// A database task as a DBR line would leave it, without connecting.
inline GWCmnRef<ConfigDbTask> makeTask(int32_t useUtc, const char16_t* mask = u"YYYY-mm-dd HH:MM:SS") {
  GWCmnRef<ConfigDbTask> task = GWCmnRef<ConfigDbTask>::adopt(new ConfigDbTask());
  task->setUseUtc(useUtc);
  task->setDateTimeFormat(mask);
  return task;
}

// Runs the calling thread with another C library numeric locale (as a host
// may set it) while it lives; available() is false when the system lacks it.
class ThreadNumericLocale {
 public:
  explicit ThreadNumericLocale(const char* name)
      : locale_(newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr))) {
    if (locale_ != nullptr) saved_ = uselocale(locale_);
  }
  ~ThreadNumericLocale() {
    if (locale_ == nullptr) return;
    uselocale(saved_);
    freelocale(locale_);
  }
  ThreadNumericLocale(const ThreadNumericLocale&) = delete;
  ThreadNumericLocale& operator=(const ThreadNumericLocale&) = delete;
  bool available() const { return locale_ != nullptr; }

 private:
  locale_t locale_;
  locale_t saved_ = static_cast<locale_t>(nullptr);
};

// Scalar VARIANTs of each kind, for expected values.
inline GWCmnVariant typed(VARTYPE type, int64_t x) {
  GWCmnVariant v;
  v.vt = type;
  switch (type) {
    case VT_I1: v.u.cVal = static_cast<int8_t>(x); break;
    case VT_UI1: v.u.bVal = static_cast<uint8_t>(x); break;
    case VT_I2: v.u.iVal = static_cast<int16_t>(x); break;
    case VT_UI2: v.u.uiVal = static_cast<uint16_t>(x); break;
    case VT_I4: case VT_INT: v.u.lVal = static_cast<int32_t>(x); break;
    case VT_UI4: case VT_UINT: v.u.ulVal = static_cast<uint32_t>(x); break;
    case VT_BOOL: v.u.boolVal = static_cast<VARIANT_BOOL>(x); break;
    case VT_CY: v.u.cyVal.int64 = x; break;
    default: v.u.llVal = x; break;  // VT_I8, VT_UI8 (two's complement)
  }
  return v;
}
inline GWCmnVariant r8(double x) {
  GWCmnVariant v;
  v.setR8(x);
  return v;
}
inline GWCmnVariant r4(float x) {
  GWCmnVariant v;
  v.setR4(x);
  return v;
}
inline GWCmnVariant date(double x) {
  GWCmnVariant v;
  v.setDate(x);
  return v;
}
inline GWCmnVariant text(const char16_t* s) { return GWCmnVariant(s); }

// Type and value as a readable text: "I4 31", "BSTR abc", "R8 1.5".
inline std::string describe(const VARIANT& v) {
  GWCmnString type;
  std::string out = platform::utf16ToUtf8(getVarTypeText(type, v.vt));
  switch (v.vt) {
    case VT_EMPTY: return out;
    case VT_BSTR: return out + " \"" + platform::utf16ToUtf8(v.u.bstrVal != nullptr ? v.u.bstrVal : u"") + "\"";
    case VT_R4: {
      char buf[40];
      std::snprintf(buf, sizeof buf, " %.9g", static_cast<double>(v.u.fltVal));
      return out + buf;
    }
    case VT_R8: case VT_DATE: {
      char buf[40];
      std::snprintf(buf, sizeof buf, " %.17g", v.u.dblVal);
      return out + buf;
    }
    case VT_UI8: return out + " " + std::to_string(v.u.ullVal);
    default: break;
  }
  if ((v.vt & VT_ARRAY) != 0 && v.u.parray != nullptr) {
    out += " [";
    for (uint32_t i = 0; i < v.u.parray->cElements; ++i) {
      GWCmnVariant element;
      int32_t index = static_cast<int32_t>(i);
      if (v.u.parray->vt == VT_BSTR) {
        BSTR s = nullptr;
        SafeArrayGetElement(v.u.parray, &index, &s);
        element.setText(s != nullptr ? s : u"");
        SysFreeString(s);
      } else {
        element.vt = v.u.parray->vt;
        SafeArrayGetElement(v.u.parray, &index, &element.u);
      }
      out += (i > 0 ? ", " : "") + describe(element);
    }
    return out + "]";
  }
  GWCmnVariant wide;
  if (changeType(&v, VT_I8, &wide, nullptr) == 1) return out + " " + std::to_string(wide.u.llVal);
  return out + " ?";
}

inline std::string describeArray(VARTYPE elementType, const std::vector<GWCmnVariant>& elements) {
  GWCmnString type;
  std::string out = platform::utf16ToUtf8(getVarTypeText(type, static_cast<VARTYPE>(VT_ARRAY | elementType))) + " [";
  for (size_t i = 0; i < elements.size(); ++i) out += (i > 0 ? ", " : "") + describe(elements[i]);
  return out + "]";
}

}  // namespace talvik::test

#endif  // TALVIK_TESTS_UNIT_EXTRACTION_EXTRACTION_TEST_SUPPORT_H_
