// Fired triggers on the test servers, through the test host and the loaded
// plug-in: the last row of a statement read into items of every type, the
// trace lines and counters of each way an action can end, placeholders
// resolved by the host and written into the statement, and hostile item
// texts that reach the table as they are.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "database/config_line_support.h"
#include "database/connection.h"
#include "database/on_server.h"
#include "support/database_support.h"
#include "database/odbc_result.h"
#include "database/statement.h"
#include "hostlink/published_texts.h"
#include "support/published_lines.h"
#include "support/scoped_time_zone.h"
#include "support/wait_until.h"
#include "toolkit/gw_cmn_string.h"
#include "toolkit/gw_cmn_variant.h"

namespace talvik::testing {
namespace {

using testhost::CounterUpdate;
using testhost::Fire;
using testhost::HostItem;
using testhost::TestHost;
using testhost::TraceRecord;
using testhost::Trigger;
using testhost::Value;
using testhost::ValueEntry;
using testhost::WrittenItem;

// The key ties a trigger definition to its firing: the same number goes into Trigger and into
// fireTrigger.
constexpr uint32_t kKey = 1;
// The quality a written item must carry once its value came from a column. Items start with 0x1C
// where a test has to tell the two apart.
constexpr uint16_t kGood = 0xC0;

// Joins the fields of one action line with tabs. The connection is fixed to Conn1, which is why
// that name stands in the expected traces and counters. The items are a comma-separated list
// matched to the result columns by position, and a statement that only writes passes an empty list
// with kind "2".
std::string sql2(const std::string& statement, const std::string& items, const std::string& action = "Read",
                 const std::string& kind = "0") {
  return testhost::tabbed({"SQL2", "", "Conn1", action, kind, statement, items});
}

// The trace lines of one level whose text is exactly this.
size_t tracesAt(const TestHost& host, uint32_t level, const std::string& text) {
  size_t n = 0;
  // Both level and full text must match, so a changed blank or full stop in a message counts as no
  // trace. The callers compare the count, which also catches a line traced twice.
  for (const TraceRecord& r : host.traces()) n += (r.level == level && r.text == text) ? 1 : 0;
  return n;
}

// Turns each counter update into text such as "SQLExecutedTotal 1", in the order the host received
// them. Comparing the whole list therefore checks order, repeats and absent counters at once.
// Connection and action names are dropped here, so a test that cares about them must look at the
// updates themselves.
std::vector<std::string> counterTexts(const TestHost& host) {
  std::vector<std::string> out;
  for (const CounterUpdate& c : host.counterUpdates()) out.push_back(c.counterName + " " + std::to_string(c.value));
  return out;
}

// Looks an item up by its id, so the caller need not rely on the write order. The pointer refers
// into the given vector and is valid only while that vector lives unchanged; it is null when the
// item was not written.
const WrittenItem* written(const std::vector<WrittenItem>& items, const std::string& id) {
  for (const WrittenItem& w : items) {
    if (w.itemId == id) return &w;
  }
  return nullptr;
}

// One table on one server, dropped again at the end, and a host whose task
// has one DBR line for that server.
class ExecutionOnServer : public OnServer {
 protected:
  void SetUp() override {
    OnServer::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    table_ = tableName();
  }

  test::ServerKind source() const { return server().kind; }

  // Prepared, as the plug-in runs its statements (OnServer::run is not).
  int32_t run(const std::string& sql) {
    Statement statement(admin());
    int32_t result = statement.execute(u16(sql).c_str());
    if (result != kExecuteSucceeded) lastError_ = u8(statement.getLastErrorText());
    return result;
  }
  std::optional<std::u16string> text(const std::string& sql) { return queryText(admin(), u16(sql).c_str()); }

  // Initialises the host and adds a task with the line and the trigger.
  uint32_t start(TestHost& host, const DbLine& line, const Trigger& trigger) {
    // The host is initialised before the task is added. The checks are EXPECT and not ASSERT
    // because GoogleTest's fatal assertions return without a value and so do not compile in a
    // function that returns one.
    EXPECT_EQ(host.initialize(), OCT_S_OK);
    testhost::AddTaskResult task = host.addTask(7, line.line(), {trigger});
    EXPECT_EQ(task.status, OCT_S_OK);
    return task.handle;
  }
  uint32_t start(TestHost& host, const Trigger& trigger) { return start(host, dbLine(), trigger); }

  // Type names of the server for the same column kinds.
  std::string timestampType() const { return source() == test::kMariaDb ? "DATETIME(3)" : "TIMESTAMP(3)"; }
  std::string timestampLiteral(const std::string& text) const {
    return source() == test::kPostgres ? "TIMESTAMP '" + text + "'" : "'" + text + "'";
  }
  std::string dateLiteral(const std::string& text) const {
    return source() == test::kPostgres ? "DATE '" + text + "'" : "'" + text + "'";
  }
  std::string timeLiteral(const std::string& text) const {
    return source() == test::kPostgres ? "TIME '" + text + "'" : "'" + text + "'";
  }

