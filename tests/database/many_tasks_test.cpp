// A gateway of several tasks through the test host, on the test servers:
// tasks that declare the same connection names and the same trigger keys
// each read their own database; a later task never disturbs an earlier
// one; OCTRemoveTask ends its own task's supervision only and never holds
// up another task's firing; a server that is down when its task is added
// recovers, init statement included; a PostgreSQL server that went away is
// seen as a lost link.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "database/config_line_support.h"
#include "support/database_support.h"
#include "support/published_lines.h"
#include "support/wait_until.h"

namespace talvik::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testhost::HostItem;
using testhost::TestHost;
using testhost::TraceRecord;
using testhost::Trigger;
using testhost::Value;
using testhost::WrittenItem;

std::string sql2(const std::string& connection, const std::string& action, const std::string& statement,
                 const std::string& items) {
  return testhost::tabbed({"SQL2", "", connection, action, "0", statement, items});
}

// The last value written into the item, as text.
std::string lastWritten(const TestHost& host, const std::string& itemId) {
  std::string text;
  for (const WrittenItem& written : host.writtenItems()) {
    if (written.itemId == itemId) text = written.value.text();
  }
  return text;
}

size_t tracesContaining(const TestHost& host, const std::string& text) {
  size_t count = 0;
  for (const TraceRecord& record : host.traces()) {
    if (record.text.find(text) != std::string::npos) ++count;
  }
  return count;
}

// How long a reconnect can take once the server answers again: the attempt
// due within one reconnect period (5 s), plus a login time-out (5 s) if the
// attempt before it met the server half started.  60 s tells a connection
// that never comes back from a machine too busy to run the timer on time.
constexpr auto kServerBackBound = 60s;

class ManyTasks : public ::testing::Test {
 protected:
  void SetUp() override {
    TALVIK_REQUIRE_DATA_SOURCE(settings().sqlite);
    TALVIK_REQUIRE_DATA_SOURCE(settings().mariaDb);
    TALVIK_REQUIRE_DATA_SOURCE(settings().postgres);
  }
};

// Three tasks, each with a connection named Conn and a trigger of key 1
// whose action reads which server it is on.  Each task's handle runs its own
// trigger on its own connection, and a fourth task that declares Conn again
// (without triggers) changes nothing for them.
TEST_F(ManyTasks, SameNamesAndKeysInThreeTasksEachReadTheirOwnDatabase) {
  TestHost host;
  for (const char* item : {"Sqlite.Version", "Maria.Version", "Pg.Version"}) {
    host.defineItem(HostItem(item).value(Value::text("")));
  }
  ASSERT_EQ(host.initialize(), OCT_S_OK);
  struct TaskOf {
    uint32_t hostId;
    std::u16string dataSource;
    std::string statement;
    std::string item;
    std::string expected;
  };
  const std::vector<TaskOf> tasks = {
      {7, settings().sqlite, "SELECT 'sqlite ' || sqlite_version()", "Sqlite.Version", "sqlite "},
      {8, settings().mariaDb, "SELECT VERSION()", "Maria.Version", "MariaDB"},
      {9, settings().postgres, "SELECT version()", "Pg.Version", "PostgreSQL"},
  };
  std::vector<uint32_t> handles;
  for (const TaskOf& task : tasks) {
    Trigger trigger(1);
    trigger.line(sql2("Conn", "Read", task.statement, task.item));
    testhost::AddTaskResult added = host.addTask(task.hostId, lineFor("Conn", task.dataSource).line(), {trigger});
    ASSERT_EQ(added.status, OCT_S_OK);
    handles.push_back(added.handle);
  }
  // Declares Conn once more, on the first data source, with no trigger.
  ASSERT_EQ(host.addTask(10, lineFor("Conn", settings().sqlite).line()).status, OCT_S_OK);

  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < tasks.size(); ++i) {
      SCOPED_TRACE(tasks[i].item);
      host.clearRecords();
      EXPECT_EQ(host.fireTrigger(handles[i], 1), OCT_S_OK);
      const std::string value = lastWritten(host, tasks[i].item);
      EXPECT_NE(value.find(tasks[i].expected), std::string::npos) << value;
      for (size_t j = 0; j < tasks.size(); ++j) {
        if (j != i) {
          EXPECT_EQ(lastWritten(host, tasks[j].item), "") << "another task's trigger ran";
        }
      }
      EXPECT_EQ(tracesContaining(host, "Invalid timer associated to"), 0u);
    }
  }
  EXPECT_EQ(host.terminate(), OCT_S_OK);
}

