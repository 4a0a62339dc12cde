// toolkit/gw_cmn_thread.cpp - threads whose bodies wait on their events.
#include "toolkit/gw_cmn_thread.h"

#include <new>
#include <system_error>

#include "platform/thread.h"
#include "toolkit/gw_cmn_trace.h"

namespace talvik {

// What the thread procedure shares with its object.  It lives as long as the
// longer of the two, since a detached thread may outlive its object.
struct GWCmnThread::Link {
  std::atomic<uint32_t> threadId{0};  // published by the new thread
  std::atomic<bool> released{false};  // start() has stored the handle
  std::mutex mutex;
  bool detached = false;  // guarded by mutex
};

GWCmnThread::GWCmnThread() {
  // Index 0: the stop event, auto-reset, so one signal ends one wait.  When
  // it cannot be made the thread can never be started.
  events_.add(false, false, nullptr);
}

GWCmnThread::~GWCmnThread() {
  if (!detached_.load()) stop(platform::kInfinite);
  // A stop on another thread may have ended the thread just now and still
  // be leaving; it gives its turn back last.
  stopTurn_.wait(platform::kInfinite);
}

int32_t GWCmnThread::start(StartRoutine routine, void* argument) {
  GWCmnSyncGuard guard(lock_);
  platform::Event* stopEvent = this->stopEvent();
  if (started_.load() || stopEvent == nullptr) return 0;
  routine_ = routine;
  argument_ = argument;
  finished_.reset();
  // A stop that came after the last body had ended left its signal there;
  // the new body would take it for a stop of its own.
  stopEvent->reset();
  threadId_.store(0);
  std::shared_ptr<Link> link;
  std::thread handle;
  try {
    link = std::make_shared<Link>();
    handle = std::thread(&GWCmnThread::threadProc, this, link);
  } catch (const std::system_error&) {
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // The new thread publishes its kernel id and then waits until it is
  // released here, so the id and handle are known when start returns and
  // the body starts only after that.
  link->threadId.wait(0);
  threadId_.store(link->threadId.load());
  {
    std::lock_guard<std::mutex> handleGuard(handleMutex_);
    bodyThread_ = handle.get_id();
    handle_ = std::move(handle);
    link_ = link;
  }
  started_.store(true);
  link->released.store(true);
  link->released.notify_all();
  return 1;
}

int32_t GWCmnThread::stop(uint32_t timeoutMs) {
  platform::Event* stopEvent = this->stopEvent();
  if (!started_.load() || stopEvent == nullptr) return 0;
  bool fromBody = false;
  {
    std::lock_guard<std::mutex> handleGuard(handleMutex_);
    fromBody = bodyThread_ == std::this_thread::get_id();
  }
  if (fromBody) {
    // A thread cannot wait for its own end.
    stopEvent->set();
    return 0;
  }
  if (!stopTurn_.wait(timeoutMs)) return 0;
  struct TurnGuard {
    platform::Event& turn;
    ~TurnGuard() { turn.set(); }
  } turnGuard{stopTurn_};
  if (!started_.load()) return 0;  // another stop ended it meanwhile
  stopEvent->set();
  if (detached_.load()) return 0;
  // A finite time-out that expires is reported, and the thread left running:
  // ending a thread forcibly could leave any lock it holds taken for ever.
  if (timeoutMs != platform::kInfinite && !finished_.wait(timeoutMs)) return 0;
  std::thread handle;
  {
    std::lock_guard<std::mutex> handleGuard(handleMutex_);
    if (detached_.load() || !handle_.joinable()) return 0;  // the body detached itself
    handle = std::move(handle_);
    link_.reset();
  }
  handle.join();
  {
    std::lock_guard<std::mutex> handleGuard(handleMutex_);
    bodyThread_ = std::thread::id();
  }
  threadId_.store(0);
  started_.store(false);
  return 1;
}

int32_t GWCmnThread::detach() {
  std::lock_guard<std::mutex> handleGuard(handleMutex_);
  // Not joinable while started: a stop is joining it.
  if (!started_.load() || detached_.load() || !handle_.joinable()) return 0;
  {
    // Waits for a thread procedure that is just recording its end.
    std::lock_guard<std::mutex> linkGuard(link_->mutex);
    link_->detached = true;
  }
  detached_.store(true);
  link_.reset();
  handle_.detach();
  return 1;
}

uint32_t GWCmnThread::run() {
  platform::Event* stopEvent = this->stopEvent();
  if (stopEvent != nullptr) stopEvent->wait(platform::kInfinite);
  return 0;
}

void GWCmnThread::threadProc(GWCmnThread* self, std::shared_ptr<Link> link) {
  // Read while start() is still waiting below; after start() the object is
  // touched only through the body and, unless detached, to record the end.
  const StartRoutine routine = self->routine_;
  void* const argument = self->argument_;
  link->threadId.store(platform::currentThreadId());
  link->threadId.notify_all();
  link->released.wait(false);

  uint32_t exitCode = 0;
  for (;;) {
    try {
      exitCode = routine != nullptr ? routine(argument) : self->run();
      break;
    } catch (...) {
      // A body is written to be re-entered: report, pause, run it again.
      toolkitTrace(kTraceError, kTraceGroupServer, u"THREAD", u"EXCEPTION in thread");
      platform::sleepMs(100);
    }
  }
  std::lock_guard<std::mutex> linkGuard(link->mutex);
  if (link->detached) return;  // the object may be gone
  self->exitCode_ = exitCode;
  self->finished_.set();
}

}  // namespace talvik
