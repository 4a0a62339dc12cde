// blocked_connects - what reconnect attempts that block cost the attempts of
// the other connections, and how many threads they take.
//
//   blocked_connects [--seconds S (30)] [--idle N (300)] [--probes M (50)]
//                    [--mute-driver mariadb|postgres|both (mariadb)]
//                    [K...]                      (default K: 0 1 8 16 31 48)
//
// For each K, on a freshly initialised plug-in, one task holds:
//   - N idle SQLite connections, supervised and never lost, so that the
//     timer workers are shared by many connections as on a real gateway;
//   - M probe connections, half through the MariaDB driver and half through
//     psqlODBC, to a loopback port that is bound and never listens: every
//     attempt is refused at once;
//   - K mute connections (MariaDB driver, psqlODBC or both in turn) to a
//     port that accepts and never answers: every attempt waits for the
//     login time-out.
// Timeline: OCTAddTask (the mute port still refuses, so the add does not
// wait); the probes' triggers are fired once each, spread evenly over one
// reconnect period, so that their timers are armed at evenly spread due
// times; then 10 s in which nothing blocks; then the mute connections'
// triggers are fired at once and their port starts to accept: from their
// first attempt on, K connects block at a time, for the login time-out,
// then a period without (the next attempt is due a period after the failed
// one).  For S seconds from there, every probe attempt is timed by the
// connection status it publishes when it fails.
//
// Printed per K: the probe attempts seen, the delay of each beyond its due
// time (the time between two attempts of one probe less the 5 s period, the
// first counted from the firing that armed the timer; a refused connect's
// own millisecond or so is in it): median, 99th percentile and maximum over
// all attempts, and the maximum over those due while mute connects blocked,
// the MariaDB and psqlODBC probes apart; the largest delay in the quiet
// 10 s; the process's threads with nothing blocking (the quiet 10 s), while
// all K connects block, once they have failed and after OCTTerminate; the
// time a mute connect blocked; how long OCTAddTask took; and how long
// OCTTerminate took, started a second into a round of mute attempts, with
// the mute connects it found blocking.  The thread counts are sampled every
// 10 ms, so a probe attempt's short-lived thread shows in some samples.
//
// Needs the test servers' environment (scripts/db/env.sh; the servers
// themselves only for their ODBC configuration and the SQLite database):
//   bash scripts/db/start.sh && source scripts/db/env.sh
//   taskset -c 0-2 build/bench/blocked_connects
// A private copy of the ODBC configuration with the mute and refused data
// sources added is written to a temporary directory (removed at the end)
// and used from the start (ODBCSYSINI).  TALVIK_BENCH_PLUGIN names another build of
// libtalvik.so to measure.  Exit status 1 when the setup failed (the task
// was not added, a probe made no attempt, a mute connect never blocked).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_settings.h"
#include "database/helper.h"
#include "hostlink/published_texts.h"
#include "lean_host.h"
#include "platform/utf.h"
#include "plugin_loader.h"
#include "support/mute_port.h"
#include "talvik/host_api.h"

namespace {

using bench::env;
using Clock = std::chrono::steady_clock;

constexpr double kPeriodMs = 5000;  // the plug-in's reconnect period
constexpr auto kQuietPhase = std::chrono::seconds(10);

double msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

long threadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::atol(line.c_str() + 8);
  }
  return -1;
}

// ------------------------------------------------------------ the ports

using talvik::test::odbcIniSection;
using talvik::test::odbcIniWithPort;
// Refuses connections until listen(), then accepts them and never answers.
using HeldPort = talvik::test::MutePort;

// ------------------------------------------------ the ODBC configuration

struct MuteSources {
  std::string maria;
  std::string pg;
};

struct DataSources {
  std::string refusedMaria = "TalvikBenchRefusedMaria";
  std::string refusedPg = "TalvikBenchRefusedPg";
  std::vector<MuteSources> mute;  // one port for each run, through either driver
  std::filesystem::path directory;  // the copy of the configuration
};

