// toolkit/gw_cmn_sync.h - the one lock of the system: recursive per thread,
// taken without a system call when free.
//
// lockCount is -1 when free, otherwise the number of threads holding or
// waiting minus one; a waiter sleeps on an auto-reset event taken from the
// event pool and is woken by the unlock that hands the lock over.
#ifndef TALVIK_TOOLKIT_GW_CMN_SYNC_H_
#define TALVIK_TOOLKIT_GW_CMN_SYNC_H_

#include <atomic>
#include <cstdint>

#include "platform/event.h"

namespace talvik {

class GWCmnSync {
 public:
  GWCmnSync();
  ~GWCmnSync();
  GWCmnSync(const GWCmnSync&) = delete;
  GWCmnSync& operator=(const GWCmnSync&) = delete;

  // 1 when taken, 0 on time-out (timeout 0 tries without waiting).
  int32_t lock(uint32_t timeoutMs = platform::kInfinite);
  // 1, or 0 when the caller does not hold the lock (nothing changes then).
  int32_t unlock();

  uint32_t ownerThread() const { return ownerThread_.load(); }
  // Whether the calling thread holds the lock; for assertions of the
  // callers that must run under it.
  bool heldByCaller() const;
  // Meaningful only to the owner (other threads would race with it).
  int32_t recursion() const { return recursion_; }
  // -1 when free, else holders' recursion levels plus waiters, minus one.
  int32_t lockCount() const { return lockCount_.load(); }

 private:
  std::atomic<int32_t> lockCount_{-1};
  platform::Event* event_;
  std::atomic<uint32_t> ownerThread_{0};
  int32_t recursion_ = 0;
};

// Holds a GWCmnSync for a scope.
class GWCmnSyncGuard {
 public:
  explicit GWCmnSyncGuard(GWCmnSync& sync) : sync_(sync) { sync_.lock(); }
  ~GWCmnSyncGuard() { sync_.unlock(); }
  GWCmnSyncGuard(const GWCmnSyncGuard&) = delete;
  GWCmnSyncGuard& operator=(const GWCmnSyncGuard&) = delete;

 private:
  GWCmnSync& sync_;
};

}  // namespace talvik

#endif  // TALVIK_TOOLKIT_GW_CMN_SYNC_H_
