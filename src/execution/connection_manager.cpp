// execution/connection_manager.cpp - the registry of triggers and the
// supervisor of the database connections.
//
// This is the manager's frame: the triggers map and the operations the entry
// points call.  Registering triggers, running their actions and the
// connection timers are filled in on top of it.
#include "execution/connection_manager.h"

namespace talvik {

ConnectionManager::ConnectionManager(uint32_t reconnectPeriodMs)
    : GWCmnObject(kObjectTypeOther), reconnectPeriodMs_(reconnectPeriodMs) {
  triggers_.create(kMapOfObjectsByNumber, 10, 17);
}

ConnectionManager::~ConnectionManager() { stopTimers(); }

int32_t ConnectionManager::addTrigger(const OctTriggerRecord* record) {
  if (record == nullptr || record->key == 0) return 0;
  return 0;
}

int32_t ConnectionManager::executeActions(uint32_t /*taskHandle*/, uint32_t /*triggerKey*/,
                                          OctFireRecord* /*fire*/) {
  return 0;
}

void ConnectionManager::stopTimers() {}

}  // namespace talvik
