// connection_scale - what the plug-in's connections cost as they grow: for
// 1, 100, 400, 500, 800 and 1,000 SQLite connections (one task with one
// DBR line and one trigger per connection), the time of OCTAddTask and of
// OCTTerminate, the process's threads after OCTAddTask, and how much its
// resident set grew.  Each count runs on a freshly initialised plug-in.
//
//   connection_scale [count...]
//
// TALVIK_BENCH_PLUGIN names another build of libtalvik.so to measure (an
// earlier one, say).
// Needs the SQLite data source of the test servers (scripts/db/env.sh).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_settings.h"
#include "database/helper.h"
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {1, 100, 400, 500, 800, 1000};
  const std::string dataSource = env("TALVIK_DSN_SQLITE", "TalvikSQLite");
  const std::u16string stored = talvik::Helper::encipherPassword(widen(env("TALVIK_DB_PASSWORD", "talvik-test-pw")));

  talvik::host::Plugin plugin(env("TALVIK_BENCH_PLUGIN", talvik::host::builtPluginPath().c_str()));
  HostCallbacks callbacks = host::table();
  std::printf("%-12s %14s %16s %17s %9s %15s\n", "connections", "OCTAddTask (s)", "OCTTerminate (s)",
              "OCTRemoveTask (s)", "threads", "resident (MB)");
  for (const int count : counts) {
    std::u16string config;
    std::vector<std::u16string> actions;
    actions.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      const std::u16string name = u"Scale" + widen(std::to_string(i));
      config += u"DBR\t" + name + u"\tODBC DSN\t\t" + widen(dataSource) + u"\t" + widen(env("TALVIK_DB_USER", "talvik")) +
                u"\t" + stored + u"\t;\t\tYYYY-mm-dd HH:MM:SS\tutc\tTRUE\n";
      actions.push_back(u"SQL2\t\t" + name + u"\tRead\t0\tSELECT 1, 2, 3\tA,B,C\n");
    }
    std::vector<OctTriggerRecord> triggers;
    for (int i = 0; i < count; ++i) {
      triggers.push_back(OctTriggerRecord{static_cast<uint32_t>(i + 1), actions[static_cast<size_t>(i)].c_str(), nullptr});
    }
    std::vector<uint32_t> keys(triggers.size());
    const long residentBefore = statusField("VmRSS");
    plugin.initialize(&callbacks);
    uint32_t handle = 0;
    const Clock::time_point addStart = Clock::now();
    const int32_t added = plugin.addTask(1, config.c_str(), static_cast<uint32_t>(triggers.size()), triggers.data(), 0,
                                         nullptr, &handle, keys.data(), nullptr);
    const Clock::duration addTime = Clock::now() - addStart;
    const long threads = statusField("Threads");
    const long residentAfter = statusField("VmRSS");
    const Clock::time_point terminateStart = Clock::now();
    plugin.terminate();
    const Clock::duration terminateTime = Clock::now() - terminateStart;
    if (added != OCT_S_OK) {
      std::printf("%-12d OCTAddTask failed (%d)\n", count, added);
      continue;
    }
    // The same task again, removed this time before the end.
    plugin.initialize(&callbacks);
    uint32_t again = 0;
    plugin.addTask(1, config.c_str(), static_cast<uint32_t>(triggers.size()), triggers.data(), 0, nullptr, &again,
                   keys.data(), nullptr);
    const Clock::time_point removeStart = Clock::now();
    const int32_t removed = plugin.removeTask(again);
    const Clock::duration removeTime = Clock::now() - removeStart;
    plugin.terminate();
    if (removed != OCT_S_OK) std::printf("%-12d OCTRemoveTask failed (%d)\n", count, removed);
    std::printf("%-12d %14.3f %16.3f %17.3f %9ld %15.1f\n", count, seconds(addTime), seconds(terminateTime),
                seconds(removeTime), threads, static_cast<double>(residentAfter - residentBefore) / 1024.0);
  }
  return 0;
}
