// execution/connection_supervisor.h - the supervision of the database
// connections: one timer per connection, armed when an action finds the
// connection dead, and the reconnect that runs when it fires.
//
// Owns a list of supervised connections, each the database task that holds
// the connection (one counted reference) and the timer that watches it (one
// counted reference; the timer carries the task as its context).  A timer
// belongs to its connection, not to a data source name: two tasks that name
// the same data source have two timers, each found by its own task.  Every
// timer's attempt runs on a thread of its own while it runs, so a connect
// that waits for its time-out holds up no other connection's attempts,
// and idle timers share their workers.
//
// The list grows whenever the parser holds a task it does not supervise yet
// (superviseParsedTasks, after every OCTAddTask), loses the tasks the
// parser replaced, and keeps the entries whose supervision a removal ended,
// with their timers closed.  lock_ guards the list only: it is never held
// while a timer is made, stopped or closed (a close waits for a running
// callback, which looks its timer up under lock_), nor while a connection
// connects.  Each timer has its own lock (the toolkit's); the connection's
// lock keeps a reconnect and a liveness test apart.
//
// Threads: superviseParsedTasks, endSupervision and stopAll run on the
// host's threads (OCTAddTask, OCTRemoveTask, OCTTerminate); timerFor and
// armReconnect on the firing thread; reconnect on the timer's worker thread.
#ifndef TALVIK_EXECUTION_CONNECTION_SUPERVISOR_H_
#define TALVIK_EXECUTION_CONNECTION_SUPERVISOR_H_

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "toolkit/gw_cmn_ref.h"
#include "toolkit/gw_cmn_sync.h"
#include "toolkit/timer.h"

namespace talvik {

class ConfigDbTask;

class ConnectionSupervisor {
 public:
  // How long a reconnect attempt waits in line for its connection's turn
  // before it gives the attempt up until the next period: long beside the
  // short turns of firings that find the link dead, short beside the
  // reconnect period.
  static constexpr std::chrono::milliseconds kReconnectTurnWait{1000};
  // How soon an attempt whose turn did not come is tried again.
  static constexpr uint32_t kReconnectTurnRetryMs = 100;

  // callback is what every timer of this supervisor calls, with the task as
  // its context.
  ConnectionSupervisor(uint32_t reconnectPeriodMs, TimerCallback callback);
  // Stops and closes every timer first.
  ~ConnectionSupervisor();
  ConnectionSupervisor(const ConnectionSupervisor&) = delete;
  ConnectionSupervisor& operator=(const ConnectionSupervisor&) = delete;

  // Brings the list in step with the parser's tasks: every task that has a
  // connection and no timer gets a disarmed timer of its own (an enabled
  // task without a connection is traced and made invalid by the lookup);
  // a task the parser no longer holds (a later line of the same task
  // replaced it) has its timer closed and its connection disconnected.
  // Throws GWCmnException or std::bad_alloc when memory runs out; the
  // timers made so far stay in the list.
  void superviseParsedTasks();

  // The timer that supervises the task, or null when the task has none.
  GWCmnRef<Timer> timerFor(const ConfigDbTask* task) const;
  // Arms the timer for an attempt a reconnect period from now, unless it is
  // armed already (an armed timer keeps its due time).
  void armReconnect(Timer& timer) const;

  // The handler of a fired timer: a connection found alive only disarms its
  // timer; otherwise it is connected again and its init statement run, or
  // its timer armed for the next attempt.  Each outcome is published to the
  // host as the connection's status.  Always 1.
  int32_t reconnect(ConfigDbTask* task);

  // Ends the supervision of the connections that the tasks of the given
  // handles declared, except those keep() answers true for: their timers
  // are stopped and closed (waiting for an attempt that runs) and the
  // connections are handed to disconnect, once all timers are closed.  The
  // entries stay, so that an action on such a connection finds it dead and
  // arms nothing.  Takes no lock the caller may hold across firings.
  void endSupervision(const std::vector<uint32_t>& taskHandles, const std::function<bool(ConfigDbTask&)>& keep,
                      const std::function<void(ConfigDbTask&)>& disconnect);

  // Stops and closes every timer; a callback that runs meanwhile is waited
  // for, and no timer fires afterwards.  The timers stay in the list,
  // closed.  No lock of the caller may be one a callback takes.
  void stopAll();
  // stopAll, then lets go of every timer and task.
  void releaseAll();

  uint32_t reconnectPeriodMs() const { return reconnectPeriodMs_; }
  size_t timerCount() const;

 private:
  struct Supervised {
    GWCmnRef<ConfigDbTask> task;
    GWCmnRef<Timer> timer;
  };

  // Stops and closes the timers of the entries and lets go of them; the
  // caller holds no lock.
  static void closeAll(std::vector<Supervised>& entries);

  uint32_t reconnectPeriodMs_;
  TimerCallback callback_;
  mutable GWCmnSync lock_;
  // Each entry's timer is declared after its task, so it goes first: no task
  // goes before the timer that hands it to the handler.
  std::vector<Supervised> connections_;
  // Each entry's timer by its task, for the lookup of every firing, which a
  // scan of the list would make cost time in the number of connections.
  // Kept in step with connections_ under lock_; the list holds the
  // references.
  std::unordered_map<const ConfigDbTask*, Timer*> timerByTask_;
  // The parsed tasks found without a connection (traced once, when found),
  // held while the parser holds them.  Guarded by lock_.
  std::vector<GWCmnRef<ConfigDbTask>> withoutConnection_;
};

}  // namespace talvik

#endif  // TALVIK_EXECUTION_CONNECTION_SUPERVISOR_H_
