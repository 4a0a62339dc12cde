// toolkit/gw_cmn_trace.h - the toolkit's own trace facility.
//
// Lines are filtered by level (0 error, 1 warning, 2 info, 3 debug) and group:
// a line is enabled when levelMask[level] & group is not 0.  Enabled lines are
// formatted with a header (level letter, group text, thread number, local
// time, object identifier) and sent to the debugger output, which on this
// platform is standard error (platform/debug_output.h).
//
// expand() takes the facility's lock and traceLine() leaves it, so a caller
// always runs the two as a pair on one thread; trace() does both.
#ifndef TALVIK_TOOLKIT_GW_CMN_TRACE_H_
#define TALVIK_TOOLKIT_GW_CMN_TRACE_H_

#include <atomic>
#include <cstdint>

#include "platform/format.h"
#include "toolkit/gw_cmn_list.h"
#include "toolkit/gw_cmn_string.h"
#include "toolkit/gw_cmn_sync.h"

namespace talvik {

class GWCmnObject;

enum GWCmnTraceLevel : uint32_t {
  kTraceError = 0,
  kTraceWarning = 1,
  kTraceInfo = 2,
  kTraceDebug = 3,
};

constexpr uint32_t kTraceGroupRef = 0x40;          // object creation, references, destruction
constexpr uint32_t kTraceGroupObjectLog = 0x80;    // list of living objects
constexpr uint32_t kTraceGroupServer = 0x200;      // threads
constexpr uint32_t kTraceGroupConfig = 0x80000000; // the configuration classes

class GWCmnTrace {
 public:
  static constexpr uint32_t kDefaultMasks[4] = {0xFFFF000Fu, 0xFFFF000Fu, 0x00200000u, 0u};
  static constexpr size_t kLineChars = 500;
  static constexpr size_t kExpandChars = 400;

  // The process-wide facility; null before library load and after unload.
  static GWCmnTrace* instance();
  static void create();   // library load (throws GWCmnException when out of memory)
  static void destroy();  // library unload

  // Read without a lock; the masks never change in this system (tests may set them).
  static bool enabled(uint32_t level, uint32_t group);
  uint32_t levelMask(uint32_t level) const { return levelMask_[level & 3].load(std::memory_order_relaxed); }
  void setLevelMask(uint32_t level, uint32_t mask) { levelMask_[level & 3].store(mask, std::memory_order_relaxed); }

  // Takes the lock and expands into the 400-character buffer; the lock stays
  // taken until traceLine.
  template <typename... A>
  const char16_t* expand(const char16_t* fmt, const A&... args) {
    return expandArgs(fmt, {platform::FormatArg(args)...});
  }
  const char16_t* expandArgs(const char16_t* fmt, platform::FormatArgs args);
  // Builds the line, outputs it and leaves the lock taken by expand.
  void traceLine(uint32_t level, uint32_t group, const char16_t* objectId, const char16_t* text,
                 bool withHeader = true);

  // The line as traceLine would build it, for the given time and thread.
  static GWCmnString buildLine(uint32_t level, uint32_t group, uint32_t threadId, uint16_t day, uint16_t hour,
                               uint16_t minute, uint16_t second, uint16_t millisecond, const char16_t* objectId,
                               const char16_t* text);
  static const char16_t* groupText(uint32_t group);

  // Lock and scratch texts for callers that format with the facility's space.
  GWCmnSync& lock() { return lock_; }
  GWCmnString& scratch(size_t index) { return scratch_[index % 5]; }
  GWCmnList& livingObjects() { return livingObjects_; }
  uint32_t lineLength() const { return lineLength_; }

 private:
  GWCmnTrace();
  ~GWCmnTrace();

  // Atomic only so that a test changing a mask races with nobody; relaxed
  // loads cost the same as the plain reads the callers expect.
  std::atomic<uint32_t> levelMask_[4];
  GWCmnSync lock_;
  GWCmnList livingObjects_;
  GWCmnString scratch_[5];
  char16_t line_[kLineChars];
  char16_t expandBuffer_[kExpandChars + 1];  // 400 characters and the terminator
  uint32_t lineLength_ = 0;
};

// Writes one toolkit trace line when its level and group are enabled.
template <typename... A>
inline void toolkitTrace(uint32_t level, uint32_t group, const char16_t* objectId, const char16_t* fmt,
                         const A&... args) {
  GWCmnTrace* t = GWCmnTrace::instance();
  if (t == nullptr || !GWCmnTrace::enabled(level, group)) return;
  const char16_t* text = t->expand(fmt, args...);
  t->traceLine(level, group, objectId, text);
}

}  // namespace talvik

#endif  // TALVIK_TOOLKIT_GW_CMN_TRACE_H_
