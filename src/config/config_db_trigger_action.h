// config/config_db_trigger_action.h - one database action of a trigger: the
// statement template of an SQL2 line, the connection it runs on, the items
// that receive its result row, and the writing of resolved placeholder
// values into the statement as SQL literals of the connection's dialect.
#ifndef TALVIK_CONFIG_CONFIG_DB_TRIGGER_ACTION_H_
#define TALVIK_CONFIG_CONFIG_DB_TRIGGER_ACTION_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/action_statement.h"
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

  // A run's working statement: the template, its placement begun.  The
  // action is not changed; any number of runs may be under way at once.
  ActionStatement beginRun() const;

  // Writes the resolved value of a placeholder into a run's statement as
  // an SQL literal: timestamp texts and dates as quoted ISO texts (inside
  // TO_TIMESTAMP for Oracle), other texts quoted, numbers with a decimal
  // point, and values whose text holds a comma (arrays, say) quoted unless
  // the statement quotes the placeholder itself (with a quote on its left
  // only, the value is refused).  No value (VT_EMPTY, VT_NULL) is NULL;
  // numbers take the digits that read back to the same value, decimals and
  // currency are exact; a value without a faithful text (VT_ERROR, NaN,
  // dates outside the years 100 to 9999, ...) is refused.  Placeholders are
  // found in the template the run started from, never in values written
  // before, and each value goes where every reading of the connection's
  // server agrees on its place (sqltext/sql_placement.h).  A value that
  // cannot be placed leaves its placeholder in place, marks the placement
  // refused, and writes a level-1 host trace line naming the connection,
  // the action, the placeholder and why.  Within a run's placement the
  // statement shows the values once every placeholder has one, or when the
  // run asks whether it may run (ActionStatement's placementRefused,
  // holdsUnwrittenPlaceholder); outside one, after every value.  formatPart
  // is not read.  Safe beside other runs of the action.
  void replaceBySqlLiteral(ActionStatement& run, const char16_t* placeholder, const VARIANT* value,
                           const char16_t* formatPart, int32_t languageId, DatabaseKind kind,
                           int32_t withMilliseconds, int32_t quoteFlag) const;

  // The same on the action's own working statement (statement()), for one
  // thread that edits or tries out an action outside any firing: the value
  // goes into the statement as it stands, or, inside a PlacementScope, into
  // the template the scope began from.  Firings never use it.
  virtual void replaceBySqlLiteral(const char16_t* placeholder, const VARIANT* value, const char16_t* formatPart,
                                   int32_t languageId, DatabaseKind kind, int32_t withMilliseconds,
                                   int32_t quoteFlag);

  // A placement of the action's own working statement, begun from it and
  // ended with the scope (see the second replaceBySqlLiteral).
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
  // For the action's own working statement: the session its values are
  // written for, whether a value was refused, and whether a placeholder is
  // left (ActionStatement's operations of the same names).
  void setSqlSession(const SqlSession& session) { own_.setSqlSession(session); }
  bool placementRefused() const;
  bool holdsUnwrittenPlaceholder() const;
  // The action's own working statement as an ActionStatement (for a caller
  // that runs the action outside any firing).
  ActionStatement& ownStatement();
  // Composes the statement of the values written so far when some are not
  // shown yet, tracing the values that had to be refused on the way.
  void settle(ActionStatement& statement) const { publishStatement(statement); }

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
  // rewrite, by column text: a cache the firings fill and share, under its
  // own lock.
  void storeColumnType(const char16_t* column, int32_t sqlType) const;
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
  // The placement of the run's template begins (run) or of its text as it
  // stands.  omitWhenInert: none is made for a text without placeholders
  // and markers.
  void startPlacement(ActionStatement& statement, bool run, bool omitWhenInert) const;
  // The placement of statement's text base, whose placeholders are found.
  void attachPlacement(ActionStatement& statement, std::u16string_view base,
                       std::shared_ptr<const TemplatePlaceholders> found, bool run, bool omitWhenInert) const;
  static bool allWritten(const ActionStatement::Placement& placement);
  void publishStatement(ActionStatement& statement) const;
  void traceRefusal(ActionStatement& statement, const char16_t* placeholder, const std::u16string& why) const;
  // Brings the own statement in step with statement() when someone set it.
  void followOwnStatement();

  int32_t replaceBool_ = 0;
  GWCmnString actionName_;
  int32_t kind_ = kActionKindNone;
  std::vector<GWCmnString> items_;
  ConfigDateTimeFormater* formatter_ = nullptr;
  // The action's own working statement (see the second
  // replaceBySqlLiteral); never touched by a firing.
  ActionStatement own_;
  // Caches shared by the runs, under cacheLock_: the column types, and the
  // template as the last run found and read it (the same run after run).
  mutable std::mutex cacheLock_;
  mutable std::map<std::u16string, int32_t> columnTypes_;
  mutable std::shared_ptr<const TemplatePlaceholders> foundBefore_;
  mutable std::u16string foundIn_;
  // The placeholders of the template of templateFoundVersion_, for the runs.
  mutable std::shared_ptr<const TemplatePlaceholders> templateFound_;
  mutable uint64_t templateFoundVersion_ = 0;
  mutable std::shared_ptr<const SqlTemplate> readBefore_;
};

}  // namespace talvik

#endif  // TALVIK_CONFIG_CONFIG_DB_TRIGGER_ACTION_H_