// A firing with a handle whose task has no trigger of that key finds the
// key in another task (a host that fires with any handle and unique keys),
// and an action whose connection name its own task does not declare reads
// through the connection of that name that another task declared last.
TEST_F(ManyTasks, KeysAndNamesFallBackToOtherTasks) {
  TestHost host;
  host.defineItem(HostItem("Out").value(Value::text("")));
  ASSERT_EQ(host.initialize(), OCT_S_OK);
  ASSERT_EQ(host.addTask(7, lineFor("Shared", settings().sqlite).line()).status, OCT_S_OK);
  ASSERT_EQ(host.addTask(8, lineFor("Shared", settings().postgres).line()).status, OCT_S_OK);
  Trigger trigger(5);
  trigger.line(sql2("Shared", "Read", "SELECT version()", "Out"));
  const uint32_t handle = host.addTask(9, lineFor("Own", settings().sqlite).line(), {trigger}).handle;
  EXPECT_EQ(host.fireTrigger(handle + 100, 5), OCT_S_OK);
  EXPECT_NE(lastWritten(host, "Out").find("PostgreSQL"), std::string::npos) << lastWritten(host, "Out");
  EXPECT_EQ(host.terminate(), OCT_S_OK);
}

// OCTRemoveTask of one task stops its own connection's timer only: the
// other task's lost connection is still reconnected.
TEST_F(ManyTasks, RemovingATaskLeavesTheOthersSupervised) {
  TestHost host;
  host.defineItem(HostItem("A").value(Value::i4(0)));
  host.defineItem(HostItem("B").value(Value::i4(0)));
  ASSERT_EQ(host.initialize(), OCT_S_OK);
  Trigger first(1);
  first.line(sql2("Conn", "Read", "SELECT 1", "A"));
  Trigger second(1);
  second.line(sql2("Conn", "Read", "SELECT pg_backend_pid()", "B"));
  const uint32_t removed = host.addTask(7, lineFor("Conn", settings().postgres).line(), {first}).handle;
  const uint32_t kept = host.addTask(8, lineFor("Conn", settings().postgres).line(), {second}).handle;
  ASSERT_EQ(host.fireTrigger(kept, 1), OCT_S_OK);
  ASSERT_EQ(host.writtenItems().size(), 1u);
  const int32_t backend = host.writtenItems()[0].value.variant().u.lVal;

  ASSERT_EQ(host.removeTask(7), OCT_S_OK);
  // The removed task's connection is gone and its timer closed: a firing
  // finds it dead and arms nothing.
  host.clearRecords();
  EXPECT_EQ(host.fireTrigger(removed, 1), OCT_S_OK);
  EXPECT_EQ(tracesContaining(host, test::traceLine(published::kTraceWaitingForConnection, {"Conn"})), 1u);
  EXPECT_TRUE(host.writtenItems().empty());

  // The kept task's session is killed; its firing finds the link lost, the
  // next one arms the timer, and the reconnect comes.
  Connection killer = makeConnection(settings().postgres);
  ASSERT_EQ(killer.connect(), 1);
  ASSERT_TRUE(terminatePostgresBackend(killer, backend));
  host.clearRecords();
  EXPECT_EQ(host.fireTrigger(kept, 1), OCT_S_OK);
  EXPECT_EQ(tracesContaining(host, test::traceLine(published::kTraceConnectionLost, {"Conn"})), 1u)
      << host.traceDump();
  EXPECT_EQ(host.fireTrigger(kept, 1), OCT_S_OK);
  EXPECT_TRUE(
      host.waitForTraceText(test::traceLine(published::kTraceConnected, {u8(settings().postgres)}), kServerBackBound));
  host.clearRecords();
  EXPECT_EQ(host.fireTrigger(kept, 1), OCT_S_OK);
  ASSERT_EQ(host.writtenItems().size(), 1u);
  EXPECT_NE(host.writtenItems()[0].value.variant().u.lVal, backend) << "a new session";
  EXPECT_EQ(host.terminate(), OCT_S_OK);
}

