// unit/execution/execution_host.h - a host for the execution tests: it
// records every trace line, counter, connection status and item write, and
// resolves item texts to values it was given.  The only fake beside the
// statement and connection of tests/support/fake_statement.h.
#ifndef TALVIK_TESTS_UNIT_EXECUTION_EXECUTION_HOST_H_
#define TALVIK_TESTS_UNIT_EXECUTION_EXECUTION_HOST_H_

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hostlink/host_interface.h"
#include "hostlink/value_set.h"
#include "platform/utf.h"
#include "toolkit/gw_cmn_variant.h"

namespace talvik::test {

// The text is kept as UTF-8, converted from the host's UTF-16 in onTrace, so tests can compare it
// with plain string literals.
struct TracedLine {
  uint32_t context;
  uint32_t level;
  std::string text;
};

struct PublishedCounter {
  std::string connection;
  std::string action;
  std::string name;
  uint32_t value;
};

// One item as the host knows it.
struct HostItem {
  GWCmnVariant value;
  // Differs from the 0xC0 that stored values get, so a test can tell an item left alone from one
  // that was written.
  uint16_t quality = 0x18;
  uint64_t timestamp = 0;
};

// One item as a writeItems call handed it over.
struct WrittenItem {
  std::string itemId;
  GWCmnVariant value;
  uint16_t quality;
  uint64_t timestamp;
};

// The callbacks are static functions that get no pointer to the host, so they reach it through
// current_. Hence one host at a time: a second one would take over the records of the first, and
// destroying either clears the callbacks for both.
class ExecutionHost {
 public:
  ExecutionHost() {
    // Set before the callbacks are handed over, because they use current_ without a null check.
    current_ = this;
    // Value-initialised, so a callback that is not assigned below stays null.
    HostCallbacks callbacks{};
    callbacks.trace = &ExecutionHost::onTrace;
    callbacks.allocate = &ExecutionHost::onAllocate;
    callbacks.freeMemory = &ExecutionHost::onFree;
    callbacks.writeItems = &ExecutionHost::onWriteItems;
    callbacks.ExpandPlaceHolderToValues = &ExecutionHost::onExpand;
    callbacks.setConnectionStatus = &ExecutionHost::onStatus;
    callbacks.setActionCounter = &ExecutionHost::onCounter;
    copyHostCallbacks(&callbacks);
  }
  ~ExecutionHost() {
    // The reverse of the constructor: the callbacks are withdrawn first, then the pointer they
    // depend on.
    clearHostCallbacks();
    current_ = nullptr;
  }
  ExecutionHost(const ExecutionHost&) = delete;
  ExecutionHost& operator=(const ExecutionHost&) = delete;

  // The item the host resolves the text to (its OCT item identifier is the
  // text itself).
  void setItem(const std::u16string& text, HostItem item) { items_[text] = std::move(item); }
  // writeItems answers this (negative: refused).
  void setWriteResult(int32_t result) { writeResult_ = result; }

  // These references show the live records: later callbacks add to them and clear() empties them.
  const std::vector<TracedLine>& lines() const { return lines_; }
  const std::vector<PublishedCounter>& counters() const { return counters_; }
  const std::vector<uint32_t>& statuses() const { return statuses_; }
  const std::vector<std::vector<WrittenItem>>& writes() const { return writes_; }
  // Allocations minus frees through the callbacks. A test that expects 0 proves that each block it
  // caused was given back.
  int64_t blocksHeld() const { return blocksHeld_; }

  // The texts of the lines at a level, in order.
  std::vector<std::string> textsAt(uint32_t level) const {
    std::vector<std::string> out;
    for (const TracedLine& line : lines_) {
      if (line.level == level) out.push_back(line.text);
    }
    return out;
  }
  // "name=value" of every publication, in order.
  std::vector<std::string> counterTrail() const {
    std::vector<std::string> out;
    for (const PublishedCounter& c : counters_) out.push_back(c.name + "=" + std::to_string(c.value));
    return out;
  }
  // Forgets the records only. The items, the write result and blocksHeld_ stay, so a second run
  // meets the same host and blocks still held remain counted.
  void clear() {
    lines_.clear();
    counters_.clear();
    statuses_.clear();
    writes_.clear();
  }

