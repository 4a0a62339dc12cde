// testhost/test_host.cpp - the test host's callbacks, records and answers.
#include "testhost/test_host.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "host_text.h"

namespace talvik::testhost {

using host::toUtf16;
using host::toUtf8;

// Plays the host for a plug-in: it hands over a table of C callbacks, records what arrives through
// them and gives the answers a test set beforehand. The callbacks carry no host pointer, so each
// TestHost claims one of a few slots, whose static functions lead back to it. A test defines items
// and answers, then calls initialize(), addTask() and fireTrigger(), and reads the records
// afterwards or waits for a trace line. Records, answers and tracked memory are shared by the test
// and the callbacks under one mutex, which is released before the plug-in is called.
OctItemRecord* const TestHost::kUnwrittenPointer = reinterpret_cast<OctItemRecord*>(uintptr_t{0xA5A5A5A5A5A5A5A5u});

// ------------------------------------------------------------- host slots

namespace {

// The number of TestHost objects that can exist at once.
constexpr int kSlots = 4;

// Made on first use, so a host built during static initialisation finds the lock ready.
std::mutex& slotsLock() {
  static std::mutex lock;
  return lock;
}

// The host of each slot.  Read by the callbacks without the slots lock: a
// slot is cleared only when its host is destroyed, and a host outlives every
// call the plug-in makes into it.
std::array<std::atomic<TestHost*>, kSlots> gHosts{};

// Takes the lowest free slot. The check and the store happen under one lock, so two hosts built on
// different threads cannot get the same slot. With all slots taken it throws, and the TestHost is
// not built.
int claimSlot(TestHost* host) {
  std::lock_guard<std::mutex> guard(slotsLock());
  for (int i = 0; i < kSlots; ++i) {
    if (gHosts[i].load() == nullptr) {
      gHosts[i].store(host);
      return i;
    }
  }
  throw std::runtime_error("too many TestHost instances at once");
}

// Makes the slot free for the next host; until one claims it, calls into it get the refusing
// answers below.
void giveBackSlot(int slot) {
  std::lock_guard<std::mutex> guard(slotsLock());
  gHosts[slot].store(nullptr);
}

// The callback functions of slot N.  A call into a slot without a host
// answers as a refusing host would.
template <int N>
struct SlotCallbacks {
  // Like the other callbacks here, loads the pointer once, so that the null check and the call see
  // the same value.
  static int32_t OCT_CALL writeItems(uint32_t taskHandle, uint32_t count, OctItemRecord* items,
                                     OctValueRecord* values, void** results) {
    TestHost* host = gHosts[N].load();
    return host != nullptr ? host->onWriteItems(taskHandle, count, items, values, results) : OCT_E_FAIL;
  }
  static void OCT_CALL trace(uint32_t context, uint32_t level, const OctChar* text) {
    if (TestHost* host = gHosts[N].load()) host->onTrace(context, level, text);
  }
  static void* OCT_CALL allocate(uint32_t size) {
    TestHost* host = gHosts[N].load();
    return host != nullptr ? host->onAllocate(size) : nullptr;
  }
  static void OCT_CALL freeMemory(void* block) {
    if (TestHost* host = gHosts[N].load()) host->onFreeMemory(block);
  }
  static int32_t OCT_CALL evaluateCondition(uint32_t taskHandle, uint32_t eventValue, const OctChar* condition,
                                            OctValueSet* changedItems) {
    TestHost* host = gHosts[N].load();
    return host != nullptr ? host->onEvaluateCondition(taskHandle, eventValue, condition, changedItems) : 0;
  }
  static int32_t OCT_CALL expand(uint32_t taskHandle, OctFireRecord* fire, const OctChar* placeholder,
                                 OctValueSet** out, uint32_t* inOut) {
    TestHost* host = gHosts[N].load();
    if (host == nullptr) {
      // The caller must not be left with an old pointer that it could read or free.
      if (out != nullptr) *out = nullptr;
      return OCT_E_FAIL;
    }
    return host->onExpandPlaceHolderToValues(taskHandle, fire, placeholder, out, inOut);
  }
  static void OCT_CALL setConnectionInfo(const OctChar* connectionName, const OctChar* dataSourceName,
                                         const OctChar* serverName) {
    if (TestHost* host = gHosts[N].load()) host->onSetConnectionInfo(connectionName, dataSourceName, serverName);
  }
  static int32_t OCT_CALL createActionSystemItem(const OctChar* connectionName, const OctChar* actionName,
                                                 uint32_t kind) {
    TestHost* host = gHosts[N].load();
    return host != nullptr ? host->onCreateActionSystemItem(connectionName, actionName, kind) : 0;
  }
  static void OCT_CALL setConnectionStatus(const OctChar* connectionName, uint32_t connected) {
    if (TestHost* host = gHosts[N].load()) host->onSetConnectionStatus(connectionName, connected);
  }
  static void OCT_CALL setActionCounter(const OctChar* connectionName, const OctChar* actionName,
                                        const OctChar* counterName, uint32_t value) {
    if (TestHost* host = gHosts[N].load()) host->onSetActionCounter(connectionName, actionName, counterName, value);
  }

