// The five entry points seen from a host: initialisation and termination,
// the task table, the records OCTAddTask hands back, the trace lines, and
// termination while a trigger fires.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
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

// The tests call the plug-in through TestHost and check three things: returned status codes,
// values written to out-arguments, and recorded trace lines with their context and level.
// Initialisations are counted across hosts, and the hosts share one callback table and one task
// table until the last terminate. A task is added and removed by the host's own id but fired by
// the handle that addTask returned. The concurrency tests use a trace hook to hold a firing inside
// the plug-in while another thread calls terminate.
constexpr uint32_t kLevelInfo = 2;
constexpr uint32_t kLevelDetail = 3;

// Expected lines appear in this order among the recorded ones (other
// subsystems may write lines of their own in between).
::testing::AssertionResult containsInOrder(const std::vector<TraceRecord>& traces,
                                           const std::vector<TraceRecord>& expected) {
  // Index of the expected line still being looked for. With A, B expected and A, X, B recorded, it
  // goes to 1 at A, stays there at X and reaches 2 at B. Taking the earliest match is enough,
  // since it leaves the most records for the remaining lines.
  size_t next = 0;
  for (const TraceRecord& record : traces) {
    // The bounds test has to come first: once all lines are found, next equals expected.size() and
    // indexing would run past the end. The fourth member of a record, left empty in the expected
    // lists, is not compared.
    if (next < expected.size() && record.context == expected[next].context && record.level == expected[next].level &&
        record.text == expected[next].text) {
      ++next;
    }
  }
  if (next == expected.size()) return ::testing::AssertionSuccess();
  auto result = ::testing::AssertionFailure();
  // Here next is below expected.size(), so the index is valid and names the first line that was
  // not found in its place.
  result << "missing from position " << next << ": {" << expected[next].context << ", " << expected[next].level
         << ", \"" << expected[next].text << "\"}; recorded:";
  for (const TraceRecord& record : traces) {
    result << "\n  {" << record.context << ", " << record.level << ", \"" << record.text << "\"}";
  }
  return result;
}

size_t countText(const std::vector<std::string>& texts, const std::string& text) {
  size_t n = 0;
  // The comparison binds tighter than the conditional, so this adds 1 for an identical text. A
  // line that merely contains the text does not count.
  for (const std::string& t : texts) n += t == text ? 1 : 0;
  return n;
}

TEST(EntryPoints, EachEntryPointWritesItsTraceLines) {
  TestHost host;
  EXPECT_EQ(host.initialize(), OCT_S_OK);
  AddTaskResult task = host.addTask(41, "", {}, {TaskItem("Sub.A", "Item.A")});
  ASSERT_EQ(task.status, OCT_S_OK);
  ASSERT_EQ(task.handle, 1u);
  Fire fire;
  fire.triggerType = 5;
  host.defineItem(HostItem("Item.A"));
  host.defineItem(HostItem("Item.B"));
  fire.changedItems = {"Item.A", "Item.B"};
  // No trigger of that key is registered: nothing runs.
  EXPECT_EQ(host.fireTrigger(task.handle, 77, fire), OCT_S_FALSE);
  EXPECT_EQ(host.removeTask(41), OCT_S_OK);
  EXPECT_EQ(host.terminate(), OCT_S_OK);

  EXPECT_TRUE(containsInOrder(
      host.traces(), {
                         {0, kLevelDetail, test::traceLine(published::kTraceInitialize), {}},
                         {41, kLevelDetail, test::traceLine(published::kTraceAddTask), {}},
                         {41, kLevelDetail, test::traceLine(published::kTraceTaskItems), {}},
                         {41, kLevelDetail, test::traceLine(published::kTraceTaskItemCount, {"1"}), {}},
                         {41, kLevelDetail, test::traceLine(published::kTraceTaskItem, {"000", "Sub.A", "Item.A"}), {}},
                         {41, kLevelDetail, test::traceLine(published::kTraceFireTrigger), {}},
                         {41, kLevelInfo, test::traceLine(published::kTraceFiringItems, {"2", "5"}), {}},
                         {41, kLevelDetail, test::traceLine(published::kTraceFireTriggerDone), {}},
                         {41, kLevelDetail, test::traceLine(published::kTraceRemoveTask), {}},
                         {0, kLevelDetail, test::traceLine(published::kTraceTerminate), {}},
                     }));
}

