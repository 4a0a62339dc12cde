// execution/connection_manager.cpp - the manager's making and ending, and
// the connection timers' callback.
#include "execution/connection_manager.h"

#include <algorithm>

#include "config/config_db_parser.h"
#include "config/config_db_trigger_action.h"
#include "config/config_trigger_item.h"
#include "config/parser_instance.h"
#include "database/config_db_task.h"
#include "execution/manager_instance.h"
#include "hostlink/host_interface.h"
#include "hostlink/published_texts.h"
#include "toolkit/gw_cmn_list.h"
#include "toolkit/gw_cmn_string.h"

namespace talvik {

uint32_t connectionTimerCallback(Timer* /*timer*/, void* task) {
  if (task == nullptr) return 0;
  // Never getConnectionManager: the manager is made under its singleton
  // lock, and its constructor places timers on workers, waiting for a
  // worker's list while that worker's pass, holding the list, would wait
  // here for the singleton lock.  The published manager outlives every
  // callback: it is released only after stopTimers has closed its timers,
  // and a close waits for a running callback.
  ConnectionManager* manager = publishedConnectionManager();
  if (manager == nullptr) return 1;
  return static_cast<uint32_t>(manager->onConnectionTimer(static_cast<ConfigDbTask*>(task)));
}

ConnectionManager::ConnectionManager(uint32_t reconnectPeriodMs)
    : GWCmnObject(kObjectTypeOther),
      supervisor_(reconnectPeriodMs, &connectionTimerCallback),
      items_(counters_),
      executor_(supervisor_, counters_),
      dispatcher_(triggers_, executor_, items_, counters_) {
  GWCmnString typeText;
  GWCmnString id;
  id.format(u"[%s|%8.8lX| %s]", getObjTypeText(typeText).text(), static_cast<const void*>(this),
            u"ConnectionManager");
  setObjTraceId(id.text());
  // Should this throw, the supervisor's destructor stops the timers already
  // placed, which would otherwise keep their workers for ever.
  hostTraceText(0, kHostTraceDetail, published::kTraceManagerTimerCreated.utf16());
  supervisor_.superviseParsedTasks();
  hostTrace(0, kHostTraceDetail, published::kTraceManagerCreated, getObjTraceId());
}

void ConnectionManager::markRemoved(const std::vector<uint32_t>& taskHandles) {
  std::lock_guard<std::mutex> guard(removedLock_);
  removedHandles_.insert(taskHandles.begin(), taskHandles.end());
}

std::unordered_set<const ConfigDbTask*> ConnectionManager::usedByLiveTasks(const std::vector<uint32_t>& taskHandles) {
  std::unordered_set<const ConfigDbTask*> used;
  ConfigDbParser* parser = getParser();
  std::lock_guard<std::mutex> guard(removedLock_);
  triggers_.forEach([&](uint32_t taskHandle, ConfigTriggerItem& trigger) {
    if (removedHandles_.count(taskHandle) != 0) return;
    GWCmnList& actions = trigger.actions();
    for (GWCmnList::Position position = actions.first(); position != nullptr;) {
      auto* base = static_cast<ConfigTriggerAction*>(static_cast<GWCmnObject*>(actions.next(position)));
      if (base == nullptr || base->typeFlag() != kDbActionTypeFlag) continue;
      GWCmnRef<ConfigDbTask> task =
          GWCmnRef<ConfigDbTask>::adopt(parser->findTask(base->connectionName().text(), base->taskHandle()));
      if (!task) continue;
      const uint32_t declaredBy = task->declaringTaskHandle();
      if (std::find(taskHandles.begin(), taskHandles.end(), declaredBy) != taskHandles.end()) used.insert(task.get());
    }
  });
  return used;
}

ConnectionManager::~ConnectionManager() {
  supervisor_.releaseAll();
  hostTrace(0, kHostTraceDetail, published::kTraceManagerDestroyed, getObjTraceId());
}

}  // namespace talvik
