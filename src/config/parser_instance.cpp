// config/parser_instance.cpp - creation and release of the parser.
#include "config/parser_instance.h"

#include <atomic>
#include <new>

#include "config/config_db_parser.h"
#include "toolkit/gw_cmn_exception.h"
#include "toolkit/gw_cmn_sync.h"

namespace talvik {

namespace {

// Made on first use rather than by load-time initialisation of this file, so
// it never depends on the order in which the library's files are
// initialised (a GWCmnSync takes its event from the toolkit's pool).
GWCmnSync& parserLock() {
  static GWCmnSync lock;
  return lock;
}

// Written under the lock; read without it once made.
std::atomic<ConfigDbParser*> gParser{nullptr};

}  // namespace

ConfigDbParser* getParser() {
  // Every firing asks: once made, the parser is found without the lock (it
  // is stored only when whole, and cleared only by the release, which no
  // firing overlaps).
  if (ConfigDbParser* made = gParser.load(); made != nullptr) return made;
  GWCmnSyncGuard guard(parserLock());
  ConfigDbParser* parser = gParser.load();
  if (parser == nullptr) {
    parser = new (std::nothrow) ConfigDbParser();
    if (parser == nullptr) GWCmnException::throwOutOfMemory();
    gParser.store(parser);
  }
  return parser;
}

void releaseParser() {
  getParser();
  ConfigDbParser* parser = nullptr;
  {
    GWCmnSyncGuard guard(parserLock());
    parser = gParser.exchange(nullptr);
  }
  if (parser != nullptr) parser->release();
}

}  // namespace talvik