// OCTRemoveTask while its task's reconnect attempt hangs on a server that
// accepts and never answers: another task's firings on a healthy
// connection go on meanwhile, each as fast as without the hanging attempt.
TEST_F(ManyTasks, RemovingATaskDuringAHangingConnectStallsNoFiring) {
  if (settings().silentServer.empty()) TALVIK_SKIP_OR_FAIL(settings().setupProblem);
  TestHost host;
  host.defineItem(HostItem("Quick").value(Value::i4(0)));
  host.defineItem(HostItem("Mute").value(Value::i4(0)));
  ASSERT_EQ(host.initialize(), OCT_S_OK);
  // Refused at once while nothing listens, so that adding the task does
  // not hang in its first connect.
  closeSilentPort();
  Trigger mute(1);
  mute.line(sql2("Mute", "Read", "SELECT 1", "Mute"));
  Trigger quick(1);
  quick.line(sql2("Quick", "Read", "SELECT 3", "Quick"));
  DbLine muteLine = lineFor("Mute", settings().silentServer);
  const uint32_t muteHandle = host.addTask(7, muteLine.line(), {mute}).handle;
  const uint32_t quickHandle = host.addTask(8, lineFor("Quick", settings().mariaDb).line(), {quick}).handle;
  ASSERT_TRUE(listenSilently());

  // The mute connection is found dead and its timer armed; its attempt
  // then hangs in the connect.
  EXPECT_EQ(host.fireTrigger(muteHandle, 1), OCT_S_OK);
  ASSERT_TRUE(host.waitForTraceText(test::traceLine(published::kTraceConnecting, {u8(settings().silentServer)}), 10s));

  std::thread removing([&] { host.removeTask(7); });
  // The removal has begun (it traces on entry) and now waits for the
  // hanging connect; 10 s is a removal that never started.
  ASSERT_TRUE(host.waitForTraceText(test::traceLine(published::kTraceRemoveTask), 10s));
  double slowest = 0;
  for (int i = 0; i < 5; ++i) {
    const Clock::time_point started = Clock::now();
    EXPECT_EQ(host.fireTrigger(quickHandle, 1), OCT_S_OK);
    slowest = std::max(slowest, std::chrono::duration<double>(Clock::now() - started).count());
  }
  // A stalled firing waits for the whole hanging connect (the login
  // time-out, 5 s); a healthy one takes milliseconds.  Half the time-out
  // tells the two apart with room for a busy machine.
  EXPECT_LT(slowest, Connection::kLoginTimeoutSeconds / 2.0);
  closeSilentPort();  // ends the hanging connect
  removing.join();
  EXPECT_EQ(host.terminate(), OCT_S_OK);
}

// A firing on a connection whose reconnect attempt hangs in its connect
// does not wait for the attempt: it finds the link not alive at once, is
// counted failed and leaves the attempt be.  A host whose firing threads
// waited on such a connect would fire nothing else meanwhile.
TEST_F(ManyTasks, AFiringDuringAHangingReconnectFindsTheLinkDownAtOnce) {
  if (settings().silentServer.empty()) TALVIK_SKIP_OR_FAIL(settings().setupProblem);
  TestHost host;
  host.defineItem(HostItem("Mute").value(Value::i4(0)));
  ASSERT_EQ(host.initialize(), OCT_S_OK);
  closeSilentPort();  // the first connect is refused at once
  Trigger mute(1);
  mute.line(sql2("Mute", "Read", "SELECT 1", "Mute"));
  const std::string source = u8(settings().silentServer);
  const uint32_t muteHandle = host.addTask(7, lineFor("Mute", settings().silentServer).line(), {mute}).handle;
  ASSERT_TRUE(listenSilently());

  EXPECT_EQ(host.fireTrigger(muteHandle, 1), OCT_S_OK);
  ASSERT_TRUE(host.waitForTraceText(test::traceLine(published::kTraceConnecting, {source}), 10s));
  // The attempt now waits for a greeting that never comes, until the login
  // time-out; it fails only when the port is closed below or the time-out
  // ends.  Had the firing waited for it, the failure would be traced first.
  const std::string failed = test::traceLine(published::kTraceConnectFailed, {source});
  const std::string notConnected = test::traceLine(published::kTraceNotConnected, {"Mute", "Read", "SELECT 1"});
  host.clearRecords();
  EXPECT_EQ(host.fireTrigger(muteHandle, 1), OCT_S_OK);
  const std::vector<std::string> during = host.traceTexts();
  EXPECT_EQ(std::count(during.begin(), during.end(), failed), 0) << host.traceDump();
  EXPECT_EQ(std::count(during.begin(), during.end(), notConnected), 1) << host.traceDump();
  EXPECT_EQ(host.counter("Mute", "Read", "SQLExecutedFailedTotal"), 2u);
  EXPECT_TRUE(host.writtenItems().empty());

  closeSilentPort();  // ends the hanging connect
  EXPECT_TRUE(host.waitForTraceText(failed, 10s));
  EXPECT_EQ(host.terminate(), OCT_S_OK);
}

// The server brought back when a test ends, whatever it did to it.
struct MariaDbBackAtEnd {
  ~MariaDbBackAtEnd() {
    mariaDbControl("start");
    waitForMariaDb();
  }
};

