// execution/action_executor.h - one action's statement run on its
// connection, the last row of the result read into the values of its items,
// every step traced and counted.
//
// Owns nothing that outlives a call: each run makes its statement on the
// connection and destroys it before it returns.  The counters belong to the
// connection manager, the timers to the supervisor.
//
// Threads and locks: runs on the firing thread; firings of other threads
// run the same code at the same time.  It holds the connection's lease
// (database/connection_lease.h) from the liveness test to the end of the
// statement's cleanup, so statements on one connection take turns and a
// reconnect never frees their handles; work on other connections goes on.
// Arming a timer takes the timer's lock; counters are changed by the
// store's rules (execution/action_counters.h).  No other lock.
//
// The connection and the timer of a task are found through two virtual
// calls, so that the executor can be driven on a connection made for a test.
#ifndef TALVIK_EXECUTION_ACTION_EXECUTOR_H_
#define TALVIK_EXECUTION_ACTION_EXECUTOR_H_

#include <cstdint>
#include <vector>

#include "execution/action_counters.h"
#include "execution/action_run.h"
#include "toolkit/gw_cmn_ref.h"
#include "toolkit/gw_cmn_variant.h"

namespace talvik {

class ConfigDbTask;
class ConfigDbTriggerAction;
class ConnectionOperations;
class ConnectionSupervisor;
class Timer;

class ActionExecutor {
 public:
  ActionExecutor(ConnectionSupervisor& supervisor, ActionCounterStore& counters)
      : supervisor_(supervisor), counters_(counters) {}
  virtual ~ActionExecutor() = default;
  ActionExecutor(const ActionExecutor&) = delete;
  ActionExecutor& operator=(const ActionExecutor&) = delete;

  // Runs one action's statement on its task's connection and reads the last
  // row of the result into values, column i into entry i, each converted to
  // the type the entry holds; the vector is cut to the number of columns
  // when it has more entries.  0 when the values may be written, 1 when
  // there is nothing to write: the action failed or was refused, the
  // statement still holds placeholders (nothing ran), or it ran without a
  // result set.  A dead connection arms its timer.
  // This form runs the action's own working statement (its statement() and
  // conditionResult()), for a caller outside any firing.
  int32_t executeOneAction(uint32_t taskHandle, ConfigDbTask* task, ConfigDbTriggerAction* action,
                           std::vector<GWCmnVariant>& values);
  // The same for one run of a firing: its statement, condition result and
  // values.
  ActionOutcome execute(ActionRun& run, ConfigDbTask* task);

 protected:
  // The task's connection, or null (an enabled task without one is traced
  // and made invalid).
  virtual ConnectionOperations* connectionOf(ConfigDbTask& task);
  // The timer that supervises the task's connection, or null.
  virtual GWCmnRef<Timer> timerOf(ConfigDbTask& task);

 private:
  // known: the action's counters under its connection name, found by the
  // caller, or null.
  ActionOutcome execute(uint32_t taskHandle, ConfigDbTask* task, const ConfigDbTriggerAction* action,
                        ActionStatement& statement, int32_t conditionResult, std::vector<GWCmnVariant>& values,
                        ActionCounters* known);
  // The counters of the action under the task's name: known when the
  // caller found them for the same name, else looked up.
  ActionCounters& countersOf(const ConfigDbTask& task, const ConfigDbTriggerAction& action, ActionCounters* known);

  ConnectionSupervisor& supervisor_;
  ActionCounterStore& counters_;
};

}  // namespace talvik

#endif  // TALVIK_EXECUTION_ACTION_EXECUTOR_H_
