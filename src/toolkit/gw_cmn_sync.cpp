// toolkit/gw_cmn_sync.cpp - the recursive lock.
//
// lockCount counts the threads that hold or wait for the lock, minus one, so
// a free lock (-1) is taken by one atomic increment and no system call.  A
// thread that finds the lock taken by another sleeps on the lock's auto-reset
// event; the unlock that sees somebody counted after itself signals the event
// once, and exactly one sleeper wakes as the new owner.  Between that signal
// and the wake-up the lock belongs to nobody but cannot be taken either,
// because lockCount is not -1: the lock is "in transit" to a waiter.
//
// ownerThread is atomic because other threads read it to learn that they are
// not the owner; recursion is touched only by the owner, and the hand-over
// through lockCount (sequentially consistent) or through the event orders
// one owner's writes before the next owner's reads.
#include "toolkit/gw_cmn_sync.h"

#include "platform/thread.h"
#include "toolkit/gw_cmn_event_pool.h"
#include "toolkit/gw_cmn_exception.h"

namespace talvik {

GWCmnSync::GWCmnSync() : event_(GWCmnEventPool::take()) {
  if (event_ == nullptr) GWCmnException::throwOutOfMemory();
}

GWCmnSync::~GWCmnSync() {
  GWCmnEventPool::giveBack(event_);
  event_ = nullptr;
}

int32_t GWCmnSync::lock(uint32_t timeoutMs) {
  const uint32_t me = platform::currentThreadId();
  if (lockCount_.fetch_add(1) == -1) {
    ownerThread_.store(me);
    recursion_ = 1;
    return 1;
  }
  if (ownerThread_.load() == me) {
    // The count stays raised; the matching unlock lowers it again.
    ++recursion_;
    return 1;
  }
  if (event_->wait(timeoutMs)) {
    ownerThread_.store(me);
    recursion_ = 1;
    return 1;
  }
  // Timed out.  Leaving is only safe while somebody else
  // is still counted: when this thread is the last one counted, the owner has
  // already left, has seen this thread waiting and is signalling the event
  // for it.  Leaving then would strand that signal, and the next waiter would
  // take it as a hand-over while a later owner holds the lock.  So the thread
  // takes the hand-over instead; the signal is certain and comes at once.
  int32_t count = lockCount_.load();
  for (;;) {
    if (count == 0) {
      event_->wait(platform::kInfinite);
      ownerThread_.store(me);
      recursion_ = 1;
      return 1;
    }
    if (lockCount_.compare_exchange_weak(count, count - 1)) return 0;
  }
}

bool GWCmnSync::heldByCaller() const {
  return ownerThread_.load() == platform::currentThreadId() && lockCount_.load() >= 0;
}

int32_t GWCmnSync::unlock() {
  if (ownerThread_.load() != platform::currentThreadId() || recursion_ <= 0) return 0;
  if (--recursion_ > 0) {
    lockCount_.fetch_sub(1);
    return 1;
  }
  ownerThread_.store(0);
  if (lockCount_.fetch_sub(1) - 1 >= 0) event_->set();
  return 1;
}

}  // namespace talvik
