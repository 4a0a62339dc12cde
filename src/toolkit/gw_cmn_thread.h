// toolkit/gw_cmn_thread.h - a thread whose body waits on its events.
//
// A thread object is created stopped, with its stop event (index 0 of its
// events).  start() runs the start routine (or run() when none was given);
// stop() signals the stop event and, unless detached, waits for the end.  A
// body that throws is restarted after 100 ms, so bodies must be re-entrant.
// A body may stop its own thread: that signals the stop event and returns 0
// without waiting.  Once detach() has returned, the thread procedure no longer
// touches the object, so the owner may delete it while the body still runs
// (a body that is run() of that object must not outlive it).
#ifndef TALVIK_TOOLKIT_GW_CMN_THREAD_H_
#define TALVIK_TOOLKIT_GW_CMN_THREAD_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "toolkit/gw_cmn_events.h"
#include "toolkit/gw_cmn_sync.h"

namespace talvik {

class GWCmnThread {
 public:
  using StartRoutine = uint32_t (*)(void* argument);

  GWCmnThread();
  virtual ~GWCmnThread();  // stops (waiting without limit) unless detached
  GWCmnThread(const GWCmnThread&) = delete;
  GWCmnThread& operator=(const GWCmnThread&) = delete;

  virtual int32_t start(StartRoutine routine = nullptr, void* argument = nullptr);
  // 0 when not started or without a stop event, when detached, when called
  // from the thread's own body, when another stop ended the thread meanwhile
  // and when a finite time-out passes; 1 after this call saw the thread end.
  virtual int32_t stop(uint32_t timeoutMs = platform::kInfinite);
  virtual int32_t detach();
  virtual uint32_t run();  // waits for the stop event; returns 0

  GWCmnEvents& events() { return events_; }
  platform::Event* stopEvent() const { return events_.at(0); }
  bool isStarted() const { return started_.load(); }
  bool isDetached() const { return detached_.load(); }
  uint32_t threadId() const { return threadId_.load(); }
  // The body's result; valid once stop() has returned 1.
  uint32_t exitCode() const { return exitCode_; }

 private:
  struct Link;
  static void threadProc(GWCmnThread* self, std::shared_ptr<Link> link);

  GWCmnEvents events_;
  std::atomic<bool> started_{false};
  std::atomic<bool> detached_{false};
  std::thread handle_;                // guarded by handleMutex_
  std::thread::id bodyThread_;        // guarded by handleMutex_; until joined
  std::shared_ptr<Link> link_;        // guarded by handleMutex_
  std::atomic<uint32_t> threadId_{0};
  StartRoutine routine_ = nullptr;
  void* argument_ = nullptr;
  GWCmnSync lock_;
  // Guards the handle.  Not lock_: start() holds lock_ while the new thread
  // starts, and no lock the thread may want is ever held around its join.
  std::mutex handleMutex_;
  // Signalled while no stop is waiting for the thread: one stop at a time
  // waits and joins (an event, since a stop's wait may have a time-out).
  platform::Event stopTurn_{false, true};
  uint32_t exitCode_ = 0;
  // Set by the thread procedure when the body has ended, so that stop() can
  // wait with a time-out (std::thread::join has none).
  platform::Event finished_{true, false};
};

}  // namespace talvik

#endif  // TALVIK_TOOLKIT_GW_CMN_THREAD_H_
