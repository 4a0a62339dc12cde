// execution/manager_instance.h - the one connection manager of the process.
//
// Its lock is held only around the test of the pointer and the creation,
// never while the manager is used, while its timers are stopped or while it
// is destroyed: a timer callback running meanwhile must still be able to
// reach the manager without waiting for that lock.
#ifndef TALVIK_EXECUTION_MANAGER_INSTANCE_H_
#define TALVIK_EXECUTION_MANAGER_INSTANCE_H_

namespace talvik {

class ConnectionManager;

// The connection manager, created on first use with the reconnect period of
// 5000 ms.  The pointer stays valid until releaseConnectionManager; callers
// hold no reference of their own.  Throws GWCmnException when it cannot be
// created.
ConnectionManager* getConnectionManager();

// The manager published by getConnectionManager, or null; never creates
// one and takes no lock.
ConnectionManager* publishedConnectionManager();

// The release at the end of the plug-in's life: the manager is obtained with
// getConnectionManager (so made when it never existed) and its timers are
// stopped while no lock is held; then the pointer is taken and cleared under
// the lock and the plug-in's reference dropped outside it, which destroys
// the manager.  Afterwards getConnectionManager creates a new manager.
void releaseConnectionManager();

}  // namespace talvik

#endif  // TALVIK_EXECUTION_MANAGER_INSTANCE_H_
