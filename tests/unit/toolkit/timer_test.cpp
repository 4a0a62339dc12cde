// Timers on their worker threads: when they fire, how callbacks re-arm
// them, how workers and the pool come and go, and what a clock set back
// does.  Waits for "it happens" are generous; the only timing assertions are
// lower bounds (a timer must not fire before its due time), which load can
// only make safer.
#include "toolkit/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/time.h"
#include "support/process_threads.h"
#include "toolkit/timer_pool.h"
#include "toolkit/work_timer.h"
#include "support/wait_until.h"

namespace talvik {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Every wait for a call or a state ends as soon as it comes (within
// milliseconds of its due time); 10 s is one that never comes.
constexpr milliseconds kPatience{10000};
// How long a test looks for a call that must not come.  A call that comes
// does so at once (the next pass) or at the period it was armed with, each
// well inside this; a machine too slow to make it can only hide a fault
// here, never fail a sound timer.
constexpr milliseconds kNoMoreCalls{300};

using test::threadCount;
using test::threadsBeforeTimers;

bool eventually(const std::function<bool()>& condition, milliseconds patience = kPatience) {
  return test::waitUntil(condition, patience);
}

// A timer's context: records every call and answers by onFire.
struct Probe {
  std::function<uint32_t(Timer*)> onFire = [](Timer*) { return 1u; };
  std::mutex mutex;
  std::condition_variable called;
  std::vector<Clock::time_point> calls;  // guarded by mutex

  size_t count() {
    std::lock_guard<std::mutex> guard(mutex);
    return calls.size();
  }
  Clock::time_point call(size_t i) {
    std::lock_guard<std::mutex> guard(mutex);
    return calls.at(i);
  }
  bool waitForCalls(size_t n, milliseconds patience = kPatience) {
    std::unique_lock<std::mutex> lock(mutex);
    return called.wait_for(lock, patience, [&] { return calls.size() >= n; });
  }
};

uint32_t probeCallback(Timer* timer, void* context) {
  auto* probe = static_cast<Probe*>(context);
  {
    std::lock_guard<std::mutex> guard(probe->mutex);
    probe->calls.push_back(Clock::now());
  }
  probe->called.notify_all();
  return probe->onFire(timer);
}

// A timer closed and released at the end of the scope, as its owner would.
class OwnedTimer {
 public:
  OwnedTimer(Probe& probe, uint32_t periodMs = 5000) : timer_(new Timer(periodMs, &probe, &probeCallback)) {}
  ~OwnedTimer() {
    timer_->close();
    timer_->release();
  }
  OwnedTimer(const OwnedTimer&) = delete;
  OwnedTimer& operator=(const OwnedTimer&) = delete;
  Timer* operator->() const { return timer_; }
  Timer* get() const { return timer_; }

 private:
  Timer* timer_;
};

// Every test starts and ends without timers, so each can watch the pool and
// the worker threads come and go.
class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(TimerPool::instance(), nullptr) << "a timer of an earlier test is still open"; }
  void TearDown() override {
    Timer::setClock(nullptr);
    EXPECT_TRUE(eventually([] { return TimerPool::instance() == nullptr; })) << "a timer was left open";
  }
};

TEST_F(TimerTest, PeriodsBelowFiveMillisecondsAreTakenAsFive) {
  struct Case {
    uint32_t given;
    uint32_t taken;
  };
  const Case cases[] = {{0, 5}, {1, 5}, {4, 5}, {5, 5}, {6, 6}, {5000, 5000}};
  Probe probe;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    OwnedTimer timer(probe, c.given);
    EXPECT_EQ(timer->periodMs(), c.taken);
    timer->stop();
    ASSERT_NE(timer->start(c.given), 0);
    EXPECT_EQ(timer->periodMs(), c.taken);
    timer->stop();
  }
}

TEST_F(TimerTest, FiresOnceAfterItsPeriodAndStaysDisarmed) {
  Probe probe;
  OwnedTimer timer(probe, 5000);
  EXPECT_EQ(timer->isAttached(), 1);
  EXPECT_EQ(timer->isRunning(), 0);  // made disarmed
  const auto started = Clock::now();
  ASSERT_NE(timer->start(100), 0);
  EXPECT_EQ(timer->isRunning(), 1);
  ASSERT_TRUE(probe.waitForCalls(1));
  EXPECT_GE(probe.call(0) - started, milliseconds(100));
  EXPECT_TRUE(eventually([&] { return timer->isRunning() == 0; }));
  EXPECT_FALSE(probe.waitForCalls(2, kNoMoreCalls));
}

