// reference_host.cpp - the reference host's callbacks and entry point calls.
#include "reference_host.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "host_text.h"
#include "host_time.h"
#include "host_values.h"
#include "placeholders.h"

namespace talvik::host {

namespace {

// The callbacks carry no pointer to the host object, so they find it here: the constructor claims
// the slot and the destructor empties it. The slot does not own the host, so the plug-in must have
// stopped calling back before the host is destroyed.
std::atomic<ReferenceHost*> gActive{nullptr};

int32_t OCT_CALL cbWriteItems(uint32_t taskHandle, uint32_t count, OctItemRecord* items, OctValueRecord* values,
                              void** results) {
  ReferenceHost* host = gActive.load();
  return host != nullptr ? host->writeItems(taskHandle, count, items, values, results) : OCT_E_FAIL;
}
void OCT_CALL cbTrace(uint32_t context, uint32_t level, const OctChar* text) {
  if (ReferenceHost* host = gActive.load()) host->trace(context, level, text);
}
void* OCT_CALL cbAllocate(uint32_t size) {
  ReferenceHost* host = gActive.load();
  return host != nullptr ? host->allocate(size) : nullptr;
}
void OCT_CALL cbFreeMemory(void* block) {
  if (ReferenceHost* host = gActive.load()) host->freeMemory(block);
}
// With no host the answer is 0, the same as for a condition that does not hold.
int32_t OCT_CALL cbEvaluateCondition(uint32_t taskHandle, uint32_t eventValue, const OctChar* condition,
                                     OctValueSet* changedItems) {
  ReferenceHost* host = gActive.load();
  return host != nullptr ? host->evaluateCondition(taskHandle, eventValue, condition, changedItems) : 0;
}
int32_t OCT_CALL cbExpand(uint32_t taskHandle, OctFireRecord* fire, const OctChar* placeholder, OctValueSet** out,
                          uint32_t* inOut) {
  ReferenceHost* host = gActive.load();
  if (host == nullptr) {
    // Clears the answer as the member function does, so that a caller looking at it after the
    // failure finds null and not an old pointer.
    if (out != nullptr) *out = nullptr;
    return OCT_E_FAIL;
  }
  return host->expandPlaceHolderToValues(taskHandle, fire, placeholder, out, inOut);
}
void OCT_CALL cbSetConnectionInfo(const OctChar* connection, const OctChar* dataSource, const OctChar* server) {
  if (ReferenceHost* host = gActive.load()) host->setConnectionInfo(connection, dataSource, server);
}
int32_t OCT_CALL cbCreateActionSystemItem(const OctChar* connection, const OctChar* action, uint32_t kind) {
  ReferenceHost* host = gActive.load();
  return host != nullptr ? host->createActionSystemItem(connection, action, kind) : 0;
}
void OCT_CALL cbSetConnectionStatus(const OctChar* connection, uint32_t connected) {
  if (ReferenceHost* host = gActive.load()) host->setConnectionStatus(connection, connected);
}
void OCT_CALL cbSetActionCounter(const OctChar* connection, const OctChar* action, const OctChar* counter,
                                 uint32_t value) {
  if (ReferenceHost* host = gActive.load()) host->setActionCounter(connection, action, counter, value);
}

// The answers to evaluateCondition during the firing on this thread.
thread_local std::vector<bool>* tConditionAnswers = nullptr;

// Has static lifetime because makeSet stores a copy of the record: the text pointers in it must
// stay good for as long as the plug-in keeps the set.
const char16_t kNoText[] = u"";

// Looked up once at compile time. setActionCounter compares it with an optional index, and an
// unknown counter, which has none, never equals it.
constexpr size_t kExecutedTotal = counterIndex(u"SQLExecutedTotal");

}  // namespace

// What the host knows of one fireTrigger call. It lives on the stack of fire and the callbacks
// reach it through tFiring, so one thread uses it and its fields need no lock. The plug-in does
// not say which action a callback belongs to; current, entered, executed and asked are there to
// work that out.
struct Firing {
  std::vector<TriggerAction> actions;
  bool changedItems = false;  // the plug-in asks each action's condition
  size_t conditionsAsked = 0;
  size_t current = 0;         // the action at hand
  bool entered = false;       // whether current has had a callback yet
  bool executed = false;      // whether current has been run
  uint64_t run = 0;           // the run of current
  std::vector<std::string> asked;  // the texts current has asked for
};

namespace {
// The firing on this thread, if any.
thread_local Firing* tFiring = nullptr;
}  // namespace

// Claims the active slot before anything else. When a host exists already the constructor throws,
// and as the destructor of a half-built object does not run, the first host keeps its slot.
ReferenceHost::ReferenceHost(Plugin& plugin, HostItems& items, HostListener& listener)
    : plugin_(plugin), items_(items), listener_(listener), conditions_(items), started_(fileTimeNow()) {
  // A variable and not a literal, because compare_exchange_strong writes the pointer it found into
  // it when the exchange fails.
  ReferenceHost* none = nullptr;
  if (!gActive.compare_exchange_strong(none, this)) throw std::logic_error("only one ReferenceHost at a time");
  callbacks_.writeItems = &cbWriteItems;
  callbacks_.trace = &cbTrace;
  callbacks_.allocate = &cbAllocate;
  callbacks_.freeMemory = &cbFreeMemory;
  callbacks_.evaluateCondition = &cbEvaluateCondition;
  callbacks_.ExpandPlaceHolderToValues = &cbExpand;
  callbacks_.setConnectionInfo = &cbSetConnectionInfo;
  callbacks_.createActionSystemItem = &cbCreateActionSystemItem;
  callbacks_.setConnectionStatus = &cbSetConnectionStatus;
  callbacks_.setActionCounter = &cbSetActionCounter;
}

ReferenceHost::~ReferenceHost() { gActive.store(nullptr); }

// Hands out the address of a member, so the table stays valid for as long as this host exists.
int32_t ReferenceHost::initialize() { return plugin_.initialize(&callbacks_); }

// Converts the task into records the plug-in can read, calls its addTask, and then files the
// actions announced during that call under their triggers. The announcements arrive through trace
// and createActionSystemItem, which sort them by how many texts have been parsed so far.
ReferenceHost::AddedTask ReferenceHost::addTask(const ProjectTask& task) {
  TaskRecords* records = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The records stay in tasks_ after the call, and both this pointer and the plug-in's point
    // into them. The container must therefore not move its elements when another task is added.
    records = &tasks_.emplace_back();
  }
  records->configuration = toUtf16(task.configuration.text);
  const size_t n = task.triggers.size();
  // The loop takes c_str() pointers while it still appends. Without the reserve a growing vector
  // would move its strings, and a short string keeps its characters inside the object, so the
  // earlier pointers would dangle. The descriptors and triggers get their full size first for the
  // same reason.
  records->actionTexts.reserve(n);
  records->names.reserve(n);
  records->descriptors.resize(n);
  records->triggers.resize(n);
  records->keys.assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const ProjectTrigger& trigger = task.triggers[i];
    records->actionTexts.push_back(toUtf16(trigger.actions.text));
    records->names.push_back(toUtf16(trigger.name));
    records->descriptors[i].text2 = records->names.back().c_str();
    records->triggers[i].key = trigger.key;
    records->triggers[i].actionText = records->actionTexts.back().c_str();
    records->triggers[i].descriptor = &records->descriptors[i];
    records->actionLines.push_back(actionLinesOf(trigger.actions.text));
  }
  // Each task is offered the records of all the items in the store, not just those its texts name.
  for (const std::string& name : items_.names()) records->items.push_back(*items_.record(name));
  records->itemPointers.assign(records->items.size(), nullptr);

  {
    std::lock_guard<std::mutex> guard(lock_);
    adding_ = true;
    addingRecords_ = records;
    textsParsed_ = 0;
    // One slot more than there are triggers, because the index is the number of texts parsed and
    // the configuration counts as the first. With two triggers there are slots 0 to 2: an action
    // announced when two texts are parsed goes to slot 2, the second trigger. Slot 0 takes what
    // comes before any text is reported.
    addedActions_.assign(n + 1, {});
  }
  AddedTask added;
  added.id = task.id;
  // Called without the lock: trace and createActionSystemItem take lock_ during this call, and a
  // std::mutex cannot be locked twice by one thread.
  added.result = plugin_.addTask(task.id, records->configuration.c_str(), static_cast<uint32_t>(n),
                                 records->triggers.data(), static_cast<uint32_t>(records->items.size()),
                                 records->items.data(), &added.handle, records->keys.data(),
                                 records->itemPointers.data());
  std::lock_guard<std::mutex> guard(lock_);
  adding_ = false;
  addingRecords_ = nullptr;
  for (size_t i = 0; i < n; ++i) {
    // Filed by the trigger's key alone, without the task, so keys must differ across tasks or the
    // later trigger replaces the earlier one.
    triggerActions_[task.triggers[i].key] = addedActions_[i + 1];
    for (const TriggerAction& a : addedActions_[i + 1]) {
      for (const std::string& item : a.line.items) {
        // For each item, the actions that read it as "connection/action", each name once and in
        // the order found. staleItems names the first of them for an item that was never written.
        std::vector<std::string>& readers = readers_[item];
        const std::string name = a.connection + "/" + a.action;
        if (std::find(readers.begin(), readers.end(), name) == readers.end()) readers.push_back(name);
      }
    }
  }
  return added;
}

