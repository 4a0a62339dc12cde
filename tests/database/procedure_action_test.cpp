// Procedure actions (kind 1) fired through the test host and the loaded
// plug-in.  On MariaDB: procedures with IN, OUT and INOUT parameters and
// functions with a RETURN parameter write their values into items of the
// parameters' types, and item texts of every awkward kind reach a procedure
// as one argument.  On SQL Server and Oracle connections (the SQLite
// database under driver names of those kinds, so the statements reach a
// real driver that refuses them): the texts that reach the driver, the
// trace lines of a failed call, the cleanup after it, and the completion of
// Oracle timestamp comparisons.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "database/config_line_support.h"
#include "database/connection.h"
#include "support/database_support.h"
#include "database/odbc_result.h"
#include "database/statement.h"
#include "support/published_lines.h"

namespace talvik::testing {
namespace {

using testhost::HostItem;
using testhost::TestHost;
using testhost::TraceRecord;
using testhost::Trigger;
using testhost::Value;
using testhost::WrittenItem;

// The trigger key the tests define, fire and compare with; the two constants below are the trace
// levels expected of a failed statement (0) and an executed one (2).
constexpr uint32_t kKey = 1;
constexpr uint32_t kError = 0;
constexpr uint32_t kInfo = 2;

// One tab-separated action line, with its second field empty and its connection fixed to Conn1.
// The expected trace lines name Conn1 too, so the two must change together. For kind 1 the text is
// itself split by "||" and "|", which is why tabs can separate the outer fields.
std::string sql2(const std::string& action, const std::string& kind, const std::string& text,
                 const std::string& items) {
  return testhost::tabbed({"SQL2", "", "Conn1", action, kind, text, items});
}

// The result points into the caller's vector, so that vector has to be a named local that outlives
// the use, as the tests' `out` is. With a duplicate id the first write wins; an id that was not
// written gives null.
const WrittenItem* written(const std::vector<WrittenItem>& items, const std::string& id) {
  for (const WrittenItem& w : items) {
    if (w.itemId == id) return &w;
  }
  return nullptr;
}

// The trace lines after the first one with this text, that one included.
std::vector<TraceRecord> tracesFrom(const TestHost& host, const std::string& text) {
  std::vector<TraceRecord> out;
  for (const TraceRecord& r : host.traces()) {
    // Once something is collected, each later record is taken whatever its text. A test can
    // therefore read the match at [0] and the line that followed it at [1]; no match gives an
    // empty vector.
    if (!out.empty() || r.text == text) out.push_back(r);
  }
  return out;
}

// Days since 1899-12-30, as an OLE date.
double oleDate(int days, int seconds) { return days + seconds / 86400.0; }

// Failures are recorded with EXPECT because ASSERT needs a function returning void. The handle
// returned is what fireTrigger takes, and what the context of a trace line is compared with once a
// statement went to the driver.
uint32_t start(TestHost& host, const DbLine& line, const Trigger& trigger) {
  EXPECT_EQ(host.initialize(), OCT_S_OK);
  testhost::AddTaskResult task = host.addTask(7, line.line(), {trigger});
  EXPECT_EQ(task.status, OCT_S_OK);
  return task.handle;
}

// Two connections are at work here: admin_ goes straight to the server to create, drop and inspect
// objects, while the task under test opens its own from dbLine(). What admin_ reads back is thus
// evidence independent of the plug-in.
class ProcedureActionOnMariaDb : public ::testing::Test {
 protected:
  void SetUp() override {
    TALVIK_REQUIRE_DATA_SOURCE(settings().mariaDb);
    admin_ = std::make_unique<Connection>(settings().mariaDb.c_str(), settings().user.c_str(),
                                          settings().password.c_str());
    ASSERT_EQ(admin_->connect(), 1);
    // Objects left by a run that was broken off would make the CREATE statements below fail.
    dropAll();
    // Each routine computes its outputs from its inputs, so a swapped or lost parameter shows in
    // the result. The echo procedure also logs what it received, and the sentinel row is there to
    // be found missing if an item text is ever run as SQL.
    for (const char* sql : {
             "CREATE TABLE talvik_pa_log (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(200)) CHARACTER SET utf8mb4",
             "CREATE TABLE talvik_pa_sentinel (n INT)",
             "INSERT INTO talvik_pa_sentinel VALUES (7)",
             "CREATE PROCEDURE talvik_pa_price(IN code VARCHAR(20), IN qty INT, OUT total DECIMAL(9,2), "
             "INOUT counter INT, OUT stamp DATETIME, OUT label VARCHAR(40)) "
             "BEGIN SET total = qty * 2.5; SET counter = counter + qty; "
             "SET stamp = '2021-03-04 05:06:07' + INTERVAL qty HOUR; SET label = CONCAT('code ', code); END",
             "CREATE PROCEDURE talvik_pa_echo(IN v VARCHAR(200), OUT o VARCHAR(200)) "
             "BEGIN INSERT INTO talvik_pa_log (v) VALUES (v); SET o = v; END",
             "CREATE FUNCTION talvik_pa_total(qty INT, price DECIMAL(9,2)) RETURNS DECIMAL(9,2) DETERMINISTIC "
             "RETURN qty * price",
             "CREATE FUNCTION talvik_pa_next_day(d DATETIME) RETURNS DATETIME DETERMINISTIC "
             "RETURN d + INTERVAL 1 DAY",
             "CREATE FUNCTION talvik_pa_answer() RETURNS INT DETERMINISTIC RETURN 42",
             "CREATE FUNCTION talvik_pa_label(s VARCHAR(200)) RETURNS VARCHAR(220) CHARACTER SET utf8mb4 "
             "DETERMINISTIC RETURN CONCAT('<', s, '>')",
         }) {
      ASSERT_EQ(run(sql), kExecuteSucceeded) << lastError_;
    }
  }
  void TearDown() override {
    // GoogleTest calls TearDown even when SetUp stopped early, and then there may be no connection
    // yet.
    if (admin_ == nullptr) return;
    dropAll();
    admin_->disconnect();
  }

