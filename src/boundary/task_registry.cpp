// boundary/task_registry.cpp - the initialisation count, the task lock,
// the running firings that OCTTerminate and OCTRemoveTask wait for, and the
// work of the entry points.  The task table they fill is in hostlink/task_table.cpp.
#include "boundary/task_registry.h"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "config/config_db_parser.h"
#include "config/parser_instance.h"
#include "database/config_db_task.h"
#include "database/connection.h"
#include "execution/connection_manager.h"
#include "execution/manager_instance.h"
#include "hostlink/host_interface.h"
#include "hostlink/published_texts.h"
#include "toolkit/gw_cmn_ref.h"

namespace talvik {

std::atomic<uint32_t> initCount{0};

namespace {

// Serialises the changes of the task set: OCTAddTask (the parser reads one
// task's text at a time), the bookkeeping of OCTRemoveTask, and the count of
// OCTInitialize and OCTTerminate.  Never held by a firing, nor while a
// removal or a termination waits for firings.
std::mutex& taskChangeLock() {
  static std::mutex lock;
  return lock;
}

// The firings (and removals) that have entered and not yet returned, each
// by its entry ticket and its task handle (0 for a removal).  OCTTerminate
// waits for every one that entered before it, OCTRemoveTask only for those
// of its own task: a host that keeps firing from other threads never leaves
// a moment with nothing running, and waiting for such a moment could last
// forever.
class FiringGate {
 public:
  uint64_t enter(uint32_t taskHandle) {
    std::lock_guard<std::mutex> guard(mutex_);
    const uint64_t ticket = nextTicket_++;
    // Tickets grow, so appending keeps the list ordered.
    running_.emplace_back(ticket, taskHandle);
    return ticket;
  }
  void leave(uint64_t ticket) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto entry = std::lower_bound(running_.begin(), running_.end(), ticket,
                                        [](const Running& running, uint64_t wanted) { return running.first < wanted; });
    if (entry != running_.end() && entry->first == ticket) running_.erase(entry);
    if (waiting_ != 0) ended_.notify_all();
  }
  // Waits until every firing that entered before the call has returned.
  void waitForEntered() {
    waitFor([](uint32_t) { return true; });
  }
  // Waits until every firing of the handles that entered before the call
  // has returned.
  void waitForTasks(const std::vector<uint32_t>& taskHandles) {
    waitFor([&](uint32_t handle) {
      return std::find(taskHandles.begin(), taskHandles.end(), handle) != taskHandles.end();
    });
  }

 private:
  template <typename Counts>
  void waitFor(Counts counts) {
    std::unique_lock<std::mutex> guard(mutex_);
    const uint64_t before = nextTicket_;
    ++waiting_;
    ended_.wait(guard, [&] {
      for (const auto& [ticket, handle] : running_) {
        if (ticket >= before) break;  // ordered: the rest entered later
        if (counts(handle)) return false;
      }
      return true;
    });
    --waiting_;
  }

  std::mutex mutex_;
  std::condition_variable ended_;
  uint64_t nextTicket_ = 0;
  uint32_t waiting_ = 0;  // callers waiting
  // Ticket and task handle of each, ordered by ticket: a firing costs no
  // allocation once the list has grown to the firings that run at once.
  using Running = std::pair<uint64_t, uint32_t>;
  std::vector<Running> running_;
};

FiringGate& firingGate() {
  static FiringGate gate;
  return gate;
}

// Counts a firing as running for a scope, from its entry until it has
// returned however it is left.
class RunningFiring {
 public:
  explicit RunningFiring(uint32_t taskHandle) : ticket_(firingGate().enter(taskHandle)) {}
  ~RunningFiring() { firingGate().leave(ticket_); }
  RunningFiring(const RunningFiring&) = delete;
  RunningFiring& operator=(const RunningFiring&) = delete;

