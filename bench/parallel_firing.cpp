// parallel_firing - firings per second of the built plug-in (through the
// test host) from one host thread and from N host threads, and N threads
// on one connection, printed.
//
//   parallel_firing <data source> [threads (8)] [seconds (5)] [statement ("SELECT 1")]
//
// One task declares N connections to the data source (Conn0 ..), each with
// a trigger whose action reads the statement into an item of its own.
// The rates are measured twice: through a lean host whose callbacks only
// allocate and answer (what the plug-in itself allows), and through the
// test host, which records every callback under one lock of its own and
// so serialises part of each firing.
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
#include <utility>
#include <vector>

#include "bench_settings.h"
#include "database/helper.h"
#include "lean_host.h"
#include "plugin_loader.h"
#include "platform/utf.h"
#include "testhost/test_host.h"

namespace {

using bench::dbLine;
using bench::env;

using Clock = std::chrono::steady_clock;
using talvik::testhost::HostItem;
using talvik::testhost::TestHost;
using talvik::testhost::Trigger;
using talvik::testhost::Value;

struct Run {
  uint64_t ok = 0;
  uint64_t failed = 0;
  double seconds = 0;
  double perSecond() const { return seconds > 0 ? static_cast<double>(ok) / seconds : 0; }
};

// Fires with each thread's key for the seconds.
template <typename FireOnce>
Run fireFor(const FireOnce& fireOnce, const std::vector<uint32_t>& keys, double seconds) {
  std::vector<uint64_t> ok(keys.size(), 0);
  std::vector<uint64_t> failed(keys.size(), 0);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (size_t k = 0; k < keys.size(); ++k) {
    threads.emplace_back([&, k] {
      while (!stop.load(std::memory_order_relaxed)) {
        (fireOnce(keys[k]) ? ok[k] : failed[k])++;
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

// Fires with each thread's key through the test host.
Run fire(TestHost& host, uint32_t handle, const std::vector<uint32_t>& keys, double seconds) {
  return fireFor([&](uint32_t key) { return host.fireTrigger(handle, key) == OCT_S_OK; }, keys, seconds);
}

// The 1-thread and N-thread rates through the lean host.
std::pair<Run, Run> leanRates(const std::string& configuration, const std::vector<std::u16string>& actions,
                              double seconds) {
  talvik::host::Plugin plugin(env("TALVIK_BENCH_PLUGIN", talvik::host::builtPluginPath().c_str()));
  HostCallbacks callbacks = host::table();
  std::vector<OctTriggerRecord> triggers;
  for (size_t k = 0; k < actions.size(); ++k) {
    triggers.push_back(OctTriggerRecord{static_cast<uint32_t>(k + 1), actions[k].c_str(), nullptr});
  }
  std::vector<uint32_t> keys(triggers.size());
  const std::u16string config = talvik::platform::utf8ToUtf16(configuration);
  plugin.initialize(&callbacks);
  uint32_t handle = 0;
  if (plugin.addTask(1, config.c_str(), static_cast<uint32_t>(triggers.size()), triggers.data(), 0, nullptr, &handle,
                     keys.data(), nullptr) != OCT_S_OK) {
    plugin.terminate();
    return {};
  }
  const auto fireOnce = [&](uint32_t key) {
    OctFireRecord record{};
    return plugin.fireTrigger(handle, key, &record) == OCT_S_OK;
  };
  std::vector<uint32_t> each;
  for (size_t k = 0; k < triggers.size(); ++k) each.push_back(static_cast<uint32_t>(k + 1));
  const Run one = fireFor(fireOnce, {1}, seconds);
  const Run many = fireFor(fireOnce, each, seconds);
  plugin.terminate();
  return {one, many};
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
  std::vector<std::u16string> leanActions;
  for (int k = 0; k < n; ++k) {
    const std::string name = "Conn" + std::to_string(k);
    const std::string item = "I" + std::to_string(k);
    host.defineItem(HostItem(item).value(Value::i4(0)));
    configuration += dbLine(name, dataSource);
    Trigger trigger(static_cast<uint32_t>(k + 1));
    trigger.line("SQL2\t\t" + name + "\tRead\t0\t" + statement + "\t" + item);
    // The lean host knows the items A, B and C only.
    leanActions.push_back(talvik::platform::utf8ToUtf16("SQL2\t\t" + name + "\tRead\t0\t" + statement + "\tA\n"));
    triggers.push_back(trigger);
  }
  const auto [leanOne, leanMany] = leanRates(configuration, leanActions, seconds);

  host.initialize();
  const uint32_t handle = host.addTask(1, configuration, triggers).handle;
  if (host.fireTrigger(handle, 1) != OCT_S_OK || host.writtenItems().empty()) {
    std::fprintf(stderr, "parallel_firing: %s does not read; the plug-in traced:\n", dataSource.c_str());
    for (const std::string& line : host.traceTexts()) std::fprintf(stderr, "  %s\n", line.c_str());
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
  std::printf(" lean host (callbacks that only allocate and answer):\n");
  std::printf("  1 thread, 1 connection:    %9.0f firings/s\n", leanOne.perSecond());
  std::printf("  %d threads, %d connections: %9.0f firings/s  (%.2f times one thread)\n", n, n, leanMany.perSecond(),
              leanOne.perSecond() > 0 ? leanMany.perSecond() / leanOne.perSecond() : 0.0);
  std::printf(" test host (records every callback under one lock):\n");
  std::printf("  1 thread, 1 connection:    %9.0f firings/s\n", one.perSecond());
  std::printf("  %d threads, %d connections: %9.0f firings/s  (%.2f times one thread)\n", n, n, many.perSecond(),
              one.perSecond() > 0 ? many.perSecond() / one.perSecond() : 0.0);
  std::printf("  %d threads, 1 connection:  %9.0f firings/s  (%llu firings, %llu failed, %llu not written)\n", n,
              shared.perSecond(), static_cast<unsigned long long>(shared.ok + shared.failed),
              static_cast<unsigned long long>(shared.failed),
              static_cast<unsigned long long>(shared.ok > writes ? shared.ok - writes : 0));
  return 0;
}
