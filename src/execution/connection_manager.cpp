// execution/connection_manager.cpp - the registry of triggers and the
// supervisor of the database connections.
//
// The triggers map and the registering of triggers; running their actions
// and the connection timers are filled in on top of it.
#include "execution/connection_manager.h"

#include <new>

#include "config/parser_instance.h"
#include "config/config_db_parser.h"
#include "config/config_trigger_item.h"
#include "toolkit/gw_cmn_exception.h"
#include "toolkit/gw_cmn_ref.h"

namespace talvik {

ConnectionManager::ConnectionManager(uint32_t reconnectPeriodMs)
    : GWCmnObject(kObjectTypeOther), reconnectPeriodMs_(reconnectPeriodMs) {
  triggers_.create(kMapOfObjectsByNumber, 10, 17);
}

ConnectionManager::~ConnectionManager() { stopTimers(); }

int32_t ConnectionManager::addTrigger(const OctTriggerRecord* record) {
  if (record == nullptr || record->key == 0) return 0;
  const GWCmnListKey key = GWCmnListKey::ofNumber(record->key);

  // Held until the map has its own reference: the parse and the insertion
  // may throw on allocation failure.
  GWCmnRef<ConfigTriggerItem> trigger = GWCmnRef<ConfigTriggerItem>::adopt(new (std::nothrow) ConfigTriggerItem());
  if (!trigger) GWCmnException::throwOutOfMemory();
  if (const OctTriggerDescriptor* descriptor = record->descriptor; descriptor != nullptr) {
    if (descriptor->text2 != nullptr) {
      trigger->setName(descriptor->text2);
    } else if (descriptor->text1 != nullptr) {
      trigger->setName(descriptor->text1);
    }
  }

  getParser()->parse(record->actionText, trigger.get());

  GWCmnList::Node* entry = triggers_.add(trigger.get(), key);
  return entry != nullptr ? 1 : 0;
}

int32_t ConnectionManager::executeActions(uint32_t /*taskHandle*/, uint32_t /*triggerKey*/,
                                          OctFireRecord* /*fire*/) {
  return 0;
}

void ConnectionManager::stopTimers() {}

}  // namespace talvik
