// lean_host.h - the host of the benchmarks: its callbacks allocate and
// answer, nothing more; trace lines are dropped.  Every item text names one
// of three integer items A, B, C.
#ifndef TALVIK_BENCH_LEAN_HOST_H_
#define TALVIK_BENCH_LEAN_HOST_H_

#include <cstdlib>

#include "talvik/host_api.h"


namespace host {

// Supplies callbacks that do very little: they hand out and free heap blocks, drop trace lines and
// status reports, and answer with fixed results. table() gathers them for the plug-in, and
// expand() builds a one-item value set afresh on each call. Nothing here changes shared state of
// its own, so several firing threads can be in these callbacks at once without a lock in this
// code.
inline namespace lean {

inline void* OCT_CALL allocate(uint32_t size) { return std::malloc(size); }
inline void OCT_CALL freeMemory(void* block) { std::free(block); }
inline void OCT_CALL trace(uint32_t, uint32_t, const OctChar*) {}
inline int32_t OCT_CALL writeItems(uint32_t, uint32_t, OctItemRecord*, OctValueRecord*, void** results) {
  if (results != nullptr) *results = nullptr;
  return 0;
}
inline int32_t OCT_CALL evaluateCondition(uint32_t, uint32_t, const OctChar*, OctValueSet*) { return 1; }
inline void OCT_CALL setConnectionInfo(const OctChar*, const OctChar*, const OctChar*) {}
inline int32_t OCT_CALL createActionSystemItem(const OctChar*, const OctChar*, uint32_t) { return 1; }
inline void OCT_CALL setConnectionStatus(const OctChar*, uint32_t) {}
inline void OCT_CALL setActionCounter(const OctChar*, const OctChar*, const OctChar*, uint32_t) {}

inline constexpr OctChar kItemIds[3][2] = {{u'A', 0}, {u'B', 0}, {u'C', 0}};

// Every item text names one of three integer items.
inline int32_t OCT_CALL expand(uint32_t, OctFireRecord*, const OctChar* text, OctValueSet** out, uint32_t*) {
  // Every block comes from calloc, which pairs with the free() in freeMemory; the zeroed bytes
  // also make the integer value 0 without a separate assignment.
  auto* set = static_cast<OctValueSet*>(std::calloc(1, sizeof(OctValueSet)));
  set->count = 1;
  set->items = static_cast<OctItemRecord*>(std::calloc(1, sizeof(OctItemRecord)));
  set->reserved = static_cast<uint32_t*>(std::calloc(1, sizeof(uint32_t)));
  set->values = static_cast<OctValueRecord*>(std::calloc(1, sizeof(OctValueRecord)));
  // Only the first character counts: "B2" gives index 1, while null, an empty text or "I0" gives 0
  // and so answers as item A.
  const int index = text != nullptr && text[0] >= u'A' && text[0] <= u'C' ? text[0] - u'A' : 0;
  // Both ids point into the static kItemIds, not at heap blocks, so they must not be passed to
  // freeMemory.
  set->items[0].subscriptionItemId = kItemIds[index];
  set->items[0].octItemId = kItemIds[index];
  auto* value = static_cast<VARIANT*>(std::calloc(1, sizeof(VARIANT)));
  value->vt = VT_I4;
  set->values[0].value = value;
  set->values[0].quality = 0xC0;
  *out = set;
  return 0;
}

inline HostCallbacks table() {
  HostCallbacks t{};
  t.writeItems = &writeItems;
  t.trace = &trace;
  t.allocate = &allocate;
  t.freeMemory = &freeMemory;
  t.evaluateCondition = &evaluateCondition;
  t.ExpandPlaceHolderToValues = &expand;
  t.setConnectionInfo = &setConnectionInfo;
  t.createActionSystemItem = &createActionSystemItem;
  t.setConnectionStatus = &setConnectionStatus;
  t.setActionCounter = &setActionCounter;
  return t;
}

}  // namespace lean
}  // namespace host


#endif  // TALVIK_BENCH_LEAN_HOST_H_
