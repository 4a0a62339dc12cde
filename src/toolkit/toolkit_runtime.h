// toolkit/toolkit_runtime.h - starting and stopping the toolkit with the
// library.
//
// Load: the event pool, then the trace facility.  Unload: the event pool is
// destroyed (its events closed), then the trace facility.  Both run by
// themselves when the library (or a program linking the toolkit) is loaded
// and unloaded; the functions are offered so that tests can take the toolkit
// down and up again.  Calling load twice, or unload without load, does
// nothing.
//
// Nothing here depends on the order of static initialisation: a lock made
// before the pool exists creates its event directly, a lock destroyed after
// the pool is gone closes its event, an object made without a trace facility
// writes no trace line.
#ifndef TALVIK_TOOLKIT_TOOLKIT_RUNTIME_H_
#define TALVIK_TOOLKIT_TOOLKIT_RUNTIME_H_

namespace talvik {

// Throws GWCmnException (code 1, "Out of memory") when either part cannot be
// made; the automatic load at library start catches it and runs without them.
void toolkitLoad();
void toolkitUnload();
bool toolkitLoaded();

// Defined with the load and unload functions; every toolkit part that needs
// them refers to it, so that linking any of those parts from the static core
// library also links the automatic load and unload.
extern const int toolkitRuntimeAnchor;

}  // namespace talvik

#endif  // TALVIK_TOOLKIT_TOOLKIT_RUNTIME_H_
