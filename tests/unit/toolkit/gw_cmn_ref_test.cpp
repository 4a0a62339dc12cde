// The holder of counted references and the list lock guard: references and
// locks are given back on every way out of a scope, a throw included.
#include "toolkit/gw_cmn_ref.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "toolkit/gw_cmn_exception.h"
#include "toolkit/gw_cmn_list.h"
#include "unit/toolkit/test_support.h"

namespace talvik {
namespace {

using test::CountedObject;

TEST(GWCmnRefTest, AdoptedReferenceIsReleasedWhenTheHolderGoes) {
  std::atomic<int> destroyed{0};
  {
    GWCmnRef<CountedObject> held = GWCmnRef<CountedObject>::adopt(new CountedObject(&destroyed));
    EXPECT_EQ(held->refCount(), 1);
  }
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(GWCmnRefTest, SharedReferenceLeavesTheCallersOwn) {
  std::atomic<int> destroyed{0};
  auto* object = new CountedObject(&destroyed);
  {
    GWCmnRef<CountedObject> held = GWCmnRef<CountedObject>::share(object);
    EXPECT_EQ(object->refCount(), 2);
  }
  EXPECT_EQ(object->refCount(), 1);
  EXPECT_EQ(destroyed.load(), 0);
  object->release();
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(GWCmnRefTest, MovesHandOverTheOneReferenceAndAssignmentReleasesTheOld) {
  std::atomic<int> destroyed{0};
  GWCmnRef<CountedObject> first = GWCmnRef<CountedObject>::adopt(new CountedObject(&destroyed));
  CountedObject* object = first.get();
  GWCmnRef<CountedObject> second(std::move(first));
  EXPECT_FALSE(first);
  EXPECT_EQ(second.get(), object);
  EXPECT_EQ(object->refCount(), 1);

  second = GWCmnRef<CountedObject>::adopt(new CountedObject(&destroyed));
  EXPECT_EQ(destroyed.load(), 1);
  second.reset();
  EXPECT_EQ(destroyed.load(), 2);
}

TEST(GWCmnRefTest, TakenReferenceIsTheCallersToRelease) {
  std::atomic<int> destroyed{0};
  CountedObject* object = nullptr;
  {
    GWCmnRef<CountedObject> held = GWCmnRef<CountedObject>::adopt(new CountedObject(&destroyed));
    object = held.take();
    EXPECT_FALSE(held);
  }
  EXPECT_EQ(destroyed.load(), 0);
  object->release();
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(GWCmnRefTest, ThrowReleasesTheReferenceAndTheListLock) {
  std::atomic<int> destroyed{0};
  GWCmnList list;
  ASSERT_EQ(list.create(kSyncBlockListOfObjects), 1);
  try {
    GWCmnRef<CountedObject> held = GWCmnRef<CountedObject>::adopt(new CountedObject(&destroyed));
    GWCmnListLock locked(list);
    list.addObject(held.get());
    GWCmnException::throwOutOfMemory();
  } catch (const GWCmnException&) {
  }
  // The list keeps its own reference; the holder's is gone.
  EXPECT_EQ(destroyed.load(), 0);

  // Another thread can take the lock: the guard left it on the throw.
  std::atomic<bool> entered{false};
  std::thread other([&] {
    GWCmnListLock locked(list);
    entered = true;
  });
  other.join();
  EXPECT_TRUE(entered.load());

  {
    GWCmnListLock locked(list);
    list.removeAll();
  }
  EXPECT_EQ(destroyed.load(), 1);
}

}  // namespace
}  // namespace talvik