  // The table starts zeroed, so a callback added to HostCallbacks but not assigned here reaches
  // the plug-in as null.
  static HostCallbacks table() {
    HostCallbacks t{};
    t.writeItems = &writeItems;
    t.trace = &trace;
    t.allocate = &allocate;
    t.freeMemory = &freeMemory;
    t.evaluateCondition = &evaluateCondition;
    t.ExpandPlaceHolderToValues = &expand;
    t.setConnectionInfo = &setConnectionInfo;
    t.createActionSystemItem = &createActionSystemItem;
    t.setConnectionStatus = &setConnectionStatus;
    t.setActionCounter = &setActionCounter;
    return t;
  }
};

// A template argument must be a constant, so the switch turns the run-time slot number into one.
// claimSlot() gives 0 to 3, which makes the default case slot 3.
HostCallbacks tableOfSlot(int slot) {
  switch (slot) {
    case 0: return SlotCallbacks<0>::table();
    case 1: return SlotCallbacks<1>::table();
    case 2: return SlotCallbacks<2>::table();
    default: return SlotCallbacks<3>::table();
  }
}
// Raising kSlots alone would give slot 4 the functions of slot 3, and its calls would reach
// another host.
static_assert(kSlots == 4, "tableOfSlot covers every slot");

// Everything the placeholder syntax puts between the markers.
constexpr std::string_view kStartMarker = "#%-";
constexpr std::string_view kEndMarker = "-%#";

// The second part of a placeholder text, or nothing.
std::optional<std::string> secondPartOf(const std::string& text) {
  // The length is checked first so that the markers cannot share a character: "#%-%#" starts and
  // ends correctly but has 5 characters where both markers need 6, and is refused.
  if (text.size() < kStartMarker.size() + kEndMarker.size() || text.compare(0, kStartMarker.size(), kStartMarker) != 0 ||
      text.compare(text.size() - kEndMarker.size(), kEndMarker.size(), kEndMarker) != 0) {
    return std::nullopt;
  }
  std::string body = text.substr(kStartMarker.size(), text.size() - kStartMarker.size() - kEndMarker.size());
  size_t first = body.find('%');
  if (first == std::string::npos) return std::nullopt;
  size_t second = body.find('%', first + 1);
  // The part runs from the first percent sign to the second, or to the end when there is none.
  // "#%-a%b%c-%#" has the body "a%b%c", with the signs at 1 and 3, and gives "b"; the body "a%b"
  // gives "b" as well.
  return body.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

}  // namespace

std::string tabbed(std::initializer_list<std::string_view> fields) {
  std::string out;
  // A flag and not a test for empty output, because the first field may itself be empty: {"", "b"}
  // must give a tab and then "b".
  bool first = true;
  for (std::string_view field : fields) {
    if (!first) out += '\t';
    out += field;
    first = false;
  }
  return out;
}

// ------------------------------------------------------- small builders

HostItem::HostItem(std::string id) : itemId(std::move(id)), subscriptionItemId(itemId) {}
// Changes only the subscription identifier; the item is still looked up by its item identifier.
HostItem& HostItem::subscription(std::string id) {
  subscriptionItemId = std::move(id);
  return *this;
}
HostItem& HostItem::value(Value v) {
  current = std::move(v);
  return *this;
}
HostItem& HostItem::quality(uint16_t q) {
  currentQuality = q;
  return *this;
}
HostItem& HostItem::timestamp(uint64_t fileTime) {
  currentTimestamp = fileTime;
  return *this;
}

// The second member copies from itemId and not from the parameter, which has been moved from by
// then. This needs itemId to be declared first in the class.
ValueEntry::ValueEntry(std::string id) : itemId(std::move(id)), subscriptionItemId(itemId) {}
ValueEntry::ValueEntry(const char* id) : ValueEntry(std::string(id)) {}
// An entry with its own value also brings its own quality and timestamp; makeHostSet() then
// ignores the current state of a known item.
ValueEntry::ValueEntry(std::string id, Value v, uint16_t q, uint64_t t)
    : itemId(std::move(id)), subscriptionItemId(itemId), value(std::move(v)), quality(q), timestamp(t) {}

// Replaces the whole text, including lines added before; line() appends to it.
Trigger& Trigger::actions(std::string text) {
  actionText_ = std::move(text);
  return *this;
}
Trigger& Trigger::line(std::string_view text) {
  actionText_ += text;
  actionText_ += '\n';
  return *this;
}
// Also switches the descriptor on, as the text reaches the plug-in only through it.
Trigger& Trigger::name(std::string text) {
  text2_ = std::move(text);
  descriptor_ = true;
  return *this;
}
Trigger& Trigger::firstText(std::string text) {
  text1_ = std::move(text);
  descriptor_ = true;
  return *this;
}
// The last call wins: name() or firstText() after this one switches the descriptor on again. The
// texts stay stored, but addTask() passes a null descriptor.
Trigger& Trigger::withoutDescriptor() {
  descriptor_ = false;
  return *this;
}

// The reverse of the order in ValueEntry: the parameter is copied first and moved second, so
// subscriptionItemId must be declared before itemId.
TaskItem::TaskItem(std::string id) : subscriptionItemId(id), itemId(std::move(id)) {}
TaskItem::TaskItem(const char* id) : TaskItem(std::string(id)) {}
TaskItem::TaskItem(std::string subscription, std::string id)
    : subscriptionItemId(std::move(subscription)), itemId(std::move(id)) {}

// -------------------------------------------------------------- the host

TestHost::TestHost(const std::string& pluginPath) : slot_(claimSlot(this)) {
  try {
    plugin_ = std::make_unique<host::Plugin>(pluginPath);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so without this the slot
    // would stay taken until the process ends.
    giveBackSlot(slot_);
    throw;
  }
  // Kept in a member because initialize() passes its address to the plug-in, and the table must
  // not end with that call.
  callbacks_ = tableOfSlot(slot_);
}

// The order matters. Open initialisations are ended while the slot still leads here, so the calls
// made during terminate() are recorded. The loop ends even when the plug-in reports errors,
// because terminate() lowers the count whatever the result.
TestHost::~TestHost() {
  while (openInitialisations_ > 0) terminate();
  // Cleared before the plug-in object goes, so that a call made during its destruction meets an
  // empty slot and not a half-destroyed host.
  giveBackSlot(slot_);
  plugin_.reset();
  // Host memory the plug-in did not give back (a test that checks for leaks
  // has already looked at it).
  for (auto& [block, size] : live_) std::free(block);
  live_.clear();
}

int32_t TestHost::initialize() {
  int32_t result = plugin_->initialize(&callbacks_);
  // A failed call is counted as well, so the destructor also ends it with a terminate().
  ++openInitialisations_;
  return result;
}

int32_t TestHost::terminate() {
  int32_t result = plugin_->terminate();
  // A test may call terminate() without a matching initialize(); the count must not fall below
  // zero then.
  if (openInitialisations_ > 0) --openInitialisations_;
  return result;
}

// The returned pointer must survive later additions, so texts_ needs a container that does not
// move its elements: a short string holds its characters inside the object. Takes no lock; the
// caller holds mutex_.
const char16_t* TestHost::keepText(std::string_view utf8) {
  texts_.push_back(toUtf16(utf8));
  return texts_.back().c_str();
}

AddTaskResult TestHost::addTask(uint32_t hostTaskId, std::string_view configuration,
                                const std::vector<Trigger>& triggers, const std::vector<TaskItem>& items,
                                const AddTaskOptions& options) {
  TaskRecords* records = nullptr;
  {
    // Held only while the records are built. The plug-in may call back during addTask(), and the
    // callbacks take this same mutex.
    std::lock_guard<std::mutex> guard(mutex_);
    // The entry stays in tasks_ after the call, so the texts and records outlive addTask(). The
    // pointer is used after the lock is released, so adding another task must not move this one.
    records = &tasks_.emplace_back();
    records->configuration = toUtf16(configuration);
    auto keep = [records](std::string_view text) {
      records->texts.push_back(toUtf16(text));
      return records->texts.back().c_str();
    };
    // Sized before the loop because the trigger records store addresses of descriptors; growing
    // the vector later would leave them dangling.
    records->descriptors.resize(triggers.size());
    records->triggers.resize(triggers.size());
    for (size_t i = 0; i < triggers.size(); ++i) {
      const Trigger& trigger = triggers[i];
      OctTriggerDescriptor& descriptor = records->descriptors[i];
      // Differs for each trigger, so a test can tell the descriptors apart: the third one gets
      // 0x5EED0002.
      descriptor.hostData = 0x5EED0000u + static_cast<uint32_t>(i);
      descriptor.text1 = trigger.text1_ ? keep(*trigger.text1_) : nullptr;
      descriptor.text2 = trigger.text2_ ? keep(*trigger.text2_) : nullptr;
      OctTriggerRecord& record = records->triggers[i];
      record.key = trigger.key_;
      record.actionText = keep(trigger.actionText_);
      // A null pointer here is not the same as a descriptor with two null texts, which a trigger
      // gets when its descriptor is on and no text was set.
      record.descriptor = trigger.descriptor_ ? &descriptor : nullptr;
    }
    records->items.resize(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      OctItemRecord& record = records->items[i];
      record.hostData0 = 0x17E40000u + static_cast<uint32_t>(i);
      record.subscriptionItemId = keep(items[i].subscriptionItemId);
      record.octItemId = keep(items[i].itemId);
      // Bytes that rise from 0xB0, so a shifted or lost byte shows when the record is compared.
      for (size_t k = 0; k < sizeof(record.hostData1); ++k) record.hostData1[k] = static_cast<uint8_t>(0xB0 + k);
    }
  }

  AddTaskResult result;
  // The outputs start with marks instead of zeros, so a test can tell an output the plug-in left
  // alone from one it set to zero or null. An output switched off in the options is passed as null
  // and keeps its marks.
  result.handle = kUnwritten;
  result.triggerKeys.assign(triggers.size(), kUnwritten);
  result.itemPointers.assign(items.size(), kUnwrittenPointer);
  result.items = records->items.data();
  result.status = plugin_->addTask(
      hostTaskId, records->configuration.c_str(), static_cast<uint32_t>(records->triggers.size()),
      records->triggers.data(), static_cast<uint32_t>(records->items.size()), records->items.data(),
      options.passHandleOut ? &result.handle : nullptr,
      options.passTriggerKeysOut ? result.triggerKeys.data() : nullptr,
      options.passItemPointersOut ? result.itemPointers.data() : nullptr);
  return result;
}

int32_t TestHost::removeTask(uint32_t hostTaskId) { return plugin_->removeTask(hostTaskId); }

int32_t TestHost::fireTrigger(uint32_t taskHandle, uint32_t triggerKey, const Fire& fire) {
  // The changed-items set is the host's own memory, outside the tracked
  // blocks: the plug-in only reads it.
  std::vector<OctItemRecord> items;
  std::vector<OctValueRecord> values;
  // One element more than needed, so that data() is not null even when no item changed.
  std::vector<uint32_t> reserved(fire.changedItems.size() + 1, 0);
  // Copies of the current values; reserved, so that the records' pointers
  // into it stay valid.
  std::vector<Value> variants;
  variants.reserve(fire.changedItems.size());
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const std::string& id : fire.changedItems) {
      const KnownItem* known = findKnown(id);
      // Thrown before the plug-in is called, so a misspelt identifier in a test has no side
      // effect.
      if (known == nullptr) throw std::invalid_argument("changed item not defined: " + id);
      // The copy shares its text pointers with the known item; defineItem() keeps replaced entries
      // alive for this reason.
      items.push_back(known->record);
      variants.push_back(known->item.current);
      OctValueRecord record{};
      record.value = &variants.back().variant();
      record.quality = known->item.currentQuality;
      record.timestamp = known->item.currentTimestamp;
      values.push_back(record);
    }
  }
  OctValueSet changed{};
  changed.count = static_cast<uint32_t>(items.size());
  changed.items = items.data();
  changed.values = values.data();
  changed.reserved = reserved.data();
  OctFireRecord record{};
  record.triggerType = fire.triggerType;
  record.eventValue = fire.eventValue;
  // Lets a test pass no set at all, which differs from a set with a count of 0.
  record.changedItems = fire.nullChangedItems ? nullptr : &changed;

