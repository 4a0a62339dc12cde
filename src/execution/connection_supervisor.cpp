// execution/connection_supervisor.cpp - the connection timers and the
// reconnect they run.
#include "execution/connection_supervisor.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "config/config_db_parser.h"
#include "config/parser_instance.h"
#include "database/config_db_task.h"
#include "database/connection.h"
#include "database/odbc_result.h"
#include "hostlink/host_interface.h"
#include "hostlink/published_texts.h"
#include "toolkit/gw_cmn_list.h"

namespace talvik {

ConnectionSupervisor::ConnectionSupervisor(uint32_t reconnectPeriodMs, TimerCallback callback)
    : reconnectPeriodMs_(reconnectPeriodMs), callback_(callback) {}

ConnectionSupervisor::~ConnectionSupervisor() { stopAll(); }

void ConnectionSupervisor::superviseParsedTasks() {
  // The parser's tasks, each with a reference, so that none goes while the
  // list is compared with them.
  std::vector<GWCmnRef<ConfigDbTask>> parsed;
  {
    GWCmnList& tasks = getParser()->tasks();
    GWCmnListLock held(tasks);
    for (GWCmnList::Position position = tasks.first(); position != nullptr;) {
      auto* task = static_cast<ConfigDbTask*>(static_cast<GWCmnObject*>(tasks.next(position)));
      if (task != nullptr) parsed.push_back(GWCmnRef<ConfigDbTask>::share(task));
    }
  }
  std::unordered_set<const ConfigDbTask*> stillParsed;
  for (const GWCmnRef<ConfigDbTask>& task : parsed) stillParsed.insert(task.get());

  // Tasks a later line of their own task replaced leave the list.
  std::vector<Supervised> replaced;
  std::unordered_set<const ConfigDbTask*> supervised;
  {
    GWCmnSyncGuard guard(lock_);
    for (auto entry = withoutConnection_.begin(); entry != withoutConnection_.end();) {
      if (stillParsed.count(entry->get()) == 0) {
        entry = withoutConnection_.erase(entry);
      } else {
        supervised.insert(entry->get());
        ++entry;
      }
    }
    for (auto entry = connections_.begin(); entry != connections_.end();) {
      if (stillParsed.count(entry->task.get()) == 0) {
        timerByTask_.erase(entry->task.get());
        replaced.push_back(std::move(*entry));
        entry = connections_.erase(entry);
      } else {
        supervised.insert(entry->task.get());
        ++entry;
      }
    }
  }
  for (Supervised& entry : replaced) {
    hostTrace(0, kHostTraceDetail, published::kTraceTimerReplaced, entry.task->name().text(),
              entry.timer->getObjTraceId());
  }
  closeAll(replaced);

  for (const GWCmnRef<ConfigDbTask>& task : parsed) {
    if (supervised.count(task.get()) != 0) continue;
    // An enabled task without a connection is traced and made invalid here,
    // once.
    Connection* connection = task->getConnection();
    if (connection == nullptr) {
      GWCmnSyncGuard guard(lock_);
      withoutConnection_.push_back(GWCmnRef<ConfigDbTask>::share(task.get()));
      continue;
    }
    // Made without the list's lock: placing a timer takes the pool's lock.
    GWCmnRef<Timer> timer = GWCmnRef<Timer>::adopt(new Timer(std::max(Timer::kMinimumPeriodMs, reconnectPeriodMs_),
                                                             task.get(), callback_, Timer::Placement::kHandOff));
    hostTrace(0, kHostTraceDetail, published::kTraceTimerAssociated,
              connection->getDataSourceName(), timer->getObjTraceId());
    GWCmnSyncGuard guard(lock_);
    timerByTask_.emplace(task.get(), timer.get());
    connections_.push_back(Supervised{GWCmnRef<ConfigDbTask>::share(task.get()), std::move(timer)});
  }
}

GWCmnRef<Timer> ConnectionSupervisor::timerFor(const ConfigDbTask* task) const {
  GWCmnSyncGuard guard(lock_);
  const auto found = timerByTask_.find(task);
  return found != timerByTask_.end() ? GWCmnRef<Timer>::share(found->second) : GWCmnRef<Timer>{};
}

void ConnectionSupervisor::armReconnect(Timer& timer) const {
  if (timer.isRunning() == 0) timer.start(reconnectPeriodMs_);
}

size_t ConnectionSupervisor::timerCount() const {
  GWCmnSyncGuard guard(lock_);
  return connections_.size();
}

void ConnectionSupervisor::closeAll(std::vector<Supervised>& entries) {
  for (Supervised& entry : entries) {
    entry.timer->stop();
    entry.timer->close();
    if (Connection* connection = entry.task->getConnection(); connection != nullptr) connection->disconnect();
  }
  entries.clear();
}

void ConnectionSupervisor::endSupervision(const std::vector<uint32_t>& taskHandles,
                                          const std::function<bool(ConfigDbTask&)>& keep,
                                          const std::function<void(ConfigDbTask&)>& disconnect) {
  std::vector<Supervised> ending;
  {
    GWCmnSyncGuard guard(lock_);
    for (const Supervised& entry : connections_) {
      const uint32_t declaredBy = entry.task->declaringTaskHandle();
      if (std::find(taskHandles.begin(), taskHandles.end(), declaredBy) == taskHandles.end()) continue;
      ending.push_back(Supervised{GWCmnRef<ConfigDbTask>::share(entry.task.get()),
                                  GWCmnRef<Timer>::share(entry.timer.get())});
    }
  }
  ending.erase(std::remove_if(ending.begin(), ending.end(), [&](const Supervised& entry) { return keep(*entry.task); }),
               ending.end());
  // First every timer, each close waiting for an attempt that runs; only
  // then the connections, which no attempt uses any more.
  for (Supervised& entry : ending) {
    entry.timer->stop();
    entry.timer->close();
  }
  for (Supervised& entry : ending) disconnect(*entry.task);
}

void ConnectionSupervisor::stopAll() {
  std::vector<GWCmnRef<Timer>> timers;
  {
    GWCmnSyncGuard guard(lock_);
    for (const Supervised& supervised : connections_) timers.push_back(GWCmnRef<Timer>::share(supervised.timer.get()));
  }
  for (GWCmnRef<Timer>& timer : timers) {
    timer->stop();
    timer->close();
  }
}

void ConnectionSupervisor::releaseAll() {
  stopAll();
  std::vector<Supervised> released;
  std::vector<GWCmnRef<ConfigDbTask>> unsupervised;
  {
    GWCmnSyncGuard guard(lock_);
    released.swap(connections_);
    timerByTask_.clear();
    unsupervised.swap(withoutConnection_);
  }
}

int32_t ConnectionSupervisor::reconnect(ConfigDbTask* task) {
  if (task == nullptr || timerCount() == 0) {
    hostTraceText(0, kHostTraceError, published::kTraceTimeoutHandlerError.utf16());
    return 1;
  }
  Connection* connection = task->getConnection();
  if (connection == nullptr) return 1;
  const char16_t* dataSource = connection->getDataSourceName();
  GWCmnRef<Timer> timer = timerFor(task);
  if (!timer) {
    hostTrace(0, kHostTraceError, published::kTraceTimerUnidentified, dataSource);
    return 1;
  }

  // A statement that runs holds the connection's turn: a connect now would
  // free the handles it uses.  The attempt waits in line for a bounded
  // time, so that firings that keep taking short turns (each finding the
  // link dead) cannot starve it, and tries again shortly when the turn does
  // not come: a statement on a server that hangs then holds this attempt
  // (and a removal that closes the timer) no longer than the bound.
  ConnectionLease held = connection->leaseWithin(kReconnectTurnWait);
  if (!held) {
    // Soon again rather than a period later: a turn that was only slow to
    // come (firings queued on a busy machine) must not cost the attempt a
    // whole period, while one held by a hung statement costs a retry a
    // little over the wait.
    if (timer->isRunning() == 0) timer->start(kReconnectTurnRetryMs);
    return 1;
  }

  // A firing can meet a link that is fine: an action saw it "not alive"
  // while a connect of this very timer held the connection's lock.
  if (connection->isAlive() == 1) {
    hostTrace(0, kHostTraceInfo, published::kTraceConnectionAlive, dataSource);
    hostSetConnectionStatus(task->name().text(), 1);
    timer->stop();
    return 1;
  }

  // From its first line to its end the connect (which may wait for the
  // whole login time-out) lets firings find the link not alive without
  // waiting for the turn; the init statement after it holds the turn as
  // any statement does.
  bool connected = false;
  {
    const ReconnectUnderWay underWay(*connection);
    hostTrace(0, kHostTraceInfo, published::kTraceConnecting, dataSource);
    connected = connection->connect(held) == 1;
  }
  if (connected) {
    hostTrace(0, kHostTraceInfo, published::kTraceConnected,
              dataSource);
    hostSetConnectionStatus(task->name().text(), 1);
    timer->stop();
    const char16_t* initStatement = connection->getInitStatement();
    const bool firstRun = task->takePendingInit();
    if (connection->executeInitStatement(held) == 1) {
      hostTrace(0, kHostTraceInfo, published::kTraceInitExecuted,
                initStatement);
    } else if (initStatement[0] != u'\0') {
      hostTrace(0, kHostTraceError, published::kTraceInitFailed, initStatement);
      if (connection->initLostTheLink()) {
        // Not the statement's fault: the link went, or the server is not
        // ready yet.  The connection let go of its handles; the statement
        // runs at the next connect, as a first run still if it was one.
        hostTrace(0, kHostTraceError, published::kTraceConnectNativeError, connection->getInitNativeError(),
                  connection->getInitErrorText());
        if (firstRun) task->keepPendingInit();
        hostSetConnectionStatus(task->name().text(), 0);
        armReconnect(*timer);
        return 1;
      }
      // The statement the configuration kept for a connection that was
      // down at start was refused on its first live connection: as a
      // failed init at configuration time does, that costs the task.
      if (firstRun) {
        hostTrace(0, kHostTraceError, published::kTraceInitFailedTaskInvalidated, initStatement);
        task->clearValid();
      }
    }
  } else {
    hostTrace(0, kHostTraceError, published::kTraceConnectFailed, dataSource);
    hostTrace(0, kHostTraceError, published::kTraceConnectNativeError, connection->getLastNativeError(),
              orEmpty(connection->getLastErrorText()));
    hostSetConnectionStatus(task->name().text(), 0);
    armReconnect(*timer);
  }
  return 1;
}

}  // namespace talvik
