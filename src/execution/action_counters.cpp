// execution/action_counters.cpp - the counters of the actions and their
// publication.
#include "execution/action_counters.h"

#include "hostlink/host_interface.h"
#include "hostlink/published_texts.h"

namespace talvik {

// The names come from the list a host reads them from, in ActionCounter
// order, so a counter is always published under the name the host looks for.
static_assert(published::kActionCounterNames.size() == kActionCounterCount);

const char16_t* actionCounterName(ActionCounter counter) {
  return published::kActionCounterNames[static_cast<size_t>(counter)].utf16();
}

bool ActionCounterStore::holdsConnection(std::u16string_view connectionName) const {
  std::lock_guard<std::mutex> guard(lock_);
  return connections_.find(connectionName) != connections_.end();
}

ActionCounters& ActionCounterStore::entry(std::u16string_view connectionName, std::u16string_view actionName) {
  std::lock_guard<std::mutex> guard(lock_);
  auto connection = connections_.find(connectionName);
  if (connection == connections_.end()) {
    connection = connections_.emplace(std::u16string(connectionName), ByAction()).first;
  }
  ByAction& actions = connection->second;
  auto action = actions.find(actionName);
  if (action == actions.end()) action = actions.try_emplace(std::u16string(actionName)).first;
  return action->second;
}

const ActionCounters* ActionCounterStore::find(std::u16string_view connectionName,
                                               std::u16string_view actionName) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto connection = connections_.find(connectionName);
  if (connection == connections_.end()) return nullptr;
  auto action = connection->second.find(actionName);
  return action != connection->second.end() ? &action->second : nullptr;
}

void ActionCounterPublisher::publish(ActionCounter counter) const {
  std::lock_guard<std::recursive_mutex> guard(counters_.publishLock);
  hostSetActionCounter(connectionName_, actionName_, actionCounterName(counter), counters_[counter].load());
}

void ActionCounterPublisher::publish(std::initializer_list<ActionCounter> counters) const {
  std::lock_guard<std::recursive_mutex> guard(counters_.publishLock);
  for (const ActionCounter counter : counters) {
    hostSetActionCounter(connectionName_, actionName_, actionCounterName(counter), counters_[counter].load());
  }
}

}  // namespace talvik
