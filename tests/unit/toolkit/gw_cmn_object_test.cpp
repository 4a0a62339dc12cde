/*
 * Checks the life of a GWCmnObject: reference count, trace identifier, keys, type texts, state
 * bytes and the trace lines written about it. An object starts with one reference and deletes
 * itself on the release that reaches 0, so a test normally ends with the release that matches its
 * new. Expected identifiers and key texts are worked out from the object's address. The last two
 * tests read the shared trace instance, once with its default masks and once with reference trace
 * and object log switched on.
 */
#include "toolkit/gw_cmn_object.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <new>
#include <string>
#include <thread>

#include "toolkit/gw_cmn_trace.h"
#include "unit/toolkit/test_support.h"

namespace talvik {
namespace {

using test::CountedObject;

// Writes upper-case hexadecimal padded to eight digits but not cut to them: 0xA1B2C8 gives
// 00A1B2C8, and a longer 64-bit address keeps all its digits. The range constructor widens each
// char, which is enough for ASCII.
std::u16string addressText(const void* p) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%08" PRIXPTR, reinterpret_cast<uintptr_t>(p));
  return std::u16string(buffer, buffer + std::char_traits<char>::length(buffer));
}

TEST(GWCmnObjectTest, CountStartsAtOneAndTheLastReleaseDeletes) {
  std::atomic<int> destroyed{0};
  auto* object = new CountedObject(&destroyed);
  EXPECT_EQ(object->refCount(), 1);
  EXPECT_EQ(object->addRef(), 2);
  EXPECT_EQ(object->release(), 1);
  EXPECT_EQ(destroyed.load(), 0);
  // release returns the count that is left. At 0 the object is already deleted, so from here on
  // only the destroyed counter may be read.
  EXPECT_EQ(object->release(), 0);
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(GWCmnObjectTest, ReleaseAndClearReleasesOnce) {
  std::atomic<int> destroyed{0};
  CountedObject* object = new CountedObject(&destroyed);
  releaseAndClear(object);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(destroyed.load(), 1);
  // The first call set the pointer to null, so this one does nothing. Without that it would
  // release a deleted object.
  releaseAndClear(object);
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(GWCmnObjectTest, ConcurrentReleasesDeleteExactlyOnce) {
  for (int round = 0; round < 200; ++round) {
    std::atomic<int> destroyed{0};
    auto* object = new CountedObject(&destroyed);
    // Two references for two threads: in whatever order they run, one release must report 1 and
    // the other 0. If the count were lowered and read in separate steps, both could see 0 and both
    // delete.
    object->addRef();
    std::atomic<int> zeros{0};
    auto drop = [&] {
      if (object->release() == 0) zeros.fetch_add(1);
    };
    std::thread a(drop);
    std::thread b(drop);
    a.join();
    b.join();
    EXPECT_EQ(zeros.load(), 1);
    EXPECT_EQ(destroyed.load(), 1);
  }
}

TEST(GWCmnObjectTest, TraceIdNamesTypeAndWholeAddress) {
  auto* object = new CountedObject();
  const std::u16string expected = u"[OTH|" + addressText(object) + u"|]";
  EXPECT_EQ(object->hasObjTraceId(), 0);
  // Asking for the text does not build the identifier. getObjTraceId builds it on its first call
  // and stores it, which turns hasObjTraceId to 1.
  EXPECT_EQ(std::u16string(object->getObjTraceIdText()), u"");
  EXPECT_EQ(std::u16string(object->getObjTraceId()), expected);
  EXPECT_EQ(object->hasObjTraceId(), 1);
  EXPECT_EQ(std::u16string(object->getObjTraceIdText()), expected);
  object->release();
}

// An object placed at the address 00A1B2C8 (the nearest suitably aligned
// neighbour of 00A1B2C3): the identifier shows the eight digits.
TEST(GWCmnObjectTest, TraceIdAndKeyTextAtAKnownAddress) {
  // The flag asks for this address without replacing an existing mapping. A kernel that does not
  // know it takes the address as a mere hint and may map elsewhere, so the result is compared and
  // a page at another place is given back.
  void* page = mmap(reinterpret_cast<void*>(0x00A1B000), 4096, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (page != reinterpret_cast<void*>(0x00A1B000)) {
    if (page != MAP_FAILED) munmap(page, 4096);
    GTEST_SKIP() << "the address 00A1B000 is not available";
  }
  // Offset 2C8 is a multiple of 8 inside the page. The memory does not come from the heap, so the
  // object has to end with an explicit destructor call; the last release would try to delete it.
  auto* object = new (reinterpret_cast<void*>(0x00A1B2C8)) CountedObject();
  EXPECT_EQ(std::u16string(object->getObjTraceId()), u"[OTH|00A1B2C8|]");
  GWCmnString key;
  EXPECT_EQ(object->getKeyText(key), 1);
  EXPECT_EQ(std::u16string(key.text()), u"00A1B2C8");
  EXPECT_EQ(object->hasKeyText(u"00A1B2C8"), 1);
  // The comparison is exact: lower-case digits do not match, and neither does a null text.
  EXPECT_EQ(object->hasKeyText(u"00a1b2c8"), 0);
  EXPECT_EQ(object->hasKeyText(nullptr), 0);
  object->~CountedObject();
  munmap(page, 4096);
}

// An object whose type text changes while it lives.
class RetypedObject : public CountedObject {
 public:
  RetypedObject() : CountedObject(nullptr, 0x80002004u) {}
  GWCmnString& getObjTypeText(GWCmnString& out) override {
    if (!retyped) return CountedObject::getObjTypeText(out);
    out = u"ITM";
    return out;
  }
  bool retyped = false;
};

TEST(GWCmnObjectTest, StoredTraceIdSurvivesTypeChangesOfItsText) {
  auto* object = new RetypedObject();
  const std::u16string built(object->getObjTraceId());
  EXPECT_EQ(built, u"[CON|" + addressText(object) + u"|]");
  object->retyped = true;
  GWCmnString type;
  EXPECT_EQ(std::u16string(object->getObjTypeText(type).text()), u"ITM");
  EXPECT_EQ(std::u16string(object->getObjTraceId()), built);  // stored, not built again
  // Null drops the stored identifier, so the next call builds it from the current type text and
  // now starts with ITM.
  object->setObjTraceId(nullptr);
  EXPECT_EQ(std::u16string(object->getObjTraceId()), u"[ITM|" + addressText(object) + u"|]");
  object->release();
}

TEST(GWCmnObjectTest, SetTraceIdReplacesItAndNullLetsItBeBuiltAgain) {
  auto* object = new CountedObject(nullptr, 0x80002004u);
  const std::u16string first(object->getObjTraceId());
  EXPECT_EQ(first.substr(0, 5), u"[CON|");
  // The text is stored as given, although neither its type nor its address fits this object.
  object->setObjTraceId(u"[OTH|1234|]");
  EXPECT_EQ(std::u16string(object->getObjTraceId()), u"[OTH|1234|]");
  object->setObjTraceId(nullptr);
  EXPECT_EQ(object->hasObjTraceId(), 0);
  EXPECT_EQ(std::u16string(object->getObjTraceId()), first);  // built again
  object->release();
}

TEST(GWCmnObjectTest, KeysAreTheObjectAndItsAddressText) {
  auto* object = new CountedObject();
  // Both objects are alive at once, so their addresses and address texts are sure to differ.
  auto* other = new CountedObject();
  GWCmnObject* key = nullptr;
  EXPECT_EQ(object->getKey(&key), 1);
  EXPECT_EQ(key, object);
  EXPECT_EQ(object->hasKey(object), 1);
  EXPECT_EQ(object->hasKey(other), 0);
  const std::u16string text = addressText(object);
  EXPECT_EQ(object->hasKeyText(text.c_str()), 1);
  EXPECT_EQ(other->hasKeyText(text.c_str()), 0);
  EXPECT_EQ(object->hasKeyKind(kObjectKeyAddress), 1);
  EXPECT_EQ(object->hasKeyKind(kObjectKeyAddressText), 1);
  EXPECT_EQ(object->hasKeyKind(0), 0);
  EXPECT_EQ(object->hasKeyKind(3), 0);
  object->release();
  other->release();
}

TEST(GWCmnObjectTest, TypeTexts) {
  // The whole code decides: 80000000 is ELT, but 80000001 gives the question marks, as 0 does.
  // Each row goes through the static lookup and through a live object, and both must agree.
  const struct {
    uint32_t code;
    const char16_t* text;
  } cases[] = {
      {0x08000000u, u"OTH"}, {0x00010000u, u"ENT"}, {0x80000000u, u"ELT"}, {0x80002004u, u"CON"},
      {0x8001C100u, u"ENC"}, {0x88008002u, u"BNA"}, {0x80009802u, u"TAG"}, {0x04000000u, u"EVT"},
      {0u, u"???"},          {0x12345678u, u"???"}, {0x80000001u, u"???"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::u16string(GWCmnObject::typeText(c.code)), std::u16string(c.text)) << std::hex << c.code;
    CountedObject* object = new CountedObject(nullptr, c.code);
    GWCmnString out;
    EXPECT_EQ(std::u16string(object->getObjTypeText(out).text()), std::u16string(c.text));
    object->release();
  }
}

TEST(GWCmnObjectTest, StateBytesCallTheirHooks) {
  class Hooked : public GWCmnObject {
   public:
    Hooked() : GWCmnObject(kObjectTypeOther) {}
    void onFirstStateSet() override { ++firstHooks; }
    void onSecondStateSet() override { ++secondHooks; }
    int firstHooks = 0;
    int secondHooks = 0;
  };
  auto* object = new Hooked();
  EXPECT_EQ(object->getFirstState(), 0);
  EXPECT_EQ(object->getSecondState(), 0);
  EXPECT_EQ(object->getUserByte(), 0);
  // The state setters return 1 and run their hook once, while setUserByte returns the new value
  // and moves neither hook counter.
  EXPECT_EQ(object->setFirstState(4), 1);
  EXPECT_EQ(object->setSecondState(5), 1);
  EXPECT_EQ(object->setUserByte(6), 6);
  EXPECT_EQ(object->getFirstState(), 4);
  EXPECT_EQ(object->getSecondState(), 5);
  EXPECT_EQ(object->getUserByte(), 6);
  EXPECT_EQ(object->firstHooks, 1);
  EXPECT_EQ(object->secondHooks, 1);
  object->release();
}

TEST(GWCmnObjectTest, DefaultMasksWriteNothingAndLogNoObject) {
  ASSERT_NE(GWCmnTrace::instance(), nullptr);
  test::DebugOutputCapture capture;
  auto* object = new CountedObject();
  object->addRef();
  EXPECT_EQ(GWCmnTrace::instance()->livingObjects().count(), 0u);
  object->release();
  object->release();
  EXPECT_TRUE(capture.lines().empty());
}

// With REF at info and REF and OLG at debug every step of the life is
// written, and the object sits in the list of living objects meanwhile.
TEST(GWCmnObjectTest, ReferenceTraceAndObjectLog) {
  test::TraceMasks masks(0xFFFF000Fu, 0xFFFF000Fu, kTraceGroupRef, kTraceGroupRef | kTraceGroupObjectLog);
  test::DebugOutputCapture capture;
  GWCmnList& living = GWCmnTrace::instance()->livingObjects();
  auto* object = new CountedObject();
  // Copied while the object lives, because the comparison below runs after the last release has
  // deleted it.
  const std::u16string id(object->getObjTraceId());
  EXPECT_EQ(living.count(), 1u);
  EXPECT_NE(living.contains(object), nullptr);
  // Takes the count to 2 and not 3: the list of living objects contains the object without a
  // counted reference, otherwise the object could not reach 0.
  object->addRef();
  object->release();
  object->release();
  EXPECT_EQ(living.count(), 0u);

  const std::vector<std::u16string> lines = capture.lines();
  // Creation accounts for two lines, create and addRef 1. The explicit addRef and the two releases
  // follow, and free comes after release 0.
  const struct {
    const char16_t* prefix;
    const char16_t* text;
  } expected[] = {
      {u"I REF ", u"create"},    {u"  REF ", u"addRef 1"},  {u"  REF ", u"addRef 2"},
      {u"  REF ", u"release 1"}, {u"  REF ", u"release 0"}, {u"I REF ", u"free"},
  };
  ASSERT_EQ(lines.size(), std::size(expected));
  std::u16string paddedId = id;
  // The identifier fills a column of 60 characters: with 12 address digits it is 5 + 12 + 2 = 19
  // long and is followed by 41 blanks.
  paddedId.resize(60, u' ');
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].substr(0, 6), std::u16string(expected[i].prefix)) << i;
    // The line break in the pattern makes the number exact, since release 1 alone would also match
    // release 10.
    EXPECT_NE(lines[i].find(u" " + paddedId + u" " + expected[i].text + u"\r\n"), std::u16string::npos)
        << std::string(lines[i].begin(), lines[i].end());
  }
}

}  // namespace
}  // namespace talvik
