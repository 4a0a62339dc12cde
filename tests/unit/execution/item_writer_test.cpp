// The items of an action: resolved through the host into one value set, the
// extracted values stored into it, and the write back with its trace lines
// and counters.
#include "execution/item_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_db_trigger_action.h"
#include "execution/action_counters.h"
#include "hostlink/value_set.h"
#include "support/published_lines.h"
#include "toolkit/gw_cmn_ref.h"
#include "toolkit/utc_flag.h"
#include "unit/execution/execution_host.h"

namespace talvik {
namespace {

using test::ExecutionHost;
using test::HostItem;

constexpr uint64_t kSomeTime = 133000000000000000ull;

HostItem item(int32_t value, uint16_t quality = 0x18, uint64_t timestamp = kSomeTime) {
  HostItem out;
  out.value.setI4(value);
  out.quality = quality;
  out.timestamp = timestamp;
  return out;
}

struct WriterFixture {
  ExecutionHost host;
  ActionCounterStore counters;
  ItemWriter writer{counters};
  GWCmnRef<ConfigDbTriggerAction> action = GWCmnRef<ConfigDbTriggerAction>::adopt(new ConfigDbTriggerAction());

  explicit WriterFixture(const char16_t* items) {
    action->setConnectionName(u"Conn1");
    action->setActionName(u"Read");
    action->setKind(kActionKindStatement);
    action->setItemsFromText(items);
    host.setItem(u"Tank.Level", item(10));
    host.setItem(u"Tank.Mode", item(20));
  }
};

// Frees a set in host memory when the test ends, whichever way.
struct SetHolder {
  OctValueSet* set = nullptr;
  ~SetHolder() { freeValueSet(set); }
};

TEST(ItemWriter, ReadsEveryItemIntoOneSetInHostMemory) {
  WriterFixture f(u"Tank.Level, Tank.Mode");
  {
    SetHolder held;
    ASSERT_EQ(f.writer.readItemsTypes(5, nullptr, f.action.get(), &held.set), 1);
    ASSERT_NE(held.set, nullptr);
    ASSERT_EQ(held.set->count, 2u);
    EXPECT_EQ(held.set->values[0].value->u.lVal, 10);
    EXPECT_EQ(held.set->values[1].value->u.lVal, 20);
    EXPECT_EQ(held.set->values[1].quality, 0x18);
    EXPECT_EQ(held.set->values[1].timestamp, kSomeTime);
    EXPECT_EQ(std::u16string(held.set->items[1].octItemId), u"Tank.Mode");
  }
  EXPECT_EQ(f.host.blocksHeld(), 0);
}

// An item the host cannot resolve frees what was gathered and leaves no set.
TEST(ItemWriter, AnUnknownItemFreesTheSet) {
  WriterFixture f(u"Tank.Level, Tank.Nothing");
  OctValueSet* set = nullptr;
  EXPECT_EQ(f.writer.readItemsTypes(5, nullptr, f.action.get(), &set), 0);
  EXPECT_EQ(set, nullptr);
  EXPECT_EQ(f.host.blocksHeld(), 0);
  EXPECT_EQ(f.host.textsAt(0),
            (std::vector<std::string>{test::traceLine(published::kTraceReadItemsExpandFailed, {"Tank.Nothing"})}));
}

// Actions without items: a procedure or a statement that may have none
// answers 1 with no set; a plain statement is refused.
TEST(ItemWriter, NoItemsIsRefusedOnlyWhereItemsAreNeeded) {
  WriterFixture f(u"");
  for (int32_t kind : {kActionKindProcedure, kActionKindStatementWithoutItems}) {
    f.action->setKind(kind);
    OctValueSet* set = nullptr;
    EXPECT_EQ(f.writer.readItemsTypes(5, nullptr, f.action.get(), &set), 1) << kind;
    EXPECT_EQ(set, nullptr);
  }
  f.action->setKind(kActionKindStatement);
  OctValueSet* set = nullptr;
  EXPECT_EQ(f.writer.readItemsTypes(5, nullptr, f.action.get(), &set), 0);
  EXPECT_EQ(f.host.textsAt(0), (std::vector<std::string>{test::traceLine(published::kTraceReadItemsNoItems)}));
}

// Stored values get quality 0xC0 and timestamp 0; an empty entry (a NULL
// column) and an item beyond the values keep what the host had.
TEST(ItemWriter, StoresValuesAsGoodAndLeavesNullsAlone) {
  WriterFixture f(u"Tank.Level, Tank.Mode");
  SetHolder held;
  ASSERT_EQ(f.writer.readItemsTypes(5, nullptr, f.action.get(), &held.set), 1);
  std::vector<GWCmnVariant> values(1);
  values[0].setI4(77);
  utcFlag = 0;
  ASSERT_TRUE(ItemWriter::storeValues(held.set, values));
  EXPECT_EQ(held.set->values[0].value->u.lVal, 77);
  EXPECT_EQ(held.set->values[0].quality, 0xC0);
  EXPECT_EQ(held.set->values[0].timestamp, 0u);
  EXPECT_EQ(utcFlag, 1);
  EXPECT_EQ(held.set->values[1].value->u.lVal, 20);
  EXPECT_EQ(held.set->values[1].quality, 0x18);

  std::vector<GWCmnVariant> empty(2);
  ASSERT_TRUE(ItemWriter::storeValues(held.set, empty));
  EXPECT_EQ(held.set->values[1].quality, 0x18);
  EXPECT_FALSE(ItemWriter::storeValues(nullptr, values));
}

// The write: each written item traced, the four write counters published in
// order; a refusing host counts every item as failed.
TEST(ItemWriter, WritesAndCountsOrCountsEveryItemAsFailed) {
  WriterFixture f(u"Tank.Level, Tank.Mode");
  SetHolder held;
  ASSERT_EQ(f.writer.readItemsTypes(5, nullptr, f.action.get(), &held.set), 1);
  std::vector<GWCmnVariant> values(1);
  values[0].setI4(77);
  ASSERT_TRUE(ItemWriter::storeValues(held.set, values));
  f.counters.entry(u"Conn1", u"Read");

  ASSERT_EQ(f.writer.writeDBValuesIntoItems(5, f.action.get(), held.set), 1);
  ASSERT_EQ(f.host.writes().size(), 1u);
  ASSERT_EQ(f.host.writes()[0].size(), 2u);
  EXPECT_EQ(f.host.writes()[0][0].value.u.lVal, 77);
  EXPECT_EQ(f.host.writes()[0][0].quality, 0xC0);
  EXPECT_EQ(f.host.writes()[0][1].quality, 0x18);
  const std::vector<std::string> written = f.host.textsAt(2);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0], test::traceLine(published::kTraceItemWritten,
                                        {"Tank.Level", "Tank.Level", "I4(77)", "192", "00:00:00.000"}));
  EXPECT_EQ(f.host.counterTrail(), (std::vector<std::string>{"ItemsWrittenLastAction=2", "ItemsWrittenTotal=2",
                                                             "ItemsWrittenFailedLastAction=0",
                                                             "ItemsWrittenFailedTotal=0"}));

