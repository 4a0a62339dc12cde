// toolkit/timer.h - a one-shot timer served by a shared worker thread.
//
// A timer is made disarmed and placed on a worker (WorkTimer, at most ten
// timers each, kept by the TimerPool).  start() arms it; when its period has
// passed the worker disarms it and calls its callback with its context, on
// the worker's thread.  A callback that answers 0 leaves the timer due, so it
// is called again on the worker's next pass; any other answer leaves it
// disarmed until somebody starts it again.  close() takes the timer off its
// worker for good: from then on start, stop and isRunning do nothing, and the
// worker ends with its last timer.
//
// Time: a period counts from the system time of its start (the timer's start
// time, a FILETIME), as read from the timer clock; a clock that is set back
// makes the difference huge, so the timer is due at once.  Each start also
// notes its due time on the monotonic clock, and the timer is due when either
// clock says so: a clock set back by less than the time already waited can
// therefore never make a timer fire later than its due time.
//
// Locks: every field the worker and the callers share is read and written
// under the timer's lock; the worker holds it while it looks at a timer but
// never while it calls the callback.  A callback may start, stop or ask any
// timer, its own included.  Lock order (shared with work_timer.h and
// timer_pool.h): timerPoolLock, the pool's worker list, a worker's timer
// list, a timer.
#ifndef TALVIK_TOOLKIT_TIMER_H_
#define TALVIK_TOOLKIT_TIMER_H_

#include <chrono>
#include <cstdint>
#include <thread>

#include "toolkit/gw_cmn_object.h"
#include "toolkit/gw_cmn_sync.h"

namespace talvik {

class Timer;
class WorkTimer;

// Called on the worker's thread with the timer and its context.  0 keeps
// the timer due (it fires again on the next pass); anything else leaves it
// disarmed.
using TimerCallback = uint32_t (*)(Timer* timer, void* context);

// The system time, as a FILETIME, that timers count their periods from.
using TimerClock = uint64_t (*)();

class Timer : public GWCmnObject {
 public:
  static constexpr uint32_t kMinimumPeriodMs = 5;

  // How a timer is placed on the workers.
  enum class Placement {
    kShared,     // on a worker with room, beside up to nine other timers
    kOwnWorker,  // on a worker of its own: a callback that blocks (a connect
                 // that waits for its time-out) delays no other timer
    kHandOff,    // on a worker shared by up to kHandOffCapacity such timers,
                 // whose callbacks each run on a thread of their own that
                 // lives for that one call: a callback that blocks delays
                 // no other timer, and a timer costs a thread only while
                 // its callback runs
  };

  // Disarmed; attached to a worker unless no worker could take it, in which
  // case every operation below does nothing and answers 0.
  Timer(uint32_t periodMs, void* context, TimerCallback callback, Placement placement = Placement::kShared);
  ~Timer() override;

  // Arms the timer with the period (at least kMinimumPeriodMs) from now and
  // wakes its worker.  A timer that is already armed starts its period
  // again.  Non-zero when armed.
  int32_t start(uint32_t periodMs);
  // Disarms the timer and wakes its worker.
  void stop();
  int32_t isRunning();
  // Disarms the timer and takes it off its worker (and, for kHandOff, waits
  // for a callback that runs on its own thread); a worker left without
  // timers ends (its thread is waited for, unless close runs on that very
  // thread), and the pool ends with its last worker.  Waits while the
  // worker is in a pass over its timers, so once close has returned the
  // callback of this timer is not running and never runs again.  A
  // callback may close timers of its own worker; closing the last timer of
  // another worker would take the pool's lock inside a pass, against the
  // lock order.
  void close();

  // The worker's look at the timer: fires it when it is due.  Returns how
  // long (milliseconds, rounded up) until the timer is due, 0 when a
  // callback asked to be called again, or platform::kInfinite when the
  // timer is disarmed.  Called by the worker only, with its timer list
  // locked.
  uint32_t check();

  int32_t isAttached();
  uint32_t periodMs();
  void* context() const { return context_; }
  // The worker the timer sits on, or null once closed.  For tests.
  WorkTimer* worker();

  // Replaces the clock of every timer (null: the system time again).  For
  // tests, which set a clock back without touching the system's.
  static void setClock(TimerClock clock);
  static uint64_t now();

 private:
  using SteadyTime = std::chrono::steady_clock::time_point;

  // Caller holds lock_.
  void arm(uint32_t periodMs);
  void wakeWorker();
  // The callback on the hand-off thread, then what its answer asks for.
  void runHandedOff(uint32_t generation);
  // Joins (or, on that very thread, detaches) a hand-off thread.
  static void finish(std::thread thread);

  GWCmnSync lock_;
  WorkTimer* worker_ = nullptr;
  void* const context_;
  int32_t running_ = 0;
  int32_t attached_ = 0;
  const TimerCallback callback_;
  uint64_t startTime_ = 0;  // FILETIME of the start of the current period
  uint32_t periodMs_ = kMinimumPeriodMs;
  SteadyTime due_{};  // the same due time on the monotonic clock
  // Raised by every start, stop and close, so that a firing whose callback
  // answered 0 arms the timer again only when nobody changed it meanwhile.
  uint32_t generation_ = 0;
  const bool handOff_;
  // kHandOff: a callback runs on attempt_ (cleared by the thread at its
  // end, under lock_).
  bool firing_ = false;
  std::thread attempt_;
};

}  // namespace talvik

#endif  // TALVIK_TOOLKIT_TIMER_H_
