// toolkit/gw_cmn_trace.cpp - the toolkit's trace facility.
//
// One facility lives from library load to unload.  expand() and traceLine()
// share two fixed buffers, so expand takes the facility's lock and traceLine
// leaves it: lines of different threads never mix, and a caller that only
// wants the lock and the scratch texts takes the lock itself.
#include "toolkit/gw_cmn_trace.h"

#include <atomic>
#include <new>

#include "platform/debug_output.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "platform/time.h"
#include "toolkit/gw_cmn_exception.h"
#include "toolkit/gw_cmn_object.h"
#include "toolkit/toolkit_runtime.h"

namespace talvik {

namespace {

// Links the automatic load and unload along with this part.
[[gnu::used]] const int* const kRuntimeAnchor = &toolkitRuntimeAnchor;

std::atomic<GWCmnTrace*> theTrace{nullptr};

constexpr char16_t kLevelLetters[4] = {u'E', u'W', u'I', u' '};

constexpr const char16_t* kHeaderFormat =
    u"%c %s %4.4d %2.2d-%2.2d:%2.2d:%2.2d.%3.3d %-60.60s %-1.400s\r\n";

size_t formatLine(char16_t* line, size_t capacity, uint32_t level, uint32_t group, uint32_t threadId, uint16_t day,
                  uint16_t hour, uint16_t minute, uint16_t second, uint16_t millisecond, const char16_t* objectId,
                  const char16_t* text) {
  platform::formatInto(line, capacity, kHeaderFormat,
                       {kLevelLetters[level & 3], GWCmnTrace::groupText(group), static_cast<int32_t>(threadId % 10000),
                        day, hour, minute, second, millisecond, objectId, text});
  return platform::textLength(line);
}

}  // namespace

GWCmnTrace* GWCmnTrace::instance() { return theTrace.load(); }

void GWCmnTrace::create() {
  if (theTrace.load() != nullptr) return;
  GWCmnTrace* trace = new (std::nothrow) GWCmnTrace();
  if (trace == nullptr) GWCmnException::throwOutOfMemory();
  theTrace.store(trace);
}

void GWCmnTrace::destroy() {
  // Unpublished first, so the objects' own checks see no facility while it
  // is being taken apart.
  delete theTrace.exchange(nullptr);
}

GWCmnTrace::GWCmnTrace() : line_{}, expandBuffer_{} {
  for (uint32_t level = 0; level < 4; ++level) levelMask_[level].store(kDefaultMasks[level]);
  livingObjects_.create(kSyncListOfPointersPlain);
}

// With the object log on, every object that is still alive now was never
// released by its owners: name each one with its count.
GWCmnTrace::~GWCmnTrace() {
  if ((levelMask(kTraceDebug) & kTraceGroupObjectLog) != 0) {
    livingObjects_.lock();
    GWCmnList::Position position = livingObjects_.first();
    while (position != nullptr) {
      GWCmnObject* object = static_cast<GWCmnObject*>(livingObjects_.next(position));
      const char16_t* text = expand(u"refCount %lu", static_cast<uint32_t>(object->refCount()));
      traceLine(kTraceDebug, kTraceGroupObjectLog, object->getObjTraceId(), text);
    }
    livingObjects_.removeAll();
    livingObjects_.unlock();
  }
}

bool GWCmnTrace::enabled(uint32_t level, uint32_t group) {
  const GWCmnTrace* trace = theTrace.load();
  return trace != nullptr && (trace->levelMask(level) & group) != 0;
}

const char16_t* GWCmnTrace::expandArgs(const char16_t* fmt, platform::FormatArgs args) {
  lock_.lock();
  try {
    platform::formatInto(expandBuffer_, kExpandChars + 1, fmt == nullptr ? u"" : fmt, args);
  } catch (...) {
    platform::formatInto(expandBuffer_, kExpandChars + 1, u"EXCEPTION in GWCmnTrace::expand", {});
  }
  return expandBuffer_;
}

void GWCmnTrace::traceLine(uint32_t level, uint32_t group, const char16_t* objectId, const char16_t* text,
                           bool withHeader) {
  try {
    if (withHeader) {
      platform::SYSTEMTIME now{};
      platform::getLocalTime(&now);
      lineLength_ = static_cast<uint32_t>(formatLine(line_, kLineChars, level, group, platform::currentThreadId(),
                                                     now.wDay, now.wHour, now.wMinute, now.wSecond,
                                                     now.wMilliseconds, objectId, text));
    } else {
      platform::formatInto(line_, kLineChars, u"%-1.400s", {text});
      lineLength_ = static_cast<uint32_t>(platform::textLength(line_));
    }
    platform::writeDebugOutput(line_);
  } catch (...) {
    // A line that cannot be written is lost; the lock must still be left.
  }
  lock_.unlock();
}

GWCmnString GWCmnTrace::buildLine(uint32_t level, uint32_t group, uint32_t threadId, uint16_t day, uint16_t hour,
                                  uint16_t minute, uint16_t second, uint16_t millisecond, const char16_t* objectId,
                                  const char16_t* text) {
  char16_t line[kLineChars];
  formatLine(line, kLineChars, level, group, threadId, day, hour, minute, second, millisecond, objectId, text);
  return GWCmnString(line);
}

const char16_t* GWCmnTrace::groupText(uint32_t group) {
  switch (group) {
    case 0x1:
      return u"OPC";
    case 0x2:
      return u"OPA";
    case 0x4:
      return u"OpC";
    case 0x8:
      return u"OpA";
    case 0x40:
      return u"REF";
    case 0x80:
      return u"OLG";
    case 0x200:
      return u"SRV";
    case 0x800:
      return u"ENT";
    case 0xFF0000:
      return u"OTB";
    case 0xFFFF000F:
      return u"ALL";
    default:
      // User groups take their text from a trace receiver, and this system
      // installs none.
      return u"   ";
  }
}

}  // namespace talvik
