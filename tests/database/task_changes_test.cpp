// Firings beside changes of the task set and beside a server that stops
// answering: eight threads fire while another adds and removes tasks whose
// triggers share the firing key, and firings on healthy connections go on
// while a statement on a stopped server waits for it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "database/config_line_support.h"
#include "support/database_support.h"
#include "support/server_processes.h"
#include "support/wait_until.h"

namespace talvik::testing {
namespace {

using namespace std::chrono_literals;
using testhost::Fire;
using testhost::HostItem;
using testhost::TestHost;
using testhost::Trigger;
using testhost::Value;
using testhost::WrittenItem;

constexpr uint32_t kKey = 1;
constexpr int kThreads = 8;

std::string sql2(const std::string& connection, const std::string& action, const std::string& statement,
                 const std::string& items) {
  return testhost::tabbed({"SQL2", "", connection, action, "0", statement, items});
}

TEST(TaskChanges, FiringsOfOneKeyAreNeitherLostNorMisroutedWhileTasksComeAndGo) {
  const std::u16string& dsn = settings().sqlite;
  TALVIK_REQUIRE_DATA_SOURCE(dsn);

  TestHost host;
  for (int k = 0; k < kThreads; ++k) host.defineItem(HostItem("In" + std::to_string(k)).value(Value::i4(k + 1)));
  for (const char* id : {"A", "B", "C"}) host.defineItem(HostItem(id).value(Value::i4(0)));
  const std::string placeholder = "#%-ItemValue%Changed-%#";
  host.answerPlaceholderWithChangedItem(placeholder);

  DbLine reading = lineFor("Conn1", dsn);
  Trigger trigger(kKey);
  trigger.line(sql2("Conn1", "Read", "SELECT " + placeholder + ", " + placeholder + " * 10", "A,B"));
  ASSERT_EQ(host.initialize(), OCT_S_OK);
  const uint32_t handle = host.addTask(7, reading.line(), {trigger}).handle;

  std::atomic<bool> terminating{false};
  std::vector<int> ran(kThreads, 0);
  std::vector<int> endedBeforeTerminate(kThreads, 0);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([&, k] {
      Fire fire;
      fire.changedItems = {"In" + std::to_string(k)};
      for (;;) {
        if (host.fireTrigger(handle, kKey, fire) != OCT_S_OK) {
          if (!terminating.load()) ++endedBeforeTerminate[k];
          break;
        }
        ++ran[k];
      }
    });
  }

  // Each added task declares a connection and a trigger of the same key
  // whose action writes C: a firing of task 7 that found it would be
  // misrouted.  Half are removed again at once.  OCTTerminate comes while
  // tasks are still added and removed.
  std::atomic<uint32_t> changes{0};
  std::thread changer([&] {
    for (uint32_t i = 0; i < 40; ++i) {
      const std::string name = "Extra" + std::to_string(i);
      Trigger sameKey(kKey);
      sameKey.line(sql2(name, "Other", "SELECT -1", "C"));
      Trigger ownKey(1000 + i);
      ownKey.line(sql2(name, "Own", "SELECT -2", "C"));
      host.addTask(100 + i, lineFor(name, dsn).line(), {sameKey, ownKey});
      if (i % 2 == 0) host.removeTask(100 + i);
      ++changes;
    }
  });
  // An add and a removal take milliseconds; 60 s tells a stuck changer
  // from a slow machine.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (changes.load() < 20 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_GE(changes.load(), 20u);
  terminating = true;
  EXPECT_EQ(host.terminate(), OCT_S_OK);
  changer.join();
  for (std::thread& t : threads) t.join();

  const std::vector<std::string> texts = host.traceTexts();
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const std::string& t) { return t.rfind("executeActions: Invalid trigger key", 0) == 0; }),
            0);
  std::map<int32_t, int> writes;
  const std::vector<WrittenItem> out = host.writtenItems();
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_NE(out[i].itemId, "C") << "a firing of task 7 ran another task's action";
    if (out[i].itemId != "A") continue;
    ASSERT_LT(i + 1, out.size());
    ASSERT_EQ(out[i + 1].itemId, "B");
    const int32_t k = out[i].value.variant().u.lVal;
    EXPECT_EQ(out[i + 1].value, Value::i4(k * 10)) << "write " << i;
    ++writes[k];
  }
  int total = 0;
  for (int k = 0; k < kThreads; ++k) {
    EXPECT_EQ(endedBeforeTerminate[k], 0) << "thread " << k << " had a firing refused before OCTTerminate";
    EXPECT_GT(ran[k], 0) << "thread " << k;
    EXPECT_EQ(writes[k + 1], ran[k]) << "thread " << k;
    total += ran[k];
  }
  EXPECT_EQ(host.counter("Conn1", "Read", "SQLExecutedTotal"), static_cast<uint32_t>(total));
  EXPECT_EQ(host.liveAllocations(), 0u);
}

// The processes of one of the test servers, from its run directory.
// Stops the processes for the object's lifetime (SIGSTOP, then SIGCONT),
// as a host that froze would.
class StoppedServer {
 public:
  explicit StoppedServer(std::vector<pid_t> pids) : pids_(std::move(pids)) {
    for (pid_t pid : pids_) kill(pid, SIGSTOP);
  }
  ~StoppedServer() { resume(); }
  StoppedServer(const StoppedServer&) = delete;
  StoppedServer& operator=(const StoppedServer&) = delete;
  void resume() {
    for (pid_t pid : pids_) kill(pid, SIGCONT);
    pids_.clear();
  }