  // Called without mutex_, since the plug-in may evaluate conditions or expand placeholders before
  // it returns. The local vectors last until then but no longer.
  return plugin_->fireTrigger(taskHandle, triggerKey, &record);
}

// ---------------------------------------------------------------- answers

void TestHost::defineItem(const HostItem& item) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Creates an empty entry for a new identifier, which the size taken below already counts: the
  // first item gets 0x4E000001.
  auto& slot = items_[item.itemId];
  if (slot && slot->item.subscriptionItemId == item.subscriptionItemId) {
    // Same identifiers: the record (which the plug-in may have copied) stays.
    slot->item = item;
    return;
  }
  // Records copied from the old entry keep pointing at its texts, so the old
  // entry lives on.
  if (slot) retiredItems_.push_back(std::move(slot));
  auto known = std::make_unique<KnownItem>(KnownItem{item, toUtf16(item.subscriptionItemId), toUtf16(item.itemId), {}});
  known->record.hostData0 = 0x4E000000u + static_cast<uint32_t>(items_.size());
  // The pointers are taken only now that the entry has its final address. Taken before the move
  // into place, they could point into a string that no longer exists.
  known->record.subscriptionItemId = known->subscriptionId16.c_str();
  known->record.octItemId = known->itemId16.c_str();
  slot = std::move(known);
}

