// How a fired trigger goes through its actions, on SQLite through the test
// host: conditions asked of the host only when items changed, placeholders
// that resolve to nothing or to several values, the in/out value of the
// placeholder requests, the host refusing a write, more items than columns,
// actions without items, and counters kept apart by connection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/config_line_support.h"
#include "support/database_support.h"
#include "support/published_lines.h"

namespace talvik::testing {
namespace {

using testhost::Fire;
using testhost::HostItem;
using testhost::PlaceholderCall;
using testhost::TestHost;
using testhost::Trigger;
using testhost::Value;
using testhost::ValueEntry;
using testhost::WrittenItem;

// The triggers of all tests here use this one key. Each test adds a single trigger, so one firing
// goes through all of its lines.
constexpr uint32_t kKey = 1;

// Builds one action line of seven tab-separated fields, the second being the condition. All
// parameters are strings, so two swapped arguments still compile and only change what the line
// means. The tests pass kind "0" for actions that write items and "2" for the one without.
std::string sql2(const std::string& condition, const std::string& connection, const std::string& action,
                 const std::string& kind, const std::string& statement, const std::string& items) {
  return testhost::tabbed({"SQL2", condition, connection, action, kind, statement, items});
}

class DispatchOnSqlite : public ::testing::Test {
 protected:
  void SetUp() override { TALVIK_REQUIRE_DATA_SOURCE(settings().sqlite); }

  // Leaves every other field of the line at its default. Conn1 and Conn2 therefore differ only in
  // name and reach the same data source.
  static DbLine line(const std::string& name) {
    DbLine l;
    l.name = name;
    l.dataSource = u8(settings().sqlite);
    return l;
  }
  // Initialises the host and adds one task with connections Conn1 and
  // Conn2 and the trigger.
  static uint32_t start(TestHost& host, const Trigger& trigger) {
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns the handle.
    EXPECT_EQ(host.initialize(), OCT_S_OK);
    // Firings take the returned handle, not the task number 7.
    return host.addTask(7, line("Conn1").line() + line("Conn2").line(), {trigger}).handle;
  }
};

TEST_F(DispatchOnSqlite, ConditionsAreAskedOnlyForChangedItemsAndAFalseOneSkipsOnlyItsAction) {
  TestHost host;
  host.defineItem(HostItem("In").value(Value::i4(1)));
  host.defineItem(HostItem("A").value(Value::i4(0)));
  host.defineItem(HostItem("B").value(Value::i4(0)));
  host.answerCondition("no", 2);  // anything but 1 is false
  Trigger trigger(kKey);
  trigger.line(sql2("no", "Conn1", "First", "0", "SELECT 11", "A"));
  // No answer is set for "yes", so this action relies on the host's default answer being true.
  trigger.line(sql2("yes", "Conn1", "Second", "0", "SELECT 22", "B"));
  const uint32_t handle = start(host, trigger);

  // No changed item: no condition is asked and both actions run.
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);
  // A gets 11 although the host would have answered "no" with 2, so the answer plays no part in a
  // firing without changed items.
  EXPECT_TRUE(host.conditionCalls().empty());
  EXPECT_EQ(host.item("A")->current, Value::i4(11));
  EXPECT_EQ(host.item("B")->current, Value::i4(22));

  // Back to 0, so that 22 in B below can only come from the second firing, and 0 in A shows that
  // the first action was skipped in it.
  host.defineItem(HostItem("A").value(Value::i4(0)));
  host.defineItem(HostItem("B").value(Value::i4(0)));
  host.clearRecords();
  Fire fire;
  fire.eventValue = 77;
  // One changed item is enough to have the conditions asked; the item itself appears in neither
  // action.
  fire.changedItems = {"In"};
  ASSERT_EQ(host.fireTrigger(handle, kKey, fire), OCT_S_OK);
  // Two calls: the false answer to the first condition does not keep the second from being asked.
  // Fatal, because the next lines index into the list.
  ASSERT_EQ(host.conditionCalls().size(), 2u);
  EXPECT_EQ(host.conditionCalls()[0].condition, "no");
  EXPECT_EQ(host.conditionCalls()[0].eventValue, 77u);
  EXPECT_EQ(host.conditionCalls()[0].changedCount, 1u);
  EXPECT_TRUE(hasTrace(host, 1, test::traceLine(published::kTraceConditionFalse, {"SELECT 11"})));
  EXPECT_EQ(host.item("A")->current, Value::i4(0));
  EXPECT_EQ(host.item("B")->current, Value::i4(22));
}

TEST_F(DispatchOnSqlite, APlaceholderWithSeveralValuesStaysAndNothingIsWritten) {
  TestHost host;
  // A quality other than the 0xC0 that a written column value gets, so a write would show in the
  // quality as well as in the value.
  host.defineItem(HostItem("A").value(Value::i4(5)).quality(0x1C));
  host.defineItem(HostItem("X").value(Value::i4(1)));
  host.defineItem(HostItem("Y").value(Value::i4(2)));
  host.answerPlaceholder("#%-ItemValue%Many-%#", {ValueEntry("X"), ValueEntry("Y")});
  const uint32_t handle =
      start(host, Trigger(kKey).line(sql2("", "Conn1", "Read", "0", "SELECT #%-ItemValue%Many-%#", "A")));
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);

