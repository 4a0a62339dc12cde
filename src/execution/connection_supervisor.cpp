// execution/connection_supervisor.cpp - the connection timers and the
// reconnect they run.
#include "execution/connection_supervisor.h"

#include <algorithm>

#include "config/config_db_parser.h"
#include "config/parser_instance.h"
#include "database/config_db_task.h"
#include "database/connection.h"
#include "database/odbc_result.h"
#include "hostlink/host_interface.h"
#include "toolkit/gw_cmn_list.h"

namespace talvik {

ConnectionSupervisor::ConnectionSupervisor(uint32_t reconnectPeriodMs, TimerCallback callback)
    : reconnectPeriodMs_(reconnectPeriodMs), callback_(callback) {}

ConnectionSupervisor::~ConnectionSupervisor() { stopAll(); }

void ConnectionSupervisor::superviseParsedTasks() {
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
        new Timer(std::max(Timer::kMinimumPeriodMs, reconnectPeriodMs_), task, callback_));
    hostTrace(0, kHostTraceDetail, u"Talvik - ConnectionManager: Connection %s: associated timer %s !",
              connection->getDataSourceName(), timer->getObjTraceId());
    connections_.push_back(Supervised{GWCmnRef<ConfigDbTask>::share(task), std::move(timer)});
  }
}

GWCmnRef<Timer> ConnectionSupervisor::timerFor(const ConfigDbTask* task) const {
  for (const Supervised& supervised : connections_) {
    if (supervised.task.get() == task) return GWCmnRef<Timer>::share(supervised.timer.get());
  }
  return {};
}

void ConnectionSupervisor::armReconnect(Timer& timer) const {
  if (timer.isRunning() == 0) timer.start(reconnectPeriodMs_);
}

void ConnectionSupervisor::stopAll() {
  for (Supervised& supervised : connections_) {
    supervised.timer->stop();
    supervised.timer->close();
  }
}

void ConnectionSupervisor::releaseAll() {
  stopAll();
  connections_.clear();
}

int32_t ConnectionSupervisor::reconnect(ConfigDbTask* task) {
  if (connections_.empty() || task == nullptr) {
    hostTrace(0, kHostTraceError, u"Talvik - ConnectionManager: %s", u"Connection timeout handler error !");
    return 1;
  }
  Connection* connection = task->getConnection();
  if (connection == nullptr) return 1;
  const char16_t* dataSource = connection->getDataSourceName();
  GWCmnRef<Timer> timer = timerFor(task);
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
    armReconnect(*timer);
  }
  return 1;
}

}  // namespace talvik
