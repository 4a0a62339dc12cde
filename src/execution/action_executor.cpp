// execution/action_executor.cpp - one action's statement run on its
// connection, the last row of the result read into the values of its items,
// every step traced and counted.
#include "execution/action_executor.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/config_db_trigger_action.h"
#include "config/config_trigger_action.h"
#include "database/column_extraction.h"
#include "database/config_db_task.h"
#include "database/connection.h"
#include "database/connection_operations.h"
#include "database/odbc_result.h"
#include "database/procedure_statements.h"
#include "database/statement_operations.h"
#include "execution/connection_supervisor.h"
#include "hostlink/host_interface.h"
#include "hostlink/published_texts.h"
#include "platform/text.h"
#include "toolkit/gw_cmn_ref.h"
#include "toolkit/gw_cmn_string.h"
#include "toolkit/gw_cmn_variant.h"
#include "toolkit/timer.h"

namespace talvik {

namespace {

// The text of an extracted value in its trace line: a date by its calendar
// fields, anything else as the bracketed value text.
const char16_t* extractedValueText(GWCmnString& out, const VARIANT& value) {
  if (value.vt == VT_DATE) {
    platform::SYSTEMTIME st{};
    if (dateToSystemTime(value.u.date, &st) == 0) st = platform::SYSTEMTIME{};
    return out.format(u"%d-%2.2d-%2.2d %2.2d:%2.2d:%2.2d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                      st.wSecond);
  }
  return getValueText(out, &value, kLocaleSystemDefault, 1);
}

// The line after a column that did not convert: the item it was for and
// the value read, cut so that a long text does not fill the line.
void traceValueNotConverted(const ConfigDbTriggerAction& action, uint16_t column,
                            const std::optional<std::u16string>& valueRead) {
  const std::vector<GWCmnString>& items = action.itemTexts();
  const char16_t* item = column <= items.size() ? items[column - 1].text() : u"";
  const char16_t* connectionName = action.connectionName().text();
  const char16_t* actionName = action.actionName().text();
  if (!valueRead) {
    hostTrace(0, kHostTraceError, published::kTraceNoValueRead.utf16(), connectionName, actionName,
              static_cast<int32_t>(column), item);
    return;
  }
  std::u16string shown = *valueRead;
  if (shown.size() > published::kValueReadShown) {
    size_t cut = published::kValueReadShown;
    // Never half a surrogate pair.
    if (shown[cut - 1] >= 0xD800 && shown[cut - 1] <= 0xDBFF) --cut;
    shown.resize(cut);
    shown += u"...";
  }
  hostTrace(0, kHostTraceError, published::kTraceValueNotConverted.utf16(), connectionName, actionName,
            static_cast<int32_t>(column), item, shown.c_str());
}

}  // namespace

ConnectionOperations* ActionExecutor::connectionOf(ConfigDbTask& task) { return task.getConnection(); }

GWCmnRef<Timer> ActionExecutor::timerOf(ConfigDbTask& task) { return supervisor_.timerFor(&task); }

int32_t ActionExecutor::executeOneAction(uint32_t taskHandle, ConfigDbTask* task, ConfigDbTriggerAction* action,
                                         std::vector<GWCmnVariant>& values) {
  if (task == nullptr) {
    hostTraceText(0, kHostTraceError, published::kTraceTaskInvalid.utf16());
    return 1;
  }
  if (action == nullptr) {
    hostTraceText(0, kHostTraceError, published::kTraceActionInvalid.utf16());
    return 1;
  }

  if (action->placementRefused()) {
    // A value that could not be placed left its placeholder, and why was
    // traced then: nothing runs, nothing is written, and the execution
    // counts as a failed one.
    const char16_t* refusedTask = task->name().text();
    const char16_t* refusedAction = action->actionName().text();
    ActionCounterPublisher refused(counters_.entry(refusedTask, refusedAction), refusedTask, refusedAction);
    refused.add(ActionCounter::SqlExecutedTotal, 1);
    refused.publish(ActionCounter::SqlExecutedTotal);
    refused.add(ActionCounter::SqlExecutedFailedTotal, 1);
    refused.publish(ActionCounter::SqlExecutedFailedTotal);
    return 1;
  }

  const GWCmnString& statementText = action->statement();
  // A placeholder of the template that the host left unresolved; a value's
  // own text is never taken for one.
  if (action->holdsUnwrittenPlaceholder()) {
    hostTrace(0, kHostTraceDetail,
              published::kTraceUnreplacedPlaceholders.utf16(),
              statementText.text());
    hostTrace(0, kHostTraceDetail, published::kTraceConditionIs.utf16(),
              action->conditionResult() != 0 ? u"TRUE" : u"FALSE");
    // Nothing ran, so nothing was read: written back, the items' own values
    // would reach the host as fresh database values (quality GOOD), an item
    // that was BAD because its database is down among them.  The skip is no
    // failure (a trigger that fires both on a period and on changes meets
    // placeholders the host cannot resolve on every periodic firing) and is
    // neither counted nor traced above the detail level.
    return 1;
  }

  const char16_t* connectionName = action->connectionName().text();
  const char16_t* actionName = action->actionName().text();
  ConnectionOperations* connection = connectionOf(*task);
  if (connection == nullptr) {
    hostTrace(0, kHostTraceError, published::kTraceConnectionInvalid.utf16(),
              connectionName);
    return 1;
  }

  const char16_t* dataSourceName = connection->getDataSourceName();
  GWCmnRef<Timer> timer = timerOf(*task);
  if (!timer) {
    hostTrace(0, kHostTraceError, published::kTraceTimerInvalid.utf16(),
              dataSourceName);
    return 1;
  }

  const char16_t* taskName = task->name().text();
  ActionCounterPublisher counters(counters_.entry(taskName, actionName), taskName, actionName);
  counters.add(ActionCounter::SqlExecutedTotal, 1);
  counters.publish(ActionCounter::SqlExecutedTotal);

  const int32_t alive = connection->isAlive();
  hostSetConnectionStatus(taskName, static_cast<uint32_t>(alive));
  if (alive == 0) {
    hostTrace(0, kHostTraceError, published::kTraceNotConnected.utf16(),
              connectionName, actionName, statementText.text());
    hostTrace(0, kHostTraceInfo, published::kTraceWaitingForConnection.utf16(),
              connectionName);
    counters.add(ActionCounter::SqlExecutedFailedTotal, 1);
    counters.publish(ActionCounter::SqlExecutedFailedTotal);
    // The reconnect starts here: the timer's handler connects again when it
    // fires.  A timer that is armed already keeps its due time.
    supervisor_.armReconnect(*timer);
    return 1;
  }

  counters.add(ActionCounter::SqlStatementsQueue, 1);
  counters.publish(ActionCounter::SqlStatementsQueue);

  std::unique_ptr<StatementOperations> made = connection->newStatement();
  StatementOperations& statement = *made;
  // A procedure action runs the list of statements that calls the
  // procedure in the connection's dialect, and afterwards the cleanup list
  // (Oracle's temporary table).  A text that gives no statement (refused,
  // or a Generic connection) fails as one that ran nothing.
  ProcedureStatements procedure;
  bool genericProcedure = false;  // no dialect: nothing ran, and no driver error says why
  int32_t result = kExecuteFailed;
  switch (action->kind()) {
    case kActionKindStatement:
    case kActionKindStatementWithoutItems:
      result = statement.execute(statementText.text());
      break;
    case kActionKindProcedure:
      genericProcedure = connection->getDatabaseKind() == DatabaseKind::Generic;
      procedure = buildProcedureStatements(connection->getDatabaseKind(), actionName, statementText.text());
      if (!procedure.statements.empty()) result = statement.executeAll(procedure.statements);
      break;
    default:
      break;
  }
  const std::vector<std::string>& cleanup = procedure.cleanup;

  counters.subtract(ActionCounter::SqlStatementsQueue, 1);
  counters.publish(ActionCounter::SqlStatementsQueue);

  // A procedure's statements show in the trace lines as one line.
  const bool procedureList = action->isProcedureCall() && !procedure.statements.empty();
  GWCmnString joinedStatements;
  if (procedureList) joinedStatements = joinStatementsForTrace(procedure.statements);
  const char16_t* executedText = procedureList ? joinedStatements.text() : statementText.text();
  if (result == kExecuteSucceeded) {
    hostTrace(taskHandle, kHostTraceInfo, published::kTraceExecuted.utf16(),
              connectionName, actionName, executedText);

    uint32_t rows = 0;
    bool fetched = false;
    // A count of 0 is not trusted either: SQLite's driver answers 0 for
    // every query, whose rows and values would then count as none.  A
    // statement without a result set fails its first fetch, so counting
    // costs it one call.
    const int64_t count = statement.getRowCount();
    if (count <= 0 && action->isProcedureCall() && connection->getDatabaseKind() == DatabaseKind::SqlServer) {
      // The output values of a procedure come back as one row.
      rows = 1;
      fetched = statement.fetch();
    } else if (count <= 0) {
      // The driver does not know: the rows are counted by fetching them.
      while (statement.fetch()) ++rows;
      fetched = statement.fetchLast();
    } else {
      fetched = statement.fetchLast();
      rows = static_cast<uint32_t>(count);
    }
    counters.set(ActionCounter::SqlReceivedRowsLastAction, rows);
    counters.set(ActionCounter::SqlReceivedValuesLastAction, 0);
    counters.set(ActionCounter::ItemsWrittenLastAction, 0);
    counters.set(ActionCounter::ItemsWrittenFailedLastAction, 0);

    if (!fetched) {
      counters.publish(ActionCounter::ItemsWrittenLastAction);
      counters.publish(ActionCounter::SqlReceivedValuesLastAction);
      counters.publish(ActionCounter::SqlReceivedRowsLastAction);
      // A statement without a result set (INSERT, UPDATE, DELETE, a call
      // that returns no row) has no row to fetch and no column: it ran, and
      // there is nothing to write.  Asked only after the fetch failed, so
      // that a count of 0 for a query (a driver's failed or false answer)
      // never passes a row by.  A query without a row has its columns.
      const SQLRETURN fetchCode = statement.getLastReturnCode();
      const int32_t columns = statement.getColumnCount();
      if (columns == 0 && succeeded(statement.getLastReturnCode())) {
        hostTrace(taskHandle, kHostTraceInfo,
                  published::kTraceNoResultSet.utf16(), connectionName,
                  actionName, rows);
      } else if (columns > 0 && fetchCode == SQL_NO_DATA) {
        // A query that found no row is an outcome, not an error: nothing is
        // written, and a poll finds its row at a later firing.  A fetch
        // that failed otherwise stays an error.
        hostTrace(taskHandle, kHostTraceWarning, published::kTraceQueryFoundNoRow.utf16(), connectionName,
                  actionName);
      } else {
        hostTraceText(0, kHostTraceError,
                      published::kTraceFetchLastFailed.utf16());
      }
      statement.executeAll(cleanup);
      return 1;
    }

    const auto columns = static_cast<uint16_t>(statement.getColumnCount());
    if (columns == 0 && !values.empty()) {
      // A fetched row has columns: no count means the driver's call failed,
      // and the items would silently keep their values.  Counted and traced
      // like an execution whose values cannot be written.
      hostTrace(0, kHostTraceError, published::kTraceColumnsNotCounted.utf16(),
                connectionName, actionName);
      hostTrace(0, kHostTraceError, published::kTraceNativeError.utf16(),
                statement.getLastNativeError(),
                orEmpty(statement.getLastErrorText()));
      const auto failed = static_cast<uint32_t>(values.size());
      counters.set(ActionCounter::ItemsWrittenFailedLastAction, failed);
      counters.add(ActionCounter::ItemsWrittenFailedTotal, failed);
      counters.publish(ActionCounter::ItemsWrittenFailedLastAction);
      counters.publish(ActionCounter::ItemsWrittenFailedTotal);
      statement.executeAll(cleanup);
      return 1;
    }
    const size_t n = std::min<size_t>(columns, values.size());
    counters.set(ActionCounter::SqlReceivedValuesLastAction, rows * columns);
    counters.add(ActionCounter::SqlReceivedValuesTotal, counters.get(ActionCounter::SqlReceivedValuesLastAction));
    counters.publish(ActionCounter::ItemsWrittenLastAction);
    counters.publish(ActionCounter::SqlReceivedValuesLastAction);
    counters.publish(ActionCounter::SqlReceivedValuesTotal);
    counters.publish(ActionCounter::SqlReceivedRowsLastAction);
    if (n < values.size()) values.resize(n);

    GWCmnString text;
    std::optional<std::u16string> valueRead;
    for (size_t i = 0; i < n; ++i) {
      const auto column = static_cast<uint16_t>(i + 1);
      if (extractColumn(taskHandle, *task, statement, column, &values[i], &valueRead) == 1) {
        hostTrace(0, kHostTraceInfo, published::kTraceColumnExtracted.utf16(),
                  connectionName, actionName, static_cast<int32_t>(column),
                  extractedValueText(text, values[i]));
        continue;
      }
      hostTrace(0, kHostTraceError, published::kTraceColumnNotConverted.utf16(),
                connectionName, actionName, static_cast<int32_t>(column),
                getVarTypeText(text, values[i].vt));
      traceValueNotConverted(*action, column, valueRead);
      counters.add(ActionCounter::ItemsWrittenFailedLastAction, 1);
      counters.add(ActionCounter::ItemsWrittenFailedTotal, 1);
      counters.publish(ActionCounter::ItemsWrittenFailedLastAction);
      counters.publish(ActionCounter::ItemsWrittenFailedTotal);
      statement.executeAll(cleanup);
      return 1;
    }
    statement.executeAll(cleanup);
    return 0;
  }

  if (result == kConnectionLost) {
    // The host learns it now, not at the next firing.
    hostSetConnectionStatus(taskName, 0);
    hostTrace(0, kHostTraceError, published::kTraceConnectionLost.utf16(),
              connectionName);
    hostTrace(0, kHostTraceError, published::kTraceLostStatement.utf16(),
              connectionName, actionName, statementText.text());
    counters.add(ActionCounter::SqlExecutedFailedTotal, 1);
    counters.publish(ActionCounter::SqlExecutedFailedTotal);
    return 1;
  }

  hostTrace(procedureList ? taskHandle : 0, kHostTraceError,
            published::kTraceStatementFailed.utf16(), connectionName,
            actionName, executedText);
  if (genericProcedure) {
    hostTrace(0, kHostTraceError,
              published::kTraceProcedureCallUnsupported.utf16(), connectionName,
              actionName);
  } else {
    hostTrace(0, kHostTraceError, published::kTraceNativeError.utf16(),
              statement.getLastNativeError(),
              orEmpty(statement.getLastErrorText()));
  }
  // A call that failed half way may have made its temporary table: the
  // cleanup runs here too, on a statement of its own so that the failed
  // one's diagnostic stays as it was traced.  After a lost link it is left
  // to the next call, whose first statement drops the table.
  if (!cleanup.empty()) {
    connection->newStatement()->executeAll(cleanup);
  }
  const auto failed = static_cast<uint32_t>(values.size());
  counters.set(ActionCounter::ItemsWrittenFailedLastAction, failed);
  counters.add(ActionCounter::ItemsWrittenFailedTotal, failed);
  counters.add(ActionCounter::SqlExecutedFailedTotal, 1);
  counters.publish(ActionCounter::SqlExecutedFailedTotal);
  counters.publish(ActionCounter::ItemsWrittenFailedLastAction);
  counters.publish(ActionCounter::ItemsWrittenFailedTotal);
  return 1;
}

}  // namespace talvik