 private:
  uint64_t ticket_;
};

void traceItems(uint32_t hostTaskId, uint32_t itemCount, const OctItemRecord* items) {
  hostTraceText(hostTaskId, kHostTraceDetail, published::kTraceTaskItems.utf16());
  hostTrace(hostTaskId, kHostTraceDetail, published::kTraceTaskItemCount, itemCount);
  if (items == nullptr) return;
  for (uint32_t i = 0; i < itemCount; ++i) {
    hostTrace(hostTaskId, kHostTraceDetail, published::kTraceTaskItem, i, items[i].subscriptionItemId,
              items[i].octItemId);
  }
}

}  // namespace

int32_t initializePlugin(const HostCallbacks* callbacks) {
  std::lock_guard<std::mutex> changes(taskChangeLock());
  // Only the first initialisation installs its table; later ones share it
  // and the tasks it has.
  if (initCount.load() == 0) {
    copyHostCallbacks(callbacks);
    for (auto& slot : taskTable) slot.store(0);
  }
  hostTraceText(0, kHostTraceDetail, published::kTraceInitialize.utf16());
  initCount.fetch_add(1);
  return OCT_S_OK;
}

int32_t terminatePlugin() {
  // No limit on the wait: the trigger's actions must not run on a manager
  // that is being destroyed, and the host may unload the library once this
  // returns.  Every firing that has entered counts, so the first of two
  // firings to end does not let the second lose its objects.
  firingGate().waitForEntered();
  hostTraceText(0, kHostTraceDetail, published::kTraceTerminate.utf16());

  {
    std::lock_guard<std::mutex> changes(taskChangeLock());
    // A terminate without an open initialisation changes nothing: counting
    // below zero would make the next OCTInitialize keep a table that is not
    // there.
    const uint32_t count = initCount.load();
    if (count == 0) return OCT_S_OK;
    initCount.store(count - 1);
    if (count - 1 >= 1) return OCT_S_OK;
  }

  // A firing or removal tests initCount after it has entered the gate: one
  // that entered before the count reached 0 is waited for here, one that
  // enters later finds 0 and does nothing, and so does an OCTAddTask (which
  // tests it under the task lock).  The task lock is not held while waiting:
  // a removal that entered may be waiting for it.
  firingGate().waitForEntered();
  // The timers are stopped and closed first: a timer callback may still be
  // running.  Both objects are released even when one release fails, and
  // the table is cleared in any case, so the host that leaves is never
  // called again.
  try {
    getConnectionManager()->stopTimers();
  } catch (...) {
  }
  try {
    releaseConnectionManager();
  } catch (...) {
  }
  try {
    releaseParser();
  } catch (...) {
  }
  clearHostCallbacks();
  return OCT_S_OK;
}

int32_t addTask(uint32_t hostTaskId, const char16_t* configurationText, uint32_t triggerCount,
                const OctTriggerRecord* triggers, uint32_t itemCount, OctItemRecord* items, uint32_t* taskHandleOut,
                uint32_t* triggerKeysOut, OctItemRecord** itemPointersOut) {
  // One task's text at a time; firings of the tasks added before go on.
  std::lock_guard<std::mutex> changes(taskChangeLock());
  // Without an open initialisation there is no host to trace to and no
  // singleton may be made: a parse now would open sessions that nothing
  // closes.  Refused as a full table is.
  if (initCount.load() == 0) return OCT_E_FAIL;
  hostTraceText(hostTaskId, kHostTraceDetail, published::kTraceAddTask.utf16());

  uint32_t slot = 0;
  while (slot < kTaskSlots && taskTable[slot].load() != 0) ++slot;
  if (slot == kTaskSlots) return OCT_E_FAIL;
  assert(slot < kTaskSlots && taskTable[slot].load() == 0);
  // An identifier of 0 leaves the slot marked free: the next task takes the
  // same slot and handle.
  taskTable[slot].store(hostTaskId);

  traceItems(hostTaskId, itemCount, items);

  const uint32_t taskHandle = slot + 1;
  ConfigDbParser* parser = getParser();
  {
    ParsingTaskScope scope(taskHandle);
    parser->parse(configurationText, nullptr);
  }
  parser->applyTimeSetting();

  if (items != nullptr && itemPointersOut != nullptr) {
    for (uint32_t i = 0; i < itemCount; ++i) itemPointersOut[i] = &items[i];
  }

  if (triggers != nullptr) {
    for (uint32_t i = 0; i < triggerCount; ++i) {
      // The key is handed back even when the trigger is refused (key 0).
      if (triggerKeysOut != nullptr) triggerKeysOut[i] = triggers[i].key;
      getConnectionManager()->addTrigger(taskHandle, &triggers[i]);
    }
  }
  // The connections of this task are supervised from now on, whenever the
  // manager was made.  A manager made by this task's first trigger has
  // supervised them already.
  if (ConnectionManager* manager = publishedConnectionManager(); manager != nullptr) {
    manager->superviseParsedTasks();
  }

  if (taskHandleOut != nullptr) *taskHandleOut = taskHandle;
  return OCT_S_OK;
}

