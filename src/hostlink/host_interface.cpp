// hostlink/host_interface.cpp - the copied callback table and the helpers
// that call through it.
//
// Each helper reads its slot once into a local before testing it, so a
// table cleared by OCTTerminate between the test and the call can never make
// the plug-in call through a null pointer.  A host may also leave slots it
// does not serve at null; the helper of such a slot behaves as if no table
// were installed.
#include "hostlink/host_interface.h"

#include <cstring>
#include <new>

#include "platform/text.h"

namespace talvik {

namespace {

// Zero at load: constant-initialised, so it is valid before any constructor
// of the library runs.
HostCallbacks gHostCallbacks{};

// One trace buffer per thread: a line is formatted and handed to the host on
// the same thread, so no lock is needed between the two steps and no thread
// can overwrite another's line while the host still reads it.  Kept in one
// object, so a call finds the thread's buffer, its line's length and its
// hold at once.
struct ThreadTrace {
  char16_t buffer[kTraceBufferChars];
  // The length of the line in buffer, so that holding it need not
  // measure it again.
  size_t length;
  // The lines of the innermost HeldTraceLines of this thread, or null.
  HeldTraceLineBuffer* held;
};

thread_local ThreadTrace tTrace;

// Formats into the thread's buffer (cut to 399 characters) and keeps the
// line's length.  fmtLength is the format's length when known
// (fmt[fmtLength] is its terminator), or 0.
const char16_t* formatLine(ThreadTrace& t, const char16_t* fmt, size_t fmtLength, platform::FormatArgs args) {
  size_t length = fmtLength != 0 ? platform::formatInto(t.buffer, kTraceBufferChars, fmt, fmtLength, args)
                                 : platform::formatInto(t.buffer, kTraceBufferChars, fmt, args);
  // A line cut at the buffer's end may end in the first half of a
  // surrogate pair, which no host can show; the cut moves before it.
  constexpr size_t kLast = kTraceBufferChars - 2;
  if (length > kLast + 1 && t.buffer[kLast] >= 0xD800 && t.buffer[kLast] <= 0xDBFF) {
    t.buffer[kLast] = u'\0';
    length = kLast;
  } else if (length > kLast + 1) {
    length = kLast + 1;
  }
  t.length = length;
  return t.buffer;
}

void traceLine(ThreadTrace& t, uint32_t context, uint32_t level, const char16_t* text) {
  if (t.held != nullptr) {
    const size_t length = text == t.buffer ? t.length : platform::textLength(text);
    t.held->add(context, level, text != nullptr ? text : platform::kEmptyText, length);
    return;
  }
  OctTraceFn trace = gHostCallbacks.trace;
  if (trace != nullptr) trace(context, level, text);
}

}  // namespace

// The block a thread's held lines use first: large enough for the lines of
// a wide row, and plain arrays, so that a thread that ends leaves nothing
// to free.
struct HeldTraceLineBuffer::ThreadBlock {
  static constexpr size_t kChars = 4096;
  static constexpr size_t kEntries = 64;
  char16_t text[kChars];
  Entry entries[kEntries];
  bool borrowed;
};

HeldTraceLineBuffer::ThreadBlock& HeldTraceLineBuffer::threadBlock() {
  // Zero-initialised: no guard, no destructor.
  thread_local ThreadBlock block;
  return block;
}

void copyHostCallbacks(const HostCallbacks* callbacks) {
  if (callbacks == nullptr) {
    clearHostCallbacks();
    return;
  }
  std::memcpy(&gHostCallbacks, callbacks, sizeof(HostCallbacks));
}

void clearHostCallbacks() { std::memset(&gHostCallbacks, 0, sizeof(HostCallbacks)); }

const char16_t* formatTraceArgs(const char16_t* fmt, platform::FormatArgs args) {
  return formatLine(tTrace, fmt, 0, args);
}

void hostTraceArgs(uint32_t context, uint32_t level, const char16_t* fmt, platform::FormatArgs args) {
  ThreadTrace& t = tTrace;
  traceLine(t, context, level, formatLine(t, fmt, 0, args));
}

void hostTraceArgs(uint32_t context, uint32_t level, const char16_t* fmt, size_t fmtLength,
                   platform::FormatArgs args) {
  ThreadTrace& t = tTrace;
  traceLine(t, context, level, formatLine(t, fmt, fmtLength, args));
}

HeldTraceLineBuffer::~HeldTraceLineBuffer() {
  if (ownsText_) delete[] text_;
  if (ownsEntries_) delete[] entries_;
  if (borrowed_ != nullptr) borrowed_->borrowed = false;
}

// Room for one more entry and chars more characters.  The first call takes
// the thread's block when it is free; growing past a block moves the lines
// to arrays of twice the size, owned by this buffer.  False only when
// memory runs out (the line is then dropped, as a host that cannot store
// a line would).
bool HeldTraceLineBuffer::makeRoom(size_t chars) {
  if (text_ == nullptr && !threadBlock().borrowed) {
    ThreadBlock& block = threadBlock();
    block.borrowed = true;
    borrowed_ = &block;
    text_ = block.text;
    textRoom_ = ThreadBlock::kChars;
    entries_ = block.entries;
    entryRoom_ = ThreadBlock::kEntries;
  }
  if (textRoom_ - used_ < chars) {
    size_t room = textRoom_ > 0 ? textRoom_ * 2 : ThreadBlock::kChars;
    while (room - used_ < chars) room *= 2;
    auto* grown = new (std::nothrow) char16_t[room];
    if (grown == nullptr) return false;
    if (used_ > 0) std::memcpy(grown, text_, used_ * sizeof(char16_t));
    if (ownsText_) delete[] text_;
    text_ = grown;
    textRoom_ = room;
    ownsText_ = true;
  }
  if (count_ == entryRoom_) {
    const size_t room = entryRoom_ > 0 ? entryRoom_ * 2 : ThreadBlock::kEntries;
    auto* grown = new (std::nothrow) Entry[room];
    if (grown == nullptr) return false;
    if (count_ > 0) std::memcpy(grown, entries_, count_ * sizeof(Entry));
    if (ownsEntries_) delete[] entries_;
    entries_ = grown;
    entryRoom_ = room;
    ownsEntries_ = true;
  }
  return true;
}

void HeldTraceLineBuffer::add(uint32_t context, uint32_t level, const char16_t* text, size_t length) {
  if (!makeRoom(length + 1)) return;
  if (length > 0) std::memcpy(text_ + used_, text, length * sizeof(char16_t));
  text_[used_ + length] = u'\0';
  entries_[count_++] = Entry{context, level, used_};
  used_ += length + 1;
}

HeldTraceLines::HeldTraceLines(HeldTraceLineBuffer& lines) : outer_(tTrace.held) { tTrace.held = &lines; }

HeldTraceLines::~HeldTraceLines() { tTrace.held = outer_; }

void sendHeldTraceLines(const HeldTraceLineBuffer& lines) {
  // Sent into themselves they would be appended to themselves while read.
  if (tTrace.held == &lines) return;
  for (size_t i = 0; i < lines.size(); ++i) {
    const HeldTraceLineBuffer::Line line = lines[i];
    hostTraceText(line.context, line.level, line.text);
  }
}

void hostTraceText(uint32_t context, uint32_t level, const char16_t* text) { traceLine(tTrace, context, level, text); }

void* hostAllocate(uint32_t size) {
  OctAllocateFn allocate = gHostCallbacks.allocate;
  return allocate != nullptr ? allocate(size) : nullptr;
}

void hostFreeMemory(void* block) {
  OctFreeMemoryFn freeMemory = gHostCallbacks.freeMemory;
  if (freeMemory != nullptr) freeMemory(block);
}

int32_t hostWriteItems(uint32_t taskHandle, uint32_t count, OctItemRecord* items, OctValueRecord* values,
                       void** results) {
  OctWriteItemsFn writeItems = gHostCallbacks.writeItems;
  if (writeItems == nullptr) {
    // Without a host nothing is written: answer as a failing host does, so
    // no caller reports the items as written.
    if (results != nullptr) *results = nullptr;
    return OCT_E_FAIL;
  }
  return writeItems(taskHandle, count, items, values, results);
}

int32_t hostEvaluateCondition(uint32_t taskHandle, uint32_t eventValue, const char16_t* condition,
                              OctValueSet* changedItems) {
  OctEvaluateConditionFn evaluate = gHostCallbacks.evaluateCondition;
  return evaluate != nullptr ? evaluate(taskHandle, eventValue, condition, changedItems) : 0;
}

int32_t hostExpandPlaceHolderToValues(uint32_t taskHandle, OctFireRecord* fire, const char16_t* placeholder,
                                      OctValueSet** out, uint32_t* inOut) {
  OctExpandPlaceHolderToValuesFn expand = gHostCallbacks.ExpandPlaceHolderToValues;
  if (expand == nullptr) {
    if (out != nullptr) *out = nullptr;
    return 0;
  }
  return expand(taskHandle, fire, placeholder, out, inOut);
}

void hostSetConnectionInfo(const char16_t* connectionName, const char16_t* dataSourceName, const char16_t* serverName) {
  OctSetConnectionInfoFn setInfo = gHostCallbacks.setConnectionInfo;
  if (setInfo != nullptr) setInfo(connectionName, dataSourceName, serverName);
}

int32_t hostCreateActionSystemItem(const char16_t* connectionName, const char16_t* actionName, uint32_t kind) {
  OctCreateActionSystemItemFn create = gHostCallbacks.createActionSystemItem;
  return create != nullptr ? create(connectionName, actionName, kind) : 0;
}

void hostSetConnectionStatus(const char16_t* connectionName, uint32_t connected) {
  OctSetConnectionStatusFn setStatus = gHostCallbacks.setConnectionStatus;
  if (setStatus != nullptr) setStatus(connectionName, connected);
}

void hostSetActionCounter(const char16_t* connectionName, const char16_t* actionName, const char16_t* counterName,
                          uint32_t value) {
  OctSetActionCounterFn setCounter = gHostCallbacks.setActionCounter;
  if (setCounter != nullptr) setCounter(connectionName, actionName, counterName, value);
}

}  // namespace talvik
