/*
 * Drives a thread object through start, signalled stop, join, restart after a throw, detach and
 * destruction. Bodies usually block on the object's stop event; stop() signals that event and
 * waits for the end, and the test then reads the exit code or the state struct the body filled in.
 * Plain result fields are read only after stop() has joined the thread, while fields looked at
 * during the run are atomic. Most state structs live on the test's stack, so the body has to be
 * finished with them before the test returns.
 */
#include "toolkit/gw_cmn_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread.h"
#include "unit/toolkit/test_support.h"

namespace talvik {
namespace {

// The stop event exists from construction on, but without a thread there is nothing to stop or
// detach, so both calls return 0.
TEST(GWCmnThreadTest, NeverStartedStopReturnsZero) {
  GWCmnThread thread;
  EXPECT_FALSE(thread.isStarted());
  EXPECT_NE(thread.stopEvent(), nullptr);
  EXPECT_EQ(thread.stop(), 0);
  EXPECT_EQ(thread.detach(), 0);
}

struct RoutineState {
  std::atomic<uint32_t> ranOn{0};
  GWCmnThread* thread = nullptr;
};

// Stores its thread id before it blocks, so the id is there for the test once stop() has returned.
// The 7 comes back as the exit code.
uint32_t waitForStop(void* argument) {
  auto* state = static_cast<RoutineState*>(argument);
  state->ranOn.store(platform::currentThreadId());
  state->thread->stopEvent()->wait(platform::kInfinite);
  return 7;
}

TEST(GWCmnThreadTest, RunsTheRoutineUntilStopped) {
  GWCmnThread thread;
  RoutineState state;
  state.thread = &thread;
  ASSERT_EQ(thread.start(&waitForStop, &state), 1);
  EXPECT_TRUE(thread.isStarted());
  const uint32_t id = thread.threadId();
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, platform::currentThreadId());
  EXPECT_EQ(thread.start(&waitForStop, &state), 0);  // already started