std::optional<HostItem> TestHost::item(const std::string& itemId) const {
  std::lock_guard<std::mutex> guard(mutex_);
  const KnownItem* known = findKnown(itemId);
  if (known == nullptr) return std::nullopt;
  return known->item;
}

// Takes no lock: the caller must hold mutex_, and keep holding it while it uses the pointer.
const TestHost::KnownItem* TestHost::findKnown(const std::string& itemId) const {
  auto it = items_.find(itemId);
  return it == items_.end() ? nullptr : it->second.get();
}

void TestHost::answerPlaceholder(const std::string& text, std::vector<ValueEntry> entries) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Replaces an earlier answer for the same text. resolve() looks here before it looks at known
  // items, so this answer also overrides an item of that name.
  placeholderAnswers_[text] = std::move(entries);
}

void TestHost::answerPlaceholderWithNothing(const std::string& text) {
  std::lock_guard<std::mutex> guard(mutex_);
  // An entry without a value differs from no entry: resolve() stops at it, so the expansion fails
  // even if the text names a known item.
  placeholderAnswers_[text] = std::nullopt;
}

void TestHost::answerPlaceholderWithChangedItem(const std::string& text) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Checked before the other answers, so for this text it takes precedence over
  // answerPlaceholder(), whichever was called last.
  changedItemPlaceholders_.insert(text);
}