  std::string table_;
  std::string lastError_;
};

TALVIK_ON_SERVERS(ExecutionOnServer, test::kEveryServer);

// One column of the type table: its SQL type, the value of the first and of
// the last row, the item's starting value and what the item must hold after
// the firing.
struct TypedColumn {
  // Serves as the item id and, with c_ in front, as the column name: I1 is read from column c_I1.
  std::string item;
  std::string sqlType;
  // Both row values are SQL fragments pasted into the INSERT as they stand, so text values must
  // bring their own quotes.
  std::string firstRow;
  std::string lastRow;
  // Gives the item its type, which the column is converted to, and a value unlike the expected
  // one. The exception is NULLED: it starts at 77 and must end at 77, while the first row holds 5,
  // so reading the wrong row or writing a zero would both show.
  Value start;
  // Dates count days from 30 December 1899 with the time as a fraction: 2020-05-06 is 43957 and
  // 07:30 is 7.5 / 24 = 0.3125. Currency is an integer scaled by 10000, so 12.75 becomes 127500.
  Value expected;
};

TEST_P(ExecutionOnServer, ReadsTheLastRowIntoItemsOfEveryType) {
  const bool maria = source() == test::kMariaDb;
  const bool postgres = source() == test::kPostgres;
  const int64_t i8Max = std::numeric_limits<int64_t>::max();
  const int64_t i8Min = std::numeric_limits<int64_t>::min();
  // PostgreSQL and SQLite have no unsigned 64-bit type: the largest value
  // both ends hold exactly is the signed maximum.
  const uint64_t ui8Max = maria ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(i8Max);
  const std::string bigText(1024 * 1024, 'x');
  std::vector<TypedColumn> columns = {
      {"I1", "SMALLINT", "1", "-100", Value::i1(0), Value::i1(-100)},
      {"UI1", "SMALLINT", "1", "200", Value::ui1(0), Value::ui1(200)},
      {"I2", "SMALLINT", "1", "-30000", Value::i2(0), Value::i2(-30000)},
      {"UI2", "INTEGER", "1", "60000", Value::ui2(0), Value::ui2(60000)},
      {"I4", "INTEGER", "1", "-2000000000", Value::i4(0), Value::i4(-2000000000)},
      {"UI4", "BIGINT", "1", "4000000000", Value::ui4(0), Value::ui4(4000000000u)},
      {"I8MAX", "BIGINT", "1", std::to_string(i8Max), Value::i8(0), Value::i8(i8Max)},
      {"I8MIN", "BIGINT", "1", std::to_string(i8Min), Value::i8(0), Value::i8(i8Min)},
      {"UI8", maria ? "BIGINT UNSIGNED" : "BIGINT", "1", std::to_string(ui8Max), Value::ui8(0), Value::ui8(ui8Max)},
      {"R4", "REAL", "1", "1.5", Value::r4(0), Value::r4(1.5f)},
      {"R8", "DOUBLE PRECISION", "1", "-2.25e10", Value::r8(0), Value::r8(-2.25e10)},
      {"CY", "DECIMAL(12,4)", "1", "12.75", Value::currency(0), Value::currency(127500)},
      {"BOOL", "INTEGER", "0", "1", Value::boolean(false), Value::boolean(true)},
      // The SQLite driver has no wide interface: the driver manager cuts the
      // statement's characters to bytes, so there the server makes the text.
      {"TEXT", "VARCHAR(100)", "'a'",
       source() == test::kSqlite ? "char(71, 114, 252, 223, 101, 32, 8364)" : "'Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC'",
       Value::text(""),
       Value::text("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC")},
      {"BIG", postgres ? "TEXT" : (maria ? "LONGTEXT" : "TEXT"), "'a'", "'" + bigText + "'", Value::text(""),
       Value::text(bigText)},
      {"STAMP", timestampType(), timestampLiteral("2001-01-01 00:00:00"),
       timestampLiteral("2020-05-06 07:08:09.250"), Value::date(0),
       Value::date(43957.0 + (7 * 3600 + 8 * 60 + 9.25) / 86400.0)},
      {"DAY", "DATE", dateLiteral("2001-01-01"), dateLiteral("2020-05-06"), Value::date(0), Value::date(43957.0)},
      {"CLOCK", "TIME", timeLiteral("01:00:00"), timeLiteral("07:30:00"), Value::date(0), Value::date(0.3125)},
      {"DATETEXT", "VARCHAR(40)", "'2001-01-01 00:00:00'", "'2020-05-06 07:08:09'", Value::date(0),
       Value::date(43957.0 + (7 * 3600 + 8 * 60 + 9) / 86400.0)},
      {"ARRAY", "VARCHAR(40)", "'9'", "'1;2;3'", Value::array(VT_I4, {Value::i4(0)}),
       Value::array(VT_I4, {Value::i4(1), Value::i4(2), Value::i4(3)})},
      {"NULLED", "INTEGER", "5", "NULL", Value::i4(77), Value::i4(77)},
  };

  std::string ddl = "CREATE TABLE " + table_ + " (k INTEGER";
  std::string names;
  std::string items;
  for (const TypedColumn& c : columns) {
    ddl += ", c_" + c.item + " " + c.sqlType;
    names += (names.empty() ? "" : ", ") + ("c_" + c.item);
    items += (items.empty() ? "" : ",") + c.item;
  }
  ASSERT_EQ(run(ddl + ")"), kExecuteSucceeded) << lastError_;
  for (int row = 0; row < 2; ++row) {
    std::string values = std::to_string(row);
    for (const TypedColumn& c : columns) values += ", " + (row == 0 ? c.firstRow : c.lastRow);
    ASSERT_EQ(run("INSERT INTO " + table_ + " (k, " + names + ") VALUES (" + values + ")"), kExecuteSucceeded)
        << lastError_;
  }

  TestHost host;
  for (const TypedColumn& c : columns) host.defineItem(HostItem(c.item).value(c.start).quality(0x1C).timestamp(99));
  const uint32_t handle = start(host, Trigger(kKey).line(sql2("SELECT " + names + " FROM " + table_ + " ORDER BY k",
                                                              items)));
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);

