// supervision_flapping - a MariaDB server that goes down and comes back over
// and over, each time reconnected by the connection's timer.
//
// The plug-in's core supervises one MariaDB connection with an init
// statement.  Each cycle kills the server (SIGKILL), arms the connection's
// timer as an action finding the connection dead would, waits for a failed
// attempt, starts the server again and waits for the reconnect.  After each
// cycle the process's open descriptors, threads and heap in use are
// printed; after the last, the figures of the first and the last cycle side
// by side, with the intervals between attempts.
//
// The heap in use is what mallinfo2 counts, which includes the blocks glibc
// keeps in its per-thread caches after they were freed: those fill over the
// first cycles.  GLIBC_TUNABLES=glibc.malloc.tcache_count=0 leaves them out.
//
// Needs the test servers and their environment:
//   bash scripts/db/start.sh && source scripts/db/env.sh
//   build/bench/supervision_flapping [cycles]     (default 20)
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/config_db_parser.h"
#include "config/parser_instance.h"
#include "database/config_db_task.h"
#include "database/helper.h"
#include "execution/connection_manager.h"
#include "execution/manager_instance.h"
#include "hostlink/host_interface.h"
#include "platform/utf.h"
#include "toolkit/gw_cmn_ref.h"
#include "toolkit/timer.h"

namespace {

using namespace talvik;
using Clock = std::chrono::steady_clock;

// The lines the cycles wait for, counted with the moments they came.  Only
// these are kept, in room reserved before the first cycle, so that the
// program's own records do not grow the heap it measures.
struct Watched {
  std::string text;
  std::vector<Clock::time_point> times;  // guarded by gMutex
};

std::mutex gMutex;
std::condition_variable gArrived;
std::vector<Watched> gWatched;  // filled before the callbacks are installed

void OCT_CALL recordTrace(uint32_t /*context*/, uint32_t /*level*/, const OctChar* text) {
  const std::string line = platform::utf16ToUtf8(text != nullptr ? text : u"");
  {
    std::lock_guard<std::mutex> guard(gMutex);
    for (Watched& w : gWatched) {
      if (w.text == line) w.times.push_back(Clock::now());
    }
  }
  gArrived.notify_all();
}

Watched& watch(const std::string& text) {
  for (Watched& w : gWatched) {
    if (w.text == text) return w;
  }
  std::abort();
}

size_t countOf(const std::string& text) {
  std::lock_guard<std::mutex> guard(gMutex);
  return watch(text).times.size();
}

bool waitForCount(const std::string& text, size_t count) {
  std::unique_lock<std::mutex> lock(gMutex);
  return gArrived.wait_for(lock, std::chrono::seconds(60), [&] { return watch(text).times.size() >= count; });
}

std::vector<Clock::time_point> timesOf(const std::string& text) {
  std::lock_guard<std::mutex> guard(gMutex);
  return watch(text).times;
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

size_t entriesOf(const char* directory) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) ++n;
  return n;
}

struct Figures {
  size_t descriptors;
  size_t threads;
  size_t heapBytes;
};

Figures measure() {
  const struct mallinfo2 info = mallinfo2();
  return {entriesOf("/proc/self/fd"), entriesOf("/proc/self/task"), info.uordblks + info.hblkhd};
}

