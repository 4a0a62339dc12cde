// execution/oracle_timestamp_action.h - the WHERE completion of a fired
// action on Oracle, with the action's own cache of column types.
//
// The trigger dispatch calls it after the placeholders of an action were
// replaced and before the action runs.  The work is done by the database
// layer (database/oracle_timestamp_comparison.h); this is where the action,
// which belongs to the configuration, meets it.
#ifndef TALVIK_EXECUTION_ORACLE_TIMESTAMP_ACTION_H_
#define TALVIK_EXECUTION_ORACLE_TIMESTAMP_ACTION_H_

namespace talvik {

class ActionStatement;
class ConfigDbTriggerAction;
class Connection;

// Does nothing unless the connection is given and of the kind Oracle and
// the action is a plain SQL action (kind 0 or 3); otherwise completes a
// timestamp comparison of the run's working statement and stores the new
// text as that statement.  The column types found stay in the action's
// cache, shared by its runs.
void rewriteOracleTimestampComparison(const ConfigDbTriggerAction& action, ActionStatement& statement,
                                      Connection* connection);

}  // namespace talvik

#endif  // TALVIK_EXECUTION_ORACLE_TIMESTAMP_ACTION_H_