TEST(EntryPoints, FireWithoutChangedItemsSetCountsNone) {
  TestHost host;
  host.initialize();
  AddTaskResult task = host.addTask(8, "");
  Fire fire;
  fire.triggerType = 200;
  fire.nullChangedItems = true;
  EXPECT_EQ(host.fireTrigger(task.handle, 1, fire), OCT_S_FALSE);
  EXPECT_TRUE(containsInOrder(host.traces(),
                              {{8, kLevelInfo, test::traceLine(published::kTraceFiringItems, {"0", "200"}), {}}}));
}

TEST(EntryPoints, SecondInitialisationKeepsTheFirstTableUntilTheLastTerminate) {
  TestHost first;
  TestHost second;
  ASSERT_EQ(first.initialize(), OCT_S_OK);
  AddTaskResult firstTask = first.addTask(1, "");
  ASSERT_EQ(firstTask.handle, 1u);

  // The second table is ignored: its host hears nothing, and the tasks of
  // the first initialisation stay.
  ASSERT_EQ(second.initialize(), OCT_S_OK);
  AddTaskResult sharedTask = second.addTask(2, "");
  EXPECT_EQ(sharedTask.handle, 2u);
  EXPECT_TRUE(second.traces().empty());
  EXPECT_EQ(countText(first.traceTexts(), test::traceLine(published::kTraceInitialize)), 2u);
  EXPECT_EQ(countText(first.traceTexts(), test::traceLine(published::kTraceAddTask)), 2u);

  // The first terminate only counts down: the first table is still used.
  EXPECT_EQ(second.terminate(), OCT_S_OK);
  EXPECT_EQ(first.removeTask(1), OCT_S_OK);
  EXPECT_EQ(countText(first.traceTexts(), test::traceLine(published::kTraceRemoveTask)), 1u);

  // The last terminate clears the table: after it the first host hears
  // nothing more, and a new initialisation installs the new table with an
  // empty task table.
  EXPECT_EQ(first.terminate(), OCT_S_OK);
  EXPECT_EQ(countText(first.traceTexts(), test::traceLine(published::kTraceTerminate)), 2u);
  size_t firstLines = first.traces().size();

  ASSERT_EQ(second.initialize(), OCT_S_OK);
  AddTaskResult fresh = second.addTask(3, "");
  EXPECT_EQ(fresh.handle, 1u);
  EXPECT_EQ(first.traces().size(), firstLines);
  EXPECT_EQ(countText(second.traceTexts(), test::traceLine(published::kTraceInitialize)), 1u);
  EXPECT_EQ(countText(second.traceTexts(), test::traceLine(published::kTraceAddTask)), 1u);
}

TEST(EntryPoints, TheCallbackTableIsCopied) {
  TestHost host;
  HostCallbacks table = host.callbacks();
  ASSERT_EQ(host.plugin().initialize(&table), OCT_S_OK);
  // The host's own table may change or go away after the call.
  table = HostCallbacks{};
  uint32_t handle = 0;
  ASSERT_EQ(host.plugin().addTask(6, u"", 0, nullptr, 0, nullptr, &handle, nullptr, nullptr), OCT_S_OK);
  EXPECT_EQ(countText(host.traceTexts(), test::traceLine(published::kTraceAddTask)), 1u);
  EXPECT_EQ(host.plugin().terminate(), OCT_S_OK);
}

TEST(EntryPoints, TerminateWithoutInitialisationLeavesTheNextOneWorking) {
  TestHost gone;
  gone.initialize();
  gone.terminate();
  // One terminate too many must not count below zero.
  EXPECT_EQ(gone.plugin().terminate(), OCT_S_OK);

  TestHost next;
  next.initialize();
  next.addTask(4, "");
  EXPECT_EQ(countText(next.traceTexts(), test::traceLine(published::kTraceInitialize)), 1u);
  EXPECT_EQ(countText(next.traceTexts(), test::traceLine(published::kTraceAddTask)), 1u);
}

