#include "config/config_db_trigger_action.h"

#include <string>
#include <string_view>

#include "config/config_date_time_formater.h"
#include "config/statement_scanner.h"
#include "config/value_text.h"
#include "platform/text.h"
#include "sqltext/database_kind.h"
#include "sqltext/sql_literal.h"
#include "toolkit/gw_cmn_trace.h"
#include "toolkit/gw_cmn_variant.h"

namespace talvik {

namespace {

constexpr std::u16string_view kWhereMarker = u"##WHERE##";

// The line-break placeholders that an action line turns into characters at
// once; only these exact upper-case forms, with nothing else inside.
struct LineBreak {
  const char16_t* placeholder;
  const char16_t* characters;
};
constexpr LineBreak kLineBreaks[] = {
    {u"#%-CRLF-%#", u"\r\n"},
    {u"#%-CR-%#", u"\r"},
    {u"#%-LF-%#", u"\n"},
    {u"#%-TAB-%#", u"\t"},
};

constexpr const char16_t* kOracleTimestampFormat = u"'YYYY-MM-DD\"T\"HH24:MI:SS.FF3'";

bool digitsAt(std::u16string_view text, size_t at, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (!platform::isDigitChar(text[at + i])) return false;
  }
  return true;
}

// Whether a text is a timestamp "YYYY-MM-DD-hh:mm:ss" with an optional
// fraction of one separator and three digits.  The separator may be any
// character that is one byte in UTF-8 other than a line end, so that this
// answers exactly as the whole-text match of the pattern
// ([0-9]{4})-([0-9]{2})-([0-9]{2})-([0-9]{2}):([0-9]{2}):([0-9]{2})(.([0-9]{3}))?
// on the text's UTF-8 form does.
bool isTimestampText(std::u16string_view t) {
  if (t.size() != 19 && t.size() != 23) return false;
  if (!digitsAt(t, 0, 4) || t[4] != u'-' || !digitsAt(t, 5, 2) || t[7] != u'-' || !digitsAt(t, 8, 2) ||
      t[10] != u'-' || !digitsAt(t, 11, 2) || t[13] != u':' || !digitsAt(t, 14, 2) || t[16] != u':' ||
      !digitsAt(t, 17, 2)) {
    return false;
  }
  if (t.size() == 19) return true;
  const char16_t separator = t[19];
  return separator < 0x80 && separator != u'\n' && separator != u'\r' && digitsAt(t, 20, 3);
}

// How the value's text goes into the statement.
enum class Form {
  kPlain,    // as it is, wherever the placeholder occurs (numbers and the like)
  kLiteral,  // a text: enclosed in single quotes
  kList,     // a text with a comma, quoted unless the statement quotes it
};

}  // namespace

ConfigDbTriggerAction::ConfigDbTriggerAction() : ConfigTriggerAction(kDbActionTypeFlag) {}

ConfigDbTriggerAction::~ConfigDbTriggerAction() { releaseAndClear(formatter_); }

void ConfigDbTriggerAction::setActionName(const char16_t* name) {
  if (name != nullptr) actionName_ = name;
}

void ConfigDbTriggerAction::setKindFromText(const char16_t* text) {
  if (text == nullptr) {
    kind_ = kActionKindNone;
  } else if (platform::textEquals(text, u"0")) {
    kind_ = kActionKindStatement;
  } else if (platform::textEquals(text, u"1")) {
    kind_ = kActionKindProcedure;
  } else if (platform::textEquals(text, u"2")) {
    kind_ = kActionKindStatementWithoutItems;
  } else {
    kind_ = kActionKindNone;
  }
}

const char16_t* ConfigDbTriggerAction::kindText() const {
  switch (kind_) {
    case kActionKindStatement:
      return u"0";
    case kActionKindProcedure:
      return u"1";
    case kActionKindStatementWithoutItems:
      return u"2";
    default:
      return u"";
  }
}

void ConfigDbTriggerAction::setFormatter(ConfigDateTimeFormater* formatter) {
  if (formatter != nullptr) formatter->addRef();
  releaseAndClear(formatter_);
  formatter_ = formatter;
}