void TestHost::setPlaceholderInOutAnswer(std::optional<uint32_t> value) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Without a value the callback leaves the plug-in's number as it is.
  placeholderInOutAnswer_ = value;
}

void TestHost::answerCondition(const std::string& condition, int32_t answer) {
  std::lock_guard<std::mutex> guard(mutex_);
  conditionAnswers_[condition] = answer;
}

void TestHost::setDefaultConditionAnswer(int32_t answer) {
  std::lock_guard<std::mutex> guard(mutex_);
  defaultConditionAnswer_ = answer;
}

void TestHost::setWriteItemsResult(int32_t result) {
  std::lock_guard<std::mutex> guard(mutex_);
  // A negative result makes the callback return at once: the call is counted, but no item is
  // recorded and no known item changes.
  writeItemsResult_ = result;
}

void TestHost::setWriteItemsReturnsResults(bool on) {
  std::lock_guard<std::mutex> guard(mutex_);
  writeItemsReturnsResults_ = on;
}

void TestHost::setCreateActionSystemItemAnswer(int32_t answer) {
  std::lock_guard<std::mutex> guard(mutex_);
  createActionSystemItemAnswer_ = answer;
}

void TestHost::setTraceHook(std::function<void(const TraceRecord&)> hook) {
  std::lock_guard<std::mutex> guard(mutex_);
  // onTrace() calls a copy of the hook outside the lock, so the previous hook may still be running
  // on another thread when this returns.
  traceHook_ = std::move(hook);
}

// ---------------------------------------------------------------- records

std::vector<TraceRecord> TestHost::traces() const {
  // Returns a copy, so the caller can go through it while further lines arrive.
  std::lock_guard<std::mutex> guard(mutex_);
  return traces_;
}

std::vector<std::string> TestHost::traceTexts() const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<std::string> out;
  out.reserve(traces_.size());
  for (const TraceRecord& record : traces_) out.push_back(record.text);
  return out;
}

std::string TestHost::traceDump() const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::string out = std::to_string(traces_.size()) + " trace lines (ms, context, level, text):\n";
  for (const TraceRecord& record : traces_) {
    out += std::to_string(record.at.count()) + " " + std::to_string(record.context) + " " +
           std::to_string(record.level) + " " + record.text + "\n";
  }
  return out;
}

// Lines that arrived before the call count too, so there is no gap between causing a line and
// waiting for it. The predicate runs with mutex_ held and must not call methods of this host that
// lock it, or it would deadlock.
bool TestHost::waitForTrace(const std::function<bool(const TraceRecord&)>& predicate,
                            std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Kept across wake-ups, so each line is tested once. It is a position in traces_, so
  // clearRecords() must not run during a wait: new lines below that position would be passed over.
  size_t checked = 0;
  return traceArrived_.wait_for(lock, timeout, [&] {
    for (; checked < traces_.size(); ++checked) {
      if (predicate(traces_[checked])) return true;
    }
    return false;
  });
}

bool TestHost::waitForTraceText(std::string_view text, std::chrono::milliseconds timeout) {
  // The whole line must be equal; a line that merely contains the text does not match.
  return waitForTrace([text](const TraceRecord& record) { return record.text == text; }, timeout);
}

