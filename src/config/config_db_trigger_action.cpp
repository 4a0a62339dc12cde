#include "config/config_db_trigger_action.h"

#include <cmath>
#include <string>
#include <string_view>

#include "config/config_date_time_formater.h"
#include "config/statement_scanner.h"
#include "config/value_text.h"
#include "hostlink/host_interface.h"
#include "hostlink/published_texts.h"
#include "platform/text.h"
#include "sqltext/database_kind.h"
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

// Around a timestamp's literal in code on Oracle.
constexpr const char16_t* kOracleTimestampPrefix = u"TO_TIMESTAMP(";
constexpr const char16_t* kOracleTimestampSuffix = u", 'YYYY-MM-DD\"T\"HH24:MI:SS.FF3')";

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

bool bstrHoldsNul(BSTR text) {
  if (text == nullptr) return false;
  const uint32_t length = SysStringLen(text);
  return std::u16string_view(text, length).find(u'\0') != std::u16string_view::npos;
}

// Whether a text, or a text element of an array, holds a NUL within its
// length: its text would end there, and what follows be lost.
bool holdsNulCharacter(const VARIANT& v) {
  if (v.vt == VT_BSTR) return bstrHoldsNul(v.u.bstrVal);
  if ((v.vt & VT_ARRAY) == 0 || v.u.parray == nullptr || v.u.parray->pvData == nullptr) return false;
  const SAFEARRAY& array = *v.u.parray;
  const VARTYPE element = static_cast<VARTYPE>(v.vt & ~VT_ARRAY);
  for (uint32_t i = 0; i < array.cElements; ++i) {
    if (element == VT_BSTR && bstrHoldsNul(static_cast<const BSTR*>(array.pvData)[i])) return true;
    if (element == VT_VARIANT && holdsNulCharacter(static_cast<const VARIANT*>(array.pvData)[i])) return true;
  }
  return false;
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

void ConfigDbTriggerAction::storeColumnType(const char16_t* column, int32_t sqlType) const {
  std::lock_guard<std::mutex> guard(cacheLock_);
  columnTypes_[std::u16string(column != nullptr ? column : u"")] = sqlType;
}

int32_t ConfigDbTriggerAction::columnType(const char16_t* column, int32_t* found) const {
  std::lock_guard<std::mutex> guard(cacheLock_);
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
//  3. Any other value is sqlValueText's text (valueText's, with numbers
//     that read back exactly and a decimal point whatever the language).
//     A text is quoted; other values take the caller's quote flag.
//  4. With the quote flag, a text that holds a comma (an array) is quoted
//     unless the statement already quotes the placeholder: when the first
//     occurrence has a quote on its left only, the value is refused.
//  5. No value (VT_EMPTY, VT_NULL) is NULL.
//  6. Otherwise the text replaces the placeholder as it is.
// Where a quoted form goes is the placement's (sqltext/sql_placement.h): in
// code the literal goes in; inside one of the template's literals the
// escaped text goes in without quotes of its own (added quotes would close
// that literal and leave the value as SQL); anywhere else, and wherever the
// readings of the connection's server do not agree, the placeholder stays
// and the statement is refused.  Plain texts (numbers and the like) go in
// as they are wherever they stand, apart from a blank where they would join
// the template's text into another token.  Arrays whose elements can be
// texts are quoted this way whatever the quote flag, since their text
// carries the element texts.  Numbers, decimals, currency and the values
// refused for want of a faithful text: config/value_text.h (sqlValueText).
// No value (VT_EMPTY, VT_NULL) is NULL, where NULL can stand.
void ConfigDbTriggerAction::replaceBySqlLiteral(const char16_t* placeholder, const VARIANT* value,
                                                const char16_t* formatPart, int32_t languageId, DatabaseKind kind,
                                                int32_t withMilliseconds, int32_t quoteFlag) {
  followOwnStatement();
  replaceBySqlLiteral(own_, placeholder, value, formatPart, languageId, kind, withMilliseconds, quoteFlag);
  setStatement(own_.text().text());
}

void ConfigDbTriggerAction::replaceBySqlLiteral(ActionStatement& run, const char16_t* placeholder,
                                                const VARIANT* value, const char16_t* /*formatPart*/,
                                                int32_t languageId, DatabaseKind kind, int32_t withMilliseconds,
                                                int32_t quoteFlag) const {
  if (placeholder == nullptr || *placeholder == 0) return;
  VARIANT empty{};
  empty.vt = VT_EMPTY;
  if (value == nullptr) value = &empty;

  if (!run.placement_ || (!run.placement_->run && std::u16string_view(run.text().text()) != run.placement_->composed)) {
    startPlacement(run, false, false);
  }
  ActionStatement::Placement& placement = *run.placement_;
  const std::u16string_view name(placeholder);
  const size_t slot = placement.found->slotOf(name);
  if (slot == placement.found->texts.size()) return;  // not in the statement

  if (holdsNulCharacter(*value)) {
    traceRefusal(run, placeholder, u"its text holds a NUL character");
    return;
  }
  const bool oracle = kind == DatabaseKind::Oracle;
  const VARTYPE vt = value->vt;
  std::u16string text;
  Form form = Form::kPlain;
  bool quoteByFlag = false;
  bool timestampForm = false;
  bool nullValue = false;

  if (vt == VT_BSTR && isTimestampText(value->u.bstrVal != nullptr ? std::u16string_view(value->u.bstrVal) : u"")) {
    text = value->u.bstrVal;
    text[10] = u'T';
    form = Form::kLiteral;
    timestampForm = true;
  } else if (vt == VT_DATE) {
    if (!writableDate(value->u.date)) {
      traceRefusal(run, placeholder, u"its date is not within the years 100 to 9999");
      return;
    }
    platform::SYSTEMTIME st{};
    dateToSystemTime(value->u.date, &st);
    GWCmnString time;
    time.format(u"%2.2d:%02.2d:%02.2d.%3.3d", st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
    GWCmnString date;
    date.format(u"%4.4d%s%2.2d%s%2.2dT%s", st.wYear, u"-", st.wMonth, u"-", st.wDay, time.text());
    text = date.text();
    form = Form::kLiteral;
    timestampForm = true;
  } else if (vt == VT_EMPTY || vt == VT_NULL) {
    // No value: SQL's NULL, where the placeholder stands in code or is a
    // whole literal of the template.
    text = u"NULL";
    nullValue = true;
  } else {
    std::u16string why;
    if (!sqlValueText(text, why, *value, languageId, withMilliseconds, replaceBool_)) {
      traceRefusal(run, placeholder, why);
      return;
    }
    if (vt == VT_BSTR) {
      form = Form::kLiteral;
    } else {
      quoteByFlag = quoteFlag == 1;
    }
  }

  const bool textArray = vt == (VT_ARRAY | VT_BSTR) || vt == (VT_ARRAY | VT_VARIANT);
  if (form == Form::kPlain && (quoteByFlag || textArray) && text.find(u',') != std::u16string::npos) {
    form = Form::kList;
  }

  if (form == Form::kList) {
    // The statement quotes a list itself only on both sides of its first
    // occurrence; a quote on the left only leaves it unwritten.
    const std::u16string_view base(placement.base);
    size_t first = 0;
    for (const PlacementHole& hole : placement.found->holes) {
      if (hole.slot == slot) {
        first = hole.at;
        break;
      }
    }
    const size_t after = first + name.size();
    const bool quoteBefore = first > 0 && base[first - 1] == u'\'';
    const bool quoteAfter = after < base.size() && base[after] == u'\'';
    if (quoteBefore && !quoteAfter) {
      traceRefusal(run, placeholder,
                   u"its value is a list (its text holds a comma), and the statement quotes the placeholder on its "
                   u"left only");
      return;
    }
  }

  PlacementValue written;
  written.text = std::move(text);
  written.shape = nullValue ? ValueShape::kNull : form == Form::kPlain ? ValueShape::kPlain : ValueShape::kText;
  if (timestampForm && oracle) {
    written.codePrefix = kOracleTimestampPrefix;
    written.codeSuffix = kOracleTimestampSuffix;
  }
  if (!placement.values) {
    const SqlSession session =
        run.session_ && run.session_->kind == kind ? *run.session_ : SqlSession::forKind(kind);
    std::shared_ptr<const SqlTemplate> read;
    {
      std::lock_guard<std::mutex> guard(cacheLock_);
      if (!readBefore_ || readBefore_->server() != session.server || readBefore_->text() != placement.base) {
        readBefore_ = std::make_shared<const SqlTemplate>(placement.base, placement.found->holes, session.server);
      }
      read = readBefore_;
    }
    placement.values = std::make_unique<SqlPlacement>(std::move(read), session);
    placement.values->setDeferred(placement.run);
  }
  const std::u16string why = placement.values->place(slot, written);
  if (!why.empty()) {
    traceRefusal(run, placeholder, why);
    return;
  }
  // In a firing the statement is set once every placeholder has its value
  // (it runs only then); setting it at every value would copy the whole
  // statement once per placeholder.
  placement.pending = true;
  if (!placement.run || allWritten(placement)) publishStatement(run);
}

bool ConfigDbTriggerAction::allWritten(const ActionStatement::Placement& placement) {
  return placement.values && placement.values->writtenCount() == placement.found->texts.size();
}

void ConfigDbTriggerAction::publishStatement(ActionStatement& statement) const {
  if (!statement.placement_) return;
  ActionStatement::Placement& placement = *statement.placement_;
  if (!placement.pending || !placement.values) return;
  for (const auto& [slot, why] : placement.values->settle()) {
    traceRefusal(statement, placement.found->texts[slot].c_str(), why);
  }
  placement.composed = placement.values->text();
  statement.text_ = placement.composed.c_str();
  placement.pending = false;
}

void ConfigDbTriggerAction::startPlacement(ActionStatement& statement, bool run, bool omitWhenInert) const {
  const std::u16string_view base(statement.text().text());
  std::shared_ptr<const TemplatePlaceholders> found;
  {
    std::lock_guard<std::mutex> guard(cacheLock_);
    if (!foundBefore_ || foundIn_ != base) {
      foundBefore_ = std::make_shared<const TemplatePlaceholders>(findPlaceholders(base));
      foundIn_ = base;
    }
    found = foundBefore_;
  }
  attachPlacement(statement, base, std::move(found), run, omitWhenInert);
}

void ConfigDbTriggerAction::attachPlacement(ActionStatement& statement, std::u16string_view base,
                                            std::shared_ptr<const TemplatePlaceholders> found, bool run,
                                            bool omitWhenInert) const {
  statement.owner_ = this;
  // A template without placeholders or markers gives a run nothing to
  // place: the run's statement stays its plain text, which answers every
  // question about placeholders as the placement would.
  if (omitWhenInert && found->texts.empty() && !found->strayMarker) {
    statement.plain_ = true;
    return;
  }
  auto placement = std::make_unique<ActionStatement::Placement>();
  placement->base = base;
  placement->found = std::move(found);
  // A run's statement is composed only from the values written into it;
  // a statement outside any run is compared with its last composition.
  if (!run) placement->composed = placement->base;
  placement->run = run;
  statement.placement_ = std::move(placement);
}

ActionStatement ConfigDbTriggerAction::beginRun() const {
  ActionStatement run(statementTemplate().text());
  // The template's placeholders, found once for every run of the same
  // template: its version tells, without a look at its text.
  std::shared_ptr<const TemplatePlaceholders> found;
  {
    std::lock_guard<std::mutex> guard(cacheLock_);
    if (!templateFound_ || templateFoundVersion_ != templateVersion()) {
      templateFound_ = std::make_shared<const TemplatePlaceholders>(findPlaceholders(statementTemplate().text()));
      templateFoundVersion_ = templateVersion();
    }
    found = templateFound_;
  }
  attachPlacement(run, run.text().text(), std::move(found), true, true);
  return run;
}

void ConfigDbTriggerAction::followOwnStatement() {
  if (own_.begun() || std::u16string_view(own_.text().text()) == std::u16string_view(statement().text())) return;
  own_.text_ = statement().text();
  own_.placement_.reset();
}

void ConfigDbTriggerAction::beginPlacement() {
  own_.text_ = statement().text();
  startPlacement(own_, true, false);
}

void ConfigDbTriggerAction::endPlacement() {
  own_.placement_.reset();
  own_.session_.reset();
}

bool ConfigDbTriggerAction::placementRefused() const {
  // The own statement's composition is not configuration: it may change
  // here, as asking a run's statement does.
  ActionStatement& own = const_cast<ActionStatement&>(own_);
  const bool refused = own.placementRefused();
  if (own.begun()) const_cast<ConfigDbTriggerAction*>(this)->setStatement(own.text().text());
  return refused;
}

bool ConfigDbTriggerAction::holdsUnwrittenPlaceholder() const {
  ActionStatement& own = const_cast<ActionStatement&>(own_);
  if (own.begun()) {
    const bool holds = own.holdsUnwrittenPlaceholder();
    const_cast<ConfigDbTriggerAction*>(this)->setStatement(own.text().text());
    return holds;
  }
  return ActionStatement(statement().text()).holdsUnwrittenPlaceholder();
}

ActionStatement& ConfigDbTriggerAction::ownStatement() {
  followOwnStatement();
  return own_;
}

void ConfigDbTriggerAction::traceRefusal(ActionStatement& statement, const char16_t* placeholder,
                                         const std::u16string& why) const {
  if (statement.placement_) statement.placement_->refused = true;
  hostTrace(0, kHostTraceWarning, published::kTracePlaceholderLeft, connectionName().text(),
            actionName_.text(), placeholder, why.c_str());
}

}  // namespace talvik
