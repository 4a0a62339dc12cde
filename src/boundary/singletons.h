// boundary/singletons.h - the two process-wide objects of the plug-in: the
// configuration parser and the connection manager.
//
// Each has its own lock, held only around the test of its pointer and the
// creation, never while the object is used or destroyed.  Everything in the
// plug-in reaches the two objects through these accessors.
#ifndef TALVIK_BOUNDARY_SINGLETONS_H_
#define TALVIK_BOUNDARY_SINGLETONS_H_

namespace talvik {

class ConfigDbParser;
class ConnectionManager;

// The parser, created on first use.  The pointer stays valid until
// releaseParser; callers hold no reference of their own.  Throws
// GWCmnException when it cannot be created.
ConfigDbParser* getParser();

// The connection manager, created on first use with the reconnect period of
// 5000 ms.  Same rules as getParser.
ConnectionManager* getConnectionManager();

// The release at the end of the plug-in's life.  The manager: obtained with
// getConnectionManager, its timers stopped while no lock is held (a timer
// callback running meanwhile still finds the manager), then the pointer is
// taken and cleared under the lock and the plug-in's reference dropped
// outside it, which destroys the manager.  The parser: the same without the
// timers.  Afterwards the accessors create new objects.
void releaseConnectionManager();
void releaseParser();

}  // namespace talvik

#endif  // TALVIK_BOUNDARY_SINGLETONS_H_
