// execution/action_counters.h - the ten diagnostic counters of every action,
// kept per connection name and action name, and their publication to the
// host.
//
// The host shows the counters as system items of the action; a counter
// leaves the plug-in only through the host's setActionCounter, called with
// the counter's value after each change.  Counters are never traced and
// never reset: the LastAction counters are overwritten, the totals only
// grow (and wrap at 2^32).
//
// Threads: firings of many threads change and publish counters at the same
// time.  The store's maps are guarded by its lock (held only to find or make
// an entry); each counter is an atomic word, so two runs of one action add
// without losing a step, and each entry's publish lock keeps the host's
// last value of a counter its newest.  Entries never move, so a reference to one stays
// valid without the lock.
#ifndef TALVIK_EXECUTION_ACTION_COUNTERS_H_
#define TALVIK_EXECUTION_ACTION_COUNTERS_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace talvik {

// In the order the host lists them.
enum class ActionCounter : uint8_t {
  SqlExecutedTotal,              // executions attempted on a supervised connection
  SqlExecutedFailedTotal,        // executions that did not run or failed
  SqlStatementsQueue,            // 1 while the action's statement runs, else 0
  SqlReceivedRowsLastAction,     // rows of the last successful execution
  SqlReceivedValuesLastAction,   // rows x columns of the last execution that delivered a row
  SqlReceivedValuesTotal,        // sum of the above over all executions
  ItemsWrittenLastAction,        // items written by the last write
  ItemsWrittenTotal,             // sum of the items written
  ItemsWrittenFailedLastAction,  // items the last action failed to write
  ItemsWrittenFailedTotal,       // sum of the items whose write failed
};

constexpr size_t kActionCounterCount = 10;

// The name the host knows the counter by, e.g. "SQLExecutedTotal".
const char16_t* actionCounterName(ActionCounter counter);

// The ten counters of one action, all 0 when made.
struct ActionCounters {
  std::atomic<uint32_t> values[kActionCounterCount] = {};
  // Held from reading a value to the host's return, so that the value the
  // host got last is never older than one it got before (two runs of the
  // action publish at once).  Recursive: a host may fire again from inside
  // setActionCounter.
  std::recursive_mutex publishLock;

  std::atomic<uint32_t>& operator[](ActionCounter counter) { return values[static_cast<size_t>(counter)]; }
  uint32_t operator[](ActionCounter counter) const { return values[static_cast<size_t>(counter)].load(); }
};

// The counters of every action, by connection name, then action name (both
// ordered by code units).  Entries are made on first use and live as long
// as the store; references to them stay valid.
class ActionCounterStore {
 public:
  // Whether any action of the connection has counters yet.
  bool holdsConnection(std::u16string_view connectionName) const;
  // The action's counters, made with all ten at 0 when missing.
  ActionCounters& entry(std::u16string_view connectionName, std::u16string_view actionName);
  // The action's counters, or null.
  const ActionCounters* find(std::u16string_view connectionName, std::u16string_view actionName) const;

 private:
  mutable std::mutex lock_;
  using ByAction = std::map<std::u16string, ActionCounters, std::less<>>;
  std::map<std::u16string, ByAction, std::less<>> connections_;
};

// One action's counters bound to the names they are published under.  The
// names are borrowed and must outlive the object.
class ActionCounterPublisher {
 public:
  ActionCounterPublisher(ActionCounters& counters, const char16_t* connectionName, const char16_t* actionName)
      : counters_(counters), connectionName_(connectionName), actionName_(actionName) {}

  // Each counter is a word of its own that orders nothing else: relaxed
  // operations keep every step of it (the publish lock orders what the
  // host sees).
  uint32_t get(ActionCounter counter) const { return counters_[counter].load(std::memory_order_relaxed); }
  void set(ActionCounter counter, uint32_t value) { counters_[counter].store(value, std::memory_order_relaxed); }
  void add(ActionCounter counter, uint32_t amount) { counters_[counter].fetch_add(amount, std::memory_order_relaxed); }
  void subtract(ActionCounter counter, uint32_t amount) {
    counters_[counter].fetch_sub(amount, std::memory_order_relaxed);
  }
  // Sends the counter's current value to the host.
  void publish(ActionCounter counter) const;
  // Sends each counter's current value in turn, under one hold of the
  // publish lock.
  void publish(std::initializer_list<ActionCounter> counters) const;

 private:
  ActionCounters& counters_;
  const char16_t* connectionName_;
  const char16_t* actionName_;
};

}  // namespace talvik

#endif  // TALVIK_EXECUTION_ACTION_COUNTERS_H_