  // Results are ignored on purpose: this runs before creation as well as after the test, and IF
  // EXISTS makes an absent object no error.
  void dropAll() {
    for (const char* sql : {"DROP PROCEDURE IF EXISTS talvik_pa_price", "DROP PROCEDURE IF EXISTS talvik_pa_echo",
                            "DROP FUNCTION IF EXISTS talvik_pa_total", "DROP FUNCTION IF EXISTS talvik_pa_next_day",
                            "DROP FUNCTION IF EXISTS talvik_pa_answer", "DROP FUNCTION IF EXISTS talvik_pa_label",
                            "DROP TABLE IF EXISTS talvik_pa_log", "DROP TABLE IF EXISTS talvik_pa_sentinel"}) {
      run(sql);
    }
  }

  // Without preparing: the server takes no CREATE PROCEDURE as a prepared
  // statement.
  int32_t run(const std::string& sql) {
    Statement statement(*admin_);
    const int32_t result = statement.executeAll({sql});
    // The text has to be copied while the statement is still alive; SetUp prints it when a CREATE
    // fails.
    if (result != kExecuteSucceeded) lastError_ = u8(statement.getLastErrorText());
    return result;
  }

  // The task's view of the same server admin_ uses. The configuration line carries the password in
  // its stored form, whereas Connection takes it plain.
  DbLine dbLine() const {
    DbLine line;
    line.dataSource = u8(settings().mariaDb);
    line.user = u8(settings().user);
    line.password = storedPassword(u8(settings().password));
    return line;
  }

  // Null until SetUp has got past the data source check; TearDown relies on that.
  std::unique_ptr<Connection> admin_;
  std::string lastError_;
};

// One procedure with all three directions. Parameters are numbered from 0 in the order of the
// text, so code is 0, qty 1, and the four that return something are 2 to 5; these numbers reappear
// in the @param names of the trace.
TEST_F(ProcedureActionOnMariaDb, OutputParametersIntoItemsOfTheirTypes) {
  TestHost host;
  host.defineItem(HostItem("Total").value(Value::r8(0)));
  host.defineItem(HostItem("Counter").value(Value::i4(0)));
  host.defineItem(HostItem("Stamp").value(Value::date(0)));
  host.defineItem(HostItem("Label").value(Value::text("")));
  // The routine name, a field that is 0 here and 1 in the texts with a RETURN parameter, then
  // value|name|type|direction for each parameter. The placeholder stands for the text of item Code
  // and has no quotes around it; the quotes seen in the CALL below are added on the way.
  const std::string text =
      "talvik_pa_price||0||#%-ItemValue%Code-%#|code|VARCHAR(20)|IN||3|qty|INT|IN||0|total|DECIMAL(9,2)|OUT"
      "||10|counter|INT|INOUT||''|stamp|DATETIME|OUT||''|label|VARCHAR(40)|OUT";
  host.defineItem(HostItem("Code").value(Value::text("A-17")));
  const uint32_t handle =
      start(host, dbLine(), Trigger(kKey).line(sql2("Read price", "1", text, "Total, Counter, Stamp, Label")));
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);