  const std::vector<WrittenItem> out = host.writtenItems();
  ASSERT_EQ(out.size(), columns.size());
  for (const TypedColumn& c : columns) {
    const WrittenItem* w = written(out, c.item);
    ASSERT_NE(w, nullptr) << c.item;
    if (c.expected.type() == VT_DATE) {
      // Milliseconds are kept: the dates agree to well under one.
      ASSERT_EQ(w->value.type(), VT_DATE) << c.item;
      EXPECT_NEAR(w->value.variant().u.date, c.expected.variant().u.date, 1e-9) << c.item;
    } else {
      EXPECT_EQ(w->value, c.expected) << c.item << ": " << w->value.describe();
    }
    if (c.item == "NULLED") {
      // A NULL column leaves the item as the host had it.
      EXPECT_EQ(w->quality, 0x1C);
      EXPECT_EQ(w->timestamp, 99u);
    } else {
      EXPECT_EQ(w->quality, kGood) << c.item;
      EXPECT_EQ(w->timestamp, 0u) << c.item;
    }
  }
  EXPECT_EQ(host.liveAllocations(), 0u);
}

TEST_P(ExecutionOnServer, BitColumnsFollowTheReplaceBoolOption) {
  if (source() == test::kPostgres) {
    // psqlODBC reports booleans as bits only with BoolsAsChar off, which
    // the test data source leaves on: they arrive as text.
    GTEST_SKIP() << "no bit column type on the PostgreSQL data source";
  }
  // A bit column: MariaDB's BIT(1), PostgreSQL's boolean, SQLite's declared
  // BIT.
  const std::string bitType = source() == test::kPostgres ? "BOOLEAN" : "BIT";
  const std::string one = source() == test::kPostgres ? "TRUE" : (source() == test::kMariaDb ? "b'1'" : "1");
  ASSERT_EQ(run("CREATE TABLE " + table_ + " (b " + bitType + ")"), kExecuteSucceeded) << lastError_;
  ASSERT_EQ(run("INSERT INTO " + table_ + " VALUES (" + one + ")"), kExecuteSucceeded) << lastError_;

  for (bool replaceBool : {false, true}) {
    SCOPED_TRACE(replaceBool ? "REPLACE_BOOL" : "plain");
    TestHost host;
    host.defineItem(HostItem("T").value(Value::text("")));
    host.defineItem(HostItem("B").value(Value::boolean(false)));
    host.defineItem(HostItem("N").value(Value::i4(0)));
    DbLine line = dbLine();
    if (replaceBool) line.option = "REPLACE_BOOL";
    const uint32_t handle = start(host, line, Trigger(kKey).line(sql2("SELECT b, b, b FROM " + table_, "T,B,N")));
    ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);
    const std::vector<WrittenItem> out = host.writtenItems();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].value, Value::text(replaceBool ? "-1" : "1"));
    EXPECT_EQ(out[1].value, Value::boolean(true));
    EXPECT_EQ(out[2].value, Value::i4(replaceBool ? -1 : 1));
  }
}

