// testhost/test_host.h - a host for the tests: loads the built plug-in, drives it
// through its five entry points and serves all ten callbacks.
//
//   TestHost host;
//   host.defineItem(HostItem("Plant.Temp").value(Value::r8(21.5)));
//   host.initialize();
//   auto task = host.addTask(7, config, {Trigger(1).line(sql2Line)}, {"Plant.Temp"});
//   host.fireTrigger(task.handle, 1);
//   EXPECT_EQ(host.item("Plant.Temp")->current, Value::r8(42.0));  // what the SQL read
//
// Everything the plug-in does through the callbacks is recorded: trace
// lines, connection info and status, action system items, counters, written
// items with their values, condition and placeholder requests, and every
// block of host memory it allocates and frees (so a leak of host memory or a
// bad free shows).  The test decides the host's answers: items with their
// values, quality and timestamp; answers to placeholder texts; answers to
// conditions; the result of writeItems.
//
// Callbacks are plain C functions without a context, so each TestHost takes
// one of a few fixed slots, each slot with its own set of callback functions;
// the callback table of a host routes only to that host.  Several hosts may
// live at once (they share the one loaded plug-in), which lets a test tell
// whose table the plug-in uses.  Callbacks may arrive on the plug-in's timer
// threads; every record is guarded by the host's lock.
#ifndef TALVIK_TESTS_TESTHOST_TEST_HOST_H_
#define TALVIK_TESTS_TESTHOST_TEST_HOST_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plugin_loader.h"
#include "support/test_value.h"
#include "talvik/host_api.h"

namespace talvik::testhost {

// Item values are the tests' owned VARIANTs.
using test::Value;

// Joins fields with single TABs: tabbed({"DBR", "Conn", "DSN", ...}).
std::string tabbed(std::initializer_list<std::string_view> fields);

struct TraceRecord {
  uint32_t context = 0;
  uint32_t level = 0;
  std::string text;     // UTF-8
  std::u16string text16;  // as the plug-in handed it
  // When the line arrived, counted from the host's making.
  std::chrono::milliseconds at{0};
};

struct ConnectionInfo {
  std::string taskName;
  std::string dataSourceName;
  std::string serverName;
};

struct ConnectionStatus {
  std::string taskName;
  uint32_t connected = 0;
};

struct ActionSystemItem {
  std::string connectionName;
  std::string actionName;
  uint32_t kind = 0;
};

struct CounterUpdate {
  std::string connectionName;
  std::string actionName;
  std::string counterName;
  uint32_t value = 0;
};

struct WrittenItem {
  uint32_t taskHandle = 0;
  std::string subscriptionItemId;
  std::string itemId;
  bool hasValue = false;  // false when the value pointer was null
  Value value;
  uint16_t quality = 0;
  uint64_t timestamp = 0;
};

struct ConditionCall {
  uint32_t taskHandle = 0;
  uint32_t eventValue = 0;
  std::string condition;
  uint32_t changedCount = 0;
};

struct PlaceholderCall {
  uint32_t taskHandle = 0;
  std::string placeholder;
  bool hasInOut = false;
  uint32_t inOutBefore = 0;
};

// An item the host knows: its identifiers, its current value, quality and
// timestamp.  writeItems updates the value of a known item.
class HostItem {
 public:
  // The subscription identifier defaults to the item identifier.
  explicit HostItem(std::string itemId);
  HostItem& subscription(std::string subscriptionItemId);
  HostItem& value(Value v);
  HostItem& quality(uint16_t q);
  HostItem& timestamp(uint64_t fileTime);

  std::string itemId;
  std::string subscriptionItemId;
  Value current;
  uint16_t currentQuality = 0xC0;
  uint64_t currentTimestamp = 0;
};

// One entry of a value set the host answers with.  With only an item
// identifier, the host fills the entry from the known item of that name
// (or an empty value with quality 0 when it knows none).
struct ValueEntry {
  ValueEntry(std::string itemIdOfKnownItem);  // NOLINT(google-explicit-constructor)
  ValueEntry(const char* itemIdOfKnownItem);  // NOLINT(google-explicit-constructor)
  ValueEntry(std::string itemId, Value value, uint16_t quality = 0xC0, uint64_t timestamp = 0);

  std::string itemId;
  std::string subscriptionItemId;  // defaults to itemId
  std::optional<Value> value;      // nothing: from the known item
  uint16_t quality = 0xC0;
  uint64_t timestamp = 0;
};

// A trigger record of OCTAddTask.
class Trigger {
 public:
  explicit Trigger(uint32_t key) : key_(key) {}
  // The whole action text.
  Trigger& actions(std::string text);
  // Appends one line and its LF to the action text.
  Trigger& line(std::string_view text);
  // The descriptor's text at the second position (the trigger's name).
  Trigger& name(std::string text);
  // The descriptor's text at the first position (the name when the second
  // is missing).
  Trigger& firstText(std::string text);
  // A null descriptor pointer.
  Trigger& withoutDescriptor();

  uint32_t key() const { return key_; }
  const std::string& actionText() const { return actionText_; }

