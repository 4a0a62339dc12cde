// support/host_trace_capture.h - a host whose only callback is the trace
// (the one fake of the system), for tests of code that traces through the
// host link.
#ifndef TALVIK_TESTS_SUPPORT_HOST_TRACE_CAPTURE_H_
#define TALVIK_TESTS_SUPPORT_HOST_TRACE_CAPTURE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "hostlink/host_interface.h"
#include "platform/utf.h"

namespace talvik::test {

struct HostLine {
  uint32_t context;
  uint32_t level;
  std::string text;
};

// Installs a host table whose trace callback records every line; the table
// is cleared again when the capture goes.
class HostTraceCapture {
 public:
  HostTraceCapture() {
    current_ = this;
    HostCallbacks callbacks{};
    callbacks.trace = &HostTraceCapture::onTrace;
    copyHostCallbacks(&callbacks);
  }
  ~HostTraceCapture() {
    clearHostCallbacks();
    current_ = nullptr;
  }
  HostTraceCapture(const HostTraceCapture&) = delete;
  HostTraceCapture& operator=(const HostTraceCapture&) = delete;

  const std::vector<HostLine>& lines() const { return lines_; }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const HostLine& l : lines_) out.push_back(l.text);
    return out;
  }
  void clear() { lines_.clear(); }

 private:
  static void OCT_CALL onTrace(uint32_t context, uint32_t level, const OctChar* text) {
    if (current_ != nullptr) current_->lines_.push_back({context, level, platform::utf16ToUtf8(text)});
  }
  static inline HostTraceCapture* current_ = nullptr;
  std::vector<HostLine> lines_;
};

}  // namespace talvik::test

#endif  // TALVIK_TESTS_SUPPORT_HOST_TRACE_CAPTURE_H_