// A MariaDB server that is down when its task (with an INIT line) is added
// and starts later: the first successful reconnect runs the init statement,
// the task stays valid, and the next firing reads in the session the init
// statement set up.  The failed init at configuration time once
// invalidated the task for good.
TEST_F(ManyTasks, AServerDownAtStartRecoversWithItsInitStatement) {
  if (settings().mariaDbCtl.empty()) GTEST_SKIP() << "no TALVIK_MARIADB_CTL";
  TestHost host;
  host.defineItem(HostItem("Mode").value(Value::text("")));
  ASSERT_EQ(host.initialize(), OCT_S_OK);
  ASSERT_TRUE(mariaDbControl("kill"));
  MariaDbBackAtEnd serverBack;

  Trigger trigger(1);
  trigger.line(sql2("Maria", "Read", "SELECT @@session.time_zone", "Mode"));
  const std::string init = "INIT\tMaria\tSET time_zone = '+03:00'\n";
  const uint32_t handle = host.addTask(7, lineFor("Maria", settings().mariaDb).line() + init, {trigger}).handle;
  EXPECT_EQ(tracesContaining(host, "The task is invalidated"), 0u);
  // Found dead: the firing arms the reconnect, which keeps trying.
  ASSERT_EQ(host.fireTrigger(handle, 1), OCT_S_OK);
  EXPECT_EQ(lastWritten(host, "Mode"), "");

  // Returns once the server answers (the script's own bound is 60 s).
  ASSERT_TRUE(mariaDbControl("start"));
  const std::string executed = test::traceLine(published::kTraceInitExecuted, {"SET time_zone = '+03:00'"});
  ASSERT_TRUE(host.waitForTraceText(executed, kServerBackBound)) << host.traceDump();
  ASSERT_EQ(host.fireTrigger(handle, 1), OCT_S_OK);
  EXPECT_EQ(lastWritten(host, "Mode"), "+03:00") << host.traceDump();
  EXPECT_EQ(tracesContaining(host, executed), 1u);
  EXPECT_EQ(tracesContaining(host, "The task is invalidated"), 0u);
  EXPECT_EQ(host.terminate(), OCT_S_OK);
}

