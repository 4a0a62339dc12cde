// boundary/singletons.cpp - creation and release of the parser and the
// connection manager.
#include "boundary/singletons.h"

#include <new>

#include "config/config_db_parser.h"
#include "execution/connection_manager.h"
#include "toolkit/gw_cmn_exception.h"
#include "toolkit/gw_cmn_sync.h"

namespace talvik {

namespace {

// The locks are made on first use rather than by load-time initialisation of
// this file, so they never depend on the order in which the library's files
// are initialised (a GWCmnSync takes its event from the toolkit's pool).
GWCmnSync& parserLock() {
  static GWCmnSync lock;
  return lock;
}

GWCmnSync& managerLock() {
  static GWCmnSync lock;
  return lock;
}

ConfigDbParser* gParser = nullptr;
ConnectionManager* gManager = nullptr;

template <typename T>
T* takeAndClear(GWCmnSync& lock, T*& pointer) {
  GWCmnSyncGuard guard(lock);
  T* taken = pointer;
  pointer = nullptr;
  return taken;
}

}  // namespace

ConfigDbParser* getParser() {
  GWCmnSyncGuard guard(parserLock());
  if (gParser == nullptr) {
    gParser = new (std::nothrow) ConfigDbParser();
    if (gParser == nullptr) GWCmnException::throwOutOfMemory();
  }
  return gParser;
}

ConnectionManager* getConnectionManager() {
  GWCmnSyncGuard guard(managerLock());
  if (gManager == nullptr) {
    gManager = new (std::nothrow) ConnectionManager(ConnectionManager::kReconnectPeriodMs);
    if (gManager == nullptr) GWCmnException::throwOutOfMemory();
  }
  return gManager;
}

void releaseConnectionManager() {
  getConnectionManager()->stopTimers();
  ConnectionManager* manager = takeAndClear(managerLock(), gManager);
  if (manager != nullptr) manager->release();
}

void releaseParser() {
  getParser();
  ConfigDbParser* parser = takeAndClear(parserLock(), gParser);
  if (parser != nullptr) parser->release();
}

}  // namespace talvik