// Answers a copy taken under the lock, in the order the plug-in announced the actions; an unknown
// key gives an empty list.
std::vector<std::pair<std::string, std::string>> ReferenceHost::actionsOfTrigger(uint32_t key) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::pair<std::string, std::string>> out;
  auto it = triggerActions_.find(key);
  if (it != triggerActions_.end()) {
    for (const TriggerAction& a : it->second) out.emplace_back(a.connection, a.action);
  }
  return out;
}

// Runs one trigger on the calling thread. While the plug-in is inside fireTrigger, the callbacks
// it makes on this thread find the firing through tFiring; those from other threads find none and
// are not tied to an action. conditionAnswers may be null; otherwise it gets one entry for each
// condition asked.
int32_t ReferenceHost::fire(uint32_t handle, uint32_t key, const std::vector<std::string>& changedItems,
                            std::vector<bool>* conditionAnswers) {
  // The changed items as the host reports a data change: their records and
  // current values, in the host's own memory, which the plug-in only reads.
  std::vector<OctItemRecord> records;
  std::vector<OctValueRecord> values;
  // Sized at once and never grown, because the value records keep pointers to its elements.
  std::vector<VARIANT> variants(changedItems.size());
  records.reserve(changedItems.size());
  values.reserve(changedItems.size());
  for (size_t i = 0; i < changedItems.size(); ++i) {
    VariantInit(&variants[i]);
    OctValueRecord value{};
    // A name the store does not know adds neither a record nor a value, so the two arrays keep
    // matching indexes. Its variant stays empty and is cleared with the others.
    if (const OctItemRecord* record = items_.record(changedItems[i])) {
      records.push_back(*record);
      items_.read(changedItems[i], &variants[i], &value.quality, &value.timestamp);
      value.value = &variants[i];
      values.push_back(value);
    }
  }
  uint32_t reserved[1] = {0};
  // Holds at least one entry, and the empty set points to the array above, so the set's reserved
  // pointer is never null.
  std::vector<uint32_t> reservedEntries(std::max<size_t>(records.size(), 1), 0);
  OctValueSet changed{};
  changed.count = static_cast<uint32_t>(records.size());
  changed.items = records.empty() ? nullptr : records.data();
  changed.values = values.empty() ? nullptr : values.data();
  changed.reserved = records.empty() ? reserved : reservedEntries.data();
  OctFireRecord fireRecord{};
  // Decided by the records found and not by the names passed in: a list of unknown names alone
  // fires as a timer.
  fireRecord.triggerType = records.empty() ? 0 : 1;  // 0 a timer, 1 a data change
  fireRecord.changedItems = &changed;

  Firing firing;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = triggerActions_.find(key);
    // A copy, so that the callbacks can walk the actions without holding the lock.
    if (it != triggerActions_.end()) firing.actions = it->second;
  }
  firing.changedItems = !records.empty();
  // Both pointers are set just around the call and reset after it, since they refer to a local and
  // to the caller's vector. A callback coming later on this thread must not find them.
  tFiring = &firing;
  tConditionAnswers = conditionAnswers;
  int32_t result = plugin_.fireTrigger(handle, key, &fireRecord);
  tConditionAnswers = nullptr;
  tFiring = nullptr;
  // Released only now, because the value records passed to the plug-in point to these variants.
  for (VARIANT& v : variants) VariantClear(&v);
  return result;
}

