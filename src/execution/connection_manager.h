// execution/connection_manager.h - the object that turns the parsed
// configuration into running work.
//
// One instance lives in the process (getConnectionManager), from the first
// trigger record, fired trigger or removed task until the OCTTerminate that
// ends the plug-in.  It owns its parts and keeps their operations as its
// own interface:
//   - TriggerRegistry: the triggers of every task, by key;
//   - ConnectionSupervisor: one timer per database connection the parser
//     held when the manager was made, and the reconnect the timer runs;
//   - ActionCounterStore: the ten counters of every action;
//   - ActionExecutor: one action run on its connection, its row read;
//   - ItemWriter: the action's items asked of the host and written back;
//   - TriggerDispatcher: the actions of a fired trigger, one after another.
//
// What runs at once.  Firings (OCTFireTrigger) run on the host's threads,
// any number at once, each through its own ActionRuns; OCTAddTask and
// OCTRemoveTask run beside them; reconnects run on timer workers.  Firings
// of actions on different connections never wait for each other; on one
// connection their statements take turns, first come first served.
// OCTAddTask calls take turns with each other and with the bookkeeping of
// OCTRemoveTask; OCTRemoveTask then waits for the running firings of its own
// task only; OCTTerminate waits, without limit, for every firing and removal
// that entered before it.
//
// The locks, each with what it guards.  Every one is held only for its own
// short step and released before the next lock of the list is taken, except
// where the order below says otherwise; none is held while the host is
// called, unless said.
//   1. the boundary's task lock (boundary/task_registry.cpp): the set of
//      tasks - OCTAddTask's parse and registration, the bookkeeping of
//      OCTRemoveTask, OCTInitialize and OCTTerminate's count.  Never held
//      while waiting for firings.  It guards no state
//      of this layer.  Never taken by a firing or a timer callback.  Held while
//      OCTAddTask calls the host (trace, createActionSystemItem,
//      setConnectionInfo) and while the parser connects.
//   2. the boundary's firing gate (a mutex and a condition): the list of
//      running firings by task; held only to enter, leave, or test.
//   3. the singleton locks of getParser and getConnectionManager: the
//      creation of their object only (once made, it is read without them).
//   4. a connection's turn (database/connection_lease.h): the connection's
//      handles - a statement from the liveness test to its cleanup, a
//      connect, a disconnect.  Held while the host is called for that
//      statement's counters, trace lines and connection status.  A firing
//      holds one turn at a time.
//   5. TriggerRegistry's shared lock: the list of triggers.
//   6. the parser's list lock: the parser's map of database tasks.
//   7. ConnectionSupervisor's list lock: the supervised connections.
//   8. ActionCounterStore's lock: the maps of counters (the counters
//      themselves are atomic words).  An entry's publish lock, held while
//      the host's setActionCounter runs (once for counters published in a
//      row), orders one action's publications.
//   9. a ConfigDbTriggerAction's cache lock: its column types and the
//      reading of its template shared by its runs.
//  10. a Connection's own lock (connect against isAlive) and session lock.
//  11. a timer's lock (the toolkit's).
//  12. removedLock_ here: the handles of removed tasks (held by
//      usedByLiveTasks while it visits the triggers, so 5 and 6 inside it).
//  13. a date formatter's lock (config/config_date_time_formater.h): its
//      language and text buffer, shared by the actions of a connection.
// Order: a thread takes one of 1, 12, 4, 5, 6, 7, 10, 11 only while it
// holds none that comes later in this sequence (OCTAddTask: 1 then 4 for a
// connect; usedByLiveTasks: 12, 5, 6; a statement: 4 then 10 and 11).  2, 3,
// 8, 9 and 13 are leaves: nothing else is taken while one of them is held
// (the turns' own mutex inside 4 is one too).  No
// firing takes 1 or 12, and no lock is held while a firing waits for 4.
//
// Threads: addTrigger and superviseParsedTasks on the host's thread of
// OCTAddTask; executeActions on the threads of OCTFireTrigger; markRemoved
// and usedByLiveTasks under the task lock on the thread of OCTRemoveTask,
// endSupervision on it without any lock; stopTimers on the thread of
// OCTTerminate; and onConnectionTimer on a timer worker thread, through
// connectionTimerCallback.
#ifndef TALVIK_EXECUTION_CONNECTION_MANAGER_H_
#define TALVIK_EXECUTION_CONNECTION_MANAGER_H_

#include <cstdint>
#include <mutex>
#include <set>
#include <unordered_set>
#include <vector>