bool control(const std::string& ctl, const char* word) {
  return std::system(("'" + ctl + "' " + word + " >/dev/null 2>&1").c_str()) == 0;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int cycles = argc > 1 ? std::atoi(argv[1]) : 20;
  const std::string dsn = environment("TALVIK_DSN_MARIADB");
  const std::string ctl = environment("TALVIK_MARIADB_CTL");
  if (dsn.empty() || ctl.empty()) {
    std::fprintf(stderr, "source scripts/db/env.sh first (TALVIK_DSN_MARIADB, TALVIK_MARIADB_CTL)\n");
    return 2;
  }
  const std::string prefix = "Talvik - ConnectionManager: ";
  const std::string connecting = prefix + "Connecting to: " + dsn + " !";
  const std::string failed = prefix + "Could not connect to: " + dsn + " !";
  const std::string connected = prefix + "Succesfully connected to: " + dsn + " !";
  const std::string initRan = prefix + "Init string executed: SET @talvik_flapping = 1 !";
  for (const std::string& text : {connecting, failed, connected, initRan}) {
    gWatched.push_back({text, {}});
    gWatched.back().times.reserve(16 * static_cast<size_t>(std::max(cycles, 1)));
  }
  HostCallbacks table{};
  table.trace = &recordTrace;
  copyHostCallbacks(&table);

  const std::string password =
      platform::utf16ToUtf8(Helper::encipherPassword(platform::utf8ToUtf16(environment("TALVIK_DB_PASSWORD"))));
  const std::string text = "DBR\tMaria\tODBC DSN\tdbhost:3306\t" + dsn + "\t" + environment("TALVIK_DB_USER") + "\t" +
                           password + "\t;\t\tYYYY-mm-dd HH:MM:SS\tutc\tTRUE\n" +
                           "INIT\tMaria\tSET @talvik_flapping = 1\n";
  getParser()->parse(platform::utf8ToUtf16(text).c_str(), nullptr);
  GWCmnRef<ConfigDbTask> task = GWCmnRef<ConfigDbTask>::adopt(getParser()->findTask(u"Maria"));
  ConnectionManager* manager = getConnectionManager();
  GWCmnRef<Timer> timer = GWCmnRef<Timer>::adopt(task ? manager->findTimer(task.get()) : nullptr);
  if (!timer) {
    std::fprintf(stderr, "no supervised connection to %s\n", dsn.c_str());
    return 2;
  }

  std::vector<Figures> figures;
  std::vector<double> startToConnected;
  figures.reserve(static_cast<size_t>(std::max(cycles, 1)));
  startToConnected.reserve(static_cast<size_t>(std::max(cycles, 1)));
  int status = 0;
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    const size_t failedBefore = countOf(failed);
    const size_t connectedBefore = countOf(connected);
    const size_t initBefore = countOf(initRan);
    if (!control(ctl, "kill")) {
      std::fprintf(stderr, "cycle %d: the server could not be killed\n", cycle);
      status = 1;
      break;
    }
    timer->start(ConnectionManager::kReconnectPeriodMs);
    if (!waitForCount(failed, failedBefore + 1)) {
      std::fprintf(stderr, "cycle %d: no failed attempt\n", cycle);
      status = 1;
      break;
    }
    if (!control(ctl, "start")) {
      std::fprintf(stderr, "cycle %d: the server did not start\n", cycle);
      status = 1;
      break;
    }
    const Clock::time_point started = Clock::now();
    if (!waitForCount(connected, connectedBefore + 1)) {
      std::fprintf(stderr, "cycle %d: not reconnected\n", cycle);
      status = 1;
      break;
    }
    startToConnected.push_back(ms(timesOf(connected).back() - started));
    // The init statement is the last thing a reconnect does; measured before
    // it ends, the figures would catch its statement half made.
    if (!waitForCount(initRan, initBefore + 1)) {
      std::fprintf(stderr, "cycle %d: the init statement did not run\n", cycle);
      status = 1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    figures.push_back(measure());
    const Figures& f = figures.back();
    std::printf("cycle %2d: descriptors %zu, threads %zu, heap in use %zu bytes\n", cycle, f.descriptors, f.threads,
                f.heapBytes);
    std::fflush(stdout);
  }

  const std::vector<Clock::time_point> attempts = timesOf(connecting);
  const std::vector<Clock::time_point> failures = timesOf(failed);
  // Intervals between a failed attempt and the next one (the same outage).
  std::vector<double> intervals;
  for (size_t i = 0; i + 1 < attempts.size(); ++i) {
    const bool failedNow = std::any_of(failures.begin(), failures.end(), [&](Clock::time_point t) {
      return t >= attempts[i] && t < attempts[i + 1];
    });
    if (failedNow) intervals.push_back(ms(attempts[i + 1] - attempts[i]));
  }
  if (figures.size() >= 2) {
    const Figures& first = figures.front();
    const Figures& last = figures.back();
    std::printf("after cycle 1 vs cycle %zu: descriptors %zu -> %zu, threads %zu -> %zu, heap %zu -> %zu (%+ld bytes)\n",
                figures.size(), first.descriptors, last.descriptors, first.threads, last.threads, first.heapBytes,
                last.heapBytes, static_cast<long>(last.heapBytes) - static_cast<long>(first.heapBytes));
  }
  if (!intervals.empty()) {
    std::printf("attempts after a failed one: %zu, %.0f to %.0f ms apart\n", intervals.size(),
                *std::min_element(intervals.begin(), intervals.end()),
                *std::max_element(intervals.begin(), intervals.end()));
  }
  if (!startToConnected.empty()) {
    std::printf("reconnected %.0f to %.0f ms after the server's start script returned\n",
                *std::min_element(startToConnected.begin(), startToConnected.end()),
                *std::max_element(startToConnected.begin(), startToConnected.end()));
  }
  std::printf("init statement run again %zu times\n", countOf(initRan));

  timer.reset();
  task.reset();
  releaseConnectionManager();
  releaseParser();
  clearHostCallbacks();
  return status;
}
