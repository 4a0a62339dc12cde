// toolkit/work_timer.cpp - the worker thread of up to ten timers.
#include "toolkit/work_timer.h"

#include <algorithm>

#include "platform/event.h"
#include "toolkit/timer.h"
#include "toolkit/timer_pool.h"

namespace talvik {

namespace {

std::atomic<bool> gPollEveryMillisecond{false};

constexpr uint32_t kStopEvent = 0;

}  // namespace

void WorkTimer::setPollEveryMillisecond(bool on) { gPollEveryMillisecond.store(on); }

bool WorkTimer::pollsEveryMillisecond() { return gPollEveryMillisecond.load(); }

WorkTimer::WorkTimer(uint32_t capacity, bool handsOff) : capacity_(capacity), handsOff_(handsOff) {
  timers_.create(kSyncBlockListOfObjects);
  wakeEvent_ = events().add(false, false, nullptr);
  startResult_ = start();
}

WorkTimer::~WorkTimer() {
  // A retired worker deletes itself on its own thread, detached first.
  if (!isDetached()) stop(platform::kInfinite);
}

bool WorkTimer::wake() {
  platform::Event* event = wakeEvent_ >= 0 ? events().at(static_cast<uint32_t>(wakeEvent_)) : nullptr;
  if (event == nullptr) return false;
  event->set();
  return true;
}

bool WorkTimer::addTimer(Timer* timer) {
  GWCmnList view;
  view.attach(timers_);
  if (view.count() >= capacity_) return false;
  return view.add(static_cast<GWCmnObject*>(timer)) != nullptr;
}

void WorkTimer::retire() { retired_.store(true); }

uint32_t WorkTimer::run() {
  for (;;) {
    uint32_t timeout = processTimers();
    if (retired_.load()) {
      // Only tried: a close on another thread may hold the pool's lock while
      // it deletes this very worker, waiting for its thread, and then the
      // stop event ends the wait below.
      if (timerPoolLock().lock(0) == 1) {
        const bool left = TimerPool::removeIfIdle(this);
        timerPoolLock().unlock();
        if (left) {
          // Nothing refers to the worker any more.  Detached, the thread
          // procedure no longer touches the object once this body returns.
          detach();
          delete this;
          return 0;
        }
        // A timer was placed on the worker meanwhile, or another close
        // took it out of the pool and is ending it: serve on.
        retired_.store(false);
      } else {
        timeout = std::min<uint32_t>(timeout, 1);
      }
    }
    if (events().waitAny(timeout) == kStopEvent) return 0;
  }
}

uint32_t WorkTimer::processTimers() {
  GWCmnList view;
  view.attach(timers_);
  if (!view.hasList()) return platform::kInfinite;
  // The first access locks the list for the whole pass; every add and
  // remove sets the mark, and a pass that sees it set starts over.
  view.setChangeMark(false);
  uint32_t timeout = platform::kInfinite;
  GWCmnList::Position position = view.first();
  while (position != nullptr) {
    if (view.testChangeMark()) return 0;
    void* value = view.next(position);
    if (value == nullptr) return 0;
    Timer* timer = static_cast<Timer*>(static_cast<GWCmnObject*>(value));
    // The callback may close the timer and drop the list's reference.
    timer->addRef();
    timeout = std::min(timeout, timer->check());
    timer->release();
  }
  if (view.testChangeMark()) return 0;
  if (gPollEveryMillisecond.load()) return std::min<uint32_t>(timeout, 1);
  return timeout;
}

}  // namespace talvik
