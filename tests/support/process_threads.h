// support/process_threads.h - the threads of the test process, counted, for
// tests that watch worker threads start and end, and the state of one of
// them, for tests that wait until a thread blocks.
#ifndef TALVIK_TESTS_SUPPORT_PROCESS_THREADS_H_
#define TALVIK_TESTS_SUPPORT_PROCESS_THREADS_H_

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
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

// The calling thread's id, as /proc names it.
inline pid_t currentThreadId() { return gettid(); }

// Whether the thread of this process sleeps now (state S: blocked on a lock,
// a condition or a read); false for a thread that runs or has ended.
inline bool threadSleeps(pid_t threadId) {
  std::ifstream stat("/proc/self/task/" + std::to_string(threadId) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The state follows the command name, which is in parentheses and may
  // itself hold spaces and parentheses.
  const size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

}  // namespace talvik::test

#endif  // TALVIK_TESTS_SUPPORT_PROCESS_THREADS_H_
