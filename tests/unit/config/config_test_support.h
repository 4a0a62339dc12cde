// Helpers of the configuration tests: the host trace capture, a diversion of
// the toolkit trace, and a thread running in another C library locale.
#ifndef TALVIK_TESTS_UNIT_CONFIG_CONFIG_TEST_SUPPORT_H_
#define TALVIK_TESTS_UNIT_CONFIG_CONFIG_TEST_SUPPORT_H_

#include <locale.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/debug_output.h"
#include "platform/utf.h"
#include "support/host_trace_capture.h"
#include "toolkit/gw_cmn_trace.h"

namespace talvik::test {

inline std::string u8(const char16_t* text) { return platform::utf16ToUtf8(text); }
inline std::string u8(const std::u16string& text) { return platform::utf16ToUtf8(text); }

// Diverts the toolkit trace into a list and opens every level for the
// configuration group; the masks and the sink are restored afterwards.
class ToolkitTraceCapture {
 public:
  ToolkitTraceCapture() {
    if (GWCmnTrace::instance() == nullptr) GWCmnTrace::create();
    for (uint32_t level = 0; level < 4; ++level) {
      saved_[level] = GWCmnTrace::instance()->levelMask(level);
      GWCmnTrace::instance()->setLevelMask(level, saved_[level] | kTraceGroupConfig);
    }
    platform::setDebugOutputSink(&ToolkitTraceCapture::onLine, this);
  }
  ~ToolkitTraceCapture() {
    platform::setDebugOutputSink(nullptr, nullptr);
    for (uint32_t level = 0; level < 4; ++level) GWCmnTrace::instance()->setLevelMask(level, saved_[level]);
  }
  ToolkitTraceCapture(const ToolkitTraceCapture&) = delete;
  ToolkitTraceCapture& operator=(const ToolkitTraceCapture&) = delete;

  const std::vector<std::string>& lines() const { return lines_; }
  // How many lines hold the text.
  size_t count(const std::string& text) const {
    size_t n = 0;
    for (const std::string& l : lines_) n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  void clear() { lines_.clear(); }

  // A line without its header and its line end: the text as traced.
  static std::string textOf(const std::string& line) {
    // The header has the same length for every line: a line of the one
    // character "x" is that header, the x and the line end.
    static const size_t headerLength =
        GWCmnTrace::buildLine(0, kTraceGroupConfig, 0, 0, 0, 0, 0, 0, u"", u"x").length() - 3;
    std::string text = line.size() > headerLength ? line.substr(headerLength) : std::string();
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
    return text;
  }
  // Level letter ("E", "W", "I" or " ") and text of every line.
  std::vector<std::pair<std::string, std::string>> levelsAndTexts() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& l : lines_) out.emplace_back(l.substr(0, 1), textOf(l));
    return out;
  }

 private:
  static void onLine(const char16_t* text, void* context) {
    static_cast<ToolkitTraceCapture*>(context)->lines_.push_back(platform::utf16ToUtf8(text));
  }
  uint32_t saved_[4] = {};
  std::vector<std::string> lines_;
};

// Runs the calling thread in another C library locale (character classes
// and case mapping) while it lives; available() is false when the system
// lacks that locale.
class ThreadLocale {
 public:
  explicit ThreadLocale(const char* name) : locale_(newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) {
    if (locale_ != nullptr) saved_ = uselocale(locale_);
  }
  ~ThreadLocale() {
    if (locale_ == nullptr) return;
    uselocale(saved_);
    freelocale(locale_);
  }
  ThreadLocale(const ThreadLocale&) = delete;
  ThreadLocale& operator=(const ThreadLocale&) = delete;
  bool available() const { return locale_ != nullptr; }

 private:
  locale_t locale_;
  locale_t saved_ = static_cast<locale_t>(nullptr);
};

}  // namespace talvik::test

#endif  // TALVIK_TESTS_UNIT_CONFIG_CONFIG_TEST_SUPPORT_H_
