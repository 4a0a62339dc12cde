// `talvik-host run` on a terminal while the MariaDB test server is killed
// and started again: the item its action reads keeps its value and its
// quality, is marked stale below its line with the failing action and the
// time of the failure, and loses the mark once the action reads it again.
//
// The environment comes from scripts/db/env.sh; without it these tests
// skip, unless TALVIK_REQUIRE_DATABASES=1 asks for the servers.  The server
// is this checkout's own (TALVIK_MARIADB_CTL, in its run directory).
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "host_process.h"
#include "refhost_support.h"
#include "support/database_support.h"

namespace talvik::test {
namespace {

using namespace std::chrono_literals;

// The server runs again at the end of the test, however it ends.
class ServerStartedAgain {
 public:
  ~ServerStartedAgain() { start(); }
  static bool start() {
    bool ok = false;
    shell("'" + envText("TALVIK_MARIADB_CTL") + "' start >/dev/null 2>&1", &ok);
    return ok;
  }
};

// The line below the item's line on the frame, or "" when there is none.
std::string belowItem(const std::vector<std::string>& frame, const std::regex& item) {
  auto at = std::find_if(frame.begin(), frame.end(), [&](const std::string& l) { return std::regex_search(l, item); });
  return at == frame.end() || at + 1 == frame.end() ? std::string() : *(at + 1);
}

TEST(RunOnMariaDb, AnItemOfAKilledServerIsMarkedStaleOnTheScreen) {
  NEED_DATABASES();
  ASSERT_FALSE(envText("TALVIK_MARIADB_CTL").empty());
  TempDir dir;
  auto env = exampleOdbc(dir, "mariadb", "MySQL (MariaDB Connector)", "PORT", "TALVIK_MARIADB_PORT");
  env["TERM"] = "xterm";
  env["XDG_RUNTIME_DIR"] = dir.path();
  const std::string project = dir.write("stale.toml", R"([[items]]
name = "Level"
type = "r8"
value = 3.2

[[tasks]]
configuration = [["DBR", "Db", "DSN", "127.0.0.1", "TalvikMariaDB", ")" + envText("TALVIK_DB_USER") + R"(", ")" +
                                                          kStoredTestPassword + R"(", ";", "", "YYYY-mm-dd HH:MM:SS", "utc", "TRUE"]]

[[tasks.triggers]]
key = 1
period = 0.5
actions = [["SQL2", "", "Db", "Read", "0", "SELECT 7.5", "Level"]]
)");
  HostProcess host(hostProgram(), {"run", project}, env, true, 120, 40);
  static const std::regex kLevel("^Level +7\\.5 +GOOD ");
  static const std::regex kStale("^    stale since [0-9:.]{12}: Db/Read failed after the last write$");
  // 60 s for each step: a firing comes every half second, a reconnect
  // within seconds of the server's start; only a fault waits that long.
  ASSERT_TRUE(host.waitForOutput(
      [](const std::string& out) {
        const std::vector<std::string> frame = latestFrameOf(out);
        return std::any_of(frame.begin(), frame.end(), [](const std::string& l) { return std::regex_search(l, kLevel); });
      },
      60s))
      << host.out();
  EXPECT_EQ(belowItem(latestFrameOf(host.out()), kLevel).find("stale"), std::string::npos) << host.out();

  ServerStartedAgain startAgain;
  bool killed = false;
  shell("'" + envText("TALVIK_MARIADB_CTL") + "' kill >/dev/null 2>&1", &killed);
  ASSERT_TRUE(killed);
  // The value and the quality stay as the last read left them; the mark
  // says which action failed, and when.
  ASSERT_TRUE(host.waitForOutput(
      [](const std::string& out) { return std::regex_match(belowItem(latestFrameOf(out), kLevel), kStale); }, 60s))
      << host.out();

  ASSERT_TRUE(ServerStartedAgain::start());
  ASSERT_TRUE(host.waitForOutput(
      [](const std::string& out) {
        const std::vector<std::string> frame = latestFrameOf(out);
        return !frame.empty() && belowItem(frame, kLevel).find("stale") == std::string::npos &&
               std::any_of(frame.begin(), frame.end(), [](const std::string& l) { return std::regex_search(l, kLevel); });
      },
      60s))
      << host.out();

  host.signal(SIGTERM);
  Outcome result = host.finish(30s);
  ASSERT_TRUE(result.exited) << result.out;
  EXPECT_EQ(result.exitCode, 0);
  // While it was stale, the trace below the tables said so too.
  EXPECT_NE(result.out.find("stale    Level: Db/Read failed at "), std::string::npos) << result.out;
  const std::string summary = unwrapped(std::regex_replace(result.out.substr(result.out.rfind("summary after ")),
                                                           std::regex("\r"), ""));
  EXPECT_TRUE(std::regex_search(summary, std::regex("\n  Level \\(r8\\) = 7\\.5  GOOD  [0-9-]{10} [0-9:.]{12}\n(  [^ ]|$)")))
      << summary;
}

}  // namespace
}  // namespace talvik::test
