// boundary/task_registry.h - the process-wide state behind the five entry
// points (the table of tasks, the initialisation count, the busy flag of
// trigger execution) and the work each entry point does.
//
// The entry points themselves (entry_points.cpp) only add the C linkage and
// make sure nothing is thrown across the boundary; everything else is here,
// in the plug-in's core, where the other subsystems reach it.
#ifndef TALVIK_BOUNDARY_TASK_REGISTRY_H_
#define TALVIK_BOUNDARY_TASK_REGISTRY_H_

#include <atomic>
#include <cstdint>

#include "talvik/host_api.h"

namespace talvik {

constexpr uint32_t kTaskSlots = 256;

// The host task identifier per slot; 0 marks a free slot.  A task's handle
// is its slot index + 1.  No lock: tasks are not added while triggers fire.
extern uint32_t taskTable[kTaskSlots];
// OCTInitialize calls minus OCTTerminate calls.
extern std::atomic<uint32_t> initCount;
// 0 while OCTFireTrigger runs, 1 otherwise; OCTTerminate waits for 1.
extern std::atomic<uint8_t> triggerIdle;

// The host task identifier of a task handle, the context of the task's trace
// lines.  Handles are not validated by the entry points; one outside 1 to 256
// answers 0 instead of reading outside the table.
uint32_t hostTaskIdOfHandle(uint32_t taskHandle);

// The work of the five entry points.  They may throw GWCmnException (out of
// memory); the entry points catch it.
int32_t initializePlugin(const HostCallbacks* callbacks);
int32_t terminatePlugin();
int32_t addTask(uint32_t hostTaskId, const char16_t* configurationText, uint32_t triggerCount,
                const OctTriggerRecord* triggers, uint32_t itemCount, OctItemRecord* items, uint32_t* taskHandleOut,
                uint32_t* triggerKeysOut, OctItemRecord** itemPointersOut);
int32_t removeTask(uint32_t hostTaskId);
int32_t fireTrigger(uint32_t taskHandle, uint32_t triggerKey, OctFireRecord* fire);

}  // namespace talvik

#endif  // TALVIK_BOUNDARY_TASK_REGISTRY_H_
