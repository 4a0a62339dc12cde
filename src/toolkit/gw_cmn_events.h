// toolkit/gw_cmn_events.h - an array of events owned by a thread.  Index 0
// of a thread's events is its stop event, so that a wait on all of them
// reports a stop as index 0.
#ifndef TALVIK_TOOLKIT_GW_CMN_EVENTS_H_
#define TALVIK_TOOLKIT_GW_CMN_EVENTS_H_

#include <cstdint>

#include "platform/event.h"

namespace talvik {

class GWCmnEvents {
 public:
  GWCmnEvents() = default;
  ~GWCmnEvents();
  GWCmnEvents(const GWCmnEvents&) = delete;
  GWCmnEvents& operator=(const GWCmnEvents&) = delete;

  // Returns the new index, or -1.  An unnamed auto-reset event comes from the
  // pool (signalled when asked); any other is created with the attributes.
  // The arrays grow by two entries whenever the count is even.
  int32_t add(bool manualReset, bool initiallySignalled, const char16_t* name = nullptr);
  platform::Event* at(uint32_t index) const;
  uint32_t count() const { return count_; }
  uint32_t capacity() const { return capacity_; }
  // Index of the event that ended the wait, or platform::kWaitTimeout.
  uint32_t waitAny(uint32_t timeoutMs) const;

 private:
  platform::Event** handles_ = nullptr;
  uint32_t count_ = 0;
  uint8_t* pooled_ = nullptr;
  uint32_t capacity_ = 0;
};

}  // namespace talvik

#endif  // TALVIK_TOOLKIT_GW_CMN_EVENTS_H_
