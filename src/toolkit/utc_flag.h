// toolkit/utc_flag.h - the process-wide choice between UTC (1) and local
// time (0) for date and time values.  0 at load; the configuration's time
// setting writes it at every task added, and writing item values sets it to
// 1.  Atomic: a task being added writes it while other threads' firings
// read and write it.
#ifndef TALVIK_TOOLKIT_UTC_FLAG_H_
#define TALVIK_TOOLKIT_UTC_FLAG_H_

#include <atomic>
#include <cstdint>

namespace talvik {

extern std::atomic<int32_t> utcFlag;

}  // namespace talvik

#endif  // TALVIK_TOOLKIT_UTC_FLAG_H_