// One summer and one winter date are read in the same firing. A single fixed offset, such as that
// of the current day, could satisfy only one of them.
TEST_P(ExecutionOnServer, DatesMoveToLocalTimeOnAConnectionInLocalTime) {
  // Berlin keeps summer time: 2020-05-06 is UTC+2, 2020-01-06 UTC+1.
  test::ScopedTimeZone zone("Europe/Berlin");
  ASSERT_EQ(run("CREATE TABLE " + table_ + " (s " + timestampType() + ", w " + timestampType() + ", t TIME)"),
            kExecuteSucceeded)
      << lastError_;
  ASSERT_EQ(run("INSERT INTO " + table_ + " VALUES (" + timestampLiteral("2020-05-06 07:08:09") + ", " +
                timestampLiteral("2020-01-06 07:08:09") + ", " + timeLiteral("07:30:00") + ")"),
            kExecuteSucceeded)
      << lastError_;

  TestHost host;
  for (const char* id : {"S", "W", "T"}) host.defineItem(HostItem(id).value(Value::date(0)));
  DbLine line = dbLine();
  // This setting asks for the shift on the connection; the stored values are taken as UTC.
  line.zone = "local";
  const uint32_t handle = start(host, line, Trigger(kKey).line(sql2("SELECT s, w, t FROM " + table_, "S,W,T")));
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);
  const std::vector<WrittenItem> out = host.writtenItems();
  ASSERT_EQ(out.size(), 3u);
  // 07:08:09 plus two hours is 09:08:09 on day 43957. The winter value below moves by one hour, to
  // 08:08:09 on day 43836.
  EXPECT_EQ(out[0].value, Value::date(43957.0 + (9 * 3600 + 8 * 60 + 9) / 86400.0));
  EXPECT_EQ(out[1].value, Value::date(43836.0 + (8 * 3600 + 8 * 60 + 9) / 86400.0));
  // A time of day stays the time of day.
  EXPECT_EQ(out[2].value, Value::date(0.3125));
}

// Uses a query without a table and one server, because the subject is the sequence of counter
// updates rather than the SQL. The action is called Pair, so the check of the action name cannot
// pass on the default name.
TEST(ExecutionCounters, TwoRowsOfThreeColumnsPublishInOrder) {
  const std::u16string& dsn = settings().mariaDb;
  TALVIK_REQUIRE_DATA_SOURCE(dsn);
  TestHost host;
  for (const char* id : {"A", "B", "C"}) host.defineItem(HostItem(id).value(Value::i4(0)));
  DbLine line;
  line.dataSource = u8(dsn);
  line.user = u8(settings().user);
  line.password = storedPassword(u8(settings().password));
  ASSERT_EQ(host.initialize(), OCT_S_OK);
  const uint32_t handle =
      host.addTask(7, line.line(),
                   {Trigger(kKey).line(sql2("SELECT 1, 2, 3 UNION ALL SELECT 4, 5, 6", "A,B,C", "Pair"))})
          .handle;

  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);
  // The queue counter rises to 1 and falls back to 0 around the statement. Values are rows times
  // columns, 2 * 3 = 6, although only the last row reaches the items. ItemsWrittenLastAction is
  // first reset to 0 and then set to 3 after the write, and the failure counters are published
  // even when they are 0.
  const std::vector<std::string> first = {
      "SQLExecutedTotal 1",          "SQLStatementsQueue 1",         "SQLStatementsQueue 0",
      "ItemsWrittenLastAction 0",    "SQLReceivedValuesLastAction 6", "SQLReceivedValuesTotal 6",
      "SQLReceivedRowsLastAction 2", "ItemsWrittenLastAction 3",     "ItemsWrittenTotal 3",
      "ItemsWrittenFailedLastAction 0", "ItemsWrittenFailedTotal 0",
  };
  EXPECT_EQ(counterTexts(host), first);
  for (const CounterUpdate& c : host.counterUpdates()) {
    EXPECT_EQ(c.connectionName, "Conn1");
    EXPECT_EQ(c.actionName, "Pair");
  }
  // The second row, 4, 5, 6, is the last one, so A holds 4 and C holds 6.
  EXPECT_EQ(host.item("A")->current, Value::i4(4));
  EXPECT_EQ(host.item("C")->current, Value::i4(6));

  // Run again: the totals grow, the LastAction values are replaced.
  host.clearRecords();
  // Clearing the records does not reset what has been counted: after this firing the totals stand
  // at 2 statements, 6 + 6 = 12 values and 3 + 3 = 6 items.
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);
  EXPECT_EQ(host.counter("Conn1", "Pair", "SQLExecutedTotal"), 2u);
  EXPECT_EQ(host.counter("Conn1", "Pair", "SQLReceivedValuesTotal"), 12u);
  EXPECT_EQ(host.counter("Conn1", "Pair", "SQLReceivedValuesLastAction"), 6u);
  EXPECT_EQ(host.counter("Conn1", "Pair", "ItemsWrittenTotal"), 6u);
  EXPECT_EQ(host.counter("Conn1", "Pair", "ItemsWrittenLastAction"), 3u);
}

// ------------------------------------------------------------ failure table

TEST_P(ExecutionOnServer, AFailingStatementIsTracedAndCountedAndWritesNothing) {
  TestHost host;
  host.defineItem(HostItem("A").value(Value::i4(5)));
  host.defineItem(HostItem("B").value(Value::i4(6)));
  const std::string statement = "SELECT x FROM talvik_no_such_table_" + std::to_string(getpid());
  const uint32_t handle = start(host, Trigger(kKey).line(sql2(statement, "A,B")));
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);

  EXPECT_EQ(tracesAt(host, 0, test::traceLine(published::kTraceStatementFailed, {"Conn1", "Read", statement})), 1u);
  EXPECT_TRUE(anyTraceContains(host, test::traceLine(published::kTraceNativeError)));
  EXPECT_EQ(counterTexts(host), (std::vector<std::string>{"SQLExecutedTotal 1", "SQLStatementsQueue 1",
                                                          "SQLStatementsQueue 0", "SQLExecutedFailedTotal 1",
                                                          "ItemsWrittenFailedLastAction 2",
                                                          "ItemsWrittenFailedTotal 2"}));
  EXPECT_EQ(host.writeItemsCalls(), 0u);
  EXPECT_EQ(host.liveAllocations(), 0u);
}