  const std::vector<WrittenItem> out = host.writtenItems();
  ASSERT_EQ(out.size(), 4u) << host.traceDump();
  // With qty 3: 3 * 2.5 = 7.5 for the total, and 10 + 3 = 13 for the counter, which shows that the
  // INOUT start value reached the server.
  EXPECT_EQ(written(out, "Total")->value, Value::r8(7.5));
  EXPECT_EQ(written(out, "Counter")->value, Value::i4(13));
  ASSERT_EQ(written(out, "Stamp")->value.type(), VT_DATE);
  // Day 44259 is 2021-03-04, and 05:06:07 plus 3 hours is 08:06:07. The tolerance of 1e-9 days is
  // under a tenth of a millisecond, room for floating-point rounding but not for a wrong second.
  EXPECT_NEAR(written(out, "Stamp")->value.variant().u.date, oleDate(44259, 8 * 3600 + 6 * 60 + 7), 1e-9);
  EXPECT_EQ(written(out, "Label")->value, Value::text("code A-17"));

  // The statements in the trace as one line.
  const std::string executed = test::traceLine(published::kTraceExecuted, {"Conn1", "Read price"}) +
                               "SET @param2 = 0; SET @param3 = 10; SET @param4 = ''; "
                               "SET @param5 = ''; CALL talvik_pa_price('A-17',3,@param2,@param3,@param4,@param5); "
                               "SELECT @param2,@param3,CAST(@param4 AS DATETIME ),CAST(@param5 AS CHAR );\"";
  // IN values stand directly in the CALL, while OUT and INOUT parameters go through session
  // variables that are set first and selected last. The date and text variables are selected
  // through a CAST to their declared kind; the numeric ones are not.
  const std::vector<TraceRecord> traces = tracesFrom(host, executed);
  ASSERT_FALSE(traces.empty()) << host.traceDump();
  // A statement that was sent is traced under the task's handle; texts refused before that carry
  // context 0, as other tests here check.
  EXPECT_EQ(traces[0].context, handle);
  EXPECT_EQ(traces[0].level, kInfo);
  // Whatever was allocated through the host during the firing, including the memory of text
  // values, has to be given back by now.
  EXPECT_EQ(host.liveAllocations(), 0u);
}

// Four action lines on one trigger, so a single firing must run them all and write one item for
// each.
TEST_F(ProcedureActionOnMariaDb, ReturnValuesIntoItemsOfTheirTypes) {
  TestHost host;
  host.defineItem(HostItem("Total").value(Value::currency(0)));
  host.defineItem(HostItem("NextDay").value(Value::date(0)));
  host.defineItem(HostItem("Answer").value(Value::i4(0)));
  host.defineItem(HostItem("Label").value(Value::text("")));
  const uint32_t handle = start(
      host, dbLine(),
      Trigger(kKey)
          .line(sql2("Total", "1", "talvik_pa_total||1||0|r|DECIMAL(9,2)|RETURN||4|qty|INT|IN||2.25|p|DECIMAL(9,2)|IN",
                     "Total"))
          .line(sql2("Next day", "1", "talvik_pa_next_day||1||0|r|DATETIME|RETURN||2021-03-04 05:06:07|d|DATETIME|IN",
                     "NextDay"))
          .line(sql2("Answer", "1", "talvik_pa_answer||1||0|r|INT|RETURN", "Answer"))
          .line(sql2("Label", "1", "talvik_pa_label||1||0|r|VARCHAR(220)|RETURN||x|s|VARCHAR(200)|IN", "Label")));
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);

