// execution/trigger_registry.h - the triggers of every task, by task handle
// and key.
//
// Owns one counted reference to every trigger it registered; they live until
// the registry goes with the connection manager.  A trigger is made from the
// host's trigger record and its action text read into it by the parser, for
// the task whose handle it is registered under.  Keys are the host's and
// need not be unique across tasks: a firing finds the trigger of its own
// task first, and only when that task has no such key the first trigger of
// that key in any task (a host that fires with any handle and unique keys
// keeps working).
//
// Threads and locks: add runs on the host's thread of OCTAddTask while find
// runs on the threads of OCTFireTrigger.  lock_ guards the list: add holds
// it exclusively only to append (the trigger is made and its actions parsed
// before), find and forEach hold it shared.  A trigger found stays alive by
// the reference find returns, whatever the list does afterwards.
#ifndef TALVIK_EXECUTION_TRIGGER_REGISTRY_H_
#define TALVIK_EXECUTION_TRIGGER_REGISTRY_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <shared_mutex>
#include <vector>

#include "talvik/host_api.h"
#include "toolkit/gw_cmn_ref.h"

namespace talvik {

class ConfigTriggerItem;

class TriggerRegistry {
 public:
  TriggerRegistry();
  ~TriggerRegistry();
  TriggerRegistry(const TriggerRegistry&) = delete;
  TriggerRegistry& operator=(const TriggerRegistry&) = delete;

  // Makes a trigger of the record, reads its action text into it for the
  // task and registers it under the task handle and the record's key.  1
  // when registered, 0 when refused (key 0).  A second record of a key the
  // task has registered is registered behind the first; lookups find the
  // first.  Throws GWCmnException or std::bad_alloc when memory runs out;
  // nothing is registered then.
  int32_t add(uint32_t taskHandle, const OctTriggerRecord* record);
  // The task's trigger of that key, else the first trigger of that key in
  // any task, or null.
  GWCmnRef<ConfigTriggerItem> find(uint32_t taskHandle, uint32_t key) const;
  // Visits every trigger with the handle of its task, in registration order.
  void forEach(const std::function<void(uint32_t taskHandle, ConfigTriggerItem&)>& visit) const;

  size_t count() const;

 private:
  struct Registered {
    uint32_t taskHandle;
    uint32_t key;
    GWCmnRef<ConfigTriggerItem> trigger;
  };
  mutable std::shared_mutex lock_;
  std::vector<Registered> triggers_;
};

}  // namespace talvik

#endif  // TALVIK_EXECUTION_TRIGGER_REGISTRY_H_
