// talvik-soak: the test host firing triggers on MariaDB, PostgreSQL, SQLite
// and a mute data source from several threads at a steady rate, while
// scripts/soak.sh kills and restarts the servers.  It checks what a gateway
// needs to trust the plug-in over months:
//
//  - every firing either wrote the right values or was counted (the
//    action's SQLExecutedFailedTotal rose) and traced as failed; nothing is
//    written wrong and nothing is lost silently;
//  - every INSERT the counters call executed is in its table exactly once,
//    and every row in a table comes from a firing;
//  - every connection is back soon after its server accepts connections
//    again (the delay is printed; the bound checked is generous, since a
//    loaded machine stretches it);
//  - a mute data source (a port that accepts and never answers) stops
//    neither the other connections' reconnects nor the firings;
//  - no firing lasts longer than the bound given;
//  - open file descriptors, threads and resident memory end where they were
//    after the warm-up (printed).
//
// Protocol with the script: after the warm-up the driver creates the file
// given by --ready-file; it then fires until the file --done-file exists
// (the script has ended its faults and started every server again) and
// --min-seconds have passed, waits for every connection to come back, and
// prints its figures.  Exit status 0 when every check passed.
//
// Environment: that of scripts/db/env.sh (data source names, user,
// password, server ports, ODBCSYSINI).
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
#include <mutex>
#include <optional>
#include <random>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "database/helper.h"
#include "platform/utf.h"
#include "support/plain_odbc.h"
#include "plugin_loader.h"
#include "testhost/test_host.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using talvik::test::PlainOdbc;
using talvik::testhost::HostItem;
using talvik::testhost::TestHost;
using talvik::testhost::TraceRecord;
using talvik::testhost::Trigger;
using talvik::testhost::Value;

// ------------------------------------------------------------------ options

struct Options {
  int threads = 4;
  double rate = 50.0;           // firings a second, all threads together
  int warmupSeconds = 10;
  int minSeconds = 60;          // firing time after the warm-up at least
  int maxFiringMs = 12000;      // no firing may take longer
  int maxReconnectMs = 15000;   // generous bound; the target is printed
  double targetReconnectMs = 5500;
  std::string readyFile;
  std::string doneFile;
};

std::string env(const char* name, const char* fallback = "") {
  const char* v = std::getenv(name);
  return v != nullptr ? v : fallback;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    const std::string v = argv[i + 1];
    if (k == "--threads") o.threads = std::stoi(v);
    else if (k == "--rate") o.rate = std::stod(v);
    else if (k == "--warmup") o.warmupSeconds = std::stoi(v);
    else if (k == "--min-seconds") o.minSeconds = std::stoi(v);
    else if (k == "--max-firing-ms") o.maxFiringMs = std::stoi(v);
    else if (k == "--max-reconnect-ms") o.maxReconnectMs = std::stoi(v);
    else if (k == "--ready-file") o.readyFile = v;
    else if (k == "--done-file") o.doneFile = v;
    else {
      std::fprintf(stderr, "talvik-soak: unknown option %s\n", k.c_str());
      std::exit(2);
    }
  }
  return o;
}

// ------------------------------------------------------- process figures

size_t openFds() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

long statusField(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t len = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, len, field) == 0 && line.size() > len && line[len] == ':') {
      return std::stol(line.substr(len + 1));
    }
  }
  return -1;
}

struct ProcessFigures {
  size_t fds = 0;
  long threads = 0;
  long rssKiB = 0;
};

ProcessFigures measureOnce() { return {openFds(), statusField("Threads"), statusField("VmRSS")}; }

// ------------------------------------------------------- the mute server

// Accepts connections and never sends a byte; closes its end when the
// client gives up.
class MuteServer {
 public:
  MuteServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener_, 64) != 0) {
      std::perror("talvik-soak: mute server");
      std::exit(2);
    }
    socklen_t len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~MuteServer() {
    stop_ = true;
    thread_.join();
    for (int fd : clients_) close(fd);
    close(listener_);
  }
  int port() const { return port_; }
  uint64_t accepted() const { return accepted_.load(); }

 private:
  void serve() {
    while (!stop_) {
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      for (int fd : clients_) fds.push_back({fd, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 100) <= 0) continue;
      std::vector<int> keep;
      for (size_t i = 1; i < fds.size(); ++i) {
        char b[256];
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && read(fds[i].fd, b, sizeof b) <= 0) {
          close(fds[i].fd);
        } else {
          keep.push_back(fds[i].fd);
        }
      }
      clients_ = keep;
      if ((fds[0].revents & POLLIN) != 0) {
        const int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
          clients_.push_back(c);
          ++accepted_;
        }
      }
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> accepted_{0};
  std::vector<int> clients_;
  std::thread thread_;
};