  const std::vector<WrittenItem> out = host.writtenItems();
  ASSERT_EQ(out.size(), 4u) << host.traceDump();
  // Currency holds ten-thousandths: 4 * 2.25 = 9.00 is stored as 90000.
  EXPECT_EQ(written(out, "Total")->value, Value::currency(90000));
  ASSERT_EQ(written(out, "NextDay")->value.type(), VT_DATE);
  // Day 44260 is 2021-03-05, one day after the argument, with the time of day unchanged.
  EXPECT_NEAR(written(out, "NextDay")->value.variant().u.date, oleDate(44260, 5 * 3600 + 6 * 60 + 7), 1e-9);
  EXPECT_EQ(written(out, "Answer")->value, Value::i4(42));
  EXPECT_EQ(written(out, "Label")->value, Value::text("<x>"));
  // Without arguments there is no @param variable at all, just @retval set from the call with
  // empty parentheses.
  EXPECT_FALSE(tracesFrom(host, test::traceLine(published::kTraceExecuted, {"Conn1", "Answer"}) +
                                    "SET @retval = talvik_pa_answer(); "
                                    "SELECT @retval;\"")
                   .empty());
}

TEST_F(ProcedureActionOnMariaDb, AnItemTextReachesTheProcedureAsOneArgument) {
  // These texts imitate the separators of the action text, quotes and escapes, comment openers, a
  // line feed, a complete extra OUT parameter and a DELETE on the sentinel table. If an item's
  // text were put in before the action text is split, or without escaping, one of them would
  // change the call.
  const std::vector<std::string> hostile = {
      "||", "|", "'", "\\", ";", "--", "a'||b", "x'); DELETE FROM talvik_pa_sentinel; --",
      "\\'||0||1|x|INT|OUT", "|IN||1|x|INT|OUT", "-- '\n;", "'' || ''", "*/ #",
  };
  for (const std::string& itemText : hostile) {
    SCOPED_TRACE(itemText);
    // A fresh host for each text, so that writtenItems() holds the write of this round and nothing
    // earlier.
    TestHost host;
    host.defineItem(HostItem("In").value(Value::text(itemText)));
    host.defineItem(HostItem("Out").value(Value::text("")));
    const uint32_t handle = start(
        host, dbLine(),
        Trigger(kKey).line(
            sql2("Echo", "1", "talvik_pa_echo||0||#%-ItemValue%In-%#|v|VARCHAR(200)|IN||''|o|VARCHAR(200)|OUT", "Out")));
    ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);
    const std::vector<WrittenItem> out = host.writtenItems();
    ASSERT_EQ(out.size(), 1u) << host.traceDump();
    EXPECT_EQ(out[0].value, Value::text(itemText));
  }
  // The round trip alone could hide two errors that cancel out, so the log table is read as well:
  // it holds what the procedure really received. Ordering by the auto-increment id gives the order
  // of firing, which lets the whole list be compared at once.
  Statement log(*admin_);
  ASSERT_EQ(log.execute(u"SELECT v FROM talvik_pa_log ORDER BY id"), kExecuteSucceeded);
  std::vector<std::string> logged;
  while (log.fetch()) {
    // Large enough for the column: 200 characters take at most 400 UTF-16 units, plus the
    // terminator.
    SQLWCHAR buffer[512];
    SQLLEN indicator = 0;
    ASSERT_TRUE(succeeded(SQLGetData(log.getHandle(), 1, SQL_C_WCHAR, buffer, sizeof buffer, &indicator)));
    logged.push_back(u8(fromSqlChars(buffer, 512)));
  }
  EXPECT_EQ(logged, hostile);
  // The sentinel row must still be there after the text that tries to delete it.
  EXPECT_EQ(queryNumber(*admin_, u"SELECT COUNT(*) FROM talvik_pa_sentinel WHERE n = 7"), 1);
}

