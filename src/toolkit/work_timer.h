// toolkit/work_timer.h - the worker thread that serves up to ten timers, or
// one timer that must never wait behind another's callback.
//
// The thread passes over its timers, firing those that are due, and then
// sleeps on its two events (0 stop, 1 wake) until the earliest armed timer
// is due; with no armed timer it sleeps until woken.  start and stop of a
// timer set the wake event, so a pass follows every change.  A pass holds
// the timer list's lock from its first entry to its end, callbacks
// included; a timer added or removed meanwhile (by a callback) ends the
// pass, and the next one starts at once.
//
// The one-millisecond mode passes at least once a millisecond whether a
// timer is armed or not, as a worker whose waits cannot sleep longer would;
// it is kept to measure what the sleeping costs less.
#ifndef TALVIK_TOOLKIT_WORK_TIMER_H_
#define TALVIK_TOOLKIT_WORK_TIMER_H_

#include <atomic>
#include <cstdint>

#include "toolkit/gw_cmn_list.h"
#include "toolkit/gw_cmn_thread.h"

namespace talvik {

class Timer;

class WorkTimer : public GWCmnThread {
 public:
  static constexpr uint32_t kCapacity = 10;
  // Timers whose callbacks run on threads of their own (Timer::kHandOff):
  // the worker only looks at them, so one serves many.
  static constexpr uint32_t kHandOffCapacity = 128;

  // Makes the timer list and the wake event and starts the thread.  A
  // worker serves up to capacity timers, either only hand-off timers or
  // none.
  explicit WorkTimer(uint32_t capacity = kCapacity, bool handsOff = false);
  // Stops the thread, waiting for it, and releases the timers still listed.
  ~WorkTimer() override;

  uint32_t run() override;
  // One pass over the timers; returns the time-out of the wait that follows.
  uint32_t processTimers();

  // Adds the timer when fewer than the capacity are listed.  true when
  // added.
  bool addTimer(Timer* timer);
  // The synchronised list of counted timers.
  GWCmnList& timers() { return timers_; }
  // Sets the wake event; false when there is none.
  bool wake();
  int32_t startResult() const { return startResult_; }
  bool handsOff() const { return handsOff_; }

  // For a worker whose last timer was closed on the worker's own thread,
  // which can neither wait for itself nor take the pool's lock inside its
  // pass: after the pass the thread takes the worker out of the pool and
  // deletes it, unless a timer was placed on it meanwhile (then it serves
  // on) or a close on another thread is already deleting it.
  void retire();

  // The one-millisecond mode of every worker (off: idle workers sleep).
  static void setPollEveryMillisecond(bool on);
  static bool pollsEveryMillisecond();

 private:
  const uint32_t capacity_;
  const bool handsOff_;
  int32_t startResult_ = 0;
  int32_t wakeEvent_ = -1;
  GWCmnList timers_;
  std::atomic<bool> retired_{false};
};

}  // namespace talvik

#endif  // TALVIK_TOOLKIT_WORK_TIMER_H_