// A private copy of the ODBC configuration with the mute data source added;
// the driver manager reads it from the first connection on.
std::filesystem::path writeOdbcCopy(int mutePort) {
  const std::filesystem::path from = env("ODBCSYSINI", "/etc");
  char pattern[] = "/tmp/talvik-soak-odbc-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("talvik-soak: mkdtemp");
    std::exit(2);
  }
  const std::filesystem::path dir = pattern;
  std::filesystem::copy_file(from / "odbcinst.ini", dir / "odbcinst.ini");
  std::ifstream in(from / "odbc.ini");
  std::stringstream text;
  text << in.rdbuf();
  // The MariaDB driver's section name, from the MariaDB data source.
  std::string driver;
  {
    std::istringstream lines(text.str());
    std::string line;
    bool inMaria = false;
    const std::string header = "[" + env("TALVIK_DSN_MARIADB", "TalvikMariaDB") + "]";
    while (std::getline(lines, line)) {
      if (!line.empty() && line[0] == '[') inMaria = line == header;
      if (inMaria && line.rfind("Driver=", 0) == 0) driver = line.substr(7);
    }
  }
  std::ofstream out(dir / "odbc.ini");
  out << text.str() << "\n[TalvikSoakMute]\nDescription=A port that accepts and never answers\nDriver=" << driver
      << "\nSERVER=127.0.0.1\nPORT=" << mutePort
      << "\nDATABASE=talvik\nCONN_TIMEOUT=3\nREAD_TIMEOUT=3\nWRITE_TIMEOUT=3\n";
  setenv("ODBCSYSINI", dir.c_str(), 1);
  return dir;
}

// --------------------------------------------------------- plain ODBC use

bool tcpAccepts(int port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// ------------------------------------------------------------ the servers

struct Server {
  std::string name;  // connection name in the configuration
  std::string dsn;
  std::string user;
  std::string password;
  int port = 0;      // 0: not killed by the script (SQLite, mute)
  bool procedure = false;
  bool insert = true;
  bool mute = false;
  std::string table;
};

// One outage seen by the probe: when the server refused, when it accepted
// again, and when the plug-in was connected again.
struct Outage {
  Clock::time_point down;
  std::optional<Clock::time_point> accepting;
  std::optional<Clock::time_point> reconnected;
};

// Trace lines that the checks need, with their moments.
class TraceLog {
 public:
  void onTrace(const TraceRecord& r) {
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> guard(mutex_);
    static const std::string connected = "Talvik - ConnectionManager: Succesfully connected to: ";
    static const std::string connecting = "Talvik - ConnectionManager: Connecting to: ";
    static const std::string notConnected = "Talvik - ConnectionManager: Could not connect to: ";
    if (r.text.rfind(connected, 0) == 0) {
      reconnects_[dsnOf(r.text, connected)].push_back(now);
    } else if (r.text.rfind(connecting, 0) == 0) {
      attemptStart_[dsnOf(r.text, connecting)] = now;
    } else if (r.text.rfind(notConnected, 0) == 0) {
      const std::string dsn = dsnOf(r.text, notConnected);
      auto it = attemptStart_.find(dsn);
      if (it != attemptStart_.end()) {
        const double ms = std::chrono::duration<double, std::milli>(now - it->second).count();
        failedAttemptMs_[dsn].push_back(ms);
        attemptStart_.erase(it);
      }
    }
    // "Connection: C; Action: A. Could not execute statement ..." and the
    // column conversion failure: a failure traced for that action.
    const size_t at = r.text.find("Connection: ");
    if (at != std::string::npos && (r.text.find(". Could not execute statement") != std::string::npos ||
                                    r.text.find("Value could not be converted") != std::string::npos)) {
      const size_t end = r.text.find(". ", at);
      if (end != std::string::npos) ++failureTraces_[r.text.substr(at, end - at)];
    }
  }

  uint64_t failureTraces(const std::string& connection, const std::string& action) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = failureTraces_.find("Connection: " + connection + "; Action: " + action);
    return it == failureTraces_.end() ? 0 : it->second;
  }
  std::optional<Clock::time_point> reconnectAfter(const std::string& dsn, Clock::time_point t) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const Clock::time_point& r : reconnects_[dsn]) {
      if (r >= t) return r;
    }
    return std::nullopt;
  }
  std::vector<double> failedAttempts(const std::string& dsn) {
    std::lock_guard<std::mutex> guard(mutex_);
    return failedAttemptMs_[dsn];
  }

 private:
  static std::string dsnOf(const std::string& text, const std::string& prefix) {
    std::string rest = text.substr(prefix.size());
    if (rest.size() >= 2 && rest.compare(rest.size() - 2, 2, " !") == 0) rest.resize(rest.size() - 2);
    return rest;
  }

  std::mutex mutex_;
  std::map<std::string, std::vector<Clock::time_point>> reconnects_;
  std::map<std::string, Clock::time_point> attemptStart_;
  std::map<std::string, std::vector<double>> failedAttemptMs_;
  std::map<std::string, uint64_t> failureTraces_;
};

