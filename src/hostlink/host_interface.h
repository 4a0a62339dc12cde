// hostlink/host_interface.h - the plug-in's copy of the host's callback
// table and the helpers every subsystem uses to call the host.
//
// The table is copied by the first OCTInitialize and cleared by the last
// OCTTerminate; while it is cleared every helper here does nothing (and
// answers as a refusing host would), so no path can call through a null
// pointer.
#ifndef TALVIK_HOSTLINK_HOST_INTERFACE_H_
#define TALVIK_HOSTLINK_HOST_INTERFACE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/format.h"
#include "talvik/host_api.h"

namespace talvik {

// Trace levels of the host's trace callback.
constexpr uint32_t kHostTraceError = 0;
constexpr uint32_t kHostTraceWarning = 1;
constexpr uint32_t kHostTraceInfo = 2;
constexpr uint32_t kHostTraceDetail = 3;

// formatTrace's buffer holds 400 characters, the terminator included.
constexpr size_t kTraceBufferChars = 400;

void copyHostCallbacks(const HostCallbacks* callbacks);  // null clears
void clearHostCallbacks();

// printf-style formatting into this thread's trace buffer (cut to 399
// characters); returns the buffer.
const char16_t* formatTraceArgs(const char16_t* fmt, platform::FormatArgs args);
template <typename... A>
const char16_t* formatTrace(const char16_t* fmt, const A&... args) {
  return formatTraceArgs(fmt, {platform::FormatArg(args)...});
}

// Calls the host's trace callback with a plain text.
void hostTraceText(uint32_t context, uint32_t level, const char16_t* text);
// formatTrace, then the host's trace callback, as one step on this thread.
template <typename... A>
void hostTrace(uint32_t context, uint32_t level, const char16_t* fmt, const A&... args) {
  hostTraceText(context, level, formatTrace(fmt, args...));
}

// A trace line kept back instead of sent (HeldTraceLines).
struct HeldTraceLine {
  uint32_t context;
  uint32_t level;
  std::u16string text;
};

// While one lives, the trace lines of its thread go into lines instead of to
// the host, in order.  For work whose lines only count when a later step
// says so: reading a row whose lines matter only if it turns out to be the
// last one.  Holds nest: the innermost one takes the lines.
class HeldTraceLines {
 public:
  explicit HeldTraceLines(std::vector<HeldTraceLine>& lines);
  ~HeldTraceLines();
  HeldTraceLines(const HeldTraceLines&) = delete;
  HeldTraceLines& operator=(const HeldTraceLines&) = delete;

 private:
  std::vector<HeldTraceLine>* outer_;
};

// Sends held lines to the host (or to an enclosing hold), in order.
void sendHeldTraceLines(const std::vector<HeldTraceLine>& lines);

// The other callbacks; each does nothing (or answers 0 / null) while no
// table is installed.
void* hostAllocate(uint32_t size);
void hostFreeMemory(void* block);
int32_t hostWriteItems(uint32_t taskHandle, uint32_t count, OctItemRecord* items, OctValueRecord* values,
                       void** results);
int32_t hostEvaluateCondition(uint32_t taskHandle, uint32_t eventValue, const char16_t* condition,
                              OctValueSet* changedItems);
int32_t hostExpandPlaceHolderToValues(uint32_t taskHandle, OctFireRecord* fire, const char16_t* placeholder,
                                      OctValueSet** out, uint32_t* inOut);
void hostSetConnectionInfo(const char16_t* connectionName, const char16_t* dataSourceName, const char16_t* serverName);
int32_t hostCreateActionSystemItem(const char16_t* connectionName, const char16_t* actionName, uint32_t kind);
void hostSetConnectionStatus(const char16_t* connectionName, uint32_t connected);
void hostSetActionCounter(const char16_t* connectionName, const char16_t* actionName, const char16_t* counterName,
                          uint32_t value);

}  // namespace talvik

#endif  // TALVIK_HOSTLINK_HOST_INTERFACE_H_