// Armed for a minute, then started again with 150 ms: the call comes a
// period after the second start, not at the first one's due time (which
// the wait's bound would not reach).
TEST_F(TimerTest, StartOnAnArmedTimerRestartsItsPeriod) {
  Probe probe;
  OwnedTimer timer(probe);
  ASSERT_NE(timer->start(60000), 0);
  const auto restarted = Clock::now();
  ASSERT_NE(timer->start(150), 0);
  ASSERT_TRUE(probe.waitForCalls(1));
  EXPECT_GE(probe.call(0) - restarted, milliseconds(150));
  EXPECT_FALSE(probe.waitForCalls(2, kNoMoreCalls));
}

// The worker sleeps until its earliest timer is due; a start in between
// must wake it, or the new timer would wait for the old one.
TEST_F(TimerTest, StartWakesAWorkerThatSleepsOnALaterTimer) {
  Probe slowProbe;
  Probe quickProbe;
  OwnedTimer slow(slowProbe, 60000);
  OwnedTimer quick(quickProbe);
  ASSERT_EQ(slow->worker(), quick->worker());
  ASSERT_NE(slow->start(60000), 0);
  // The worker is asleep on the slow timer (or, at worst, still in the
  // sleep the start woke it from: the test is then weaker, never wrong).
  const pid_t worker = static_cast<pid_t>(slow->worker()->threadId());
  EXPECT_TRUE(eventually([&] { return test::threadSleeps(worker); }));
  ASSERT_NE(quick->start(20), 0);
  EXPECT_TRUE(quickProbe.waitForCalls(1));
  EXPECT_EQ(slowProbe.count(), 0u);
}

TEST_F(TimerTest, CallbackAnsweringZeroIsCalledAgainOnTheNextPass) {
  Probe probe;
  probe.onFire = [&](Timer*) { return probe.count() < 4 ? 0u : 1u; };
  OwnedTimer timer(probe);
  ASSERT_NE(timer->start(3000), 0);
  ASSERT_TRUE(probe.waitForCalls(4));
  // Called again on the next passes, which come at once, not a period
  // later: a timer that waited its period between the calls would take 9 s
  // for the three, a third of that is a wide margin for a busy machine.
  EXPECT_LT(probe.call(3) - probe.call(0), milliseconds(3000));
  EXPECT_TRUE(eventually([&] { return timer->isRunning() == 0; }));
  EXPECT_FALSE(probe.waitForCalls(5, kNoMoreCalls));
}

// A stop while the callback runs is the later word: the callback's 0 must
// not arm the timer again.
TEST_F(TimerTest, StopEndsTheCallsOfACallbackThatAnswersZero) {
  Probe probe;
  probe.onFire = [](Timer*) { return 0u; };
  OwnedTimer timer(probe);
  ASSERT_NE(timer->start(5), 0);
  ASSERT_TRUE(probe.waitForCalls(5));
  timer->stop();
  const size_t afterStop = probe.count();
  // At most the call that was running.
  EXPECT_FALSE(probe.waitForCalls(afterStop + 2, kNoMoreCalls));
  EXPECT_EQ(timer->isRunning(), 0);
}