// Watches a server's port: a refused TCP connection starts an outage; once
// the port accepts again, a real login tells when the server accepts
// connections.
class Probe {
 public:
  Probe(const Server& server) : server_(server) {}
  void start() {
    thread_ = std::thread([this] { run(); });
  }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<Outage> outages() {
    std::lock_guard<std::mutex> guard(mutex_);
    return outages_;
  }
  // True while the server is seen down or not yet accepting logins.
  bool down() {
    std::lock_guard<std::mutex> guard(mutex_);
    return !outages_.empty() && !outages_.back().accepting;
  }

 private:
  void run() {
    while (!stop_) {
      const bool open = tcpAccepts(server_.port);
      bool inOutage;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        inOutage = !outages_.empty() && !outages_.back().accepting;
        if (!open && !inOutage) outages_.push_back({Clock::now(), std::nullopt, std::nullopt});
      }
      if (open && inOutage) {
        PlainOdbc login(server_.dsn, server_.user, server_.password, 2);
        if (login.connected()) {
          std::lock_guard<std::mutex> guard(mutex_);
          outages_.back().accepting = Clock::now();
        }
      }
      std::this_thread::sleep_for(milliseconds(inOutage ? 50 : 100));
    }
  }

  Server server_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Outage> outages_;
  std::thread thread_;
};

// ------------------------------------------------------------ the firings

enum class Kind { kSelect, kInsert, kProcedure };

const char* kindName(Kind k) {
  switch (k) {
    case Kind::kSelect:
      return "Select";
    case Kind::kInsert:
      return "Insert";
    default:
      return "Procedure";
  }
}

struct Action {
  size_t server = 0;  // index into the servers
  Kind kind = Kind::kSelect;
  int thread = 0;
  uint32_t key = 0;
  std::string name;        // action name, unique per thread
  std::string outA, outB;  // items written (select: both, procedure: A)
};

// What each thread keeps of its firings.
struct Tally {
  uint64_t fired = 0, succeeded = 0, failedCounted = 0, silentlyLost = 0, wrongValue = 0, untraced = 0;
  double maxMs = 0;
};

// One firing that hands a row to a table (INSERT or procedure).  The
// records are allocated and touched before the warm-up ends, so that the
// driver's own bookkeeping does not show as resident memory growth.
struct RowFiring {
  int32_t seq = 0;
  uint8_t server = 0;
  uint8_t executed = 0;  // counted executed (and for a procedure, wrote)
};

