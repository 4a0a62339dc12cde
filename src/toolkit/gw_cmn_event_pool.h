// toolkit/gw_cmn_event_pool.h - process-wide pool of reusable auto-reset
// events, so that locks, list locks and thread events cost no event creation
// when a pooled event is free.  Created at library load, destroyed at unload
// (see toolkit_runtime.h); before and after that, take() creates a fresh
// event and giveBack() closes it.
#ifndef TALVIK_TOOLKIT_GW_CMN_EVENT_POOL_H_
#define TALVIK_TOOLKIT_GW_CMN_EVENT_POOL_H_

#include <cstddef>

#include "platform/event.h"

namespace talvik {

class GWCmnEventPool {
 public:
  // An auto-reset, non-signalled event.
  static platform::Event* take();
  // Resets the event and keeps it for reuse (or closes it without a pool).
  static void giveBack(platform::Event* event);

  static void create();   // library load; throws GWCmnException when out of memory
  static void destroy();  // library unload: closes every pooled event
  static bool exists();
  static size_t pooledCount();
};

}  // namespace talvik

#endif  // TALVIK_TOOLKIT_GW_CMN_EVENT_POOL_H_
