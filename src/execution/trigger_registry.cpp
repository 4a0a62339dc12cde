// execution/trigger_registry.cpp - registering triggers and finding them by
// key.
#include "execution/trigger_registry.h"

#include <mutex>
#include <new>

#include "config/config_db_parser.h"
#include "config/config_trigger_item.h"
#include "config/parser_instance.h"
#include "toolkit/gw_cmn_exception.h"

namespace talvik {

// Builds a trigger from each host record and appends it to one vector, which lookups scan from the
// front. Parsing finishes before the append, so no reader meets a half-read trigger. Nothing here
// removes an entry, so registration order decides between duplicates.
TriggerRegistry::TriggerRegistry() = default;

TriggerRegistry::~TriggerRegistry() = default;

int32_t TriggerRegistry::add(uint32_t taskHandle, const OctTriggerRecord* record) {
  if (record == nullptr || record->key == 0) return 0;

  // Held until the map has its own reference: the parse and the insertion
  // may throw on allocation failure.
  GWCmnRef<ConfigTriggerItem> trigger = GWCmnRef<ConfigTriggerItem>::adopt(new (std::nothrow) ConfigTriggerItem());
  if (!trigger) GWCmnException::throwOutOfMemory();
  if (const OctTriggerDescriptor* descriptor = record->descriptor; descriptor != nullptr) {
    // text2 wins over text1; with neither, the trigger keeps the name it was constructed with.
    if (descriptor->text2 != nullptr) {
      trigger->setName(descriptor->text2);
    } else if (descriptor->text1 != nullptr) {
      trigger->setName(descriptor->text1);
    }
  }

  {
    ParsingTaskScope scope(taskHandle);
    getParser()->parse(record->actionText, trigger.get());
  }

  std::unique_lock<std::shared_mutex> guard(lock_);
  triggers_.push_back(Registered{taskHandle, record->key, std::move(trigger)});
  return 1;
}

GWCmnRef<ConfigTriggerItem> TriggerRegistry::find(uint32_t taskHandle, uint32_t key) const {
  std::shared_lock<std::shared_mutex> guard(lock_);
  // With (task 1, key 7) and (task 2, key 7) stored, find(2, 7) notes the first but returns the
  // second, while find(3, 7) falls back to the first. The pointer is good only under the lock,
  // since an append may move the elements.
  const Registered* anyTask = nullptr;
  for (const Registered& registered : triggers_) {
    if (registered.key != key) continue;
    if (registered.taskHandle == taskHandle) return GWCmnRef<ConfigTriggerItem>::share(registered.trigger.get());
    if (anyTask == nullptr) anyTask = &registered;
  }
  return anyTask != nullptr ? GWCmnRef<ConfigTriggerItem>::share(anyTask->trigger.get()) : GWCmnRef<ConfigTriggerItem>();
}

// visit runs with lock_ held shared, so it must not call add, which needs it exclusively.
void TriggerRegistry::forEach(const std::function<void(uint32_t, ConfigTriggerItem&)>& visit) const {
  std::shared_lock<std::shared_mutex> guard(lock_);
  for (const Registered& registered : triggers_) visit(registered.taskHandle, *registered.trigger);
}

size_t TriggerRegistry::count() const {
  std::shared_lock<std::shared_mutex> guard(lock_);
  return triggers_.size();
}

}  // namespace talvik