TEST_P(ExecutionOnServer, NoRowEndsTheActionWithoutWriting) {
  TestHost host;
  host.defineItem(HostItem("A").value(Value::i4(5)));
  const uint32_t handle = start(host, Trigger(kKey).line(sql2("SELECT 1 WHERE 1 = 0", "A")));
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);

  // An outcome, not an error: a warning that names the connection and the
  // action.
  EXPECT_EQ(tracesAt(host, 0, test::traceLine(published::kTraceFetchLastFailed)), 0u);
  EXPECT_EQ(tracesAt(host, 1, test::traceLine(published::kTraceQueryFoundNoRow, {"Conn1", "Read"})), 1u)
      << ::testing::PrintToString(host.traceTexts());
  EXPECT_EQ(counterTexts(host),
            (std::vector<std::string>{"SQLExecutedTotal 1", "SQLStatementsQueue 1", "SQLStatementsQueue 0",
                                      "ItemsWrittenLastAction 0", "SQLReceivedValuesLastAction 0",
                                      "SQLReceivedRowsLastAction 0"}));
  EXPECT_EQ(host.writeItemsCalls(), 0u);
}

// A statement without a result set ran: it has no row to read, which is no
// failure (no level-0 line, nothing counted as failed), and nothing is
// written.
TEST_P(ExecutionOnServer, AnUpdateCountsItsRowsAndWritesNothing) {
  ASSERT_EQ(run("CREATE TABLE " + table_ + " (v INTEGER)"), kExecuteSucceeded) << lastError_;
  ASSERT_EQ(run("INSERT INTO " + table_ + " VALUES (1)"), kExecuteSucceeded) << lastError_;
  ASSERT_EQ(run("INSERT INTO " + table_ + " VALUES (2)"), kExecuteSucceeded) << lastError_;
  TestHost host;
  host.defineItem(HostItem("A").value(Value::i4(5)));
  const uint32_t handle = start(host, Trigger(kKey).line(sql2("UPDATE " + table_ + " SET v = v + 10", "A")));
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);

  EXPECT_EQ(tracesAt(host, 0, test::traceLine(published::kTraceFetchLastFailed)), 0u);
  EXPECT_EQ(tracesAt(host, 2, test::traceLine(published::kTraceNoResultSet, {"Conn1", "Read", "2"})), 1u)
      << host.traceDump();
  EXPECT_EQ(host.counter("Conn1", "Read", "SQLReceivedRowsLastAction"), 2u);
  EXPECT_EQ(host.counter("Conn1", "Read", "SQLExecutedFailedTotal"), std::nullopt);
  EXPECT_EQ(host.writeItemsCalls(), 0u);
  EXPECT_EQ(text("SELECT SUM(v) FROM " + table_), u"23");
}

TEST_P(ExecutionOnServer, AColumnThatDoesNotConvertEndsTheExtraction) {
  TestHost host;
  host.defineItem(HostItem("A").value(Value::i4(0)));
  host.defineItem(HostItem("D").value(Value::date(0)));
  host.defineItem(HostItem("C").value(Value::i4(0)));
  const uint32_t handle = start(host, Trigger(kKey).line(sql2("SELECT 42, 'no date', 7", "A,D,C")));
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);

  EXPECT_EQ(tracesAt(host, 2, test::traceLine(published::kTraceColumnExtracted, {"Conn1", "Read", "1", "42"})), 1u)
      << host.traceDump();
  EXPECT_EQ(tracesAt(host, 0, test::traceLine(published::kTraceColumnNotConverted, {"Conn1", "Read", "2", "DATE"})),
            1u);
  EXPECT_FALSE(anyTraceContains(host, "Column 3"));
  // The rows are the driver's row count, or counted by fetching where the
  // driver counts none (SQLite's does so for every query).
  const std::string rows = "1";
  const std::string values = "3";
  EXPECT_EQ(counterTexts(host),
            (std::vector<std::string>{"SQLExecutedTotal 1", "SQLStatementsQueue 1", "SQLStatementsQueue 0",
                                      "ItemsWrittenLastAction 0", "SQLReceivedValuesLastAction " + values,
                                      "SQLReceivedValuesTotal " + values, "SQLReceivedRowsLastAction " + rows,
                                      "ItemsWrittenFailedLastAction 1", "ItemsWrittenFailedTotal 1"}));
  EXPECT_EQ(host.writeItemsCalls(), 0u);
}