#include "execution/action_counters.h"
#include "execution/action_executor.h"
#include "execution/connection_supervisor.h"
#include "execution/item_writer.h"
#include "execution/trigger_dispatch.h"
#include "execution/trigger_registry.h"
#include "talvik/host_api.h"
#include "toolkit/gw_cmn_object.h"
#include "toolkit/gw_cmn_variant.h"

namespace talvik {

class ConfigDbTask;
class ConfigDbTriggerAction;
class Timer;

// The callback of every connection timer: hands the timer's task to the
// published connection manager.  It never creates the manager, and with
// none published it answers 1 (the timer stays disarmed).  A null task
// answers 0, as every callback that wants another call does.
uint32_t connectionTimerCallback(Timer* timer, void* task);

class ConnectionManager : public GWCmnObject {
 public:
  static constexpr uint32_t kReconnectPeriodMs = 5000;

  // Gives every database task the parser holds now a connection timer.
  explicit ConnectionManager(uint32_t reconnectPeriodMs = kReconnectPeriodMs);
  ~ConnectionManager() override;

  // TriggerRegistry::add.
  int32_t addTrigger(uint32_t taskHandle, const OctTriggerRecord* record) { return triggers_.add(taskHandle, record); }
  // TriggerDispatcher::executeActions.  Any number at once.
  int32_t executeActions(uint32_t taskHandle, uint32_t triggerKey, OctFireRecord* fire) {
    return dispatcher_.executeActions(taskHandle, triggerKey, fire);
  }
  // ActionExecutor::executeOneAction.
  int32_t executeOneAction(uint32_t taskHandle, ConfigDbTask* task, ConfigDbTriggerAction* action,
                           std::vector<GWCmnVariant>& values) {
    return executor_.executeOneAction(taskHandle, task, action, values);
  }
  // ItemWriter::readItemsTypes, storeValues and writeDBValuesIntoItems.
  int32_t readItemsTypes(uint32_t taskHandle, OctFireRecord* fire, const ConfigDbTriggerAction* action, OctValueSet** out) {
    return items_.readItemsTypes(taskHandle, fire, action, out);
  }
  static bool storeValues(OctValueSet* set, const std::vector<GWCmnVariant>& values) {
    return ItemWriter::storeValues(set, values);
  }
  int32_t writeDBValuesIntoItems(uint32_t taskHandle, const ConfigDbTriggerAction* action, OctValueSet* set) {
    return items_.writeDBValuesIntoItems(taskHandle, action, set);
  }

  // ConnectionSupervisor::superviseParsedTasks: every connection the parser
  // holds is supervised, whichever task brought it.
  void superviseParsedTasks() { supervisor_.superviseParsedTasks(); }
  // Counts the tasks of the handles as removed: their triggers stay
  // registered, but their actions no longer keep a connection supervised.
  void markRemoved(const std::vector<uint32_t>& taskHandles);
  // The connections declared by the tasks of the handles that an action of
  // a task not removed reaches by its connection name (a name its own task
  // does not declare).
  std::unordered_set<const ConfigDbTask*> usedByLiveTasks(const std::vector<uint32_t>& taskHandles);
  // ConnectionSupervisor::endSupervision.
  void endSupervision(const std::vector<uint32_t>& taskHandles, const std::function<bool(ConfigDbTask&)>& keep,
                      const std::function<void(ConfigDbTask&)>& disconnect) {
    supervisor_.endSupervision(taskHandles, keep, disconnect);
  }
  // ConnectionSupervisor::stopAll: supervision ends for good.
  void stopTimers() { supervisor_.stopAll(); }
  // The handler of a fired connection timer (ConnectionSupervisor::reconnect).
  // Always 1.
  virtual int32_t onConnectionTimer(ConfigDbTask* task) { return supervisor_.reconnect(task); }
  // The timer that supervises the task, with a reference added (the caller
  // releases it), or null when the task has none.
  Timer* findTimer(ConfigDbTask* task) { return supervisor_.timerFor(task).take(); }

  uint32_t reconnectPeriodMs() const { return supervisor_.reconnectPeriodMs(); }
  ActionCounterStore& counters() { return counters_; }
  TriggerRegistry& triggers() { return triggers_; }
  ConnectionSupervisor& supervisor() { return supervisor_; }

 private:
  // Declared in the order they are made; each part is made after the parts
  // it refers to, and destroyed before them.
  ActionCounterStore counters_;
  TriggerRegistry triggers_;
  ConnectionSupervisor supervisor_;
  ItemWriter items_;
  ActionExecutor executor_;
  TriggerDispatcher dispatcher_;
  // The handles of removed tasks, under removedLock_.
  std::mutex removedLock_;
  std::set<uint32_t> removedHandles_;
};

}  // namespace talvik

#endif  // TALVIK_EXECUTION_CONNECTION_MANAGER_H_
