// toolkit/toolkit_runtime.cpp - the toolkit's load and unload order.
//
// The load runs as one of the first initialisers of the library and the
// unload as one of the last finalisers, after the static destructors.  The
// system's singleton locks, made and destroyed by static initialisation,
// therefore usually take their events from the pool and give them back to it
// before the pool closes them; either order is safe (see the header).
#include "toolkit/toolkit_runtime.h"

#include <atomic>

#include "toolkit/gw_cmn_event_pool.h"
#include "toolkit/gw_cmn_exception.h"
#include "toolkit/gw_cmn_trace.h"

namespace talvik {

const int toolkitRuntimeAnchor = 0;

namespace {

std::atomic<bool> loaded{false};

[[gnu::constructor(101)]] void loadWithLibrary() {
  try {
    toolkitLoad();
  } catch (const GWCmnException&) {
    // Without a pool every event is made directly; without a facility no
    // toolkit line is written.  Both are degraded, not broken.
  }
}

[[gnu::destructor(101)]] void unloadWithLibrary() { toolkitUnload(); }

}  // namespace

void toolkitLoad() {
  if (loaded.exchange(true)) return;
  try {
    GWCmnEventPool::create();
    GWCmnTrace::create();
  } catch (...) {
    loaded.store(false);
    throw;
  }
}

void toolkitUnload() {
  if (!loaded.exchange(false)) return;
  GWCmnEventPool::destroy();
  GWCmnTrace::destroy();
}

bool toolkitLoaded() { return loaded.load(); }

}  // namespace talvik
