// Arbitrary procedure texts and action names into every procedure builder,
// and arbitrary statements into the Oracle timestamp completion.  Beyond
// the sanitizers it checks what must hold for any input:
//  - an item text written into a procedure text by the literal placement
//    never changes the call's shape: the same parameters, every field the
//    same as before except for what was written where the placeholder stood;
//  - the Generic kind builds nothing, a refused text builds nothing, and
//    only Oracle calls with a table have cleanup statements, which name
//    the action's table;
//  - the completion asks the catalog only for a column its cache lacks,
//    and a completed statement keeps its text up to the value and ends
//    with the timestamp suffix.
//
// Input: byte 0 chooses where the placeholder goes and the cached column
// type; the rest is split at the first two zero bytes into the procedure
// text (also the statement), the item text and the action name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "config/config_db_trigger_action.h"
#include "database/oracle_procedure_call.h"
#include "database/oracle_timestamp_comparison.h"
#include "database/procedure_statements.h"
#include "platform/utf.h"

namespace {

using namespace talvik;

constexpr const char16_t* kPlaceholder = u"#%-ItemValue%A-%#";
constexpr DatabaseKind kKinds[] = {DatabaseKind::Generic, DatabaseKind::MySql, DatabaseKind::SqlServer,
                                   DatabaseKind::Oracle};

void check(bool condition) {
  if (!condition) std::abort();
}

void checkBuilders(DatabaseKind kind, const std::string& actionName, const std::string& text) {
  const ProcedureStatements built = buildProcedureStatements(kind, actionName, text);
  const std::optional<ProcedureCall> call = parseProcedureText(text, kind);
  if (kind == DatabaseKind::Generic || !call) {
    check(built.statements.empty() && built.cleanup.empty());
    return;
  }
  check(!built.statements.empty());
  for (const std::string& statement : built.statements) check(!statement.empty() && statement != ";");
  if (kind != DatabaseKind::Oracle) {
    check(built.cleanup.empty());
  } else if (!built.cleanup.empty()) {
    check(built.cleanup.size() == 2 && built.statements.size() == 4);
    check(built.cleanup[0] == "TRUNCATE TABLE " + temporaryTableName(actionName) + ";");
  }
  joinStatementsForTrace(built.statements);
  // Every builder takes every call, whatever its kind chose.
  buildMySqlProcedureCall(*call);
  buildMySqlFunctionCall(*call);
  buildSqlServerCall(*call);
  buildOracleProcedureCall(actionName, *call);
  buildOracleFunctionCall(actionName, *call);
}

// What stands for the placeholder in the text read before the placement:
// one character that is nothing of SQL, as the placement reads a hole.
constexpr char16_t kNeutral = 0x7F;

// A field of the text after the placement: the same as before, or, where
// the placeholder stood, the same text around what was written there.  A
// placeholder that is a literal of its own ('#%-...-%#') may be written in
// place of the whole literal, its quotes included.
bool sameField(const std::string& before, const std::string& after) {
  const std::string placeholder(1, static_cast<char>(kNeutral));
  size_t first = before.find(placeholder);
  if (first == std::string::npos) return after == before;
  size_t tail = before.rfind(placeholder) + placeholder.size();
  if (first > 0 && before[first - 1] == '\'' && tail < before.size() && before[tail] == '\'') {
    --first;
    ++tail;
  }
  return after.size() >= first + (before.size() - tail) && after.compare(0, first, before, 0, first) == 0 &&
         after.compare(after.size() - (before.size() - tail), std::string::npos, before, tail, std::string::npos) == 0;
}

// The placement writes the item text; the call's shape must not change.
void checkItemText(DatabaseKind kind, const std::u16string& templ, const std::u16string& itemText) {
  std::u16string neutral = templ;
  for (size_t at = neutral.find(kPlaceholder); at != std::u16string::npos; at = neutral.find(kPlaceholder, at + 1)) {
    neutral.replace(at, std::char_traits<char16_t>::length(kPlaceholder), 1, kNeutral);
  }
  const std::optional<ProcedureCall> before = parseProcedureText(platform::utf16ToUtf8(neutral), kind);
  ConfigDbTriggerAction* action = new ConfigDbTriggerAction();
  action->setStatement(templ.c_str());
  bool runs = false;
  std::string text;
  {
    ConfigDbTriggerAction::PlacementScope placement(*action);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.u.bstrVal = SysAllocString(itemText.c_str());
    action->replaceBySqlLiteral(kPlaceholder, &value, u"", 0, kind, 0, 1);
    VariantClear(&value);
    text = platform::utf16ToUtf8(action->statement().text());
    runs = !action->placementRefused() && !action->holdsUnwrittenPlaceholder();
  }
  action->release();
  // A text whose placeholder is left, or that holds another one, is
  // refused or skipped before it is built.
  if (!before || !runs) return;
  const std::optional<ProcedureCall> after = parseProcedureText(text, kind);
  check(after.has_value());
  check(sameField(before->name, after->name) && after->hasReturnValue == before->hasReturnValue);
  check(after->parameters.size() == before->parameters.size());
  for (size_t i = 0; i < before->parameters.size(); ++i) {
    check(sameField(before->parameters[i].value, after->parameters[i].value));
    check(sameField(before->parameters[i].name, after->parameters[i].name));
    check(sameField(before->parameters[i].type, after->parameters[i].type));
    check(sameField(before->parameters[i].direction, after->parameters[i].direction));
  }
}

class FilledCache final : public ColumnTypeCache {
 public:
  std::optional<int32_t> find(const std::u16string& column) const override {
    auto it = types_.find(column);
    return it == types_.end() ? std::nullopt : std::optional<int32_t>(it->second);
  }
  void store(const std::u16string& column, int32_t sqlType) override { types_[column] = sqlType; }

