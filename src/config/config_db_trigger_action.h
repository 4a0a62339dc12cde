// config/config_db_trigger_action.h - one database action of a trigger: the
// statement template of an SQL2 line, the connection it runs on, the items
// that receive its result row, and the writing of resolved placeholder
// values into the statement as SQL literals of the connection's dialect.
#ifndef TALVIK_CONFIG_CONFIG_DB_TRIGGER_ACTION_H_
#define TALVIK_CONFIG_CONFIG_DB_TRIGGER_ACTION_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "config/config_trigger_action.h"
#include "config/statement_scanner.h"
#include "sqltext/database_kind.h"
#include "talvik/host_api.h"
#include "toolkit/gw_cmn_string.h"

namespace talvik {

class ConfigDateTimeFormater;

// The class flag every database action carries (ConfigTriggerAction's
// typeFlag); the parser ORs it into the flags of the trigger.
constexpr uint32_t kDbActionTypeFlag = 0x10;

// Action kinds: a plain statement whose result row goes into the items, a
// stored procedure or function call, a plain statement that may have no
// items, and a kind nothing executes.  The line's kind field "0", "1", "2"
// gives 0, 1 and 3; any other text gives 4.
constexpr int32_t kActionKindStatement = 0;
constexpr int32_t kActionKindProcedure = 1;
constexpr int32_t kActionKindStatementWithoutItems = 3;
constexpr int32_t kActionKindNone = 4;

class ConfigDbTriggerAction : public ConfigTriggerAction {
 public:
  ConfigDbTriggerAction();
  ~ConfigDbTriggerAction() override;

  // Writes the resolved value of a placeholder into the working statement as
  // an SQL literal: timestamp texts and dates as quoted ISO texts (inside
  // TO_TIMESTAMP for Oracle), other texts quoted, numbers with a decimal
  // point, and values whose text holds a comma (arrays, say) quoted unless
  // the statement quotes the placeholder itself.  Every single quote of a
  // value's text inside a literal is doubled (and, for MySQL, whose string
  // literals take backslash escapes, every backslash too), and a quoted
  // value is never put where it would close a literal of the statement.  A
  // text goes inside one of the statement's own literals only where the
  // statement's reading is certain: when the statement holds a quoting form
  // that is not read here (a dollar quote, an E'...' or q'...' string, on
  // the Generic kind a backslash before a quote inside a literal, ...), or
  // the written value would give it one, the placeholder stays in place,
  // so that the execution refuses the statement, and a toolkit warning
  // names it and the form.  See the .cpp, config/statement_scanner.h and
  // sqltext/sql_reader.h for the exact rules.  formatPart is not read.
  virtual void replaceBySqlLiteral(const char16_t* placeholder, const VARIANT* value, const char16_t* formatPart,
                                   int32_t languageId, DatabaseKind kind, int32_t withMilliseconds,
                                   int32_t quoteFlag);

  int32_t replaceBool() const { return replaceBool_; }
  void setReplaceBool(int32_t on) { replaceBool_ = on; }

  const GWCmnString& actionName() const { return actionName_; }
  void setActionName(const char16_t* name);  // null leaves it unchanged

  int32_t kind() const { return kind_; }
  void setKind(int32_t kind) { kind_ = kind; }
  // The kind field of the line: "0", "1", "2" (exact) give 0, 1, 3; any
  // other text, and null, give 4.
  void setKindFromText(const char16_t* text);
  // The kind as the line writes it: "0", "1", "2", or "" for kind 4.
  const char16_t* kindText() const;
  bool isProcedureCall() const { return kind_ == kActionKindProcedure; }
  bool isStatementWithoutItems() const { return kind_ == kActionKindStatementWithoutItems; }

  // The item texts; item i receives column i of the result row.
  std::vector<GWCmnString> items() const { return items_; }
  // The same without a copy, for a firing that only reads them.
  const std::vector<GWCmnString>& itemTexts() const { return items_; }
  size_t itemCount() const { return items_.size(); }
  void setItemsFromText(const char16_t* text) { items_ = itemsOf(text); }

  // The task's formatter, shared with it.  setFormatter adds a reference to
  // the new one and releases the old; formatter() lends the pointer;
  // getFormatter adds a reference that the caller releases (null when none).
  void setFormatter(ConfigDateTimeFormater* formatter);
  ConfigDateTimeFormater* formatter() const { return formatter_; }
  ConfigDateTimeFormater* getFormatter() const;

  // The column types found for the timestamp comparisons of the WHERE
  // rewrite, by column text.
  void storeColumnType(const char16_t* column, int32_t sqlType);
  // The stored type; *found (when given) tells whether there was one.
  int32_t columnType(const char16_t* column, int32_t* found) const;

  // The statement field of an SQL2 line as it is kept: the text before a
  // "##WHERE##" that is not at its very start, with the four line-break
  // placeholders turned into their characters.
  static GWCmnString statementTemplateOf(const char16_t* field);
  // The items field split at every ",": leading white space is removed from
  // each piece, a piece that is empty before trimming is skipped, a piece of
  // blanks only gives an empty item text.
  static std::vector<GWCmnString> itemsOf(const char16_t* text);

 private:
  void traceLeft(const char16_t* placeholder, const char16_t* cause, UnreadForm form);

  int32_t replaceBool_ = 0;
  GWCmnString actionName_;
  int32_t kind_ = kActionKindNone;
  std::vector<GWCmnString> items_;
  ConfigDateTimeFormater* formatter_ = nullptr;
  std::map<std::u16string, int32_t> columnTypes_;
};

}  // namespace talvik

#endif  // TALVIK_CONFIG_CONFIG_DB_TRIGGER_ACTION_H_
