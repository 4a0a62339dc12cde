/*
 * Checks an ordered collection of events that can be waited on together, and the shared pool
 * behind it. The collection draws its unnamed auto-reset events from the pool and returns them
 * when it is destroyed; manual-reset and named events stay outside. The pool outlives a single
 * test, so its size is compared with a count read earlier or after draining it. Waits with a zero
 * timeout read a state without blocking but consume an auto-reset signal, so their order matters.
 */
#include "toolkit/gw_cmn_events.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "toolkit/gw_cmn_event_pool.h"

namespace talvik {
namespace {

TEST(GWCmnEventsTest, GrowsByTwoWhenTheCountIsEven) {
  GWCmnEvents events;
  EXPECT_EQ(events.capacity(), 0u);
  // Space is added when the count before the call is even: at 0, 2 and 4 the capacity becomes 2, 4
  // and 6, and at 1, 3 and 5 a slot is still free.
  const uint32_t expectedCapacity[] = {2, 2, 4, 4, 6, 6};
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(events.add(false, false), static_cast<int32_t>(i));
    EXPECT_EQ(events.count(), i + 1);
    EXPECT_EQ(events.capacity(), expectedCapacity[i]) << "after event " << i + 1;
    EXPECT_NE(events.at(i), nullptr);
  }
  EXPECT_EQ(events.at(6), nullptr);
}

TEST(GWCmnEventsTest, UnnamedAutoResetEventsComeFromAndGoBackToThePool) {
  ASSERT_TRUE(GWCmnEventPool::exists());
  size_t during = 0;
  {
    GWCmnEvents events;
    events.add(false, false);            // pooled
    events.add(true, false);             // manual reset: its own
    events.add(false, false, u"named");  // named: its own
    events.add(false, true);             // pooled, signalled
    EXPECT_TRUE(events.at(3)->wait(0));
    // Read while the collection still holds its events, so leaving the scope must add exactly the
    // two pooled ones out of four.
    during = GWCmnEventPool::pooledCount();
  }
  EXPECT_EQ(GWCmnEventPool::pooledCount(), during + 2);
}

TEST(GWCmnEventsTest, AttributesAreKept) {
  GWCmnEvents events;
  ASSERT_EQ(events.add(true, true), 0);
  ASSERT_EQ(events.add(false, true), 1);
  EXPECT_TRUE(events.at(0)->isManualReset());
  EXPECT_TRUE(events.at(0)->wait(0));
  EXPECT_TRUE(events.at(0)->wait(0));  // manual reset: stays signalled
  EXPECT_FALSE(events.at(1)->isManualReset());
  EXPECT_TRUE(events.at(1)->wait(0));
  EXPECT_FALSE(events.at(1)->wait(0));  // auto reset: consumed
}

TEST(GWCmnEventsTest, WaitAnyReportsTheLowestSignalledIndex) {
  GWCmnEvents events;
  for (int i = 0; i < 3; ++i) events.add(false, false);
  EXPECT_EQ(events.waitAny(0), platform::kWaitTimeout);
  // Signalled in reverse order, so the result 1 can only come from the index and not from which
  // event was set first. Each wait consumes one signal, which leaves 2 and then a timeout.
  events.at(2)->set();
  events.at(1)->set();
  EXPECT_EQ(events.waitAny(0), 1u);
  EXPECT_EQ(events.waitAny(0), 2u);
  EXPECT_EQ(events.waitAny(0), platform::kWaitTimeout);

  // The thread may set the event before or after the wait begins; the signal stays until it is
  // consumed, so the endless wait returns either way.
  std::thread setter([&] { events.at(0)->set(); });
  EXPECT_EQ(events.waitAny(platform::kInfinite), 0u);
  setter.join();
}

TEST(GWCmnEventPoolTest, GivenBackEventsAreResetAndReused) {
  ASSERT_TRUE(GWCmnEventPool::exists());
  platform::Event* event = GWCmnEventPool::take();
  ASSERT_NE(event, nullptr);
  EXPECT_FALSE(event->isManualReset());
  EXPECT_FALSE(event->wait(0));
  event->set();
  const size_t before = GWCmnEventPool::pooledCount();
  GWCmnEventPool::giveBack(event);
  EXPECT_EQ(GWCmnEventPool::pooledCount(), before + 1);

  // The pool hands out its first event; drain it until ours comes back.
  platform::Event* again = nullptr;
  // The others are held until the search ends, because an event given back inside the loop could
  // be handed out again.
  std::vector<platform::Event*> others;
  while ((again = GWCmnEventPool::take()) != event) {
    ASSERT_NE(again, nullptr);
    others.push_back(again);
    // The pool held before + 1 events including ours, so at most before others can come first;
    // with 2 before, a third means ours was lost.
    ASSERT_LT(others.size(), before + 1);
  }
  EXPECT_FALSE(again->wait(0));  // reset when it was given back
  GWCmnEventPool::giveBack(again);
  for (platform::Event* e : others) GWCmnEventPool::giveBack(e);
}

TEST(GWCmnEventPoolTest, TakeCreatesWhenThePoolIsEmpty) {
  std::vector<platform::Event*> taken;
  while (GWCmnEventPool::pooledCount() > 0) taken.push_back(GWCmnEventPool::take());
  platform::Event* fresh = GWCmnEventPool::take();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(GWCmnEventPool::pooledCount(), 0u);
  taken.push_back(fresh);
  for (platform::Event* e : taken) GWCmnEventPool::giveBack(e);
  // The pool was empty, so it now holds exactly what was given back, including the newly created
  // event.
  EXPECT_EQ(GWCmnEventPool::pooledCount(), taken.size());
}

TEST(GWCmnEventPoolTest, SharedByManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 500; ++i) {
        // Each thread holds two events at once, so handing out the same one twice would show up as
        // equal pointers.
        platform::Event* a = GWCmnEventPool::take();
        platform::Event* b = GWCmnEventPool::take();
        ASSERT_NE(a, b);
        GWCmnEventPool::giveBack(a);
        GWCmnEventPool::giveBack(b);
      }
    });
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace
}  // namespace talvik