struct ThreadState {
  std::map<std::string, uint32_t> lastTotal, lastFailed;  // by connection/action
  std::map<size_t, Tally> perServer;
  std::vector<RowFiring> rows;
  size_t rowsUsed = 0;
  std::vector<float> ms;  // duration of every firing after the warm-up
  size_t msUsed = 0;
  bool full = false;
  std::vector<std::string> problems;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
  const Options opt = parse(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  MuteServer mute;
  const std::filesystem::path odbcDir = writeOdbcCopy(mute.port());

  const std::string user = env("TALVIK_DB_USER", "talvik");
  const std::string password = env("TALVIK_DB_PASSWORD");
  const std::string suffix = std::to_string(getpid());
  std::vector<Server> servers = {
      {"Maria", env("TALVIK_DSN_MARIADB", "TalvikMariaDB"), user, password,
       std::atoi(env("TALVIK_MARIADB_PORT", "13306").c_str()), true, true, false, "talvik_soak_" + suffix},
      {"Pg", env("TALVIK_DSN_POSTGRES", "TalvikPostgres"), user, password,
       std::atoi(env("TALVIK_POSTGRES_PORT", "15432").c_str()), false, true, false, "talvik_soak_" + suffix},
      {"Lite", env("TALVIK_DSN_SQLITE", "TalvikSQLite"), "", "", 0, false, true, false, "talvik_soak_" + suffix},
      {"Mute", "TalvikSoakMute", user, password, 0, false, false, true, ""},
  };

  // Tables and the procedure, made with the driver's own connections.
  for (const Server& s : servers) {
    if (s.mute) continue;
    PlainOdbc admin(s.dsn, s.user, s.password);
    if (!admin.connected()) {
      std::fprintf(stderr, "talvik-soak: cannot connect to %s\n", s.dsn.c_str());
      return 2;
    }
    admin.run("DROP TABLE IF EXISTS " + s.table);
    if (!admin.run("CREATE TABLE " + s.table + " (seq BIGINT NOT NULL, tag VARCHAR(20))")) return 2;
    if (s.procedure) {
      admin.run("DROP PROCEDURE IF EXISTS " + s.table + "_proc");
      if (!admin.run("CREATE PROCEDURE " + s.table + "_proc(IN v INT, OUT o INT) BEGIN INSERT INTO " + s.table +
                     " (seq, tag) VALUES (v, 'proc'); SET o = v * 2; END")) {
        return 2;
      }
    }
  }

  // libtalvik.so next to the program when there is one (a copy of a build
  // for a long run), else the one of this build.
  TestHost host(talvik::host::defaultPluginPath());
  TraceLog traceLog;
  const bool printTraces = !env("TALVIK_SOAK_TRACE").empty();
  host.setTraceHook([&](const TraceRecord& r) {
    traceLog.onTrace(r);
    if (printTraces) std::fprintf(stderr, "trace %u %u %s\n", r.context, r.level, r.text.c_str());
  });

  // Actions: per thread, per server, one of each kind the server has.
  std::vector<Action> actions;
  std::map<size_t, std::vector<Trigger>> triggersOf;
  for (int t = 0; t < opt.threads; ++t) {
    const std::string seqItem = "Seq" + std::to_string(t);
    host.defineItem(HostItem(seqItem).value(Value::i4(0)));
    const std::string placeholder = "#%-ItemValue%" + seqItem + "-%#";
    for (size_t si = 0; si < servers.size(); ++si) {
      const Server& s = servers[si];
      std::vector<Kind> kinds = {Kind::kSelect};
      if (s.insert) kinds.push_back(Kind::kInsert);
      if (s.procedure) kinds.push_back(Kind::kProcedure);
      for (Kind k : kinds) {
        Action a;
        a.server = si;
        a.kind = k;
        a.thread = t;
        a.key = static_cast<uint32_t>(1000 * (si + 1) + 10 * t + static_cast<int>(k));
        a.name = "T" + std::to_string(t) + " " + kindName(k);
        std::string kindField = "0", statement, items;
        if (k == Kind::kSelect) {
          a.outA = s.name + "." + a.name + ".A";
          a.outB = s.name + "." + a.name + ".B";
          statement = "SELECT " + placeholder + ", " + placeholder + " * 3";
          items = a.outA + "," + a.outB;
        } else if (k == Kind::kInsert) {
          kindField = "2";  // read as kind 3: a statement without items
          statement = "INSERT INTO " + s.table + " (seq, tag) VALUES (" + placeholder + ", 'insert')";
        } else {
          a.outA = s.name + "." + a.name + ".A";
          kindField = "1";
          statement = s.table + "_proc||0||" + placeholder + "|v|INT|IN||0|o|INT|OUT";
          items = a.outA;
        }
        if (!a.outA.empty()) host.defineItem(HostItem(a.outA).value(Value::i4(-1)));
        if (!a.outB.empty()) host.defineItem(HostItem(a.outB).value(Value::i4(-1)));
        triggersOf[si].push_back(Trigger(a.key).line(
            talvik::testhost::tabbed({"SQL2", "", s.name, a.name, kindField, statement, items})));
        actions.push_back(a);
      }
    }
  }

  if (host.initialize() != OCT_S_OK) {
    std::fprintf(stderr, "talvik-soak: OCTInitialize failed\n");
    return 2;
  }
  // One host task with the four database tasks: the connection manager
  // supervises the connections of the tasks the parser holds when it is
  // made, which is at the first OCTAddTask.
  std::string configuration;
  std::vector<Trigger> triggers;
  for (size_t si = 0; si < servers.size(); ++si) {
    const Server& s = servers[si];
    const std::string stored =
        s.password.empty() ? ""
                           : talvik::platform::utf16ToUtf8(
                                 talvik::Helper::encipherPassword(talvik::platform::utf8ToUtf16(s.password)));
    configuration += "DBR\t" + talvik::testhost::tabbed({s.name, "ODBC DSN", "localhost", s.dsn, s.user, stored, ";",
                                                        "", "YYYY-mm-dd HH:MM:SS", "utc", "TRUE"}) +
                     "\n";
    triggers.insert(triggers.end(), triggersOf[si].begin(), triggersOf[si].end());
  }
  const auto added = host.addTask(1, configuration, triggers);
  if (added.status != OCT_S_OK) {
    std::fprintf(stderr, "talvik-soak: OCTAddTask failed\n");
    return 2;
  }
  const uint32_t taskHandle = added.handle;

  std::vector<std::unique_ptr<Probe>> probes;
  for (const Server& s : servers) {
    if (s.port != 0) {
      probes.push_back(std::make_unique<Probe>(s));
      probes.back()->start();
    }
  }

  // Firing threads hold the gate shared around a firing and its checks; the
  // main thread takes it alone to clear the host's records now and then.
  std::shared_mutex gate;
  std::atomic<bool> stop{false};
  std::atomic<bool> measuring{false};  // after the warm-up
  std::vector<ThreadState> states(opt.threads);
  {
    // Room for the whole run with a wide margin (the run lasts until the
    // script is done, at least the minimum time).
    const size_t perThread =
        static_cast<size_t>((opt.minSeconds + opt.warmupSeconds + 300) * opt.rate / opt.threads * 2);
    for (ThreadState& st : states) {
      st.rows.assign(perThread, RowFiring{});
      st.ms.assign(perThread, 0.0f);
    }
  }
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(opt.threads / opt.rate));

