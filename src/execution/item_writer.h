// execution/item_writer.h - the items of an action: their current values
// asked of the host, the result row stored into them, and the write back
// to the host with its counters.
//
// Owns nothing: the value sets it makes live in host memory and belong to
// the caller, who frees them; the counters belong to the connection
// manager.  No lock of its own: it runs inside a firing, on the firing
// thread, on the firing's own value sets; the counters keep their own rules.
#ifndef TALVIK_EXECUTION_ITEM_WRITER_H_
#define TALVIK_EXECUTION_ITEM_WRITER_H_

#include <cstdint>
#include <vector>

#include "execution/action_counters.h"
#include "talvik/host_api.h"
#include "toolkit/gw_cmn_variant.h"

namespace talvik {

class ConfigDbTriggerAction;

class ItemWriter {
 public:
  explicit ItemWriter(ActionCounterStore& counters) : counters_(counters) {}

  // Asks the host for the current value of each of the action's items and
  // gathers them into one value set in host memory (*out, which must be
  // null), one entry per item text.  1 on success (the set stays null for an
  // action of kind 1 or 3 without items), 0 when an item cannot be resolved
  // or the action has no items; *out is then null.
  int32_t readItemsTypes(uint32_t taskHandle, OctFireRecord* fire, const ConfigDbTriggerAction* action,
                         OctValueSet** out) const;
  // Copies each non-empty entry of values into the set's value of the same
  // index with quality 0xC0 and timestamp 0, and sets utcFlag; empty entries
  // (NULL columns) leave the item's own value, quality and timestamp.
  // false for a null set.
  static bool storeValues(OctValueSet* set, const std::vector<GWCmnVariant>& values);
  // Hands the set to the host's writeItems (as many entries as the action
  // has items, at most), traces each written item and counts the outcome.
  // 1 written, 0 not.
  // The counters are the action's under its connection name, published
  // only when that connection has counters already.
  int32_t writeDBValuesIntoItems(uint32_t taskHandle, const ConfigDbTriggerAction* action, OctValueSet* set);
  // The same, counted into the action's entry that the caller found for
  // its connection name and action name.
  int32_t writeDBValuesIntoItems(uint32_t taskHandle, const ConfigDbTriggerAction* action, OctValueSet* set,
                                 ActionCounters& counters);

 private:
  // What a write came to; counted unless there was nothing to write.
  struct Written {
    bool counted = false;
    uint32_t written = 0;
    uint32_t failed = 0;
    int32_t answer = 0;
  };
  Written write(uint32_t taskHandle, const ConfigDbTriggerAction* action, OctValueSet* set);
  static void count(ActionCounters& entry, const ConfigDbTriggerAction* action, const Written& written);

  ActionCounterStore& counters_;
};

}  // namespace talvik

#endif  // TALVIK_EXECUTION_ITEM_WRITER_H_
