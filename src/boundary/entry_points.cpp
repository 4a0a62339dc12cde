// boundary/entry_points.cpp - the five functions the host calls.
//
// They carry C linkage and the platform's calling convention and are the
// only symbols the library exports (libtalvik.map).  No exception may leave
// them: the host is C code, and an exception crossing into it would end the
// host process.  Behind them GWCmnException is thrown where the system's
// own allocations fail, and std::bad_alloc by new (a Timer, for one) and the
// standard containers; each entry point catches every exception, these and
// any other, and answers it as a general failure (OCT_E_FAIL).
#include "boundary/task_registry.h"
#include "talvik/host_api.h"
#include "toolkit/gw_cmn_exception.h"

namespace {

template <typename Body>
int32_t guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const talvik::GWCmnException&) {
    return OCT_E_FAIL;
  } catch (...) {
    return OCT_E_FAIL;
  }
}

}  // namespace

extern "C" {

int32_t OCT_CALL OCTInitialize(const HostCallbacks* callbacks) {
  return guarded([&] { return talvik::initializePlugin(callbacks); });
}

int32_t OCT_CALL OCTTerminate(void) {
  return guarded([] { return talvik::terminatePlugin(); });
}

int32_t OCT_CALL OCTAddTask(uint32_t hostTaskId, const OctChar* configurationText, uint32_t triggerCount,
                            const OctTriggerRecord* triggers, uint32_t itemCount, OctItemRecord* items,
                            uint32_t* taskHandleOut, uint32_t* triggerKeysOut, OctItemRecord** itemPointersOut) {
  return guarded([&] {
    return talvik::addTask(hostTaskId, configurationText, triggerCount, triggers, itemCount, items, taskHandleOut,
                           triggerKeysOut, itemPointersOut);
  });
}

int32_t OCT_CALL OCTRemoveTask(uint32_t hostTaskId) {
  return guarded([&] { return talvik::removeTask(hostTaskId); });
}

int32_t OCT_CALL OCTFireTrigger(uint32_t taskHandle, uint32_t triggerKey, OctFireRecord* fire) {
  return guarded([&] { return talvik::fireTrigger(taskHandle, triggerKey, fire); });
}

}  // extern "C"