  std::vector<std::thread> threads;
  for (int t = 0; t < opt.threads; ++t) {
    threads.emplace_back([&, t] {
      ThreadState& st = states[t];
      std::vector<const Action*> mine;
      for (const Action& a : actions) {
        if (a.thread == t) mine.push_back(&a);
      }
      std::mt19937 rng(static_cast<unsigned>(t + 1));
      const std::string seqItem = "Seq" + std::to_string(t);
      int64_t counter = 0;
      Clock::time_point next = Clock::now() + period * t / opt.threads;
      while (!stop.load()) {
        std::this_thread::sleep_until(next);
        next += period;
        const Action& a = *mine[rng() % mine.size()];
        const Server& s = servers[a.server];
        const int32_t seq = static_cast<int32_t>((t + 1) * 100000000 + (++counter));
        std::shared_lock<std::shared_mutex> lock(gate);
        host.defineItem(HostItem(seqItem).value(Value::i4(seq)));
        if (!a.outA.empty()) host.defineItem(HostItem(a.outA).value(Value::i4(-1)));
        if (!a.outB.empty()) host.defineItem(HostItem(a.outB).value(Value::i4(-1)));
        const uint64_t tracedBefore = traceLog.failureTraces(s.name, a.name);
        const Clock::time_point t0 = Clock::now();
        const int32_t rc = host.fireTrigger(taskHandle, a.key);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        const std::string key = s.name + "/" + a.name;
        const uint32_t total = host.counter(s.name, a.name, "SQLExecutedTotal").value_or(st.lastTotal[key]);
        const uint32_t failed = host.counter(s.name, a.name, "SQLExecutedFailedTotal").value_or(st.lastFailed[key]);
        const bool ran = total != st.lastTotal[key];
        const bool countedFailed = failed != st.lastFailed[key];
        st.lastTotal[key] = total;
        st.lastFailed[key] = failed;
        const bool traced = traceLog.failureTraces(s.name, a.name) != tracedBefore;
        RowFiring* row = nullptr;
        if (a.kind != Kind::kSelect) {
          if (st.rowsUsed < st.rows.size()) {
            row = &st.rows[st.rowsUsed++];
            row->seq = seq;
            row->server = static_cast<uint8_t>(a.server);
          } else {
            st.full = true;
          }
        }
        bool wrote = false, wrong = false;
        if (rc == OCT_S_OK && !a.outA.empty()) {
          const Value wantA = Value::i4(a.kind == Kind::kSelect ? seq : seq * 2);
          const Value gotA = host.item(a.outA)->current;
          const Value gotB = a.outB.empty() ? Value::i4(-1) : host.item(a.outB)->current;
          const bool aWritten = !(gotA == Value::i4(-1));
          const bool bWritten = !(gotB == Value::i4(-1));
          if (a.kind == Kind::kSelect) {
            wrote = aWritten && bWritten && gotA == wantA && gotB == Value::i4(seq * 3);
          } else {
            wrote = aWritten && gotA == wantA;
          }
          wrong = (aWritten || bWritten) && !wrote;
        } else if (rc == OCT_S_OK) {
          wrote = ran && !countedFailed;
        }
        if (wrote && row != nullptr) row->executed = 1;
        // The warm-up's firings count for the rows only.
        if (!measuring.load()) continue;

        Tally& tally = st.perServer[a.server];
        ++tally.fired;
        if (st.msUsed < st.ms.size()) {
          st.ms[st.msUsed++] = static_cast<float>(ms);
        } else {
          st.full = true;
        }
        tally.maxMs = std::max(tally.maxMs, ms);
        if (ms > opt.maxFiringMs) {
          st.problems.push_back(s.name + " " + a.name + ": a firing took " + std::to_string(ms) + " ms");
        }
        if (rc != OCT_S_OK) {
          st.problems.push_back(s.name + " " + a.name + ": OCTFireTrigger answered " + std::to_string(rc));
          continue;
        }
        if (wrong) {
          ++tally.wrongValue;
          st.problems.push_back(s.name + " " + a.name + ": seq " + std::to_string(seq) + " wrote a wrong value");
        } else if (wrote) {
          ++tally.succeeded;
        } else if (countedFailed) {
          ++tally.failedCounted;
          if (!traced) {
            ++tally.untraced;
            st.problems.push_back(s.name + " " + a.name + ": seq " + std::to_string(seq) +
                                  " counted as failed without a trace");
          }
        } else {
          ++tally.silentlyLost;
          st.problems.push_back(s.name + " " + a.name + ": seq " + std::to_string(seq) +
                                " neither written nor counted as failed");
        }
      }
    });
  }

