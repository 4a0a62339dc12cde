// platform/event.h - events with time-out waits, on the C++ standard library.
//
// An auto-reset event, once set, stays signalled until one wait consumes it;
// setting a signalled event changes nothing.  A manual-reset event stays
// signalled until reset.  waitForAny returns the lowest index among the
// signalled events and consumes (for auto-reset events) only that one.
#ifndef TALVIK_PLATFORM_EVENT_H_
#define TALVIK_PLATFORM_EVENT_H_

#include <condition_variable>
#include <cstdint>

namespace talvik::platform {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr uint32_t kWaitTimeout = 0x102u;
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;

class Event {
 public:
  explicit Event(bool manualReset = false, bool initiallySignalled = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set();
  void reset();
  bool isManualReset() const { return manualReset_; }
  // true when the event was signalled within the time-out (kInfinite: no limit).
  bool wait(uint32_t timeoutMs);

 private:
  friend uint32_t waitForAny(Event* const* events, uint32_t count, uint32_t timeoutMs);
  const bool manualReset_;
  // The rest is guarded by the process-wide event mutex.
  bool signalled_;
  uint32_t waiters_ = 0;     // threads in wait() on this event
  uint32_t anyWaiters_ = 0;  // threads in waitForAny() over this event
  std::condition_variable changed_;  // wakes the threads in wait()
};

// Index of the event that ended the wait, kWaitTimeout on time-out, or
// kWaitFailed for a null array, a null entry or count 0.
uint32_t waitForAny(Event* const* events, uint32_t count, uint32_t timeoutMs);

}  // namespace talvik::platform

#endif  // TALVIK_PLATFORM_EVENT_H_
