// Helpers shared by the toolkit tests: a capture of the debugger output and
// a counted object that reports its destruction.
#ifndef TALVIK_TESTS_UNIT_TOOLKIT_TEST_SUPPORT_H_
#define TALVIK_TESTS_UNIT_TOOLKIT_TEST_SUPPORT_H_

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/debug_output.h"
#include "toolkit/gw_cmn_object.h"
#include "toolkit/gw_cmn_trace.h"

namespace talvik::test {

// Collects every text sent to the debugger output while it lives.
class DebugOutputCapture {
 public:
  DebugOutputCapture() { platform::setDebugOutputSink(&DebugOutputCapture::sink, this); }
  ~DebugOutputCapture() { platform::setDebugOutputSink(nullptr, nullptr); }
  DebugOutputCapture(const DebugOutputCapture&) = delete;
  DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

  std::vector<std::u16string> lines() {
    std::lock_guard<std::mutex> guard(mutex_);
    return lines_;
  }

 private:
  static void sink(const char16_t* text, void* context) {
    auto* self = static_cast<DebugOutputCapture*>(context);
    std::lock_guard<std::mutex> guard(self->mutex_);
    self->lines_.emplace_back(text);
  }

  std::mutex mutex_;
  std::vector<std::u16string> lines_;
};

// Sets the trace facility's masks for a scope and restores them after.
class TraceMasks {
 public:
  TraceMasks(uint32_t error, uint32_t warning, uint32_t info, uint32_t debug) {
    GWCmnTrace* t = GWCmnTrace::instance();
    const uint32_t masks[4] = {error, warning, info, debug};
    for (uint32_t level = 0; level < 4; ++level) {
      saved_[level] = t->levelMask(level);
      t->setLevelMask(level, masks[level]);
    }
  }
  ~TraceMasks() {
    GWCmnTrace* t = GWCmnTrace::instance();
    if (t == nullptr) return;
    for (uint32_t level = 0; level < 4; ++level) t->setLevelMask(level, saved_[level]);
  }
  TraceMasks(const TraceMasks&) = delete;
  TraceMasks& operator=(const TraceMasks&) = delete;

 private:
  uint32_t saved_[4] = {};
};

// A counted object that counts its destructions.
class CountedObject : public GWCmnObject {
 public:
  explicit CountedObject(std::atomic<int>* destroyed = nullptr, uint32_t type = kObjectTypeOther)
      : GWCmnObject(type), destroyed_(destroyed) {}
  ~CountedObject() override {
    if (destroyed_ != nullptr) ++*destroyed_;
  }

 private:
  std::atomic<int>* destroyed_;
};

}  // namespace talvik::test

#endif  // TALVIK_TESTS_UNIT_TOOLKIT_TEST_SUPPORT_H_
