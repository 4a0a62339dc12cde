// execution/trigger_registry.h - the triggers of every task, by key.
//
// Owns one counted reference to every trigger it registered; they live until
// the registry goes with the connection manager.  A trigger is made from the
// host's trigger record and its action text read into it by the parser.
//
// Threads and locks: add runs on the host's thread of OCTAddTask and find on
// the thread of OCTFireTrigger.  The map has no lock of its own: the host
// adds no task while triggers fire, and firings take turns under the
// boundary's firing lock.
#ifndef TALVIK_EXECUTION_TRIGGER_REGISTRY_H_
#define TALVIK_EXECUTION_TRIGGER_REGISTRY_H_

#include <cstdint>

#include "talvik/host_api.h"
#include "toolkit/gw_cmn_list.h"
#include "toolkit/gw_cmn_ref.h"

namespace talvik {

class ConfigTriggerItem;

class TriggerRegistry {
 public:
  TriggerRegistry();
  ~TriggerRegistry();
  TriggerRegistry(const TriggerRegistry&) = delete;
  TriggerRegistry& operator=(const TriggerRegistry&) = delete;

  // Makes a trigger of the record, reads its action text into it and
  // registers it under the record's key.  1 when registered, 0 when refused
  // (key 0).  A second record of a registered key is registered behind the
  // first; lookups by that key find the first.  Throws GWCmnException when
  // memory runs out; nothing is registered then.
  int32_t add(const OctTriggerRecord* record);
  // The trigger registered first under the key, or null.
  GWCmnRef<ConfigTriggerItem> find(uint32_t key);

  // The map of counted triggers by number, for tests and diagnostics.
  GWCmnList& map() { return triggers_; }

 private:
  GWCmnList triggers_;
};

}  // namespace talvik

#endif  // TALVIK_EXECUTION_TRIGGER_REGISTRY_H_