// A statement that still holds a placeholder did not run, so nothing was
// read: the item keeps its own value, quality and timestamp (written back,
// they would reach the host as a fresh GOOD value).  The skip is traced at
// the detail level only and counts nothing.
TEST_P(ExecutionOnServer, UnreplacedPlaceholdersRunNothingAndWriteNothing) {
  TestHost host;
  host.defineItem(HostItem("A").value(Value::i4(5)).quality(0x1C).timestamp(1234));
  const std::string statement = "SELECT #%-ItemValue%Unknown.Item-%#";
  const uint32_t handle = start(host, Trigger(kKey).line(sql2(statement, "A")));
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);

  EXPECT_EQ(tracesAt(host, 2, test::traceLine(published::kTracePlaceholdersInvalid, {"#%-ItemValue%Unknown.Item-%#"})),
            1u);
  EXPECT_EQ(tracesAt(host, 3, test::traceLine(published::kTraceUnreplacedPlaceholders, {""}) + statement), 1u);
  EXPECT_EQ(tracesAt(host, 3, test::traceLine(published::kTraceConditionIs, {"TRUE"})), 1u);
  EXPECT_TRUE(counterTexts(host).empty()) << ::testing::PrintToString(counterTexts(host));
  EXPECT_EQ(host.writeItemsCalls(), 0u);
  EXPECT_EQ(host.item("A")->current, Value::i4(5));
  EXPECT_EQ(host.item("A")->currentQuality, 0x1C);
  EXPECT_EQ(host.item("A")->currentTimestamp, 1234u);
}

TEST(ExecutionFailures, ALostLinkIsCountedAndADeadConnectionArmsItsTimer) {
  const std::u16string& dsn = settings().mariaDb;
  TALVIK_REQUIRE_DATA_SOURCE(dsn);
  Connection admin = makeConnection(dsn);
  ASSERT_EQ(admin.connect(), 1);
  TestHost host;
  host.defineItem(HostItem("Session").value(Value::i8(0)));
  DbLine line;
  line.dataSource = u8(dsn);
  line.user = u8(settings().user);
  line.password = storedPassword(u8(settings().password));
  ASSERT_EQ(host.initialize(), OCT_S_OK);
  constexpr uint32_t kSleepKey = 2;
  const uint32_t handle = host.addTask(7, line.line(),
                                       {Trigger(kKey).line(sql2("SELECT CONNECTION_ID()", "Session")),
                                        Trigger(kSleepKey).line(sql2("SELECT SLEEP(5)", "Session", "Sleep"))})
                              .handle;
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);
  const int64_t session = host.item("Session")->current.variant().u.llVal;
  ASSERT_GT(session, 0);

  // The server ends the session while a statement runs on it: the link is
  // lost during execution.
  host.clearRecords();
  const std::u16string sleeping = u16("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " +
                                       std::to_string(session) + " AND INFO LIKE 'SELECT SLEEP%'");
  bool seenRunning = false;
  std::thread killer([&] {
    // Killed once the server runs the statement: it shows in the process
    // list within milliseconds of the firing and runs for 5 s, after which
    // nothing is left to kill (and the expectations below fail).
    seenRunning = test::waitUntil(
        [&] {
          const std::optional<int64_t> n = queryNumber(admin, sleeping.c_str());
          return n && *n == 1;
        },
        std::chrono::milliseconds(5000));
    killMariaDbSession(admin, session);
  });
  ASSERT_EQ(host.fireTrigger(handle, kSleepKey), OCT_S_OK);
  killer.join();
  EXPECT_TRUE(seenRunning);
  EXPECT_EQ(tracesAt(host, 0, test::traceLine(published::kTraceConnectionLost, {"Conn1"})), 1u)
      << host.traceDump();
  EXPECT_EQ(tracesAt(host, 0, test::traceLine(published::kTraceLostStatement, {"Conn1", "Sleep", "SELECT SLEEP(5)"})),
            1u);
  EXPECT_EQ(counterTexts(host), (std::vector<std::string>{"SQLExecutedTotal 1", "SQLStatementsQueue 1",
                                                          "SQLStatementsQueue 0", "SQLExecutedFailedTotal 1"}));
  EXPECT_EQ(host.writeItemsCalls(), 0u);

  // The next action finds the connection dead: refused before running, and
  // its timer armed, which reconnects a period later.
  const std::string dead = test::traceLine(published::kTraceNotConnected, {"Conn1", "Read", "SELECT CONNECTION_ID()"});
  const std::string waiting = test::traceLine(published::kTraceWaitingForConnection, {"Conn1"});
  const std::string connected = test::traceLine(published::kTraceConnected) + u8(dsn) + " !";
  host.clearRecords();
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);
  EXPECT_EQ(tracesAt(host, 0, dead), 1u);
  EXPECT_EQ(tracesAt(host, 2, waiting), 1u);
  EXPECT_EQ(counterTexts(host), (std::vector<std::string>{"SQLExecutedTotal 2", "SQLExecutedFailedTotal 1"}));
  ASSERT_FALSE(host.connectionStatuses().empty());
  EXPECT_EQ(host.connectionStatuses().back().connected, 0u);
  EXPECT_EQ(host.writeItemsCalls(), 0u);
  EXPECT_FALSE(anyTraceContains(host, "Connecting to"));
  ASSERT_TRUE(host.waitForTraceText(connected, std::chrono::seconds(20)));
  host.clearRecords();
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);
  EXPECT_EQ(host.writeItemsCalls(), 1u);
  EXPECT_NE(host.item("Session")->current.variant().u.llVal, session);

  // The server itself goes: the connection is found dead at once.
  admin.disconnect();
  ASSERT_TRUE(mariaDbControl("kill"));
  struct Restart {
    ~Restart() {
      mariaDbControl("start");
      waitForMariaDb();
    }
  } restart;
  host.clearRecords();
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);
  if (tracesAt(host, 0, test::traceLine(published::kTraceConnectionLost, {"Conn1"})) == 1) {
    // The driver may need one statement to notice; the next action then
    // finds the connection dead.
    host.clearRecords();
    ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);
  }
  EXPECT_EQ(tracesAt(host, 0, dead), 1u) << host.traceDump();
  EXPECT_EQ(tracesAt(host, 2, waiting), 1u);
  // A second action while the timer is armed leaves its due time alone;
  // the attempt a period later fails while the server is down.
  host.clearRecords();
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);
  ASSERT_TRUE(host.waitForTraceText(test::traceLine(published::kTraceConnectFailed) + u8(dsn) + " !",
                                    std::chrono::seconds(20)));
  ASSERT_TRUE(mariaDbControl("start"));
  ASSERT_TRUE(waitForMariaDb());
  ASSERT_TRUE(host.waitForTraceText(connected, std::chrono::seconds(20)));
  host.clearRecords();
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);
  EXPECT_EQ(host.writeItemsCalls(), 1u);
}

