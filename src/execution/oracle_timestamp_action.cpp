// execution/oracle_timestamp_action.cpp - the WHERE completion of a fired
// action on Oracle.
#include "execution/oracle_timestamp_action.h"

#include <string>

#include "config/action_statement.h"
#include "config/config_db_trigger_action.h"
#include "database/connection.h"
#include "database/oracle_timestamp_comparison.h"

namespace talvik {

namespace {

// The action's column types as the rewrite's cache.
class ActionColumnTypes final : public ColumnTypeCache {
 public:
  explicit ActionColumnTypes(const ConfigDbTriggerAction& action) : action_(action) {}

  std::optional<int32_t> find(const std::u16string& column) const override {
    int32_t found = 0;
    const int32_t type = action_.columnType(column.c_str(), &found);
    if (found == 0) return std::nullopt;
    return type;
  }
  void store(const std::u16string& column, int32_t sqlType) override {
    action_.storeColumnType(column.c_str(), sqlType);
  }

 private:
  const ConfigDbTriggerAction& action_;
};

}  // namespace

void rewriteOracleTimestampComparison(const ConfigDbTriggerAction& action, ActionStatement& working,
                                      Connection* connection) {
  // Every other firing passes here too: decide before copying anything.
  if (connection == nullptr || connection->getDatabaseKind() != DatabaseKind::Oracle) return;
  if (action.kind() != kActionKindStatement && action.kind() != kActionKindStatementWithoutItems) return;
  ActionColumnTypes cache(action);
  std::u16string statement(working.text().text());
  if (rewriteOracleTimestampComparison(statement, connection, cache)) working.rewrite(statement.c_str());
}

}  // namespace talvik