// The text is a bare routine name without the "||" fields, so no call can be built from it.
TEST_F(ProcedureActionOnMariaDb, ARefusedTextFailsWithoutRunningAnything) {
  TestHost host;
  host.defineItem(HostItem("Out").value(Value::i4(5)));
  const uint32_t handle = start(host, dbLine(), Trigger(kKey).line(sql2("Broken", "1", "talvik_pa_answer", "Out")));
  // The firing itself still reports success; a failed action shows in the trace and the counters,
  // not in this status.
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);
  const std::vector<TraceRecord> traces =
      tracesFrom(host, test::traceLine(published::kTraceStatementFailed, {"Conn1", "Broken"}) + "talvik_pa_answer\"");
  ASSERT_GE(traces.size(), 2u) << host.traceDump();
  EXPECT_EQ(traces[0].context, 0u);
  EXPECT_EQ(traces[0].level, kError);
  // Code 0 with an empty message: no statement reached the driver, so there is no driver error to
  // quote.
  EXPECT_EQ(traces[1].text, test::traceLine(published::kTraceNativeError, {"0", ""}));
  EXPECT_EQ(host.writtenItems().size(), 0u);
  // The one item the action was meant to fill counts as failed, although no write was attempted on
  // it.
  EXPECT_EQ(host.counter("Conn1", "Broken", "ItemsWrittenFailedLastAction"), 1u);
}

// A run of the reference host in a process of its own, with the driver
// manager's trace of every ODBC call switched on (the driver manager reads
// that setting once per process): the statement texts exactly as they
// reached the driver.
struct ReferenceHostRun {
  std::string output;                   // the host's lines
  std::vector<std::string> statements;  // texts of SQLExecDirect and SQLPrepare, in order
  size_t columnLookups = 0;             // SQLColumnsW and SQLColumns calls
};

// A file that cannot be opened reads as an empty string, so a missing driver manager trace ends up
// as a run without statements.
std::string readWhole(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Quoting for the shell command below. The word must not contain a single quote itself.
std::string quoted(const std::string& word) { return "'" + word + "'"; }

// Takes the same action line as the in-process test, and the items as NAME:TYPE=VALUE. Without a
// reference host in the build, or without ODBCSYSINI, an empty run comes back and the callers'
// checks on its statements fail.
ReferenceHostRun runReferenceHost(const std::string& dataSource, const std::string& actionLine,
                                  const std::vector<std::string>& items) {
  ReferenceHostRun run;
#ifdef TALVIK_REFERENCE_HOST
  const char* systemDir = std::getenv("ODBCSYSINI");
  if (systemDir == nullptr) return run;
  // The process id keeps test processes running side by side out of each other's directory; a
  // leftover of the same name is cleared first.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("talvik-refhost-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // The private directory replaces the system one for the child process, so the data sources have
  // to be copied along or the name in config.txt would not resolve.
  std::filesystem::copy_file(std::filesystem::path(systemDir) / "odbc.ini", dir / "odbc.ini");
  std::string inst = readWhole(std::filesystem::path(systemDir) / "odbcinst.ini");
  const std::string on = "Trace=Yes\nTraceFile=" + (dir / "trace.log").string() + "\n";
  const size_t off = inst.find("Trace=No\n");
  // The 9 characters of "Trace=No" and its line feed are swapped for the two lines that switch
  // tracing on. If the setting is not found, a section of its own goes in front.
  inst = off != std::string::npos ? inst.replace(off, 9, on) : "[ODBC]\n" + on + "\n" + inst;
  // These unnamed streams close at the end of their statement, so the files are complete before
  // the host starts.
  std::ofstream(dir / "odbcinst.ini") << inst;
  std::ofstream(dir / "config.txt") << "DBR\tConn1\tODBC DSN\tx\t" << dataSource
                                    << "\t\t\t;\t\tYYYY-mm-dd HH:MM:SS\tutc\tTRUE\n";
  std::ofstream(dir / "actions.txt") << actionLine << "\n";
  // A project of the host: the items (NAME:TYPE=VALUE), the task with the
  // two texts, one trigger fired once.
  std::ofstream project(dir / "project.toml");
  for (const std::string& item : items) {
    const size_t colon = item.find(':');
    // The equals sign is looked for after the colon: "Ret:i4=0" gives name Ret, type i4 and value
    // 0. The value is written as it stands, so it must be valid TOML.
    const size_t equals = item.find('=', colon);
    project << "[[items]]\nname = \"" << item.substr(0, colon) << "\"\ntype = \""
            << item.substr(colon + 1, equals - colon - 1) << "\"\nvalue = " << item.substr(equals + 1) << "\n\n";
  }
  project << "[[tasks]]\nconfiguration_file = \"config.txt\"\n\n[[tasks.triggers]]\nkey = 1\nperiod = 1\n"
             "actions_file = \"actions.txt\"\n";
  // This stream has a name and would stay open until the function ends; unflushed text would be
  // missing when the host reads the project.
  project.close();
  // ODBCINI points to a file that is not created here, which keeps the data sources of the user
  // running the tests out of the run. Error output is joined in so that a failing check can print
  // it.
  std::string command = "ODBCSYSINI=" + quoted(dir.string()) + " ODBCINI=" + quoted((dir / "user.ini").string()) +
                        " " + quoted(TALVIK_REFERENCE_HOST) + " run " + quoted((dir / "project.toml").string()) +
                        " --once --trace detail 2>&1";
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    // Waits for the host to exit, so the trace log is finished when it is read below.
    pclose(pipe);
  }
  const std::string log = readWhole(dir / "trace.log");
  const std::string open = "\t\t\tSQL = [";
  for (size_t at = log.find(open); at != std::string::npos; at = log.find(open, at + 1)) {
    // The end is found by the whole "][length = " mark, not by a bracket alone, because a
    // statement may contain brackets and line feeds of its own.
    const size_t end = log.find("][length = ", at);
    if (end == std::string::npos) break;
    run.statements.push_back(log.substr(at + open.size(), end - at - open.size()));
  }
  // A driver without wide entry points (SQLite's) is asked through the
  // 8-bit call.
  for (const char* call : {"[SQLColumnsW.c]", "[SQLColumns.c]"}) {
    for (size_t at = log.find(call); at != std::string::npos; at = log.find(call, at + 1)) {
      // The driver manager logs a call on entry and again on exit. The line after the one naming
      // the source file tells which it is, and counting entries alone makes each call count once.
      if (log.compare(log.find('\n', at) + 1, 8, "\t\tEntry:") == 0) ++run.columnLookups;
    }
  }
  std::filesystem::remove_all(dir);
#else
  (void)dataSource;
  (void)actionLine;
  (void)items;
#endif
  return run;
}

