// Connection supervision on the real servers: the plug-in's core linked into
// this program, reporting to a test host, supervises a MariaDB connection
// whose server is killed (SIGKILL) and started again, while a PostgreSQL
// connection stays healthy.  Until actions arm timers of their own, the
// test arms a connection's timer as an action that finds it dead would.
//
// The attempt intervals and the time to reconnect are printed; they are
// checked only against bounds that load cannot break (a timer never fires
// early) or generous ones.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "boundary/task_registry.h"
#include "config/config_db_parser.h"
#include "database/config_line_support.h"
#include "database/connection.h"
#include "support/database_support.h"
#include "database/odbc_result.h"
#include "database/statement.h"
#include "execution/connection_manager.h"
#include "execution/manager_instance.h"
#include "hostlink/task_table.h"
#include "support/process_threads.h"
#include "support/published_lines.h"
#include "support/wait_until.h"
#include "toolkit/gw_cmn_ref.h"
#include "toolkit/timer.h"

namespace talvik::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testhost::TestHost;
using testhost::TraceRecord;

// Every trace line with the moment it arrived.
class TimedTraces {
 public:
  explicit TimedTraces(TestHost& host) {
    host.setTraceHook([this](const TraceRecord& r) {
      std::lock_guard<std::mutex> guard(mutex_);
      lines_.push_back({Clock::now(), r});
    });
  }
  struct Line {
    Clock::time_point at;
    TraceRecord record;
  };
  std::vector<Line> lines() {
    std::lock_guard<std::mutex> guard(mutex_);
    return lines_;
  }
  std::vector<Line> withText(const std::string& text) {
    std::vector<Line> out;
    for (const Line& l : lines()) {
      if (l.record.text == text) out.push_back(l);
    }
    return out;
  }
  bool waitFor(const std::string& text, size_t count, milliseconds patience) {
    return test::waitUntil([&] { return withText(text).size() >= count; }, patience);
  }

 private:
  std::mutex mutex_;
  std::vector<Line> lines_;
};

double msBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

using test::threadCount;

// Starts the MariaDB server again at the end, whatever the outcome.
class ServerBack {
 public:
  ~ServerBack() {
    if (mariaDbControl("start")) waitForMariaDb();
  }
};

