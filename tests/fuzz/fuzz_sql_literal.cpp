// Arbitrary statements and texts through replaceBySqlLiteral, for every
// database kind, two placeholders written one after the other.  Beyond the
// sanitizers it checks what must hold for any statement that would run
// (nothing refused, no placeholder left): under every reading of the
// kind's server each value's text stands inside one literal, never in code.
// Each text carries its own sentinel at both ends, of letters the alphabet
// has none of, so that no text of the statement can make one.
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
#include "sqltext/sql_reader.h"
#include "sqltext/sql_session.h"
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

// Every code unit from one sentinel through the next is inside one literal,
// under every reading of the kind's server.
void checkInsideLiterals(const std::u16string& statement, const std::u16string& sentinel, DatabaseKind kind) {
  for (const talvik::SqlDialect& dialect : talvik::readingsOf(talvik::serverOfKind(kind))) {
    // The literal each code unit is in (counted from 1), 0 outside.
    std::vector<int> literal(statement.size(), 0);
    int count = 0;
    talvik::SqlReader<char16_t> reader(statement, dialect);
    talvik::SqlPiece piece;
    bool inside = false;
    while (reader.next(piece)) {
      if (piece.region == talvik::SqlRegion::kLiteral && !inside) ++count;
      for (size_t i = piece.at; i < piece.at + piece.length; ++i) {
        literal[i] = piece.region == talvik::SqlRegion::kLiteral ? count : 0;
      }
      inside = reader.insideLiteral();
    }
    for (size_t at = statement.find(sentinel); at != std::u16string::npos;) {
      const size_t end = statement.find(sentinel, at + sentinel.size());
      check(end != std::u16string::npos);
      for (size_t i = at; i < end + sentinel.size(); ++i) check(literal[i] != 0 && literal[i] == literal[at]);
      at = statement.find(sentinel, end + sentinel.size());
    }
  }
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
  const std::u16string first = u"ZXZ" + mapped(parts[1], false) + u"ZXZ";
  const std::u16string second = u"ZYZ" + mapped(parts[2], false) + u"ZYZ";

  talvik::ConfigDbTriggerAction* action = new talvik::ConfigDbTriggerAction();
  action->setStatement(statement.c_str());
  std::u16string written;
  bool runs = false;
  {
    talvik::ConfigDbTriggerAction::PlacementScope placement(*action);
    write(action, kP, first, array, kind, quoteFlag);
    write(action, kQ, second, array, kind, quoteFlag);
    written = action->statement().text();
    runs = !action->placementRefused() && !action->holdsUnwrittenPlaceholder();
  }
  action->release();

  if (runs) {
    checkInsideLiterals(written, u"ZXZ", kind);
    checkInsideLiterals(written, u"ZYZ", kind);
  }
  return 0;
}
