// platform/thread.cpp - thread identity and sleeping.
#include "platform/thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace talvik::platform {

namespace {

// Every lock and unlock asks for the caller's id, and a free lock must be
// taken without entering the kernel, so each thread asks the kernel once and
// keeps the answer.  0 means "not asked yet"; no thread has id 0.
thread_local uint32_t cachedThreadId = 0;

// The child of a fork is a new thread with its own id but a copy of the
// forking thread's storage: it must ask again.
void forgetThreadIdInChild() { cachedThreadId = 0; }

uint32_t askKernelForThreadId() {
  // Registered before any id is cached, so no cached id can outlive a fork.
  // glibc drops the handler when a library that registered it is unloaded.
  // Without the handler (out of memory) the id is asked for on every call.
  static const bool registered = ::pthread_atfork(nullptr, nullptr, &forgetThreadIdInChild) == 0;
  const auto id = static_cast<uint32_t>(::syscall(SYS_gettid));
  if (registered) cachedThreadId = id;
  return id;
}

}  // namespace

uint32_t currentThreadId() {
  const uint32_t id = cachedThreadId;
  return id != 0 ? id : askKernelForThreadId();
}

void sleepMs(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace talvik::platform
