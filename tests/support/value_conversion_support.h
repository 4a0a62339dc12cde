// support/value_conversion_support.h - what the tests of column extraction
// and text conversion share: a database task as a DBR line leaves it, values
// of the integer types that test::Value has no maker for, and type names.
#ifndef TALVIK_TESTS_SUPPORT_VALUE_CONVERSION_SUPPORT_H_
#define TALVIK_TESTS_SUPPORT_VALUE_CONVERSION_SUPPORT_H_

#include <cstdint>
#include <string>

#include "database/config_db_task.h"
#include "platform/utf.h"
#include "support/test_value.h"
#include "toolkit/gw_cmn_ref.h"
#include "toolkit/gw_cmn_string.h"
#include "toolkit/gw_cmn_variant.h"

namespace talvik::test {

// A database task with the time zone setting and the mask, not connected.
inline GWCmnRef<ConfigDbTask> makeTask(int32_t useUtc, const char16_t* mask = u"YYYY-mm-dd HH:MM:SS") {
  GWCmnRef<ConfigDbTask> task = GWCmnRef<ConfigDbTask>::adopt(new ConfigDbTask());
  task->setUseUtc(useUtc);
  task->setDateTimeFormat(mask);
  return task;
}

// VT_INT and VT_UINT values.
inline Value intValue(int32_t x) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_INT;
  v.u.intVal = x;
  return Value(v);
}
inline Value uintValue(uint32_t x) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UINT;
  v.u.uintVal = x;
  return Value(v);
}

// "I4", "BSTR ARRAY", ... for test messages.
inline std::string typeName(VARTYPE type) {
  GWCmnString text;
  return platform::utf16ToUtf8(getVarTypeText(text, type));
}

}  // namespace talvik::test

#endif  // TALVIK_TESTS_SUPPORT_VALUE_CONVERSION_SUPPORT_H_
