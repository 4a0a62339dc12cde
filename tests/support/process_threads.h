// support/process_threads.h - the threads of the test process, counted, for
// tests that watch worker threads start and end.
#ifndef TALVIK_TESTS_SUPPORT_PROCESS_THREADS_H_
#define TALVIK_TESTS_SUPPORT_PROCESS_THREADS_H_

#include <cstddef>
#include <filesystem>
#include <thread>

namespace talvik::test {

// The threads of this process now (the entries of /proc/self/task).
inline size_t threadCount() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The threads before any timer.  A sanitizer's run-time starts a thread of
// its own with the process's first thread; one made and ended here first
// keeps that thread out of the comparisons.
inline size_t threadsBeforeTimers() {
  std::thread([] {}).join();
  return threadCount();
}

}  // namespace talvik::test

#endif  // TALVIK_TESTS_SUPPORT_PROCESS_THREADS_H_