// Only forwards the call: the host keeps its own records of the task, and the states of its
// actions can still be listed.
int32_t ReferenceHost::removeTask(uint32_t id) { return plugin_.removeTask(id); }

int32_t ReferenceHost::terminate() { return plugin_.terminate(); }

// Lists the connections in the order they were first reported. A name enters connectionOrder_ and
// connections_ under the same lock, so at() finds each one.
std::vector<ConnectionState> ReferenceHost::connections() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<ConnectionState> out;
  for (const std::string& name : connectionOrder_) out.push_back(connections_.at(name));
  return out;
}

std::vector<ActionState> ReferenceHost::actions() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<ActionState> out;
  for (const auto& key : actionOrder_) out.push_back(actions_.at(key));
  return out;
}

// Finds the state of an action or creates it, noting its place in the order of first mention. The
// caller must hold lock_ and keep it while using the reference; locking here as well would
// deadlock.
ActionState& ReferenceHost::actionState(const std::string& connection, const std::string& action) {
  auto key = std::make_pair(connection, action);
  auto it = actions_.find(key);
  if (it == actions_.end()) {
    actionOrder_.push_back(key);
    it = actions_.emplace(key, ActionState{}).first;
    it->second.connection = connection;
    it->second.action = action;
  }
  return it->second;
}

