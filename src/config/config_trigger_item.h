// config/config_trigger_item.h - one trigger of the host: a named list of
// actions, run in the order they were read whenever the trigger fires.
#ifndef TALVIK_CONFIG_CONFIG_TRIGGER_ITEM_H_
#define TALVIK_CONFIG_CONFIG_TRIGGER_ITEM_H_

#include <cstdint>

#include "toolkit/gw_cmn_list.h"
#include "toolkit/gw_cmn_object.h"
#include "toolkit/gw_cmn_string.h"

namespace talvik {

class ConfigTriggerAction;

class ConfigTriggerItem : public GWCmnObject {
 public:
  ConfigTriggerItem();
  ~ConfigTriggerItem() override;

  // Binds the action to this trigger, takes its class flag into flags and
  // appends it with a reference of the list's own.  0 for a null action.
  int32_t addAction(ConfigTriggerAction* action);

  // The actions in the order read (a list of counted objects).
  GWCmnList& actions() { return actions_; }
  const GWCmnString& name() const { return name_; }
  void setName(const char16_t* name) { name_ = name; }
  uint32_t flags() const { return flags_; }
  void addFlags(uint32_t flags) { flags_ |= flags; }

 private:
  GWCmnList actions_;
  GWCmnString name_;
  uint32_t flags_ = 0;
};

}  // namespace talvik

#endif  // TALVIK_CONFIG_CONFIG_TRIGGER_ITEM_H_