std::vector<ConnectionInfo> TestHost::connectionInfos() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return connectionInfos_;
}

std::vector<ConnectionStatus> TestHost::connectionStatuses() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return connectionStatuses_;
}

std::vector<ActionSystemItem> TestHost::actionSystemItems() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return actionSystemItems_;
}

std::vector<CounterUpdate> TestHost::counterUpdates() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return counterUpdates_;
}

std::optional<uint32_t> TestHost::counter(const std::string& connectionName, const std::string& actionName,
                                          const std::string& counterName) const {
  std::lock_guard<std::mutex> guard(mutex_);
  // Searches from the newest update backwards: after updates to 1, 2 and 3 the answer is 3.
  // Updates dropped by clearRecords() no longer count.
  for (auto it = counterUpdates_.rbegin(); it != counterUpdates_.rend(); ++it) {
    if (it->connectionName == connectionName && it->actionName == actionName && it->counterName == counterName) {
      return it->value;
    }
  }
  return std::nullopt;
}

std::vector<WrittenItem> TestHost::writtenItems() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return writtenItems_;
}

uint32_t TestHost::writeItemsCalls() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return writeItemsCalls_;
}

std::vector<ConditionCall> TestHost::conditionCalls() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return conditionCalls_;
}

std::vector<PlaceholderCall> TestHost::placeholderCalls() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return placeholderCalls_;
}

// Forgets only what was recorded. Items, answers and the trace hook stay, and so do the memory
// counters, because blocks handed out earlier can still be given back later.
void TestHost::clearRecords() {
  std::lock_guard<std::mutex> guard(mutex_);
  traces_.clear();
  connectionInfos_.clear();
  connectionStatuses_.clear();
  actionSystemItems_.clear();
  counterUpdates_.clear();
  writtenItems_.clear();
  writeItemsCalls_ = 0;
  conditionCalls_.clear();
  placeholderCalls_.clear();
}

// Counts the blocks the plug-in asked for as well as those the host made for its answers, until
// they come back through the free callback.
size_t TestHost::liveAllocations() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return live_.size();
}

size_t TestHost::liveBytes() const {
  std::lock_guard<std::mutex> guard(mutex_);
  // The sum of the requested sizes: a request for 0 bytes adds a live block but no bytes.
  return liveBytes_;
}

uint64_t TestHost::allocationCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  // Never falls: it equals the blocks given back plus those still live.
  return allocations_;
}

uint64_t TestHost::freeCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return frees_;
}

uint64_t TestHost::badFrees() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return badFrees_;
}

// -------------------------------------------------------------- callbacks

void TestHost::onTrace(uint32_t context, uint32_t level, const char16_t* text) {
  TraceRecord record;
  record.context = context;
  record.level = level;
  // A null text is recorded as an empty line, so the call itself still shows.
  record.text16 = text != nullptr ? std::u16string(text) : std::u16string();
  record.text = toUtf8(record.text16);
  record.at = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - made_);
  std::function<void(const TraceRecord&)> hook;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    traces_.push_back(record);
    // Copied under the lock and called after it is released, so that a hook may use the host's own
    // methods.
    hook = traceHook_;
  }
  // The line is already stored, so a waiting test that wakes up finds it.
  traceArrived_.notify_all();
  if (hook) hook(record);
}

// Takes no lock, because onWriteItems() and makeHostSet() call it with mutex_ already held.
void* TestHost::allocateTracked(uint32_t size) {
  // Never a zero-sized request to malloc, so every block is distinct.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) return nullptr;
  // The size is kept so that freeing the block can take the same amount off liveBytes_.
  live_[block] = size;
  liveBytes_ += size;
  ++allocations_;
  return block;
}

void* TestHost::onAllocate(uint32_t size) {
  std::lock_guard<std::mutex> guard(mutex_);
  return allocateTracked(size);
}

void TestHost::onFreeMemory(void* block) {
  std::lock_guard<std::mutex> guard(mutex_);
  // A null block is sent to the end iterator and so counts as a bad free, unlike with free().
  auto it = block != nullptr ? live_.find(block) : live_.end();
  if (it == live_.end()) {
    // Not ours, or already given back: recorded, never passed to free.
    ++badFrees_;
    return;
  }
  // Must come before the erase, which makes the iterator invalid.
  liveBytes_ -= it->second;
  live_.erase(it);
  ++frees_;
  std::free(block);
}