  auto clearNow = [&] {
    std::unique_lock<std::shared_mutex> lock(gate);
    host.clearRecords();
  };
  // The figures' least values over a few seconds of firing: a connect to
  // the mute port holds a socket 3 s out of every 5, a probe one for a
  // moment.
  auto measure = [&] {
    ProcessFigures least = measureOnce();
    for (int i = 0; i < 30; ++i) {
      std::this_thread::sleep_for(milliseconds(200));
      const ProcessFigures f = measureOnce();
      least.fds = std::min(least.fds, f.fds);
      least.threads = std::min(least.threads, f.threads);
      least.rssKiB = std::min(least.rssKiB, f.rssKiB);
      if (i % 3 == 0) clearNow();
    }
    return least;
  };
  auto sleepClearing = [&](Clock::duration d) {
    const Clock::time_point until = Clock::now() + d;
    while (Clock::now() < until) {
      std::this_thread::sleep_for(milliseconds(500));
      clearNow();
    }
  };

  // Warm-up: every server connected, the heap and the thread pools at their
  // working size.
  sleepClearing(std::chrono::seconds(opt.warmupSeconds));
  const ProcessFigures warm = measure();
  std::printf("soak: warm-up done after %d s: %zu fds, %ld threads, %ld KiB resident\n", opt.warmupSeconds, warm.fds,
              warm.threads, warm.rssKiB);
  measuring = true;
  const Clock::time_point started = Clock::now();
  if (!opt.readyFile.empty()) std::ofstream(opt.readyFile) << "ready\n";

