// parallel_firing - firings per second of the built plug-in (through the
// test host) from one host thread and from N host threads, and N threads
// on one connection, printed.
//
//   parallel_firing <data source> [threads (8)] [seconds (5)] [statement ("SELECT 1")]
//
// One task declares N connections to the data source (Conn0 ..), each with
// a trigger whose action reads the statement into an item of its own.
//   1 thread:             fires trigger 0 for the seconds;
//   N threads, N conns:   thread k fires trigger k;
//   N threads, one conn:  every thread fires trigger 0; every firing must
//                         answer 0 and write its item (printed: lost, failed).
//
// Needs the test servers and their environment (scripts/db/start.sh,
// scripts/db/env.sh).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "database/helper.h"
#include "platform/utf.h"
#include "testhost/test_host.h"

namespace {

using Clock = std::chrono::steady_clock;
using talvik::testhost::HostItem;
using talvik::testhost::TestHost;
using talvik::testhost::Trigger;
using talvik::testhost::Value;

std::string env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != 0 ? value : fallback;
}

std::string dbLine(const std::string& name, const std::string& dataSource) {
  const std::string stored = talvik::platform::utf16ToUtf8(
      talvik::Helper::encipherPassword(talvik::platform::utf8ToUtf16(env("TALVIK_DB_PASSWORD", ""))));
  return "DBR\t" + name + "\tODBC DSN\tlocalhost\t" + dataSource + "\t" + env("TALVIK_DB_USER", "talvik") + "\t" +
         stored + "\t;\t\tYYYY-mm-dd HH:MM:SS\tutc\tTRUE\n";
}

struct Run {
  uint64_t ok = 0;
  uint64_t failed = 0;
  double seconds = 0;
  double perSecond() const { return seconds > 0 ? static_cast<double>(ok) / seconds : 0; }
};

// Fires with each thread's key for the seconds.
Run fire(TestHost& host, uint32_t handle, const std::vector<uint32_t>& keys, double seconds) {
  std::vector<uint64_t> ok(keys.size(), 0);
  std::vector<uint64_t> failed(keys.size(), 0);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (size_t k = 0; k < keys.size(); ++k) {
    threads.emplace_back([&, k] {
      while (!stop.load(std::memory_order_relaxed)) {
        (host.fireTrigger(handle, keys[k]) == OCT_S_OK ? ok[k] : failed[k])++;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (std::thread& t : threads) t.join();
  Run run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (size_t k = 0; k < keys.size(); ++k) {
    run.ok += ok[k];
    run.failed += failed[k];
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: parallel_firing <data source> [threads] [seconds] [statement]\n");
    return 2;
  }
  const std::string dataSource = argv[1];
  const int n = argc > 2 ? std::atoi(argv[2]) : 8;
  const double seconds = argc > 3 ? std::atof(argv[3]) : 5;
  const std::string statement = argc > 4 ? argv[4] : "SELECT 1";

  TestHost host;
  std::string configuration;
  std::vector<Trigger> triggers;
  for (int k = 0; k < n; ++k) {
    const std::string name = "Conn" + std::to_string(k);
    const std::string item = "I" + std::to_string(k);
    host.defineItem(HostItem(item).value(Value::i4(0)));
    configuration += dbLine(name, dataSource);
    Trigger trigger(static_cast<uint32_t>(k + 1));
    trigger.line("SQL2\t\t" + name + "\tRead\t0\t" + statement + "\t" + item);
    triggers.push_back(trigger);
  }
  host.initialize();
  const uint32_t handle = host.addTask(1, configuration, triggers).handle;
  if (host.fireTrigger(handle, 1) != OCT_S_OK || host.writtenItems().empty()) {
    std::fprintf(stderr, "parallel_firing: %s does not read\n", dataSource.c_str());
    return 1;
  }
  // Trace lines would be kept by the test host: drop them from here on.
  host.setTraceHook([](const talvik::testhost::TraceRecord&) {});

  std::vector<uint32_t> each;
  for (int k = 0; k < n; ++k) each.push_back(static_cast<uint32_t>(k + 1));
  const Run one = fire(host, handle, {1}, seconds);
  host.clearRecords();
  const Run many = fire(host, handle, each, seconds);
  host.clearRecords();
  const Run shared = fire(host, handle, std::vector<uint32_t>(static_cast<size_t>(n), 1), seconds);
  size_t writes = 0;
  for (const auto& w : host.writtenItems()) writes += w.itemId == "I0" ? 1 : 0;
  host.terminate();

  std::printf("data source %s, statement \"%s\", %.1f s each\n", dataSource.c_str(), statement.c_str(), seconds);
  std::printf("  1 thread, 1 connection:    %9.0f firings/s\n", one.perSecond());
  std::printf("  %d threads, %d connections: %9.0f firings/s  (%.2f times one thread)\n", n, n, many.perSecond(),
              one.perSecond() > 0 ? many.perSecond() / one.perSecond() : 0.0);
  std::printf("  %d threads, 1 connection:  %9.0f firings/s  (%llu firings, %llu failed, %llu not written)\n", n,
              shared.perSecond(), static_cast<unsigned long long>(shared.ok + shared.failed),
              static_cast<unsigned long long>(shared.failed),
              static_cast<unsigned long long>(shared.ok > writes ? shared.ok - writes : 0));
  return 0;
}
