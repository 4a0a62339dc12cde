// Database tasks on the test servers, through the test host: a DBR line
// connects at once, traces the outcome and reports the connection's info
// and status; INIT and SQL_INIT lines run their statements on the new
// connection; a failing init statement invalidates the task.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "database/config_line_support.h"
#include "database/connection.h"
#include "support/database_support.h"
#include "database/on_server.h"
#include "support/published_lines.h"

namespace talvik::testing {
namespace {

using testhost::ConnectionInfo;
using testhost::ConnectionStatus;
using testhost::TestHost;
using testhost::Trigger;

// The kind the plug-in finds for each server, from the driver of its data
// source.
const test::PerServer<DatabaseKind> kKinds = {DatabaseKind::MySql, DatabaseKind::Generic, DatabaseKind::Generic};

const std::string kNewLine = test::traceLine(published::kTraceDbLineAccepted);

// The calls a host receives for connection reports and ConfigDbTask's own
// trace lines, in the order they came; each is passed on to the test host.
std::vector<std::string> gCalls;
HostCallbacks gForward{};

void OCT_CALL recordTrace(uint32_t context, uint32_t level, const OctChar* text) {
  std::string t = u8(text);
  if (t.rfind("Talvik ConfigDbTask: ", 0) == 0) gCalls.push_back("trace " + t);
  gForward.trace(context, level, text);
}

void OCT_CALL recordInfo(const OctChar* task, const OctChar* dataSource, const OctChar* server) {
  gCalls.push_back("info " + u8(task) + " " + u8(dataSource));
  gForward.setConnectionInfo(task, dataSource, server);
}

void OCT_CALL recordStatus(const OctChar* task, uint32_t connected) {
  gCalls.push_back("status " + u8(task) + " " + std::to_string(connected));
  gForward.setConnectionStatus(task, connected);
}

HostCallbacks recordingTable(const TestHost& host) {
  gCalls.clear();
  gForward = host.callbacks();
  HostCallbacks table = host.callbacks();
  table.trace = &recordTrace;
  table.setConnectionInfo = &recordInfo;
  table.setConnectionStatus = &recordStatus;
  return table;
}

class DbTaskOnServer : public OnServer {};

TEST_P(DbTaskOnServer, ConnectsTracesAndReports) {
  const DbLine line = dbLine();
  Connection reference = makeConnection(dataSource());
  ASSERT_EQ(reference.connect(), 1);
  const std::string serverName = u8(reference.getServerName());
  reference.disconnect();

  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  host.addTask(1, line.line(), {Trigger(1).line("SQL2\t\tConn1\tAct\t0\tSELECT 1\tA")});
  EXPECT_TRUE(hasTrace(host, 2, test::traceLine(published::kTraceTaskConnected, {""}) + line.dataSource));
  EXPECT_TRUE(hasTrace(host, 3, kNewLine + line.shown() + "]!"));
  EXPECT_FALSE(anyTraceContains(host, line.password));
  EXPECT_FALSE(anyTraceContains(host, u8(settings().password)));
  ASSERT_EQ(host.connectionInfos().size(), 1u);
  EXPECT_EQ(host.connectionInfos()[0].taskName, "Conn1");
  EXPECT_EQ(host.connectionInfos()[0].dataSourceName, line.dataSource);
  EXPECT_EQ(host.connectionInfos()[0].serverName, serverName);
  ASSERT_EQ(host.connectionStatuses().size(), 1u);
  EXPECT_EQ(host.connectionStatuses()[0].taskName, "Conn1");
  EXPECT_EQ(host.connectionStatuses()[0].connected, 1u);
  EXPECT_EQ(host.actionSystemItems().size(), 1u);
}

// The trace of the outcome first, then the info, then the status; the kind
// of database comes from the data source's driver.
TEST_P(DbTaskOnServer, ReportsInOrderAndFindsTheDatabaseKind) {
  const DbLine line = dbLine();
  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  CoreOnHost core(host, recordingTable(host));
  core.parse(line.line());
  EXPECT_EQ(gCalls,
            (std::vector<std::string>{"trace " + test::traceLine(published::kTraceTaskConnected, {line.dataSource}),
                                      "info Conn1 " + line.dataSource, "status Conn1 1"}));
  Held<ConfigDbTask> task(core.task("Conn1"));
  ASSERT_TRUE(task);
  ASSERT_NE(task->getConnection(), nullptr);
  EXPECT_EQ(task->getConnection()->getDatabaseKind(), server().pick(kKinds));
  EXPECT_EQ(task->getConnection()->isAlive(), 1);
}

std::string uniqueTable(const char* stem) { return std::string(stem) + "_" + std::to_string(getpid()); }

// INIT and SQL_INIT run their statement on the task's connection at once,
// with "##NEWL##" as line breaks; the task stays valid.
TEST_P(DbTaskOnServer, InitLinesRunTheirStatements) {
  for (const char* keyword : {"INIT", "SQL_INIT"}) {
    SCOPED_TRACE(keyword);
    const std::string table = uniqueTable("talvik_init");
    Connection check = makeConnection(dataSource());
    ASSERT_EQ(check.connect(), 1);
    queryText(check, u16("DROP TABLE " + table).c_str());

    const std::string statement = "CREATE TABLE " + table + "##NEWL##(a INTEGER)";
    const std::string sent = "CREATE TABLE " + table + "\n(a INTEGER)";
    TestHost host;
    ASSERT_EQ(host.initialize(), 0);
    host.addTask(1, dbLine().line() + keyword + "\tConn1\t" + statement + "\n",
                 {Trigger(1).line("SQL2\t\tConn1\tAct\t0\tSELECT 1\tA")});
    EXPECT_TRUE(hasTrace(host, 2, test::traceLine(published::kTraceTaskInitExecuted) + sent + " !"));
    EXPECT_TRUE(hasTrace(host, 3, test::traceLine(published::kTraceInitLineAccepted, {"Conn1\t" + statement})));
    EXPECT_EQ(queryNumber(check, u16("SELECT COUNT(*) FROM " + table).c_str()), 0);
    // Still valid: its action line is taken.
    EXPECT_EQ(host.actionSystemItems().size(), 1u);
    queryText(check, u16("DROP TABLE " + table).c_str());
    check.disconnect();
  }
}

TEST_P(DbTaskOnServer, FailingInitStatementInvalidatesTheTask) {
  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  host.addTask(1, dbLine().line() + "INIT\tConn1\tSELEC nothing##NEWL##at all\n",
               {Trigger(1).line("SQL2\t\tConn1\tAct\t0\tSELECT 1\tA").line("SQL2\t\tConn1\tAct2\t0\tSELECT 2\tA")});
  EXPECT_TRUE(
      hasTrace(host, 0, test::traceLine(published::kTraceInitFailedTaskInvalidated, {"SELEC nothing\nat all"})));
  EXPECT_EQ(tracesWithPrefix(host, test::traceLine(published::kTraceActionLineRefused)).size(), 2u);
  EXPECT_TRUE(host.actionSystemItems().empty());
  // The connection itself stays open and reported as connected.
  ASSERT_EQ(host.connectionStatuses().size(), 1u);
  EXPECT_EQ(host.connectionStatuses()[0].connected, 1u);
}

// A task whose link the server has dropped is destroyed all the same: it
// disconnects nothing and still gives back both handles.
TEST(DbTaskDeadLink, DestroyedAfterTheServerDroppedTheSession) {
  TALVIK_REQUIRE_DATA_SOURCE(settings().mariaDb);
  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  CoreOnHost core(host);
  core.parse(lineFor("Conn1", settings().mariaDb).line());
  Connection killer = makeConnection(settings().mariaDb);
  ASSERT_EQ(killer.connect(), 1);
  {
    Held<ConfigDbTask> task(core.task("Conn1"));
    ASSERT_TRUE(task);
    ASSERT_NE(task->getConnection(), nullptr);
    std::optional<int64_t> session = mariaDbSessionId(*task->getConnection());
    ASSERT_TRUE(session);
    ASSERT_TRUE(killMariaDbSession(killer, *session));
  }
  // The parser's map holds the last reference: releasing the parser
  // destroys the task.
  releaseParser();
  killer.disconnect();
}

TALVIK_ON_SERVERS(DbTaskOnServer, test::kEveryServer);

// A data source that cannot be reached: two level-0 lines, the info with an
// empty server name, status 0; the attempt still counts (the task is valid
// and its actions are read).
TEST(DbTaskUnreachable, ReportsStatusZeroAndStaysValid) {
  struct Case {
    const char* name;
    std::u16string dataSource;
    std::string password;
  };
  std::vector<Case> cases = {{"no such data source", u"TalvikNoSuchSource", "talvik-test-pw"}};
  if (unavailable(settings().mariaDb).empty()) {
    cases.push_back({"wrong password", settings().mariaDb, "not-the-password"});
  } else if (settings().required) {
    FAIL() << unavailable(settings().mariaDb);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DbLine line;
    line.dataSource = u8(c.dataSource);
    line.user = u8(settings().user);
    line.password = storedPassword(c.password);
    TestHost host;
    ASSERT_EQ(host.initialize(), 0);
    CoreOnHost core(host, recordingTable(host));
    Held<ConfigTriggerItem> trigger(new ConfigTriggerItem());
    core.parse(line.line());
    core.parse("SQL2\t\tConn1\tAct\t0\tSELECT 1\tA\n", trigger.get());
    ASSERT_EQ(gCalls.size(), 4u);
    EXPECT_EQ(gCalls[0], "trace " + test::traceLine(published::kTraceTaskConnectFailed, {line.dataSource}));
    EXPECT_EQ(gCalls[1].rfind("trace " + test::traceLine(published::kTraceTaskNativeError), 0), 0u) << gCalls[1];
    EXPECT_EQ(gCalls[2], "info Conn1 " + line.dataSource);
    EXPECT_EQ(gCalls[3], "status Conn1 0");
    std::vector<testhost::TraceRecord> lines = tracesWithPrefix(host, "Talvik ConfigDbTask: ");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, 0u);
    EXPECT_EQ(lines[1].level, 0u);
    EXPECT_FALSE(anyTraceContains(host, c.password));
    ASSERT_EQ(host.connectionInfos().size(), 1u);
    EXPECT_EQ(host.connectionInfos()[0].serverName, "");
    Held<ConfigDbTask> task(core.task("Conn1"));
    ASSERT_TRUE(task);
    EXPECT_EQ(task->valid(), 1);
    EXPECT_NE(task->getConnection(), nullptr);
    EXPECT_EQ(trigger->actions().count(), 1u);
    EXPECT_EQ(host.actionSystemItems().size(), 1u);
  }
}

#ifdef TALVIK_PASSWORD_TOOL
// The stored form that the password tool writes for a password, read from
// its standard input.
std::string fromPasswordTool(const std::string& clear) {
  char outName[] = "/tmp/talvik-password-out-XXXXXX";
  int fd = mkstemp(outName);
  if (fd < 0) return "";
  close(fd);
  std::string command = std::string("'") + TALVIK_PASSWORD_TOOL + "' > '" + outName + "'";
  FILE* tool = popen(command.c_str(), "w");
  if (tool == nullptr) return "";
  std::fputs((clear + "\n").c_str(), tool);
  int status = pclose(tool);
  std::ifstream in(outName);
  std::string stored;
  std::getline(in, stored);
  std::remove(outName);
  return status == 0 ? stored : "";
}

TEST(DbTaskPassword, EncipheredPasswordOfTheToolConnects) {
  TALVIK_REQUIRE_DATA_SOURCE(settings().mariaDb);
  const char* user = std::getenv("TALVIK_ENC_USER");
  const char* password = std::getenv("TALVIK_ENC_PASSWORD");
  if (user == nullptr || password == nullptr) TALVIK_SKIP_OR_FAIL("TALVIK_ENC_USER/TALVIK_ENC_PASSWORD not set");
  const std::string stored = fromPasswordTool(password);
  ASSERT_FALSE(stored.empty());
  ASSERT_NE(stored, password);

  struct Case {
    const char* name;
    std::string storedForm;
    uint32_t connected;
  };
  const Case cases[] = {{"the user's password", stored, 1},
                        {"another password", fromPasswordTool(std::string(password) + "x"), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DbLine line;
    line.dataSource = u8(settings().mariaDb);
    line.user = user;
    line.password = c.storedForm;
    TestHost host;
    ASSERT_EQ(host.initialize(), 0);
    host.addTask(1, line.line());
    ASSERT_EQ(host.connectionStatuses().size(), 1u);
    EXPECT_EQ(host.connectionStatuses()[0].connected, c.connected);
    EXPECT_TRUE(hasTrace(host, 3, kNewLine + line.shown() + "]!"));
    EXPECT_FALSE(anyTraceContains(host, c.storedForm));
    EXPECT_FALSE(anyTraceContains(host, password));
  }
}
#endif

}  // namespace
}  // namespace talvik::testing