  EXPECT_EQ(thread.stop(), 1);
  // Compared only after the join, because start() may return before the body has stored its id.
  EXPECT_EQ(state.ranOn.load(), id);
  EXPECT_EQ(thread.exitCode(), 7u);
  EXPECT_FALSE(thread.isStarted());
  // The stop resets the thread id to 0, while the exit code stays readable.
  EXPECT_EQ(thread.threadId(), 0u);
  EXPECT_EQ(thread.stop(), 0);
}

// Without a routine the object's own body runs; it ends on the stop signal with exit code 0.
TEST(GWCmnThreadTest, DefaultBodyWaitsForTheStopEvent) {
  GWCmnThread thread;
  ASSERT_EQ(thread.start(), 1);
  EXPECT_EQ(thread.stop(platform::kInfinite), 1);
  EXPECT_EQ(thread.exitCode(), 0u);
}

TEST(GWCmnThreadTest, CanBeStartedAgainAfterStop) {
  GWCmnThread thread;
  ASSERT_EQ(thread.start(), 1);
  ASSERT_EQ(thread.stop(), 1);
  ASSERT_EQ(thread.start(), 1);
  EXPECT_EQ(thread.stop(), 1);
}

uint32_t returnAtOnce(void*) { return 1; }

struct RestartState {
  GWCmnThread* thread = nullptr;
  bool stopSignalledAtStart = false;
  // Set after stopSignalledAtStart. The test waits for it before its own stop(), whose signal
  // could otherwise be mistaken for the earlier one.
  std::atomic<bool> looked{false};
};

uint32_t noteStopThenWait(void* argument) {
  auto* state = static_cast<RestartState*>(argument);
  // A wait of 0 only polls: it tells whether the signal of the first stop() is still there.
  state->stopSignalledAtStart = state->thread->stopEvent()->wait(0);
  state->looked.store(true);
  state->looked.notify_all();
  if (!state->stopSignalledAtStart) state->thread->stopEvent()->wait(platform::kInfinite);
  return 2;
}

TEST(GWCmnThreadTest, ARestartedBodyDoesNotSeeTheEarlierStop) {
  GWCmnThread thread;
  // The body ends without waiting, so nobody takes the stop signal.
  ASSERT_EQ(thread.start(&returnAtOnce, nullptr), 1);
  ASSERT_EQ(thread.stop(), 1);
  RestartState state;
  state.thread = &thread;
  ASSERT_EQ(thread.start(&noteStopThenWait, &state), 1);
  state.looked.wait(false);
  EXPECT_EQ(thread.stop(), 1);
  EXPECT_FALSE(state.stopSignalledAtStart);
  EXPECT_EQ(thread.exitCode(), 2u);
}

struct SelfStopState {
  GWCmnThread* thread = nullptr;
  std::atomic<int> calls{0};
  int32_t stopResult = -1;
  bool stopSignalled = false;
};

// stop() cannot wait for the thread it is called on, so it returns 0 here but leaves the event
// signalled. The body then ends in the normal way with 1.
uint32_t stopOwnThread(void* argument) {
  auto* state = static_cast<SelfStopState*>(argument);
  if (state->calls.fetch_add(1) > 0) return 9;  // a restarted body leaves at once
  state->stopResult = state->thread->stop();
  state->stopSignalled = state->thread->stopEvent()->wait(0);
  return 1;
}

TEST(GWCmnThreadTest, ABodyThatStopsItsOwnThreadSignalsAndGoesOn) {
  GWCmnThread thread;
  SelfStopState state;
  state.thread = &thread;
  ASSERT_EQ(thread.start(&stopOwnThread, &state), 1);
  EXPECT_EQ(thread.stop(), 1);
  EXPECT_EQ(state.calls.load(), 1);  // not restarted
  EXPECT_EQ(state.stopResult, 0);
  EXPECT_TRUE(state.stopSignalled);
  EXPECT_EQ(thread.exitCode(), 1u);
}

// Keeps the thread alive for a moment after the signal, so that the second stop() can enter while
// the first is still waiting.
uint32_t lingerAfterStop(void* argument) {
  auto* thread = static_cast<GWCmnThread*>(argument);
  thread->stopEvent()->wait(platform::kInfinite);
  platform::sleepMs(2);  // both stops are inside by now, as a rule
  return 0;
}

TEST(GWCmnThreadTest, ConcurrentStopsJoinTheThreadOnce) {
  for (int round = 0; round < 20; ++round) {
    GWCmnThread thread;
    ASSERT_EQ(thread.start(&lingerAfterStop, &thread), 1);
    std::atomic<int> ready{0};
    int32_t results[2] = {-1, -1};
    const auto stopper = [&](int i) {
      ++ready;
      // A spin barrier: neither thread calls stop() before both have arrived, which makes the two
      // calls overlap.
      while (ready.load() < 2) {
      }
      results[i] = thread.stop();
    };
    std::thread first(stopper, 0), second(stopper, 1);
    first.join();
    second.join();
    // One stop saw the end; the other found the thread already stopped.
    EXPECT_EQ(results[0] + results[1], 1) << results[0] << " " << results[1];
    EXPECT_FALSE(thread.isStarted());
  }
}

TEST(GWCmnThreadTest, DestructorStopsARunningThread) {
  std::atomic<bool> ended{false};
  class Worker : public GWCmnThread {
   public:
    explicit Worker(std::atomic<bool>* ended) : ended_(ended) {}
    // Stops while the Worker part is still whole. In the base destructor run() and ended_ would
    // already be gone, though the thread could still use them.
    ~Worker() override { stop(); }
    uint32_t run() override {
      stopEvent()->wait(platform::kInfinite);
      ended_->store(true);
      return 3;
    }

   private:
    std::atomic<bool>* ended_;
  };
  {
    Worker worker(&ended);
    ASSERT_EQ(worker.start(), 1);
  }
  EXPECT_TRUE(ended.load());
}

TEST(GWCmnThreadTest, FiniteStopReportsATimeOut) {
  std::atomic<bool> leave{false};
  class Stubborn : public GWCmnThread {
   public:
    explicit Stubborn(std::atomic<bool>* leave) : leave_(leave) {}
    ~Stubborn() override { stop(); }
    // Never looks at the stop event, so stop(10) runs into its time-out, returns 0 and leaves the
    // object started. Only the flag lets the later stop succeed.
    uint32_t run() override {
      while (!leave_->load()) platform::sleepMs(1);
      return 0;
    }

   private:
    std::atomic<bool>* leave_;
  };
  Stubborn thread(&leave);
  ASSERT_EQ(thread.start(), 1);
  EXPECT_EQ(thread.stop(10), 0);
  EXPECT_TRUE(thread.isStarted());
  leave.store(true);
  EXPECT_EQ(thread.stop(platform::kInfinite), 1);
}

struct ThrowingState {
  std::atomic<int> calls{0};
  GWCmnThread* thread = nullptr;
};

// Calls 0 and 1 throw and the third one waits. The counter sits in the state, not in the body, so
// it survives the restarts.
uint32_t throwTwiceThenWait(void* argument) {
  auto* state = static_cast<ThrowingState*>(argument);
  if (state->calls.fetch_add(1) < 2) throw std::runtime_error("body failed");
  state->thread->stopEvent()->wait(platform::kInfinite);
  return 5;
}

// Runs a body that throws twice and returns the lines it reported.
std::vector<std::u16string> runThrowingBody() {
  test::DebugOutputCapture capture;
  GWCmnThread thread;
  ThrowingState state;
  state.thread = &thread;
  // EXPECT rather than ASSERT, since the fatal form returns without a value and this function has
  // a result.
  EXPECT_EQ(thread.start(&throwTwiceThenWait, &state), 1);
  while (state.calls.load() < 3) platform::sleepMs(1);
  // Three calls have begun by now, so both restarts are behind and the stop meets the call that
  // waits.
  EXPECT_EQ(thread.stop(), 1);
  EXPECT_EQ(thread.exitCode(), 5u);
  EXPECT_EQ(state.calls.load(), 3);
  std::vector<std::u16string> reported;
  for (const std::u16string& line : capture.lines()) {
    if (line.find(u"EXCEPTION in thread") != std::u16string::npos) reported.push_back(line);
  }
  return reported;
}

TEST(GWCmnThreadTest, ABodyThatThrowsIsRestarted) {
  // Group 0x200 is not in the default error mask: restarted, not reported.
  EXPECT_TRUE(runThrowingBody().empty());
}

TEST(GWCmnThreadTest, ARestartIsReportedWhenTheServerGroupIsOn) {
  test::TraceMasks masks(0xFFFF000Fu | kTraceGroupServer, 0xFFFF000Fu, 0x00200000u, 0u);
  const std::vector<std::u16string> reported = runThrowingBody();
  ASSERT_EQ(reported.size(), 2u);
  for (const std::u16string& line : reported) {
    EXPECT_EQ(line.substr(0, 6), u"E SRV ");
    // The identifier column is 60 characters wide: 6 for THREAD and 54 blanks.
    const std::u16string id = u"THREAD" + std::u16string(54, u' ');
    EXPECT_NE(line.find(u" " + id + u" EXCEPTION in thread\r\n"), std::u16string::npos);
  }
}

// Marks the end of a thread: thread-local objects are destroyed after the
// thread procedure has returned.
struct ThreadEndNotice {
  std::atomic<bool>* ended = nullptr;
  ~ThreadEndNotice() {
    if (ended == nullptr) return;
    ended->store(true);
    ended->notify_all();
  }
};
thread_local ThreadEndNotice threadEndNotice;

struct OutlivingState {
  std::atomic<bool> leave{false};
  std::atomic<bool> ended{false};
};

uint32_t waitToLeave(void* argument) {
  auto* state = static_cast<OutlivingState*>(argument);
  // Touching the thread-local object here ties its destructor to the end of this thread.
  threadEndNotice.ended = &state->ended;
  state->leave.wait(false);
  return 4;
}

TEST(GWCmnThreadTest, ADetachedThreadMayOutliveItsObject) {
  OutlivingState state;
  auto* thread = new GWCmnThread();
  ASSERT_EQ(thread->start(&waitToLeave, &state), 1);
  ASSERT_EQ(thread->detach(), 1);
  // The body is still held by leave, so the thread procedure does the rest of its work after the
  // object is gone.
  delete thread;
  state.leave.store(true);
  state.leave.notify_all();
  state.ended.wait(false);  // the thread procedure ended without the object
}

TEST(GWCmnThreadTest, DetachedThreadIsSignalledButNotWaitedFor) {
  // Kept for the whole process: a detached thread may still be leaving its
  // procedure when the test ends.
  static auto* const kept = new std::vector<GWCmnThread*>();
  GWCmnThread* thread = kept->emplace_back(new GWCmnThread());
  ASSERT_EQ(thread->start(), 1);
  EXPECT_EQ(thread->detach(), 1);
  EXPECT_EQ(thread->detach(), 0);
  EXPECT_EQ(thread->stop(), 0);
}

}  // namespace
}  // namespace talvik
