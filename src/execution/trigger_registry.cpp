// execution/trigger_registry.cpp - registering triggers and finding them by
// key.
#include "execution/trigger_registry.h"

#include <new>

#include "config/config_db_parser.h"
#include "config/config_trigger_item.h"
#include "config/parser_instance.h"
#include "toolkit/gw_cmn_exception.h"

namespace talvik {

TriggerRegistry::TriggerRegistry() { triggers_.create(kMapOfObjectsByNumber, 10, 17); }

TriggerRegistry::~TriggerRegistry() = default;

int32_t TriggerRegistry::add(const OctTriggerRecord* record) {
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

GWCmnRef<ConfigTriggerItem> TriggerRegistry::find(uint32_t key) {
  void* found = nullptr;
  if (!triggers_.find(GWCmnListKey::ofNumber(key), &found)) return {};
  return GWCmnRef<ConfigTriggerItem>::adopt(static_cast<ConfigTriggerItem*>(static_cast<GWCmnObject*>(found)));
}

}  // namespace talvik
