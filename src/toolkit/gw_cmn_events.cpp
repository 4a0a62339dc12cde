// toolkit/gw_cmn_events.cpp - a thread's array of events.
//
// The handle array and the parallel "came from the pool" flags grow by two
// entries whenever the count is even, so a thread with its stop event and one
// wake event (the common case) costs one allocation of each.
#include "toolkit/gw_cmn_events.h"

#include <cstdlib>
#include <new>

#include "toolkit/gw_cmn_event_pool.h"

namespace talvik {

GWCmnEvents::~GWCmnEvents() {
  for (uint32_t i = 0; i < count_; ++i) {
    if (pooled_[i] != 0) {
      GWCmnEventPool::giveBack(handles_[i]);
    } else {
      delete handles_[i];
    }
  }
  std::free(handles_);
  std::free(pooled_);
  handles_ = nullptr;
  pooled_ = nullptr;
  count_ = 0;
  capacity_ = 0;
}

int32_t GWCmnEvents::add(bool manualReset, bool initiallySignalled, const char16_t* name) {
  if (count_ % 2 == 0) {
    const size_t grown = static_cast<size_t>(count_) + 2;
    void* handles = std::realloc(handles_, grown * sizeof(platform::Event*));
    if (handles == nullptr) return -1;
    handles_ = static_cast<platform::Event**>(handles);
    void* pooled = std::realloc(pooled_, grown);
    if (pooled == nullptr) return -1;
    pooled_ = static_cast<uint8_t*>(pooled);
    capacity_ = static_cast<uint32_t>(grown);
  }
  // Events have no names on this platform; a named event is simply one of
  // its own, never shared through the pool.
  const bool fromPool = !manualReset && name == nullptr;
  platform::Event* event = nullptr;
  if (fromPool) {
    event = GWCmnEventPool::take();
    if (event != nullptr && initiallySignalled) event->set();
  } else {
    event = new (std::nothrow) platform::Event(manualReset, initiallySignalled);
  }
  if (event == nullptr) return -1;
  handles_[count_] = event;
  pooled_[count_] = fromPool ? 1 : 0;
  return static_cast<int32_t>(count_++);
}

platform::Event* GWCmnEvents::at(uint32_t index) const { return index < count_ ? handles_[index] : nullptr; }

uint32_t GWCmnEvents::waitAny(uint32_t timeoutMs) const { return platform::waitForAny(handles_, count_, timeoutMs); }

}  // namespace talvik