  f.host.clear();
  f.host.setWriteResult(-1);
  EXPECT_EQ(f.writer.writeDBValuesIntoItems(5, f.action.get(), held.set), 0);
  EXPECT_EQ(f.host.textsAt(0),
            (std::vector<std::string>{test::traceLine(published::kTraceWriteItemFailed, {"Tank.Level"})}));
  EXPECT_EQ(f.host.counterTrail(), (std::vector<std::string>{"ItemsWrittenLastAction=0", "ItemsWrittenTotal=2",
                                                             "ItemsWrittenFailedLastAction=2",
                                                             "ItemsWrittenFailedTotal=2"}));
}

// More item texts than entries in the set: the surplus counts as failed.
// Counters are published only for a connection that has them already.
TEST(ItemWriter, CountsItemsBeyondTheSetAsFailed) {
  WriterFixture f(u"Tank.Level, Tank.Mode, Tank.Spare");
  SetHolder held;
  held.set = makeValueSet(2);
  ASSERT_NE(held.set, nullptr);
  EXPECT_EQ(f.writer.writeDBValuesIntoItems(5, f.action.get(), held.set), 1);
  EXPECT_TRUE(f.host.counterTrail().empty());
  f.counters.entry(u"Conn1", u"Read");
  EXPECT_EQ(f.writer.writeDBValuesIntoItems(5, f.action.get(), held.set), 1);
  EXPECT_EQ(f.host.counterTrail(), (std::vector<std::string>{"ItemsWrittenLastAction=2", "ItemsWrittenTotal=2",
                                                             "ItemsWrittenFailedLastAction=1",
                                                             "ItemsWrittenFailedTotal=1"}));
}

}  // namespace
}  // namespace talvik