// Whole texts are compared, line feeds and trailing blanks included; a statement that merely
// contains the text does not match.
bool contains(const std::vector<std::string>& list, const std::string& text) {
  for (const std::string& s : list) {
    if (s == text) return true;
  }
  return false;
}

// A task on the SQLite database under a driver name of one kind.
class ProcedureActionOnKind : public ::testing::Test {
 protected:
  // The variable names a data source; set but empty counts as not set. A skip or failure in here
  // leaves just this helper, so each test has to check for it right after the call.
  void open(const char* variable) {
    const char* dsn = std::getenv(variable);
    if (dsn == nullptr || *dsn == 0) TALVIK_SKIP_OR_FAIL(std::string(variable) + " is not set (scripts/db/env.sh)");
    dsn_ = u16(dsn);
    TALVIK_REQUIRE_DATA_SOURCE(dsn_);
  }
  DbLine dbLine() const {
    DbLine line;
    line.dataSource = u8(dsn_);
    line.user = "";
    return line;
  }
  std::u16string dsn_;
};

// Here ret is parameter 0 and becomes @retval, code is 1 and stands in the call as written, quotes
// included, and qty is 2 and becomes @param2, declared with its start value 0.
TEST_F(ProcedureActionOnKind, SqlServerCallIsOneStatementOfLines) {
  open("TALVIK_DSN_SQLSERVER_KIND");
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string line =
      sql2("Stock", "1", "dbo.getStock||1||0|ret|INT|RETURN||'A-17'|code|VARCHAR(10)|IN||0|qty|INT|OUT", "Ret,Qty");
  TestHost host;
  host.defineItem(HostItem("Ret").value(Value::i4(0)));
  host.defineItem(HostItem("Qty").value(Value::i4(0)));
  const uint32_t handle = start(host, dbLine(), Trigger(kKey).line(line));
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);

  // The trace shows the statement on one line: the blank and line feed after OUTPUT appear as one
  // space, and the final line feed is gone. The text with its real line feeds is checked through
  // the reference host below.
  const std::vector<TraceRecord> traces =
      tracesFrom(host, test::traceLine(published::kTraceStatementFailed, {"Conn1", "Stock"}) +
                           "DECLARE @retval INT DECLARE @param2 INT = 0 EXECUTE "
                           "@retval = dbo.getStock 'A-17', @param2 OUTPUT SELECT @retval, @param2\"");
  ASSERT_GE(traces.size(), 2u) << host.traceDump();
  EXPECT_EQ(traces[0].context, handle);
  EXPECT_EQ(traces[0].level, kError);
  // SQLite stops at the first word, which proves that the text went to a driver and was refused
  // there.
  EXPECT_EQ(traces[1].text,
            test::traceLine(published::kTraceNativeError, {"1", "[SQLite]near \"DECLARE\": syntax error (1)"}));
  EXPECT_EQ(host.writtenItems().size(), 0u);

  // The driver got the one statement with its line feeds.
  const ReferenceHostRun run = runReferenceHost(u8(dsn_), line, {"Ret:i4=0", "Qty:i4=0"});
  EXPECT_TRUE(contains(run.statements, "DECLARE @retval INT\nDECLARE @param2 INT = 0\nEXECUTE @retval = "
                                       "dbo.getStock 'A-17', @param2 OUTPUT \nSELECT @retval, @param2\n"))
      << ::testing::PrintToString(run.statements) << run.output;
}

