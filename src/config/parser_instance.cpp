// config/parser_instance.cpp - creation and release of the parser.
#include "config/parser_instance.h"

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

ConfigDbParser* gParser = nullptr;

}  // namespace

ConfigDbParser* getParser() {
  GWCmnSyncGuard guard(parserLock());
  if (gParser == nullptr) {
    gParser = new (std::nothrow) ConfigDbParser();
    if (gParser == nullptr) GWCmnException::throwOutOfMemory();
  }
  return gParser;
}

void releaseParser() {
  getParser();
  ConfigDbParser* parser = nullptr;
  {
    GWCmnSyncGuard guard(parserLock());
    parser = gParser;
    gParser = nullptr;
  }
  if (parser != nullptr) parser->release();
}

}  // namespace talvik
