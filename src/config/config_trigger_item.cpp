#include "config/config_trigger_item.h"

#include "config/config_trigger_action.h"

namespace talvik {

ConfigTriggerItem::ConfigTriggerItem() : GWCmnObject(kObjectTypeOther) {
  actions_.create(kListOfObjects, 10, 17);
}

ConfigTriggerItem::~ConfigTriggerItem() {
  // An action may outlive its trigger through a reference of its own; its
  // uncounted pointer back to this trigger must not outlive it.  Then the
  // list's reference to every action is dropped.
  GWCmnListLock held(actions_);
  for (GWCmnList::Position p = actions_.first(); p != nullptr;) {
    auto* action = static_cast<ConfigTriggerAction*>(static_cast<GWCmnObject*>(actions_.next(p)));
    if (action != nullptr && action->trigger() == this) action->setTrigger(nullptr);
  }
  actions_.removeAll();
}

int32_t ConfigTriggerItem::addAction(ConfigTriggerAction* action) {
  if (action == nullptr) return 0;
  action->setTrigger(this);
  flags_ |= action->typeFlag();
  GWCmnListLock held(actions_);
  actions_.addObject(action);
  return 1;
}

}  // namespace talvik