// --------------------------------------------------------------- placeholders

TEST_P(ExecutionOnServer, PlaceholdersOfEveryKindAreResolvedByTheHost) {
  // 2020-05-06 07:08:09.250 UTC as a FILETIME.
  const uint64_t stamp = 132332224892500000ull;
  GWCmnString variableQuality;
  getQualityText(variableQuality, 0x1C, 2048);
  struct Kind {
    std::string placeholder;
    std::string expected;
    bool number;  // written unquoted: read back through a cast to text
  };
  const std::vector<Kind> kinds = {
      {"#%-ItemValue%Src-%#", "2.5", true},
      {"#%-itemvalue%Src-%#", "2.5", true},
      {"#%-DataValue%Src-%#", "2.5", true},
      {"#%-VariableValue%Src-%#", "2.5", true},
      {"#%-ItemQuality%Src-%#", "28", true},
      {"#%-DataQuality%Src-%#", "28", true},
      {"#%-VariableQuality%Src-%#", "28", true},
      {"#%-ItemQualityString%Src-%#", "BAD(out of service)", false},
      {"#%-VariableQualityString%Src-%#", variableQuality.toUtf8(), false},
      {"#%-ItemTimestamp%Src-%#", "06 May 2020 07:08:09", false},
      {"#%-ItemTimestampMS%Src-%#", "06 May 2020 07:08:09.250", false},
      {"#%-ItemTimestampOCT%Src-%#", "06 May 2020 07:08:09", false},
      {"#%-DataTimestampOCTMS%Src-%#", "06 May 2020 07:08:09.250", false},
      {"#%-VariableTimestamp%Src-%#", "06 May 2020 07:08:09", false},
      {"#%-VariableTimestampMS%Src-%#", "06 May 2020 07:08:09.250", false},
      {"#%-ItemTimestampMSPart%Src-%#", "250", true},
      {"#%-ItemTimestampOCTMSPart%Src-%#", "250", true},
      {"#%-ItemSubscriptionID%Src-%#", "Sub.Src", false},
      {"#%-ItemItemID%Src-%#", "Src", false},
      {"#%-TAB%|-%#", "|", false},
      {"#%-CRLF%x-%#", "\r\n", false},
      {"#%-CR%x-%#", "\r", false},
      {"#%-LF%x-%#", "\n", false},
  };
  TestHost host;
  host.defineItem(HostItem("Src").subscription("Sub.Src").value(Value::r8(2.5)).quality(0x1C).timestamp(stamp));
  const std::string textType = source() == test::kMariaDb ? "CHAR" : "VARCHAR(30)";
  std::string select;
  std::string items;
  for (size_t i = 0; i < kinds.size(); ++i) {
    const std::string id = "T" + std::to_string(i);
    host.defineItem(HostItem(id).value(Value::text("")));
    // The line-break kinds name no item of their own: the host resolves
    // them to the source item.
    if (kinds[i].placeholder.find("%Src-") == std::string::npos) {
      host.answerPlaceholder(kinds[i].placeholder, {ValueEntry("Src")});
    }
    const std::string column =
        kinds[i].number ? "CAST(" + kinds[i].placeholder + " AS " + textType + ")" : kinds[i].placeholder;
    select += (select.empty() ? "SELECT " : ", ") + column;
    items += (items.empty() ? "" : ",") + id;
  }
  DbLine line = dbLine();
  line.format = "dd BBBBBBBB YYYY HH:MM:SS.FFF";
  const uint32_t handle = start(host, line, Trigger(kKey).line(sql2(select, items)));
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);

  const std::vector<WrittenItem> out = host.writtenItems();
  ASSERT_EQ(out.size(), kinds.size()) << host.traceDump();
  for (size_t i = 0; i < kinds.size(); ++i) {
    EXPECT_EQ(out[i].value.text(), kinds[i].expected) << kinds[i].placeholder;
  }
  EXPECT_EQ(host.liveAllocations(), 0u);
}

