// toolkit/timer.cpp - one-shot timers on shared worker threads.
#include "toolkit/timer.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

#include "platform/event.h"
#include "platform/thread.h"
#include "platform/time.h"
#include "toolkit/timer_pool.h"
#include "toolkit/work_timer.h"

namespace talvik {

namespace {

constexpr uint64_t kTicksPerMs = 10000;  // FILETIME ticks are 100 ns

std::atomic<TimerClock> gClock{nullptr};

uint32_t atLeastMinimum(uint32_t periodMs) { return std::max(periodMs, Timer::kMinimumPeriodMs); }

// A wait in whole milliseconds, rounded up so that the worker never wakes
// just before a due time and passes in vain; never the infinite time-out.
uint32_t waitMs(uint64_t milliseconds) {
  return static_cast<uint32_t>(std::clamp<uint64_t>(milliseconds, 1, platform::kInfinite - 1));
}

}  // namespace

void Timer::setClock(TimerClock clock) { gClock.store(clock); }

uint64_t Timer::now() {
  const TimerClock clock = gClock.load();
  return clock != nullptr ? clock() : platform::getSystemTimeAsFileTime();
}

Timer::Timer(uint32_t periodMs, void* context, TimerCallback callback, Placement placement)
    : GWCmnObject(kObjectTypeOther),
      context_(context),
      callback_(callback),
      handOff_(placement == Placement::kHandOff) {
  periodMs_ = atLeastMinimum(periodMs);
  startTime_ = now();
  // Placed under the pool's lock, so that no close can delete the pool or
  // the chosen worker between the choice and the add.
  GWCmnSyncGuard poolGuard(timerPoolLock());
  WorkTimer* worker = TimerPool::getTimerPool()->addTimer(this, placement);
  GWCmnSyncGuard guard(lock_);
  worker_ = worker;
  attached_ = worker != nullptr ? 1 : 0;
}

Timer::~Timer() { finish(std::move(attempt_)); }

void Timer::finish(std::thread thread) {
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    // The hand-off thread itself let go of the last reference: it ends
    // right after this.
    thread.detach();
  } else {
    thread.join();
  }
}

void Timer::runHandedOff(uint32_t generation) {
  const uint32_t answer = callback_ != nullptr ? callback_(this, context_) : 1;
  {
    GWCmnSyncGuard guard(lock_);
    firing_ = false;
    if (answer == 0 && attached_ != 0 && generation_ == generation) {
      // Due again at once, as a callback that answers 0 on the worker is.
      running_ = 1;
      startTime_ = now() - static_cast<uint64_t>(periodMs_) * kTicksPerMs;
      due_ = std::chrono::steady_clock::now();
      worker_->wake();
    } else if (attached_ != 0 && running_ != 0) {
      // Armed by the callback: the worker passed it over while it ran.
      worker_->wake();
    }
  }
  release();
}

void Timer::arm(uint32_t periodMs) {
  running_ = 1;
  periodMs_ = atLeastMinimum(periodMs);
  startTime_ = now();
  due_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(periodMs_);
  ++generation_;
}

int32_t Timer::start(uint32_t periodMs) {
  GWCmnSyncGuard guard(lock_);
  if (attached_ == 0) return 0;
  arm(periodMs);
  if (!worker_->wake()) {
    running_ = 0;
    return 0;
  }
  return 1;
}

void Timer::stop() {
  GWCmnSyncGuard guard(lock_);
  if (attached_ == 0) return;
  running_ = 0;
  ++generation_;
  worker_->wake();
}

int32_t Timer::isRunning() {
  GWCmnSyncGuard guard(lock_);
  return attached_ != 0 ? running_ : 0;
}

int32_t Timer::isAttached() {
  GWCmnSyncGuard guard(lock_);
  return attached_;
}

uint32_t Timer::periodMs() {
  GWCmnSyncGuard guard(lock_);
  return periodMs_;
}