// Makes the action at index the one at hand and gives it a new run number, by which noteError
// tells the lines of one failure from those of the next. Nothing changes when it is at hand
// already. Takes lock_, so the caller must not hold it.
void ReferenceHost::enterAction(Firing& firing, size_t index) {
  // Index 0 is also the initial value of current, so entered is needed to tell the first action
  // from none.
  if (firing.entered && firing.current == index) return;
  firing.current = index;
  firing.entered = true;
  firing.executed = false;
  firing.asked.clear();
  std::lock_guard<std::mutex> guard(lock_);
  firing.run = ++runs_;
}

// Works out which action a placeholder request comes from and makes it the one at hand. If two
// actions both use the same item, the first request enters action 0; the second finds the text in
// asked, starts the search at 1 and enters action 1. When no action from there on uses the text,
// the one at hand stays.
size_t ReferenceHost::actionAsking(Firing& firing, const std::string& text) {
  // Each action asks once for each of its placeholders and items before it
  // runs, so a text the action at hand has asked for already, or asks for
  // after it ran, is a later action's.
  size_t from = firing.current;
  if (firing.entered && (firing.executed || std::find(firing.asked.begin(), firing.asked.end(), text) !=
                                                firing.asked.end())) {
    ++from;
  }
  for (size_t i = from; i < firing.actions.size(); ++i) {
    const ActionLine& line = firing.actions[i].line;
    const bool asks = line.statement.find(text) != std::string::npos ||
                      std::find(line.items.begin(), line.items.end(), text) != line.items.end();
    if (asks) {
      enterAction(firing, i);
      break;
    }
  }
  // Noted after the search, because enterAction empties the list when it moves to another action.
  if (firing.entered) firing.asked.push_back(text);
  return firing.current;
}

