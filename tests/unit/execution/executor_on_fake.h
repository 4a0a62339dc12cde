// unit/execution/executor_on_fake.h - the action executor on a scripted
// connection, with a real timer whose callback does nothing, and one action
// of connection Conn1 set up to run on it.
#ifndef TALVIK_TESTS_UNIT_EXECUTION_EXECUTOR_ON_FAKE_H_
#define TALVIK_TESTS_UNIT_EXECUTION_EXECUTOR_ON_FAKE_H_

#include <cstdint>
#include <vector>

#include "config/config_db_trigger_action.h"
#include "database/config_db_task.h"
#include "execution/action_counters.h"
#include "execution/action_executor.h"
#include "execution/connection_supervisor.h"
#include "support/fake_statement.h"
#include "toolkit/gw_cmn_ref.h"
#include "toolkit/timer.h"
#include "toolkit/gw_cmn_variant.h"
#include "unit/execution/execution_host.h"

namespace talvik::test {

inline uint32_t stayDisarmed(Timer*, void*) { return 1; }

class ExecutorOnFake : public ActionExecutor {
 public:
  ExecutorOnFake(ConnectionSupervisor& supervisor, ActionCounterStore& counters)
      : ActionExecutor(supervisor, counters) {}

  FakeConnection* connection = nullptr;
  Timer* timer = nullptr;

 protected:
  ConnectionOperations* connectionOf(ConfigDbTask&) override { return connection; }
  GWCmnRef<Timer> timerOf(ConfigDbTask&) override { return GWCmnRef<Timer>::share(timer); }
};

// Everything one run of an action needs, without a server: the host, the
// counters, a supervisor and a timer that never fire, the executor on the
// scripted connection "FakeSource", the task Conn1 and its action of the
// given name and kind.  A test sets the action's statement, items and
// values, scripts the connection, then runs it.
struct ActionOnFake {
  ExecutionHost host;
  ActionCounterStore counters;
  ConnectionSupervisor supervisor{60000, &stayDisarmed};
  ExecutorOnFake executor{supervisor, counters};
  FakeConnection connection{u"FakeSource", DatabaseKind::Generic};
  GWCmnRef<Timer> timer = GWCmnRef<Timer>::adopt(new Timer(60000, nullptr, &stayDisarmed));
  GWCmnRef<ConfigDbTask> task = GWCmnRef<ConfigDbTask>::adopt(new ConfigDbTask());
  GWCmnRef<ConfigDbTriggerAction> action = GWCmnRef<ConfigDbTriggerAction>::adopt(new ConfigDbTriggerAction());
  std::vector<GWCmnVariant> values;

  ActionOnFake(const char16_t* actionName, int32_t kind) {
    executor.connection = &connection;
    executor.timer = timer.get();
    task->setName(u"Conn1");
    action->setConnectionName(u"Conn1");
    action->setActionName(actionName);
    action->setKind(kind);
  }
  ~ActionOnFake() { timer->close(); }
  ActionOnFake(const ActionOnFake&) = delete;
  ActionOnFake& operator=(const ActionOnFake&) = delete;

  int32_t run() { return executor.executeOneAction(5, task.get(), action.get(), values); }
};

}  // namespace talvik::test

#endif  // TALVIK_TESTS_UNIT_EXECUTION_EXECUTOR_ON_FAKE_H_