  // A line of figures so far every minute, for a long run watched by a
  // person (the threads are outside their firings while the gate is held).
  Clock::time_point nextProgress = started + std::chrono::seconds(60);
  auto progress = [&] {
    std::unique_lock<std::shared_mutex> lock(gate);
    Tally sum;
    for (ThreadState& st : states) {
      for (auto& [server, t] : st.perServer) {
        sum.fired += t.fired;
        sum.succeeded += t.succeeded;
        sum.failedCounted += t.failedCounted;
        sum.silentlyLost += t.silentlyLost;
        sum.wrongValue += t.wrongValue;
        sum.untraced += t.untraced;
        sum.maxMs = std::max(sum.maxMs, t.maxMs);
      }
    }
    std::string outages;
    for (size_t i = 0; i < probes.size(); ++i) {
      outages += " " + servers[i].name + " " + std::to_string(probes[i]->outages().size());
    }
    const ProcessFigures f = measureOnce();
    std::printf(
        "soak: at %4.0f s: fired %llu, %llu right, %llu counted failed, %llu lost silently, %llu wrong, %llu "
        "untraced, longest %.1f ms; outages%s; %zu fds, %ld threads, %ld KiB\n",
        std::chrono::duration<double>(Clock::now() - started).count(), (unsigned long long)sum.fired,
        (unsigned long long)sum.succeeded, (unsigned long long)sum.failedCounted,
        (unsigned long long)sum.silentlyLost, (unsigned long long)sum.wrongValue, (unsigned long long)sum.untraced,
        sum.maxMs, outages.c_str(), f.fds, f.threads, f.rssKiB);
    std::fflush(stdout);
  };
  while (true) {
    sleepClearing(std::chrono::seconds(1));
    if (Clock::now() >= nextProgress) {
      progress();
      nextProgress += std::chrono::seconds(60);
    }
    const bool done = opt.doneFile.empty() || std::filesystem::exists(opt.doneFile);
    if (done && Clock::now() - started >= std::chrono::seconds(opt.minSeconds)) break;
  }
  // Every server accepts again: wait until the plug-in has reconnected after
  // each outage (a bounded wait), firing on.
  const Clock::time_point waitFrom = Clock::now();
  while (Clock::now() - waitFrom < std::chrono::seconds(40)) {
    bool all = true;
    for (size_t i = 0; i < probes.size(); ++i) {
      const Server& s = servers[i];
      const std::vector<Outage> o = probes[i]->outages();
      if (probes[i]->down() || (!o.empty() && !traceLog.reconnectAfter(s.dsn, *o.back().accepting))) all = false;
    }
    if (all) break;
    sleepClearing(std::chrono::seconds(1));
  }
  // A few more firings on the recovered connections, then the end figures
  // while the firings still run (as at the warm-up).
  sleepClearing(std::chrono::seconds(5));
  const ProcessFigures end = measure();
  const double firedSeconds = std::chrono::duration<double>(Clock::now() - started).count();
  stop = true;
  for (std::thread& th : threads) th.join();
  for (auto& p : probes) p->stop();

  // -------------------------------------------------------------- report
  std::vector<std::string> problems;
  for (ThreadState& st : states) problems.insert(problems.end(), st.problems.begin(), st.problems.end());

  uint64_t firedAll = 0;
  std::printf("soak: %.0f s of firing at %.0f/s from %d threads\n", firedSeconds, opt.rate, opt.threads);
  for (size_t si = 0; si < servers.size(); ++si) {
    Tally sum;
    for (ThreadState& st : states) {
      Tally& t = st.perServer[si];
      sum.fired += t.fired;
      sum.succeeded += t.succeeded;
      sum.failedCounted += t.failedCounted;
      sum.silentlyLost += t.silentlyLost;
      sum.wrongValue += t.wrongValue;
      sum.untraced += t.untraced;
      sum.maxMs = std::max(sum.maxMs, t.maxMs);
    }
    firedAll += sum.fired;
    std::printf(
        "soak: %-5s fired %6llu: %6llu written right, %6llu counted and traced as failed, %llu lost silently, %llu "
        "wrong, %llu failed without a trace; longest firing %.1f ms\n",
        servers[si].name.c_str(), (unsigned long long)sum.fired, (unsigned long long)sum.succeeded,
        (unsigned long long)(sum.failedCounted - sum.untraced), (unsigned long long)sum.silentlyLost,
        (unsigned long long)sum.wrongValue, (unsigned long long)sum.untraced, sum.maxMs);
  }
  {
    std::vector<double> all;
    bool full = false;
    for (ThreadState& st : states) {
      all.insert(all.end(), st.ms.begin(), st.ms.begin() + static_cast<std::ptrdiff_t>(st.msUsed));
      full = full || st.full;
    }
    std::printf("soak: firing ms: median %.1f, p99 %.1f, p99.9 %.1f\n", percentile(all, 0.5), percentile(all, 0.99),
                percentile(all, 0.999));
    if (full) problems.push_back("the driver's records ran full (run longer than planned)");
  }
  std::printf("soak: %.1f firings a second reached\n", firedAll / firedSeconds);