ConfigDateTimeFormater* ConfigDbTriggerAction::getFormatter() const {
  if (formatter_ != nullptr) formatter_->addRef();
  return formatter_;
}

void ConfigDbTriggerAction::storeColumnType(const char16_t* column, int32_t sqlType) {
  columnTypes_[std::u16string(column != nullptr ? column : u"")] = sqlType;
}

int32_t ConfigDbTriggerAction::columnType(const char16_t* column, int32_t* found) const {
  auto it = columnTypes_.find(std::u16string(column != nullptr ? column : u""));
  if (found != nullptr) *found = it != columnTypes_.end() ? 1 : 0;
  return it != columnTypes_.end() ? it->second : 0;
}

GWCmnString ConfigDbTriggerAction::statementTemplateOf(const char16_t* field) {
  std::u16string text(field != nullptr ? field : u"");
  const size_t where = text.find(kWhereMarker);
  if (where != std::u16string::npos && where > 0) text.erase(where);
  for (const LineBreak& lineBreak : kLineBreaks) {
    platform::replaceAll(text, lineBreak.placeholder, lineBreak.characters);
  }
  return GWCmnString(std::u16string_view(text));
}

std::vector<GWCmnString> ConfigDbTriggerAction::itemsOf(const char16_t* text) {
  std::vector<GWCmnString> items;
  std::u16string_view rest(text != nullptr ? text : u"");
  for (;;) {
    const size_t comma = rest.find(u',');
    std::u16string_view piece = rest.substr(0, comma);
    if (!piece.empty()) {
      GWCmnString item(piece);
      item.trimLeft();
      items.push_back(item);
    }
    if (comma == std::u16string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return items;
}

// The value's text and form follow the rules of the literal forms:
//  1. A text that is a timestamp "YYYY-MM-DD-hh:mm:ss[.fff]" becomes the ISO
//     text with a "T" between date and time, quoted (inside TO_TIMESTAMP for
//     Oracle).
//  2. A date becomes "YYYY-MM-DDThh:mm:ss.mmm", quoted the same way.
//  3. Any other value is valueText's text.  A text is quoted; other values
//     take the caller's quote flag.
//  4. Floating-point texts get decimal points for commas.
//  5. With the quote flag, a text that holds a comma (an array, a currency
//     with a decimal comma) is quoted unless the statement already quotes
//     the placeholder: when the first occurrence has a quote on its left
//     only, nothing is replaced and the execution refuses the statement.
//  6. Otherwise the text replaces the placeholder as it is.
// Quoted forms are made safe per occurrence, by where the statement scanner
// finds it: in SQL code the quoted literal goes in; inside one of the
// statement's own literals the escaped text goes in without quotes of its
// own (added quotes would close that literal and leave the value as SQL);
// inside a double-quoted, backquoted or bracketed text or a comment the
// occurrence is left, so the execution refuses the statement.  When the
// statement holds a quoting form the scanner does not read (a dollar quote,
// say), or the written value would give it one, no place is certain: every
// occurrence is left and a warning names the placeholder and the form.
// Plain texts (numbers and the like) hold no quote or backslash and cannot
// move a literal's end, so they are written whatever the scanner finds.
// Arrays whose elements can be texts are quoted this way whatever the quote
// flag, since their text carries the element texts.
void ConfigDbTriggerAction::replaceBySqlLiteral(const char16_t* placeholder, const VARIANT* value,
                                                const char16_t* /*formatPart*/, int32_t languageId,
                                                DatabaseKind kind, int32_t withMilliseconds, int32_t quoteFlag) {
  if (placeholder == nullptr || *placeholder == 0) return;
  VARIANT empty{};
  empty.vt = VT_EMPTY;
  if (value == nullptr) value = &empty;

  const bool oracle = kind == DatabaseKind::Oracle;
  const VARTYPE vt = value->vt;
  std::u16string text;
  Form form = Form::kPlain;
  bool quoteByFlag = false;
  bool timestampForm = false;

  if (vt == VT_BSTR && isTimestampText(value->u.bstrVal != nullptr ? std::u16string_view(value->u.bstrVal) : u"")) {
    text = value->u.bstrVal;
    text[10] = u'T';
    form = Form::kLiteral;
    timestampForm = true;
  } else if (vt == VT_DATE) {
    platform::SYSTEMTIME st{};
    dateToSystemTime(value->u.date, &st);
    GWCmnString time;
    time.format(u"%2.2d:%02.2d:%02.2d.%3.3d", st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
    GWCmnString date;
    date.format(u"%2.2d%s%2.2d%s%2.2dT%s", st.wYear, u"-", st.wMonth, u"-", st.wDay, time.text());
    text = date.text();
    form = Form::kLiteral;
    timestampForm = true;
  } else {
    GWCmnString valueString;
    valueText(valueString, value, languageId, withMilliseconds, replaceBool_);
    text = valueString.text();
    if (vt == VT_BSTR) {
      form = Form::kLiteral;
    } else {
      quoteByFlag = quoteFlag == 1;
    }
  }

  if (vt == VT_R4 || vt == VT_R8) {
    platform::replaceAll(text, u",", u".");
  } else if (vt == (VT_ARRAY | VT_R4) || vt == (VT_ARRAY | VT_R8)) {
    platform::replaceAll(text, u", ", u"#");
    const size_t open = text.find(u'(');
    if (open != std::u16string::npos) {
      for (size_t i = open; i < text.size(); ++i) {
        if (text[i] == u',') text[i] = u'.';
      }
    }
    platform::replaceAll(text, u"#", u", ");
  }

  const bool textArray = vt == (VT_ARRAY | VT_BSTR) || vt == (VT_ARRAY | VT_VARIANT);
  if (form == Form::kPlain && (quoteByFlag || textArray) && text.find(u',') != std::u16string::npos) {
    form = Form::kList;
  }

  std::u16string statement(this->statement().text());
  const std::u16string_view name(placeholder);
  const size_t first = statement.find(name);
  if (first == std::u16string::npos) return;

  if (form == Form::kPlain) {
    platform::replaceAll(statement, name, text);
    setStatement(statement.c_str());
    return;
  }

  if (form == Form::kList) {
    const bool quoteBefore = first > 0 && statement[first - 1] == u'\'';
    const bool quoteAfter = first + name.size() < statement.size() && statement[first + name.size()] == u'\'';
    if (quoteBefore && !quoteAfter) return;
  }

  const std::u16string escaped = escapedForLiteral(text, kind);
  std::u16string quoted = u"'" + escaped + u"'";
  if (timestampForm && oracle) quoted = u"TO_TIMESTAMP(" + quoted + u", " + kOracleTimestampFormat + u")";

  const StatementScan scan = scanStatement(statement, name, kind);
  if (!scan.certain()) {
    traceLeft(placeholder, u"the statement holds", scan.unread);
    return;
  }
  std::u16string result;
  result.reserve(statement.size() + quoted.size());
  size_t copied = 0;
  for (const PlaceholderOccurrence& occurrence : scan.occurrences) {
    result.append(statement, copied, occurrence.at - copied);
    if (occurrence.site == PlaceholderSite::kCode) {
      result.append(quoted);
    } else if (occurrence.site == PlaceholderSite::kLiteral) {
      result.append(escaped);
    } else {
      result.append(name);
    }
    copied = occurrence.at + name.size();
  }
  result.append(statement, copied, std::u16string::npos);
  // The value itself may make the reading uncertain: on the Generic kind a
  // backslash that ends it stands before a closing quote, and a quote
  // written right after an E or a q in the statement opens a prefix form.
  const StatementScan written = scanStatement(result, u"", kind);
  if (!written.certain()) {
    traceLeft(placeholder, u"its value would give the statement", written.unread);
    return;
  }
  setStatement(result.c_str());
}

void ConfigDbTriggerAction::traceLeft(const char16_t* placeholder, const char16_t* cause, UnreadForm form) {
  toolkitTrace(kTraceWarning, kTraceGroupConfig, getObjTraceId(),
               u"ConfigDbTriggerAction: Placeholder %s left in place: %s %s", placeholder, cause,
               unreadFormText(form));
}

}  // namespace talvik
