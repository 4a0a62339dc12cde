// Value sets in host memory: the blocks, their sizes and order, and freeing
// sets the host made or the plug-in made.
#include "hostlink/value_set.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "hostlink/host_interface.h"

namespace talvik {
namespace {

// A host that counts its blocks; it refuses the allocation numbered
// failAt (1-based) when that is set.
struct FakeHostMemory {
  std::vector<uint32_t> allocatedSizes;
  std::vector<void*> allocated;
  std::vector<void*> freed;
  size_t failAt = 0;
};
FakeHostMemory* gMemory = nullptr;

void* OCT_CALL fakeAllocate(uint32_t size) {
  gMemory->allocatedSizes.push_back(size);
  if (gMemory->failAt != 0 && gMemory->allocatedSizes.size() == gMemory->failAt) return nullptr;
  void* block = std::malloc(size);
  // Garbage, so a set made of it must be cleared by the maker.
  std::memset(block, 0xCD, size);
  gMemory->allocated.push_back(block);
  return block;
}

void OCT_CALL fakeFree(void* block) {
  gMemory->freed.push_back(block);
  std::free(block);
}

class ValueSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gMemory = &memory_;
    HostCallbacks table{};
    table.allocate = &fakeAllocate;
    table.freeMemory = &fakeFree;
    copyHostCallbacks(&table);
  }
  void TearDown() override {
    clearHostCallbacks();
    gMemory = nullptr;
  }

  // A VARIANT in host memory holding a text.
  static VARIANT* hostText(const char16_t* text) {
    auto* v = static_cast<VARIANT*>(hostAllocate(sizeof(VARIANT)));
    VariantInit(v);
    v->vt = VT_BSTR;
    v->u.bstrVal = SysAllocString(text);
    return v;
  }

  FakeHostMemory memory_;
};

TEST_F(ValueSetTest, MakesFourZeroedBlocksInOrder) {
  OctValueSet* set = makeValueSet(3);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(memory_.allocatedSizes,
            (std::vector<uint32_t>{sizeof(OctValueSet), 3 * sizeof(OctItemRecord), 3 * sizeof(uint32_t),
                                   3 * sizeof(OctValueRecord)}));
  EXPECT_EQ(set->count, 3u);
  EXPECT_EQ(static_cast<void*>(set->items), memory_.allocated[1]);
  EXPECT_EQ(static_cast<void*>(set->reserved), memory_.allocated[2]);
  EXPECT_EQ(static_cast<void*>(set->values), memory_.allocated[3]);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(set->values[i].value, nullptr);
    EXPECT_EQ(set->values[i].quality, 0);
    EXPECT_EQ(set->items[i].octItemId, nullptr);
    EXPECT_EQ(set->reserved[i], 0u);
  }
  freeValueSet(set);
}

TEST_F(ValueSetTest, FreesValuesThenArraysThenTheSet) {
  OctValueSet* set = makeValueSet(3);
  ASSERT_NE(set, nullptr);
  VARIANT* first = hostText(u"first");
  VARIANT* third = hostText(u"third");
  set->values[0].value = first;
  set->values[2].value = third;
  void* items = set->items;
  void* reserved = set->reserved;
  void* values = set->values;

  freeValueSet(set);
  EXPECT_EQ(memory_.freed, (std::vector<void*>{first, third, items, reserved, values, set}));
}

TEST_F(ValueSetTest, NothingIsMadeForCountZero) {
  EXPECT_EQ(makeValueSet(0), nullptr);
  EXPECT_TRUE(memory_.allocatedSizes.empty());
}

TEST_F(ValueSetTest, RefusedMemoryGivesBackWhatWasAllocated) {
  for (size_t failAt = 1; failAt <= 4; ++failAt) {
    memory_ = FakeHostMemory{};
    memory_.failAt = failAt;
    EXPECT_EQ(makeValueSet(2), nullptr) << failAt;
    EXPECT_EQ(memory_.freed.size(), memory_.allocated.size()) << failAt;
  }
}

TEST_F(ValueSetTest, NullSetIsLeftAlone) {
  freeValueSet(nullptr);
  EXPECT_TRUE(memory_.freed.empty());
}

// An empty answer of the host is still its memory: freeing it must not leak.
TEST_F(ValueSetTest, EmptySetFreesItsBlocks) {
  auto* set = static_cast<OctValueSet*>(hostAllocate(sizeof(OctValueSet)));
  std::memset(set, 0, sizeof(*set));
  set->items = static_cast<OctItemRecord*>(hostAllocate(1));
  freeValueSet(set);
  EXPECT_EQ(memory_.freed, (std::vector<void*>{memory_.allocated[1], set}));
}

TEST(ValueSetWithoutHost, NothingIsAllocated) {
  clearHostCallbacks();
  EXPECT_EQ(makeValueSet(2), nullptr);
}

}  // namespace
}  // namespace talvik
