// platform/event.cpp - events on one process-wide mutex and condition
// variable.
//
// Waiting on several events at once is the reason for sharing: a thread in
// waitForAny must wake when any of its events is set, and one condition
// variable that every set() notifies gives that without per-event waiter
// lists.  Events are set rarely (stop requests, timer ticks), so waking all
// waiters on each set costs little.
#include "platform/event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace talvik::platform {

namespace {

struct EventState {
  std::mutex mutex;
  std::condition_variable changed;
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

// Waits on the shared condition until ready() (called with the mutex held)
// is true or the time-out passes.  Returns ready()'s last value.
template <typename Ready>
bool waitUntilReady(std::unique_lock<std::mutex>& lock, uint32_t timeoutMs, Ready ready) {
  if (timeoutMs == kInfinite) {
    state().changed.wait(lock, ready);
    return true;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  return state().changed.wait_until(lock, deadline, ready);
}

}  // namespace

Event::Event(bool manualReset, bool initiallySignalled)
    : manualReset_(manualReset), signalled_(initiallySignalled) {}

Event::~Event() = default;

void Event::set() {
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    if (signalled_) return;
    signalled_ = true;
  }
  state().changed.notify_all();
}

void Event::reset() {
  std::lock_guard<std::mutex> lock(state().mutex);
  signalled_ = false;
}

bool Event::wait(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(state().mutex);
  if (!waitUntilReady(lock, timeoutMs, [this] { return signalled_; })) return false;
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
  if (!waitUntilReady(lock, timeoutMs, anySignalled)) return kWaitTimeout;
  Event* event = events[found];
  if (!event->manualReset_) event->signalled_ = false;
  return found;
}

}  // namespace talvik::platform
