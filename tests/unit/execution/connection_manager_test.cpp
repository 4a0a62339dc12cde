// The connection timers' callback and the making of the connection manager
// on two threads at once.
#include "execution/connection_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string_view>
#include <thread>

#include "config/config_db_parser.h"
#include "config/parser_instance.h"
#include "database/config_db_task.h"
#include "execution/manager_instance.h"
#include "hostlink/host_interface.h"
#include "hostlink/published_texts.h"
#include "toolkit/gw_cmn_ref.h"
#include "support/wait_until.h"
#include "toolkit/timer.h"

namespace talvik {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kNoAnswer = 0xFFFFFFFFu;

// Each wait below ends within microseconds of the other thread's step; 10 s
// is a step that never comes (the callback waiting for the singleton lock
// that the manager's making holds).
constexpr std::chrono::milliseconds kStepBound{10000};

struct InPass {
  std::atomic<bool> entered{false};
  std::atomic<bool> making{false};  // the manager's constructor has begun
  ConfigDbTask* task = nullptr;
  std::atomic<uint32_t> answer{kNoAnswer};
};
InPass* gState = nullptr;

// Fires on a worker: inside the worker's pass it waits until the manager is
// being made on the test's thread, then does what a connection timer's
// callback does.
uint32_t callbackWhileTheManagerIsMade(Timer*, void* context) {
  auto* state = static_cast<InPass*>(context);
  state->entered = true;
  if (test::waitUntil([&] { return state->making.load(); }, kStepBound)) {
    state->answer = connectionTimerCallback(nullptr, state->task);
  }
  return 1;
}

// The host's trace: the constructor's first line holds the constructor
// (and with it the singleton lock) until the callback has answered.
void OCT_CALL holdTheMaking(uint32_t, uint32_t, const OctChar* text) {
  if (gState == nullptr || std::u16string_view(text) != published::kTraceManagerTimerCreated.view16()) return;
  gState->making = true;
  test::waitUntil([] { return gState->answer.load() != kNoAnswer; }, kStepBound);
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
  gState = &state;
  HostCallbacks callbacks{};
  callbacks.trace = &holdTheMaking;
  copyHostCallbacks(&callbacks);
  GWCmnRef<Timer> timer = GWCmnRef<Timer>::adopt(new Timer(5, &state, &callbackWhileTheManagerIsMade));
  ASSERT_NE(timer->start(5), 0);
  ASSERT_TRUE(test::waitUntil([&] { return state.entered.load(); }, kStepBound));

  ConnectionManager* manager = getConnectionManager();
  GWCmnRef<Timer> supervising = GWCmnRef<Timer>::adopt(manager->findTimer(task.get()));
  EXPECT_TRUE(supervising);
  // A connection timer has a worker of its own, so the manager is made
  // without waiting for that pass; the callback in it answers 1 whether or
  // not it found the manager published.
  EXPECT_NE(supervising->worker(), timer->worker());
  // Answered while the manager was being made (the trace held it until
  // then), without waiting for the manager.
  EXPECT_EQ(state.answer.load(), 1u);
  clearHostCallbacks();
  gState = nullptr;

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
