// execution/action_executor.cpp - one action's statement run on its
// connection, the last row of the result read into the values of its items,
// every step traced and counted.
#include "execution/action_executor.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_db_trigger_action.h"
#include "config/config_trigger_action.h"
#include "database/column_extraction.h"
#include "database/column_source.h"
#include "database/config_db_task.h"
#include "database/connection.h"
#include "database/connection_lease.h"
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
std::u16string_view extractedValueText(GWCmnString& out, ValueLineText& line, const VARIANT& value) {
  if (value.vt == VT_DATE) {
    platform::SYSTEMTIME st{};
    if (dateToSystemTime(value.u.date, &st) == 0) st = platform::SYSTEMTIME{};
    return out.format(u"%d-%2.2d-%2.2d %2.2d:%2.2d:%2.2d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                      st.wSecond);
  }
  return line.plain(&value, kLocaleSystemDefault, 1);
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
    hostTrace(0, kHostTraceError, published::kTraceNoValueRead, connectionName, actionName,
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
  hostTrace(0, kHostTraceError, published::kTraceValueNotConverted, connectionName, actionName,
            static_cast<int32_t>(column), item, shown.c_str());
}

// The procedure's cleanup list (Oracle's temporary table), run once when the
// run's statement part ends, however it ends: on the statement that ran
// after a result, on a statement of its own after a failure (so that the
// failed one's diagnostic stays as it was traced), not at all after a lost
// link (the next call's first statement drops the table).
class ProcedureCleanup {
 public:
  enum class On { kRanStatement, kFreshStatement, kNothing };

  ProcedureCleanup(const ConnectionLease& lease, StatementOperations& statement,
                   const std::vector<std::string>& cleanup)
      : lease_(lease), statement_(statement), cleanup_(cleanup) {}
  ~ProcedureCleanup() {
    switch (on_) {
      case On::kRanStatement:
        statement_.executeAll(cleanup_);
        break;
      case On::kFreshStatement:
        if (!cleanup_.empty()) lease_.newStatement()->executeAll(cleanup_);
        break;
      case On::kNothing:
        break;
    }
  }
  ProcedureCleanup(const ProcedureCleanup&) = delete;
  ProcedureCleanup& operator=(const ProcedureCleanup&) = delete;

  void runOn(On on) { on_ = on; }

 private:
  const ConnectionLease& lease_;
  StatementOperations& statement_;
  const std::vector<std::string>& cleanup_;
  On on_ = On::kRanStatement;
};

// The names a run traces and counts under.
struct RunNames {
  const char16_t* connection;  // the action's connection name
  const char16_t* action;
  const char16_t* task;  // the task's name: the counters' connection name
};

// Reads the result of a statement that ran: counts the rows, fetches the
// last one and extracts its columns into the values.
ActionOutcome readResult(uint32_t taskHandle, ConfigDbTask& task, const ConfigDbTriggerAction& action,
                         ConnectionOperations& connection, StatementOperations& statement, const RunNames& names,
                         ActionCounterPublisher& counters, std::vector<GWCmnVariant>& values) {
  // The rows are read forward (a scrollable cursor costs requests and
  // buffers on the servers), and the columns of the last row read from it:
  // when the driver knows the count, the count-th row is the last;
  // otherwise every row is read into the values as it comes, its trace
  // lines held back until the next fetch shows whether it was the last.
  uint32_t rows = 0;
  bool fetched = false;
  // A count of 0 is not trusted either: SQLite's driver answers 0 for
  // every query, whose rows and values would then count as none.  A
  // statement without a result set fails its first fetch, so counting
  // costs it one call.
  const int64_t count = statement.getRowCount();
  uint16_t columns = 0;
  size_t n = 0;
  // The outcome of reading the current row: the column that could not be
  // converted (0: none), and the trace lines of the read.
  size_t failedColumn = 0;
  HeldTraceLineBuffer rowLines;
  const std::vector<GWCmnVariant> asGiven = count <= 0 ? values : std::vector<GWCmnVariant>();
  GWCmnString text;
  ValueLineText valueText;
  std::optional<std::u16string> valueRead;
  // The driver behind the statement, learned once for all its columns and
  // rows: the connection is this run's until the run ends.
  std::optional<ColumnSource> source;
  const auto readRow = [&](std::vector<GWCmnVariant>& into) -> size_t {
    if (!source) source = columnSourceOf(statement);
    for (size_t i = 0; i < n; ++i) {
      const auto column = static_cast<uint16_t>(i + 1);
      if (extractColumnFrom(taskHandle, task, statement, *source, column, &into[i], &valueRead) == 1) {
        hostTrace(0, kHostTraceInfo, published::kTraceColumnExtracted, names.connection, names.action,
                  static_cast<int32_t>(column), extractedValueText(text, valueText, into[i]));
        continue;
      }
      hostTrace(0, kHostTraceError, published::kTraceColumnNotConverted, names.connection, names.action,
                static_cast<int32_t>(column), getVarTypeText(text, into[i].vt));
      traceValueNotConverted(action, column, valueRead);
      return i + 1;
    }
    return 0;
  };
  // Columns are counted once a row is there; a count of none for a row
  // that has columns fails below.
  const auto countColumns = [&] {
    columns = static_cast<uint16_t>(statement.getColumnCount());
    n = std::min<size_t>(columns, values.size());
  };
  bool rowRead = false;  // the values hold the current row
  if (count <= 0 && action.isProcedureCall() && connection.getDatabaseKind() == DatabaseKind::SqlServer) {
    // The output values of a procedure come back as one row.
    rows = 1;
    fetched = statement.fetch();
  } else if (count <= 0) {
    // The driver does not know: the rows are counted by fetching them.
    while (statement.fetch()) {
      ++rows;
      if (rows == 1) {
        countColumns();
        if (columns == 0) continue;  // nothing to read; only counted
      } else if (columns == 0) {
        continue;
      } else {
        std::copy(asGiven.begin(), asGiven.end(), values.begin());
      }
      rowLines.clear();
      HeldTraceLines held(rowLines);
      failedColumn = readRow(values);
      rowRead = true;
    }
    fetched = rows > 0;
  } else {
    // The count-th row is the last.  A driver whose count was too high
    // has moved past its last row when it says so: no last row then.
    uint32_t delivered = 0;
    while (delivered < count && statement.fetch()) ++delivered;
    fetched = delivered == count;
    rows = static_cast<uint32_t>(count);
  }
  counters.set(ActionCounter::SqlReceivedRowsLastAction, rows);
  counters.set(ActionCounter::SqlReceivedValuesLastAction, 0);
  counters.set(ActionCounter::ItemsWrittenLastAction, 0);
  counters.set(ActionCounter::ItemsWrittenFailedLastAction, 0);

  if (!fetched) {
    counters.publish({ActionCounter::ItemsWrittenLastAction, ActionCounter::SqlReceivedValuesLastAction,
                      ActionCounter::SqlReceivedRowsLastAction});
    // A statement without a result set (INSERT, UPDATE, DELETE, a call
    // that returns no row) has no row to fetch and no column: it ran, and
    // there is nothing to write.  Asked only after the fetch failed, so
    // that a count of 0 for a query (a driver's failed or false answer)
    // never passes a row by.  A query without a row has its columns.
    const SQLRETURN fetchCode = statement.getLastReturnCode();
    const int32_t resultColumns = statement.getColumnCount();
    if (resultColumns == 0 && succeeded(statement.getLastReturnCode())) {
      hostTrace(taskHandle, kHostTraceInfo, published::kTraceNoResultSet, names.connection, names.action,
                rows);
      return ActionOutcome::kRanWithoutRow;
    }
    if (resultColumns > 0 && fetchCode == SQL_NO_DATA) {
      // A query that found no row is an outcome, not an error: nothing is
      // written, and a poll finds its row at a later firing.  A fetch
      // that failed otherwise stays an error.
      hostTrace(taskHandle, kHostTraceWarning, published::kTraceQueryFoundNoRow, names.connection,
                names.action);
      return ActionOutcome::kRanWithoutRow;
    }
    hostTraceText(0, kHostTraceError, published::kTraceFetchLastFailed.utf16());
    return ActionOutcome::kFailed;
  }

  if (!rowRead) countColumns();
  if (columns == 0 && !values.empty()) {
    // A fetched row has columns: no count means the driver's call failed,
    // and the items would silently keep their values.  Counted and traced
    // like an execution whose values cannot be written.
    hostTrace(0, kHostTraceError, published::kTraceColumnsNotCounted, names.connection, names.action);
    hostTrace(0, kHostTraceError, published::kTraceNativeError, statement.getLastNativeError(),
              orEmpty(statement.getLastErrorText()));
    const auto failed = static_cast<uint32_t>(values.size());
    counters.set(ActionCounter::ItemsWrittenFailedLastAction, failed);
    counters.add(ActionCounter::ItemsWrittenFailedTotal, failed);
    counters.publish({ActionCounter::ItemsWrittenFailedLastAction, ActionCounter::ItemsWrittenFailedTotal});
    return ActionOutcome::kFailed;
  }
  counters.set(ActionCounter::SqlReceivedValuesLastAction, rows * columns);
  counters.add(ActionCounter::SqlReceivedValuesTotal, rows * columns);
  counters.publish({ActionCounter::ItemsWrittenLastAction, ActionCounter::SqlReceivedValuesLastAction,
                    ActionCounter::SqlReceivedValuesTotal, ActionCounter::SqlReceivedRowsLastAction});
  if (n < values.size()) values.resize(n);

  if (rowRead) {
    sendHeldTraceLines(rowLines);
  } else {
    failedColumn = readRow(values);
  }
  if (failedColumn != 0) {
    counters.add(ActionCounter::ItemsWrittenFailedLastAction, 1);
    counters.add(ActionCounter::ItemsWrittenFailedTotal, 1);
    counters.publish({ActionCounter::ItemsWrittenFailedLastAction, ActionCounter::ItemsWrittenFailedTotal});
    return ActionOutcome::kFailed;
  }
  return ActionOutcome::kValuesRead;
}

}  // namespace

ConnectionOperations* ActionExecutor::connectionOf(ConfigDbTask& task) { return task.getConnection(); }

GWCmnRef<Timer> ActionExecutor::timerOf(ConfigDbTask& task) { return supervisor_.timerFor(&task); }

int32_t ActionExecutor::executeOneAction(uint32_t taskHandle, ConfigDbTask* task, ConfigDbTriggerAction* action,
                                         std::vector<GWCmnVariant>& values) {
  if (action == nullptr) {
    ActionStatement none;
    return execute(taskHandle, task, nullptr, none, 1, values, nullptr) == ActionOutcome::kValuesRead ? 0 : 1;
  }
  const ActionOutcome outcome =
      execute(taskHandle, task, action, action->ownStatement(), action->conditionResult(), values, nullptr);
  return outcome == ActionOutcome::kValuesRead ? 0 : 1;
}

ActionOutcome ActionExecutor::execute(ActionRun& run, ConfigDbTask* task) {
  return execute(run.taskHandle, task, &run.action, run.statement, run.conditionResult, run.values, run.counters);
}

ActionCounters& ActionExecutor::countersOf(const ConfigDbTask& task, const ConfigDbTriggerAction& action,
                                           ActionCounters* known) {
  // The counters are kept under the task's name; the caller's entry is
  // under the action's connection name, which is the same name whenever
  // the task was found by it.
  const char16_t* taskName = task.name().text();
  if (known != nullptr && platform::textEquals(taskName, action.connectionName().text())) return *known;
  return counters_.entry(taskName, action.actionName().text());
}

ActionOutcome ActionExecutor::execute(uint32_t taskHandle, ConfigDbTask* task, const ConfigDbTriggerAction* action,
                                      ActionStatement& working, int32_t conditionResult,
                                      std::vector<GWCmnVariant>& values, ActionCounters* known) {
  if (task == nullptr) {
    hostTraceText(0, kHostTraceError, published::kTraceTaskInvalid.utf16());
    return ActionOutcome::kRefused;
  }
  if (action == nullptr) {
    hostTraceText(0, kHostTraceError, published::kTraceActionInvalid.utf16());
    return ActionOutcome::kRefused;
  }

  if (working.placementRefused()) {
    // A value that could not be placed left its placeholder, and why was
    // traced then: nothing runs, nothing is written, and the execution
    // counts as a failed one.
    const char16_t* refusedTask = task->name().text();
    const char16_t* refusedAction = action->actionName().text();
    ActionCounterPublisher refused(countersOf(*task, *action, known), refusedTask, refusedAction);
    refused.add(ActionCounter::SqlExecutedTotal, 1);
    refused.publish(ActionCounter::SqlExecutedTotal);
    refused.add(ActionCounter::SqlExecutedFailedTotal, 1);
    refused.publish(ActionCounter::SqlExecutedFailedTotal);
    return ActionOutcome::kRefused;
  }

  const GWCmnString& statementText = working.text();
  // A placeholder of the template that the host left unresolved; a value's
  // own text is never taken for one.
  if (working.holdsUnwrittenPlaceholder()) {
    hostTrace(0, kHostTraceDetail, published::kTraceUnreplacedPlaceholders,
              statementText.text());
    hostTrace(0, kHostTraceDetail, published::kTraceConditionIs,
              conditionResult != 0 ? u"TRUE" : u"FALSE");
    // Nothing ran, so nothing was read: written back, the items' own values
    // would reach the host as fresh database values (quality GOOD), an item
    // that was BAD because its database is down among them.  The skip is no
    // failure (a trigger that fires both on a period and on changes meets
    // placeholders the host cannot resolve on every periodic firing) and is
    // neither counted nor traced above the detail level.
    return ActionOutcome::kSkipped;
  }

  const RunNames names{action->connectionName().text(), action->actionName().text(), task->name().text()};
  ConnectionOperations* connection = connectionOf(*task);
  if (connection == nullptr) {
    hostTrace(0, kHostTraceError, published::kTraceConnectionInvalid, names.connection);
    return ActionOutcome::kRefused;
  }

  const char16_t* dataSourceName = connection->getDataSourceName();
  GWCmnRef<Timer> timer = timerOf(*task);
  if (!timer) {
    hostTrace(0, kHostTraceError, published::kTraceTimerInvalid, dataSourceName);
    return ActionOutcome::kRefused;
  }

  ActionCounterPublisher counters(countersOf(*task, *action, known), names.task, names.action);
  counters.add(ActionCounter::SqlExecutedTotal, 1);
  counters.publish(ActionCounter::SqlExecutedTotal);

  // From here to the end of the cleanup the connection is this run's: the
  // turn is waited for in the order asked.  A statement that hangs on its
  // server holds up only the runs that wait for this connection.  A
  // reconnect attempt is not waited for: while it runs the link is not
  // alive, and its connect may last the whole login time-out.
  const ConnectionLease lease = connection->leaseUnlessReconnecting();
  const int32_t alive = lease ? connection->isAlive() : 0;
  hostSetConnectionStatus(names.task, static_cast<uint32_t>(alive));
  if (alive == 0) {
    hostTrace(0, kHostTraceError,
              published::kTraceNotConnected,
              names.connection, names.action, statementText.text());
    hostTrace(0, kHostTraceInfo, published::kTraceWaitingForConnection, names.connection);
    counters.add(ActionCounter::SqlExecutedFailedTotal, 1);
    counters.publish(ActionCounter::SqlExecutedFailedTotal);
    // The reconnect starts here: the timer's handler connects again when it
    // fires.  A timer that is armed already keeps its due time.  An attempt
    // under way arms its timer itself when it fails, a period after its
    // end, as it did for a firing that waited for it.
    if (lease) supervisor_.armReconnect(*timer);
    return ActionOutcome::kConnectionDown;
  }

  counters.add(ActionCounter::SqlStatementsQueue, 1);
  counters.publish(ActionCounter::SqlStatementsQueue);

  const std::unique_ptr<StatementOperations> statement = lease.newStatement();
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
      result = statement->execute(statementText.text());
      break;
    case kActionKindProcedure:
      genericProcedure = connection->getDatabaseKind() == DatabaseKind::Generic;
      procedure = buildProcedureStatements(connection->getDatabaseKind(), names.action, statementText.text());
      if (!procedure.statements.empty()) result = statement->executeAll(procedure.statements);
      break;
    default:
      break;
  }
  ProcedureCleanup cleanup(lease, *statement, procedure.cleanup);

  counters.subtract(ActionCounter::SqlStatementsQueue, 1);
  counters.publish(ActionCounter::SqlStatementsQueue);

  // A procedure's statements show in the trace lines as one line.
  const bool procedureList = action->isProcedureCall() && !procedure.statements.empty();
  GWCmnString joinedStatements;
  if (procedureList) joinedStatements = joinStatementsForTrace(procedure.statements);
  const char16_t* executedText = procedureList ? joinedStatements.text() : statementText.text();
  if (result == kExecuteSucceeded) {
    hostTrace(taskHandle, kHostTraceInfo,
              published::kTraceExecuted, names.connection,
              names.action, executedText);
    return readResult(taskHandle, *task, *action, *connection, *statement, names, counters, values);
  }

  if (result == kConnectionLost) {
    cleanup.runOn(ProcedureCleanup::On::kNothing);
    // The host learns it now, not at the next firing.
    hostSetConnectionStatus(names.task, 0);
    hostTrace(0, kHostTraceError, published::kTraceConnectionLost, names.connection);
    hostTrace(0, kHostTraceError,
              published::kTraceLostStatement,
              names.connection, names.action, statementText.text());
    counters.add(ActionCounter::SqlExecutedFailedTotal, 1);
    counters.publish(ActionCounter::SqlExecutedFailedTotal);
    return ActionOutcome::kConnectionLost;
  }

  cleanup.runOn(ProcedureCleanup::On::kFreshStatement);
  hostTrace(procedureList ? taskHandle : 0, kHostTraceError,
            published::kTraceStatementFailed,
            names.connection, names.action, executedText);
  if (genericProcedure) {
    hostTrace(0, kHostTraceError,
              published::kTraceProcedureCallUnsupported,
              names.connection, names.action);
  } else {
    hostTrace(0, kHostTraceError, published::kTraceNativeError,
              statement->getLastNativeError(), orEmpty(statement->getLastErrorText()));
  }
  const auto failed = static_cast<uint32_t>(values.size());
  counters.set(ActionCounter::ItemsWrittenFailedLastAction, failed);
  counters.add(ActionCounter::ItemsWrittenFailedTotal, failed);
  counters.add(ActionCounter::SqlExecutedFailedTotal, 1);
  counters.publish({ActionCounter::SqlExecutedFailedTotal, ActionCounter::ItemsWrittenFailedLastAction,
                    ActionCounter::ItemsWrittenFailedTotal});
  return ActionOutcome::kFailed;
}

}  // namespace talvik
