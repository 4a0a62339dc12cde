// The turns statements take on one connection: first come, first served,
// one holder at a time, the holder's own thread let in again, and a try
// that never passes one who waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "database/connection_lease.h"

namespace talvik {
namespace {

// Waits until n threads wait for their turn.  A thread that asked waits at
// once; 30 s tells one that never asks from a slow machine by far.
bool untilWaiting(StatementTurns& turns, uint64_t n) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (turns.waiting() != n) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(StatementTurns, ServesInTheOrderAsked) {
  StatementTurns turns;
  turns.take();
  std::mutex orderLock;
  std::vector<int> order;
  std::vector<std::thread> askers;
  for (int k = 0; k < 5; ++k) {
    // Each asks only once the one before it waits, so the order asked is k.
    askers.emplace_back([&, k] {
      turns.take();
      {
        std::lock_guard<std::mutex> guard(orderLock);
        order.push_back(k);
      }
      turns.give();
    });
    ASSERT_TRUE(untilWaiting(turns, static_cast<uint64_t>(k + 1)));
  }
  turns.give();
  for (std::thread& t : askers) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(StatementTurns, ATryNeitherWaitsNorPassesOneWhoWaits) {
  StatementTurns turns;
  ASSERT_TRUE(turns.tryTake());
  // The holder's own thread is let in again; the turn passes on only when
  // its outermost hold ends.
  turns.take();
  ASSERT_TRUE(turns.tryTake());
  turns.give();
  turns.give();
  std::atomic<bool> tried{false};
  std::atomic<bool> got{false};
  std::thread other([&] {
    got = turns.tryTake();
    tried = true;
  });
  other.join();
  EXPECT_TRUE(tried.load());
  EXPECT_FALSE(got.load()) << "another thread got the turn that is held";

  std::thread waiter([&] {
    turns.take();
    turns.give();
  });
  ASSERT_TRUE(untilWaiting(turns, 1));
  turns.give();  // the holder leaves; the waiter is next, not a later try
  waiter.join();
  EXPECT_TRUE(turns.tryTake());
  turns.give();
  EXPECT_EQ(turns.waiting(), 0u);
}

TEST(StatementTurns, OneHolderAtATime) {
  StatementTurns turns;
  int64_t unguarded = 0;  // a data race for ThreadSanitizer if two held a turn
  std::vector<std::thread> threads;
  for (int k = 0; k < 8; ++k) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        if (i % 3 == 0 ? turns.tryTake() : (turns.take(), true)) {
          ++unguarded;
          turns.give();
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_GE(unguarded, 8 * 1333);  // every take, and the tries that got a turn
  EXPECT_EQ(turns.waiting(), 0u);
}

}  // namespace
}  // namespace talvik