// Adds an error line to the state of an action and marks the items it reads as stale. The first
// line of a run replaces the lines of the previous failure and sets the time; further lines of the
// same run are appended.
void ReferenceHost::noteError(const Firing& firing, size_t index, const std::string& text) {
  if (index >= firing.actions.size()) return;
  const TriggerAction& a = firing.actions[index];
  std::vector<std::pair<std::string, StaleMark>> newlyStale;
  {
    std::lock_guard<std::mutex> guard(lock_);
    ActionState& state = actionState(a.connection, a.action);
    if (state.lastErrorRun != firing.run || state.lastError.time == 0) {
      state.lastError.time = fileTimeNow();
      state.lastError.lines.clear();
      state.lastErrorRun = firing.run;
      // A failed run writes nothing: what the action reads keeps an older
      // value.  The first failure since an item's last write is when it
      // went stale.
      for (const std::string& item : a.line.items) {
        if (!items_.contains(item)) continue;
        auto it = failures_.find(item);
        // A mark newer than the item's last write is kept. Written at 100 and failed at 200, the
        // item gets a mark of 200; a failure at 300 leaves it, since 200 > 100. After a write at
        // 400 the mark no longer counts, and the next failure sets a new one.
        if (it != failures_.end() && it->second.since > items_.lastWrite(item)) continue;
        StaleMark mark{a.connection + "/" + a.action, state.lastError.time, items_.lastWrite(item) == 0};
        failures_[item] = mark;
        newlyStale.emplace_back(item, mark);
      }
    }
    state.lastError.lines.push_back(text);
  }
  // Told after the lock is released, so a listener may call connections, actions or staleItems
  // from here without a deadlock.
  for (const auto& [item, mark] : newlyStale) listener_.onItemStale(item, mark.action, mark.since, mark.neverRead);
}

// Compares the failure marks with the last writes in the given snapshots, not with the store as it
// is now, so the answer fits the values the caller holds. An item is stale if a failure came after
// its last write, or if it was never written although an action reads it.
std::map<std::string, StaleMark> ReferenceHost::staleItems(const std::vector<HostItems::Snapshot>& items) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::map<std::string, StaleMark> out;
  for (const HostItems::Snapshot& item : items) {
    auto failure = failures_.find(item.name);
    if (failure != failures_.end() && failure->second.since > item.lastWrite) {
      out[item.name] = failure->second;
      out[item.name].neverRead = item.lastWrite == 0;
      continue;
    }
    auto readers = readers_.find(item.name);
    if (item.lastWrite == 0 && readers != readers_.end() && !readers->second.empty()) {
      // Nothing has failed yet, so there is no time to give: 0 stands for it, with the item's
      // first reader as the action.
      out[item.name] = StaleMark{readers->second.front(), 0, true};
    }
  }
  return out;
}

// Stores what the plug-in read. The results pointer is always set to null, and an unknown item
// does not fail the call: it is reported to the listener, the remaining items are still written
// and the answer is OCT_S_OK.
int32_t ReferenceHost::writeItems(uint32_t /*taskHandle*/, uint32_t count, OctItemRecord* items,
                                  OctValueRecord* values, void** results) {
  if (results != nullptr) *results = nullptr;
  if (count > 0 && (items == nullptr || values == nullptr)) return OCT_E_INVALIDARG;
  for (uint32_t i = 0; i < count; ++i) {
    const std::string name = toUtf8(items[i].octItemId);
    // A value without a timestamp (database values carry none) takes the
    // time the host received it, as a gateway stamps it.
    const uint64_t timestamp = values[i].timestamp != 0 ? values[i].timestamp : fileTimeNow();
    // Three outcomes: nothing for a name the store does not have, true for a changed value, false
    // for an unchanged one, about which the listener is not told.
    std::optional<bool> changed = items_.write(name, values[i].value, values[i].quality, timestamp);
    if (!changed) {
      listener_.onHostMessage("the plug-in wrote \"" + name + "\", which is not an item of the project");
    } else if (*changed) {
      listener_.onItemChanged(name);
    }
  }
  return OCT_S_OK;
}

