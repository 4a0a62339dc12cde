// toolkit/timer_pool.cpp - the process-wide list of timer workers.
#include "toolkit/timer_pool.h"

#include <new>

#include "toolkit/gw_cmn_exception.h"
#include "toolkit/timer.h"
#include "toolkit/work_timer.h"

namespace talvik {

namespace {

TimerPool* gPool = nullptr;  // guarded by timerPoolLock

}  // namespace

// Made on first use rather than by load-time initialisation, so that it
// never depends on the order in which the library's files are initialised.
GWCmnSync& timerPoolLock() {
  static GWCmnSync lock;
  return lock;
}

TimerPool::TimerPool() { workers_.create(kSyncListOfPointers); }

TimerPool::~TimerPool() {
  GWCmnList view;
  view.attach(workers_);
  for (GWCmnList::Position position = view.first(); position != nullptr;) {
    delete static_cast<WorkTimer*>(view.next(position));
  }
  view.removeAll();
}

TimerPool* TimerPool::getTimerPool() {
  GWCmnSyncGuard guard(timerPoolLock());
  if (gPool == nullptr) {
    gPool = new (std::nothrow) TimerPool();
    if (gPool == nullptr) GWCmnException::throwOutOfMemory();
  }
  return gPool;
}

TimerPool* TimerPool::instance() {
  GWCmnSyncGuard guard(timerPoolLock());
  return gPool;
}

uint32_t TimerPool::workerCount() {
  GWCmnList view;
  view.attach(workers_);
  return view.count();
}

WorkTimer* TimerPool::addTimer(Timer* timer, Timer::Placement placement) {
  const bool ownWorker = placement == Timer::Placement::kOwnWorker;
  const bool handOff = placement == Timer::Placement::kHandOff;
  GWCmnList view;
  view.attach(workers_);
  for (GWCmnList::Position position = view.first(); position != nullptr && !ownWorker;) {
    WorkTimer* worker = static_cast<WorkTimer*>(view.next(position));
    if (worker != nullptr && worker->handsOff() == handOff && worker->addTimer(timer)) return worker;
  }
  WorkTimer* worker = new (std::nothrow)
      WorkTimer(ownWorker ? 1 : handOff ? WorkTimer::kHandOffCapacity : WorkTimer::kCapacity, handOff);
  if (worker == nullptr) return nullptr;
  // A worker whose thread did not start would never fire its timers; the
  // timer is better left unattached, which its owner can see.
  if (worker->startResult() == 0 || !worker->addTimer(timer) || view.add(worker) == nullptr) {
    delete worker;
    return nullptr;
  }
  return worker;
}

bool TimerPool::removeIfIdle(WorkTimer* worker) {
  TimerPool* pool = gPool;
  if (pool == nullptr) return false;
  bool lastWorker = false;
  {
    GWCmnList workers;
    workers.attach(pool->workers_);
    // Only a worker still listed is known to be alive: two closes may both
    // have seen its list empty, with a timer placed between them.
    if (workers.contains(static_cast<const void*>(worker)) == nullptr) return false;
    {
      GWCmnList timers;
      timers.attach(worker->timers());
      if (!timers.isEmpty()) return false;
    }
    workers.remove(static_cast<const void*>(worker));
    lastWorker = workers.isEmpty();
  }
  if (lastWorker) {
    delete pool;
    gPool = nullptr;
  }
  return true;
}

}  // namespace talvik