  EXPECT_EQ(countTrace(host, test::traceLine(published::kTracePlaceholderMultipleValues)), 1u);
  EXPECT_EQ(countTrace(host, test::traceLine(published::kTraceUnreplacedPlaceholders, {"SELECT #%-ItemValue%Many-%#"})),
            1u);
  // The statement did not run: the item keeps its value and its quality.
  EXPECT_EQ(host.writeItemsCalls(), 0u);
  EXPECT_EQ(host.item("A")->current, Value::i4(5));
  EXPECT_EQ(host.item("A")->currentQuality, 0x1C);
  EXPECT_EQ(host.liveAllocations(), 0u);
}

TEST_F(DispatchOnSqlite, TheInOutValueStartsAtZeroForEachActionAndKeepsWhatTheHostWrote) {
  TestHost host;
  host.defineItem(HostItem("P").value(Value::i4(3)));
  host.defineItem(HostItem("A").value(Value::i4(0)));
  // The host leaves 9 in the in/out value at each request. It differs from both starting values, 0
  // and 1, so a value carried over can be told from a fresh one.
  host.setPlaceholderInOutAnswer(9);
  Trigger trigger(kKey);
  // Two placeholders in one action show the value passing from the first request to the second;
  // the next action, with one, shows it starting afresh.
  trigger.line(sql2("", "Conn1", "One", "0", "SELECT #%-ItemValue%P-%# + #%-ItemQuality%P-%#", "A"));
  trigger.line(sql2("", "Conn1", "Two", "0", "SELECT #%-ItemValue%P-%#", "A"));
  const uint32_t handle = start(host, trigger);
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);

  // Placeholders of an action: 0 first, then what the host left; item texts
  // are asked with 1.
  std::vector<uint32_t> placeholderValues;
  std::vector<uint32_t> itemValues;
  for (const PlaceholderCall& call : host.placeholderCalls()) {
    ASSERT_TRUE(call.hasInOut);
    (call.placeholder.rfind("#%-", 0) == 0 ? placeholderValues : itemValues).push_back(call.inOutBefore);
  }
  // Action One asks with 0, the host leaves 9, and its second placeholder is asked with 9. Action
  // Two starts at 0 again, not at 9.
  EXPECT_EQ(placeholderValues, (std::vector<uint32_t>{0, 9, 0}));
  EXPECT_EQ(itemValues, (std::vector<uint32_t>{1, 1}));
  // Action Two runs last, so its 3 replaces the sum that action One wrote.
  EXPECT_EQ(host.item("A")->current, Value::i4(3));
}

TEST_F(DispatchOnSqlite, AWriteTheHostRefusesCountsEveryItemAsFailed) {
  TestHost host;
  for (const char* id : {"A", "B", "C"}) host.defineItem(HostItem(id).value(Value::i4(0)));
  // The write call fails as a whole, with no verdict for single items, so all three items must
  // count as failed. The firing itself still returns OCT_S_OK.
  host.setWriteItemsResult(-1);
  const uint32_t handle = start(host, Trigger(kKey).line(sql2("", "Conn1", "Read", "0", "SELECT 1, 2, 3", "A,B,C")));
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);
  EXPECT_EQ(countTrace(host, test::traceLine(published::kTraceWriteItemFailed, {"A"})), 1u);
  EXPECT_EQ(host.counter("Conn1", "Read", "ItemsWrittenLastAction"), 0u);
  EXPECT_EQ(host.counter("Conn1", "Read", "ItemsWrittenFailedLastAction"), 3u);
  EXPECT_EQ(host.counter("Conn1", "Read", "ItemsWrittenFailedTotal"), 3u);
  EXPECT_FALSE(anyTraceContains(host, test::traceLine(published::kTraceItemWritten)));
}

