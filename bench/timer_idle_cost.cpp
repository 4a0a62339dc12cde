// timer_idle_cost - what supervision costs while nothing is wrong.
//
// Ten database tasks with connections (their data sources do not exist, so
// no server is needed) are supervised by the connection manager: ten
// timers, all disarmed, each on a worker thread of its own.  The process
// then idles for the measuring time, and the CPU time it used (getrusage,
// all threads) is printed as a share of one core, with the process's
// threads, first with workers that sleep while no timer is armed, then in
// the one-millisecond mode, where each worker passes over its timers at
// least once a millisecond.
//
//   timer_idle_cost [seconds]     (default 10)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "config/config_db_parser.h"
#include "config/parser_instance.h"
#include "execution/connection_manager.h"
#include "execution/manager_instance.h"
#include "platform/utf.h"
#include "toolkit/work_timer.h"

namespace {

using namespace talvik;

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string configuration(int connections) {
  std::string text;
  for (int i = 0; i < connections; ++i) {
    const std::string n = std::to_string(i);
    text += "DBR\tConn" + n + "\tODBC DSN\tdbhost:3306\tTalvikIdle" + n +
            "\tuser\t\t;\t\tYYYY-mm-dd HH:MM:SS\tutc\tTRUE\n";
  }
  return text;
}

size_t threadCount() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Percent of one core used by the whole process while it idles.
double idleShare(bool pollEveryMillisecond, double seconds, uint32_t* timers, size_t* threads) {
  WorkTimer::setPollEveryMillisecond(pollEveryMillisecond);
  ConnectionManager* manager = getConnectionManager();  // makes the timers
  *timers = static_cast<uint32_t>(manager->supervisor().timerCount());
  *threads = threadCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the workers settle
  const double cpuBefore = cpuSeconds();
  const auto wallBefore = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double cpu = cpuSeconds() - cpuBefore;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  releaseConnectionManager();
  return 100.0 * cpu / wall;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  constexpr int kConnections = 10;
  getParser()->parse(platform::utf8ToUtf16(configuration(kConnections)).c_str(), nullptr);

  uint32_t timers = 0;
  size_t threads = 0;
  const double sleeping = idleShare(false, seconds, &timers, &threads);
  std::printf("%u supervised connections, all disarmed, %zu threads in the process, %.0f s each:\n", timers,
              threads, seconds);
  std::printf("  sleeping workers:       %.4f %% of a core\n", sleeping);
  const double polling = idleShare(true, seconds, &timers, &threads);
  std::printf("  one-millisecond mode:   %.4f %% of a core\n", polling);
  releaseParser();
  return sleeping < 0.1 ? 0 : 1;
}
