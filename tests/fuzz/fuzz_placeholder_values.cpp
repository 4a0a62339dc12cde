// Placeholders as the host resolves them: arbitrary placeholder texts
// (kind word, item part, format part) in arbitrary statements, each
// replaced by a value of any item type (every scalar type from raw bytes,
// NaN and infinities and extreme dates included, texts, arrays of numbers,
// dates and texts) or by a timestamp text formatted with an arbitrary mask,
// for every database kind, language and fraction setting.  Beyond the
// sanitizers it checks what must hold for any input: when the statement
// would run (nothing refused, no placeholder left), it holds no NUL and no
// lone surrogate, and under every reading of the kind's server it ends as
// the template did (a value never leaves a literal, a name or a comment
// open, nor closes one of the template's).
//
// Input: byte 0 picks the kind (bits 0-1), the fraction flag (bit 2), the
// quote flag (bit 3), the language (bits 4-5) and a timestamp instead of a
// value (bit 6); byte 1 the value's type; bytes 2-9 its raw bits; then come
// the placeholder's inner text, the format part, the text before and the
// text after, a text value and a mask, separated by 0xFF bytes, each byte
// one character of an alphabet rich in quoting and placeholder characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/config_date_time_formater.h"
#include "config/config_db_trigger_action.h"
#include "config/config_trigger_action.h"
#include "config/statement_scanner.h"
#include "sqltext/sql_reader.h"
#include "sqltext/sql_session.h"
#include "talvik/host_api.h"
#include "toolkit/gw_cmn_list.h"
#include "toolkit/gw_cmn_string.h"