TEST(Supervision, ReconnectsAKilledServerEveryPeriodWhileAHealthyConnectionWorksOn) {
  TALVIK_REQUIRE_DATA_SOURCE(settings().mariaDb);
  TALVIK_REQUIRE_DATA_SOURCE(settings().postgres);
  if (settings().mariaDbCtl.empty()) TALVIK_SKIP_OR_FAIL("TALVIK_MARIADB_CTL is not set (source scripts/db/env.sh)");
  if (settings().mariaDbLower.empty()) TALVIK_SKIP_OR_FAIL(settings().setupProblem);

  const std::string maria = u8(settings().mariaDb);
  const std::string bare = u8(settings().mariaDbLower);  // the same server, no init statement
  const std::string postgres = u8(settings().postgres);
  const std::string init = "SET @talvik_supervised = 42";

  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  TimedTraces traces(host);
  CoreOnHost core(host);
  // The connections belong to host task 1 in slot 0, as OCTAddTask would
  // leave them, so that removing that task ends their supervision.
  taskTable[0] = 1;
  struct SlotBack {
    ~SlotBack() { taskTable[0] = 0; }
  } slotBack;
  {
    ParsingTaskScope scope(1);
    core.parse(lineFor("Maria", settings().mariaDb).line() + "INIT\tMaria\t" + init + "\n" +
               lineFor("Bare", settings().mariaDbLower).line() + lineFor("Pg", settings().postgres).line());
  }
  Held<ConfigDbTask> mariaTask(core.task("Maria"));
  Held<ConfigDbTask> bareTask(core.task("Bare"));
  Held<ConfigDbTask> pgTask(core.task("Pg"));
  ASSERT_TRUE(mariaTask && bareTask && pgTask);
  Connection* pgConnection = pgTask->getConnection();
  ASSERT_EQ(pgConnection->isAlive(), 1);

  ConnectionManager* manager = getConnectionManager();
  GWCmnRef<Timer> mariaTimer = GWCmnRef<Timer>::adopt(manager->findTimer(mariaTask.get()));
  GWCmnRef<Timer> bareTimer = GWCmnRef<Timer>::adopt(manager->findTimer(bareTask.get()));
  GWCmnRef<Timer> pgTimer = GWCmnRef<Timer>::adopt(manager->findTimer(pgTask.get()));
  ASSERT_TRUE(mariaTimer && bareTimer && pgTimer);

  const std::string connecting = test::traceLine(published::kTraceConnecting, {maria});
  const std::string failed = test::traceLine(published::kTraceConnectFailed, {maria});
  const std::string connected = test::traceLine(published::kTraceConnected, {maria});
  std::vector<double> pgStatementsDuringOutage;
  double upToConnected = 0;
  {
    ServerBack serverBack;
    ASSERT_TRUE(mariaDbControl("kill"));
    // What an action that finds the connections dead does.
    ASSERT_NE(mariaTimer->start(ConnectionManager::kReconnectPeriodMs), 0);
    ASSERT_NE(bareTimer->start(ConnectionManager::kReconnectPeriodMs), 0);
    // A firing on a healthy link only disarms its timer.
    ASSERT_NE(pgTimer->start(ConnectionManager::kReconnectPeriodMs), 0);

    ASSERT_TRUE(traces.waitFor(failed, 2, milliseconds(30000)));
    for (int i = 0; i < 3; ++i) {
      Statement statement(*pgConnection);
      EXPECT_EQ(statement.execute(u"SELECT 1"), kExecuteSucceeded) << u8(statement.getLastErrorText());
    }
    EXPECT_EQ(pgConnection->isAlive(), 1);

    std::thread starting([] { mariaDbControl("start"); });
    Clock::time_point up;
    // The start script gives the server 60 s to answer; past that it has
    // failed, not been slow.
    const bool answered = test::waitUntil(
        [&] {
          Connection probe = makeConnection(settings().mariaDb);
          if (probe.connect() != 1) return false;
          up = Clock::now();
          probe.disconnect();
          return true;
        },
        milliseconds(60000));
    starting.join();
    ASSERT_TRUE(answered);
    ASSERT_TRUE(traces.waitFor(connected, 1, milliseconds(30000)));
    upToConnected = msBetween(up, traces.withText(connected).front().at);
    ASSERT_TRUE(traces.waitFor(test::traceLine(published::kTraceConnected, {bare}), 1, milliseconds(30000)));
  }

  // Each attempt writes its three lines, a reconnect period after the one
  // before: never sooner (a timer that fired early is a fault whatever the
  // load).  How much later depends on the machine, so the intervals and the
  // time to the reconnect are printed, not held to a bound; the waits above
  // bound them.
  const std::vector<TimedTraces::Line> attempts = traces.withText(connecting);
  ASSERT_GE(attempts.size(), 3u);
  std::printf("reconnect attempts on %s:", maria.c_str());
  for (size_t i = 1; i < attempts.size(); ++i) {
    const double interval = msBetween(attempts[i - 1].at, attempts[i].at);
    std::printf(" %.0f ms", interval);
    // 200 ms below the period: the two clocks read at slightly different
    // moments (the timer's and the trace line's).
    EXPECT_GE(interval, ConnectionManager::kReconnectPeriodMs - 200.0);
  }
  std::printf("; connected %.0f ms after the server accepted connections\n", upToConnected);
  RecordProperty("reconnected_after_ms", static_cast<int>(upToConnected));

  // Every attempt but the last failed.  The two connections to the killed
  // server try on threads of their own, so their lines may interleave.
  const std::vector<TimedTraces::Line> all = traces.lines();
  size_t failures = 0;
  for (const TimedTraces::Line& line : all) {
    if (line.record.text == connecting) {
      EXPECT_EQ(line.record.level, 2u);
    }
    if (line.record.text != failed) continue;
    ++failures;
    EXPECT_EQ(line.record.level, 0u);
  }
  EXPECT_EQ(failures, attempts.size() - 1);
  size_t nativeErrors = 0;
  for (const TimedTraces::Line& line : all) {
    if (line.record.text.rfind(test::traceLine(published::kTraceConnectNativeError), 0) == 0 && line.record.level == 0)
      ++nativeErrors;
  }
  EXPECT_GE(nativeErrors, failures);

  // The init statement ran again, on the new session; the connection
  // without one writes neither init line.
  EXPECT_TRUE(hasTrace(host, 2, test::traceLine(published::kTraceInitExecuted, {init})));
  EXPECT_EQ(queryNumber(*mariaTask->getConnection(), u"SELECT @talvik_supervised"), 42);
  EXPECT_FALSE(anyTraceContains(host, "Init string could not be executed"));
  EXPECT_EQ(countTrace(host, test::traceLine(published::kTraceInitExecuted, {init})), 1u);
  EXPECT_EQ(mariaTimer->isRunning(), 0);
  EXPECT_EQ(bareTimer->isRunning(), 0);

  // The healthy connection was left alone.
  EXPECT_TRUE(hasTrace(host, 2, test::traceLine(published::kTraceConnectionAlive, {postgres})));
  EXPECT_FALSE(anyTraceContains(host, test::traceLine(published::kTraceConnecting, {postgres})));
  EXPECT_EQ(pgTimer->isRunning(), 0);

  // After OCTRemoveTask of the task that declared them nothing reconnects:
  // the timers are closed, their workers gone and the connections closed.
  const size_t threadsBefore = threadCount();
  removeTask(1);
  // A closed timer's worker ends within milliseconds; 10 s is a worker
  // that never ends.
  EXPECT_TRUE(test::waitUntil([&] { return threadCount() < threadsBefore; }, milliseconds(10000)));
  EXPECT_EQ(mariaTask->getConnection()->isAlive(), 0);
  EXPECT_EQ(pgConnection->isAlive(), 0);
  EXPECT_EQ(mariaTimer->start(ConnectionManager::kReconnectPeriodMs), 0);
  // A timer that were still armed would attempt within one period; no
  // attempt within it and half a second more.  (A machine too slow to run
  // it in time can only hide a fault here, never fail a sound build.)
  const size_t attemptsBefore = traces.withText(connecting).size();
  EXPECT_FALSE(traces.waitFor(connecting, attemptsBefore + 1, milliseconds(ConnectionManager::kReconnectPeriodMs + 500)));
}

}  // namespace
}  // namespace talvik::testing