WorkTimer* Timer::worker() {
  GWCmnSyncGuard guard(lock_);
  return worker_;
}

void Timer::close() {
  WorkTimer* worker = nullptr;
  {
    GWCmnSyncGuard guard(lock_);
    if (attached_ == 0) return;
    // The worker's list holds a reference that the removal below drops; the
    // timer must outlive this call even when that was the last one.
    addRef();
    running_ = 0;
    attached_ = 0;
    ++generation_;
    worker = worker_;
    worker_ = nullptr;
  }
  // The worker stays while this timer is on its list, so the pointer is
  // good until the removal.  The list's lock waits for a pass that is under
  // way, and with it for this timer's callback.
  bool workerIdle = false;
  {
    GWCmnList timers;
    timers.attach(worker->timers());
    timers.remove(static_cast<GWCmnObject*>(this));
    workerIdle = timers.isEmpty();
  }
  std::thread attempt;
  {
    GWCmnSyncGuard guard(lock_);
    attempt = std::move(attempt_);
  }
  // Once it has returned, no callback of this timer runs.
  finish(std::move(attempt));
  if (workerIdle) {
    if (worker->threadId() == platform::currentThreadId()) {
      // A callback closing the last timer of its own worker: the thread
      // cannot wait for its own end, and it holds its list's lock, which
      // must not be held while the pool's lock is taken.  The worker leaves
      // the pool by itself once the pass is over.
      worker->retire();
    } else {
      GWCmnSyncGuard poolGuard(timerPoolLock());
      if (TimerPool::removeIfIdle(worker)) delete worker;
    }
  }
  release();
}

uint32_t Timer::check() {
  uint32_t generation = 0;
  {
    GWCmnSyncGuard guard(lock_);
    if (attached_ == 0 || running_ == 0) return platform::kInfinite;
    // Unsigned: a clock set back before the start gives a huge difference,
    // and the timer is due.  All 64 bits are compared, since the low 32
    // bits of such a difference may well be below the period.
    const uint64_t elapsed = now() - startTime_;
    const uint64_t period = static_cast<uint64_t>(periodMs_) * kTicksPerMs;
    const auto steadyNow = std::chrono::steady_clock::now();
    if (elapsed < period && steadyNow < due_) {
      const uint64_t bySystemClock = (period - elapsed + kTicksPerMs - 1) / kTicksPerMs;
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(due_ - steadyNow).count();
      const uint64_t bySteadyClock = (static_cast<uint64_t>(left) + 999999) / 1000000;
      return waitMs(std::min(bySystemClock, bySteadyClock));
    }
    if (handOff_) {
      // A callback still on its thread: looked at again shortly.
      if (firing_) return 10;
      running_ = 0;
      firing_ = true;
      std::thread previous = std::move(attempt_);
      // The last attempt has ended (firing_ was cleared): the join only
      // collects its thread.
      if (previous.joinable()) previous.join();
      addRef();  // for the thread, which releases it at its end
      const uint32_t handedGeneration = generation_;
      try {
        attempt_ = std::thread([this, handedGeneration] { runHandedOff(handedGeneration); });
        return platform::kInfinite;
      } catch (const std::system_error&) {
        // No thread to be had: the callback runs here, as on any worker.
        firing_ = false;
        release();
      }
    }
    running_ = 0;
    generation = generation_;
  }
  // Without the lock: the callback may take this timer's lock, and a close
  // on another thread must be able to mark the timer closed meanwhile.
  const uint32_t answer = callback_ != nullptr ? callback_(this, context_) : 1;
  if (answer != 0) return platform::kInfinite;
  GWCmnSyncGuard guard(lock_);
  // Due again for the next pass, unless a start, stop or close came while
  // the callback ran: that word is the later one.
  if (attached_ == 0 || generation_ != generation) return platform::kInfinite;
  running_ = 1;
  return 1;
}

}  // namespace talvik