// Passes each line to the listener, but first draws two things from it: how many texts addTask has
// got through, and, from the lines of level 0 during a firing, which action failed.
void ReferenceHost::trace(uint32_t context, uint32_t level, const char16_t* text) {
  std::string line = toUtf8(text);
  if (traceMarkOf(line) == TraceMark::TextParsed) {
    std::lock_guard<std::mutex> guard(lock_);
    if (adding_) ++textsParsed_;
  }
  if (Firing* firing = tFiring; firing != nullptr && level == 0) {
    // A line that names its action is that action's; any other error line
    // of the firing is the action's at hand.
    if (std::optional<std::pair<std::string, std::string>> named = actionNamedIn(line)) {
      // If the named action is not part of this firing, the one at hand stays and takes the line.
      for (size_t i = 0; i < firing->actions.size(); ++i) {
        if (firing->actions[i].connection == named->first && firing->actions[i].action == named->second) {
          enterAction(*firing, i);
          break;
        }
      }
    }
    // Before any action has been entered there is none to blame, and the line goes to the listener
    // alone.
    if (firing->entered) noteError(*firing, firing->current, line);
  }
  listener_.onTrace(context, level, line);
}

void* ReferenceHost::allocate(uint32_t size) {
  // malloc may answer null for a size of 0, so one byte is asked for instead; null then always
  // means that memory ran out.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) ++liveBlocks_;
  return block;
}

void ReferenceHost::freeMemory(void* block) {
  // Null is left out of the count as well as the free. makeSet relies on this when it gives back a
  // partly allocated set.
  if (block == nullptr) return;
  --liveBlocks_;
  std::free(block);
}

// Evaluates one action's condition and adds the answer to the list passed to fire, if there is
// one. The request does not name its action, so the count of requests in this firing serves as the
// index: the third request belongs to firing.actions[2].
int32_t ReferenceHost::evaluateCondition(uint32_t /*taskHandle*/, uint32_t /*eventValue*/, const char16_t* condition,
                                         OctValueSet* changedItems) {
  const std::string text = toUtf8(condition);
  // The plug-in asks once for each action, in their order.
  Firing* firing = tFiring;
  if (firing != nullptr && firing->conditionsAsked < firing->actions.size()) {
    enterAction(*firing, firing->conditionsAsked++);
  }
  Conditions::Result result = conditions_.evaluate(text, changedItems);
  if (!result.error.empty()) {
    const std::string message = "condition \"" + text + "\" cannot be evaluated: " + result.error + "; taken as false";
    if (firing != nullptr && firing->entered) noteError(*firing, firing->current, message);
    listener_.onHostMessage(message);
  }
  if (!result.holds && firing != nullptr && firing->entered) {
    const TriggerAction& a = firing->actions[firing->current];
    listener_.onConditionFalse(a.connection, a.action, text);
  }
  if (tConditionAnswers != nullptr) tConditionAnswers->push_back(result.holds);
  return result.holds ? 1 : 0;
}

