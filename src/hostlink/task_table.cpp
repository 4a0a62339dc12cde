// hostlink/task_table.cpp - the table of tasks.
#include "hostlink/task_table.h"

#include <cassert>

namespace talvik {

std::atomic<uint32_t> taskTable[kTaskSlots] = {};

uint32_t hostTaskIdOfHandle(uint32_t taskHandle) {
  if (taskHandle < 1 || taskHandle > kTaskSlots) return 0;
  assert(taskHandle - 1 < kTaskSlots);
  return taskTable[taskHandle - 1].load();
}

}  // namespace talvik
