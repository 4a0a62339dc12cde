// One action run on a scripted connection: every way it can fail, the row
// counting and the reading of the last row, each with its trace lines and
// the counters it publishes, without a server.
#include "execution/action_executor.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_db_trigger_action.h"
#include "database/config_db_task.h"
#include "database/odbc_result.h"
#include "execution/action_counters.h"
#include "execution/connection_supervisor.h"
#include "hostlink/published_texts.h"
#include "support/fake_statement.h"
#include "support/published_lines.h"
#include "toolkit/gw_cmn_ref.h"
#include "toolkit/timer.h"
#include "unit/execution/execution_host.h"
#include "unit/execution/executor_on_fake.h"

namespace talvik {
namespace {

using test::ExecutionHost;
using test::ExecutorOnFake;
using test::stayDisarmed;
using test::FakeColumn;
using test::FakeConnection;


// The action Read of two items.
struct Fixture : test::ActionOnFake {
  Fixture() : ActionOnFake(u"Read", kActionKindStatement) {
    action->setStatement(u"SELECT a, b FROM t");
    action->setItemsFromText(u"Item1,Item2");
    values.resize(2);
    values[0].setI4(0);
    values[1].setText(u"");
  }
};

// One row of the failure table: how the connection is set up, what the
// action answers, the lines it traces at each level, and the counters it
// publishes in order.
struct FailureCase {
  const char* name;
  std::function<void(Fixture&)> setUp;
  int32_t result;
  std::vector<std::string> errors;  // level 0
  std::vector<std::string> infos;   // level 2
  std::vector<std::string> details; // level 3
  std::vector<std::string> counters;
  bool timerArmed = false;
  std::vector<std::string> warnings = {};  // level 1
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class ExecutorFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(ExecutorFailures, TracesCountsAndAnswers) {
  const FailureCase& c = GetParam();
  Fixture f;
  c.setUp(f);
  EXPECT_EQ(f.run(), c.result);
  EXPECT_EQ(f.host.textsAt(0), c.errors);
  EXPECT_EQ(f.host.textsAt(1), c.warnings);
  EXPECT_EQ(f.host.textsAt(2), c.infos);
  EXPECT_EQ(f.host.textsAt(3), c.details);
  EXPECT_EQ(f.host.counterTrail(), c.counters);
  EXPECT_EQ(f.timer->isRunning() != 0, c.timerArmed);
}

INSTANTIATE_TEST_SUITE_P(
    EveryRow, ExecutorFailures,
    testing::Values(
        // Nothing ran: nothing is written (the caller writes only on 0),
        // and the skip is no failure.
        FailureCase{
            "UnreplacedPlaceholders",
            [](Fixture& f) { f.action->setStatement(u"SELECT a FROM t WHERE id = #%-ItemValue%A-%#"); },
            1,
            {},
            {},
            {test::traceLine(published::kTraceUnreplacedPlaceholders, {"SELECT a FROM t WHERE id = #%-ItemValue%A-%#"}),
             test::traceLine(published::kTraceConditionIs, {"FALSE"})},
            {}},
        FailureCase{"NoConnection",
                    [](Fixture& f) { f.executor.connection = nullptr; },
                    1,
                    {test::traceLine(published::kTraceConnectionInvalid, {"Conn1"})},
                    {},
                    {},
                    {}},
        FailureCase{"NoTimer",
                    [](Fixture& f) { f.executor.timer = nullptr; },
                    1,
                    {test::traceLine(published::kTraceTimerInvalid, {"FakeSource"})},
                    {},
                    {},
                    {}},
        FailureCase{"ConnectionNotAlive",
                    [](Fixture& f) { f.connection.setAlive(0); },
                    1,
                    {test::traceLine(published::kTraceNotConnected, {"Conn1", "Read", "SELECT a, b FROM t"})},
                    {test::traceLine(published::kTraceWaitingForConnection, {"Conn1"})},
                    {},
                    {"SQLExecutedTotal=1", "SQLExecutedFailedTotal=1"},
                    true},
        FailureCase{"StatementFailed",
                    [](Fixture& f) {
                      f.connection.script().executeResult = kExecuteFailed;
                      f.connection.script().failNative = 1064;
                      f.connection.script().failText = u"syntax error";
                    },
                    1,
                    {test::traceLine(published::kTraceStatementFailed, {"Conn1", "Read", "SELECT a, b FROM t"}),
                     test::traceLine(published::kTraceNativeError, {"1064", "syntax error"})},
                    {},
                    {},
                    {"SQLExecutedTotal=1", "SQLStatementsQueue=1", "SQLStatementsQueue=0", "SQLExecutedFailedTotal=1",
                     "ItemsWrittenFailedLastAction=2", "ItemsWrittenFailedTotal=2"}},
        FailureCase{"LinkLost",
                    [](Fixture& f) { f.connection.script().executeResult = kConnectionLost; },
                    1,
                    {test::traceLine(published::kTraceConnectionLost, {"Conn1"}),
                     test::traceLine(published::kTraceLostStatement, {"Conn1", "Read", "SELECT a, b FROM t"})},
                    {},
                    {},
                    {"SQLExecutedTotal=1", "SQLStatementsQueue=1", "SQLStatementsQueue=0", "SQLExecutedFailedTotal=1"}},
        FailureCase{"NoRow",
                    [](Fixture& f) {
                      f.connection.script().rows = 0;
                      f.connection.script().columns = {test::column(SQL_INTEGER, "1"), test::column(SQL_VARCHAR, "x")};
                    },
                    1,
                    {},
                    {test::traceLine(published::kTraceExecuted, {"Conn1", "Read", "SELECT a, b FROM t"})},
                    {},
                    {"SQLExecutedTotal=1", "SQLStatementsQueue=1", "SQLStatementsQueue=0", "ItemsWrittenLastAction=0",
                     "SQLReceivedValuesLastAction=0", "SQLReceivedRowsLastAction=0"},
                    false,
                    {test::traceLine(published::kTraceQueryFoundNoRow, {"Conn1", "Read"})}},
        FailureCase{"ColumnNotConverted",
                    [](Fixture& f) {
                      FakeColumn unreadable = test::column(SQL_VARCHAR, "x");
                      unreadable.failRead = SQL_ERROR;
                      f.values[1].setI4(0);
                      f.connection.script().columns = {test::column(SQL_INTEGER, "7"), unreadable};
                    },
                    1,
                    {test::traceLine(published::kTraceGetDataFailed, {"SQL_C_CHAR", "-1"}),
                     test::traceLine(published::kTraceColumnNotConverted, {"Conn1", "Read", "2", "I4"}),
                     test::traceLine(published::kTraceNoValueRead, {"Conn1", "Read", "2", "Item2"})},
                    {test::traceLine(published::kTraceExecuted, {"Conn1", "Read", "SELECT a, b FROM t"}),
                     test::traceLine(published::kTraceColumnExtracted, {"Conn1", "Read", "1", "7"})},
                    {},
                    {"SQLExecutedTotal=1", "SQLStatementsQueue=1", "SQLStatementsQueue=0", "ItemsWrittenLastAction=0",
                     "SQLReceivedValuesLastAction=2", "SQLReceivedValuesTotal=2", "SQLReceivedRowsLastAction=1",
                     "ItemsWrittenFailedLastAction=1", "ItemsWrittenFailedTotal=1"}},
        // A value the item's type cannot hold, which a read of the item's
        // own width would have cut to 705032704, fails as a column that
        // does not convert.
        FailureCase{"ValueOutOfTheItemsRange",
                    [](Fixture& f) {
                      f.values[1].setI4(0);
                      f.connection.script().columns = {test::column(SQL_INTEGER, "7"),
                                                       test::column(SQL_BIGINT, "5000000000")};
                    },
                    1,
                    {test::traceLine(published::kTraceColumnNotConverted, {"Conn1", "Read", "2", "I4"}),
                     test::traceLine(published::kTraceValueNotConverted, {"Conn1", "Read", "2", "Item2", "5000000000"})},
                    {test::traceLine(published::kTraceExecuted, {"Conn1", "Read", "SELECT a, b FROM t"}),
                     test::traceLine(published::kTraceColumnExtracted, {"Conn1", "Read", "1", "7"})},
                    {},
                    {"SQLExecutedTotal=1", "SQLStatementsQueue=1", "SQLStatementsQueue=0", "ItemsWrittenLastAction=0",
                     "SQLReceivedValuesLastAction=2", "SQLReceivedValuesTotal=2", "SQLReceivedRowsLastAction=1",
                     "ItemsWrittenFailedLastAction=1", "ItemsWrittenFailedTotal=1"}},
        // A statement without a result set ran: nothing to write, and no
        // failure.  Its rows are the rows it changed.
        FailureCase{"NoResultSet",
                    [](Fixture& f) {
                      f.action->setStatement(u"UPDATE t SET a = 1");
                      f.connection.script().rowCount = 3;
                      f.connection.script().rows = 0;
                    },
                    1,
                    {},
                    {test::traceLine(published::kTraceExecuted, {"Conn1", "Read", "UPDATE t SET a = 1"}),
                     test::traceLine(published::kTraceNoResultSet, {"Conn1", "Read", "3"})},
                    {},
                    {"SQLExecutedTotal=1", "SQLStatementsQueue=1", "SQLStatementsQueue=0", "ItemsWrittenLastAction=0",
                     "SQLReceivedValuesLastAction=0", "SQLReceivedRowsLastAction=3"}},
        FailureCase{"NoResultSetNoRowChanged",
                    [](Fixture& f) {
                      f.action->setStatement(u"DELETE FROM t WHERE a = 2");
                      f.connection.script().rowCount = 0;
                      f.connection.script().rows = 0;
                    },
                    1,
                    {},
                    {test::traceLine(published::kTraceExecuted, {"Conn1", "Read", "DELETE FROM t WHERE a = 2"}),
                     test::traceLine(published::kTraceNoResultSet, {"Conn1", "Read", "0"})},
                    {},
                    {"SQLExecutedTotal=1", "SQLStatementsQueue=1", "SQLStatementsQueue=0", "ItemsWrittenLastAction=0",
                     "SQLReceivedValuesLastAction=0", "SQLReceivedRowsLastAction=0"}},
        // A column count that fails after a fetch that failed says nothing
        // of a result set: the fetch's failure stands.
        FailureCase{"NoRowAndNoColumnCount",
                    [](Fixture& f) {
                      f.connection.script().rows = 0;
                      f.connection.script().columnCountFails = true;
                    },
                    1,
                    {test::traceLine(published::kTraceFetchLastFailed)},
                    {test::traceLine(published::kTraceExecuted, {"Conn1", "Read", "SELECT a, b FROM t"})},
                    {},
                    {"SQLExecutedTotal=1", "SQLStatementsQueue=1", "SQLStatementsQueue=0", "ItemsWrittenLastAction=0",
                     "SQLReceivedValuesLastAction=0", "SQLReceivedRowsLastAction=0"}},
        FailureCase{"ColumnsNotCounted",
                    [](Fixture& f) {
                      f.connection.script().columnCount = 0;
                      f.connection.script().columns = {test::column(SQL_INTEGER, "7")};
                    },
                    1,
                    {test::traceLine(published::kTraceColumnsNotCounted, {"Conn1", "Read"}),
                     test::traceLine(published::kTraceNativeError, {"0", ""})},
                    {test::traceLine(published::kTraceExecuted, {"Conn1", "Read", "SELECT a, b FROM t"})},
                    {},
                    {"SQLExecutedTotal=1", "SQLStatementsQueue=1", "SQLStatementsQueue=0",
                     "ItemsWrittenFailedLastAction=2", "ItemsWrittenFailedTotal=2"}}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A dead connection arms its timer once: a second action while the timer
// runs keeps the due time, and each still counts its own failure.
TEST(ActionExecutor, ADeadConnectionArmsItsTimerOnce) {
  Fixture f;
  f.connection.setAlive(0);
  EXPECT_EQ(f.run(), 1);
  ASSERT_NE(f.timer->isRunning(), 0);
  EXPECT_EQ(f.run(), 1);
  EXPECT_NE(f.timer->isRunning(), 0);
  EXPECT_EQ(f.host.statuses(), (std::vector<uint32_t>{0, 0}));
  const ActionCounters* counters = f.counters.find(u"Conn1", u"Read");
  ASSERT_NE(counters, nullptr);
  EXPECT_EQ((*counters)[ActionCounter::SqlExecutedTotal], 2u);
  EXPECT_EQ((*counters)[ActionCounter::SqlExecutedFailedTotal], 2u);
  // The dead connection is noticed before a statement is made on it.
  EXPECT_EQ(f.connection.log().statementsMade, 0u);
}

// How the rows are counted and the last row found, by what the driver's row
// count says.
struct RowCase {
  const char* name;
  // What the driver reports, which may differ from rows, the number the script holds. -1 stands
  // for an unknown count, as in ODBC, and a 0 is not believed for a query either.
  int64_t rowCount;
  uint32_t rows;
  int32_t kind;
  DatabaseKind databaseKind;
  uint32_t countedRows;
  // Counting by fetching costs one fetch more than there are rows, because the fetch that finds no
  // row counts too: 3 rows take 4 and one row takes 2.
  uint32_t fetches;
  // 1 where the last row is fetched as such, after counting or straight away when the count is
  // known; 0 where the only forward fetch already delivered the row.
  uint32_t fetchLasts;
};

void PrintTo(const RowCase& c, std::ostream* out) { *out << c.name; }

class ExecutorRows : public testing::TestWithParam<RowCase> {};

TEST_P(ExecutorRows, CountsTheRowsAndReadsTheLast) {
  const RowCase& c = GetParam();
  Fixture f;
  FakeConnection connection(u"FakeSource", c.databaseKind);
  f.executor.connection = &connection;
  connection.script().rowCount = c.rowCount;
  connection.script().rows = c.rows;
  connection.script().columns = {test::column(SQL_INTEGER, "42"), test::column(SQL_VARCHAR, "forty-two")};
  f.action->setKind(c.kind);
  if (c.kind == kActionKindProcedure) f.action->setStatement(u"p||0");
  f.values.resize(3);
  f.values[2].setR8(1.5);

  ASSERT_EQ(f.run(), 0);
  EXPECT_EQ(connection.log().fetches, c.fetches);
  EXPECT_EQ(connection.log().fetchLasts, c.fetchLasts);
  // Every row may be read on the way, but only the last one's lines reach
  // the host: one per column.
  const std::vector<std::string> infos = f.host.textsAt(2);
  EXPECT_EQ(std::count_if(infos.begin(), infos.end(),
                          [](const std::string& line) { return line.find("Extracted value") != std::string::npos; }),
            2)
      << testing::PrintToString(infos);
  const ActionCounters* counters = f.counters.find(u"Conn1", u"Read");
  ASSERT_NE(counters, nullptr);
  EXPECT_EQ((*counters)[ActionCounter::SqlReceivedRowsLastAction], c.countedRows);
  EXPECT_EQ((*counters)[ActionCounter::SqlReceivedValuesLastAction], c.countedRows * 2);
  // Cut to the two columns, each read into its item's type.
  ASSERT_EQ(f.values.size(), 2u);
  EXPECT_EQ(f.values[0].vt, VT_I4);
  EXPECT_EQ(f.values[0].u.lVal, 42);
  ASSERT_EQ(f.values[1].vt, VT_BSTR);
  EXPECT_EQ(std::u16string(f.values[1].u.bstrVal), u"forty-two");
}

INSTANTIATE_TEST_SUITE_P(
    ByRowCount, ExecutorRows,
    testing::Values(RowCase{"UnknownCountCountedByFetching", -1, 3, kActionKindStatement, DatabaseKind::Generic, 3, 4, 0},
                    RowCase{"KnownCountTrusted", 2, 2, kActionKindStatement, DatabaseKind::Generic, 2, 2, 0},
                    // SQLite's driver answers 0 for every query.
                    RowCase{"ZeroCountCountedByFetching", 0, 3, kActionKindStatement, DatabaseKind::Generic, 3, 4, 0},
                    RowCase{"ZeroCountOfOneRow", 0, 1, kActionKindStatement, DatabaseKind::Generic, 1, 2, 0},
                    RowCase{"SqlServerProcedureFetchesOnce", -1, 3, kActionKindProcedure, DatabaseKind::SqlServer, 1,
                            1, 0}),
    [](const testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

// A successful SELECT of 2 rows and 2 columns publishes its counters in this
// order, and a second run adds to the totals and replaces the LastAction
// values.
TEST(ActionExecutor, PublishesTheCountersOfASuccessInOrder) {
  Fixture f;
  f.connection.script().rowCount = 2;
  f.connection.script().rows = 2;
  f.connection.script().columns = {test::column(SQL_INTEGER, "1"), test::column(SQL_VARCHAR, "a")};
  ASSERT_EQ(f.run(), 0);
  const std::vector<std::string> once = {"SQLExecutedTotal=1",       "SQLStatementsQueue=1",
                                         "SQLStatementsQueue=0",     "ItemsWrittenLastAction=0",
                                         "SQLReceivedValuesLastAction=4", "SQLReceivedValuesTotal=4",
                                         "SQLReceivedRowsLastAction=2"};
  EXPECT_EQ(f.host.counterTrail(), once);
  // Empties the recorded trail but not the counter store, so the second run ends at totals of 2
  // and 8 while the LastAction values repeat.
  f.host.clear();
  f.values.resize(2);
  ASSERT_EQ(f.run(), 0);
  const std::vector<std::string> twice = {"SQLExecutedTotal=2",       "SQLStatementsQueue=1",
                                          "SQLStatementsQueue=0",     "ItemsWrittenLastAction=0",
                                          "SQLReceivedValuesLastAction=4", "SQLReceivedValuesTotal=8",
                                          "SQLReceivedRowsLastAction=2"};
  EXPECT_EQ(f.host.counterTrail(), twice);
}

// A NULL column leaves its entry empty (the item keeps its value); the
// columns before a failing one stay read.
TEST(ActionExecutor, ANullColumnLeavesItsEntryEmpty) {
  Fixture f;
  f.connection.script().columns = {test::column(SQL_INTEGER, std::nullopt), test::column(SQL_VARCHAR, "b")};
  ASSERT_EQ(f.run(), 0);
  // The entry held an I4 of 0 before the run. It must come back empty and not as that 0, and the
  // NULL does not turn the run into a failure.
  EXPECT_EQ(f.values[0].vt, VT_EMPTY);
  ASSERT_EQ(f.values[1].vt, VT_BSTR);
  EXPECT_EQ(std::u16string(f.values[1].u.bstrVal), u"b");
}

// A procedure action runs its statement list as one batch, and the cleanup
// list after the row was read; a failed call runs the cleanup on a
// statement of its own so that the traced diagnostic stays the call's.
TEST(ActionExecutor, AProcedureRunsItsListAndItsCleanup) {
  Fixture f;
  FakeConnection oracle(u"FakeSource", DatabaseKind::Oracle);
  f.executor.connection = &oracle;
  f.action->setKind(kActionKindProcedure);
  // Flag 1 asks for a return value, and the single parameter has value 0, name r, type INT and
  // direction RETURN. The one scripted column and the one entry in values match it.
  f.action->setStatement(u"f||1||0|r|INT|RETURN");
  oracle.script().columns = {test::column(SQL_INTEGER, "5")};
  f.values.resize(1);
  ASSERT_EQ(f.run(), 0);
  EXPECT_TRUE(oracle.log().executed.empty());
  ASSERT_EQ(oracle.log().batches.size(), 2u);
  EXPECT_FALSE(oracle.log().batches[0].empty());
  EXPECT_FALSE(oracle.log().batches[1].empty()) << "the temporary table is dropped";
  // The call and the cleanup share one statement when the call succeeds.
  EXPECT_EQ(oracle.log().statementsMade, 1u);

  Fixture failing;
  FakeConnection broken(u"FakeSource", DatabaseKind::Oracle);
  failing.executor.connection = &broken;
  failing.action->setKind(kActionKindProcedure);
  failing.action->setStatement(u"f||1||0|r|INT|RETURN");
  broken.script().executeResult = kExecuteFailed;
  failing.values.resize(1);
  EXPECT_EQ(failing.run(), 1);
  // One for the call and one for the cleanup. ODBC discards a statement's diagnostics when the
  // next function is called on it, so a cleanup on the first statement would lose the error still
  // to be traced.
  EXPECT_EQ(broken.log().statementsMade, 2u);
}

// A procedure text that gives no statement (here: on a Generic connection)
// fails as a statement that ran nothing.
TEST(ActionExecutor, AProcedureOnAGenericConnectionRunsNothing) {
  Fixture f;
  f.action->setKind(kActionKindProcedure);
  f.action->setStatement(u"p||0");
  EXPECT_EQ(f.run(), 1);
  EXPECT_TRUE(f.connection.log().batches.empty());
  EXPECT_TRUE(f.connection.log().executed.empty());
  // Both items count as not written, as they do after a statement that the driver refused.
  EXPECT_EQ(f.host.counterTrail().back(), "ItemsWrittenFailedTotal=2");
}

}  // namespace
}  // namespace talvik