// Copies the configuration of ODBCSYSINI to a temporary directory, adds the
// refused data sources and one mute data source per run, and points
// ODBCSYSINI at the copy.
DataSources writeOdbcCopy(int refusedPort, const std::vector<int>& mutePorts) {
  const std::filesystem::path from = env("ODBCSYSINI", "/etc");
  char pattern[] = "/tmp/talvik-blocked-connects-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("blocked_connects: mkdtemp");
    std::exit(1);
  }
  const std::filesystem::path dir = pattern;
  std::filesystem::copy_file(from / "odbcinst.ini", dir / "odbcinst.ini");
  std::ifstream in(from / "odbc.ini");
  std::stringstream text;
  text << in.rdbuf();
  const std::string maria = odbcIniSection(text.str(), env("TALVIK_DSN_MARIADB", "TalvikMariaDB"));
  const std::string pg = odbcIniSection(text.str(), env("TALVIK_DSN_POSTGRES", "TalvikPostgres"));
  if (maria.empty() || pg.empty()) {
    std::fprintf(stderr, "blocked_connects: no MariaDB or PostgreSQL data source in %s/odbc.ini\n",
                 from.c_str());
    std::exit(1);
  }
  DataSources names;
  names.directory = dir;
  std::ofstream out(dir / "odbc.ini");
  out << text.str() << "\n[" << names.refusedMaria << "]\n" << odbcIniWithPort(maria, refusedPort) << "\n["
      << names.refusedPg << "]\n" << odbcIniWithPort(pg, refusedPort);
  for (size_t i = 0; i < mutePorts.size(); ++i) {
    names.mute.push_back(MuteSources{"TalvikBenchMuteMaria" + std::to_string(i), "TalvikBenchMutePg" + std::to_string(i)});
    out << "\n[" << names.mute.back().maria << "]\n" << odbcIniWithPort(maria, mutePorts[i]);
    out << "\n[" << names.mute.back().pg << "]\n" << odbcIniWithPort(pg, mutePorts[i]);
  }
  setenv("ODBCSYSINI", dir.c_str(), 1);
  return names;
}

// ------------------------------------------------------------ the host

// What the callbacks record, for one run at a time.
struct Records {
  std::mutex mutex;
  // Mute attempts started and ended: those under way are the difference.
  std::atomic<int> muteStarted{0};
  std::atomic<int> muteEnded{0};
  std::vector<Clock::time_point> muteStarts;  // guarded by mutex
  std::vector<Clock::time_point> muteEnds;    // guarded by mutex
  // Per probe index, the moments it published "not connected".
  std::vector<std::vector<Clock::time_point>> probeEvents;  // guarded by mutex
};

Records* gRecords = nullptr;
// The trace lines of a mute attempt's start and failure, through either
// driver.
std::vector<std::u16string> gMuteConnecting;
std::vector<std::u16string> gMuteFailed;

std::u16string widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The published line with the data source in place of its placeholder.
std::u16string lineOf(const talvik::published::PublishedText& text, const std::string& dataSource) {
  std::u16string whole(text.utf16());
  return whole.replace(whole.find(u"%s"), 2, widen(dataSource));
}

bool startsWith(const OctChar* text, const std::u16string& prefix) {
  if (text == nullptr) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (text[i] != prefix[i]) return false;
  }
  return true;
}

bool isOneOf(const OctChar* text, const std::vector<std::u16string>& lines) {
  if (text == nullptr) return false;
  const std::u16string_view line(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void OCT_CALL trace(uint32_t, uint32_t, const OctChar* text) {
  Records* records = gRecords;
  if (records == nullptr) return;
  if (isOneOf(text, gMuteConnecting)) {
    std::lock_guard<std::mutex> guard(records->mutex);
    records->muteStarts.push_back(Clock::now());
    ++records->muteStarted;
  } else if (isOneOf(text, gMuteFailed)) {
    std::lock_guard<std::mutex> guard(records->mutex);
    records->muteEnds.push_back(Clock::now());
    ++records->muteEnded;
  }
}

void OCT_CALL setConnectionStatus(const OctChar* taskName, uint32_t connected) {
  Records* records = gRecords;
  if (records == nullptr || taskName == nullptr || connected != 0) return;
  static const std::u16string probe = u"Probe";
  if (!startsWith(taskName, probe)) return;
  const auto now = Clock::now();
  const size_t index = std::strtoul(talvik::platform::utf16ToUtf8(taskName + probe.size()).c_str(), nullptr, 10);
  std::lock_guard<std::mutex> guard(records->mutex);
  if (index < records->probeEvents.size()) records->probeEvents[index].push_back(now);
}

// ---------------------------------------------------------- the figures

struct Sample {
  Clock::time_point at;
  long threads = 0;
  int blocked = 0;  // mute connects under way
};

double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(q * static_cast<double>(values.size())));
  return values[index];
}

