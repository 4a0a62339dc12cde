/*
 * Checks GWCmnList as an ordered list, as a hash map and as a lock around a shared list. A handle
 * either creates a list and owns it, or attaches to another handle's list as a view; handleState
 * tells these apart with 0x83 for an owner, 1 for a handle that holds nothing and 2 for a view
 * holding the lock. Flags given at creation fix how values and keys are kept. Lists of objects
 * take a reference for each entry, so the tests pair new, add and release and then read refCount
 * or a destroyed counter. A walk starts at first() and lets next() move the position until it is
 * null.
 */
#include "toolkit/gw_cmn_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread.h"
#include "toolkit/gw_cmn_exception.h"
#include "unit/toolkit/test_support.h"

namespace talvik {
namespace {

using test::CountedObject;

// Makes a pointer value that points to nothing. It may be added only to lists of plain values,
// since a list of objects would take a reference through it.
void* asValue(uintptr_t n) { return reinterpret_cast<void*>(n); }

TEST(GWCmnListTest, NewHandleHasNoList) {
  GWCmnList list;
  EXPECT_FALSE(list.hasList());
  EXPECT_EQ(list.typeFlags(), list_flags::kNoList);
  EXPECT_EQ(list.handleState(), 1);
  EXPECT_EQ(list.count(), 0u);
  EXPECT_TRUE(list.isEmpty());
  EXPECT_EQ(list.add(asValue(1)), nullptr);
  EXPECT_EQ(list.first(), nullptr);
}

TEST(GWCmnListTest, CreateMakesTheHandleItsOwner) {
  GWCmnList list;
  EXPECT_EQ(list.create(kListOfTexts), 1);
  EXPECT_TRUE(list.hasList());
  EXPECT_EQ(list.typeFlags(), kListOfTexts);
  EXPECT_EQ(list.handleState(), 0x83);
  EXPECT_EQ(list.create(kListOfObjects), 0);
  EXPECT_EQ(list.typeFlags(), kListOfTexts);

  GWCmnList defaults{GWCmnListParams{}};
  EXPECT_EQ(defaults.typeFlags(), 0x4011);
}

TEST(GWCmnListTest, ValueKindsNotOfferedAreRefused) {
  for (uint16_t kind : {2, 5, 6, 7}) {
    GWCmnList list;
    // The value kind sits in the low bits: 0x4010 | 2 gives 0x4012, next to the accepted 0x4011. A
    // refused create leaves the handle without a list.
    EXPECT_EQ(list.create(static_cast<uint16_t>(0x4010 | kind)), 0) << kind;
    EXPECT_FALSE(list.hasList());
  }
}

TEST(GWCmnListTest, PlainListKeepsOrder) {
  GWCmnList list(GWCmnListParams{0x4011, 10, 17});
  for (uintptr_t i = 1; i <= 5; ++i) ASSERT_NE(list.add(asValue(i)), nullptr);
  EXPECT_EQ(list.count(), 5u);
  GWCmnList::Position p = list.first();
  // next returns the value at p and moves p on, so p is null after the fifth call. A further call
  // with the null position yields null instead of running past the end.
  for (uintptr_t i = 1; i <= 5; ++i) EXPECT_EQ(list.next(p), asValue(i));
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(list.next(p), nullptr);
  EXPECT_EQ(list.getAt(0), asValue(1));
  EXPECT_EQ(list.getAt(4), asValue(5));
  EXPECT_EQ(list.getAt(5), nullptr);
  EXPECT_NE(list.contains(asValue(3)), nullptr);
  EXPECT_EQ(list.remove(asValue(3)), 1);
  EXPECT_EQ(list.remove(asValue(3)), 0);
  EXPECT_EQ(list.contains(asValue(3)), nullptr);
  EXPECT_EQ(list.count(), 4u);
  EXPECT_EQ(list.remove(asValue(5)), 1);  // the last: the tail moves back
  // 1, 2 and 4 are left, so 6 must land at index 3. If the tail still named the removed node of 5,
  // the new entry would hang on a node outside the list.
  ASSERT_NE(list.add(asValue(6)), nullptr);
  EXPECT_EQ(list.getAt(3), asValue(6));
  list.removeAll();
  EXPECT_TRUE(list.isEmpty());
  EXPECT_EQ(list.count(), 0u);
}

TEST(GWCmnListTest, TextsAreCopiedAndComparedByText) {
  GWCmnList list(GWCmnListParams{kListOfTexts});
  char16_t source[] = u"alpha";
  ASSERT_NE(list.addText(source), nullptr);
  source[0] = u'X';
  ASSERT_NE(list.addText(u"beta"), nullptr);
  // A null text is not refused: it becomes the third entry and reads back as an empty text.
  ASSERT_NE(list.addText(nullptr), nullptr);
  EXPECT_EQ(list.count(), 3u);
  EXPECT_EQ(std::u16string(GWCmnList::textOf(list.getAt(0))), u"alpha");
  EXPECT_EQ(std::u16string(GWCmnList::textOf(list.getAt(2))), u"");
  EXPECT_NE(list.contains(u"beta"), nullptr);
  EXPECT_EQ(list.contains(u"BETA"), nullptr);
  EXPECT_EQ(list.remove(u"alpha"), 1);
  EXPECT_EQ(std::u16string(GWCmnList::textOf(list.getAt(0))), u"beta");
}

TEST(GWCmnListTest, ObjectListTakesAndDropsOneReference) {
  std::atomic<int> destroyed{0};
  auto* object = new CountedObject(&destroyed);
  {
    GWCmnList list(GWCmnListParams{kListOfObjects});
    ASSERT_NE(list.addObject(object), nullptr);
    EXPECT_EQ(object->refCount(), 2);
    EXPECT_EQ(list.remove(object), 1);
    EXPECT_EQ(object->refCount(), 1);
    ASSERT_NE(list.addObject(object), nullptr);
    object->release();  // hand the object over to the list
    EXPECT_EQ(object->refCount(), 1);
    EXPECT_EQ(destroyed.load(), 0);
  }
  EXPECT_EQ(destroyed.load(), 1);  // the owner's destruction released it
}

// A class whose GWCmnObject part does not start at its own address.
class SecondBase {
 public:
  virtual ~SecondBase() = default;
  uint64_t payload = 0x5A5A5A5A5A5A5A5Au;
};
// SecondBase comes first, so the CountedObject part lies behind its payload, and a pointer to the
// whole object differs in value from a pointer to its GWCmnObject part.
class ObjectAfterAnotherBase : public SecondBase, public CountedObject {
 public:
  explicit ObjectAfterAnotherBase(std::atomic<int>* destroyed) : CountedObject(destroyed) {}
};

TEST(GWCmnListTest, ObjectsDerivedWithAnOffsetGoInAsTheirObjectPart) {
  std::atomic<int> destroyed{0};
  auto* derived = new ObjectAfterAnotherBase(&destroyed);
  GWCmnObject* object = derived;
  ASSERT_NE(static_cast<void*>(object), static_cast<void*>(derived));
  {
    GWCmnList map(GWCmnListParams{kMapOfObjectsByNumber});
    ASSERT_NE(map.add(derived, GWCmnListKey::ofNumber(7)), nullptr);
    EXPECT_EQ(derived->refCount(), 2);
    void* found = nullptr;
    ASSERT_TRUE(map.find(GWCmnListKey::ofNumber(7), &found));
    // The map keeps the address of the object part. With the address of the whole object, later
    // calls through GWCmnObject would work on the wrong memory.
    EXPECT_EQ(found, static_cast<void*>(object));
    object->release();
    EXPECT_NE(map.contains(derived), nullptr);
    EXPECT_EQ(map.remove(derived), 1);
    EXPECT_EQ(derived->refCount(), 1);

    GWCmnList list(GWCmnListParams{kListOfObjects});
    ASSERT_NE(list.add(derived), nullptr);
    EXPECT_EQ(list.getAt(0), static_cast<void*>(object));
    derived->release();  // the list holds the last reference
    EXPECT_EQ(destroyed.load(), 0);
  }
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(GWCmnListTest, DestroyingTheOwnerReleasesEveryEntry) {
  std::atomic<int> destroyed{0};
  {
    GWCmnList map(GWCmnListParams{kMapOfObjectsByNumber});
    // Forty keys over the default 17 buckets put two or three entries into each (0, 17 and 34
    // share bucket 0), so the destructor has to follow the chains and not just release the bucket
    // heads.
    for (uint32_t k = 0; k < 40; ++k) {
      auto* object = new CountedObject(&destroyed);
      ASSERT_NE(map.add(object, GWCmnListKey::ofNumber(k)), nullptr);
      object->release();
    }
    EXPECT_EQ(map.count(), 40u);
  }
  EXPECT_EQ(destroyed.load(), 40);
}

TEST(GWCmnListTest, FindOnAMapAddsAReference) {
  GWCmnList map(GWCmnListParams{kMapOfObjectsByNumber});
  auto* object = new CountedObject();
  ASSERT_NE(map.add(object, GWCmnListKey::ofNumber(4711)), nullptr);
  object->release();
  EXPECT_EQ(object->refCount(), 1);

  void* found = nullptr;
  // A successful find hands out a counted reference, here taking the count from 1 to 2, and the
  // caller must release it.
  ASSERT_TRUE(map.find(GWCmnListKey::ofNumber(4711), &found));
  EXPECT_EQ(found, object);
  EXPECT_EQ(object->refCount(), 2);
  static_cast<GWCmnObject*>(found)->release();

  EXPECT_FALSE(map.find(GWCmnListKey::ofNumber(4712), &found));
  // Key kinds are not converted into each other: the text 4711 does not find the entry stored
  // under the number 4711.
  EXPECT_FALSE(map.find(GWCmnListKey::ofText(u"4711"), &found));
  EXPECT_EQ(map.removeByKey(GWCmnListKey::ofNumber(1)), 0);
  EXPECT_EQ(map.removeByKey(GWCmnListKey::ofNumber(4711)), 1);
  EXPECT_TRUE(map.isEmpty());
}

TEST(GWCmnListTest, TextKeysAreCaseSensitive) {
  GWCmnList map(GWCmnListParams{kMapOfObjectsByText});
  auto* a = new CountedObject();
  auto* b = new CountedObject();
  map.add(a, GWCmnListKey::ofText(u"DSN1"));
  map.add(b, GWCmnListKey::ofText(u"dsn1"));
  a->release();
  b->release();
  void* found = nullptr;
  ASSERT_TRUE(map.find(GWCmnListKey::ofText(u"dsn1"), &found));
  EXPECT_EQ(found, b);
  static_cast<GWCmnObject*>(found)->release();
  EXPECT_FALSE(map.find(GWCmnListKey::ofText(u"Dsn1"), &found));
  EXPECT_EQ(map.removeByKey(GWCmnListKey::ofText(u"DSN1")), 1);
  EXPECT_EQ(map.count(), 1u);
}

TEST(GWCmnListTest, TextHashPutsABIntoBucketOne) {
  // The codes of A and B are 65 and 66, and 65 * 33 + 66 = 2211. With 17 buckets, 2211 = 130 * 17
  // + 1 gives bucket 1; likewise the number 40 below leaves 40 - 2 * 17 = 6.
  EXPECT_EQ(GWCmnList::hashOf(GWCmnListKey::ofText(u"AB"), kMapOfObjectsByText), 2211u);
  GWCmnList map(GWCmnListParams{kMapOfObjectsByText});
  EXPECT_EQ(map.bucketOf(GWCmnListKey::ofText(u"AB")), 1u);
  EXPECT_EQ(map.bucketOf(GWCmnListKey::ofText(u"")), 0u);
  GWCmnList numbers(GWCmnListParams{kMapOfObjectsByNumber});
  EXPECT_EQ(numbers.bucketOf(GWCmnListKey::ofNumber(40)), 6u);
  // The third parameter sets the number of buckets, so the same hash is now taken modulo 5.
  GWCmnList small(GWCmnListParams{kMapOfObjectsByText, 10, 5});
  EXPECT_EQ(small.bucketOf(GWCmnListKey::ofText(u"AB")), 2211u % 5);
}

// Keys 1, 18 and 35 share bucket 1, key 5 sits alone in bucket 5 and key 16
// in the last bucket: iteration goes bucket by bucket, skips the empty ones
// and ends with a null position.
TEST(GWCmnListTest, MapIterationSkipsEmptyBuckets) {
  GWCmnList map(GWCmnListParams{0x2021});
  // The keys go in unsorted to show both orders of the walk: ascending by bucket, and by insertion
  // within a bucket, which makes bucket 1 read 35, 1, 18. Each value is ten times its key, so the
  // two result vectors can be matched.
  for (uint32_t key : {16u, 35u, 5u, 1u, 18u}) map.add(asValue(key * 10), GWCmnListKey::ofNumber(key));
  std::vector<uint32_t> keys;
  std::vector<uintptr_t> values;
  GWCmnList::Position p = map.first();
  while (p != nullptr) {
    GWCmnListKeyOut key;
    values.push_back(reinterpret_cast<uintptr_t>(map.next(p, list_flags::kKeyNumber, &key)));
    keys.push_back(key.number);
  }
  EXPECT_EQ(keys, (std::vector<uint32_t>{35, 1, 18, 5, 16}));
  EXPECT_EQ(values, (std::vector<uintptr_t>{350, 10, 180, 50, 160}));
  // getAt counts in walking order across the buckets: index 3 follows the three entries of bucket
  // 1, and index 5 is one past the last entry.
  EXPECT_EQ(map.getAt(3), asValue(50));
  EXPECT_EQ(map.getAt(5), nullptr);

  GWCmnList empty(GWCmnListParams{0x2021});
  EXPECT_EQ(empty.first(), nullptr);
}

TEST(GWCmnListTest, NextReportsTextKeys) {
  GWCmnList map(GWCmnListParams{kMapOfObjectsByText});
  auto* object = new CountedObject();
  map.add(object, GWCmnListKey::ofText(u"name"));
  object->release();
  GWCmnList::Position p = map.first();
  GWCmnListKeyOut key;
  EXPECT_EQ(map.next(p, list_flags::kKeyText, &key), object);
  EXPECT_EQ(std::u16string(key.text.text()), u"name");
  EXPECT_EQ(p, nullptr);
}

// Maps whose objects are their own keys: by address (0x2014) or, with
// 0x0040, by address text (0x2054); found either way.
TEST(GWCmnListTest, ObjectsKeyedByThemselves) {
  for (uint16_t flags : {static_cast<uint16_t>(0x2014), static_cast<uint16_t>(0x2054)}) {
    GWCmnList map(GWCmnListParams{flags});
    std::vector<CountedObject*> objects;
    for (int i = 0; i < 30; ++i) {
      objects.push_back(new CountedObject());
      // No key is passed, as the map takes it from the object. The test keeps its own reference to
      // each object until the end of the round, so the pointers stay valid after removeByKey.
      ASSERT_NE(map.add(objects.back()), nullptr);
    }
    for (CountedObject* object : objects) {
      void* found = nullptr;
      ASSERT_TRUE(map.find(GWCmnListKey::ofObject(object), &found)) << flags;
      EXPECT_EQ(found, object);
      static_cast<GWCmnObject*>(found)->release();
      GWCmnString keyText;
      object->getKeyText(keyText);
      ASSERT_TRUE(map.find(GWCmnListKey::ofText(keyText.text()), &found)) << flags;
      EXPECT_EQ(found, object);
      static_cast<GWCmnObject*>(found)->release();
    }
    GWCmnList::Position p = map.first();
    GWCmnListKeyOut key;
    GWCmnObject* value = static_cast<GWCmnObject*>(map.next(p, list_flags::kKeyText, &key));
    EXPECT_EQ(value->hasKeyText(key.text.text()), 1);
    p = map.first();
    value = static_cast<GWCmnObject*>(map.next(p, list_flags::kKeyObject, &key));
    EXPECT_EQ(key.object, value);
    for (CountedObject* object : objects) EXPECT_EQ(map.removeByKey(GWCmnListKey::ofObject(object)), 1);
    EXPECT_TRUE(map.isEmpty());
    for (CountedObject* object : objects) object->release();
  }
}

TEST(GWCmnListTest, ChangeMark) {
  GWCmnList plain(GWCmnListParams{kListOfTexts});
  plain.setChangeMark(false);
  EXPECT_TRUE(plain.testChangeMark());  // a plain list keeps no mark

  for (uint16_t flags : {kSyncBlockListOfObjects, static_cast<uint16_t>(0x2021)}) {
    GWCmnList list(GWCmnListParams{flags});
    // The mark is cleared before each step, so a true afterwards can only come from that step: add
    // and a successful remove set it, a remove that finds nothing leaves it alone.
    list.setChangeMark(false);
    EXPECT_FALSE(list.testChangeMark());
    auto* object = new CountedObject();
    list.add(object, GWCmnListKey::ofNumber(1));
    EXPECT_TRUE(list.testChangeMark());
    list.setChangeMark(false);
    EXPECT_EQ(list.remove(asValue(12345)), 0);
    EXPECT_FALSE(list.testChangeMark());
    EXPECT_EQ(list.remove(object), 1);
    EXPECT_TRUE(list.testChangeMark());
    object->release();
  }
}

// Node blocks: removed nodes are reused and the blocks are freed only at the
// end (AddressSanitizer sees any node used after its block went).
TEST(GWCmnListTest, NodeBlocksAreReused) {
  GWCmnList list(GWCmnListParams{0x4311, 3, 17});
  uint32_t expected = 0;
  for (int round = 0; round < 6; ++round) {
    // Round 0 adds 1 to 7 and removes 1, 3, 5 and 7, leaving 2, 4, 6. Round 1 raises that to 10
    // entries and ends with 6 before removeAll. The leftovers are even, so each odd value removed
    // was added in the same round.
    for (uintptr_t i = 1; i <= 7; ++i) ASSERT_NE(list.add(asValue(i)), nullptr);
    expected += 7;
    EXPECT_EQ(list.count(), expected);
    for (uintptr_t i = 1; i <= 7; i += 2) EXPECT_EQ(list.remove(asValue(i)), 1);
    expected -= 4;
    EXPECT_EQ(list.count(), expected);
    // 7 was the last entry and is gone, so the tail must now be the 6 before it.
    EXPECT_EQ(list.getAt(expected - 1), asValue(6));
    if (round % 2 == 1) {
      list.removeAll();
      expected = 0;
      EXPECT_TRUE(list.isEmpty());
    }
  }
}

// The 16-bit entry count saturates at 65535; beyond it count() walks.
TEST(GWCmnListTest, CountBeyondTheSixteenBitLimit) {
  constexpr uint32_t kEntries = 70000;
  for (uint16_t flags : {static_cast<uint16_t>(0x4311), static_cast<uint16_t>(0x2021)}) {
    GWCmnList list(GWCmnListParams{flags, 100, 17});
    for (uint32_t i = 0; i < kEntries; ++i) {
      ASSERT_NE(list.add(asValue(i + 1), GWCmnListKey::ofNumber(i)), nullptr);
    }
    EXPECT_EQ(list.count(), kEntries) << flags;
    const bool map = (flags & list_flags::kHashMap) != 0;
    for (uint32_t i = 0; i < 10000; ++i) {
      // Entries leave in the order they came, so the one looked for stands at the front of the
      // list or of its bucket and the search stays short.
      ASSERT_EQ(map ? list.removeByKey(GWCmnListKey::ofNumber(i)) : list.remove(asValue(i + 1)), 1);
    }
    // 60000 fits into 16 bits again, but a saturated counter merely counted down from 65535 would
    // claim 55535. The result has to come from the entries really present.
    EXPECT_EQ(list.count(), kEntries - 10000) << flags;
    list.removeAll();
    EXPECT_EQ(list.count(), 0u);
    list.add(asValue(1));
    EXPECT_EQ(list.count(), 1u);
  }
}

TEST(GWCmnListTest, ViewLocksOnFirstAccessUntilDestroyed) {
  GWCmnList owner(GWCmnListParams{kSyncBlockListOfObjects});
  std::atomic<bool> otherGotIn{false};
  // Declared outside the block so that the join comes after the view is gone. Joining inside would
  // wait forever, as the thread needs the lock that the view holds.
  std::thread other;
  {
    GWCmnList view;
    view.attach(owner);
    EXPECT_EQ(view.handleState(), 1);
    EXPECT_EQ(view.typeFlags(), kSyncBlockListOfObjects);
    EXPECT_EQ(view.count(), 0u);
    EXPECT_EQ(view.handleState(), 2);
    other = std::thread([&] {
      owner.lock();
      otherGotIn.store(true);
      owner.unlock();
    });
    // Gives the thread time to reach lock(). If it starts late the flag is still false, so a slow
    // machine makes the check prove less but cannot make it fail.
    platform::sleepMs(30);
    EXPECT_FALSE(otherGotIn.load());
    EXPECT_EQ(view.count(), 0u);  // still one hold, not two
  }
  // Returns only if the view's destructor gave the lock back completely; a second hold left by the
  // second count would block here.
  other.join();
  EXPECT_TRUE(otherGotIn.load());
  EXPECT_EQ(owner.handleState(), 0x83);  // the owner never locked by itself
}

TEST(GWCmnListTest, AttachingAgainLeavesTheLock) {
  GWCmnList first(GWCmnListParams{kSyncListOfPointers});
  GWCmnList second(GWCmnListParams{kSyncListOfPointers});
  GWCmnList view;
  view.attach(first);
  view.add(asValue(1));
  EXPECT_EQ(view.handleState(), 2);
  // Moving the view to another list gives up the lock on the first and starts again at state 1,
  // with nothing held on the second.
  view.attach(second);
  EXPECT_EQ(view.handleState(), 1);
  int32_t taken = 0;
  std::thread other([&] {
    GWCmnList otherView;
    otherView.attach(first);
    // count makes this view lock the first list, so the thread would hang if the old hold were
    // still there. The plain variable is safe to read after the join, which orders the two
    // threads.
    taken = static_cast<int32_t>(otherView.count());
  });
  other.join();
  EXPECT_EQ(taken, 1);
}

TEST(GWCmnListTest, ViewsOfAnUnsynchronisedListNeverLock) {
  GWCmnList owner(GWCmnListParams{kListOfTexts});
  GWCmnList view;
  view.attach(owner);
  view.addText(u"x");
  EXPECT_EQ(view.handleState(), 1);
  EXPECT_EQ(owner.count(), 1u);
}

TEST(GWCmnListTest, RecursiveLockLetsAViewHolderUseTheOwner) {
  GWCmnList owner(GWCmnListParams{kSyncBlockListOfObjects});
  GWCmnList view;
  view.attach(owner);
  auto* object = new CountedObject();
  view.add(object);
  // The view took the lock in add and still has it, so this is a second hold by the same thread. A
  // lock that is not recursive would block here for good.
  owner.lock();
  EXPECT_EQ(owner.remove(object), 1);
  owner.unlock();
  EXPECT_EQ(view.count(), 0u);
  object->release();
}

// Several threads add and remove through their own views and through the
// owner bracketed by lock/unlock; counts and references come out exact.
TEST(GWCmnListTest, SynchronisedListFromSeveralThreads) {
  GWCmnList owner(GWCmnListParams{kSyncBlockListOfObjects});
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  std::atomic<int> destroyed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        auto* object = new CountedObject(&destroyed);
        if (t % 2 == 0) {
          // The view lives in this block, so its lock covers add, contains and remove as one step
          // and ends before the object is released below.
          GWCmnList view;
          view.attach(owner);
          view.add(object);
          view.setChangeMark(false);
          EXPECT_NE(view.contains(object), nullptr);
          if (i % 3 != 0) {
            EXPECT_EQ(view.remove(object), 1);
          }
        } else {
          // The owner does not lock by itself, so calls through it need this bracket while other
          // threads use the list.
          owner.lock();
          owner.add(object);
          if (i % 3 != 0) {
            EXPECT_EQ(owner.remove(object), 1);
          }
          owner.unlock();
        }
        object->release();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Kept are the rounds with i = 0, 3, ..., 297: (300 + 2) / 3 = 100 per thread, 400 in all. So
  // 800 of the 1200 objects are destroyed before removeAll and the rest by it.
  const int kept = kThreads * ((kRounds + 2) / 3);
  EXPECT_EQ(owner.count(), static_cast<uint32_t>(kept));
  EXPECT_EQ(destroyed.load(), kThreads * kRounds - kept);
  owner.removeAll();
  EXPECT_EQ(destroyed.load(), kThreads * kRounds);
}

// An object whose destruction comes back to the list that released it.
TEST(GWCmnListTest, ReleasedValueMayUseTheList) {
  class SelfRemoving : public GWCmnObject {
   public:
    explicit SelfRemoving(GWCmnList* list) : GWCmnObject(kObjectTypeOther), list_(list) {}
    ~SelfRemoving() override {
      // Runs in the middle of the list's own removal. The entry must be unlinked before its value
      // is released, or this call would find it and release the object a second time.
      list_->remove(this);
      list_->count();
    }

   private:
    // Not counted, so the list has to outlive the objects; the removeAll that ends the test
    // destroys the remaining ones while the list still exists.
    GWCmnList* list_;
  };
  GWCmnList list(GWCmnListParams{kSyncBlockListOfObjects});
  for (int i = 0; i < 5; ++i) {
    auto* object = new SelfRemoving(&list);
    list.add(object);
    object->release();
  }
  GWCmnList::Position p = list.first();
  GWCmnObject* firstObject = static_cast<GWCmnObject*>(list.next(p));
  EXPECT_EQ(list.remove(firstObject), 1);
  EXPECT_EQ(list.count(), 4u);
  list.removeAll();
  EXPECT_EQ(list.count(), 0u);
}

}  // namespace
}  // namespace talvik
