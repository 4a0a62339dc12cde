// platform/thread.h - thread identity and sleeping.
#ifndef TALVIK_PLATFORM_THREAD_H_
#define TALVIK_PLATFORM_THREAD_H_

#include <cstdint>

namespace talvik::platform {

// The kernel's thread id (gettid): two living threads never share one.
uint32_t currentThreadId();
void sleepMs(uint32_t milliseconds);

}  // namespace talvik::platform

#endif  // TALVIK_PLATFORM_THREAD_H_
