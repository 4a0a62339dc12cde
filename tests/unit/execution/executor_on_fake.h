// unit/execution/executor_on_fake.h - the action executor on a scripted
// connection, with a real timer whose callback does nothing.
#ifndef TALVIK_TESTS_UNIT_EXECUTION_EXECUTOR_ON_FAKE_H_
#define TALVIK_TESTS_UNIT_EXECUTION_EXECUTOR_ON_FAKE_H_

#include <cstdint>

#include "execution/action_executor.h"
#include "support/fake_statement.h"
#include "toolkit/gw_cmn_ref.h"
#include "toolkit/timer.h"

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

}  // namespace talvik::test

#endif  // TALVIK_TESTS_UNIT_EXECUTION_EXECUTOR_ON_FAKE_H_
