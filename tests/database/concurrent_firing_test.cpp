// Eight host threads firing one trigger at once, while a timer thread keeps
// trying to reconnect a lost connection: every firing reads its own row, and
// an OCTTerminate in the middle waits for the firings that have entered.
// Built with ThreadSanitizer as well, which must report nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "database/config_line_support.h"
#include "support/database_support.h"
#include "support/published_lines.h"
#include "support/wait_until.h"

namespace talvik::testing {
namespace {

using testhost::Fire;
using testhost::HostItem;
using testhost::TestHost;
using testhost::Trigger;
using testhost::Value;
using testhost::WrittenItem;

constexpr uint32_t kKey = 1;
constexpr int kThreads = 8;

TEST(ConcurrentFiring, EightThreadsReadTheirOwnRowsAndTerminateWaitsForThem) {
  const std::u16string& dsn = settings().sqlite;
  TALVIK_REQUIRE_DATA_SOURCE(dsn);

  TestHost host;
  for (int k = 0; k < kThreads; ++k) host.defineItem(HostItem("In" + std::to_string(k)).value(Value::i4(k + 1)));
  host.defineItem(HostItem("A").value(Value::i4(0)));
  host.defineItem(HostItem("B").value(Value::i4(0)));
  // Each firing resolves the placeholder to its own changed item, so an
  // action's statement written by two firings at once would show.
  const std::string placeholder = "#%-ItemValue%Changed-%#";
  host.answerPlaceholderWithChangedItem(placeholder);

  DbLine reading;
  reading.dataSource = u8(dsn);
  DbLine lost;
  lost.name = "Conn2";
  lost.dataSource = "TalvikNoSuchSource";
  Trigger trigger(kKey);
  trigger.line(testhost::tabbed({"SQL2", "", "Conn1", "Read", "0",
                                 "SELECT " + placeholder + ", " + placeholder + " * 10", "A,B"}));
  // Fails at every firing and keeps the connection's timer reconnecting.
  trigger.line(testhost::tabbed({"SQL2", "", "Conn2", "Lost", "2", "SELECT 1", ""}));

  ASSERT_EQ(host.initialize(), OCT_S_OK);
  const uint32_t handle = host.addTask(7, reading.line() + lost.line(), {trigger}).handle;

  std::atomic<bool> stop{false};
  std::vector<std::atomic<int>> ran(kThreads);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([&, k] {
      Fire fire;
      fire.changedItems = {"In" + std::to_string(k)};
      while (!stop.load()) {
        if (host.fireTrigger(handle, kKey, fire) == OCT_S_OK) {
          ++ran[k];
        } else {
          break;  // terminated: nothing runs any more
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // paces the firings; synchronises nothing
      }
    });
  }

  // A reconnect attempt of the lost connection runs on its timer's thread
  // (a period after the first firing found it dead) while the firings go on.
  // The attempt is due 5 s after the first firing; 60 s is a timer that
  // never fired.
  const bool reconnectTried = host.waitForTraceText(
      test::traceLine(published::kTraceConnectFailed, {"TalvikNoSuchSource"}), std::chrono::seconds(60));
  // Every thread fires again after the attempt, so that OCTTerminate meets
  // firings that run and wait.  A firing takes milliseconds; 10 s is a
  // thread that stalled.
  std::vector<int> atAttempt;
  for (const std::atomic<int>& n : ran) atAttempt.push_back(n.load());
  EXPECT_TRUE(test::waitUntil(
      [&] {
        for (size_t k = 0; k < ran.size(); ++k) {
          if (ran[k].load() <= atAttempt[k]) return false;
        }
        return true;
      },
      std::chrono::milliseconds(10000)));
  EXPECT_EQ(host.terminate(), OCT_S_OK);
  const size_t tracesAtTerminate = host.traces().size();
  stop = true;
  for (std::thread& t : threads) t.join();
  ASSERT_TRUE(reconnectTried);

  // Every firing that was running or waiting when OCTTerminate came has
  // ended before it returned; none has run since.
  EXPECT_EQ(host.traces().size(), tracesAtTerminate);
  const std::vector<std::string> texts = host.traceTexts();
  const auto count = [&](const std::string& text) { return std::count(texts.begin(), texts.end(), text); };
  EXPECT_EQ(count(test::traceLine(published::kTraceFireTrigger)),
            count(test::traceLine(published::kTraceFireTriggerDone)));

  // Each write holds the row of its own firing: k and 10 k together, as
  // often as thread k fired.
  const std::vector<WrittenItem> out = host.writtenItems();
  ASSERT_EQ(out.size() % 2, 0u);
  std::map<int32_t, int> writes;
  for (size_t i = 0; i < out.size(); i += 2) {
    ASSERT_EQ(out[i].itemId, "A");
    ASSERT_EQ(out[i + 1].itemId, "B");
    const int32_t k = out[i].value.variant().u.lVal;
    EXPECT_EQ(out[i + 1].value, Value::i4(k * 10)) << "write " << i / 2;
    ++writes[k];
  }
  int total = 0;
  for (int k = 0; k < kThreads; ++k) {
    EXPECT_GT(ran[k].load(), 0) << "thread " << k;
    EXPECT_EQ(writes[k + 1], ran[k].load()) << "thread " << k;
    total += ran[k].load();
  }
  EXPECT_EQ(host.counter("Conn1", "Read", "SQLExecutedTotal"), static_cast<uint32_t>(total));
  EXPECT_EQ(host.liveAllocations(), 0u);
}

}  // namespace
}  // namespace talvik::testing
