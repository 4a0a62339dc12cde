#include "toolkit/toolkit_runtime.h"

#include <gtest/gtest.h>

#include "toolkit/gw_cmn_event_pool.h"
#include "toolkit/gw_cmn_object.h"
#include "toolkit/gw_cmn_sync.h"
#include "toolkit/gw_cmn_trace.h"

namespace talvik {
namespace {

TEST(ToolkitRuntimeTest, LoadedWithTheProgram) {
  EXPECT_TRUE(toolkitLoaded());
  EXPECT_TRUE(GWCmnEventPool::exists());
  EXPECT_NE(GWCmnTrace::instance(), nullptr);
  toolkitLoad();  // a second load changes nothing
  EXPECT_TRUE(GWCmnEventPool::exists());
}

TEST(ToolkitRuntimeTest, UnloadRemovesPoolAndTrace) {
  toolkitUnload();
  EXPECT_FALSE(toolkitLoaded());
  EXPECT_FALSE(GWCmnEventPool::exists());
  EXPECT_EQ(GWCmnTrace::instance(), nullptr);
  EXPECT_EQ(GWCmnEventPool::pooledCount(), 0u);
  toolkitUnload();  // a second unload changes nothing
  toolkitLoad();
  EXPECT_TRUE(GWCmnEventPool::exists());
  EXPECT_NE(GWCmnTrace::instance(), nullptr);
}

// The toolkit keeps working without the pool and the trace facility, as it
// must for the locks and objects that static initialisation makes and
// destroys outside the library's load and unload.
TEST(ToolkitRuntimeTest, LocksAndObjectsWorkOutsideLoadAndUnload) {
  toolkitUnload();
  {
    GWCmnSync early;  // its event is made directly
    EXPECT_EQ(early.lock(), 1);
    EXPECT_EQ(early.unlock(), 1);
    GWCmnObject* object = new GWCmnObject(kObjectTypeOther);
    EXPECT_EQ(object->release(), 0);
  }  // and closed directly
  EXPECT_EQ(GWCmnEventPool::pooledCount(), 0u);

  auto* spanning = new GWCmnSync();  // made before load, destroyed after it
  toolkitLoad();
  const size_t before = GWCmnEventPool::pooledCount();
  delete spanning;  // gives its event to the pool
  EXPECT_EQ(GWCmnEventPool::pooledCount(), before + 1);

  auto* late = new GWCmnSync();  // made with the pool, destroyed without it
  toolkitUnload();
  EXPECT_EQ(late->lock(), 1);
  EXPECT_EQ(late->unlock(), 1);
  delete late;
  toolkitLoad();
}

}  // namespace
}  // namespace talvik