double maxOf(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// The mute connects under way at the moment: those of the latest sample
// before it.
int blockedAt(const std::vector<Sample>& samples, Clock::time_point at) {
  auto after = std::upper_bound(samples.begin(), samples.end(), at,
                                [](Clock::time_point t, const Sample& s) { return t < s.at; });
  return after == samples.begin() ? 0 : std::prev(after)->blocked;
}

struct RunFigures {
  int k = 0;
  bool ok = true;
  size_t attempts = 0;
  std::vector<double> delays;
  std::vector<double> blockedDelaysMaria, blockedDelaysPg;
  size_t attemptsWhileBlocked = 0;
  long threadsQuiet = 0;
  std::vector<double> threadsAllBlocked, threadsAfter;
  int mostBlocked = 0;
  double muteBlockMs = 0;
  double addMs = 0;
  double terminateMs = 0;
  int blockedAtTerminate = 0;
  double quietMax = 0;  // largest delay in the quiet phase
};

struct Settings {
  int seconds = 30;
  int idle = 300;
  int probes = 50;
  std::string muteDriver = "mariadb";  // mariadb, postgres or both (alternating)
};

RunFigures runOnce(talvik::host::Plugin& plugin, HostCallbacks& callbacks, const Settings& settings, int k,
                   const DataSources& names, const MuteSources& muteSources, HeldPort& mutePort) {
  RunFigures figures;
  figures.k = k;
  Records records;
  records.probeEvents.resize(static_cast<size_t>(settings.probes));
  gMuteConnecting.clear();
  gMuteFailed.clear();
  for (const std::string* source : {&muteSources.maria, &muteSources.pg}) {
    gMuteConnecting.push_back(lineOf(talvik::published::kTraceConnecting, *source));
    gMuteFailed.push_back(lineOf(talvik::published::kTraceConnectFailed, *source));
  }
  gRecords = &records;

  const std::u16string user = widen(env("TALVIK_DB_USER", "talvik"));
  const std::u16string stored =
      talvik::Helper::encipherPassword(widen(env("TALVIK_DB_PASSWORD", "talvik-test-pw")));
  auto dbr = [&](const std::string& name, const std::string& source) {
    return u"DBR\t" + widen(name) + u"\tODBC DSN\t\t" + widen(source) + u"\t" + user + u"\t" + stored +
           u"\t;\t\tYYYY-mm-dd HH:MM:SS\tutc\tTRUE\n";
  };
  std::u16string config;
  const std::string sqlite = env("TALVIK_DSN_SQLITE", "TalvikSQLite");
  for (int i = 0; i < settings.idle; ++i) config += dbr("Idle" + std::to_string(i), sqlite);
  std::vector<std::u16string> actions;
  for (int i = 0; i < settings.probes; ++i) {
    const std::string name = "Probe" + std::to_string(i);
    config += dbr(name, i % 2 == 0 ? names.refusedMaria : names.refusedPg);
    actions.push_back(u"SQL2\t\t" + widen(name) + u"\tRead\t0\tSELECT 1\tA\n");
  }
  for (int i = 0; i < k; ++i) {
    const std::string name = "Mute" + std::to_string(i);
    const bool pg = settings.muteDriver == "postgres" || (settings.muteDriver == "both" && i % 2 == 1);
    config += dbr(name, pg ? muteSources.pg : muteSources.maria);
    actions.push_back(u"SQL2\t\t" + widen(name) + u"\tRead\t0\tSELECT 1\tA\n");
  }
  std::vector<OctTriggerRecord> triggers;
  for (size_t i = 0; i < actions.size(); ++i) {
    triggers.push_back(OctTriggerRecord{static_cast<uint32_t>(i + 1), actions[i].c_str(), nullptr});
  }
  std::vector<uint32_t> keys(triggers.size());

  plugin.initialize(&callbacks);
  uint32_t handle = 0;
  const Clock::time_point addStart = Clock::now();
  const int32_t added = plugin.addTask(1, config.c_str(), static_cast<uint32_t>(triggers.size()), triggers.data(), 0,
                                       nullptr, &handle, keys.data(), nullptr);
  figures.addMs = msBetween(addStart, Clock::now());
  if (added != OCT_S_OK) {
    std::fprintf(stderr, "blocked_connects: OCTAddTask failed (%d) for K=%d\n", added, k);
    plugin.terminate();
    gRecords = nullptr;
    figures.ok = false;
    return figures;
  }

  std::vector<Sample> samples;
  std::atomic<bool> sampling{true};
  std::thread sampler([&] {
    while (sampling) {
      const long threads = threadCount();
      samples.push_back(Sample{Clock::now(), threads, records.muteStarted.load() - records.muteEnded.load()});
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });

  // Each probe's timer is armed by a firing that finds its connection dead;
  // spread over one period, so that their attempts fall evenly between and
  // inside the mute connects' blocking.
  const Clock::time_point firingStart = Clock::now();
  for (int i = 0; i < settings.probes; ++i) {
    std::this_thread::sleep_until(firingStart + std::chrono::microseconds(static_cast<int64_t>(
                                                    kPeriodMs * 1000 * i / settings.probes)));
    OctFireRecord record{};
    plugin.fireTrigger(handle, static_cast<uint32_t>(i + 1), &record);
  }
  const Clock::time_point quietStart = Clock::now();
  std::this_thread::sleep_until(quietStart + kQuietPhase);
  const Clock::time_point blockingStart = Clock::now();
  mutePort.listen();
  for (int i = 0; i < k; ++i) {
    OctFireRecord record{};
    plugin.fireTrigger(handle, static_cast<uint32_t>(settings.probes + i + 1), &record);
  }
  const Clock::time_point end = blockingStart + std::chrono::seconds(settings.seconds);
  std::this_thread::sleep_until(end);
  // OCTTerminate is timed with the K connects blocking, a second into the
  // wait of their next round, which starts within a period and a login
  // time-out.
  if (k > 0) {
    const int nextRound = (records.muteStarted.load() / k + 1) * k;
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(15);
    while (records.muteStarted.load() < nextRound && Clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  const int blockedAtTerminate = records.muteStarted.load() - records.muteEnded.load();
  const Clock::time_point terminateStart = Clock::now();
  plugin.terminate();
  figures.terminateMs = msBetween(terminateStart, Clock::now());
  sampling = false;
  sampler.join();
  gRecords = nullptr;

  // The delays: each probe event after the first is an attempt, due a period
  // after the one before.
  for (int i = 0; i < settings.probes; ++i) {
    const std::vector<Clock::time_point>& events = records.probeEvents[static_cast<size_t>(i)];
    if (events.size() < 2) figures.ok = false;
    for (size_t e = 1; e < events.size(); ++e) {
      if (events[e] > end) break;
      const double delay = msBetween(events[e - 1], events[e]) - kPeriodMs;
      if (events[e] < blockingStart) {
        figures.quietMax = std::max(figures.quietMax, delay);
        continue;
      }
      ++figures.attempts;
      figures.delays.push_back(delay);
      const Clock::time_point due = events[e - 1] + std::chrono::milliseconds(static_cast<int64_t>(kPeriodMs));
      if (blockedAt(samples, due) > 0 || blockedAt(samples, events[e]) > 0) {
        ++figures.attemptsWhileBlocked;
        (i % 2 == 0 ? figures.blockedDelaysMaria : figures.blockedDelaysPg).push_back(delay);
      }
    }
  }
  // Threads: quiet (nothing blocks, before the mute port accepts), with all
  // K blocked, and with none blocked after the first block.
  bool blockedOnce = false;
  for (const Sample& s : samples) {
    figures.mostBlocked = std::max(figures.mostBlocked, s.blocked);
    if (s.at >= quietStart && s.at < blockingStart) figures.threadsQuiet = std::max(figures.threadsQuiet, s.threads);
    if (s.at < blockingStart || s.at > terminateStart) continue;
    if (k > 0 && s.blocked == k) {
      figures.threadsAllBlocked.push_back(static_cast<double>(s.threads));
      blockedOnce = true;
    } else if (s.blocked == 0 && (blockedOnce || k == 0)) {
      figures.threadsAfter.push_back(static_cast<double>(s.threads));
    }
  }
  if (k > 0 && figures.mostBlocked == 0) figures.ok = false;
  figures.blockedAtTerminate = blockedAtTerminate;
  // How long a mute connect blocked: the attempts start and end together,
  // so the n-th end belongs to the n-th start closely enough.
  std::vector<double> blocks;
  for (size_t i = 0; i < std::min(records.muteStarts.size(), records.muteEnds.size()); ++i) {
    blocks.push_back(msBetween(records.muteStarts[i], records.muteEnds[i]));
  }
  figures.muteBlockMs = quantile(blocks, 0.5);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  std::vector<int> ks;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      settings.seconds = std::atoi(argv[++i]);
    } else if (arg == "--idle" && i + 1 < argc) {
      settings.idle = std::atoi(argv[++i]);
    } else if (arg == "--mute-driver" && i + 1 < argc) {
      settings.muteDriver = argv[++i];
      if (settings.muteDriver != "mariadb" && settings.muteDriver != "postgres" && settings.muteDriver != "both") {
        std::fprintf(stderr, "blocked_connects: --mute-driver mariadb|postgres|both\n");
        return 2;
      }
    } else if (arg == "--probes" && i + 1 < argc) {
      settings.probes = std::max(1, std::atoi(argv[++i]));
    } else {
      ks.push_back(std::atoi(arg.c_str()));
    }
  }
  if (ks.empty()) ks = {0, 1, 8, 16, 31, 48};

  const HeldPort refused;
  std::vector<std::unique_ptr<HeldPort>> mutePorts;
  std::vector<int> portNumbers;
  for (size_t i = 0; i < ks.size(); ++i) {
    mutePorts.push_back(std::make_unique<HeldPort>());
    portNumbers.push_back(mutePorts.back()->port());
  }
  const DataSources names = writeOdbcCopy(refused.port(), portNumbers);

  talvik::host::Plugin plugin(env("TALVIK_BENCH_PLUGIN", talvik::host::builtPluginPath().c_str()));
  HostCallbacks callbacks = host::table();
  callbacks.trace = &trace;
  callbacks.setConnectionStatus = &setConnectionStatus;

  std::printf("%d idle SQLite connections, %d probes refused at once (half MariaDB, half psqlODBC), "
              "K mute connections (%s); %d s with the mute port accepting\n",
              settings.idle, settings.probes, settings.muteDriver.c_str(), settings.seconds);
  std::printf("threads before the first run: %ld\n\n", threadCount());
  std::printf("%3s %8s | %-20s | %-20s | %5s | %-30s | %5s %6s %-16s\n", "", "probe", "delay beyond due (ms)",
              "due while K block", "quiet", "threads", "block", "add", "terminate");
  std::printf("%3s %8s | %6s %6s %6s | %6s %6s %6s | %5s | %6s %7s %7s %7s | %5s %6s %6s %9s\n", "K", "attempts",
              "median", "p99", "max", "n", "Maria", "psql", "max", "none", "K block", "after", "left", "(s)", "(s)",
              "(ms)", "blocking");
  bool ok = true;
  for (size_t run = 0; run < ks.size(); ++run) {
    const int k = ks[run];
    RunFigures f = runOnce(plugin, callbacks, settings, k, names, names.mute[run], *mutePorts[run]);
    mutePorts[run].reset();
    // What OCTTerminate left running: nothing but this program's own thread.
    const long left = threadCount();
    ok = ok && f.ok;
    std::printf("%3d %8zu | %6.1f %6.1f %6.1f | %6zu %6.1f %6.1f | %5.1f | %6ld %7.0f %7.0f %7ld | %5.2f %6.2f %6.0f %9d%s\n",
                k, f.attempts, quantile(f.delays, 0.5), quantile(f.delays, 0.99), maxOf(f.delays),
                f.attemptsWhileBlocked, maxOf(f.blockedDelaysMaria), maxOf(f.blockedDelaysPg), f.quietMax,
                f.threadsQuiet, maxOf(f.threadsAllBlocked), quantile(f.threadsAfter, 0.5), left,
                f.muteBlockMs / 1000, f.addMs / 1000, f.terminateMs, f.blockedAtTerminate, f.ok ? "" : "  (setup failed)");
    std::fflush(stdout);
  }
  std::error_code ignored;
  std::filesystem::remove_all(names.directory, ignored);
  return ok ? 0 : 1;
}