// The link goes between the connect and the init statement: the server is
// killed the moment the connect is traced, at configuration time or on a
// reconnect.  The statement did not fail by the server's refusal, so the
// task stays valid, the connection counts as not connected, and the
// statement runs again on the next connect, once the server is back.
TEST_F(ManyTasks, AnInitStatementThatLosesTheLinkRunsAgainAtTheNextConnect) {
  if (settings().mariaDbCtl.empty()) GTEST_SKIP() << "no TALVIK_MARIADB_CTL";
  const std::string dataSource = u8(settings().mariaDb);
  struct Case {
    const char* name;
    bool downAtStart;        // the server is down when the task is added
    std::string connectLine;  // the connect after which the server goes
  };
  const Case cases[] = {
      {"at configuration", false, test::traceLine(published::kTraceTaskConnected, {dataSource})},
      {"on the first reconnect of a server down at start", true,
       test::traceLine(published::kTraceConnected, {dataSource})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MariaDbBackAtEnd serverBack;
    TestHost host;
    host.defineItem(HostItem("Mode").value(Value::text("")));
    ASSERT_EQ(host.initialize(), OCT_S_OK);
    if (c.downAtStart) {
      ASSERT_TRUE(mariaDbControl("kill"));
    }
    std::atomic<bool> killed{false};
    host.setTraceHook([&](const TraceRecord& r) {
      // On the thread that connected, before it runs the init statement.
      if (r.text == c.connectLine && !killed.exchange(true)) mariaDbControl("kill");
    });

    Trigger trigger(1);
    trigger.line(sql2("Maria", "Read", "SELECT @@session.time_zone", "Mode"));
    const std::string init = "INIT\tMaria\tSET time_zone = '+03:00'\n";
    const uint32_t handle = host.addTask(7, lineFor("Maria", settings().mariaDb).line() + init, {trigger}).handle;
    if (c.downAtStart) {
      // The firing arms the reconnect; its first connect after the server
      // is back is the one the hook answers.
      ASSERT_EQ(host.fireTrigger(handle, 1), OCT_S_OK);
      ASSERT_TRUE(mariaDbControl("start"));
      const std::string failed = test::traceLine(published::kTraceInitFailed, {"SET time_zone = '+03:00'"});
      ASSERT_TRUE(host.waitForTraceText(failed, kServerBackBound)) << host.traceDump();
    }
    ASSERT_TRUE(killed.load()) << host.traceDump();
    // On a reconnect the status follows the failure's trace lines on the
    // timer's thread, within microseconds; 10 s is a status never sent.
    EXPECT_TRUE(test::waitUntil(
        [&] {
          const std::vector<testhost::ConnectionStatus> statuses = host.connectionStatuses();
          return !statuses.empty() && statuses.back().connected == 0;
        },
        10s))
        << host.traceDump();
    EXPECT_EQ(tracesContaining(host, "The task is invalidated"), 0u) << host.traceDump();

    ASSERT_TRUE(mariaDbControl("start"));
    // Not connected: the firing arms the reconnect, which runs the statement.
    ASSERT_EQ(host.fireTrigger(handle, 1), OCT_S_OK);
    const std::string executed = test::traceLine(published::kTraceInitExecuted, {"SET time_zone = '+03:00'"});
    ASSERT_TRUE(host.waitForTraceText(executed, kServerBackBound)) << host.traceDump();
    ASSERT_EQ(host.fireTrigger(handle, 1), OCT_S_OK);
    EXPECT_EQ(lastWritten(host, "Mode"), "+03:00") << host.traceDump();
    EXPECT_EQ(tracesContaining(host, "The task is invalidated"), 0u);
    EXPECT_EQ(host.terminate(), OCT_S_OK);
  }
}

// A kept init statement that the server refuses on the first live
// connection costs the task, as a refused init at configuration time does;
// a lost link is no refusal (above).
TEST_F(ManyTasks, AKeptInitStatementTheServerRefusesInvalidatesTheTask) {
  if (settings().mariaDbCtl.empty()) GTEST_SKIP() << "no TALVIK_MARIADB_CTL";
  TestHost host;
  host.defineItem(HostItem("Mode").value(Value::text("")));
  ASSERT_EQ(host.initialize(), OCT_S_OK);
  ASSERT_TRUE(mariaDbControl("kill"));
  MariaDbBackAtEnd serverBack;
  Trigger trigger(1);
  trigger.line(sql2("Maria", "Read", "SELECT @@session.time_zone", "Mode"));
  const std::string init = "INIT\tMaria\tSET no_such_variable = 1\n";
  const uint32_t handle = host.addTask(7, lineFor("Maria", settings().mariaDb).line() + init, {trigger}).handle;
  ASSERT_EQ(host.fireTrigger(handle, 1), OCT_S_OK);
  ASSERT_TRUE(mariaDbControl("start"));
  const std::string invalidated =
      test::traceLine(published::kTraceInitFailedTaskInvalidated, {"SET no_such_variable = 1"});
  EXPECT_TRUE(host.waitForTraceText(invalidated, kServerBackBound)) << host.traceDump();
  EXPECT_EQ(host.terminate(), OCT_S_OK);
}

// A PostgreSQL server restarted under a live connection: the first firing
// after it reports the lost link (psqlODBC says it by SQLSTATE 08S01, with
// a native error that is not on the list of lost-link errors), not a bad
// statement.
TEST_F(ManyTasks, APostgresRestartIsALostLinkAtTheFirstFiring) {
  const char* ctl = std::getenv("TALVIK_POSTGRES_CTL");
  if (ctl == nullptr || *ctl == 0) GTEST_SKIP() << "no TALVIK_POSTGRES_CTL";
  TestHost host;
  host.defineItem(HostItem("A").value(Value::i4(0)));
  ASSERT_EQ(host.initialize(), OCT_S_OK);
  Trigger trigger(1);
  trigger.line(sql2("Pg", "Read", "SELECT 1", "A"));
  const uint32_t handle = host.addTask(7, lineFor("Pg", settings().postgres).line(), {trigger}).handle;
  ASSERT_EQ(host.fireTrigger(handle, 1), OCT_S_OK);
  ASSERT_EQ(host.writtenItems().size(), 1u);

  ASSERT_EQ(std::system((std::string(ctl) + " restart >/dev/null 2>&1").c_str()), 0);
  host.clearRecords();
  EXPECT_EQ(host.fireTrigger(handle, 1), OCT_S_OK);
  EXPECT_EQ(tracesContaining(host, test::traceLine(published::kTraceConnectionLost, {"Pg"})), 1u)
      << host.traceDump();
  EXPECT_EQ(tracesContaining(host, "Could not execute statement: \""), 0u);
  EXPECT_EQ(host.counter("Pg", "Read", "ItemsWrittenFailedTotal").value_or(0), 0u);
  EXPECT_EQ(host.terminate(), OCT_S_OK);
}

}  // namespace
}  // namespace talvik::testing