 private:
  friend class TestHost;
  uint32_t key_;
  std::string actionText_;
  std::optional<std::string> text1_;
  std::optional<std::string> text2_;
  bool descriptor_ = true;
};

// An item record of OCTAddTask.
struct TaskItem {
  TaskItem(std::string itemId);  // NOLINT(google-explicit-constructor): both identifiers the same
  TaskItem(const char* itemId);  // NOLINT(google-explicit-constructor)
  TaskItem(std::string subscriptionItemId, std::string itemId);

  std::string subscriptionItemId;
  std::string itemId;
};

struct AddTaskOptions {
  bool passHandleOut = true;       // false: taskHandleOut is null
  bool passTriggerKeysOut = true;  // false: triggerKeysOut is null
  bool passItemPointersOut = true; // false: itemPointersOut is null
};

struct AddTaskResult {
  int32_t status = 0;
  // Out-arguments as the plug-in left them; before the call every one holds
  // TestHost::kUnwritten (or kUnwrittenPointer), so a value not written shows.
  uint32_t handle = 0;
  std::vector<uint32_t> triggerKeys;
  std::vector<OctItemRecord*> itemPointers;
  // The item records handed in (they live as long as the host).
  OctItemRecord* items = nullptr;
};

// The fire record of OCTFireTrigger.
struct Fire {
  uint8_t triggerType = 0;
  uint32_t eventValue = 0;
  // Items whose data changed (known items, by identifier): the changed-items
  // set.  Empty: a set of count 0.
  std::vector<std::string> changedItems;
  // true: the record's changed-items pointer is null.
  bool nullChangedItems = false;
};

class TestHost {
 public:
  static constexpr uint32_t kUnwritten = 0xA5A5A5A5u;
  static OctItemRecord* const kUnwrittenPointer;

  explicit TestHost(const std::string& pluginPath = host::builtPluginPath());
  // Terminates as often as this host initialised and was not terminated,
  // then gives back the host memory the plug-in still holds.
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // ------------------------------------------------------- entry points
  int32_t initialize();
  int32_t terminate();
  AddTaskResult addTask(uint32_t hostTaskId, std::string_view configuration, const std::vector<Trigger>& triggers = {},
                        const std::vector<TaskItem>& items = {}, const AddTaskOptions& options = {});
  int32_t removeTask(uint32_t hostTaskId);
  int32_t fireTrigger(uint32_t taskHandle, uint32_t triggerKey, const Fire& fire = {});
  // The loaded entry points, for calls with hand-made arguments.
  const host::Plugin& plugin() const { return *plugin_; }
  // This host's callback table, as initialize() hands it over.
  const HostCallbacks& callbacks() const { return callbacks_; }

  // ------------------------------------------------------ the host's answers
  void defineItem(const HostItem& item);
  // The known item's current value (after writes), or nothing.
  std::optional<HostItem> item(const std::string& itemId) const;
  // Answer to one placeholder or item text.  Without an answer the host
  // resolves a text that names a known item, or a placeholder whose second
  // part names one ("#%-ItemValue%Plant.Temp-%#"), to that item; other texts
  // get no set.
  void answerPlaceholder(const std::string& text, std::vector<ValueEntry> entries);
  // The text resolves to nothing (a null set), even if it names an item.
  void answerPlaceholderWithNothing(const std::string& text);
  // The text resolves to the first changed item of the fire record it comes
  // with (nothing when the record has none), so that firings of one
  // trigger with different changed items resolve it differently.
  void answerPlaceholderWithChangedItem(const std::string& text);
  // When set, the host writes this value into the in/out argument of every
  // ExpandPlaceHolderToValues call.
  void setPlaceholderInOutAnswer(std::optional<uint32_t> value);
  void answerCondition(const std::string& condition, int32_t answer);
  void setDefaultConditionAnswer(int32_t answer);  // 1 unless set
  void setWriteItemsResult(int32_t result);         // 0 unless set
  // true: writeItems hands back a results array in host memory (one 32-bit
  // entry per item), which the plug-in must free.
  void setWriteItemsReturnsResults(bool on);
  void setCreateActionSystemItemAnswer(int32_t answer);  // 1 unless set
  // Runs inside the trace callback, after the line is recorded and without
  // the host's lock (it may block, e.g. to hold a fire in progress).
  void setTraceHook(std::function<void(const TraceRecord&)> hook);

  // -------------------------------------------------------------- records
  std::vector<TraceRecord> traces() const;
  std::vector<std::string> traceTexts() const;
  // Every recorded line, one a line, each with its arrival time, context
  // and level: what a failing test prints, however long the trace.
  std::string traceDump() const;
  // Waits until a recorded trace line satisfies the predicate (also one
  // recorded before the call); false on time-out.
  bool waitForTrace(const std::function<bool(const TraceRecord&)>& predicate, std::chrono::milliseconds timeout);
  bool waitForTraceText(std::string_view text, std::chrono::milliseconds timeout);
  std::vector<ConnectionInfo> connectionInfos() const;
  std::vector<ConnectionStatus> connectionStatuses() const;
  std::vector<ActionSystemItem> actionSystemItems() const;
  std::vector<CounterUpdate> counterUpdates() const;
  // The last value published for that counter, or nothing.
  std::optional<uint32_t> counter(const std::string& connectionName, const std::string& actionName,
                                  const std::string& counterName) const;
  std::vector<WrittenItem> writtenItems() const;
  uint32_t writeItemsCalls() const;
  std::vector<ConditionCall> conditionCalls() const;
  std::vector<PlaceholderCall> placeholderCalls() const;
  // Forgets every record above (not the answers, items or allocations).
  void clearRecords();

