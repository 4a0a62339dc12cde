// execution/connection_supervisor.h - the supervision of the database
// connections: one timer per connection, armed when an action finds the
// connection dead, and the reconnect that runs when it fires.
//
// Owns a list of supervised connections, each the database task that holds
// the connection (one counted reference) and the timer that watches it (one
// counted reference; the timer carries the task as its context).  A timer
// belongs to its connection, not to a data source name: two tasks that name
// the same data source have two timers, each found by its own task.
//
// The list is filled once, by superviseParsedTasks from the manager's
// constructor, and only read afterwards, so it has no lock.  Each timer has
// its own lock (the toolkit's); the connection's lock keeps a reconnect and a
// liveness test apart.
//
// Threads: superviseParsedTasks and stopAll run on the host's threads
// (OCTAddTask, OCTRemoveTask, OCTTerminate); timerFor and armReconnect on the
// firing thread; reconnect on a timer worker thread.
#ifndef TALVIK_EXECUTION_CONNECTION_SUPERVISOR_H_
#define TALVIK_EXECUTION_CONNECTION_SUPERVISOR_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/gw_cmn_ref.h"
#include "toolkit/timer.h"

namespace talvik {

class ConfigDbTask;

class ConnectionSupervisor {
 public:
  // callback is what every timer of this supervisor calls, with the task as
  // its context.
  ConnectionSupervisor(uint32_t reconnectPeriodMs, TimerCallback callback);
  // Stops and closes every timer first.
  ~ConnectionSupervisor();
  ConnectionSupervisor(const ConnectionSupervisor&) = delete;
  ConnectionSupervisor& operator=(const ConnectionSupervisor&) = delete;

  // Gives every database task the parser holds now, and that has a
  // connection, a disarmed timer of its own.  An enabled task without a
  // connection is traced and made invalid by the lookup.  A task parsed
  // later gets none.  Throws GWCmnException when memory runs out; the
  // timers made so far stay in the list.
  void superviseParsedTasks();

  // The timer that supervises the task, or null when the task has none.
  GWCmnRef<Timer> timerFor(const ConfigDbTask* task) const;
  // Arms the timer for an attempt a reconnect period from now, unless it is
  // armed already (an armed timer keeps its due time).
  void armReconnect(Timer& timer) const;

  // The handler of a fired timer: a connection found alive only disarms its
  // timer; otherwise it is connected again and its init statement run, or
  // its timer armed for the next attempt.  Always 1.
  int32_t reconnect(ConfigDbTask* task);

  // Stops and closes every timer; a callback that runs meanwhile is waited
  // for, and no timer fires afterwards.  The timers stay in the list,
  // closed.  No lock of the caller may be one a callback takes.
  void stopAll();

  // stopAll, then lets go of every timer and task.
  void releaseAll();

  uint32_t reconnectPeriodMs() const { return reconnectPeriodMs_; }
  size_t timerCount() const { return connections_.size(); }

 private:
  struct Supervised {
    GWCmnRef<ConfigDbTask> task;
    GWCmnRef<Timer> timer;
  };

  uint32_t reconnectPeriodMs_;
  TimerCallback callback_;
  // Each entry's timer is declared after its task, so it goes first: no task
  // goes before the timer that hands it to the handler.
  std::vector<Supervised> connections_;
};

}  // namespace talvik

#endif  // TALVIK_EXECUTION_CONNECTION_SUPERVISOR_H_
