// execution/manager_instance.cpp - creation and release of the connection
// manager.
#include "execution/manager_instance.h"

#include <atomic>
#include <new>

#include "execution/connection_manager.h"
#include "toolkit/gw_cmn_exception.h"
#include "toolkit/gw_cmn_sync.h"

namespace talvik {

namespace {

// Made on first use, as the parser's lock is.
GWCmnSync& managerLock() {
  static GWCmnSync lock;
  return lock;
}

// Written under the lock; read without it by publishedConnectionManager.
std::atomic<ConnectionManager*> gManager{nullptr};

}  // namespace

ConnectionManager* getConnectionManager() {
  // Every firing asks: once made, the manager is found without the lock
  // (it is stored only when whole, and cleared only by the release, which
  // no firing overlaps).
  if (ConnectionManager* made = gManager.load(); made != nullptr) return made;
  GWCmnSyncGuard guard(managerLock());
  ConnectionManager* manager = gManager.load();
  if (manager == nullptr) {
    manager = new (std::nothrow) ConnectionManager(ConnectionManager::kReconnectPeriodMs);
    if (manager == nullptr) GWCmnException::throwOutOfMemory();
    gManager.store(manager);
  }
  return manager;
}

ConnectionManager* publishedConnectionManager() { return gManager.load(); }

void releaseConnectionManager() {
  // Made here when it never existed, so that the end of the plug-in always
  // looks the same to the host.
  getConnectionManager()->stopTimers();
  ConnectionManager* taken = nullptr;
  {
    GWCmnSyncGuard guard(managerLock());
    taken = gManager.exchange(nullptr);
  }
  if (taken != nullptr) taken->release();
}

}  // namespace talvik