// Builds a set of one entry in five separate blocks from allocate, so that each counts as live
// until the plug-in frees it. Answers null if any block cannot be had, after giving back the
// others.
OctValueSet* ReferenceHost::makeSet(const OctItemRecord& record, const VARIANT& value, uint16_t quality,
                                    uint64_t timestamp) {
  // One entry, every block in host memory: the plug-in frees them all.
  auto* set = static_cast<OctValueSet*>(allocate(sizeof(OctValueSet)));
  auto* item = static_cast<OctItemRecord*>(allocate(sizeof(OctItemRecord)));
  auto* reserved = static_cast<uint32_t*>(allocate(sizeof(uint32_t)));
  auto* entry = static_cast<OctValueRecord*>(allocate(sizeof(OctValueRecord)));
  auto* variant = static_cast<VARIANT*>(allocate(sizeof(VARIANT)));
  if (set == nullptr || item == nullptr || reserved == nullptr || entry == nullptr || variant == nullptr) {
    for (void* block : {static_cast<void*>(set), static_cast<void*>(item), static_cast<void*>(reserved),
                        static_cast<void*>(entry), static_cast<void*>(variant)}) {
      freeMemory(block);
    }
    return nullptr;
  }
  *item = record;
  *reserved = 0;
  std::memset(entry, 0, sizeof(*entry));
  // Needed before VariantCopy, which first clears its target and would otherwise act on the random
  // contents of a fresh block. The copy owns its data, so the caller can clear its own variant
  // afterwards.
  VariantInit(variant);
  VariantCopy(variant, &value);
  entry->value = variant;
  entry->quality = quality;
  entry->timestamp = timestamp;
  set->count = 1;
  set->items = item;
  set->reserved = reserved;
  set->values = entry;
  return set;
}

// Answers a placeholder with a set of one entry that the plug-in then owns. The answer is null on
// every failure, as it is cleared before the text is looked at.
int32_t ReferenceHost::expandPlaceHolderToValues(uint32_t /*taskHandle*/, OctFireRecord* fire,
                                                 const char16_t* placeholder, OctValueSet** out, uint32_t* /*inOut*/) {
  if (out == nullptr) return OCT_E_INVALIDARG;
  *out = nullptr;
  const std::string text = toUtf8(placeholder);
  Firing* firing = tFiring;
  if (firing != nullptr) actionAsking(*firing, text);
  std::string changedItem;
  const OctValueSet* changed = fire != nullptr ? fire->changedItems : nullptr;
  if (changed != nullptr && changed->count > 0 && changed->items != nullptr) {
    // Only the first changed item is passed on, even when several changed together.
    changedItem = toUtf8(changed->items[0].octItemId);
  }
  const PlaceholderAnswer answer =
      answerPlaceholder(text, [this](const std::string& name) { return items_.contains(name); }, changedItem);
  // A reason means the placeholder cannot be answered. It is noted against the action at hand and
  // told to the listener, and the request fails.
  if (!answer.why.empty()) {
    if (firing != nullptr && firing->entered) noteError(*firing, firing->current, answer.why);
    listener_.onHostMessage(answer.why);
    return OCT_E_FAIL;
  }
  if (answer.item.empty()) {
    // TAB and the line breaks: the plug-in takes the characters from the
    // placeholder itself and needs only an answer of one entry.
    OctItemRecord none{};
    none.subscriptionItemId = kNoText;
    none.octItemId = kNoText;
    VARIANT empty;
    VariantInit(&empty);
    *out = makeSet(none, empty, 0xC0, fileTimeNow());
    return *out != nullptr ? OCT_S_OK : OCT_E_OUTOFMEMORY;
  }
  VARIANT value;
  VariantInit(&value);
  uint16_t quality = 0;
  uint64_t timestamp = 0;
  items_.read(answer.item, &value, &quality, &timestamp);
  *out = makeSet(*items_.record(answer.item), value, quality, timestamp);
  // makeSet has made its own copy, so the value read from the store is released here whether or
  // not the set could be built.
  VariantClear(&value);
  return *out != nullptr ? OCT_S_OK : OCT_E_OUTOFMEMORY;
}

void ReferenceHost::setConnectionInfo(const char16_t* connection, const char16_t* dataSource,
                                      const char16_t* server) {
  const std::string name = toUtf8(connection);
  const std::string dsn = toUtf8(dataSource);
  const std::string serverName = toUtf8(server);
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The status may arrive before this information, so the entry can exist already. Only the name
    // and the two texts are set here, and a status noted earlier stays.
    auto [it, fresh] = connections_.try_emplace(name);
    if (fresh) connectionOrder_.push_back(name);
    it->second.name = name;
    it->second.dataSource = dsn;
    it->second.server = serverName;
  }
  listener_.onConnectionInfo(name, dsn, serverName);
}

