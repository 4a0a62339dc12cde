// execution/connection_manager.h - the registry of triggers by key and the
// supervisor of the database connections.
//
// One instance lives in the process (getConnectionManager), from the first
// trigger record, fired trigger or removed task until the OCTTerminate that
// ends the plug-in.
#ifndef TALVIK_EXECUTION_CONNECTION_MANAGER_H_
#define TALVIK_EXECUTION_CONNECTION_MANAGER_H_

#include <cstdint>

#include "talvik/host_api.h"
#include "toolkit/gw_cmn_list.h"
#include "toolkit/gw_cmn_object.h"

namespace talvik {

class ConnectionManager : public GWCmnObject {
 public:
  static constexpr uint32_t kReconnectPeriodMs = 5000;

  explicit ConnectionManager(uint32_t reconnectPeriodMs = kReconnectPeriodMs);
  ~ConnectionManager() override;

  // Makes a trigger of the record, reads its action text into it and
  // registers it under the record's key.  1 when registered, 0 when refused
  // (key 0).  A second record of a registered key is registered behind the
  // first; lookups by that key find the first.
  int32_t addTrigger(const OctTriggerRecord* record);
  // Runs the actions of the trigger on the calling thread: 1 when run, 0 when
  // not (unknown key, no database task, no action).
  int32_t executeActions(uint32_t taskHandle, uint32_t triggerKey, OctFireRecord* fire);
  // Where every connection timer is stopped and closed.  The manager makes
  // no timers yet, so there is nothing to stop: the call returns at once.
  void stopTimers();

  uint32_t reconnectPeriodMs() const { return reconnectPeriodMs_; }
  // The triggers by key (map of counted objects by number).
  GWCmnList& triggers() { return triggers_; }

 private:
  uint32_t reconnectPeriodMs_;
  GWCmnList triggers_;
};

}  // namespace talvik

#endif  // TALVIK_EXECUTION_CONNECTION_MANAGER_H_
