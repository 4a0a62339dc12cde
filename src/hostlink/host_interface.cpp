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

namespace talvik {

namespace {

// Zero at load: constant-initialised, so it is valid before any constructor
// of the library runs.
HostCallbacks gHostCallbacks{};

// One trace buffer per thread: a line is formatted and handed to the host on
// the same thread, so no lock is needed between the two steps and no thread
// can overwrite another's line while the host still reads it.
thread_local char16_t tTraceBuffer[kTraceBufferChars];

// The lines of the innermost HeldTraceLines of this thread, or null.
thread_local std::vector<HeldTraceLine>* tHeldLines = nullptr;

}  // namespace

void copyHostCallbacks(const HostCallbacks* callbacks) {
  if (callbacks == nullptr) {
    clearHostCallbacks();
    return;
  }
  std::memcpy(&gHostCallbacks, callbacks, sizeof(HostCallbacks));
}

void clearHostCallbacks() { std::memset(&gHostCallbacks, 0, sizeof(HostCallbacks)); }

const char16_t* formatTraceArgs(const char16_t* fmt, platform::FormatArgs args) {
  const size_t length = platform::formatInto(tTraceBuffer, kTraceBufferChars, fmt, args);
  // A line cut at the buffer's end may end in the first half of a
  // surrogate pair, which no host can show; the cut moves before it.
  constexpr size_t kLast = kTraceBufferChars - 2;
  if (length > kLast + 1 && tTraceBuffer[kLast] >= 0xD800 && tTraceBuffer[kLast] <= 0xDBFF) {
    tTraceBuffer[kLast] = u'\0';
  }
  return tTraceBuffer;
}

HeldTraceLines::HeldTraceLines(std::vector<HeldTraceLine>& lines) : outer_(tHeldLines) { tHeldLines = &lines; }

HeldTraceLines::~HeldTraceLines() { tHeldLines = outer_; }

void sendHeldTraceLines(const std::vector<HeldTraceLine>& lines) {
  for (const HeldTraceLine& line : lines) hostTraceText(line.context, line.level, line.text.c_str());
}

void hostTraceText(uint32_t context, uint32_t level, const char16_t* text) {
  if (tHeldLines != nullptr) {
    tHeldLines->push_back(HeldTraceLine{context, level, text != nullptr ? std::u16string(text) : std::u16string()});
    return;
  }
  OctTraceFn trace = gHostCallbacks.trace;
  if (trace != nullptr) trace(context, level, text);
}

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