// Notes the kind of an announced action and, during addTask, links it to the line of the project
// text it came from. Outside addTask it only updates the action's state, since there is no trigger
// to file it under.
int32_t ReferenceHost::createActionSystemItem(const char16_t* connection, const char16_t* action, uint32_t kind) {
  const std::string conn = toUtf8(connection);
  const std::string name = toUtf8(action);
  {
    std::lock_guard<std::mutex> guard(lock_);
    ActionState& state = actionState(conn, name);
    state.kind = kind;
    // Starts with an empty line, which stays when no line of the trigger has this connection and
    // name; the action is then filed without a statement or items.
    TriggerAction announced{conn, name, {}};
    // The configuration is the task's first text, so the texts parsed so
    // far count the triggers before this one.
    if (adding_ && textsParsed_ >= 1 && addingRecords_ != nullptr &&
        textsParsed_ - 1 < addingRecords_->actionLines.size()) {
      // With the configuration and one trigger text parsed, textsParsed_ is 2 and the lines are
      // those of index 1, the second trigger. The check for at least 1 keeps the subtraction from
      // going below zero.
      for (const ActionLine& line : addingRecords_->actionLines[textsParsed_ - 1]) {
        if (line.connection == conn && line.name == name) {
          announced.line = line;
          break;
        }
      }
    }
    // The project's own wording is preferred, and the number of the kind serves when no line was
    // found. This must come before the next step, which moves announced away.
    state.kindField = announced.line.name.empty() ? kindFieldOf(kind) : announced.line.kindField;
    if (adding_ && textsParsed_ < addedActions_.size()) addedActions_[textsParsed_].push_back(std::move(announced));
  }
  listener_.onActionCreated(conn, name, kind);
  return 1;
}

void ReferenceHost::setConnectionStatus(const char16_t* connection, uint32_t connected) {
  const std::string name = toUtf8(connection);
  bool changed = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto [it, fresh] = connections_.try_emplace(name);
    if (fresh) {
      connectionOrder_.push_back(name);
      it->second.name = name;
    }
    // The first report counts as a change, since connected holds nothing until then. Reports of 1,
    // 1, 0 give changed, unchanged, changed, and since moves with the first and the third. The
    // listener hears of all three.
    changed = !it->second.connected || *it->second.connected != (connected != 0);
    it->second.connected = connected != 0;
    if (changed) it->second.since = fileTimeNow();
  }
  listener_.onConnectionStatus(name, connected != 0, changed);
}

void ReferenceHost::setActionCounter(const char16_t* connection, const char16_t* action, const char16_t* counter,
                                     uint32_t value) {
  // A null or unknown counter name gives no index: the action's state is still created, but no
  // value is stored.
  const std::optional<size_t> index = counterIndexOf(counter != nullptr ? counter : kNoText);
  const std::string conn = toUtf8(connection);
  const std::string name = toUtf8(action);
  if (Firing* firing = tFiring; firing != nullptr && index == kExecutedTotal) {
    // The action is run now: what it asks for from here on is a later one's.
    for (size_t i = firing->entered ? firing->current : 0; i < firing->actions.size(); ++i) {
      if (firing->actions[i].connection == conn && firing->actions[i].action == name) {
        enterAction(*firing, i);
        // Set after enterAction, which resets it for a new action. actionAsking then looks for the
        // next request from the following action on.
        firing->executed = true;
        break;
      }
    }
  }
  // Locked only here, because enterAction above takes the same lock.
  std::lock_guard<std::mutex> guard(lock_);
  ActionState& state = actionState(conn, name);
  if (index) state.counters[*index] = value;
}

}  // namespace talvik::host
