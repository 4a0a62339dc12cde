// execution/connection_manager.h - the registry of triggers by key and the
// supervisor of the database connections.
//
// One instance lives in the process (getConnectionManager), from the first
// trigger record, fired trigger or removed task until the OCTTerminate that
// ends the plug-in.
//
// Supervision: the constructor gives every database task that the parser
// holds at that moment, and that has a connection, one timer, keyed by the
// connection's data source name.  A task parsed later gets none.  An armed
// timer fires on a timer worker thread, and connectionTimerCallback hands
// its task to onConnectionTimer, which reconnects (running the init
// statement again) or arms the timer for another attempt a reconnect period
// later.  stopTimers ends the supervision for good.
#ifndef TALVIK_EXECUTION_CONNECTION_MANAGER_H_
#define TALVIK_EXECUTION_CONNECTION_MANAGER_H_

#include <cstdint>
#include <vector>

#include "sqltext/database_kind.h"
#include "execution/action_counters.h"
#include "talvik/host_api.h"
#include "toolkit/gw_cmn_list.h"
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

  explicit ConnectionManager(uint32_t reconnectPeriodMs = kReconnectPeriodMs);
  ~ConnectionManager() override;

  // Makes a trigger of the record, reads its action text into it and
  // registers it under the record's key.  1 when registered, 0 when refused
  // (key 0).  A second record of a registered key is registered behind the
  // first; lookups by that key find the first.
  int32_t addTrigger(const OctTriggerRecord* record);
  // Runs the actions of the trigger on the calling thread, in order: asks
  // the host whether each one's condition holds, has the host resolve its
  // placeholders and writes them into its statement, runs it and writes its
  // result row into its items.  1 when run, 0 when not (unknown key, no
  // database task, no action).  A failing action is traced and counted and
  // the next one still runs.  The caller makes sure that no two firings
  // overlap.
  int32_t executeActions(uint32_t taskHandle, uint32_t triggerKey, OctFireRecord* fire);

  // Runs one action's statement on its task's connection and reads the last
  // row of the result into values, column i into entry i, each converted to
  // the type the entry holds; the vector is cut to the number of columns
  // when it has more entries.  0 when the values may be written (also when
  // the statement still holds placeholders and nothing ran), 1 when the
  // action failed or was refused.  A dead connection arms its timer.
  int32_t executeOneAction(uint32_t taskHandle, ConfigDbTask* task, ConfigDbTriggerAction* action,
                           std::vector<GWCmnVariant>& values);

  // Asks the host for the current value of each of the action's items and
  // gathers them into one value set in host memory (*out, which must be
  // null), one entry per item text.  1 on success (the set stays null for an
  // action of kind 1 or 3 without items), 0 when an item cannot be resolved
  // or the action has no items; *out is then null.
  int32_t readItemsTypes(uint32_t taskHandle, OctFireRecord* fire, ConfigDbTriggerAction* action, OctValueSet** out);
  // Copies each non-empty entry of values into the set's value of the same
  // index with quality 0xC0 and timestamp 0, and sets utcFlag; empty entries
  // (NULL columns) leave the item's own value, quality and timestamp.
  // false for a null set.
  static bool storeValues(OctValueSet* set, const std::vector<GWCmnVariant>& values);
  // Hands the set to the host's writeItems (as many entries as the action
  // has items, at most), traces each written item and counts the outcome.
  // 1 written, 0 not.
  int32_t writeDBValuesIntoItems(uint32_t taskHandle, ConfigDbTriggerAction* action, OctValueSet* set);

  // The counters of every action.
  ActionCounterStore& counters() { return counters_; }
  // Stops and closes every connection timer; a callback that runs meanwhile
  // is waited for, and no timer fires afterwards.  The timers stay in the
  // map, closed.  No lock of the caller may be one a callback takes.
  void stopTimers();
  // The handler of a fired connection timer, on the timer's worker thread:
  // a connection found alive only disarms its timer; otherwise it is
  // connected again and its init statement run, or its timer armed for the
  // next attempt.  Always 1.
  virtual int32_t onConnectionTimer(ConfigDbTask* task);
  // The timer that supervises the task, with a reference added (the caller
  // releases it), or null when the task has none.
  Timer* findTimer(ConfigDbTask* task);

  uint32_t reconnectPeriodMs() const { return reconnectPeriodMs_; }
  // The triggers by key (map of counted objects by number).
  GWCmnList& triggers() { return triggers_; }
  // The timers by data source name (map of counted objects by text); filled
  // by the constructor and only read afterwards, so it has no lock.
  GWCmnList& timers() { return timers_; }

 private:
  // Writes the value that the host resolved for one placeholder into the
  // action's statement as a literal of the database kind.
  void expandPlaceholder(const OctItemRecord* items, const OctValueRecord* values, const char16_t* placeholder,
                         const char16_t* kindWord, const char16_t* formatPart, ConfigDbTriggerAction* action,
                         DatabaseKind databaseKind);
  // Runs one action of a fired trigger (all but the condition and the
  // placeholders).
  void runAction(uint32_t taskHandle, OctFireRecord* fire, ConfigDbTriggerAction* action);

  void createTimers();

  GWCmnList timers_;
  GWCmnList triggers_;
  uint32_t reconnectPeriodMs_;
  // The tasks the timers carry, each counted once, so that no task goes
  // before the timer that hands it to the handler.
  GWCmnList supervisedTasks_;
  ActionCounterStore counters_;
};

}  // namespace talvik

#endif  // TALVIK_EXECUTION_CONNECTION_MANAGER_H_