TEST_P(ExecutionOnServer, TimestampsAreWrittenAsTheMaskSaysWithAndWithoutMilliseconds) {
  const uint64_t stamp = 132332224892500000ull;  // 2020-05-06 07:08:09.250 UTC
  ASSERT_EQ(run("CREATE TABLE " + table_ + " (s " + timestampType() + ", t VARCHAR(40))"), kExecuteSucceeded)
      << lastError_;
  TestHost host;
  host.defineItem(HostItem("Src").value(Value::i4(1)).timestamp(stamp));
  host.defineItem(HostItem("S").value(Value::text("")));
  host.defineItem(HostItem("T").value(Value::text("")));
  DbLine line = dbLine();
  // The ISO-like mask: written as a timestamp literal.
  line.format = "YYYY-mm-dd-HH:MM:SS.FFF";
  const std::string insert = "INSERT INTO " + table_ + " VALUES (#%-ItemTimestampMS%Src-%#, #%-ItemTimestamp%Src-%#)";
  const uint32_t handle = start(host, line, Trigger(kKey).line(sql2(insert, "", "Write", "2")));
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);
  // Both texts look like timestamps: written as ISO literals.
  EXPECT_EQ(text("SELECT t FROM " + table_), u"2020-05-06T07:08:09");
  const std::optional<std::u16string> s = text("SELECT s FROM " + table_);
  ASSERT_TRUE(s.has_value()) << host.traceDump();
  // PostgreSQL shows the fraction without its trailing zero.
  EXPECT_EQ(s->substr(0, 22), source() == test::kSqlite ? u"2020-05-06T07:08:09.25" : u"2020-05-06 07:08:09.25");
}

TEST_P(ExecutionOnServer, HostileItemTextsAreInsertedAsTheyAreOrNotAtAll) {
  ASSERT_EQ(run("CREATE TABLE " + table_ + " (k INTEGER, v VARCHAR(200))"), kExecuteSucceeded) << lastError_;
  ASSERT_EQ(run("INSERT INTO " + table_ + " VALUES (0, 'keep')"), kExecuteSucceeded) << lastError_;
  struct Hostile {
    std::string text;
    // Whether PostgreSQL refuses it.  None is now: a text with a backslash
    // goes in as E'...', which reads the same whatever
    // standard_conforming_strings is.
    bool refusedOnPostgres;
  };
  const std::vector<Hostile> hostile = {
      {"it's", false},
      {"a'); DELETE FROM " + table_ + "; --", false},
      {"x'/* comment */'", false},
      {"''", false},
      {"-- line", false},
      {"back\\slash", false},
      {"back\\slash\\' OR 1=1 --", false},
      {"\\", false},
      {"end\\", false},
  };
  const bool postgres = source() == test::kPostgres;
  size_t rows = 1;
  for (size_t i = 0; i < hostile.size(); ++i) {
    SCOPED_TRACE(hostile[i].text);
    TestHost host;
    host.defineItem(HostItem("In").value(Value::text(hostile[i].text)));
    const std::string insert = "INSERT INTO " + table_ + " (k, v) VALUES (" + std::to_string(i + 1) +
                               ", #%-ItemValue%In-%#)";
    const uint32_t handle = start(host, Trigger(kKey).line(sql2(insert, "", "Write", "2")));
    ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);
    const std::optional<std::u16string> stored = text("SELECT v FROM " + table_ + " WHERE k = " + std::to_string(i + 1));
    if (postgres && hostile[i].refusedOnPostgres) {
      EXPECT_FALSE(stored.has_value());
      EXPECT_TRUE(anyTraceContains(
          host, test::traceLine(published::kTracePlaceholderLeft, {"Conn1", "Write", "#%-ItemValue%In-%#", ""})));
    } else {
      EXPECT_EQ(stored, u16(hostile[i].text)) << host.traceDump();
      ++rows;
    }
  }
  EXPECT_EQ(text("SELECT v FROM " + table_ + " WHERE k = 0"), u"keep");
  EXPECT_EQ(text("SELECT COUNT(*) FROM " + table_), u16(std::to_string(rows)));
}

}  // namespace
}  // namespace talvik::testing
