// connection_scale - what the plug-in's connections cost as they grow: for
// 1, 100, 400, 500, 800 and 1,000 SQLite connections (one task with one
// DBR line and one trigger per connection), the time of OCTAddTask and of
// OCTTerminate, the process's threads after OCTAddTask, and how much its
// resident set grew.  Beside it, "driver alone": how much the resident set
// grows when a program makes the same connections itself, on one ODBC
// environment with SQLConnectW as the plug-in does: the floor the driver
// sets (for SQLite, its page cache and schema of each connection), which no
// plug-in can go below.
//
// Every count and the driver's figure are measured in a child process of
// their own that starts with nothing loaded: memory the allocator keeps
// after one measurement frees its connections would otherwise serve the
// next one and hide its growth.
//
//   connection_scale [count...]
//
// TALVIK_BENCH_PLUGIN names another build of libtalvik.so to measure (an
// earlier one, say).
// Needs the SQLite data source of the test servers (scripts/db/env.sh).
#include <sql.h>
#include <sqlext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "bench_settings.h"
#include "database/helper.h"
#include "database/odbc_handle.h"
#include "lean_host.h"
#include "plugin_loader.h"
#include "talvik/host_api.h"

namespace {

std::u16string widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

using bench::env;

long statusField(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
      return std::atol(line.c_str() + length + 1);
    }
  }
  return -1;
}

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs measure in a child process and returns what it answered; a child
// that dies or answers nothing gives a Result with ok false.
template <typename Result>
Result inChild(const std::function<Result()>& measure) {
  static_assert(std::is_trivially_copyable_v<Result>);
  Result answer{};
  int ends[2];
  if (pipe(ends) != 0) return answer;
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) {
    close(ends[0]);
    close(ends[1]);
    return answer;
  }
  if (child == 0) {
    close(ends[0]);
    const Result result = measure();
    const ssize_t written = write(ends[1], &result, sizeof result);
    std::fflush(stdout);
    _exit(written == static_cast<ssize_t>(sizeof result) ? 0 : 1);
  }
  close(ends[1]);
  if (read(ends[0], &answer, sizeof answer) != static_cast<ssize_t>(sizeof answer)) answer = Result{};
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return answer;
}

struct PluginFigures {
  bool ok;
  int32_t added;
  int32_t removed;
  double addSeconds;
  double terminateSeconds;
  double removeSeconds;
  long threads;
  long residentKiB;
};

PluginFigures measurePlugin(int count, const std::string& dataSource) {
  const std::string user = env("TALVIK_DB_USER", "talvik");
  const std::u16string stored = talvik::Helper::encipherPassword(widen(env("TALVIK_DB_PASSWORD", "talvik-test-pw")));
  std::u16string config;
  std::vector<std::u16string> actions;
  actions.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::u16string name = u"Scale" + widen(std::to_string(i));
    config += u"DBR\t" + name + u"\tODBC DSN\t\t" + widen(dataSource) + u"\t" + widen(user) + u"\t" + stored +
              u"\t;\t\tYYYY-mm-dd HH:MM:SS\tutc\tTRUE\n";
    actions.push_back(u"SQL2\t\t" + name + u"\tRead\t0\tSELECT 1, 2, 3\tA,B,C\n");
  }
  std::vector<OctTriggerRecord> triggers;
  for (int i = 0; i < count; ++i) {
    triggers.push_back(OctTriggerRecord{static_cast<uint32_t>(i + 1), actions[static_cast<size_t>(i)].c_str(), nullptr});
  }
  std::vector<uint32_t> keys(triggers.size());

  PluginFigures figures{};
  talvik::host::Plugin plugin(env("TALVIK_BENCH_PLUGIN", talvik::host::builtPluginPath().c_str()));
  HostCallbacks callbacks = host::table();
  const long residentBefore = statusField("VmRSS");
  plugin.initialize(&callbacks);
  uint32_t handle = 0;
  const Clock::time_point addStart = Clock::now();
  figures.added = plugin.addTask(1, config.c_str(), static_cast<uint32_t>(triggers.size()), triggers.data(), 0,
                                 nullptr, &handle, keys.data(), nullptr);
  figures.addSeconds = seconds(Clock::now() - addStart);
  figures.threads = statusField("Threads");
  figures.residentKiB = statusField("VmRSS") - residentBefore;
  const Clock::time_point terminateStart = Clock::now();
  plugin.terminate();
  figures.terminateSeconds = seconds(Clock::now() - terminateStart);

  // The same task again, removed this time before the end.
  plugin.initialize(&callbacks);
  uint32_t again = 0;
  plugin.addTask(1, config.c_str(), static_cast<uint32_t>(triggers.size()), triggers.data(), 0, nullptr, &again,
                 keys.data(), nullptr);
  const Clock::time_point removeStart = Clock::now();
  figures.removed = plugin.removeTask(again);
  figures.removeSeconds = seconds(Clock::now() - removeStart);
  plugin.terminate();
  figures.ok = true;
  return figures;
}

