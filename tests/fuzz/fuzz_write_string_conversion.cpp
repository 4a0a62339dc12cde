// Arbitrary texts into convertWriteStringToVariant: every item type, scalar
// and array, with one- and two-character separators and date masks with
// three and six F.  Beyond the sanitizers it checks what must hold for any
// text: a success leaves a value of the asked type (an array of at most one
// element more than the text has separator characters), a failure of a
// scalar leaves no array behind.
//
// Input: the first byte picks the type, the array flag, the separator and
// the mask; the rest is the text as UTF-16 code units (little endian).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "database/config_db_task.h"
#include "database/write_string_conversion.h"
#include "toolkit/gw_cmn_variant.h"
#include "toolkit/utc_flag.h"

namespace {

using talvik::ConfigDbTask;
using talvik::GWCmnVariant;

constexpr VARTYPE kTypes[] = {VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4,  VT_INT,  VT_UINT,
                              VT_I8, VT_UI8, VT_R4, VT_R8,  VT_CY, VT_BOOL, VT_DATE, VT_BSTR};
constexpr const char16_t* kSeparators[] = {u";", u", "};
constexpr const char16_t* kMasks[] = {u"YYYY-mm-dd HH:MM:SS.FFF", u"dd.mm.YYYY HH:MM:SS.FFFFFF"};

void check(bool condition) {
  if (!condition) std::abort();
}

ConfigDbTask& taskWithMask(size_t which) {
  static ConfigDbTask* tasks[2] = {};
  if (tasks[which] == nullptr) {
    tasks[which] = new ConfigDbTask();  // lives as long as the process
    tasks[which]->setDateTimeFormat(kMasks[which]);
    tasks[which]->setUseUtc(which == 0 ? 1 : 0);
  }
  return *tasks[which];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t pick = data[0];
  VARTYPE element = kTypes[pick % 16];
  bool array = (pick & 0x10) != 0;
  const char16_t* separator = kSeparators[(pick >> 5) & 1];
  ConfigDbTask& task = taskWithMask((pick >> 6) & 1);
  talvik::utcFlag = (pick >> 7) & 1;

  std::u16string text;
  for (size_t i = 1; i + 1 < size; i += 2) {
    char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }

  VARTYPE type = static_cast<VARTYPE>(array ? (VT_ARRAY | element) : element);
  GWCmnVariant out;
  out.setText(u"before");
  int32_t result = talvik::convertWriteStringToVariant(1, task, text.c_str(), type, separator, &out);
  if (result == 1) {
    if (array) {
      check(out.vt == type && out.u.parray != nullptr);
      size_t separators = 0;
      for (char16_t c : text) separators += std::u16string_view(separator).find(c) != std::u16string_view::npos;
      check(out.u.parray->cElements <= separators + 1);
      check(!text.empty() || out.u.parray->cElements == 0);
    } else {
      check(out.vt == type);
    }
  } else if (!array) {
    check((out.vt & VT_ARRAY) == 0);
  }
  return 0;
}