// An Oracle call is a list of statements around a temporary table that carries the return value.
// The number in the table's name comes out the same in both hosts for this action line, so the
// expected texts can spell it out.
TEST_F(ProcedureActionOnKind, OracleCallFailsAndStillCleansUp) {
  open("TALVIK_DSN_ORACLE_KIND");
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string line = sql2("Read price", "1", "pkg.price||1||0|r|NUMBER|RETURN||'A-17'|code|VARCHAR2(10)|IN", "Price");
  TestHost host;
  host.defineItem(HostItem("Price").value(Value::r8(0)));
  const uint32_t handle = start(host, dbLine(), Trigger(kKey).line(line));
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);

  // The line is cut where the trace buffer ends.
  const std::string full =
      test::traceLine(published::kTraceStatementFailed, {"Conn1", "Read price"}) +
      "BEGIN EXECUTE IMMEDIATE 'DROP TABLE tmpTable_857706911'; "
      "EXCEPTION WHEN OTHERS THEN NULL; END; BEGIN EXECUTE IMMEDIATE 'CREATE GLOBAL TEMPORARY TABLE "
      "tmpTable_857706911 (retval NUMBER) ON COMMIT PRESERVE ROWS'; EXCEPTION WHEN OTHERS THEN NULL; END; "
      "DECLARE retval NUMBER ; BEGIN  EXECUTE IMMEDIATE 'TRUNCATE TABLE tmpTable_857706911'; retval := "
      "pkg.price ('A-17'); EXECUTE IMMEDIATE 'INSERT INTO tmpTable_857706911 VALUES ( :1)' USING retval; "
      "END; SELECT * FROM tmpTable_857706911\"";
  const std::vector<TraceRecord> traces = tracesFrom(host, full.substr(0, 399));
  ASSERT_GE(traces.size(), 2u) << host.traceDump();
  EXPECT_EQ(traces[0].context, handle);
  EXPECT_EQ(traces[0].level, kError);
  // The native error is the call's, not the cleanup's.
  EXPECT_EQ(traces[1].text,
            test::traceLine(published::kTraceNativeError, {"1", "[SQLite]near \"EXECUTE\": syntax error (1)"}));
  EXPECT_EQ(host.counter("Conn1", "Read price", "SQLExecutedFailedTotal"), 1u);

  // The first statement fails on this driver, so the rest of the list is
  // not sent; the cleanup is, on a statement of its own (and stops at its
  // own first failure here).
  const ReferenceHostRun run = runReferenceHost(u8(dsn_), line, {"Price:r8=0"});
  // The sent text has two blanks before NULL where the trace line has one, so this string cannot
  // be cut out of the one above.
  const std::string drop = "BEGIN EXECUTE IMMEDIATE 'DROP TABLE tmpTable_857706911'; EXCEPTION WHEN OTHERS THEN  NULL; END;";
  const auto first = std::find(run.statements.begin(), run.statements.end(), drop);
  ASSERT_NE(first, run.statements.end()) << ::testing::PrintToString(run.statements) << run.output;
  // Guards the access to the following element, which must be the cleanup: nothing of the list,
  // such as the CREATE, may come between the two.
  ASSERT_NE(first + 1, run.statements.end()) << ::testing::PrintToString(run.statements);
  EXPECT_EQ(*(first + 1), "TRUNCATE TABLE tmpTable_857706911;");
  EXPECT_FALSE(contains(run.statements, "SELECT * FROM tmpTable_857706911"));
}