TEST_F(DispatchOnSqlite, ItemsBeyondTheColumnsKeepTheHostsValuesAndAreWrittenAgain) {
  TestHost host;
  host.defineItem(HostItem("A").value(Value::i4(0)));
  // Value, quality and timestamp all differ from what a fresh write would carry, so each can be
  // seen to come back unchanged.
  host.defineItem(HostItem("B").value(Value::text("old")).quality(0x1C).timestamp(1234));
  host.setWriteItemsReturnsResults(true);
  const uint32_t handle = start(host, Trigger(kKey).line(sql2("", "Conn1", "Read", "0", "SELECT 8", "A,B")));
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);
  const std::vector<WrittenItem> out = host.writtenItems();
  // One column for two items: A takes the 8, and B is still part of the write, with what the host
  // held for it.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].value, Value::i4(8));
  EXPECT_EQ(out[0].quality, 0xC0);
  EXPECT_EQ(out[1].value, Value::text("old"));
  EXPECT_EQ(out[1].quality, 0x1C);
  EXPECT_EQ(out[1].timestamp, 1234u);
  // 192 is the quality 0xC0 in decimal.
  EXPECT_EQ(countTrace(host, test::traceLine(published::kTraceItemWritten, {"A", "A", "I4(8)", "192", "00:00:00.000"})),
            1u)
      << host.traceDump();
  // The host's results array is given back.
  EXPECT_EQ(host.liveAllocations(), 0u);
  // The live count alone would not show a wrong pointer being freed.
  EXPECT_EQ(host.badFrees(), 0u);
}

TEST_F(DispatchOnSqlite, AnActionWithoutItemsWritesNothingAndSameNamedActionsCountApart) {
  TestHost host;
  host.defineItem(HostItem("A").value(Value::i4(0)));
  Trigger trigger(kKey);
  trigger.line(sql2("", "Conn1", "Same", "2", "SELECT 1", ""));
  trigger.line(sql2("", "Conn2", "Same", "0", "SELECT 2", "A"));
  const uint32_t handle = start(host, trigger);
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);

  EXPECT_EQ(host.counter("Conn1", "Same", "SQLExecutedTotal"), 2u);
  EXPECT_EQ(host.counter("Conn2", "Same", "SQLExecutedTotal"), 2u);
  // No value at all, which is not the same as a count of 0: the counter was never reported for the
  // action without items.
  EXPECT_EQ(host.counter("Conn1", "Same", "ItemsWrittenTotal"), std::nullopt);
  EXPECT_EQ(host.counter("Conn2", "Same", "ItemsWrittenTotal"), 2u);
  // One call per firing, both for the action on Conn2.
  EXPECT_EQ(host.writeItemsCalls(), 2u);
  EXPECT_FALSE(anyTraceContains(host, "readItemsTypes"));
}

TEST_F(DispatchOnSqlite, AnItemTheHostCannotResolveFailsItsActionOnly) {
  TestHost host;
  host.defineItem(HostItem("A").value(Value::i4(0)));
  Trigger trigger(kKey);
  // A can be resolved and Nowhere cannot, yet the action fails as a whole: both items count as
  // failed and the statement does not run.
  trigger.line(sql2("", "Conn1", "Bad", "0", "SELECT 1, 2", "A,Nowhere"));
  trigger.line(sql2("", "Conn1", "Good", "0", "SELECT 3", "A"));
  const uint32_t handle = start(host, trigger);
  ASSERT_EQ(host.fireTrigger(handle, kKey), OCT_S_OK);
  EXPECT_EQ(countTrace(host, test::traceLine(published::kTraceReadItemsExpandFailed, {"Nowhere"})), 1u);
  EXPECT_EQ(host.counter("Conn1", "Bad", "ItemsWrittenFailedLastAction"), 2u);
  EXPECT_EQ(host.counter("Conn1", "Bad", "SQLExecutedTotal"), std::nullopt);
  // Good comes after Bad in the trigger, so the 3 shows that the firing went on past the failed
  // action.
  EXPECT_EQ(host.item("A")->current, Value::i4(3));
  EXPECT_EQ(host.liveAllocations(), 0u);
}

}  // namespace
}  // namespace talvik::testing
