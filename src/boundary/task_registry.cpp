// boundary/task_registry.cpp - the initialisation count, the firing lock,
// the count of running firings that OCTTerminate waits for, and the work of
// the entry points.  The task table they fill is in hostlink/task_table.cpp.
#include "boundary/task_registry.h"

#include <cassert>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <unordered_set>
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

GWCmnSync& firingLock() {
  // Made on first use, as the singletons' locks are.
  static GWCmnSync lock;
  return lock;
}

namespace {

// The firings that have entered and not yet returned, counted by the
// generation they entered in.  OCTTerminate opens a new generation and
// waits for the earlier ones only: a host that keeps firing from other
// threads never leaves a moment with no firing running, and waiting for
// such a moment could last forever.  Firings that enter later are either
// finished before the singletons go (they wait for the firing lock that the
// release takes) or find initCount 0.
class FiringGate {
 public:
  uint64_t enter() {
    std::lock_guard<std::mutex> guard(mutex_);
    ++running_[generation_];
    return generation_;
  }
  void leave(uint64_t generation) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto entry = running_.find(generation);
    if (entry == running_.end()) return;
    // The current generation keeps its entry, so that a firing does not
    // make and free a map node each time.
    if (--entry->second == 0 && generation != generation_) running_.erase(entry);
    if (waiting_ != 0) ended_.notify_all();
  }
  // Waits until every firing that entered before the call has returned.
  void waitForEntered() {
    std::unique_lock<std::mutex> guard(mutex_);
    const uint64_t last = generation_++;
    ++waiting_;
    ended_.wait(guard, [&] {
      for (const auto& [generation, count] : running_) {
        if (generation <= last && count != 0) return false;
      }
      return true;
    });
    --waiting_;
    // Older generations that ended while nobody looked.
    for (auto entry = running_.begin(); entry != running_.end();) {
      entry = entry->first != generation_ && entry->second == 0 ? running_.erase(entry) : std::next(entry);
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  uint64_t generation_ = 0;
  uint32_t waiting_ = 0;  // OCTTerminate calls waiting
  // Generation -> firings of it still running: the current generation and
  // older ones with firings left.
  std::map<uint64_t, uint32_t> running_;
};

FiringGate& firingGate() {
  static FiringGate gate;
  return gate;
}

// Counts a firing as running for a scope, from before it waits for its turn
// until it has returned however it is left.
class RunningFiring {
 public:
  RunningFiring() : generation_(firingGate().enter()) {}
  ~RunningFiring() { firingGate().leave(generation_); }
  RunningFiring(const RunningFiring&) = delete;
  RunningFiring& operator=(const RunningFiring&) = delete;

 private:
  uint64_t generation_;
};

void traceItems(uint32_t hostTaskId, uint32_t itemCount, const OctItemRecord* items) {
  hostTraceText(hostTaskId, kHostTraceDetail, published::kTraceTaskItems.utf16());
  hostTrace(hostTaskId, kHostTraceDetail, published::kTraceTaskItemCount.utf16(), itemCount);
  if (items == nullptr) return;
  for (uint32_t i = 0; i < itemCount; ++i) {
    hostTrace(hostTaskId, kHostTraceDetail, published::kTraceTaskItem.utf16(), i, items[i].subscriptionItemId,
              items[i].octItemId);
  }
}

}  // namespace

int32_t initializePlugin(const HostCallbacks* callbacks) {
  // Only the first initialisation installs its table; later ones share it
  // and the tasks it has.
  if (initCount.load() == 0) {
    copyHostCallbacks(callbacks);
    std::memset(taskTable, 0, sizeof(taskTable));
  }
  hostTraceText(0, kHostTraceDetail, published::kTraceInitialize.utf16());
  initCount.fetch_add(1);
  return OCT_S_OK;
}

int32_t terminatePlugin() {
  // No limit on the wait: the trigger's actions must not run on a manager
  // that is being destroyed.  Every firing that has entered counts, so the
  // first of two firings to end does not let the second lose its objects.
  firingGate().waitForEntered();
  hostTraceText(0, kHostTraceDetail, published::kTraceTerminate.utf16());

  // A terminate without an open initialisation changes nothing: counting
  // below zero would make the next OCTInitialize keep a table that is not
  // there.
  uint32_t count = initCount.load();
  if (count == 0) return OCT_S_OK;
  initCount.store(count - 1);
  if (count - 1 >= 1) return OCT_S_OK;

  // The timers are stopped and closed before the firing lock is taken: a
  // timer callback may still be running and must not be waited for under
  // it.  A firing that came in after the wait finishes before the lock is
  // ours; one that comes later finds initCount 0 and does nothing.  Both
  // objects are released even when one release fails, and the table is
  // cleared in any case, so the host that leaves is never called again.
  try {
    getConnectionManager()->stopTimers();
  } catch (...) {
  }
  GWCmnSyncGuard firing(firingLock());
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
  // Without an open initialisation there is no host to trace to and no
  // singleton may be made: a parse now would open sessions that nothing
  // closes.  Refused as a full table is.
  if (initCount.load() == 0) return OCT_E_FAIL;
  hostTraceText(hostTaskId, kHostTraceDetail, published::kTraceAddTask.utf16());

  uint32_t slot = 0;
  while (slot < kTaskSlots && taskTable[slot] != 0) ++slot;
  if (slot == kTaskSlots) return OCT_E_FAIL;
  assert(slot < kTaskSlots && taskTable[slot] == 0);
  // An identifier of 0 leaves the slot marked free: the next task takes the
  // same slot and handle.
  taskTable[slot] = hostTaskId;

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
  // Counted as a running firing, so that the last OCTTerminate waits for it
  // before it releases the manager.
  RunningFiring running;
  std::vector<uint32_t> handles;
  GWCmnRef<ConnectionManager> manager;
  std::unordered_set<const ConfigDbTask*> kept;
  {
    GWCmnSyncGuard firing(firingLock());
    if (initCount.load() == 0) return OCT_S_OK;
    hostTraceText(hostTaskId, kHostTraceDetail, published::kTraceRemoveTask.utf16());
    // Every slot the host task holds: a host may add one task twice.
    for (uint32_t slot = 0; slot < kTaskSlots; ++slot) {
      if (taskTable[slot] == hostTaskId) handles.push_back(slot + 1);
    }
    manager = GWCmnRef<ConnectionManager>::share(getConnectionManager());
    manager->markRemoved(handles);
    kept = manager->usedByLiveTasks(handles);
  }
  // The task keeps its slots, triggers and database tasks; only the
  // supervision of its own connections ends, except those that another
  // task's actions use.  The timers are closed without the firing lock: a
  // close waits for a reconnect attempt that runs, which may wait for a
  // server's time-out, and the other tasks' firings go on meanwhile.  The
  // connections are disconnected under it, so that no firing is using one.
  manager->endSupervision(
      handles, [&kept](ConfigDbTask& task) { return kept.count(&task) != 0; },
      [](ConfigDbTask& task) {
        GWCmnSyncGuard firing(firingLock());
        if (Connection* connection = task.getConnection(); connection != nullptr) connection->disconnect();
      });
  return OCT_S_OK;
}

int32_t fireTrigger(uint32_t taskHandle, uint32_t triggerKey, OctFireRecord* fire) {
  RunningFiring running;
  GWCmnSyncGuard firing(firingLock());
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
  hostTrace(context, kHostTraceInfo, published::kTraceFiringItems.utf16(), changedCount, triggerType);

  int32_t ran = getConnectionManager()->executeActions(taskHandle, triggerKey, fire);
  hostTraceText(context, kHostTraceDetail, published::kTraceFireTriggerDone.utf16());
  return ran == 1 ? OCT_S_OK : OCT_S_FALSE;
}

}  // namespace talvik
