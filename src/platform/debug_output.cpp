// platform/debug_output.cpp - the trace sink: standard error, as UTF-8.
#include "platform/debug_output.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/utf.h"

namespace talvik::platform {

namespace {

std::atomic<DebugOutputSink> gSink{nullptr};
std::atomic<void*> gContext{nullptr};

// One write(2) for the whole text: lines written by several threads then
// never mix inside a line.  A short write (a full pipe) is finished by
// further writes of the rest; a text that cannot be written is dropped, as
// tracing must never stop the system.  errno is kept: a trace line written
// between a failing call and the check of its errno must not change it.
void writeToStandardError(const char16_t* text) {
  const int savedErrno = errno;
  const std::string utf8 = utf16ToUtf8(text);
  const char* p = utf8.data();
  size_t left = utf8.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  errno = savedErrno;
}

}  // namespace

void writeDebugOutput(const char16_t* text) {
  if (!text) return;
  const DebugOutputSink sink = gSink.load(std::memory_order_acquire);
  if (sink) {
    sink(text, gContext.load(std::memory_order_acquire));
  } else {
    writeToStandardError(text);
  }
}

void setDebugOutputSink(DebugOutputSink sink, void* context) {
  gContext.store(context, std::memory_order_release);
  gSink.store(sink, std::memory_order_release);
}

}  // namespace talvik::platform
