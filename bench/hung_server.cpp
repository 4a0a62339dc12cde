// hung_server - what a database server that stops answering in the middle
// of a statement holds up, measured on the built plug-in through the test
// host, and printed.
//
//   hung_server <data source> <postgres|mariadb> [stop seconds (30)] [statement]
//
// Task 1 has the connection Hung (the data source given) and Lite1 (SQLite),
// task 2 Lite2 (SQLite), task 3 Lite3 (SQLite, no trigger).  A firing on
// Hung runs the statement (default "SELECT 7 FROM pg_sleep(0.5)" or
// "SELECT 7 FROM (SELECT SLEEP(0.5)) s"); 100 ms after it started, every
// process of the server (from TALVIK_RUN_DIR/servers/<server>) is stopped
// with SIGSTOP for the stop seconds.  Meanwhile, once a second, a firing of
// task 2 on Lite2 and one of task 1 on Lite1 are timed, and after 5 s
// OCTRemoveTask of task 3.  Then SIGCONT: how long the hung firing took,
// how long after SIGCONT a firing on Hung reads again (the connection's
// own reconnect, without host action), and how long OCTTerminate takes.
//
// Needs the test servers and their environment (scripts/db/start.sh,
// scripts/db/env.sh).  Only the processes of this worktree's own servers are
// stopped.
#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bench_settings.h"
#include "database/helper.h"
#include "platform/utf.h"
#include "support/server_processes.h"
#include "testhost/test_host.h"

namespace {

using bench::dbLine;
using bench::env;

using Clock = std::chrono::steady_clock;
using talvik::testhost::HostItem;
using talvik::testhost::TestHost;
using talvik::testhost::Trigger;
using talvik::testhost::Value;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A DBR line with the test user and its password in the stored form.
std::string sql2(const std::string& connection, const std::string& statement, const std::string& item) {
  return "SQL2\t\t" + connection + "\tRead\t0\t" + statement + "\t" + item;
}

size_t writesOf(const TestHost& host, const std::string& item) {
  size_t n = 0;
  for (const auto& w : host.writtenItems()) n += w.itemId == item ? 1 : 0;
  return n;
}

struct Figures {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  double max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
  double median() const {
    if (values.empty()) return 0;
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: hung_server <data source> <postgres|mariadb> [stop seconds] [statement]\n");
    return 2;
  }
  const std::string dataSource = argv[1];
  const std::string server = argv[2];
  const int stopSeconds = argc > 3 ? std::atoi(argv[3]) : 30;
  const std::string statement = argc > 4 ? argv[4]
                                : server == "postgres" ? "SELECT 7 FROM pg_sleep(0.5)"
                                                       : "SELECT 7 FROM (SELECT SLEEP(0.5)) s";
  const std::string sqlite = env("TALVIK_DSN_SQLITE", "TalvikSQLite");

  TestHost host;
  for (const char* id : {"P", "S1", "S2"}) host.defineItem(HostItem(id).value(Value::i4(0)));
  Trigger hung(1);
  hung.line(sql2("Hung", statement, "P"));
  Trigger sameTask(2);
  sameTask.line(sql2("Lite1", "SELECT 11", "S1"));
  Trigger otherTask(3);
  otherTask.line(sql2("Lite2", "SELECT 22", "S2"));
  host.initialize();
  const uint32_t task1 = host.addTask(1, dbLine("Hung", dataSource) + dbLine("Lite1", sqlite), {hung, sameTask}).handle;
  const uint32_t task2 = host.addTask(2, dbLine("Lite2", sqlite), {otherTask}).handle;
  host.addTask(3, dbLine("Lite3", sqlite));
  if (host.fireTrigger(task1, 1) != OCT_S_OK || host.item("P")->current != Value::i4(7)) {
    std::fprintf(stderr, "hung_server: %s does not read (check the data source and the password)\n",
                 dataSource.c_str());
    return 1;
  }

  const size_t pWritesBefore = writesOf(host, "P");
  const auto hungStart = Clock::now();
  std::atomic<double> hungEndedMs{-1};
  std::future<int32_t> hanging = std::async(std::launch::async, [&] {
    const int32_t answer = host.fireTrigger(task1, 1);
    hungEndedMs = msSince(hungStart);
    return answer;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::vector<pid_t> pids = talvik::test::serverProcesses(server);
  for (pid_t pid : pids) kill(pid, SIGSTOP);
  const auto stopped = Clock::now();

  Figures otherTaskMs;
  Figures sameTaskMs;
  int failures = 0;
  double removeMs = -1;
  const size_t s1Before = writesOf(host, "S1");
  const size_t s2Before = writesOf(host, "S2");
  for (int second = 0; second < stopSeconds; ++second) {
    auto t = Clock::now();
    failures += host.fireTrigger(task2, 3) == OCT_S_OK ? 0 : 1;
    otherTaskMs.add(msSince(t));
    t = Clock::now();
    failures += host.fireTrigger(task1, 2) == OCT_S_OK ? 0 : 1;
    sameTaskMs.add(msSince(t));
    if (second == 5) {
      t = Clock::now();
      host.removeTask(3);
      removeMs = msSince(t);
    }
    std::this_thread::sleep_until(stopped + std::chrono::seconds(second + 1));
  }
  const size_t s1Written = writesOf(host, "S1") - s1Before;
  const size_t s2Written = writesOf(host, "S2") - s2Before;
  const double resumedAtMs = msSince(hungStart);
  for (pid_t pid : pids) kill(pid, SIGCONT);
  const auto resumed = Clock::now();
  const int32_t hungResult = hanging.get();
  const double hungMs = hungEndedMs.load();
  const bool hungRead = writesOf(host, "P") > pWritesBefore;

  // Reads again without host action: fire until the item gets a fresh row.
  double readsAgainMs = -1;
  const size_t writesBefore = host.writtenItems().size();
  while (msSince(resumed) < 60000) {
    if (host.fireTrigger(task1, 1) == OCT_S_OK && host.writtenItems().size() > writesBefore) {
      readsAgainMs = msSince(resumed);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const auto t = Clock::now();
  host.terminate();
  const double terminateMs = msSince(t);

  std::printf("server %s, data source %s, stopped %d s (%zu processes) during \"%s\"\n", server.c_str(),
              dataSource.c_str(), stopSeconds, pids.size(), statement.c_str());
  std::printf("  firing of another task on SQLite:          median %.2f ms, max %.2f ms (%zu firings)\n",
              otherTaskMs.median(), otherTaskMs.max(), otherTaskMs.values.size());
  std::printf("  firing of the same task on another conn.:  median %.2f ms, max %.2f ms (%zu firings)\n",
              sameTaskMs.median(), sameTaskMs.max(), sameTaskMs.values.size());
  std::printf("  failed firings among them:                 %d; rows written: %zu and %zu\n", failures, s2Written,
              s1Written);
  std::printf("  OCTRemoveTask of an unrelated task:        %.2f ms\n", removeMs);
  std::printf("  hung firing took                           %.2f s, %s (SIGCONT at %.2f s; answer %d)\n",
              hungMs / 1000, hungRead ? "read its row" : "failed", resumedAtMs / 1000, hungResult);
  std::printf("  the connection read again                  %.1f s after SIGCONT\n", readsAgainMs / 1000);
  std::printf("  OCTTerminate                               %.2f ms\n", terminateMs);
  return 0;
}
