// hostlink/task_table.h - the table of tasks: the host task identifier of
// every task handle.
//
// OCTAddTask fills it; everything that traces in a task's name reads it,
// the running of a fired trigger included, which is why it sits below the
// layers that run triggers rather than beside the entry points.
#ifndef TALVIK_HOSTLINK_TASK_TABLE_H_
#define TALVIK_HOSTLINK_TASK_TABLE_H_

#include <atomic>
#include <cstdint>

namespace talvik {

constexpr uint32_t kTaskSlots = 256;

// The host task identifier per slot; 0 marks a free slot.  A task's handle
// is its slot index + 1.  Atomic words: a task is added (under the
// boundary's task lock) while other threads' firings read the table.
extern std::atomic<uint32_t> taskTable[kTaskSlots];

// The host task identifier of a task handle, the context of the task's trace
// lines.  Handles are not validated by the entry points; one outside 1 to 256
// answers 0 instead of reading outside the table.
uint32_t hostTaskIdOfHandle(uint32_t taskHandle);

}  // namespace talvik

#endif  // TALVIK_HOSTLINK_TASK_TABLE_H_
