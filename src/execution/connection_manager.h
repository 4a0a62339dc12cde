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

#include "talvik/host_api.h"
#include "toolkit/gw_cmn_list.h"
#include "toolkit/gw_cmn_object.h"

namespace talvik {

class ConfigDbTask;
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
  // Runs the actions of the trigger on the calling thread: 1 when run, 0 when
  // not (unknown key, no database task, no action).
  int32_t executeActions(uint32_t taskHandle, uint32_t triggerKey, OctFireRecord* fire);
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
  void createTimers();

  GWCmnList timers_;
  GWCmnList triggers_;
  uint32_t reconnectPeriodMs_;
  // The tasks the timers carry, each counted once, so that no task goes
  // before the timer that hands it to the handler.
  GWCmnList supervisedTasks_;
};

}  // namespace talvik

#endif  // TALVIK_EXECUTION_CONNECTION_MANAGER_H_
