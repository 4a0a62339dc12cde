// execution/item_writer.cpp - the items of an action: their current values
// asked of the host, the result row stored into them, and the write back to
// the host.
#include "execution/item_writer.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "config/config_db_trigger_action.h"
#include "hostlink/host_interface.h"
#include "hostlink/published_texts.h"
#include "hostlink/value_set.h"
#include "toolkit/gw_cmn_string.h"
#include "toolkit/gw_cmn_variant.h"
#include "toolkit/utc_flag.h"

namespace talvik {

namespace {

// Quality and timestamp of every value read from a database.
constexpr uint16_t kQualityGood = 0xC0;
// Serves twice: storeValues stamps it on each value it stores, and write compares against it to
// choose the fixed time text over a formatted one.
constexpr uint64_t kNoTimestamp = 0;
// getTimeText of that timestamp.
constexpr const char16_t* kNoTimestampText = u"00:00:00.000";

}  // namespace

// Builds the set that storeValues later overwrites and write hands back to the host. Entry i
// belongs to item text i throughout, so the order of itemTexts is what pairs result columns with
// items.
int32_t ItemWriter::readItemsTypes(uint32_t taskHandle, OctFireRecord* fire, const ConfigDbTriggerAction* action,
                                   OctValueSet** out) const {
  if (action == nullptr) {
    hostTraceText(taskHandle, kHostTraceError, published::kTraceReadItemsActionInvalid.utf16());
    return 0;
  }
  const std::vector<GWCmnString>& itemTexts = action->itemTexts();
  const auto n = static_cast<uint32_t>(itemTexts.size());
  if (n == 0) {
    // These two kinds may run without items, so this counts as success and makes no set. A null
    // set passed on to write takes its nothing-to-write exit and is not counted.
    if (action->kind() == kActionKindProcedure || action->kind() == kActionKindStatementWithoutItems) return 1;
    hostTraceText(taskHandle, kHostTraceError, published::kTraceReadItemsNoItems.utf16());
    return 0;
  }

  if (*out == nullptr) *out = makeValueSet(n);
  OctValueSet* set = *out;
  if (set == nullptr) {
    // The host gave no memory for the set: nothing can be read or written.
    hostTrace(taskHandle, kHostTraceError, published::kTraceReadItemsNoMemory, n);
    return 0;
  }

  for (uint32_t i = 0; i < n; ++i) {
    const char16_t* text = itemTexts[i].text();
    uint32_t inOut = 1;
    OctValueSet* item = nullptr;
    hostExpandPlaceHolderToValues(taskHandle, fire, text, &item, &inOut);
    // Stays null both when the host's expansion is unusable and when the allocation fails, so the
    // single test below covers either case.
    VARIANT* value = nullptr;
    if (item != nullptr && item->count > 0 && item->items != nullptr && item->values != nullptr) {
      value = static_cast<VARIANT*>(hostAllocate(sizeof(VARIANT)));
    }
    // One bad item fails the whole action: if the third of four items cannot be expanded, the two
    // entries already filled go with the set, and the caller never sees a partial one.
    if (value == nullptr) {
      freeValueSet(item);
      freeValueSet(set);
      *out = nullptr;
      hostTrace(taskHandle, kHostTraceError, published::kTraceReadItemsExpandFailed, text);
      return 0;
    }
    set->items[i] = item->items[0];
    // The block from hostAllocate is raw memory, so it needs a valid variant state before anything
    // is copied in. If the host gave no value, the entry simply stays VT_EMPTY.
    VariantInit(value);
    if (item->values[0].value != nullptr) GWCmnVariant::copy(value, item->values[0].value);
    set->values[i].value = value;
    set->values[i].quality = item->values[0].quality;
    set->values[i].timestamp = item->values[0].timestamp;
    freeValueSet(item);
  }
  return 1;
}

bool ItemWriter::storeValues(OctValueSet* set, const std::vector<GWCmnVariant>& values) {
  if (set == nullptr) return false;
  // Columns and items pair by index up to the shorter side: with 3 columns and 5 items, items 3
  // and 4 keep their values, and surplus columns are ignored.
  const size_t n = std::min<size_t>(set->count, values.size());
  for (size_t i = 0; i < n; ++i) {
    const GWCmnVariant& value = values[i];
    OctValueRecord& record = set->values[i];
    // An empty entry is a NULL column: the item keeps what it had.
    if ((value.vt & ~VT_ARRAY) == VT_EMPTY || record.value == nullptr) continue;
    GWCmnVariant::copy(record.value, &value);
    record.quality = kQualityGood;
    record.timestamp = kNoTimestamp;
    // Reached only when a value was really stored; a row of nothing but empty entries leaves the
    // flag as it was and still returns true.
    utcFlag = 1;
  }
  return true;
}

int32_t ItemWriter::writeDBValuesIntoItems(uint32_t taskHandle, const ConfigDbTriggerAction* action, OctValueSet* set) {
  const Written written = write(taskHandle, action, set);
  // With nothing to write, the counters keep the figures of the previous write.
  if (!written.counted) return written.answer;
  // Asked after the write: a host may fire again from inside writeItems.
  const char16_t* connectionName = action->connectionName().text();
  if (counters_.holdsConnection(connectionName)) {
    count(counters_.entry(connectionName, action->actionName().text()), action, written);
  }
  return written.answer;
}

// The entry is used after the host call returns, so the caller's reference must stay valid across
// the whole write.
int32_t ItemWriter::writeDBValuesIntoItems(uint32_t taskHandle, const ConfigDbTriggerAction* action, OctValueSet* set,
                                           ActionCounters& counters) {
  const Written written = write(taskHandle, action, set);
  if (written.counted) count(counters, action, written);
  return written.answer;
}

// Shared by both overloads, and leaves the counting to them. The action must not be null.
ItemWriter::Written ItemWriter::write(uint32_t taskHandle, const ConfigDbTriggerAction* action, OctValueSet* set) {
  const std::vector<GWCmnString>& itemTexts = action->itemTexts();
  const auto n = static_cast<uint32_t>(itemTexts.size());
  if (set == nullptr || set->count == 0 || n == 0) {
    hostTraceText(taskHandle, kHostTraceError, published::kTraceWriteNoItems.utf16());
    return Written{};
  }

  const uint32_t count = std::min(set->count, n);
  void* results = nullptr;
  const int32_t result = hostWriteItems(taskHandle, count, set->items, set->values, &results);
  Written outcome;
  outcome.counted = true;
  // Starts out as total failure: every item failed, none written, answer 0. Only a successful host
  // call replaces these figures.
  outcome.failed = n;
  if (result < 0) {
    hostTrace(taskHandle, kHostTraceError, published::kTraceWriteItemFailed, itemTexts[0].text());
  } else {
    ValueLineText valueText;
    GWCmnString timeText;
    for (uint32_t i = 0; i < count; ++i) {
      const OctItemRecord& item = set->items[i];
      const OctValueRecord& record = set->values[i];
      const std::u16string_view shownValue = valueText.typed(record.value, kLocaleSystemDefault);
      // Values read from a database carry no timestamp: its text is fixed.
      const char16_t* shownTime = kNoTimestampText;
      // An item whose column was NULL kept the host's own timestamp, so a row can mix fixed and
      // formatted times. shownTime then points into timeText, which the next such item overwrites.
      if (record.timestamp != kNoTimestamp) {
        getTimeText(timeText, record.timestamp);
        shownTime = timeText.text();
      }
      hostTrace(taskHandle, kHostTraceInfo, published::kTraceItemWritten, item.subscriptionItemId,
                item.octItemId, shownValue, static_cast<uint32_t>(record.quality), shownTime);
    }
    outcome.written = count;
    // Items beyond the end of the set count as failed although the answer is 1: 5 items with a set
    // of 3 give 3 written and 2 failed.
    outcome.failed = n - count;
    outcome.answer = 1;
  }
  // Runs after either branch, since the host may have handed back a results block even with a
  // failing code.
  if (results != nullptr) hostFreeMemory(results);
  return outcome;
}

// The last-action counters are replaced while the totals grow. A refused write of 4 items sets the
// last written count to 0 and the last failed count to 4, and adds 4 to the failed total. All four
// are updated before they are published together.
void ItemWriter::count(ActionCounters& entry, const ConfigDbTriggerAction* action, const Written& written) {
  ActionCounterPublisher counters(entry, action->connectionName().text(), action->actionName().text());
  counters.set(ActionCounter::ItemsWrittenLastAction, written.written);
  counters.add(ActionCounter::ItemsWrittenTotal, written.written);
  counters.set(ActionCounter::ItemsWrittenFailedLastAction, written.failed);
  counters.add(ActionCounter::ItemsWrittenFailedTotal, written.failed);
  counters.publish({ActionCounter::ItemsWrittenLastAction, ActionCounter::ItemsWrittenTotal,
                    ActionCounter::ItemsWrittenFailedLastAction, ActionCounter::ItemsWrittenFailedTotal});
}

}  // namespace talvik