  // --------------------------------------------------------- host memory
  // Blocks allocated through the callback and not yet freed.
  size_t liveAllocations() const;
  size_t liveBytes() const;
  uint64_t allocationCount() const;
  uint64_t freeCount() const;
  // freeMemory calls with a pointer this host did not hand out (or handed
  // out and already took back): double frees and foreign frees.
  uint64_t badFrees() const;

  // The callbacks, reached through this host's slot functions.
  int32_t onWriteItems(uint32_t taskHandle, uint32_t count, OctItemRecord* items, OctValueRecord* values,
                       void** results);
  void onTrace(uint32_t context, uint32_t level, const char16_t* text);
  void* onAllocate(uint32_t size);
  void onFreeMemory(void* block);
  int32_t onEvaluateCondition(uint32_t taskHandle, uint32_t eventValue, const char16_t* condition,
                              OctValueSet* changedItems);
  int32_t onExpandPlaceHolderToValues(uint32_t taskHandle, OctFireRecord* fire, const char16_t* placeholder,
                                      OctValueSet** out, uint32_t* inOut);
  void onSetConnectionInfo(const char16_t* taskName, const char16_t* dataSourceName, const char16_t* serverName);
  int32_t onCreateActionSystemItem(const char16_t* connectionName, const char16_t* actionName, uint32_t kind);
  void onSetConnectionStatus(const char16_t* taskName, uint32_t connected);
  void onSetActionCounter(const char16_t* connectionName, const char16_t* actionName, const char16_t* counterName,
                          uint32_t value);

 private:
  // A known item with its own record, whose identifiers point into it.
  struct KnownItem {
    HostItem item;
    std::u16string subscriptionId16;
    std::u16string itemId16;
    OctItemRecord record{};
  };
  // The records of one OCTAddTask call; kept for the host's whole life,
  // since the plug-in hands back addresses into them.
  struct TaskRecords {
    std::u16string configuration;
    std::deque<std::u16string> texts;
    std::vector<OctTriggerDescriptor> descriptors;
    std::vector<OctTriggerRecord> triggers;
    std::vector<OctItemRecord> items;
  };

  const char16_t* keepText(std::string_view utf8);  // caller holds mutex_
  const KnownItem* findKnown(const std::string& itemId) const;  // caller holds mutex_
  std::optional<std::vector<ValueEntry>> resolve(const std::string& text) const;  // caller holds mutex_
  OctValueSet* makeHostSet(const std::vector<ValueEntry>& entries);  // caller holds mutex_
  void* allocateTracked(uint32_t size);  // caller holds mutex_

  int slot_;
  std::unique_ptr<host::Plugin> plugin_;
  HostCallbacks callbacks_{};
  int openInitialisations_ = 0;

  // When the host was made: trace lines count their arrival from it.
  const std::chrono::steady_clock::time_point made_ = std::chrono::steady_clock::now();
  mutable std::mutex mutex_;
  std::condition_variable traceArrived_;
  std::function<void(const TraceRecord&)> traceHook_;

  std::map<std::string, std::unique_ptr<KnownItem>> items_;
  std::vector<std::unique_ptr<KnownItem>> retiredItems_;
  std::map<std::string, std::optional<std::vector<ValueEntry>>> placeholderAnswers_;
  std::set<std::string> changedItemPlaceholders_;
  std::optional<uint32_t> placeholderInOutAnswer_;
  std::map<std::string, int32_t> conditionAnswers_;
  int32_t defaultConditionAnswer_ = 1;
  int32_t writeItemsResult_ = 0;
  bool writeItemsReturnsResults_ = false;
  int32_t createActionSystemItemAnswer_ = 1;

  std::list<TaskRecords> tasks_;
  std::deque<std::u16string> texts_;  // identifiers of ad hoc set entries

  std::vector<TraceRecord> traces_;
  std::vector<ConnectionInfo> connectionInfos_;
  std::vector<ConnectionStatus> connectionStatuses_;
  std::vector<ActionSystemItem> actionSystemItems_;
  std::vector<CounterUpdate> counterUpdates_;
  std::vector<WrittenItem> writtenItems_;
  uint32_t writeItemsCalls_ = 0;
  std::vector<ConditionCall> conditionCalls_;
  std::vector<PlaceholderCall> placeholderCalls_;

  std::unordered_map<void*, uint32_t> live_;
  size_t liveBytes_ = 0;
  uint64_t allocations_ = 0;
  uint64_t frees_ = 0;
  uint64_t badFrees_ = 0;
};

}  // namespace talvik::testhost

#endif  // TALVIK_TESTS_TESTHOST_TEST_HOST_H_