 private:
  static void OCT_CALL onTrace(uint32_t context, uint32_t level, const OctChar* text) {
    current_->lines_.push_back({context, level, platform::utf16ToUtf8(text)});
  }
  static void* OCT_CALL onAllocate(uint32_t size) {
    ++current_->blocksHeld_;
    // Zeroed memory makes the VARIANT of onExpand start as VT_EMPTY and the results of
    // onWriteItems as 0.
    return std::calloc(1, size);
  }
  static void OCT_CALL onFree(void* block) {
    // Freeing null is no release, so it must not lower the count.
    if (block == nullptr) return;
    --current_->blocksHeld_;
    std::free(block);
  }
  static int32_t OCT_CALL onWriteItems(uint32_t, uint32_t count, OctItemRecord* items, OctValueRecord* values,
                                       void** results) {
    std::vector<WrittenItem> written;
    for (uint32_t i = 0; i < count; ++i) {
      WrittenItem item{platform::utf16ToUtf8(items[i].octItemId), GWCmnVariant(), values[i].quality,
                       values[i].timestamp};
      // A null value pointer leaves the variant empty instead of being followed.
      if (values[i].value != nullptr) item.value = *values[i].value;
      written.push_back(std::move(item));
    }
    // Recorded before the answer is given, so a refused write shows up in writes() as well.
    current_->writes_.push_back(std::move(written));
    *results = onAllocate(count * sizeof(int32_t) + 1);
    return current_->writeResult_;
  }
  // Answers 0 and leaves *out untouched for a text that setItem never gave; otherwise 1 with a set
  // of one entry.
  static int32_t OCT_CALL onExpand(uint32_t, OctFireRecord*, const OctChar* text, OctValueSet** out, uint32_t*) {
    auto found = current_->items_.find(text);
    if (found == current_->items_.end()) return 0;
    OctValueSet* set = makeValueSet(1);
    if (set == nullptr) return 0;
    // Both identifiers point into the map's key, which stays in place while other items are added.
    // The set therefore must not be used after the host is gone.
    set->items[0].octItemId = found->first.c_str();
    set->items[0].subscriptionItemId = found->first.c_str();
    // Taken from onAllocate, so the value counts in blocksHeld() until it is released through
    // onFree.
    auto* value = static_cast<VARIANT*>(onAllocate(sizeof(VARIANT)));
    GWCmnVariant::copy(value, &found->second.value);
    set->values[0].value = value;
    set->values[0].quality = found->second.quality;
    set->values[0].timestamp = found->second.timestamp;
    *out = set;
    return 1;
  }
  static void OCT_CALL onStatus(const OctChar*, uint32_t connected) { current_->statuses_.push_back(connected); }
  static void OCT_CALL onCounter(const OctChar* connection, const OctChar* action, const OctChar* name,
                                 uint32_t value) {
    current_->counters_.push_back(
        {platform::utf16ToUtf8(connection), platform::utf16ToUtf8(action), platform::utf16ToUtf8(name), value});
  }

  static inline ExecutionHost* current_ = nullptr;
  // The transparent std::less<> lets onExpand search with the bare text pointer.
  std::map<std::u16string, HostItem, std::less<>> items_;
  int32_t writeResult_ = 0;
  int64_t blocksHeld_ = 0;
  std::vector<TracedLine> lines_;
  std::vector<PublishedCounter> counters_;
  std::vector<uint32_t> statuses_;
  std::vector<std::vector<WrittenItem>> writes_;
};

}  // namespace talvik::test

#endif  // TALVIK_TESTS_UNIT_EXECUTION_EXECUTION_HOST_H_