 private:
  std::map<std::u16string, int32_t> types_;
};

void checkTimestampCompletion(const std::u16string& statement, uint8_t choice) {
  constexpr int32_t kTypes[] = {93, 91, 92, 12, -1, 4};
  FilledCache cache;
  const std::optional<TimestampComparison> comparison = findTimestampComparison(statement);
  if (comparison) cache.store(comparison->column, kTypes[choice % 6]);
  std::u16string text = statement;
  const bool changed = rewriteOracleTimestampComparison(
      text, cache, [](const std::u16string&, const std::u16string&) -> std::optional<int32_t> {
        std::abort();  // the cache holds every column asked for
      });
  if (!changed) {
    check(text == statement);
    return;
  }
  check(comparison.has_value() && isTimestampType(kTypes[choice % 6]));
  check(statement.find(u"TO_TIMESTAMP") == std::u16string::npos);
  check(text.compare(0, comparison->valueAt, statement, 0, comparison->valueAt) == 0);
  const std::u16string suffix = kOracleTimestampSuffix;
  check(text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t firstZero = rest.find('\0');
  const std::string_view textBytes = rest.substr(0, firstZero);
  std::string_view itemBytes;
  std::string_view nameBytes;
  if (firstZero != std::string_view::npos) {
    const std::string_view tail = rest.substr(firstZero + 1);
    const size_t secondZero = tail.find('\0');
    itemBytes = tail.substr(0, secondZero);
    if (secondZero != std::string_view::npos) nameBytes = tail.substr(secondZero + 1);
  }
  // Texts as they arrive from wide ones: valid UTF-8.
  const std::u16string wideText = platform::utf8ToUtf16(textBytes);
  const std::string text = platform::utf16ToUtf8(wideText);
  const std::string actionName = platform::utf16ToUtf8(platform::utf8ToUtf16(nameBytes));

  for (DatabaseKind kind : kKinds) checkBuilders(kind, actionName, text);

  std::u16string templ = wideText;
  size_t at = templ.empty() ? 0 : (choice % (templ.size() + 1));
  // Never between the two halves of a surrogate pair: the text would hold
  // two lone surrogates, which the comparison's UTF-8 form cannot keep
  // apart from the pair they make again once the placeholder is gone.
  if (at > 0 && at < templ.size() && templ[at - 1] >= 0xD800 && templ[at - 1] < 0xDC00 && templ[at] >= 0xDC00 &&
      templ[at] < 0xE000) {
    ++at;
  }
  // The neutral character stands for the placeholder in the reading before.
  if (templ.find(kNeutral) != std::u16string::npos) return 0;
  templ.insert(at, kPlaceholder);
  const std::u16string itemText = platform::utf8ToUtf16(itemBytes);
  for (DatabaseKind kind : kKinds) checkItemText(kind, templ, itemText);

  checkTimestampCompletion(wideText, choice);
  return 0;
}