int32_t removeTask(uint32_t hostTaskId) {
  // Counted as running, so that the last OCTTerminate waits for it before
  // it releases the manager.
  RunningFiring running(0);
  std::vector<uint32_t> handles;
  GWCmnRef<ConnectionManager> manager;
  std::unordered_set<const ConfigDbTask*> kept;
  {
    std::lock_guard<std::mutex> changes(taskChangeLock());
    if (initCount.load() == 0) return OCT_S_OK;
    hostTraceText(hostTaskId, kHostTraceDetail, published::kTraceRemoveTask.utf16());
    // Every slot the host task holds: a host may add one task twice.
    for (uint32_t slot = 0; slot < kTaskSlots; ++slot) {
      if (taskTable[slot].load() == hostTaskId) handles.push_back(slot + 1);
    }
    manager = GWCmnRef<ConnectionManager>::share(getConnectionManager());
    manager->markRemoved(handles);
    kept = manager->usedByLiveTasks(handles);
  }
  // The task keeps its slots, triggers and database tasks; only the
  // supervision of its own connections ends, except those that another
  // task's actions use.  Only this task's running firings are waited for;
  // the other tasks' firings go on throughout.  The timers are closed
  // without any lock: a close waits for a reconnect attempt that runs,
  // which may wait for a server's time-out.  A connection is disconnected
  // in its own turn, after a statement that runs on it.
  firingGate().waitForTasks(handles);
  manager->endSupervision(
      handles, [&kept](ConfigDbTask& task) { return kept.count(&task) != 0; },
      [](ConfigDbTask& task) {
        if (Connection* connection = task.getConnection(); connection != nullptr) connection->disconnect();
      });
  return OCT_S_OK;
}

int32_t fireTrigger(uint32_t taskHandle, uint32_t triggerKey, OctFireRecord* fire) {
  RunningFiring running(taskHandle);
  // After the last OCTTerminate the callback table is cleared and no
  // singleton may be made again: nothing is traced and nothing runs.
  if (initCount.load() == 0) return OCT_S_FALSE;

  uint32_t context = hostTaskIdOfHandle(taskHandle);
  hostTraceText(context, kHostTraceDetail, published::kTraceFireTrigger.utf16());

  uint32_t changedCount = 0;
  uint32_t triggerType = 0;
  if (fire != nullptr) {
    triggerType = fire->triggerType;
    if (fire->changedItems != nullptr) changedCount = fire->changedItems->count;
  }
  hostTrace(context, kHostTraceInfo, published::kTraceFiringItems, changedCount, triggerType);

  // The manager outlives this firing: the last OCTTerminate releases it
  // only after every firing that entered before the count reached 0 has
  // returned.
  int32_t ran = getConnectionManager()->executeActions(taskHandle, triggerKey, fire);
  hostTraceText(context, kHostTraceDetail, published::kTraceFireTriggerDone.utf16());
  return ran == 1 ? OCT_S_OK : OCT_S_FALSE;
}

}  // namespace talvik
