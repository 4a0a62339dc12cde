// toolkit/timer_pool.h - the process-wide list of timer workers.
//
// The pool is made by the first timer and deleted by the close that takes
// the last timer off the last worker; the next timer makes a new one.  Its
// pointer is guarded by timerPoolLock, which a timer holds while it is
// placed on a worker, so a pool or worker being placed into is never deleted
// by a close meanwhile.
#ifndef TALVIK_TOOLKIT_TIMER_POOL_H_
#define TALVIK_TOOLKIT_TIMER_POOL_H_

#include <cstdint>

#include "toolkit/gw_cmn_list.h"
#include "toolkit/gw_cmn_sync.h"
#include "toolkit/timer.h"

namespace talvik {

class Timer;
class WorkTimer;

// The first lock of the timers' lock order.
GWCmnSync& timerPoolLock();

class TimerPool {
 public:
  TimerPool();
  // Deletes every worker still listed.
  virtual ~TimerPool();
  TimerPool(const TimerPool&) = delete;
  TimerPool& operator=(const TimerPool&) = delete;

  // Under timerPoolLock: the pool, made when there is none.
  static TimerPool* getTimerPool();
  // The pool, or null when there is none.  For tests.
  static TimerPool* instance();

  // Places the timer on the first worker of its placement with room, or on
  // a new worker; a timer that must not share (kOwnWorker) always gets a
  // new worker of its own, which takes no other timer.  The worker, or null when none could
  // take it.  The caller holds timerPoolLock.
  WorkTimer* addTimer(Timer* timer, Timer::Placement placement = Timer::Placement::kShared);
  // A close found the worker's list empty.  Unless a timer was placed on it
  // since, or another close took it out already, the worker leaves the pool
  // (the pool is deleted with its last worker) and true is returned: the
  // caller then ends the worker.  The caller holds timerPoolLock.
  static bool removeIfIdle(WorkTimer* worker);

  uint32_t workerCount();

 private:
  GWCmnList workers_;
};

}  // namespace talvik

#endif  // TALVIK_TOOLKIT_TIMER_POOL_H_