TEST_F(TimerTest, EleventhTimerStartsASecondWorkerAndWorkersEndWithTheirLastTimer) {
  const size_t baseline = threadsBeforeTimers();
  Probe probe;
  std::vector<Timer*> timers;
  for (int i = 0; i < 10; ++i) timers.push_back(new Timer(5000, &probe, &probeCallback));
  ASSERT_NE(TimerPool::instance(), nullptr);
  EXPECT_EQ(TimerPool::instance()->workerCount(), 1u);
  for (Timer* t : timers) EXPECT_EQ(t->worker(), timers[0]->worker());
  EXPECT_EQ(threadCount(), baseline + 1);

  Timer* eleventh = new Timer(5000, &probe, &probeCallback);
  EXPECT_EQ(TimerPool::instance()->workerCount(), 2u);
  EXPECT_NE(eleventh->worker(), timers[0]->worker());
  EXPECT_EQ(threadCount(), baseline + 2);
  ASSERT_NE(eleventh->start(10), 0);
  EXPECT_TRUE(probe.waitForCalls(1));

  eleventh->close();
  EXPECT_EQ(eleventh->isAttached(), 0);
  EXPECT_EQ(eleventh->start(10), 0);
  EXPECT_EQ(TimerPool::instance()->workerCount(), 1u);
  EXPECT_TRUE(eventually([&] { return threadCount() == baseline + 1; })) << threadCount();
  eleventh->release();

  for (Timer* t : timers) {
    t->close();
    t->release();
  }
  EXPECT_EQ(TimerPool::instance(), nullptr);
  EXPECT_TRUE(eventually([&] { return threadCount() == baseline; })) << threadCount();

  // The next timer makes a new pool, and it serves.
  OwnedTimer next(probe);
  ASSERT_NE(TimerPool::instance(), nullptr);
  ASSERT_NE(next->start(10), 0);
  EXPECT_TRUE(probe.waitForCalls(2));
}

// A timer placed on a worker of its own shares it with no other timer, so a
// callback that blocks (a connect waiting for its time-out) delays no other
// timer's firing; shared timers never join such a worker.
TEST_F(TimerTest, ATimerOnItsOwnWorkerBlocksNoOther) {
  const size_t baseline = threadsBeforeTimers();
  std::mutex gate;
  std::unique_lock<std::mutex> held(gate);
  Probe blocking;
  blocking.onFire = [&](Timer*) {
    std::lock_guard<std::mutex> wait(gate);  // until the test lets go
    return 1u;
  };
  Probe other;
  Timer* first = new Timer(5000, &blocking, &probeCallback, Timer::Placement::kOwnWorker);
  Timer* second = new Timer(5000, &other, &probeCallback, Timer::Placement::kOwnWorker);
  Timer* shared = new Timer(5000, &other, &probeCallback);
  EXPECT_NE(first->worker(), second->worker());
  EXPECT_NE(shared->worker(), first->worker());
  EXPECT_NE(shared->worker(), second->worker());
  EXPECT_EQ(threadCount(), baseline + 3);

  ASSERT_NE(first->start(5), 0);
  ASSERT_TRUE(blocking.waitForCalls(1));  // now blocked in its callback
  ASSERT_NE(second->start(5), 0);
  ASSERT_NE(shared->start(5), 0);
  EXPECT_TRUE(other.waitForCalls(2)) << "a blocked callback held up another timer";
  held.unlock();

  for (Timer* t : {first, second, shared}) {
    t->close();
    t->release();
  }
  EXPECT_TRUE(eventually([&] { return threadCount() == baseline; })) << threadCount();
}

// Hand-off timers sit by the dozen on one worker, whose thread only looks
// at them: each callback runs on a thread of its own for that call, so one
// that blocks (a connect waiting for its time-out) delays no other timer,
// and the threads grow with the callbacks that block, not with the timers.
TEST_F(TimerTest, HandOffTimersShareAWorkerAndABlockedCallbackDelaysNoOther) {
  const size_t baseline = threadsBeforeTimers();
  std::mutex gate;
  std::unique_lock<std::mutex> held(gate);
  Probe blocking;
  blocking.onFire = [&](Timer*) {
    std::lock_guard<std::mutex> wait(gate);  // until the test lets go
    return 1u;
  };
  Probe other;
  std::vector<Timer*> timers;
  timers.push_back(new Timer(5000, &blocking, &probeCallback, Timer::Placement::kHandOff));
  for (int i = 0; i < 30; ++i) timers.push_back(new Timer(5000, &other, &probeCallback, Timer::Placement::kHandOff));
  Timer* shared = new Timer(5000, &other, &probeCallback);
  for (Timer* t : timers) EXPECT_EQ(t->worker(), timers[0]->worker());
  EXPECT_NE(shared->worker(), timers[0]->worker());  // plain timers keep workers of their own kind
  EXPECT_EQ(threadCount(), baseline + 2);

  ASSERT_NE(timers[0]->start(5), 0);
  ASSERT_TRUE(blocking.waitForCalls(1));  // now blocked on its own thread
  EXPECT_EQ(threadCount(), baseline + 3);
  for (size_t i = 1; i < timers.size(); ++i) ASSERT_NE(timers[i]->start(5), 0);
  EXPECT_TRUE(other.waitForCalls(30)) << "a blocked callback held up another timer";
  // The callbacks that did not block have ended with their threads.
  EXPECT_TRUE(eventually([&] { return threadCount() == baseline + 3; })) << threadCount();
  held.unlock();

  timers.push_back(shared);
  for (Timer* t : timers) {
    t->close();
    t->release();
  }
  EXPECT_TRUE(eventually([&] { return threadCount() == baseline; })) << threadCount();
}

