// Tests of thread identity and sleeping.
#include "platform/thread.h"

#include <gtest/gtest.h>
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

TEST(ThreadTest, SleepWaitsAtLeastTheTimeAsked) {
  sleepMs(0);
  const auto start = std::chrono::steady_clock::now();
  sleepMs(20);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

}  // namespace
}  // namespace talvik::platform
