// config/config_db_trigger_action.h - one database action of a trigger: the
// statement template of an SQL2 line, the connection it runs on, the items
// that receive its result row, and the writing of resolved placeholder
// values into the statement as SQL literals of the connection's dialect.
#ifndef TALVIK_CONFIG_CONFIG_DB_TRIGGER_ACTION_H_
#define TALVIK_CONFIG_CONFIG_DB_TRIGGER_ACTION_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/config_trigger_action.h"
#include "config/statement_scanner.h"
#include "sqltext/database_kind.h"
#include "sqltext/sql_placement.h"
#include "sqltext/sql_session.h"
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
  // the statement quotes the placeholder itself (with a quote on its left
  // only, the value is refused).  No value (VT_EMPTY, VT_NULL) is NULL;
  // numbers take the digits that read back to the same value, decimals and
  // currency are exact; a value without a faithful text (VT_ERROR, NaN,
  // dates outside the years 100 to 9999, ...) is refused.  Placeholders
  // are found in the template the firing started from, never in values
  // written before, and each value
  // goes where every reading of the connection's server agrees on its
  // place (sqltext/sql_placement.h).  A value that cannot be placed leaves
  // its placeholder in place, marks the placement refused, and writes a
  // level-1 host trace line naming the connection, the action, the
  // placeholder and why.  Within a firing's placement the statement shows
  // the values once every placeholder has one, or when asked whether it
  // may run (placementRefused, holdsUnwrittenPlaceholder); outside one,
  // after every value.  formatPart is not read.
  virtual void replaceBySqlLiteral(const char16_t* placeholder, const VARIANT* value, const char16_t* formatPart,
                                   int32_t languageId, DatabaseKind kind, int32_t withMilliseconds,
                                   int32_t quoteFlag);

  // The firing's placement: begun from the working statement (the
  // template) before the placeholders are resolved, ended after the action
  // ran.  Between the two the placement answers for the statement.
  class PlacementScope {
   public:
    explicit PlacementScope(ConfigDbTriggerAction& action) : action_(action) { action_.beginPlacement(); }
    ~PlacementScope() { action_.endPlacement(); }
    PlacementScope(const PlacementScope&) = delete;
    PlacementScope& operator=(const PlacementScope&) = delete;

   private:
    ConfigDbTriggerAction& action_;
  };
  void beginPlacement();
  void endPlacement();
  // What is known of the connection's server and session, for the values
  // of this firing (its kind must be the kind the values are written for;
  // otherwise the kind alone is known).
  void setSqlSession(const SqlSession& session) { session_ = session; }
  // Whether a value of this firing could not be placed: the statement must
  // not run.
  bool placementRefused() const;
  // Whether the statement still holds a placeholder of its template that no
  // value was written into, or a marker of the template's own text.
  // Without a firing's placement: whether it holds a marker at all.
  bool holdsUnwrittenPlaceholder() const;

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
  // The placement of one template: its placeholders, the values written so
  // far, and the statement it last set.
  struct Placement {
    TemplatePlaceholders found;
    std::u16string base;
    std::unique_ptr<SqlPlacement> values;  // made with the first value
    std::u16string composed;
    bool refused = false;
    bool firing = false;   // begun by beginPlacement
    bool pending = false;  // values written that the statement does not show yet
  };
  void startPlacement(bool firing);
  static bool allWritten(const Placement& placement);
  void publishStatement(Placement& placement);
  void publishPending() const;
  void traceRefusal(const char16_t* placeholder, const std::u16string& why);

  int32_t replaceBool_ = 0;
  GWCmnString actionName_;
  int32_t kind_ = kActionKindNone;
  std::vector<GWCmnString> items_;
  ConfigDateTimeFormater* formatter_ = nullptr;
  std::map<std::u16string, int32_t> columnTypes_;
  std::unique_ptr<Placement> placement_;
  std::optional<SqlSession> session_;
  // The template as the last firing found and read it: the same firing
  // after firing, so it is kept.
  std::optional<TemplatePlaceholders> foundBefore_;
  std::u16string foundIn_;
  std::shared_ptr<const SqlTemplate> readBefore_;
};

}  // namespace talvik

#endif  // TALVIK_CONFIG_CONFIG_DB_TRIGGER_ACTION_H_
