#include "config/config_trigger_item.h"

#include "config/config_trigger_action.h"

namespace talvik {

ConfigTriggerItem::ConfigTriggerItem() : GWCmnObject(kObjectTypeOther) {
  actions_.create(kListOfObjects, 10, 17);
}

ConfigTriggerItem::~ConfigTriggerItem() {
  // Drops the list's reference to every action.
  actions_.lock();
  actions_.removeAll();
  actions_.unlock();
}

int32_t ConfigTriggerItem::addAction(ConfigTriggerAction* action) {
  if (action == nullptr) return 0;
  action->setTrigger(this);
  flags_ |= action->typeFlag();
  actions_.lock();
  actions_.addObject(action);
  actions_.unlock();
  return 1;
}

}  // namespace talvik