TEST(TaskTable, TheTaskAfterTheLastSlotIsRefusedAndWritesNothing) {
  TestHost host;
  host.initialize();
  for (uint32_t id = 1; id <= 256; ++id) {
    AddTaskResult task = host.addTask(id, "");
    ASSERT_EQ(task.status, OCT_S_OK) << id;
    ASSERT_EQ(task.handle, id);
  }
  // Removing a task does not give its slot back.
  ASSERT_EQ(host.removeTask(17), OCT_S_OK);
  host.clearRecords();

  AddTaskResult refused = host.addTask(900, "", {Trigger(5)}, {"Item.X", "Item.Y"});
  EXPECT_EQ(refused.status, static_cast<int32_t>(0x80004005));
  EXPECT_EQ(refused.handle, TestHost::kUnwritten);
  EXPECT_EQ(refused.triggerKeys, std::vector<uint32_t>{TestHost::kUnwritten});
  EXPECT_EQ(refused.itemPointers, (std::vector<OctItemRecord*>{TestHost::kUnwrittenPointer, TestHost::kUnwrittenPointer}));
  std::vector<TraceRecord> traces = host.traces();
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(traces[0].context, 900u);
  EXPECT_EQ(traces[0].level, kLevelDetail);
  EXPECT_EQ(traces[0].text, test::traceLine(published::kTraceAddTask));
}

TEST(TaskTable, HostTaskIdZeroLeavesItsSlotFree) {
  TestHost host;
  host.initialize();
  // Id 0 is answered with handle 1, but the slot still counts as free. Task 9 therefore gets
  // handle 1 as well, and task 10 is the first to get 2.
  EXPECT_EQ(host.addTask(0, "").handle, 1u);
  EXPECT_EQ(host.addTask(9, "").handle, 1u);
  EXPECT_EQ(host.addTask(10, "").handle, 2u);
}

TEST(TaskTable, NullHandleOutStillRegistersTheTask) {
  TestHost host;
  host.initialize();
  AddTaskOptions noHandle;
  noHandle.passHandleOut = false;
  AddTaskResult unseen = host.addTask(3, "", {}, {}, noHandle);
  EXPECT_EQ(unseen.status, OCT_S_OK);
  EXPECT_EQ(unseen.handle, TestHost::kUnwritten);
  // Handle 2 proves that the task added without a handle out-argument took slot 1.
  EXPECT_EQ(host.addTask(4, "").handle, 2u);
}

TEST(TaskTable, FireContextIsTheHostTaskIdOfTheHandle) {
  TestHost host;
  host.initialize();
  host.addTask(300, "");
  AddTaskResult task = host.addTask(301, "");
  host.fireTrigger(task.handle, 1);
  EXPECT_TRUE(
      containsInOrder(host.traces(), {{301, kLevelDetail, test::traceLine(published::kTraceFireTrigger), {}},
                                      {301, kLevelDetail, test::traceLine(published::kTraceFireTriggerDone), {}}}));
}

TEST(TaskTable, FireWithAHandleOutsideTheTableTracesWithContextZero) {
  TestHost host;
  host.initialize();
  host.addTask(12, "");
  for (uint32_t handle : {0u, 257u, 0xFFFFFFFFu}) {
    host.clearRecords();
    EXPECT_EQ(host.fireTrigger(handle, 1), OCT_S_FALSE);
    EXPECT_TRUE(containsInOrder(host.traces(), {{0, kLevelDetail, test::traceLine(published::kTraceFireTrigger), {}}}))
        << handle;
  }
}

