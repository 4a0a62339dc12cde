// execution/connection_manager.cpp - the registry of triggers and the
// supervisor of the database connections.
//
// The triggers map and the registering of triggers, and the connection
// timers with their reconnects.  Running the actions of a trigger is in
// trigger_dispatch.cpp, one action in action_executor.cpp, the items in
// item_writer.cpp.
#include "execution/connection_manager.h"

#include <algorithm>
#include <new>

#include "config/config_db_parser.h"
#include "config/config_trigger_item.h"
#include "config/parser_instance.h"
#include "database/config_db_task.h"
#include "database/connection.h"
#include "database/odbc_result.h"
#include "execution/manager_instance.h"
#include "hostlink/host_interface.h"
#include "toolkit/gw_cmn_exception.h"
#include "toolkit/gw_cmn_ref.h"
#include "toolkit/timer.h"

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
    : GWCmnObject(kObjectTypeOther), reconnectPeriodMs_(reconnectPeriodMs) {
  timers_.create(kMapOfObjectsByText, 10, 17);
  triggers_.create(kMapOfObjectsByNumber, 10, 17);
  supervisedTasks_.create(kListOfObjects);
  GWCmnString typeText;
  GWCmnString id;
  id.format(u"[%s|%8.8lX| %s]", getObjTypeText(typeText).text(), static_cast<const void*>(this),
            u"ConnectionManager");
  setObjTraceId(id.text());
  try {
    createTimers();
  } catch (...) {
    // Timers already placed would otherwise keep their workers for ever.
    stopTimers();
    throw;
  }
  hostTrace(0, kHostTraceDetail, u"Talvik - ConnectionManager: Created [%s] !", getObjTraceId());
}

ConnectionManager::~ConnectionManager() {
  stopTimers();
  timers_.removeAll();
  supervisedTasks_.removeAll();
  hostTrace(0, kHostTraceDetail, u"Talvik - ConnectionManager: Destroyed [%s] !", getObjTraceId());
}

void ConnectionManager::createTimers() {
  hostTraceText(0, kHostTraceDetail, u"Talvik - ConnectionManager: Create timer for connections");
  GWCmnList tasks;
  tasks.attach(getParser()->tasks());
  for (GWCmnList::Position position = tasks.first(); position != nullptr;) {
    auto* task = static_cast<ConfigDbTask*>(static_cast<GWCmnObject*>(tasks.next(position)));
    if (task == nullptr) continue;
    // An enabled task without a connection is traced and made invalid here.
    Connection* connection = task->getConnection();
    if (connection == nullptr) continue;
    GWCmnRef<Timer> timer = GWCmnRef<Timer>::adopt(
        new Timer(std::max(Timer::kMinimumPeriodMs, reconnectPeriodMs_), task, &connectionTimerCallback));
    hostTrace(0, kHostTraceDetail, u"Talvik - ConnectionManager: Connection %s: associated timer %s !",
              connection->getDataSourceName(), timer->getObjTraceId());
    supervisedTasks_.add(static_cast<GWCmnObject*>(task));
    timers_.add(static_cast<GWCmnObject*>(timer.get()), GWCmnListKey::ofText(connection->getDataSourceName()));
  }
}

Timer* ConnectionManager::findTimer(ConfigDbTask* task) {
  // By the task the timer carries, not by its key alone: two tasks may name
  // the same data source, and the key finds the first task's timer only.
  for (GWCmnList::Position position = timers_.first(); position != nullptr;) {
    auto* timer = static_cast<Timer*>(static_cast<GWCmnObject*>(timers_.next(position)));
    if (timer != nullptr && timer->context() == task) {
      timer->addRef();
      return timer;
    }
  }
  return nullptr;
}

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

void ConnectionManager::stopTimers() {
  for (GWCmnList::Position position = timers_.first(); position != nullptr;) {
    auto* timer = static_cast<Timer*>(static_cast<GWCmnObject*>(timers_.next(position)));
    if (timer == nullptr) continue;
    timer->stop();
    timer->close();
  }
}

int32_t ConnectionManager::onConnectionTimer(ConfigDbTask* task) {
  if (timers_.isEmpty() || task == nullptr) {
    hostTrace(0, kHostTraceError, u"Talvik - ConnectionManager: %s", u"Connection timeout handler error !");
    return 1;
  }
  Connection* connection = task->getConnection();
  if (connection == nullptr) return 1;
  const char16_t* dataSource = connection->getDataSourceName();
  GWCmnRef<Timer> timer = GWCmnRef<Timer>::adopt(findTimer(task));
  if (!timer) {
    hostTrace(0, kHostTraceError, u"Talvik - ConnectionManager: Unidentified timer for connection: %s !", dataSource);
    return 1;
  }

  // A firing can meet a link that is fine: an action saw it "not alive"
  // while a connect of this very timer held the connection's lock.  A
  // connect now would free the handles of a statement that may be running
  // on the host's thread.
  if (connection->isAlive() == 1) {
    hostTrace(0, kHostTraceInfo, u"Talvik - ConnectionManager: Connection to %s is alive !", dataSource);
    timer->stop();
    return 1;
  }

  hostTrace(0, kHostTraceInfo, u"Talvik - ConnectionManager: Connecting to: %s !", dataSource);
  if (connection->connect() == 1) {
    hostTrace(0, kHostTraceInfo, u"Talvik - ConnectionManager: Succesfully connected to: %s !", dataSource);
    timer->stop();
    const char16_t* initStatement = connection->getInitStatement();
    if (connection->executeInitStatement() == 1) {
      hostTrace(0, kHostTraceInfo, u"Talvik - ConnectionManager: Init string executed: %s !", initStatement);
    } else if (initStatement[0] != u'\0') {
      hostTrace(0, kHostTraceError, u"Talvik - ConnectionManager: Init string could not be executed: %s !",
                initStatement);
    }
  } else {
    hostTrace(0, kHostTraceError, u"Talvik - ConnectionManager: Could not connect to: %s !", dataSource);
    hostTrace(0, kHostTraceError, u"ConfigDbTask: Native ODBC error [%d] [%s]", connection->getLastNativeError(),
              orEmpty(connection->getLastErrorText()));
    if (timer->isRunning() == 0) timer->start(reconnectPeriodMs_);
  }
  return 1;
}

}  // namespace talvik
