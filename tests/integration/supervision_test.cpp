// The connection timers as a host sees them, without a database server: the
// manager that the first trigger record makes gives each connection that
// the tasks parsed so far have one timer (with its trace lines) on a worker
// thread of its own, and every task added later has its connections
// supervised too; OCTRemoveTask ends its own task's threads, and the last
// OCTTerminate the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/process_threads.h"
#include "support/published_lines.h"
#include "support/wait_until.h"
#include "testhost/test_host.h"

namespace talvik::testhost {
namespace {

using namespace std::chrono_literals;

const std::string kManager = "Talvik - ConnectionManager: ";
// How an object names itself in a trace line: its kind and address, and
// for the manager its own name.
const char* const kObjectId = "\\[OTH\\|[0-9A-F]{8,}\\|\\]";
const char* const kManagerId = "\\[OTH\\|[0-9A-F]{8,}\\| ConnectionManager\\]";

using test::threadCount;
using test::threadsBeforeTimers;

// A worker thread starts or ends within milliseconds of its timer's making
// or closing; 10 s is one that never does.
bool eventually(const std::function<bool()>& condition) { return test::waitUntil(condition, 10s); }

// A DBR line whose data source does not exist: the task keeps a connection
// that is not connected.
std::string dbLine(const std::string& name, const std::string& dataSource, const std::string& type = "ODBC DSN",
                   const std::string& enabled = "TRUE") {
  return "DBR\t" +
         tabbed({name, type, "dbhost:3306", dataSource, "user", "", ";", "", "YYYY-mm-dd HH:MM:SS", "utc", enabled}) +
         "\n";
}

std::vector<TraceRecord> managerLines(const TestHost& host) {
  std::vector<TraceRecord> out;
  for (const TraceRecord& r : host.traces()) {
    if (r.text.rfind(kManager, 0) == 0) out.push_back(r);
  }
  return out;
}

// The data source of an "associated timer" line, or empty.
std::string associatedSource(const TraceRecord& r) {
  static const std::regex line(test::traceLinePattern(published::kTraceTimerAssociated, {"(.*)", kObjectId}));
  std::smatch match;
  return std::regex_match(r.text, match, line) ? match[1].str() : std::string();
}

TEST(Supervision, EveryConnectionGetsATimerOfItsOwnWhicheverTaskBroughtIt) {
  const size_t baseline = threadsBeforeTimers();
  TestHost host;
  ASSERT_EQ(host.initialize(), OCT_S_OK);
  // Two connections; a disabled task has none, and neither has a task whose
  // type is not a data source (traced as an invalid connection).
  host.addTask(1,
               dbLine("Conn1", "TalvikNoSuchSourceA") + dbLine("Conn2", "TalvikNoSuchSourceB") +
                   dbLine("Off", "TalvikNoSuchSourceC", "ODBC DSN", "FALSE") +
                   dbLine("NoDsn", "TalvikNoSuchSourceD", "ODBC"),
               {Trigger(1)});

  const std::vector<TraceRecord> lines = managerLines(host);
  ASSERT_EQ(lines.size(), 4u) << host.traceDump();
  EXPECT_EQ(lines[0].text, test::traceLine(published::kTraceManagerTimerCreated));
  std::vector<std::string> sources = {associatedSource(lines[1]), associatedSource(lines[2])};
  std::sort(sources.begin(), sources.end());
  EXPECT_EQ(sources, (std::vector<std::string>{"TalvikNoSuchSourceA", "TalvikNoSuchSourceB"}));
  EXPECT_TRUE(std::regex_match(lines[3].text,
                               std::regex(test::traceLinePattern(published::kTraceManagerCreated, {kManagerId}))))
      << lines[3].text;
  for (const TraceRecord& r : lines) {
    EXPECT_EQ(r.context, 0u);
    EXPECT_EQ(r.level, 3u);
  }
  size_t invalid = 0;
  for (const TraceRecord& r : host.traces()) {
    if (r.text == test::traceLine(published::kTraceConnectionRequestInvalid) && r.level == 0) ++invalid;
  }
  EXPECT_EQ(invalid, 1u);
  // The idle timers share one worker; an attempt gets a thread of its own
  // only while it runs (a connect that hangs holds up no other's attempts).
  EXPECT_EQ(threadCount(), baseline + 1);

  // A task added after the manager was made is supervised as well, with or
  // without triggers of its own.
  host.clearRecords();
  host.addTask(2, dbLine("Conn3", "TalvikNoSuchSourceE"), {Trigger(2)});
  host.addTask(3, dbLine("Conn4", "TalvikNoSuchSourceF"), {});
  const std::vector<TraceRecord> later = managerLines(host);
  ASSERT_EQ(later.size(), 2u) << host.traceDump();
  EXPECT_EQ(associatedSource(later[0]), "TalvikNoSuchSourceE");
  EXPECT_EQ(associatedSource(later[1]), "TalvikNoSuchSourceF");
  EXPECT_EQ(threadCount(), baseline + 1);

  // OCTRemoveTask ends the supervision of its own task's connections only:
  // the worker stays for the timers of the two later tasks.
  host.removeTask(1);
  EXPECT_EQ(threadCount(), baseline + 1);
  host.clearRecords();
  EXPECT_EQ(host.terminate(), OCT_S_OK);
  const std::vector<TraceRecord> end = managerLines(host);
  ASSERT_EQ(end.size(), 1u);
  EXPECT_TRUE(std::regex_match(end[0].text,
                               std::regex(test::traceLinePattern(published::kTraceManagerDestroyed, {kManagerId}))))
      << end[0].text;
}

// Within one task a later DBR line of the same name (here in a trigger's
// action text) replaces the earlier connection: its timer is closed, and
// with it its worker.  The same name in another task replaces nothing.
TEST(Supervision, AConnectionReplacedWithinItsTaskLosesItsTimer) {
  const size_t baseline = threadsBeforeTimers();
  TestHost host;
  ASSERT_EQ(host.initialize(), OCT_S_OK);
  Trigger redeclaring(2);
  redeclaring.actions(dbLine("Conn1", "TalvikNoSuchSourceB"));
  host.addTask(1, dbLine("Conn1", "TalvikNoSuchSourceA"), {Trigger(1), redeclaring});
  const std::vector<std::string> texts = host.traceTexts();
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const std::string& t) {
                            return t.rfind(test::traceLine(published::kTraceTimerReplaced, {"Conn1"}) + "[OTH|", 0) ==
                                   0;
                          }),
            1)
      << ::testing::PrintToString(texts);
  EXPECT_TRUE(eventually([&] { return threadCount() == baseline + 1; })) << threadCount();

  // The new task's timer joins the shared worker.
  host.addTask(2, dbLine("Conn1", "TalvikNoSuchSourceC"), {Trigger(1)});
  EXPECT_EQ(threadCount(), baseline + 1);
  EXPECT_EQ(host.terminate(), OCT_S_OK);
}

// The last OCTTerminate ends the timer threads; after a new OCTInitialize a
// new manager supervises the connections of the new tasks.
TEST(Supervision, LastTerminateEndsTheWorkersAndANewStartMakesThemAgain) {
  const size_t baseline = threadsBeforeTimers();
  TestHost host;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(host.initialize(), OCT_S_OK);
    ASSERT_EQ(host.initialize(), OCT_S_OK);
    host.addTask(1, dbLine("Conn1", "TalvikNoSuchSourceA"), {Trigger(1)});
    EXPECT_EQ(threadCount(), baseline + 1);
    EXPECT_EQ(host.terminate(), OCT_S_OK);  // not the last: the timers stay
    EXPECT_EQ(threadCount(), baseline + 1);
    EXPECT_EQ(host.terminate(), OCT_S_OK);
    EXPECT_TRUE(eventually([&] { return threadCount() == baseline; })) << threadCount();
  }
}

}  // namespace
}  // namespace talvik::testhost
