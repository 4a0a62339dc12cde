// execution/action_counters.cpp - the counters of the actions and their
// publication.
#include "execution/action_counters.h"

#include "hostlink/host_interface.h"

namespace talvik {

namespace {

constexpr const char16_t* kCounterNames[kActionCounterCount] = {
    u"SQLExecutedTotal",
    u"SQLExecutedFailedTotal",
    u"SQLStatementsQueue",
    u"SQLReceivedRowsLastAction",
    u"SQLReceivedValuesLastAction",
    u"SQLReceivedValuesTotal",
    u"ItemsWrittenLastAction",
    u"ItemsWrittenTotal",
    u"ItemsWrittenFailedLastAction",
    u"ItemsWrittenFailedTotal",
};

}  // namespace

const char16_t* actionCounterName(ActionCounter counter) { return kCounterNames[static_cast<size_t>(counter)]; }

bool ActionCounterStore::holdsConnection(std::u16string_view connectionName) const {
  return connections_.find(connectionName) != connections_.end();
}

ActionCounters& ActionCounterStore::entry(std::u16string_view connectionName, std::u16string_view actionName) {
  auto connection = connections_.find(connectionName);
  if (connection == connections_.end()) {
    connection = connections_.emplace(std::u16string(connectionName), ByAction()).first;
  }
  ByAction& actions = connection->second;
  auto action = actions.find(actionName);
  if (action == actions.end()) action = actions.emplace(std::u16string(actionName), ActionCounters()).first;
  return action->second;
}

const ActionCounters* ActionCounterStore::find(std::u16string_view connectionName,
                                               std::u16string_view actionName) const {
  auto connection = connections_.find(connectionName);
  if (connection == connections_.end()) return nullptr;
  auto action = connection->second.find(actionName);
  return action != connection->second.end() ? &action->second : nullptr;
}

void ActionCounterPublisher::publish(ActionCounter counter) const {
  hostSetActionCounter(connectionName_, actionName_, actionCounterName(counter), counters_[counter]);
}

}  // namespace talvik
