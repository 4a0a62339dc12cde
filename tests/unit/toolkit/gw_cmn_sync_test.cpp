#include "toolkit/gw_cmn_sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/thread.h"

namespace talvik {
namespace {

// Spins (yielding) until the condition holds; the tests only wait for
// states that must come.
template <typename Condition>
void waitUntil(const Condition& condition) {
  while (!condition()) std::this_thread::yield();
}

TEST(GWCmnSyncTest, FreshLockIsFree) {
  GWCmnSync sync;
  EXPECT_EQ(sync.lockCount(), -1);
  EXPECT_EQ(sync.ownerThread(), 0u);
  EXPECT_EQ(sync.lock(), 1);
  EXPECT_EQ(sync.ownerThread(), platform::currentThreadId());
  EXPECT_EQ(sync.recursion(), 1);
  EXPECT_EQ(sync.lockCount(), 0);
  EXPECT_EQ(sync.unlock(), 1);
  EXPECT_EQ(sync.lockCount(), -1);
  EXPECT_EQ(sync.ownerThread(), 0u);
}

TEST(GWCmnSyncTest, UnlockOfAFreeLockReturnsZero) {
  GWCmnSync sync;
  EXPECT_EQ(sync.unlock(), 0);
  EXPECT_EQ(sync.lockCount(), -1);
}

TEST(GWCmnSyncTest, ThreeTimesRecursionMustBeLeftThreeTimes) {
  GWCmnSync sync;
  ASSERT_EQ(sync.lock(), 1);
  ASSERT_EQ(sync.lock(), 1);
  ASSERT_EQ(sync.lock(), 1);
  EXPECT_EQ(sync.recursion(), 3);

  auto tryFromOtherThread = [&sync] {
    int32_t got = -1;
    std::thread other([&] {
      got = sync.lock(0);
      if (got == 1) sync.unlock();
    });
    other.join();
    return got;
  };
  EXPECT_EQ(tryFromOtherThread(), 0);
  EXPECT_EQ(sync.unlock(), 1);
  EXPECT_EQ(tryFromOtherThread(), 0);
  EXPECT_EQ(sync.unlock(), 1);
  EXPECT_EQ(tryFromOtherThread(), 0);
  EXPECT_EQ(sync.unlock(), 1);
  EXPECT_EQ(tryFromOtherThread(), 1);
  EXPECT_EQ(sync.lockCount(), -1);
}

TEST(GWCmnSyncTest, UnlockByAnotherThreadChangesNothing) {
  GWCmnSync sync;
  ASSERT_EQ(sync.lock(), 1);
  const int32_t countBefore = sync.lockCount();
  int32_t result = -1;
  std::thread other([&] { result = sync.unlock(); });
  other.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(sync.ownerThread(), platform::currentThreadId());
  EXPECT_EQ(sync.recursion(), 1);
  EXPECT_EQ(sync.lockCount(), countBefore);
  EXPECT_EQ(sync.unlock(), 1);
}

TEST(GWCmnSyncTest, WaiterOwnsTheLockWhenTheHolderLeaves) {
  GWCmnSync sync;
  ASSERT_EQ(sync.lock(), 1);
  std::atomic<uint32_t> waiterId{0};
  std::atomic<bool> owned{false};
  std::atomic<bool> release{false};
  std::thread waiter([&] {
    waiterId.store(platform::currentThreadId());
    EXPECT_EQ(sync.lock(), 1);
    EXPECT_EQ(sync.ownerThread(), platform::currentThreadId());
    owned.store(true);
    waitUntil([&] { return release.load(); });
    EXPECT_EQ(sync.unlock(), 1);
  });
  // The waiter is counted: it sleeps on the event.
  waitUntil([&] { return sync.lockCount() == 1; });
  EXPECT_FALSE(owned.load());
  EXPECT_EQ(sync.unlock(), 1);
  waitUntil([&] { return owned.load(); });
  EXPECT_EQ(sync.ownerThread(), waiterId.load());
  EXPECT_EQ(sync.lock(0), 0);
  release.store(true);
  waiter.join();
  EXPECT_EQ(sync.lockCount(), -1);
}

TEST(GWCmnSyncTest, TryLockOnAFreeAndATakenLock) {
  GWCmnSync sync;
  EXPECT_EQ(sync.lock(0), 1);
  int32_t fromOther = -1;
  std::thread other([&] { fromOther = sync.lock(0); });
  other.join();
  EXPECT_EQ(fromOther, 0);
  EXPECT_EQ(sync.lockCount(), 0);  // the failed try left the count as it was
  EXPECT_EQ(sync.lock(0), 1);      // recursion also works as a try
  EXPECT_EQ(sync.unlock(), 1);
  EXPECT_EQ(sync.unlock(), 1);
}

TEST(GWCmnSyncTest, FiniteWaitTimesOut) {
  GWCmnSync sync;
  ASSERT_EQ(sync.lock(), 1);
  int32_t fromOther = -1;
  std::thread other([&] { fromOther = sync.lock(20); });
  other.join();
  EXPECT_EQ(fromOther, 0);
  EXPECT_EQ(sync.lockCount(), 0);
  EXPECT_EQ(sync.unlock(), 1);
}

// Plain counters changed only under the lock: a lost update or a data race
// (under ThreadSanitizer) shows that two threads held it at once.
TEST(GWCmnSyncTest, ExcludesContendingThreads) {
  GWCmnSync sync;
  constexpr int kThreads = 6;
  constexpr int kRounds = 3000;
  long counter = 0;
  int inside = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(sync.lock(), 1);
        ++inside;
        EXPECT_EQ(inside, 1);
        ++counter;
        --inside;
        sync.unlock();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
  EXPECT_EQ(sync.lockCount(), -1);
}

// Threads that give up (try-locks, short time-outs) mixed with threads that
// wait without limit: a waiter that gives up just as the holder hands the
// lock over must not leave the hand-over behind for a later waiter.
TEST(GWCmnSyncTest, GivingUpNeverLetsTwoThreadsIn) {
  GWCmnSync sync;
  constexpr int kRounds = 2000;
  std::atomic<int> inside{0};
  long counter = 0;
  std::atomic<long> taken{0};
  auto body = [&](uint32_t timeout) {
    for (int i = 0; i < kRounds; ++i) {
      if (sync.lock(timeout) != 1) continue;
      EXPECT_EQ(inside.fetch_add(1), 0);
      ++counter;
      inside.fetch_sub(1);
      taken.fetch_add(1);
      sync.unlock();
    }
  };
  std::vector<std::thread> threads;
  threads.emplace_back(body, platform::kInfinite);
  threads.emplace_back(body, platform::kInfinite);
  threads.emplace_back(body, 0u);
  threads.emplace_back(body, 0u);
  threads.emplace_back(body, 1u);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, taken.load());
  EXPECT_EQ(sync.lockCount(), -1);
  // The lock still works: nothing is left signalled for a future waiter.
  ASSERT_EQ(sync.lock(), 1);
  int32_t fromOther = -1;
  std::thread other([&] { fromOther = sync.lock(10); });
  other.join();
  EXPECT_EQ(fromOther, 0);
  sync.unlock();
}

TEST(GWCmnSyncTest, GuardHoldsForItsScope) {
  GWCmnSync sync;
  {
    GWCmnSyncGuard guard(sync);
    EXPECT_EQ(sync.ownerThread(), platform::currentThreadId());
  }
  EXPECT_EQ(sync.lockCount(), -1);
}

}  // namespace
}  // namespace talvik
