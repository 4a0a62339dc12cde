// boundary/entry_points.cpp - the five exported entry points (placeholder
// until the boundary lands).
#include "talvik/host_api.h"

extern "C" {
int32_t OCT_CALL OCTInitialize(const HostCallbacks*) { return 0; }
int32_t OCT_CALL OCTTerminate(void) { return 0; }
int32_t OCT_CALL OCTAddTask(uint32_t, const OctChar*, uint32_t, const OctTriggerRecord*, uint32_t, OctItemRecord*,
                            uint32_t*, uint32_t*, OctItemRecord**) {
  return 0;
}
int32_t OCT_CALL OCTRemoveTask(uint32_t) { return 0; }
int32_t OCT_CALL OCTFireTrigger(uint32_t, uint32_t, OctFireRecord*) { return 1; }
}
