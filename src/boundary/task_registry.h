// boundary/task_registry.h - the process-wide state behind the five entry
// points (the initialisation count; the table of tasks is in
// hostlink/task_table.h) and the work each entry point does.  The firings
// that are running are counted inside, by task (OCTTerminate waits for all
// of them, OCTRemoveTask for its task's); the task lock that keeps changes
// of the task set apart is inside too.  Which calls run at once is written
// down with the locks in execution/connection_manager.h.
//
// The entry points themselves (entry_points.cpp) only add the C linkage and
// make sure nothing is thrown across the boundary; everything else is here,
// in the plug-in's core, where the other subsystems reach it.
#ifndef TALVIK_BOUNDARY_TASK_REGISTRY_H_
#define TALVIK_BOUNDARY_TASK_REGISTRY_H_

#include <atomic>
#include <cstdint>

#include "hostlink/task_table.h"
#include "talvik/host_api.h"

namespace talvik {

// OCTInitialize calls minus OCTTerminate calls.
extern std::atomic<uint32_t> initCount;

// The work of the five entry points.  They may throw GWCmnException (the
// system's own allocations failing) or std::bad_alloc (new and the standard
// containers); the entry points catch every exception and answer OCT_E_FAIL.
int32_t initializePlugin(const HostCallbacks* callbacks);
int32_t terminatePlugin();
int32_t addTask(uint32_t hostTaskId, const char16_t* configurationText, uint32_t triggerCount,
                const OctTriggerRecord* triggers, uint32_t itemCount, OctItemRecord* items, uint32_t* taskHandleOut,
                uint32_t* triggerKeysOut, OctItemRecord** itemPointersOut);
int32_t removeTask(uint32_t hostTaskId);
int32_t fireTrigger(uint32_t taskHandle, uint32_t triggerKey, OctFireRecord* fire);

}  // namespace talvik

#endif  // TALVIK_BOUNDARY_TASK_REGISTRY_H_
