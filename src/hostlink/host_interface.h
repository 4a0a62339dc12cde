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
#include <cstddef>

#include "hostlink/published_texts.h"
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
void hostTraceArgs(uint32_t context, uint32_t level, const char16_t* fmt, platform::FormatArgs args);
template <typename... A>
void hostTrace(uint32_t context, uint32_t level, const char16_t* fmt, const A&... args) {
  hostTraceArgs(context, level, fmt, {platform::FormatArg(args)...});
}
// The same for a published format, whose length is known.
void hostTraceArgs(uint32_t context, uint32_t level, const char16_t* fmt, size_t fmtLength,
                   platform::FormatArgs args);
template <typename... A>
void hostTrace(uint32_t context, uint32_t level, const published::PublishedText& fmt, const A&... args) {
  hostTraceArgs(context, level, fmt.utf16(), fmt.view16().size(), {platform::FormatArg(args)...});
}

// Trace lines kept back instead of sent (HeldTraceLines), in order.  Their
// texts are appended one after the other to one block, so holding a line
// costs a copy of its text and no allocation of its own.  The first buffer
// of a thread that holds a line borrows the thread's reusable block, kept
// from one use to the next; a buffer whose lines outgrow that block, or
// that finds it borrowed already, moves to blocks of its own.  Cleared, a
// buffer keeps its block for the next lines.
class HeldTraceLineBuffer {
 public:
  struct Line {
    uint32_t context;
    uint32_t level;
    const char16_t* text;  // valid until the buffer changes
  };

  HeldTraceLineBuffer() = default;
  ~HeldTraceLineBuffer();
  HeldTraceLineBuffer(const HeldTraceLineBuffer&) = delete;
  HeldTraceLineBuffer& operator=(const HeldTraceLineBuffer&) = delete;

  void add(uint32_t context, uint32_t level, const char16_t* text, size_t length);
  void clear() {
    count_ = 0;
    used_ = 0;
  }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  Line operator[](size_t i) const { return Line{entries_[i].context, entries_[i].level, text_ + entries_[i].offset}; }

 private:
  struct Entry {
    uint32_t context;
    uint32_t level;
    size_t offset;  // of the text (terminated) in text_
  };
  struct ThreadBlock;

  static ThreadBlock& threadBlock();
  bool makeRoom(size_t chars);

  char16_t* text_ = nullptr;
  size_t textRoom_ = 0;
  size_t used_ = 0;
  Entry* entries_ = nullptr;
  size_t entryRoom_ = 0;
  size_t count_ = 0;
  ThreadBlock* borrowed_ = nullptr;  // the thread's block while this buffer uses it
  bool ownsText_ = false;
  bool ownsEntries_ = false;
};

// While one lives, the trace lines of its thread go into lines instead of to
// the host, in order.  For work whose lines only count when a later step
// says so: reading a row whose lines matter only if it turns out to be the
// last one.  Holds nest: the innermost one takes the lines.
class HeldTraceLines {
 public:
  explicit HeldTraceLines(HeldTraceLineBuffer& lines);
  ~HeldTraceLines();
  HeldTraceLines(const HeldTraceLines&) = delete;
  HeldTraceLines& operator=(const HeldTraceLines&) = delete;

 private:
  HeldTraceLineBuffer* outer_;
};

// Sends held lines to the host (or to an enclosing hold), in order.  Lines
// sent while their own buffer takes the lines stay as they are, once.
void sendHeldTraceLines(const HeldTraceLineBuffer& lines);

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
