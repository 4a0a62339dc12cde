// platform/thread.cpp - thread identity and sleeping.
#include "platform/thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace talvik::platform {

// Asked of the kernel on every call rather than cached per thread, so that
// the child of a fork never reports its parent's id.
uint32_t currentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

void sleepMs(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace talvik::platform