  // Rows: every INSERT counted as executed is there exactly once; every row
  // comes from a firing.
  for (size_t si = 0; si < servers.size(); ++si) {
    const Server& s = servers[si];
    if (s.mute) continue;
    std::map<int64_t, int> want, fired;
    for (ThreadState& st : states) {
      for (size_t i = 0; i < st.rowsUsed; ++i) {
        const RowFiring& r = st.rows[i];
        if (r.server != si) continue;
        ++fired[r.seq];
        if (r.executed) ++want[r.seq];
      }
    }
    PlainOdbc check(s.dsn, s.user, s.password);
    const auto rows = check.connected() ? check.column("SELECT seq FROM " + s.table) : std::nullopt;
    if (!rows) {
      problems.push_back(s.name + ": the table cannot be read");
      continue;
    }
    std::map<int64_t, int> have;
    for (int64_t v : *rows) ++have[v];
    uint64_t missing = 0, duplicated = 0, foreign = 0, inDoubt = 0;
    for (const auto& [seq, n] : want) {
      if (have[seq] == 0) ++missing;
    }
    for (const auto& [seq, n] : have) {
      if (n > 1) ++duplicated;
      if (fired.count(seq) == 0) ++foreign;
      else if (want.count(seq) == 0) ++inDoubt;
    }
    std::printf(
        "soak: %-5s table: %zu rows; %zu inserts counted executed, %llu of them missing, %llu "
        "rows twice, %llu rows from no firing, %llu rows of firings counted failed (the link went in mid-call)\n",
        s.name.c_str(), rows->size(), want.size(), (unsigned long long)missing, (unsigned long long)duplicated,
        (unsigned long long)foreign, (unsigned long long)inDoubt);
    if (missing + duplicated + foreign != 0) problems.push_back(s.name + ": rows missing, doubled or foreign");
    check.run("DROP TABLE IF EXISTS " + s.table);
    if (s.procedure) check.run("DROP PROCEDURE IF EXISTS " + s.table + "_proc");
  }

  // Reconnects after each outage.
  for (size_t i = 0; i < probes.size(); ++i) {
    const Server& s = servers[i];
    std::vector<double> delays;
    uint64_t never = 0;
    for (const Outage& o : probes[i]->outages()) {
      if (!o.accepting) {
        ++never;
        continue;
      }
      const auto r = traceLog.reconnectAfter(s.dsn, o.down);
      if (!r) {
        ++never;
        continue;
      }
      delays.push_back(std::max(0.0, std::chrono::duration<double, std::milli>(*r - *o.accepting).count()));
    }
    const double worst = delays.empty() ? 0 : *std::max_element(delays.begin(), delays.end());
    const size_t overTarget = static_cast<size_t>(
        std::count_if(delays.begin(), delays.end(), [&](double d) { return d > opt.targetReconnectMs; }));
    std::printf(
        "soak: %-5s %zu outages seen; reconnected after the server accepted again: median %.0f ms, max %.0f ms, %zu "
        "over the %.0f ms target; %llu never reconnected\n",
        s.name.c_str(), delays.size() + never, percentile(delays, 0.5), worst, overTarget, opt.targetReconnectMs,
        (unsigned long long)never);
    if (never != 0) problems.push_back(s.name + ": a connection never came back");
    if (worst > opt.maxReconnectMs) {
      problems.push_back(s.name + ": a reconnect took " + std::to_string(worst) + " ms after the server accepted");
    }
  }
  const std::vector<double> muteAttempts = traceLog.failedAttempts("TalvikSoakMute");
  std::printf("soak: Mute  %zu connect attempts ended (%llu accepted by the mute port), median %.0f ms, max %.0f ms\n",
              muteAttempts.size(), (unsigned long long)mute.accepted(), percentile(muteAttempts, 0.5),
              muteAttempts.empty() ? 0.0 : *std::max_element(muteAttempts.begin(), muteAttempts.end()));

  std::printf("soak: process after warm-up: %zu fds, %ld threads, %ld KiB resident\n", warm.fds, warm.threads,
              warm.rssKiB);
  std::printf("soak: process at the end:    %zu fds, %ld threads, %ld KiB resident (%+ld KiB)\n", end.fds,
              end.threads, end.rssKiB, end.rssKiB - warm.rssKiB);
  // Resident memory may settle a little higher once the allocator's arenas
  // have grown to the peak load.
  if (end.fds > warm.fds) problems.push_back("open file descriptors grew");
  if (end.threads > warm.threads) problems.push_back("threads grew");
  if (end.rssKiB > warm.rssKiB + 16 * 1024) problems.push_back("resident memory grew by more than 16 MiB");

  host.terminate();
  std::filesystem::remove_all(odbcDir);

  if (!problems.empty()) {
    std::printf("soak: FAILED, %zu problems; the first ones:\n", problems.size());
    for (size_t i = 0; i < problems.size() && i < 30; ++i) std::printf("soak:   %s\n", problems[i].c_str());
    return 1;
  }
  std::printf("soak: PASSED\n");
  return 0;
}