TEST_F(ProcedureActionOnKind, OracleTimestampComparisonIsCompletedBeforeTheStatementRuns) {
  open("TALVIK_DSN_ORACLE_KIND");
  if (IsSkipped() || HasFatalFailure()) return;
  // A connection of the test's own to the same data source, since the table must exist before the
  // task looks up its columns.
  Connection admin(dsn_.c_str(), u"", u"");
  ASSERT_EQ(admin.connect(), 1);
  {
    Statement create(admin);
    // Dropped first because a run that ended at a failed assertion leaves the table behind. The ts
    // column is declared TIMESTAMP so that the catalog lookup has a timestamp column to report.
    ASSERT_EQ(create.executeAll({"DROP TABLE IF EXISTS talvik_pa_hist", "CREATE TABLE talvik_pa_hist (v INTEGER, ts TIMESTAMP)"}),
              kExecuteSucceeded);
  }
  // Kind 0, a plain query and not a procedure call, whose literal has the T between date and time
  // that the expected format string spells out.
  const std::string line = sql2("History", "0", "SELECT v FROM talvik_pa_hist WHERE ts>'2021-03-04T05:06:07'", "V");
  TestHost host;
  host.defineItem(HostItem("V").value(Value::i4(0)));
  const uint32_t handle = start(host, dbLine(), Trigger(kKey).line(line));
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);
  // The second firing must send the same text again; a completion applied to an already completed
  // statement would wrap the literal twice.
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);

  // SQLite knows no TO_TIMESTAMP: the completed statement is refused, and
  // its trace line shows it as it was sent, at both firings.
  const std::string completed =
      "SELECT v FROM talvik_pa_hist WHERE ts>TO_TIMESTAMP('2021-03-04T05:06:07', 'YYYY-MM-DD\"T\"HH24:MI:SS')";
  size_t refused = 0;
  for (const TraceRecord& r : host.traces()) {
    // The whole line is compared, so a text left uncompleted, or completed twice, is not counted.
    refused += r.text == test::traceLine(published::kTraceStatementFailed, {"Conn1", "History"}) + "" + completed + "\""
                   ? 1
                   : 0;
  }
  EXPECT_EQ(refused, 2u) << host.traceDump();

  // The driver got the completed statement, after one catalog lookup.
  const ReferenceHostRun run = runReferenceHost(u8(dsn_), line, {"V:i4=0"});
  EXPECT_TRUE(contains(run.statements, completed)) << ::testing::PrintToString(run.statements) << run.output;
  EXPECT_EQ(run.columnLookups, 1u);

  {
    // The block ends the statement's life before its connection is closed.
    Statement drop(admin);
    drop.execute(u"DROP TABLE IF EXISTS talvik_pa_hist");
  }
  admin.disconnect();
}

// The same database under a data source name of no particular kind. The text is well formed, yet
// there is no call syntax to build it into, so the trace shows the action text itself.
TEST_F(ProcedureActionOnKind, AGenericConnectionBuildsNoStatement) {
  open("TALVIK_DSN_SQLITE");
  if (IsSkipped() || HasFatalFailure()) return;
  TestHost host;
  host.defineItem(HostItem("Out").value(Value::i4(0)));
  const uint32_t handle = start(host, dbLine(), Trigger(kKey).line(sql2("Call", "1", "p||0", "Out")));
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);
  const std::vector<TraceRecord> traces =
      tracesFrom(host, test::traceLine(published::kTraceStatementFailed, {"Conn1", "Call"}) + "p||0\"");
  ASSERT_FALSE(traces.empty()) << host.traceDump();
  // Context 0, unlike the refusals by the driver above: the action failed before anything was
  // sent.
  EXPECT_EQ(traces[0].context, 0u);
  // No driver error says why (it was "Native ODBC error [0] []"): the line
  // after names what a procedure call needs.
  ASSERT_GE(traces.size(), 2u) << host.traceDump();
  EXPECT_EQ(traces[1].level, kError);
  EXPECT_EQ(traces[1].text, test::traceLine(published::kTraceProcedureCallUnsupported, {"Conn1", "Call"}));
}

}  // namespace
}  // namespace talvik::testing