TEST(AddTask, HandsBackItemAddressesAndTriggerKeys) {
  TestHost host;
  host.initialize();
  AddTaskResult task = host.addTask(
      55, "", {Trigger(11).name("First"), Trigger(0).name("Refused"), Trigger(12).withoutDescriptor()},
      {TaskItem("S0", "I0"), TaskItem("S1", "I1"), TaskItem("S2", "I2")});
  ASSERT_EQ(task.status, OCT_S_OK);
  EXPECT_EQ(task.handle, 1u);
  // The key 0 is not registered but still handed back.
  EXPECT_EQ(task.triggerKeys, (std::vector<uint32_t>{11, 0, 12}));
  ASSERT_EQ(task.itemPointers.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(task.itemPointers[i], &task.items[i]) << i;

  EXPECT_TRUE(containsInOrder(
      host.traces(), {
                         {55, kLevelDetail, test::traceLine(published::kTraceAddTask), {}},
                         {55, kLevelDetail, test::traceLine(published::kTraceTaskItems), {}},
                         {55, kLevelDetail, test::traceLine(published::kTraceTaskItemCount, {"3"}), {}},
                         {55, kLevelDetail, test::traceLine(published::kTraceTaskItem, {"000", "S0", "I0"}), {}},
                         {55, kLevelDetail, test::traceLine(published::kTraceTaskItem, {"001", "S1", "I1"}), {}},
                         {55, kLevelDetail, test::traceLine(published::kTraceTaskItem, {"002", "S2", "I2"}), {}},
                     }));
}

TEST(AddTask, NullOutArraysAreLeftAlone) {
  TestHost host;
  host.initialize();
  AddTaskOptions none;
  none.passTriggerKeysOut = false;
  none.passItemPointersOut = false;
  AddTaskResult task = host.addTask(2, "", {Trigger(3)}, {"Item"}, none);
  EXPECT_EQ(task.status, OCT_S_OK);
  EXPECT_EQ(task.handle, 1u);
}

TEST(AddTask, ItemIndexesWiderThanThreeDigits) {
  TestHost host;
  host.initialize();
  std::vector<TaskItem> items;
  for (int i = 0; i < 1001; ++i) items.emplace_back("S", "I");
  host.addTask(5, "", {}, items);
  EXPECT_TRUE(containsInOrder(host.traces(),
                              {
                                  {5, kLevelDetail, test::traceLine(published::kTraceTaskItemCount, {"1001"}), {}},
                                  {5, kLevelDetail, test::traceLine(published::kTraceTaskItem, {"999", "S", "I"}), {}},
                                  {5, kLevelDetail, test::traceLine(published::kTraceTaskItem, {"1000", "S", "I"}), {}},
                              }));
}

// The items line is the only one whose length the host chooses freely.
TEST(TraceLines, TextsLongerThan399CharactersAreCut) {
  const std::string prefix = test::traceLine(published::kTraceTaskItem, {"000", "S", ""});
  struct Case {
    size_t idLength;
    size_t expectedLength;
  };
  const Case cases[] = {
      {398 - prefix.size(), 398},
      {399 - prefix.size(), 399},
      {400 - prefix.size(), 399},
      {500, 399},
      {5000, 399},
  };
  for (const Case& c : cases) {
    TestHost host;
    host.initialize();
    std::string id(c.idLength, 'x');
    id[0] = 'A';
    host.addTask(1, "", {}, {TaskItem("S", id)});
    std::string full = prefix + id;
    bool found = false;
    for (const TraceRecord& record : host.traces()) {
      if (record.text.compare(0, prefix.size(), prefix) != 0) continue;
      found = true;
      EXPECT_EQ(record.text16.size(), c.expectedLength) << c.idLength;
      EXPECT_EQ(record.text, full.substr(0, c.expectedLength)) << c.idLength;
    }
    EXPECT_TRUE(found) << c.idLength;
  }
}

TEST(TraceLines, NonAsciiIdentifiersArriveUnchanged) {
  TestHost host;
  host.initialize();
  host.addTask(1, "", {}, {TaskItem("Kessel.Temperatur°C", "Ölpumpe.Drück 𝄞")});
  EXPECT_TRUE(containsInOrder(
      host.traces(), {{1,
                       kLevelDetail,
                       test::traceLine(published::kTraceTaskItem, {"000", "Kessel.Temperatur°C", "Ölpumpe.Drück 𝄞"}),
                       {}}}));
}

// Waits until the thread (its id set by itself as it starts) sleeps, or
// has ended.  A thread blocks within microseconds of the call that blocks
// it; 10 s is a thread that never got there.
bool blocksOrEnds(const std::atomic<pid_t>& threadId, const std::atomic<bool>& ended) {
  return test::waitUntil(
      [&] { return ended.load() || (threadId.load() != 0 && test::threadSleeps(threadId.load())); }, 10s);
}

TEST(Terminate, WaitsForTheTriggerBeingFired) {
  TestHost host;
  host.initialize();
  AddTaskResult task = host.addTask(70, "");

  std::promise<void> fireEntered;
  std::promise<void> releaseFire;
  std::shared_future<void> release = releaseFire.get_future().share();
  std::atomic<bool> entered{false};
  host.setTraceHook([&](const TraceRecord& record) {
    if (record.text == test::traceLine(published::kTraceFireTrigger) && !entered.exchange(true)) {
      fireEntered.set_value();
      release.wait();
    }
  });

  std::thread firing([&] { host.fireTrigger(task.handle, 1); });
  fireEntered.get_future().wait();

  std::atomic<bool> terminated{false};
  std::atomic<pid_t> terminatingId{0};
  std::thread terminating([&] {
    terminatingId = test::currentThreadId();
    host.terminate();
    terminated = true;
  });
  // Terminate sleeps on a condition variable, with no time limit, until
  // every firing that entered before it has returned; its first line comes
  // after that wait.  One that did not wait would have traced it before it
  // could block anywhere.
  EXPECT_TRUE(blocksOrEnds(terminatingId, terminated));
  EXPECT_FALSE(terminated.load());
  EXPECT_EQ(countText(host.traceTexts(), test::traceLine(published::kTraceTerminate)), 0u);

  releaseFire.set_value();
  firing.join();
  terminating.join();
  EXPECT_TRUE(terminated.load());

  std::vector<std::string> texts = host.traceTexts();
  auto fireDone = std::find(texts.begin(), texts.end(), test::traceLine(published::kTraceFireTriggerDone));
  auto terminateLine = std::find(texts.begin(), texts.end(), test::traceLine(published::kTraceTerminate));
  ASSERT_NE(fireDone, texts.end());
  ASSERT_NE(terminateLine, texts.end());
  EXPECT_LT(fireDone, terminateLine);
}

TEST(Terminate, WaitsForEveryFiringThatHasEnteredNotOnlyTheFirstToEnd) {
  TestHost host;
  host.initialize();
  AddTaskResult task = host.addTask(70, "");

  // The first firing blocks in a host callback; the second enters meanwhile
  // and waits for its turn.
  std::promise<void> fireEntered;
  std::promise<void> releaseFire;
  std::shared_future<void> release = releaseFire.get_future().share();
  std::atomic<bool> entered{false};
  host.setTraceHook([&](const TraceRecord& record) {
    if (record.text == test::traceLine(published::kTraceFireTrigger) && !entered.exchange(true)) {
      fireEntered.set_value();
      release.wait();
    }
  });
  std::thread first([&] { host.fireTrigger(task.handle, 1); });
  fireEntered.get_future().wait();
  std::atomic<bool> secondDone{false};
  std::atomic<pid_t> secondId{0};
  std::thread second([&] {
    secondId = test::currentThreadId();
    host.fireTrigger(task.handle, 2);
    secondDone = true;
  });
  // The second firing has entered and waits for the first.
  EXPECT_TRUE(blocksOrEnds(secondId, secondDone));

  std::atomic<bool> terminated{false};
  std::atomic<pid_t> terminatingId{0};
  std::thread terminating([&] {
    terminatingId = test::currentThreadId();
    host.terminate();
    terminated = true;
  });
  EXPECT_TRUE(blocksOrEnds(terminatingId, terminated));
  EXPECT_FALSE(terminated.load());

  releaseFire.set_value();
  first.join();
  second.join();
  terminating.join();

  std::vector<std::string> texts = host.traceTexts();
  auto terminateLine = std::find(texts.begin(), texts.end(), test::traceLine(published::kTraceTerminate));
  ASSERT_NE(terminateLine, texts.end());
  EXPECT_EQ(std::count(texts.begin(), terminateLine, std::string(test::traceLine(published::kTraceFireTriggerDone))),
            2);
  EXPECT_EQ(
      std::count(texts.begin(), terminateLine, std::string(test::traceLine(published::kTraceTriggerKeyInvalid, {"2"}))),
      1);
}

TEST(Fire, AgainFromInsideACallbackOnTheSameThreadRunsAtOnce) {
  TestHost host;
  host.initialize();
  AddTaskResult task = host.addTask(70, "");
  std::atomic<bool> nested{false};
  host.setTraceHook([&](const TraceRecord& record) {
    if (record.text == test::traceLine(published::kTraceFireTrigger) && !nested.exchange(true))
      host.fireTrigger(task.handle, 2);
  });
  EXPECT_EQ(host.fireTrigger(task.handle, 1), OCT_S_FALSE);
  EXPECT_EQ(countText(host.traceTexts(), test::traceLine(published::kTraceFireTriggerDone)), 2u);
  EXPECT_EQ(countText(host.traceTexts(), test::traceLine(published::kTraceTriggerKeyInvalid, {"2"})), 1u);
  EXPECT_EQ(countText(host.traceTexts(), test::traceLine(published::kTraceTriggerKeyInvalid, {"1"})), 1u);
}

TEST(Terminate, AFiringOrRemovalAfterTheLastTerminateDoesNothing) {
  TestHost host;
  host.initialize();
  AddTaskResult task = host.addTask(70, "", {Trigger(1)});
  host.terminate();

  OctFireRecord record{};
  EXPECT_EQ(host.plugin().fireTrigger(task.handle, 1, &record), OCT_S_FALSE);
  EXPECT_EQ(host.plugin().removeTask(70), OCT_S_OK);

  // Neither made a connection manager: the next initialisation makes its
  // own, and says so.
  host.clearRecords();
  host.initialize();
  host.addTask(71, "", {Trigger(1)});
  const std::vector<std::string> texts = host.traceTexts();
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
    return t.rfind(test::traceLine(published::kTraceManagerCreated), 0) == 0;
  }));
}