// A close waits for a hand-off callback that runs on its thread; once close
// has returned the timer never fires again, although that callback asked to
// be called again, and start does nothing.
TEST_F(TimerTest, HandOffCloseWaitsForTheCallbackOnItsThread) {
  Probe probe;
  std::mutex gate;
  std::unique_lock<std::mutex> held(gate);
  std::atomic<bool> closeReturned{false};
  std::atomic<bool> closeReturnedBeforeTheEnd{false};
  std::atomic<bool> closing{false};
  probe.onFire = [&](Timer*) {
    std::lock_guard<std::mutex> wait(gate);
    closeReturnedBeforeTheEnd = closeReturned.load();
    return 0u;
  };
  Timer* timer = new Timer(5, &probe, &probeCallback, Timer::Placement::kHandOff);
  ASSERT_NE(timer->start(5), 0);
  ASSERT_TRUE(probe.waitForCalls(1));
  std::thread closer([&] {
    closing = true;
    timer->close();
    closeReturned = true;
  });
  ASSERT_TRUE(eventually([&] { return closing.load(); }));
  held.unlock();
  closer.join();
  EXPECT_FALSE(closeReturnedBeforeTheEnd) << "close returned while the callback still ran";
  EXPECT_EQ(timer->start(5), 0);
  EXPECT_EQ(probe.count(), 1u);
  timer->release();
}

// A hand-off callback that answers 0 is called again at once, as one on a
// worker is, until it answers otherwise.
TEST_F(TimerTest, HandOffCallbackAnsweringZeroIsCalledAgain) {
  Probe probe;
  probe.onFire = [&](Timer*) { return probe.count() < 4 ? 0u : 1u; };
  Timer* timer = new Timer(2000, &probe, &probeCallback, Timer::Placement::kHandOff);
  ASSERT_NE(timer->start(2000), 0);
  ASSERT_TRUE(probe.waitForCalls(4));
  EXPECT_LT(probe.call(3) - probe.call(0), milliseconds(1500));  // not a period later each
  EXPECT_TRUE(eventually([&] { return timer->isRunning() == 0; }));
  timer->close();
  EXPECT_EQ(probe.count(), 4u);
  timer->release();
}

// A close waits for the callback that runs meanwhile; afterwards the timer
// never fires again, although that callback asked to be called again.
TEST_F(TimerTest, CloseFromAnotherThreadWhileItsCallbackRuns) {
  const size_t baseline = threadsBeforeTimers();
  Probe probe;
  std::mutex gate;
  std::unique_lock<std::mutex> held(gate);
  probe.onFire = [&](Timer*) {
    std::lock_guard<std::mutex> wait(gate);
    return 0u;
  };
  Timer* timer = new Timer(5, &probe, &probeCallback);
  ASSERT_NE(timer->start(5), 0);
  ASSERT_TRUE(probe.waitForCalls(1));

  std::atomic<bool> closed{false};
  std::atomic<pid_t> closerId{0};
  std::thread closer([&] {
    closerId = test::currentThreadId();
    timer->close();
    closed = true;
  });
  // The close blocks on the running pass (or, a fault, returns).
  EXPECT_TRUE(eventually([&] { return closed.load() || (closerId.load() != 0 && test::threadSleeps(closerId.load())); }));
  EXPECT_FALSE(closed) << "close returned while the callback still ran";
  held.unlock();
  closer.join();
  EXPECT_EQ(timer->isAttached(), 0);
  EXPECT_EQ(timer->isRunning(), 0);
  EXPECT_EQ(timer->worker(), nullptr);
  EXPECT_EQ(TimerPool::instance(), nullptr);
  EXPECT_TRUE(eventually([&] { return threadCount() == baseline; }));
  EXPECT_EQ(probe.count(), 1u);
  EXPECT_EQ(timer->refCount(), 1);
  timer->release();
}