int32_t TestHost::onWriteItems(uint32_t taskHandle, uint32_t count, OctItemRecord* items, OctValueRecord* values,
                               void** results) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Counted before the result is checked, so refused calls are included.
  ++writeItemsCalls_;
  if (writeItemsResult_ < 0) return writeItemsResult_;
  // With a null array nothing is recorded, but the call still answers the set result.
  for (uint32_t i = 0; i < count && items != nullptr && values != nullptr; ++i) {
    WrittenItem written;
    written.taskHandle = taskHandle;
    written.subscriptionItemId = toUtf8(items[i].subscriptionItemId);
    written.itemId = toUtf8(items[i].octItemId);
    written.hasValue = values[i].value != nullptr;
    // A deep copy, as the variant belongs to the plug-in and may be gone after the call.
    if (written.hasValue) written.value = Value(*values[i].value);
    written.quality = values[i].quality;
    written.timestamp = values[i].timestamp;
    auto known = items_.find(written.itemId);
    if (known != items_.end()) {
      // The written value becomes the item's current one, so a later fireTrigger() or placeholder
      // passes it back to the plug-in. A write without a value changes only quality and timestamp.
      if (written.hasValue) known->second->item.current = written.value;
      known->second->item.currentQuality = written.quality;
      known->second->item.currentTimestamp = written.timestamp;
    }
    writtenItems_.push_back(std::move(written));
  }
  if (writeItemsReturnsResults_ && results != nullptr) {
    // One zero for each item, so 3 items take 12 bytes. The block is tracked: the plug-in has to
    // give it back through freeMemory, or it stays in liveAllocations().
    auto* array = static_cast<uint32_t*>(allocateTracked(count * static_cast<uint32_t>(sizeof(uint32_t))));
    if (array != nullptr) std::memset(array, 0, count * sizeof(uint32_t));
    *results = array;
  }
  return writeItemsResult_;
}

int32_t TestHost::onEvaluateCondition(uint32_t taskHandle, uint32_t eventValue, const char16_t* condition,
                                      OctValueSet* changedItems) {
  std::lock_guard<std::mutex> guard(mutex_);
  ConditionCall call;
  call.taskHandle = taskHandle;
  call.eventValue = eventValue;
  call.condition = toUtf8(condition);
  call.changedCount = changedItems != nullptr ? changedItems->count : 0;
  auto it = conditionAnswers_.find(call.condition);
  // Looked up before the move below empties call.condition. The condition's whole text must match;
  // otherwise the default answer applies.
  int32_t answer = it != conditionAnswers_.end() ? it->second : defaultConditionAnswer_;
  conditionCalls_.push_back(std::move(call));
  return answer;
}

// Tries three sources in order: an answer set for the text, a known item with exactly this
// identifier, and a known item named by the second part. With an item "Tag1" defined,
// "#%-x%Tag1%y-%#" finds it in the last step. No result makes the expansion fail. The caller holds
// mutex_.
std::optional<std::vector<ValueEntry>> TestHost::resolve(const std::string& text) const {
  auto answer = placeholderAnswers_.find(text);
  if (answer != placeholderAnswers_.end()) return answer->second;
  // An entry of a known item carries that item's own record.
  const auto entryOf = [](const KnownItem& known) {
    // The entry has no value of its own, so makeHostSet() fills in the item's current one.
    ValueEntry entry(known.item.itemId);
    entry.subscriptionItemId = known.item.subscriptionItemId;
    return std::vector<ValueEntry>{entry};
  };
  if (const KnownItem* known = findKnown(text)) return entryOf(*known);
  std::optional<std::string> named = secondPartOf(text);
  if (named) {
    if (const KnownItem* known = findKnown(*named)) return entryOf(*known);
  }
  return std::nullopt;
}

