// support/wait_until.h - waiting for a condition with a bound, for tests
// that watch what another thread (a timer's worker, a firing, a server) does.
//
// A test never sleeps to let something happen: it waits until the state it
// needs holds, and fails when the bound passes first.  Each caller says
// beside its bound why the bound tells a fault from a slow machine by a wide
// margin; the wait ends as soon as the condition holds, so a generous bound
// costs nothing when all is well.
#ifndef TALVIK_TESTS_SUPPORT_WAIT_UNTIL_H_
#define TALVIK_TESTS_SUPPORT_WAIT_UNTIL_H_

#include <chrono>
#include <thread>

namespace talvik::test {

// How often a condition that nobody signals is looked at again.
inline constexpr std::chrono::milliseconds kPollInterval{2};

// True as soon as holds() answers true; false when the bound passed first.
template <class Condition>
bool waitUntil(Condition&& holds, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

}  // namespace talvik::test

#endif  // TALVIK_TESTS_SUPPORT_WAIT_UNTIL_H_