// A worker cannot wait for its own thread: closing its last timer from a
// callback retires it, and its thread ends by itself.
TEST_F(TimerTest, CallbackClosingTheLastTimerOfItsWorkerRetiresIt) {
  const size_t baseline = threadsBeforeTimers();
  Probe probe;
  probe.onFire = [](Timer* timer) {
    timer->close();
    return 1u;
  };
  Timer* timer = new Timer(5, &probe, &probeCallback);
  ASSERT_NE(timer->start(5), 0);
  ASSERT_TRUE(probe.waitForCalls(1));
  EXPECT_TRUE(eventually([] { return TimerPool::instance() == nullptr; }));
  EXPECT_TRUE(eventually([&] { return threadCount() == baseline; })) << threadCount();
  EXPECT_EQ(timer->isAttached(), 0);
  timer->release();

  Probe later;
  OwnedTimer next(later);
  ASSERT_NE(next->start(10), 0);
  EXPECT_TRUE(later.waitForCalls(1));
}

// Closing one of several timers from a callback ends the pass; the worker
// serves the others on.
TEST_F(TimerTest, CallbackClosingItsTimerBesideOthersKeepsTheWorker) {
  Probe closing;
  closing.onFire = [](Timer* timer) {
    timer->close();
    return 1u;
  };
  Probe other;
  Timer* first = new Timer(5, &closing, &probeCallback);
  OwnedTimer second(other);
  ASSERT_NE(first->start(5), 0);
  ASSERT_TRUE(closing.waitForCalls(1));
  EXPECT_TRUE(eventually([&] { return first->isAttached() == 0; }));
  first->release();
  ASSERT_NE(second->start(10), 0);
  EXPECT_TRUE(other.waitForCalls(1));
  EXPECT_EQ(TimerPool::instance()->workerCount(), 1u);
}

// The timer clock of the tests.
std::atomic<uint64_t> gTestClock{0};
uint64_t testClock() { return gTestClock.load(); }

TEST_F(TimerTest, ClockSetBackFiresAnArmedTimerNoLaterThanItsDueTime) {
  const uint64_t hour = 3600 * platform::kFileTimeTicksPerSecond;
  gTestClock = platform::getSystemTimeAsFileTime();
  Timer::setClock(&testClock);

  // A clock that stands still from the start: by the system time the
  // period never ends, yet the timer fires when it is due.
  {
    Probe probe;
    OwnedTimer timer(probe);
    const auto started = Clock::now();
    ASSERT_NE(timer->start(200), 0);
    ASSERT_TRUE(probe.waitForCalls(1));
    EXPECT_GE(probe.call(0) - started, milliseconds(200));
  }
  // A clock set back an hour: the unsigned difference is huge, and the
  // timer fires on the worker's next pass (here at a start of another
  // timer), long before its minute is over.
  {
    Probe probe;
    Probe other;
    OwnedTimer timer(probe, 60000);
    OwnedTimer wakesTheWorker(other);
    ASSERT_NE(timer->start(60000), 0);
    gTestClock = gTestClock.load() - hour;
    ASSERT_NE(wakesTheWorker->start(60000), 0);
    EXPECT_TRUE(probe.waitForCalls(1));
    EXPECT_EQ(other.count(), 0u);
  }
}

// start, stop and isRunning on other threads while the worker fires the
// timer: every shared field is under the timer's lock (ThreadSanitizer
// watches this one).
TEST_F(TimerTest, StartStopAndIsRunningRaceNotWithItsFiring) {
  Probe probe;
  // Every third call asks to be called again, so the re-arming after the
  // callback races with the other threads too.
  probe.onFire = [&](Timer*) { return probe.count() % 3 == 0 ? 0u : 1u; };
  OwnedTimer timer(probe, 5);
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] {
      for (uint32_t round = 0; !done; ++round) {
        if (timer->isRunning() == 0) timer->start(5 + static_cast<uint32_t>(i));
        std::this_thread::sleep_for(milliseconds(1));  // paces the race; synchronises nothing
        if (i == 0 && round % 16 == 0) timer->stop();
      }
    });
  }
  EXPECT_TRUE(probe.waitForCalls(20));
  done = true;
  for (std::thread& t : threads) t.join();
}

}  // namespace
}  // namespace talvik
