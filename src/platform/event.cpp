// platform/event.cpp - events on one process-wide mutex.
//
// Locks hand over through these events on every contended unlock, so a set
// must wake only threads that can take the signal.  A thread in wait() sleeps
// on its event's own condition variable; a thread in waitForAny, which has to
// wake when any of its events is set, sleeps on one shared condition variable
// that is notified only by events some waitForAny is watching (the timer
// workers' stop and wake events).  The one mutex keeps waitForAny's check of
// several events atomic with their sets.
#include "platform/event.h"

#include <chrono>
#include <mutex>
#include <new>

namespace talvik::platform {

namespace {

struct EventState {
  std::mutex mutex;
  std::condition_variable anyChanged;
};

// Never destroyed: events may still be set or waited on by threads that run
// while static objects are being torn down.  The state lives in static
// storage rather than on the heap, so a host that unloads the library does
// not lose a block with every load.
EventState& state() {
  alignas(EventState) static unsigned char storage[sizeof(EventState)];
  static EventState* s = new (storage) EventState;
  return *s;
}

using Clock = std::chrono::steady_clock;

// Waits on the condition until ready() (called with the mutex held) is true
// or the time-out passes.  Returns ready()'s last value.
template <typename Ready>
bool waitUntilReady(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                    uint32_t timeoutMs, Ready ready) {
  if (timeoutMs == kInfinite) {
    changed.wait(lock, ready);
    return true;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  return changed.wait_until(lock, deadline, ready);
}

}  // namespace

Event::Event(bool manualReset, bool initiallySignalled)
    : manualReset_(manualReset), signalled_(initiallySignalled) {}

Event::~Event() = default;

void Event::set() {
  // Notified with the mutex held: a woken waiter may destroy the event as
  // soon as it has the mutex back.
  std::lock_guard<std::mutex> lock(state().mutex);
  if (signalled_) return;
  signalled_ = true;
  if (waiters_ != 0) changed_.notify_all();
  if (anyWaiters_ != 0) state().anyChanged.notify_all();
}

void Event::reset() {
  std::lock_guard<std::mutex> lock(state().mutex);
  signalled_ = false;
}

bool Event::wait(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(state().mutex);
  if (!signalled_) {
    ++waiters_;
    const bool ready = waitUntilReady(changed_, lock, timeoutMs, [this] { return signalled_; });
    --waiters_;
    if (!ready) return false;
  }
  if (!manualReset_) signalled_ = false;
  return true;
}

uint32_t waitForAny(Event* const* events, uint32_t count, uint32_t timeoutMs) {
  if (!events || count == 0) return kWaitFailed;
  for (uint32_t i = 0; i < count; ++i) {
    if (!events[i]) return kWaitFailed;
  }
  uint32_t found = count;
  const auto anySignalled = [&] {
    for (uint32_t i = 0; i < count; ++i) {
      if (events[i]->signalled_) {
        found = i;
        return true;
      }
    }
    return false;
  };
  std::unique_lock<std::mutex> lock(state().mutex);
  if (!anySignalled()) {
    for (uint32_t i = 0; i < count; ++i) ++events[i]->anyWaiters_;
    const bool ready = waitUntilReady(state().anyChanged, lock, timeoutMs, anySignalled);
    for (uint32_t i = 0; i < count; ++i) --events[i]->anyWaiters_;
    if (!ready) return kWaitTimeout;
  }
  Event* event = events[found];
  if (!event->manualReset_) event->signalled_ = false;
  return found;
}

}  // namespace talvik::platform