// Builds the set from separately tracked blocks: four for the set and its arrays and one VARIANT
// for each entry, so two entries add six live allocations. An empty list still gives a set, with a
// count of 0, and thus a successful expansion. The caller holds mutex_.
OctValueSet* TestHost::makeHostSet(const std::vector<ValueEntry>& entries) {
  auto count = static_cast<uint32_t>(entries.size());
  auto* set = static_cast<OctValueSet*>(allocateTracked(sizeof(OctValueSet)));
  set->count = count;
  set->items = static_cast<OctItemRecord*>(allocateTracked(count * static_cast<uint32_t>(sizeof(OctItemRecord))));
  set->reserved = static_cast<uint32_t*>(allocateTracked(count * static_cast<uint32_t>(sizeof(uint32_t))));
  set->values = static_cast<OctValueRecord*>(allocateTracked(count * static_cast<uint32_t>(sizeof(OctValueRecord))));
  for (uint32_t i = 0; i < count; ++i) {
    const ValueEntry& entry = entries[i];
    const KnownItem* known = findKnown(entry.itemId);
    OctItemRecord& item = set->items[i];
    OctValueRecord& value = set->values[i];
    // The blocks come from malloc uncleared, so fields not set below would otherwise hold random
    // bytes.
    std::memset(&item, 0, sizeof(item));
    std::memset(&value, 0, sizeof(value));
    set->reserved[i] = 0;
    // Both identifiers must match for the item's own record, with its host data, to be used.
    // Otherwise the record gets texts of its own, which the host keeps and which are not among the
    // tracked blocks.
    if (known != nullptr && entry.subscriptionItemId == known->item.subscriptionItemId) {
      item = known->record;
    } else {
      item.subscriptionItemId = keepText(entry.subscriptionItemId);
      item.octItemId = keepText(entry.itemId);
    }
    auto* variant = static_cast<VARIANT*>(allocateTracked(sizeof(VARIANT)));
    // VariantCopy clears its destination first, so the raw block must be a valid empty variant
    // before it.
    VariantInit(variant);
    // The entry's own value comes first, then the known item's current one. With neither, the
    // variant stays empty and quality and timestamp stay 0.
    if (entry.value) {
      VariantCopy(variant, &entry.value->variant());
      value.quality = entry.quality;
      value.timestamp = entry.timestamp;
    } else if (known != nullptr) {
      VariantCopy(variant, &known->item.current.variant());
      value.quality = known->item.currentQuality;
      value.timestamp = known->item.currentTimestamp;
    }
    value.value = variant;
  }
  return set;
}

int32_t TestHost::onExpandPlaceHolderToValues(uint32_t taskHandle, OctFireRecord* fire,
                                              const char16_t* placeholder, OctValueSet** out, uint32_t* inOut) {
  std::lock_guard<std::mutex> guard(mutex_);
  PlaceholderCall call;
  call.taskHandle = taskHandle;
  call.placeholder = toUtf8(placeholder);
  call.hasInOut = inOut != nullptr;
  // Read before the set answer overwrites it, so the record shows what the plug-in passed in.
  call.inOutBefore = inOut != nullptr ? *inOut : 0;
  if (inOut != nullptr && placeholderInOutAnswer_) *inOut = *placeholderInOutAnswer_;
  std::optional<std::vector<ValueEntry>> entries;
  // For these texts only the fire record counts: without a changed item, or with one the host does
  // not know, the expansion fails and resolve() is not asked.
  if (changedItemPlaceholders_.count(call.placeholder) != 0) {
    const OctValueSet* changed = fire != nullptr ? fire->changedItems : nullptr;
    if (changed != nullptr && changed->count > 0 && changed->items != nullptr) {
      // Only the first changed item is used, even when the set holds more.
      const std::string id = toUtf8(changed->items[0].octItemId);
      if (const KnownItem* known = findKnown(id)) {
        ValueEntry entry(id);
        entry.subscriptionItemId = known->item.subscriptionItemId;
        entries = std::vector<ValueEntry>{entry};
      }
    }
  } else {
    entries = resolve(call.placeholder);
  }
  // Recorded before the outcome is known, so failed expansions appear among the calls too.
  placeholderCalls_.push_back(std::move(call));
  if (out == nullptr) return OCT_E_FAIL;
  *out = entries ? makeHostSet(*entries) : nullptr;
  // On success the plug-in holds the set's blocks, and they count as live until it frees them.
  return *out != nullptr ? OCT_S_OK : OCT_E_FAIL;
}

void TestHost::onSetConnectionInfo(const char16_t* taskName, const char16_t* dataSourceName,
                                   const char16_t* serverName) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Converted to owned texts, so the record does not depend on the plug-in's pointers after the
  // call.
  connectionInfos_.push_back({toUtf8(taskName), toUtf8(dataSourceName), toUtf8(serverName)});
}

int32_t TestHost::onCreateActionSystemItem(const char16_t* connectionName, const char16_t* actionName,
                                           uint32_t kind) {
  std::lock_guard<std::mutex> guard(mutex_);
  actionSystemItems_.push_back({toUtf8(connectionName), toUtf8(actionName), kind});
  // The call is recorded whatever the answer, so a test that makes the host refuse still sees the
  // request.
  return createActionSystemItemAnswer_;
}

void TestHost::onSetConnectionStatus(const char16_t* taskName, uint32_t connected) {
  std::lock_guard<std::mutex> guard(mutex_);
  connectionStatuses_.push_back({toUtf8(taskName), connected});
}

void TestHost::onSetActionCounter(const char16_t* connectionName, const char16_t* actionName,
                                  const char16_t* counterName, uint32_t value) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Each update is appended and none replaced; counter() relies on the newest being last.
  counterUpdates_.push_back({toUtf8(connectionName), toUtf8(actionName), toUtf8(counterName), value});
}

}  // namespace talvik::testhost
