// A connection that is lost and connected again, over and over, must give
// back everything each lost link held: its socket and its memory.
#include <gtest/gtest.h>

#include <cstdio>

#include "database/connection.h"
#include "support/database_support.h"
#include "database/odbc_result.h"
#include "database/statement.h"

namespace talvik {
namespace {

using testing::makeConnection;
using testing::settings;
using testing::toUtf8;

constexpr int kWarmUpCycles = 100;
constexpr int kMeasuredCycles = 1000;
constexpr long kHeapTolerance = 64 * 1024;

// One cycle: connect (releasing the lost link of the cycle before), lose the
// session to a kill from the other connection, and see execute tell the
// loss.
::testing::AssertionResult connectAndLose(Connection& connection, Connection& killer) {
  if (connection.connect() != 1) {
    return ::testing::AssertionFailure() << "connect: " << toUtf8(connection.getLastErrorText());
  }
  const std::optional<int64_t> session = testing::mariaDbSessionId(connection);
  if (!session) {
    return ::testing::AssertionFailure() << "no session id";
  }
  if (!testing::killMariaDbSession(killer, *session)) {
    return ::testing::AssertionFailure() << "session " << *session << " not killed";
  }
  Statement statement(connection);
  const int32_t result = statement.execute(u"SELECT 1");
  if (result != kConnectionLost) {
    return ::testing::AssertionFailure() << "execute gave " << result << ": " << toUtf8(statement.getLastErrorText());
  }
  return ::testing::AssertionSuccess();
}

TEST(ConnectionLeakTest, ConnectAndLoseCyclesKeepDescriptorsAndHeap) {
  TALVIK_REQUIRE_DATA_SOURCE(settings().mariaDb);
  Connection killer = makeConnection(settings().mariaDb);
  ASSERT_EQ(killer.connect(), 1);
  Connection connection = makeConnection(settings().mariaDb);

  for (int i = 0; i < kWarmUpCycles; ++i) {
    ASSERT_TRUE(connectAndLose(connection, killer)) << "warm-up cycle " << i;
  }
  const size_t fdsBefore = testing::openFileDescriptors();
  const size_t heapBefore = testing::heapInUse();
  for (int i = 0; i < kMeasuredCycles; ++i) {
    ASSERT_TRUE(connectAndLose(connection, killer)) << "cycle " << i;
  }
  const size_t fdsAfter = testing::openFileDescriptors();
  const size_t heapAfter = testing::heapInUse();

  const long heapGrowth = static_cast<long>(heapAfter) - static_cast<long>(heapBefore);
  std::printf("after %d connect-and-lose cycles: open descriptors %zu -> %zu, heap in use %zu -> %zu (%+ld bytes)\n",
              kMeasuredCycles, fdsBefore, fdsAfter, heapBefore, heapAfter, heapGrowth);
  RecordProperty("fds_before", static_cast<int>(fdsBefore));
  RecordProperty("fds_after", static_cast<int>(fdsAfter));
  EXPECT_EQ(fdsAfter, fdsBefore);
  if (testing::heapIsMeasurable()) {
    RecordProperty("heap_growth_bytes", static_cast<int>(heapGrowth));
    EXPECT_LE(heapGrowth, kHeapTolerance);
    EXPECT_GE(heapGrowth, -kHeapTolerance);
  } else {
    std::printf("heap not measured: AddressSanitizer's allocator bypasses malloc's arenas\n");
  }
}

}  // namespace
}  // namespace talvik