namespace {

using talvik::DatabaseKind;

constexpr char16_t kAlphabet[] = u"'\"`[]$Eeq/*-#%!\\\n ab_1,.:;IVQTtYmdHMSF()";

void check(bool condition) {
  if (!condition) std::abort();
}

std::u16string mapped(const std::vector<uint8_t>& bytes) {
  std::u16string out;
  constexpr size_t letters = sizeof kAlphabet / sizeof kAlphabet[0] - 1;
  for (uint8_t b : bytes) out += kAlphabet[b % letters];
  return out;
}

// The item types a value record can carry, scalars and arrays.
constexpr VARTYPE kTypes[] = {VT_EMPTY, VT_NULL, VT_I1,  VT_UI1, VT_I2,   VT_UI2, VT_I4,
                              VT_UI4,   VT_I8,   VT_UI8, VT_R4,  VT_R8,   VT_CY,  VT_DATE,
                              VT_BOOL,  VT_BSTR, VT_INT, VT_UINT, VT_ERROR};

void makeValue(VARIANT& value, uint8_t pick, const uint8_t raw[8], const std::u16string& text) {
  VariantInit(&value);
  const VARTYPE type = kTypes[pick % (sizeof kTypes / sizeof kTypes[0])];
  const bool array = (pick & 0x80) != 0 && type != VT_EMPTY && type != VT_NULL && type != VT_ERROR;
  if (array) {
    // Two elements: the raw bits and their complement (or the text twice).
    value.vt = static_cast<VARTYPE>(VT_ARRAY | type);
    value.u.parray = SafeArrayCreateVector(type, 0, 2);
    for (int32_t index = 0; index < 2; ++index) {
      if (type == VT_BSTR) {
        BSTR element = SysAllocString(text.c_str());
        SafeArrayPutElement(value.u.parray, &index, element);
        SysFreeString(element);
      } else {
        uint8_t bits[8];
        for (int i = 0; i < 8; ++i) bits[i] = index == 0 ? raw[i] : static_cast<uint8_t>(~raw[i]);
        SafeArrayPutElement(value.u.parray, &index, bits);
      }
    }
    return;
  }
  value.vt = type;
  if (type == VT_BSTR) {
    value.u.bstrVal = SysAllocString(text.c_str());
  } else if (type == VT_BOOL) {
    value.u.boolVal = (raw[0] & 1) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  } else {
    std::memcpy(&value.u, raw, 8);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 10) return 0;
  const DatabaseKind kind = static_cast<DatabaseKind>(data[0] & 3);
  const int32_t withMilliseconds = (data[0] >> 2) & 1;
  const int32_t quoteFlag = (data[0] >> 3) & 1;
  static constexpr int32_t kLanguages[] = {1033, 1031, 1036, 0};
  const int32_t languageId = kLanguages[(data[0] >> 4) & 3];
  const bool timestamp = ((data[0] >> 6) & 1) != 0;
  const uint8_t typePick = data[1];
  uint8_t raw[8];
  std::memcpy(raw, data + 2, 8);

  std::vector<std::vector<uint8_t>> parts(1);
  for (size_t i = 10; i < size; ++i) {
    if (data[i] == 0xFF && parts.size() < 6) {
      parts.emplace_back();
    } else {
      parts.back().push_back(data[i]);
    }
  }
  parts.resize(6);
  const std::u16string placeholder = u"#%-" + mapped(parts[0]) + u"-%#";
  const std::u16string formatPart = mapped(parts[1]);
  const std::u16string statement = mapped(parts[2]) + placeholder + mapped(parts[3]);
  const std::u16string text = mapped(parts[4]);
  const std::u16string mask = mapped(parts[5]);

  talvik::GWCmnString kindWord, secondPart, formatOfPlaceholder;
  talvik::ConfigTriggerAction::splitPlaceholder(placeholder.c_str(), kindWord, secondPart, formatOfPlaceholder);
  talvik::ConfigTriggerAction::placeholderKindOf(kindWord.text());

  VARIANT value;
  if (timestamp) {
    // A timestamp placeholder: the record's time formatted with the mask.
    talvik::ConfigDateTimeFormater* formater = new talvik::ConfigDateTimeFormater();
    formater->setMask(talvik::GWCmnString(mask.c_str()));
    formater->selectLanguage(languageId);
    uint64_t fileTime = 0;
    std::memcpy(&fileTime, raw, sizeof fileTime);
    talvik::GWCmnString formatted;
    formater->formatFileTime(&fileTime, formatted, withMilliseconds);
    formater->release();
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.u.bstrVal = SysAllocString(formatted.text() != nullptr ? formatted.text() : u"");
  } else {
    makeValue(value, typePick, raw, text);
  }

  // The placeholders as the parser finds them in the statement, each
  // written in turn.
  talvik::ConfigDbTriggerAction* action = new talvik::ConfigDbTriggerAction();
  action->setStatementTemplate(statement.c_str());
  action->setPlaceholderFlag();
  action->scanPlaceholders();
  std::vector<std::u16string> found;
  talvik::GWCmnList& placeholders = action->placeholders();
  placeholders.lock();
  for (talvik::GWCmnList::Position p = placeholders.first(); p != nullptr;) {
    const char16_t* one = talvik::GWCmnList::textOf(placeholders.next(p));
    if (one != nullptr) found.emplace_back(one);
  }
  placeholders.unlock();
  action->setStatement(statement.c_str());
  std::u16string written;
  bool runs = false;
  {
    talvik::ConfigDbTriggerAction::PlacementScope placement(*action);
    for (const std::u16string& one : found) {
      action->replaceBySqlLiteral(one.c_str(), &value, formatPart.c_str(), languageId, kind, withMilliseconds,
                                  quoteFlag);
    }
    written = action->statement().text() != nullptr ? action->statement().text() : u"";
    runs = !found.empty() && !action->placementRefused() && !action->holdsUnwrittenPlaceholder();
  }
  action->reset();
  action->release();
  VariantClear(&value);
  if (!runs) return 0;

  check(written.find(u'\0') == std::u16string::npos);
  for (size_t i = 0; i < written.size(); ++i) {
    const char16_t c = written[i];
    if (c >= 0xD800 && c < 0xDC00) {
      check(i + 1 < written.size() && written[i + 1] >= 0xDC00 && written[i + 1] < 0xE000);
      ++i;
    } else {
      check(c < 0xDC00 || c >= 0xE000);
    }
  }
  // The template's reading, its placeholders neutral characters.
  std::vector<talvik::SqlSpan> hole;
  for (const talvik::PlacementHole& h : talvik::findPlaceholders(statement).holes) hole.push_back({h.at, h.length});
  for (const talvik::SqlDialect& dialect : talvik::readingsOf(talvik::serverOfKind(kind))) {
    talvik::SqlReader<char16_t> before(statement, dialect);
    before.setNeutralSpans(&hole);
    talvik::SqlReader<char16_t> after(written, dialect);
    talvik::SqlPiece piece;
    while (before.next(piece)) {
    }
    while (after.next(piece)) {
    }
    check(before.closed() == after.closed() && before.endsInCode() == after.endsInCode() &&
          before.insideLiteral() == after.insideLiteral());
  }
  return 0;
}
