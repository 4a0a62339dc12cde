// Tests of events and waits.  The suite runs under ThreadSanitizer as well.
#include "platform/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/thread.h"

namespace talvik::platform {
namespace {

// Long enough never to end a correct wait, short enough that a lost wake-up
// fails the test instead of hanging it.
constexpr uint32_t kPatience = 10000;

TEST(EventTest, AutoResetIsConsumedByOneWait) {
  Event event;
  EXPECT_FALSE(event.isManualReset());
  EXPECT_FALSE(event.wait(0));
  event.set();
  event.set();  // setting a signalled event changes nothing
  EXPECT_TRUE(event.wait(0));
  EXPECT_FALSE(event.wait(0));
}

TEST(EventTest, ManualResetStaysSignalledUntilReset) {
  Event event(true);
  EXPECT_TRUE(event.isManualReset());
  event.set();
  EXPECT_TRUE(event.wait(0));
  EXPECT_TRUE(event.wait(kInfinite));
  event.reset();
  EXPECT_FALSE(event.wait(0));
}

TEST(EventTest, InitiallySignalled) {
  Event automatic(false, true);
  EXPECT_TRUE(automatic.wait(0));
  EXPECT_FALSE(automatic.wait(0));
  Event manual(true, true);
  EXPECT_TRUE(manual.wait(0));
  EXPECT_TRUE(manual.wait(0));
}

TEST(EventTest, WaitTimesOutNoEarlierThanAsked) {
  Event event;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(event.wait(30));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  Event events[2];
  Event* list[] = {&events[0], &events[1]};
  EXPECT_EQ(waitForAny(list, 2, 0), kWaitTimeout);
  EXPECT_EQ(waitForAny(list, 2, 20), kWaitTimeout);
}

TEST(EventTest, SetFromAnotherThreadEndsAnInfiniteWait) {
  Event event;
  std::thread setter([&] {
    sleepMs(10);
    event.set();
  });
  EXPECT_TRUE(event.wait(kInfinite));
  setter.join();
  EXPECT_FALSE(event.wait(0));
}

TEST(EventTest, WaitForAnyReturnsTheLowestAndConsumesOnlyThatOne) {
  Event a, b, c;
  Event* list[] = {&a, &b, &c};
  c.set();
  b.set();
  EXPECT_EQ(waitForAny(list, 3, 0), 1u);
  EXPECT_EQ(waitForAny(list, 3, 0), 2u);
  EXPECT_EQ(waitForAny(list, 3, 0), kWaitTimeout);
}

TEST(EventTest, WaitForAnyLeavesManualResetSignalled) {
  Event manual(true), automatic;
  Event* list[] = {&automatic, &manual};
  manual.set();
  automatic.set();
  EXPECT_EQ(waitForAny(list, 2, 0), 0u);
  EXPECT_EQ(waitForAny(list, 2, 0), 1u);
  EXPECT_EQ(waitForAny(list, 2, 0), 1u);
  EXPECT_TRUE(manual.wait(0));
}

TEST(EventTest, WaitForAnyRejectsBadArguments) {
  Event a;
  Event* withNull[] = {&a, nullptr};
  a.set();
  EXPECT_EQ(waitForAny(nullptr, 1, 0), kWaitFailed);
  EXPECT_EQ(waitForAny(withNull, 0, 0), kWaitFailed);
  EXPECT_EQ(waitForAny(withNull, 2, 0), kWaitFailed);
  EXPECT_TRUE(a.wait(0));  // a failed wait consumes nothing
}

TEST(EventTest, WaitForAnyWakesOnAnyEventOfAnotherThread) {
  Event stop, work;
  Event* list[] = {&stop, &work};
  std::thread setter([&] {
    sleepMs(10);
    work.set();
  });
  EXPECT_EQ(waitForAny(list, 2, kInfinite), 1u);
  setter.join();
}

TEST(EventTest, PingPongLosesNoWakeUp) {
  Event ping, pong;
  constexpr int kRounds = 2000;
  int shared = 0;  // handed over by the events alone
  std::thread partner([&] {
    for (int i = 0; i < kRounds; ++i) {
      ASSERT_TRUE(ping.wait(kPatience));
      ++shared;
      pong.set();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    ++shared;
    ping.set();
    ASSERT_TRUE(pong.wait(kPatience));
  }
  partner.join();
  EXPECT_EQ(shared, 2 * kRounds);
}

TEST(EventTest, OneSetReleasesOneWaiterOfAnAutoResetEvent) {
  Event event;
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      EXPECT_TRUE(event.wait(kPatience));
      ++woken;
    });
  }
  for (int i = 1; i <= 3; ++i) {
    event.set();
    for (int spins = 0; woken.load() < i && spins < 10000; ++spins) sleepMs(1);
  }
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 3);
  EXPECT_FALSE(event.wait(0));
}

// A single wait and a wait on several sleep apart; one event watched by both
// kinds must reach both.
TEST(EventTest, SetReachesBothASingleWaitAndAWaitForAny) {
  Event shared, other;
  std::atomic<int> woken{0};
  // A lost wake-up only delays a wait with a time-out, so the waiters wait
  // longer than the test looks for them.
  const auto wokenWithinHalfPatience = [&](int expected) {
    for (uint32_t ms = 0; woken.load() < expected && ms < kPatience / 2; ++ms) sleepMs(1);
    return woken.load() >= expected;
  };
  std::thread single([&] {
    EXPECT_TRUE(shared.wait(kPatience));
    ++woken;
  });
  std::thread any([&] {
    Event* list[] = {&other, &shared};
    EXPECT_EQ(waitForAny(list, 2, kPatience), 1u);
    ++woken;
  });
  shared.set();
  EXPECT_TRUE(wokenWithinHalfPatience(1));
  shared.set();  // the first signal has been taken
  EXPECT_TRUE(wokenWithinHalfPatience(2));
  single.join();
  any.join();
}

TEST(EventTest, ManualResetReleasesAllWaiters) {
  Event gate(true);
  std::atomic<int> passed{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      Event other;
      Event* list[] = {&other, &gate};
      EXPECT_EQ(waitForAny(list, 2, kInfinite), 1u);
      ++passed;
    });
  }
  gate.set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(passed.load(), 4);
}

}  // namespace
}  // namespace talvik::platform
