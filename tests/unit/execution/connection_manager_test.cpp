// The connection timers' callback and the making of the connection manager
// on two threads at once.
#include "execution/connection_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "config/config_db_parser.h"
#include "config/parser_instance.h"
#include "database/config_db_task.h"
#include "execution/manager_instance.h"
#include "toolkit/gw_cmn_ref.h"
#include "toolkit/timer.h"

namespace talvik {
namespace {

using namespace std::chrono_literals;

struct InPass {
  std::atomic<bool> entered{false};
  ConfigDbTask* task = nullptr;
  std::atomic<uint32_t> answer{0xFFFFFFFFu};
};

// Fires on a worker: inside the worker's pass it waits while the manager is
// being made on the test's thread, then does what a connection timer's
// callback does.
uint32_t callbackWhileTheManagerIsMade(Timer*, void* context) {
  auto* state = static_cast<InPass*>(context);
  state->entered = true;
  std::this_thread::sleep_for(300ms);  // the manager is being made meanwhile
  state->answer = connectionTimerCallback(nullptr, state->task);
  return 1;
}

// The manager is made under its singleton lock while a timer callback may
// be running on a worker.  The callback must never wait for that lock (a
// constructor that placed a timer on that worker would wait for the pass in
// turn): it answers 1, making no manager.
TEST(ConnectionTimerCallback, NeverWaitsForAManagerBeingMade) {
  ASSERT_EQ(publishedConnectionManager(), nullptr);
  // A task with a connection (not connected: the data source does not
  // exist), so that the manager makes a timer.
  getParser()->parse(u"DBR\tConn1\tODBC DSN\tdbhost:3306\tTalvikNoSuchSource\tuser\t\t;\t\tYYYY-mm-dd HH:MM:SS\tutc\tTRUE\n",
                     nullptr);
  GWCmnRef<ConfigDbTask> task = GWCmnRef<ConfigDbTask>::adopt(getParser()->findTask(u"Conn1"));
  ASSERT_TRUE(task);

  InPass state;
  state.task = task.get();
  GWCmnRef<Timer> timer = GWCmnRef<Timer>::adopt(new Timer(5, &state, &callbackWhileTheManagerIsMade));
  ASSERT_NE(timer->start(5), 0);
  while (!state.entered) std::this_thread::sleep_for(1ms);

  ConnectionManager* manager = getConnectionManager();
  GWCmnRef<Timer> supervising = GWCmnRef<Timer>::adopt(manager->findTimer(task.get()));
  EXPECT_TRUE(supervising);
  // A connection timer has a worker of its own, so the manager is made
  // without waiting for that pass; the callback in it answers 1 whether or
  // not it found the manager published.
  EXPECT_NE(supervising->worker(), timer->worker());
  while (state.answer.load() == 0xFFFFFFFFu) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(state.answer.load(), 1u);

  // Nor after the manager was released.
  supervising.reset();
  timer->close();
  releaseConnectionManager();
  EXPECT_EQ(connectionTimerCallback(nullptr, task.get()), 1u);
  EXPECT_EQ(publishedConnectionManager(), nullptr);
  task.reset();
  releaseParser();
}

}  // namespace
}  // namespace talvik