// Without an open initialisation (before the first, after the last
// terminate) OCTAddTask is refused as for a full table, writes no
// out-argument and traces nothing; a new initialisation makes it work
// again.  It used to open the task's sessions with nothing to close them.
TEST(AddTask, WithoutAnInitialisationIsRefusedAndDoesNothing) {
  TestHost host;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    host.clearRecords();
    AddTaskResult refused = host.addTask(60, "", {Trigger(5)}, {"Item.X"});
    EXPECT_EQ(refused.status, static_cast<int32_t>(0x80004005));
    EXPECT_EQ(refused.handle, TestHost::kUnwritten);
    EXPECT_EQ(refused.triggerKeys, std::vector<uint32_t>{TestHost::kUnwritten});
    EXPECT_EQ(refused.itemPointers, std::vector<OctItemRecord*>{TestHost::kUnwrittenPointer});
    EXPECT_TRUE(host.traces().empty()) << host.traceDump();
    EXPECT_EQ(host.liveAllocations(), 0u);

    ASSERT_EQ(host.initialize(), OCT_S_OK);
    AddTaskResult task = host.addTask(61, "", {Trigger(5)});
    EXPECT_EQ(task.status, OCT_S_OK);
    EXPECT_EQ(task.handle, 1u);
    ASSERT_EQ(host.terminate(), OCT_S_OK);
  }
}

TEST(HostMemory, EntryPointsWithoutActionsAllocateNothing) {
  TestHost host;
  host.initialize();
  host.defineItem(HostItem("Item.A").value(Value::r8(1.5)));
  // Key 4 is registered but has no actions, so the firing below finds its trigger and still has
  // nothing to run.
  AddTaskResult task = host.addTask(1, "", {Trigger(4)}, {"Item.A"});
  Fire fire;
  fire.changedItems = {"Item.A"};
  host.fireTrigger(task.handle, 4, fire);
  host.removeTask(1);
  host.terminate();
  // Checked after terminate, so blocks that the plug-in had taken from the host and kept until
  // shutdown would count as well.
  EXPECT_EQ(host.liveAllocations(), 0u);
  EXPECT_EQ(host.badFrees(), 0u);
}

}  // namespace
}  // namespace talvik::testhost