 private:
  std::vector<pid_t> pids_;
};

struct HungCase {
  const char* name;
  const char* server;  // folder under the run directory's servers
  std::u16string DatabaseSettings::*dataSource;
};

class HungServer : public ::testing::TestWithParam<HungCase> {};

// How long a firing on a healthy connection may take before it counts as
// held up.  It takes milliseconds; held behind the stopped server it would
// wait until the server resumes, which this test does only afterwards, so
// the bound tells the two apart on any machine.
constexpr auto kHealthyBound = 30s;

TEST_P(HungServer, OnlyItsOwnConnectionWaitsAndItReadsAgainOnceTheServerResumes) {
  const HungCase& c = GetParam();
  const std::u16string& hungSource = settings().*c.dataSource;
  TALVIK_REQUIRE_DATA_SOURCE(hungSource);
  TALVIK_REQUIRE_DATA_SOURCE(settings().sqlite);

  TestHost host;
  for (const char* id : {"P", "S1", "S2"}) host.defineItem(HostItem(id).value(Value::i4(0)));
  Trigger hung(1);
  hung.line(sql2("Hung", "Read", "SELECT 7", "P"));
  Trigger sameTask(2);
  sameTask.line(sql2("Lite1", "Read", "SELECT 11", "S1"));
  Trigger otherTask(3);
  otherTask.line(sql2("Lite2", "Read", "SELECT 22", "S2"));
  ASSERT_EQ(host.initialize(), OCT_S_OK);
  const uint32_t task1 =
      host.addTask(1, lineFor("Hung", hungSource).line() + lineFor("Lite1", settings().sqlite).line(),
                   {hung, sameTask})
          .handle;
  const uint32_t task2 = host.addTask(2, lineFor("Lite2", settings().sqlite).line(), {otherTask}).handle;
  host.addTask(3, lineFor("Lite3", settings().sqlite).line());
  ASSERT_EQ(host.fireTrigger(task1, 1), OCT_S_OK);
  ASSERT_EQ(host.item("P")->current, Value::i4(7));

  // Taken now: the server's processes include the session of Hung.
  const std::vector<pid_t> pids = test::serverProcesses(c.server);
  ASSERT_FALSE(pids.empty()) << "no process of the " << c.server << " server in TALVIK_RUN_DIR";
  StoppedServer stopped(pids);
  std::future<int32_t> hanging = std::async(std::launch::async, [&] { return host.fireTrigger(task1, 1); });
  // The firing is under way once it has counted its execution; from there
  // on it waits for the server, in the liveness test or the statement.
  const auto queued = [&] {
    const auto updates = host.counterUpdates();
    return std::count_if(updates.begin(), updates.end(), [](const testhost::CounterUpdate& u) {
             return u.connectionName == "Hung" && u.counterName == "SQLExecutedTotal" && u.value == 2;
           }) == 1;
  };
  // The count comes within milliseconds of the call; kHealthyBound (above)
  // is thousands of times that, so only a firing that never started misses it.
  ASSERT_TRUE(test::waitUntil(queued, kHealthyBound));

  for (int round = 0; round < 3; ++round) {
    for (auto [handle, key] : {std::pair{task2, 3u}, std::pair{task1, 2u}}) {
      auto fired = std::async(std::launch::async, [&, handle = handle, key = key] { return host.fireTrigger(handle, key); });
      ASSERT_EQ(fired.wait_for(kHealthyBound), std::future_status::ready)
          << "key " << key << " waited for the stopped server";
      EXPECT_EQ(fired.get(), OCT_S_OK) << "key " << key;
    }
  }
  auto removed = std::async(std::launch::async, [&] { return host.removeTask(3); });
  ASSERT_EQ(removed.wait_for(kHealthyBound), std::future_status::ready) << "OCTRemoveTask waited for the server";
  EXPECT_EQ(removed.get(), OCT_S_OK);
  // Still held by the stopped server: the firings above ran beside it.
  EXPECT_EQ(hanging.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(host.item("S1")->current, Value::i4(11));
  EXPECT_EQ(host.item("S2")->current, Value::i4(22));

  stopped.resume();
  EXPECT_EQ(hanging.get(), OCT_S_OK);
  ASSERT_EQ(host.fireTrigger(task1, 1), OCT_S_OK);
  const std::vector<WrittenItem> out = host.writtenItems();
  EXPECT_EQ(std::count_if(out.begin(), out.end(), [](const WrittenItem& w) { return w.itemId == "P"; }), 3);
  EXPECT_EQ(host.terminate(), OCT_S_OK);
}

INSTANTIATE_TEST_SUITE_P(Servers, HungServer,
                         ::testing::Values(HungCase{"PostgreSQL", "postgres", &DatabaseSettings::postgres},
                                           HungCase{"MariaDB", "mariadb", &DatabaseSettings::mariaDb}),
                         [](const ::testing::TestParamInfo<HungCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvik::testing