struct DriverFigures {
  bool ok;
  long residentKiB;
};

DriverFigures measureDriverAlone(int count, const std::string& dataSource) {
  DriverFigures figures{};
  talvik::OdbcEnvironmentHandle environment;
  if (!SQL_SUCCEEDED(environment.allocate(SQL_NULL_HANDLE)) || !SQL_SUCCEEDED(talvik::setOdbcVersion3(environment))) {
    return figures;
  }
  talvik::SqlText source(widen(dataSource));
  talvik::SqlText user(widen(env("TALVIK_DB_USER", "talvik")));
  talvik::SqlText password(widen(env("TALVIK_DB_PASSWORD", "talvik-test-pw")));
  std::vector<talvik::OdbcHandle<SQL_HANDLE_DBC>> connections(static_cast<size_t>(count));
  const long residentBefore = statusField("VmRSS");
  for (auto& connection : connections) {
    if (!SQL_SUCCEEDED(connection.allocate(environment.get())) ||
        !SQL_SUCCEEDED(SQLConnectW(connection.get(), source.get(), SQL_NTS, user.get(), SQL_NTS, password.get(),
                                   SQL_NTS))) {
      return figures;
    }
  }
  figures.residentKiB = statusField("VmRSS") - residentBefore;
  figures.ok = true;
  for (auto& connection : connections) SQLDisconnect(connection.get());
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {1, 100, 400, 500, 800, 1000};
  const std::string dataSource = env("TALVIK_DSN_SQLITE", "TalvikSQLite");

  std::printf("%-12s %14s %16s %17s %9s %15s %19s\n", "connections", "OCTAddTask (s)", "OCTTerminate (s)",
              "OCTRemoveTask (s)", "threads", "resident (MB)", "driver alone (MB)");
  int failures = 0;
  for (const int count : counts) {
    const PluginFigures plugin = inChild<PluginFigures>([&] { return measurePlugin(count, dataSource); });
    const DriverFigures driver = inChild<DriverFigures>([&] { return measureDriverAlone(count, dataSource); });
    if (!plugin.ok || plugin.added != OCT_S_OK) {
      std::printf("%-12d OCTAddTask failed (%d)\n", count, plugin.added);
      ++failures;
      continue;
    }
    if (plugin.removed != OCT_S_OK) std::printf("%-12d OCTRemoveTask failed (%d)\n", count, plugin.removed);
    char driverText[32] = "failed";
    if (driver.ok) std::snprintf(driverText, sizeof driverText, "%.1f", static_cast<double>(driver.residentKiB) / 1024.0);
    std::printf("%-12d %14.3f %16.3f %17.3f %9ld %15.1f %19s\n", count, plugin.addSeconds, plugin.terminateSeconds,
                plugin.removeSeconds, plugin.threads, static_cast<double>(plugin.residentKiB) / 1024.0, driverText);
  }
  return failures == 0 ? 0 : 1;
}
