// Tests of thread identity and sleeping.
#include "platform/thread.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace talvik::platform {
namespace {

TEST(ThreadTest, IdIsTheKernelThreadId) {
  // The test program's main thread is the process's first thread.
  EXPECT_EQ(currentThreadId(), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(currentThreadId(), currentThreadId());
  uint32_t other = 0;
  std::thread([&] { other = currentThreadId(); }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, currentThreadId());
}

// The id is kept per thread; the child of a fork is another thread and must
// not report the id of the thread that forked it.
TEST(ThreadTest, ForkChildReportsItsOwnId) {
  const uint32_t parent = currentThreadId();
  uint32_t forkedFrom = 0;
  std::thread([&] {
    forkedFrom = currentThreadId();
    const pid_t child = fork();
    if (child == 0) {
      // The child's only thread is its main thread, whose id is its pid.
      const bool own = currentThreadId() == static_cast<uint32_t>(getpid()) && currentThreadId() != forkedFrom;
      _exit(own ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(currentThreadId(), forkedFrom);  // the parent's thread keeps its id
  }).join();
  EXPECT_NE(forkedFrom, parent);
}

TEST(ThreadTest, SleepWaitsAtLeastTheTimeAsked) {
  sleepMs(0);
  const auto start = std::chrono::steady_clock::now();
  sleepMs(20);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

}  // namespace
}  // namespace talvik::platform
