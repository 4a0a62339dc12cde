// Arbitrary statements and texts through replaceBySqlLiteral, for every
// database kind, two placeholders written one after the other.  Beyond the
// sanitizers it checks what must hold for any statement that a value went
// into and that would run (one without placeholder markers left: the
// execution refuses any other):
// a fresh reading finds it certain and finds each value's text inside a
// literal, never in code.  Each text carries its own sentinel at both ends,
// which the scanner locates like a placeholder.
//
// Input: the first byte picks the kind (bits 0-1), the quote flag (bit 2)
// and texts or arrays of texts (bit 3); then come the statement, the first
// value and the second value, separated by 0xFF bytes, each byte one
// character of an alphabet rich in quoting characters ('@' and '&' stand
// for the two placeholders).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/config_db_trigger_action.h"
#include "config/statement_scanner.h"
#include "talvik/host_api.h"

namespace {

using talvik::DatabaseKind;

constexpr const char16_t* kP = u"#%-ItemValue%Plant.A-%#";
constexpr const char16_t* kQ = u"#%-ItemValue%Plant.B-%#";
constexpr char16_t kAlphabet[] = u"'\"`[]$Eeqn/*-#!M\\\n ab_1,%@&()";

void check(bool condition) {
  if (!condition) std::abort();
}

std::u16string mapped(const std::vector<uint8_t>& bytes, bool placeholders) {
  std::u16string out;
  constexpr size_t letters = sizeof kAlphabet / sizeof kAlphabet[0] - 1;
  for (uint8_t b : bytes) {
    const char16_t c = kAlphabet[b % letters];
    if (placeholders && c == u'@') {
      out += kP;
    } else if (placeholders && c == u'&') {
      out += kQ;
    } else {
      out += c;
    }
  }
  return out;
}

// Writes the text (or an array of it) for the placeholder.
void write(talvik::ConfigDbTriggerAction* action, const char16_t* placeholder, const std::u16string& text,
           bool array, DatabaseKind kind, int32_t quoteFlag) {
  VARIANT value;
  VariantInit(&value);
  if (array) {
    value.vt = VT_ARRAY | VT_BSTR;
    value.u.parray = SafeArrayCreateVector(VT_BSTR, 0, 1);
    int32_t index = 0;
    BSTR element = SysAllocString(text.c_str());
    SafeArrayPutElement(value.u.parray, &index, element);
    SysFreeString(element);
  } else {
    value.vt = VT_BSTR;
    value.u.bstrVal = SysAllocString(text.c_str());
  }
  action->replaceBySqlLiteral(placeholder, &value, u"", 0, kind, 0, quoteFlag);
  VariantClear(&value);
}

void checkInsideLiterals(const std::u16string& statement, const char16_t* sentinel, DatabaseKind kind) {
  const talvik::StatementScan scan = talvik::scanStatement(statement, sentinel, kind);
  check(scan.certain());
  for (const talvik::PlaceholderOccurrence& o : scan.occurrences) check(o.site == talvik::PlaceholderSite::kLiteral);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const DatabaseKind kind = static_cast<DatabaseKind>(data[0] & 3);
  const int32_t quoteFlag = (data[0] >> 2) & 1;
  const bool array = ((data[0] >> 3) & 1) != 0;
  std::vector<std::vector<uint8_t>> parts(1);
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0xFF && parts.size() < 3) {
      parts.emplace_back();
    } else {
      parts.back().push_back(data[i]);
    }
  }
  parts.resize(3);
  const std::u16string statement = mapped(parts[0], true);
  const std::u16string first = u"Z1Z" + mapped(parts[1], false) + u"Z1Z";
  const std::u16string second = u"Z2Z" + mapped(parts[2], false) + u"Z2Z";

  talvik::ConfigDbTriggerAction* action = new talvik::ConfigDbTriggerAction();
  action->setStatement(statement.c_str());
  write(action, kP, first, array, kind, quoteFlag);
  write(action, kQ, second, array, kind, quoteFlag);
  const std::u16string written = action->statement().text();
  action->release();

  if (written != statement && written.find(u"#%-") == std::u16string::npos &&
      written.find(u"-%#") == std::u16string::npos) {
    checkInsideLiterals(written, u"Z1Z", kind);
    checkInsideLiterals(written, u"Z2Z", kind);
  }
  return 0;
}
