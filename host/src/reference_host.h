// reference_host.h - the host side of the callback table: items, conditions,
// placeholders, system items, counters and trace output, and the run of one
// task through the five entry points.
//
// The callbacks carry no context, so one ReferenceHost is the active host of
// the process while it runs.
#ifndef TALVIK_HOST_REFERENCE_HOST_H_
#define TALVIK_HOST_REFERENCE_HOST_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "console_log.h"
#include "host_items.h"
#include "plugin_loader.h"
#include "talvik/host_api.h"

namespace talvik::host {

// One task as the host hands it over.
struct TaskSetup {
  uint32_t hostTaskId = 1;
  std::string configuration;  // DBR, INIT lines
  std::string actionText;     // the trigger's SQL2 lines
  uint32_t triggerKey = 1;
  std::string triggerName = "Trigger1";
};

class ReferenceHost {
 public:
  ReferenceHost(Plugin& plugin, HostItems& items, ConsoleLog& log);
  ~ReferenceHost();
  ReferenceHost(const ReferenceHost&) = delete;
  ReferenceHost& operator=(const ReferenceHost&) = delete;

  // Initialises the plug-in, adds the task with every host item, fires its
  // trigger once, removes the task and terminates.  Returns 0 when every
  // step succeeded (a trigger that did not run counts as success but is
  // reported), else 1.
  int runOnce(const TaskSetup& setup);

  // Host memory the plug-in still holds.
  uint64_t liveBlocks() const { return liveBlocks_.load(); }

  // The callbacks (reached through the active host).
  int32_t writeItems(uint32_t taskHandle, uint32_t count, OctItemRecord* items, OctValueRecord* values,
                     void** results);
  void trace(uint32_t context, uint32_t level, const char16_t* text);
  void* allocate(uint32_t size);
  void freeMemory(void* block);
  int32_t evaluateCondition(uint32_t taskHandle, uint32_t eventValue, const char16_t* condition,
                            OctValueSet* changedItems);
  int32_t expandPlaceHolderToValues(uint32_t taskHandle, OctFireRecord* fire, const char16_t* placeholder,
                                    OctValueSet** out, uint32_t* inOut);
  void setConnectionInfo(const char16_t* taskName, const char16_t* dataSourceName, const char16_t* serverName);
  int32_t createActionSystemItem(const char16_t* connectionName, const char16_t* actionName, uint32_t kind);
  void setConnectionStatus(const char16_t* taskName, uint32_t connected);
  void setActionCounter(const char16_t* connectionName, const char16_t* actionName, const char16_t* counterName,
                        uint32_t value);

 private:
  // The item a placeholder or item text names, or "".
  std::string itemNamed(const std::string& text) const;

  Plugin& plugin_;
  HostItems& items_;
  ConsoleLog& log_;
  HostCallbacks callbacks_{};
  std::atomic<uint64_t> liveBlocks_{0};
};

}  // namespace talvik::host

#endif  // TALVIK_HOST_REFERENCE_HOST_H_
