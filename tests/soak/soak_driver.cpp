// talvik-soak: the test host firing triggers on MariaDB, PostgreSQL, SQLite
// and a mute data source from several threads at a steady rate, while
// scripts/soak.sh kills and restarts the servers.  Two host tasks run side
// by side: task 1 with a connection to each of the four, task 2 with its own
// connections to the same four (their own data source names, so that the
// traces tell the connections apart) and the same trigger keys.  Midway,
// while task 2's mute connection hangs in a reconnect attempt, task 2 is
// removed with the firings going on, fired a while longer with its old
// handle, and added again.  The driver checks what a gateway needs to trust
// the plug-in over months:
//
//  - every firing either wrote the right values or was counted (the
//    action's SQLExecutedFailedTotal rose) and traced as failed; nothing is
//    written wrong and nothing is lost silently;
//  - every INSERT the counters call executed is in its table exactly once,
//    and every row in a table comes from a firing of a live task;
//  - every connection of a live task is back soon after its server accepts
//    logins again (the delays are printed; the bound checked is given, the
//    target of 5.5 s printed beside it);
//  - a lost connection's attempts come every reconnect period (5 s),
//    however long the mute data source's connects wait (the longest
//    interval from a failed attempt's start to the next is checked against
//    a bound);
//  - a mute data source (a port that accepts and never answers) stops
//    neither the other connections' reconnects nor the firings;
//  - the removed task's firings find their connections dead: they write
//    nothing and are counted and traced as failed (expected, reported
//    apart); its connections get no reconnect attempt until the task is
//    added again, which gives a new handle whose firings write;
//  - no firing lasts longer than the bound given;
//  - open file descriptors (those of the mute port's connections left
//    out, which come and go with its attempts), threads and resident memory
//    end where they were after the warm-up (printed).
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
#include <set>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "database/helper.h"
#include "platform/utf.h"
#include "plugin_loader.h"
#include "support/mute_port.h"
#include "support/plain_odbc.h"
#include "support/published_lines.h"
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
  // Bound of the interval from a failed attempt's start to the next attempt
  // of the same connection (the reconnect period is 5000 ms).
  int maxAttemptGapMs = 7000;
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
    else if (k == "--max-attempt-gap-ms") o.maxAttemptGapMs = std::stoi(v);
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

// The inodes of the TCP sockets with the port at either end.
std::set<std::string> socketInodesOfPort(int port) {
  std::set<std::string> inodes;
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // the header
  char suffix[8];
  std::snprintf(suffix, sizeof suffix, ":%04X", port);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    auto endsWith = [&](const std::string& address) {
      return address.size() >= 5 && address.compare(address.size() - 5, 5, suffix) == 0;
    };
    if (endsWith(local) || endsWith(remote)) inodes.insert(inode);
  }
  return inodes;
}

// Open descriptors, without the sockets of the port's connections.
size_t openFds(int leftOutPort) {
  const std::set<std::string> leftOut = socketInodesOfPort(leftOutPort);
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(e.path(), error).string();
    if (!error && target.rfind("socket:[", 0) == 0 && leftOut.count(target.substr(8, target.size() - 9)) != 0) {
      continue;
    }
    ++n;
  }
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

ProcessFigures measureOnce(int mutePort) {
  return {openFds(mutePort), statusField("Threads"), statusField("VmRSS")};
}

// ------------------------------------------------------- the mute server

// Accepts connections and never sends a byte; closes its end when the
// client gives up.
class MuteServer : public talvik::test::MutePort {
 public:
  MuteServer() { listen(); }
};

using talvik::test::odbcIniSection;

// A data source name of the private configuration that is another name of
// an existing one.
struct DataSourceAlias {
  std::string alias;
  std::string of;
};

// A private copy of the ODBC configuration with the mute data source and
// the aliases added; the driver manager reads it from the first connection
// on.
std::filesystem::path writeOdbcCopy(int mutePort, const std::vector<DataSourceAlias>& aliases) {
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
  std::ostringstream full;
  full << text.str() << "\n[TalvikSoakMute]\nDescription=A port that accepts and never answers\nDriver=" << driver
       << "\nSERVER=127.0.0.1\nPORT=" << mutePort
       << "\nDATABASE=talvik\nCONN_TIMEOUT=3\nREAD_TIMEOUT=3\nWRITE_TIMEOUT=3\n";
  const std::string withMute = full.str();
  std::ofstream out(dir / "odbc.ini");
  out << withMute;
  for (const DataSourceAlias& a : aliases) out << "\n[" << a.alias << "]\n" << odbcIniSection(withMute, a.of);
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

// One connection of the configuration.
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
  int task = 0;      // 0: task 1, kept all along; 1: task 2, removed and added again
  int probe = -1;    // the probe that watches its server; -1: none
};

// One outage seen by the probe: when the server refused, and when it
// accepted logins again.
struct Outage {
  Clock::time_point down;
  std::optional<Clock::time_point> accepting;
};

// One connect attempt of a connection's timer, as its traces tell it.
struct Attempt {
  Clock::time_point start;
  std::optional<Clock::time_point> end;
  bool failed = false;
  std::string error;  // the driver's error text of a failed one
};

// Trace lines that the checks need, with their moments.
class TraceLog {
 public:
  void onTrace(const TraceRecord& r) {
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> guard(mutex_);
    static const std::string connected = talvik::test::traceLine(talvik::published::kTraceConnected);
    static const std::string connectedAtStart = talvik::test::traceLine(talvik::published::kTraceTaskConnected, {""});
    static const std::string connecting = talvik::test::traceLine(talvik::published::kTraceConnecting);
    static const std::string notConnected = talvik::test::traceLine(talvik::published::kTraceConnectFailed);
    static const std::string nativeError = talvik::test::traceLine(talvik::published::kTraceConnectNativeError);
    // The error line follows its attempt's failure on the same thread.
    thread_local std::string failedOnThisThread;
    if (!failedOnThisThread.empty() && r.text.rfind(nativeError, 0) == 0) {
      std::vector<Attempt>& list = attempts_[failedOnThisThread];
      if (!list.empty()) list.back().error = r.text.substr(nativeError.size());
    }
    failedOnThisThread.clear();
    if (r.text.rfind(connected, 0) == 0) {
      const std::string dsn = dsnOf(r.text, connected);
      reconnects_[dsn].push_back(now);
      endAttempt(dsn, now, false);
    } else if (r.text.rfind(connectedAtStart, 0) == 0) {
      // The connect of a DBR line, when its task is added: for a task added
      // while its server is down, the first connect that works may be this.
      reconnects_[dsnOf(r.text, connectedAtStart)].push_back(now);
    } else if (r.text.rfind(connecting, 0) == 0) {
      attempts_[dsnOf(r.text, connecting)].push_back(Attempt{now, std::nullopt, false, {}});
    } else if (r.text.rfind(notConnected, 0) == 0) {
      failedOnThisThread = dsnOf(r.text, notConnected);
      endAttempt(failedOnThisThread, now, true);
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
  std::vector<Attempt> attempts(const std::string& dsn) {
    std::lock_guard<std::mutex> guard(mutex_);
    return attempts_[dsn];
  }

 private:
  static std::string dsnOf(const std::string& text, const std::string& prefix) {
    std::string rest = text.substr(prefix.size());
    if (rest.size() >= 2 && rest.compare(rest.size() - 2, 2, " !") == 0) rest.resize(rest.size() - 2);
    return rest;
  }
  // A timer's attempt traces its start and its outcome from one thread, so
  // the outcome belongs to the connection's last attempt.
  void endAttempt(const std::string& dsn, Clock::time_point now, bool failed) {
    std::vector<Attempt>& list = attempts_[dsn];
    if (!list.empty() && !list.back().end) {
      list.back().end = now;
      list.back().failed = failed;
    }
  }

  std::mutex mutex_;
  std::map<std::string, std::vector<Clock::time_point>> reconnects_;
  std::map<std::string, std::vector<Attempt>> attempts_;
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
        if (!open && !inOutage) outages_.push_back({Clock::now(), std::nullopt});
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

  // Adds another thread's tally: counts summed, the longest firing kept.
  void add(const Tally& t) {
    fired += t.fired;
    succeeded += t.succeeded;
    failedCounted += t.failedCounted;
    silentlyLost += t.silentlyLost;
    wrongValue += t.wrongValue;
    untraced += t.untraced;
    maxMs = std::max(maxMs, t.maxMs);
  }
};

// One firing that hands a row to a table (INSERT or procedure).  The
// records are allocated and touched before the warm-up ends, so that the
// driver's own bookkeeping does not show as resident memory growth.
struct RowFiring {
  int32_t seq = 0;
  uint8_t server = 0;
  uint8_t executed = 0;  // counted executed (and for a procedure, wrote)
  uint8_t removed = 0;   // a firing of the removed task: must leave no row
};

// Where task 2 stands.  A firing with task 2's first handle that starts at
// kRemoved or later belongs to a removed task.
enum TaskTwoPhase : int { kFirstLife, kRemoving, kRemoved, kAddingAgain, kSecondLife };

// When a task was in the plug-in: from its OCTAddTask to its OCTRemoveTask.
struct Life {
  Clock::time_point from;                // OCTAddTask called
  Clock::time_point ready;               // OCTAddTask returned
  std::optional<Clock::time_point> to;   // OCTRemoveTask called
};

struct ThreadState {
  std::map<std::string, uint32_t> lastTotal, lastFailed;  // by connection/action
  std::map<size_t, Tally> perServer;
  std::map<size_t, Tally> removedPerServer;  // firings of the removed task
  // Task 2's firings that wrote right in its first life and its second.
  std::map<size_t, uint64_t> rightFirstLife, rightSecondLife;
  // Task 1's firings while task 2 was being removed, added again: how many,
  // the longest.
  uint64_t firedWhileRemoving = 0, firedWhileAdding = 0;
  double maxMsWhileRemoving = 0, maxMsWhileAdding = 0;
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

// ------------------------------------------------------------ the run

// One run, step by step: the configuration's servers and their tables, the
// plug-in with the two tasks' actions, the probes, the firing threads, the
// warm-up, the firing until the script is done (task 2 removed and added
// again meanwhile), the wait for every connection to come back, and the
// report of what the firings, the tables, the reconnects and the process
// showed.
class Soak {
 public:
  explicit Soak(const Options& options) : opt(options) {
    const std::string mariaDsn = env("TALVIK_DSN_MARIADB", "TalvikMariaDB");
    const std::string pgDsn = env("TALVIK_DSN_POSTGRES", "TalvikPostgres");
    const std::string liteDsn = env("TALVIK_DSN_SQLITE", "TalvikSQLite");
    // Task 2 reaches the same servers through names of its own, so that a
    // trace line ("Connecting to: <data source> !") tells which task's
    // connection it is about.
    const std::vector<DataSourceAlias> aliases = {{"TalvikSoakMariaDB2", mariaDsn},
                                                  {"TalvikSoakPostgres2", pgDsn},
                                                  {"TalvikSoakSQLite2", liteDsn},
                                                  {"TalvikSoakMute2", "TalvikSoakMute"}};
    odbcDir = writeOdbcCopy(mute.port(), aliases);

    const std::string user = env("TALVIK_DB_USER", "talvik");
    const std::string password = env("TALVIK_DB_PASSWORD");
    const std::string suffix = std::to_string(getpid());
    const int mariaPort = std::atoi(env("TALVIK_MARIADB_PORT", "13306").c_str());
    const int pgPort = std::atoi(env("TALVIK_POSTGRES_PORT", "15432").c_str());
    const std::string table1 = "talvik_soak_" + suffix, table2 = "talvik_soak_" + suffix + "_2";
    // Connection names are unique across the two tasks (the host sees counters
    // and statuses by connection name alone); the trigger keys are the same
    // in both, so that a firing must find its trigger by its task's handle.
    servers = {
        {"Maria", mariaDsn, user, password, mariaPort, true, true, false, table1, 0, 0},
        {"Pg", pgDsn, user, password, pgPort, false, true, false, table1, 0, 1},
        {"Lite", liteDsn, "", "", 0, false, true, false, table1, 0, -1},
        {"Mute", "TalvikSoakMute", user, password, 0, false, false, true, "", 0, -1},
        {"Maria2", "TalvikSoakMariaDB2", user, password, mariaPort, true, true, false, table2, 1, 0},
        {"Pg2", "TalvikSoakPostgres2", user, password, pgPort, false, true, false, table2, 1, 1},
        {"Lite2", "TalvikSoakSQLite2", "", "", 0, false, true, false, table2, 1, -1},
        {"Mute2", "TalvikSoakMute2", user, password, 0, false, false, true, "", 1, -1},
    };
  }

  // Tables and the procedure; false when a server cannot be reached.
  bool makeTables() {
    for (const Server& s : servers) {
      if (s.mute) continue;
      PlainOdbc admin(s.dsn, s.user, s.password);
      if (!admin.connected()) {
        std::fprintf(stderr, "talvik-soak: cannot connect to %s\n", s.dsn.c_str());
        return false;
      }
      admin.run("DROP TABLE IF EXISTS " + s.table);
      if (!admin.run("CREATE TABLE " + s.table + " (seq BIGINT NOT NULL, tag VARCHAR(20))")) return false;
      if (s.procedure) {
        admin.run("DROP PROCEDURE IF EXISTS " + s.table + "_proc");
        if (!admin.run("CREATE PROCEDURE " + s.table + "_proc(IN v INT, OUT o INT) BEGIN INSERT INTO " + s.table +
                       " (seq, tag) VALUES (v, 'proc'); SET o = v * 2; END")) {
          return false;
        }
      }
    }

    return true;
  }

  // The plug-in, its trace hook, and every thread's actions and items.
  void loadPluginAndDefineActions() {
    // libtalvik.so next to the program when there is one (a copy of a build
    // for a long run), else the one of this build.
    host = std::make_unique<TestHost>(talvik::host::defaultPluginPath());
    const bool printTraces = !env("TALVIK_SOAK_TRACE").empty();
    host->setTraceHook([this, printTraces](const TraceRecord& r) {
      traceLog.onTrace(r);
      if (printTraces) std::fprintf(stderr, "trace %u %u %s\n", r.context, r.level, r.text.c_str());
    });

    // Actions: per thread, per connection, one of each kind the server has.
    for (int t = 0; t < opt.threads; ++t) {
      const std::string seqItem = "Seq" + std::to_string(t);
      host->defineItem(HostItem(seqItem).value(Value::i4(0)));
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
          a.key = 1000 * (keyBlock(si) + 1) + 10 * static_cast<uint32_t>(t) + static_cast<uint32_t>(k);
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
          if (!a.outA.empty()) host->defineItem(HostItem(a.outA).value(Value::i4(-1)));
          if (!a.outB.empty()) host->defineItem(HostItem(a.outB).value(Value::i4(-1)));
          triggersOf[si].push_back(
              Trigger(a.key).line(talvik::testhost::tabbed({"SQL2", "", s.name, a.name, kindField, statement, items})));
          actions.push_back(a);
        }
      }
    }
  }

  // OCTInitialize and the two tasks' OCTAddTask; false when one fails.
  bool addTasks() {
    if (host->initialize() != OCT_S_OK) {
      std::fprintf(stderr, "talvik-soak: OCTInitialize failed\n");
      return false;
    }
    // Each task's configuration (one DBR line per connection) and triggers.
    for (size_t si = 0; si < servers.size(); ++si) {
      const Server& s = servers[si];
      const std::string stored = s.password.empty() ? ""
                                                    : talvik::platform::utf16ToUtf8(talvik::Helper::encipherPassword(
                                                          talvik::platform::utf8ToUtf16(s.password)));
      configuration[s.task] += "DBR\t" +
                               talvik::testhost::tabbed({s.name, "ODBC DSN", "localhost", s.dsn, s.user, stored, ";",
                                                         "", "YYYY-mm-dd HH:MM:SS", "utc", "TRUE"}) +
                               "\n";
      triggers[s.task].insert(triggers[s.task].end(), triggersOf[si].begin(), triggersOf[si].end());
    }
    for (int task = 0; task < 2; ++task) {
      lives[task].push_back(Life{Clock::now(), Clock::now(), std::nullopt});
      const auto added = host->addTask(kHostTaskId[task], configuration[task], triggers[task]);
      lives[task].back().ready = Clock::now();
      if (added.status != OCT_S_OK) {
        std::fprintf(stderr, "talvik-soak: OCTAddTask of task %u failed\n", kHostTaskId[task]);
        return false;
      }
      if (task == 0)
        taskOneHandle = added.handle;
      else
        taskTwoFirstHandle = added.handle;
    }

    return true;
  }

  void startProbes() {
    // One probe per server that the script kills; the connections name theirs.
    for (const Server& s : servers) {
      if (s.port != 0 && s.task == 0) {
        probes.push_back(std::make_unique<Probe>(s));
        probes.back()->start();
      }
    }
  }

  void startFiring() {
    // Firing threads hold the gate shared around a firing and its checks; the
    // main thread takes it alone to clear the host's records now and then.
    states = std::vector<ThreadState>(static_cast<size_t>(opt.threads));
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
    period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(opt.threads / opt.rate));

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
          // Task 2's actions fire with its first handle until it is added
          // again; then with the new one, and one firing in four with the
          // first handle still, whose task is removed.
          const int phaseAtStart = taskTwoPhase.load();
          bool firstHandle = s.task == 1;
          if (s.task == 1 && phaseAtStart == kSecondLife && rng() % 4 != 0) firstHandle = false;
          const uint32_t taskHandle =
              s.task == 0 ? taskOneHandle : (firstHandle ? taskTwoFirstHandle.load() : taskTwoSecondHandle.load());
          const bool removedFiring = firstHandle && phaseAtStart >= kRemoved;
          std::shared_lock<std::shared_mutex> lock(gate);
          host->defineItem(HostItem(seqItem).value(Value::i4(seq)));
          if (!a.outA.empty()) host->defineItem(HostItem(a.outA).value(Value::i4(-1)));
          if (!a.outB.empty()) host->defineItem(HostItem(a.outB).value(Value::i4(-1)));
          const uint64_t tracedBefore = traceLog.failureTraces(s.name, a.name);
          const Clock::time_point t0 = Clock::now();
          const int32_t rc = host->fireTrigger(taskHandle, a.key);
          const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
          const int phaseAtEnd = taskTwoPhase.load();
          const std::string key = s.name + "/" + a.name;
          const uint32_t total = host->counter(s.name, a.name, "SQLExecutedTotal").value_or(st.lastTotal[key]);
          const uint32_t failed = host->counter(s.name, a.name, "SQLExecutedFailedTotal").value_or(st.lastFailed[key]);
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
              row->removed = removedFiring ? 1 : 0;
            } else {
              st.full = true;
            }
          }
          bool wrote = false, wrong = false;
          if (rc == OCT_S_OK && !a.outA.empty()) {
            const Value wantA = Value::i4(a.kind == Kind::kSelect ? seq : seq * 2);
            const Value gotA = host->item(a.outA)->current;
            const Value gotB = a.outB.empty() ? Value::i4(-1) : host->item(a.outB)->current;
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

          if (st.msUsed < st.ms.size()) {
            st.ms[st.msUsed++] = static_cast<float>(ms);
          } else {
            st.full = true;
          }
          if (ms > opt.maxFiringMs) {
            st.problems.push_back(s.name + " " + a.name + ": a firing took " + std::to_string(ms) + " ms");
          }
          if (s.task == 0 && phaseAtStart <= kRemoving && phaseAtEnd >= kRemoving) {
            ++st.firedWhileRemoving;
            st.maxMsWhileRemoving = std::max(st.maxMsWhileRemoving, ms);
          }
          if (s.task == 0 && phaseAtStart <= kAddingAgain && phaseAtEnd >= kAddingAgain) {
            ++st.firedWhileAdding;
            st.maxMsWhileAdding = std::max(st.maxMsWhileAdding, ms);
          }
          if (removedFiring) {
            // The removed task's connections are closed: its firing finds its
            // connection dead, writes nothing and counts and traces the failure.
            Tally& tally = st.removedPerServer[a.server];
            ++tally.fired;
            tally.maxMs = std::max(tally.maxMs, ms);
            const std::string which = s.name + " " + a.name + " (removed task): seq " + std::to_string(seq);
            if (rc != OCT_S_OK) {
              st.problems.push_back(which + ": OCTFireTrigger answered " + std::to_string(rc));
            } else if (wrote || wrong) {
              ++tally.wrongValue;
              st.problems.push_back(which + " wrote");
            } else if (countedFailed) {
              ++tally.failedCounted;
              if (!traced) {
                ++tally.untraced;
                st.problems.push_back(which + " counted as failed without a trace");
              }
            } else {
              ++tally.silentlyLost;
              st.problems.push_back(which + " neither written nor counted as failed");
            }
            continue;
          }

          Tally& tally = st.perServer[a.server];
          ++tally.fired;
          tally.maxMs = std::max(tally.maxMs, ms);
          if (rc != OCT_S_OK) {
            st.problems.push_back(s.name + " " + a.name + ": OCTFireTrigger answered " + std::to_string(rc));
            continue;
          }
          if (wrong) {
            ++tally.wrongValue;
            st.problems.push_back(s.name + " " + a.name + ": seq " + std::to_string(seq) + " wrote a wrong value");
          } else if (wrote) {
            ++tally.succeeded;
            if (s.task == 1 && firstHandle && phaseAtStart == kFirstLife) ++st.rightFirstLife[a.server];
            if (s.task == 1 && !firstHandle) ++st.rightSecondLife[a.server];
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
  }

  void warmUp() {
    // Warm-up: every server connected, the heap and the thread pools at their
    // working size.
    sleepClearing(std::chrono::seconds(opt.warmupSeconds));
    warm = measure();
    std::printf("soak: warm-up done after %d s: %zu fds, %ld threads, %ld KiB resident\n", opt.warmupSeconds, warm.fds,
                warm.threads, warm.rssKiB);
    measuring = true;
    started = Clock::now();
    if (!opt.readyFile.empty()) std::ofstream(opt.readyFile) << "ready\n";

    // Task 2 is removed midway, while the faults go on, and added again a
    // while later.
    removeAt = started + std::chrono::seconds(opt.minSeconds / 2);
    addAgainAt = removeAt + std::chrono::seconds(std::clamp(opt.minSeconds / 10, 5, 30));
  }

  void fireUntilDone() {
    // A line of figures so far every minute, for a long run watched by a
    // person.
    Clock::time_point nextProgress = started + std::chrono::seconds(60);
    while (true) {
      sleepClearing(std::chrono::seconds(1));
      taskTwoSteps();
      if (Clock::now() >= nextProgress) {
        progress();
        nextProgress += std::chrono::seconds(60);
      }
      const bool done = opt.doneFile.empty() || std::filesystem::exists(opt.doneFile);
      if (done && Clock::now() - started >= std::chrono::seconds(opt.minSeconds) &&
          taskTwoPhase.load() >= kSecondLife) {
        break;
      }
      if (addAgainStatus != OCT_S_OK && done && Clock::now() - started >= std::chrono::seconds(opt.minSeconds)) break;
    }
  }

  // Waits (bounded) until the plug-in has reconnected after every outage,
  // then takes the end figures and stops the firings and the probes.
  void recoverAndStop() {
    // Every server accepts again: wait until the plug-in has reconnected after
    // each outage (a bounded wait), firing on.
    const Clock::time_point waitFrom = Clock::now();
    while (Clock::now() - waitFrom < std::chrono::seconds(40)) {
      bool all = true;
      for (const Server& s : servers) {
        if (s.probe < 0) continue;
        if (probes[static_cast<size_t>(s.probe)]->down() || !backAfterLastOutage(s)) all = false;
      }
      if (all) break;
      sleepClearing(std::chrono::seconds(1));
    }
    // A few more firings on the recovered connections, then the end figures
    // while the firings still run (as at the warm-up).
    sleepClearing(std::chrono::seconds(5));
    end = measure();
    firedSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    stop = true;
    for (std::thread& th : threads) th.join();
    for (auto& p : probes) p->stop();
  }

  void reportFirings() {
    for (ThreadState& st : states) problems.insert(problems.end(), st.problems.begin(), st.problems.end());
    uint64_t firedAll = 0;
    std::printf("soak: %.0f s of firing at %.0f/s from %d threads, two host tasks\n", firedSeconds, opt.rate,
                opt.threads);
    for (size_t si = 0; si < servers.size(); ++si) {
      Tally sum, removed;
      uint64_t rightFirst = 0, rightSecond = 0;
      for (ThreadState& st : states) {
        sum.add(st.perServer[si]);
        removed.add(st.removedPerServer[si]);
        rightFirst += st.rightFirstLife[si];
        rightSecond += st.rightSecondLife[si];
      }
      const Server& s = servers[si];
      firedAll += sum.fired + removed.fired;
      std::printf(
          "soak: %-6s fired %6llu: %6llu written right, %6llu counted and traced as failed, %llu lost silently, %llu "
          "wrong, %llu failed without a trace; longest firing %.1f ms\n",
          s.name.c_str(), (unsigned long long)sum.fired, (unsigned long long)sum.succeeded,
          (unsigned long long)(sum.failedCounted - sum.untraced), (unsigned long long)sum.silentlyLost,
          (unsigned long long)sum.wrongValue, (unsigned long long)sum.untraced, sum.maxMs);
      if (s.task == 1) {
        std::printf(
            "soak: %-6s with the removed task's handle after its removal (expected to fail): fired %llu: %llu "
            "wrote nothing and were counted and traced as failed, %llu wrote, %llu lost silently, %llu failed "
            "without a trace; longest firing %.1f ms\n",
            s.name.c_str(), (unsigned long long)removed.fired,
            (unsigned long long)(removed.failedCounted - removed.untraced), (unsigned long long)removed.wrongValue,
            (unsigned long long)removed.silentlyLost, (unsigned long long)removed.untraced, removed.maxMs);
        if (!s.mute) {
          std::printf("soak: %-6s written right: %llu before the removal, %llu with the new handle\n", s.name.c_str(),
                      (unsigned long long)rightFirst, (unsigned long long)rightSecond);
        }
        if (removed.fired == 0) problems.push_back(s.name + ": the removed task never fired");
        if (!s.mute && rightFirst == 0) problems.push_back(s.name + ": task 2 never wrote before its removal");
        if (!s.mute && rightSecond == 0) problems.push_back(s.name + ": task 2 never wrote once added again");
      } else if (!s.mute && sum.succeeded == 0) {
        problems.push_back(s.name + ": never written right");
      }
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
  }

  void reportTaskTwo() {
    // Task 2's removal and its second OCTAddTask, each while task 1 fired on.
    {
      double longestRemoving = 0, longestAdding = 0;
      uint64_t whileRemoving = 0, whileAdding = 0;
      for (ThreadState& st : states) {
        longestRemoving = std::max(longestRemoving, st.maxMsWhileRemoving);
        longestAdding = std::max(longestAdding, st.maxMsWhileAdding);
        whileRemoving += st.firedWhileRemoving;
        whileAdding += st.firedWhileAdding;
      }
      if (removedFrom && removedUntil) {
        std::printf(
            "soak: task 2 (handle %u) removed at %.0f s%s: OCTRemoveTask answered %d after %.1f ms; %llu firings of "
            "task 1 meanwhile, the longest %.1f ms\n",
            taskTwoFirstHandle.load(), since(*removedFrom),
            removeDuringAttempt ? ", its mute connection in a connect attempt" : "", removeStatus,
            msOf(*removedUntil - *removedFrom), (unsigned long long)whileRemoving, longestRemoving);
      } else {
        problems.push_back("task 2 was never removed (run longer)");
      }
      if (addedAgainFrom && addedAgainUntil) {
        std::printf(
            "soak: task 2 added again at %.0f s: OCTAddTask answered %d after %.1f ms, handle %u; %llu firings of "
            "task 1 meanwhile, the longest %.1f ms\n",
            since(*addedAgainFrom), addAgainStatus, msOf(*addedAgainUntil - *addedAgainFrom),
            taskTwoSecondHandle.load(), (unsigned long long)whileAdding, longestAdding);
      } else if (removedFrom) {
        problems.push_back("task 2 was never added again (run longer)");
      }
      if (removeStatus != OCT_S_OK) problems.push_back("OCTRemoveTask of task 2 failed");
      if (addAgainStatus != OCT_S_OK) problems.push_back("the second OCTAddTask of task 2 failed");
      if (addedAgainFrom && taskTwoSecondHandle.load() == taskTwoFirstHandle.load()) {
        problems.push_back("task 2 added again got its old handle");
      }
      // Between the removal and the second OCTAddTask nothing supervises task
      // 2's connections: no attempt may start.
      if (removedUntil && addedAgainFrom) {
        for (const Server& s : servers) {
          if (s.task != 1) continue;
          size_t during = 0;
          for (const Attempt& a : traceLog.attempts(s.dsn)) {
            if (a.start >= *removedUntil && a.start < *addedAgainFrom) ++during;
          }
          if (during != 0) {
            problems.push_back(s.name + ": " + std::to_string(during) +
                               " connect attempts while its task was removed (still supervised)");
          }
        }
      }
    }
  }

  void checkRows() {
    // Rows: every INSERT counted as executed is there exactly once; every row
    // comes from a firing, none from a firing of the removed task.
    for (size_t si = 0; si < servers.size(); ++si) {
      const Server& s = servers[si];
      if (s.mute) continue;
      std::map<int64_t, int> want, fired, removedFired;
      for (ThreadState& st : states) {
        for (size_t i = 0; i < st.rowsUsed; ++i) {
          const RowFiring& r = st.rows[i];
          if (r.server != si) continue;
          ++fired[r.seq];
          if (r.removed) ++removedFired[r.seq];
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
      uint64_t missing = 0, duplicated = 0, foreign = 0, inDoubt = 0, ofRemoved = 0;
      for (const auto& [seq, n] : want) {
        if (have[seq] == 0) ++missing;
      }
      for (const auto& [seq, n] : have) {
        if (n > 1) ++duplicated;
        if (fired.count(seq) == 0)
          ++foreign;
        else if (removedFired.count(seq) != 0)
          ++ofRemoved;
        else if (want.count(seq) == 0)
          ++inDoubt;
      }
      std::printf(
          "soak: %-6s table: %zu rows; %zu inserts counted executed, %llu of them missing, %llu "
          "rows twice, %llu rows from no firing, %llu from the removed task, %llu rows of firings counted failed (the "
          "link went in mid-call)\n",
          s.name.c_str(), rows->size(), want.size(), (unsigned long long)missing, (unsigned long long)duplicated,
          (unsigned long long)foreign, (unsigned long long)ofRemoved, (unsigned long long)inDoubt);
      if (missing + duplicated + foreign != 0) problems.push_back(s.name + ": rows missing, doubled or foreign");
      if (ofRemoved != 0) problems.push_back(s.name + ": rows written by the removed task");
      check.run("DROP TABLE IF EXISTS " + s.table);
      if (s.procedure) check.run("DROP PROCEDURE IF EXISTS " + s.table + "_proc");
    }
  }

  void reportReconnects() {
    // Reconnects: for each connection, each outage of its server that came
    // while its task was in the plug-in, from the moment the server accepted
    // logins again to the connection's first connect since the outage began.
    // An outage that began before the task was added (its first connect
    // failed) is counted apart, from the later of the server accepting and
    // OCTAddTask returning: the connection is supervised from then on.  The
    // next outage or the task's removal closes an outage's window: a
    // connection not back by then counts as late by the window's length when
    // that is over the target, else as cut short (left out).
    std::vector<double> allDelays, allAtAdd;
    auto within = [&](const std::vector<double>& v) {
      return static_cast<size_t>(
          std::count_if(v.begin(), v.end(), [&](double d) { return d <= opt.targetReconnectMs; }));
    };
    for (const Server& s : servers) {
      if (s.probe < 0) continue;
      std::vector<double> delays, atAdd;
      uint64_t never = 0, cut = 0;
      const std::vector<Outage> outages = probes[static_cast<size_t>(s.probe)]->outages();
      for (const Life& life : lives[s.task]) {
        for (size_t k = 0; k < outages.size(); ++k) {
          const Outage& o = outages[k];
          if (life.to && o.down >= *life.to) continue;
          if (!o.accepting) {
            if (!life.to) ++never;
            continue;
          }
          if (*o.accepting < life.from) continue;
          const bool downAtAdd = o.down < life.from;
          const Clock::time_point from = downAtAdd ? std::max(*o.accepting, life.ready) : *o.accepting;
          std::optional<Clock::time_point> windowEnd = life.to;
          if (k + 1 < outages.size() && (!windowEnd || outages[k + 1].down < *windowEnd))
            windowEnd = outages[k + 1].down;
          const auto r = traceLog.reconnectAfter(s.dsn, std::max(o.down, life.from));
          double delay = 0;
          if (!r || (windowEnd && *r >= *windowEnd)) {
            if (!windowEnd) {
              ++never;
              continue;
            }
            delay = msOf(*windowEnd - from);
            if (delay <= opt.targetReconnectMs) {
              ++cut;
              continue;
            }
          } else {
            delay = std::max(0.0, msOf(*r - from));
          }
          (downAtAdd ? atAdd : delays).push_back(delay);
          if (delay > opt.targetReconnectMs) {
            // What the connection's timer did meanwhile, for the person who
            // reads why.
            std::string tried;
            for (const Attempt& a : traceLog.attempts(s.dsn)) {
              if (a.start < o.down || (r && a.start > *r) || (windowEnd && a.start > *windowEnd)) continue;
              char one[64];
              std::snprintf(one, sizeof one, " %.1f s%s", since(a.start),
                            !a.end     ? " (no end)"
                            : a.failed ? " (failed: "
                                       : " (connected)");
              tried += one;
              if (a.end && a.failed) tried += a.error + ")";
            }
            std::printf(
                "soak: %-6s late: down at %.1f s, accepting at %.1f s, %s %.1f s (task added at %.1f s, ready at "
                "%.1f s); attempts at%s\n",
                s.name.c_str(), since(o.down), since(*o.accepting),
                r && (!windowEnd || *r < *windowEnd) ? "connected at" : "not yet connected at the next outage",
                since(r && (!windowEnd || *r < *windowEnd) ? *r : *windowEnd), since(life.from), since(life.ready),
                tried.empty() ? " none" : tried.c_str());
          }
        }
      }
      allDelays.insert(allDelays.end(), delays.begin(), delays.end());
      allAtAdd.insert(allAtAdd.end(), atAdd.begin(), atAdd.end());
      auto worst = [](const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); };
      std::printf(
          "soak: %-6s %zu outages while its task was in: reconnected after the server accepted logins again: median "
          "%.0f ms, p95 %.0f ms, max %.0f ms, %zu of %zu within %.0f ms; %llu never reconnected; %llu cut short\n",
          s.name.c_str(), delays.size() + never, percentile(delays, 0.5), percentile(delays, 0.95), worst(delays),
          within(delays), delays.size(), opt.targetReconnectMs, (unsigned long long)never, (unsigned long long)cut);
      if (!atAdd.empty()) {
        std::printf(
            "soak: %-6s %zu outages under way when its task was added: connected after the server accepted and "
            "OCTAddTask returned: max %.0f ms\n",
            s.name.c_str(), atAdd.size(), worst(atAdd));
      }
      if (never != 0) problems.push_back(s.name + ": a connection never came back");
      if (std::max(worst(delays), worst(atAdd)) > opt.maxReconnectMs) {
        problems.push_back(s.name + ": a reconnect took " + std::to_string(std::max(worst(delays), worst(atAdd))) +
                           " ms after the server accepted");
      }
    }
    std::printf(
        "soak: reconnects over all outages of live tasks' connections: %zu, median %.0f ms, p95 %.0f ms, max %.0f "
        "ms, %zu of %zu within %.0f ms (bound checked: %d ms); %zu more under way at an OCTAddTask, %zu of them within "
        "%.0f ms\n",
        allDelays.size(), percentile(allDelays, 0.5), percentile(allDelays, 0.95),
        allDelays.empty() ? 0.0 : *std::max_element(allDelays.begin(), allDelays.end()), within(allDelays),
        allDelays.size(), opt.targetReconnectMs, opt.maxReconnectMs, allAtAdd.size(), within(allAtAdd),
        opt.targetReconnectMs);
  }

  void reportAttempts() {
    // Attempts of a lost connection, beside the mute data source's: from the
    // start of an attempt that failed to the start of the next attempt of the
    // same connection, and from its failure to that start.  The period counts
    // from the arming, which a firing that finds the connection dead during
    // the attempt may do, so the start to start interval is the one to hold to
    // 5 s.  A pair that the removal of task 2 parts is left out.
    auto partedByRemoval = [&](Clock::time_point a, Clock::time_point b) {
      return removedFrom && *removedFrom >= a && *removedFrom < b;
    };
    auto attemptGaps = [&](const std::string& dsn, std::vector<double>& startToStart, std::vector<double>& waits) {
      const std::vector<Attempt> attempts = traceLog.attempts(dsn);
      for (size_t i = 0; i + 1 < attempts.size(); ++i) {
        const Attempt& a = attempts[i];
        if (!a.end || !a.failed || partedByRemoval(a.start, attempts[i + 1].start)) continue;
        startToStart.push_back(msOf(attempts[i + 1].start - a.start));
        waits.push_back(msOf(attempts[i + 1].start - *a.end));
      }
    };
    auto longest = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
    {
      std::vector<double> startToStart, waits;
      size_t failedAttempts = 0;
      for (const Server& s : servers) {
        if (s.probe < 0) continue;
        attemptGaps(s.dsn, startToStart, waits);
        for (const Attempt& a : traceLog.attempts(s.dsn)) failedAttempts += a.failed ? 1 : 0;
      }
      std::printf(
          "soak: attempts of lost connections beside the mute source: %zu failed, %zu followed by another; start to "
          "start median %.0f ms, p95 %.0f ms, max %.0f ms (bound checked: %d ms); from the failure to the next "
          "start max %.0f ms\n",
          failedAttempts, startToStart.size(), percentile(startToStart, 0.5), percentile(startToStart, 0.95),
          longest(startToStart), opt.maxAttemptGapMs, longest(waits));
      if (longest(startToStart) > opt.maxAttemptGapMs) {
        problems.push_back("a lost connection's next attempt came " + std::to_string(longest(startToStart)) +
                           " ms after the start of its failed one");
      }
      if (startToStart.empty()) problems.push_back("no lost connection was tried twice (no outage outlasted 5 s)");
    }
    for (const Server& s : servers) {
      if (!s.mute) continue;
      std::vector<double> durations, startToStart, waits;
      for (const Attempt& a : traceLog.attempts(s.dsn)) {
        if (a.end && a.failed) durations.push_back(msOf(*a.end - a.start));
      }
      attemptGaps(s.dsn, startToStart, waits);
      std::printf(
          "soak: %-6s %zu connect attempts ended, median %.0f ms, max %.0f ms; start to start median %.0f ms, max "
          "%.0f ms\n",
          s.name.c_str(), durations.size(), percentile(durations, 0.5), longest(durations),
          percentile(startToStart, 0.5), longest(startToStart));
    }
    std::printf("soak: the mute port accepted %llu connections\n", (unsigned long long)mute.accepted());
  }

  void reportProcess() {
    std::printf("soak: process after warm-up: %zu fds, %ld threads, %ld KiB resident\n", warm.fds, warm.threads,
                warm.rssKiB);
    std::printf("soak: process at the end:    %zu fds, %ld threads, %ld KiB resident (%+ld KiB)\n", end.fds,
                end.threads, end.rssKiB, end.rssKiB - warm.rssKiB);
    // Resident memory may settle a little higher once the allocator's arenas
    // have grown to the peak load.
    if (end.fds > warm.fds) problems.push_back("open file descriptors grew");
    if (end.threads > warm.threads) problems.push_back("threads grew");
    if (end.rssKiB > warm.rssKiB + 16 * 1024) problems.push_back("resident memory grew by more than 16 MiB");
  }

  // Terminates, removes the ODBC copy and answers the exit status.
  int finish() {
    host->terminate();
    std::filesystem::remove_all(odbcDir);

    if (!problems.empty()) {
      std::printf("soak: FAILED, %zu problems; the first ones:\n", problems.size());
      for (size_t i = 0; i < problems.size() && i < 30; ++i) std::printf("soak:   %s\n", problems[i].c_str());
      return 1;
    }
    std::printf("soak: PASSED\n");
    return 0;
  }

 private:
  static constexpr uint32_t kHostTaskId[2] = {1, 2};
  // The key block of each connection: task 2's connections (in the same
  // order) share task 1's.
  static uint32_t keyBlock(size_t si) { return static_cast<uint32_t>(si < 4 ? si : si - 4); }
  double since(Clock::time_point t) const { return std::chrono::duration<double>(t - started).count(); }
  static double msOf(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

  void clearNow() {
    std::unique_lock<std::shared_mutex> lock(gate);
    host->clearRecords();
  }
  // The figures' least values over a few seconds of firing: a probe holds
  // a socket for a moment (the mute port's are not counted).
  ProcessFigures measure() {
    ProcessFigures least = measureOnce(mute.port());
    for (int i = 0; i < 30; ++i) {
      std::this_thread::sleep_for(milliseconds(200));
      const ProcessFigures f = measureOnce(mute.port());
      least.fds = std::min(least.fds, f.fds);
      least.threads = std::min(least.threads, f.threads);
      least.rssKiB = std::min(least.rssKiB, f.rssKiB);
      if (i % 3 == 0) clearNow();
    }
    return least;
  }
  void sleepClearing(Clock::duration d) {
    const Clock::time_point until = Clock::now() + d;
    while (Clock::now() < until) {
      std::this_thread::sleep_for(milliseconds(500));
      clearNow();
    }
  }
  // Task 2 is removed while its mute connection hangs in a reconnect
  // attempt, which the removal waits for; task 1 fires on meanwhile.
  bool muteTwoHangs() {
    const std::vector<Attempt> attempts = traceLog.attempts("TalvikSoakMute2");
    return !attempts.empty() && !attempts.back().end && Clock::now() - attempts.back().start > milliseconds(300);
  }
  void taskTwoSteps() {
    const Clock::time_point now = Clock::now();
    if (taskTwoPhase.load() == kFirstLife && now >= removeAt) {
      while (!muteTwoHangs() && Clock::now() - now < std::chrono::seconds(15)) {
        std::this_thread::sleep_for(milliseconds(20));
      }
      removeDuringAttempt = muteTwoHangs();
      taskTwoPhase = kRemoving;
      removedFrom = Clock::now();
      lives[1].back().to = *removedFrom;
      removeStatus = host->removeTask(kHostTaskId[1]);
      removedUntil = Clock::now();
      taskTwoPhase = kRemoved;
    } else if (taskTwoPhase.load() == kRemoved && now >= addAgainAt) {
      taskTwoPhase = kAddingAgain;
      addedAgainFrom = Clock::now();
      lives[1].push_back(Life{*addedAgainFrom, *addedAgainFrom, std::nullopt});
      const auto added = host->addTask(kHostTaskId[1], configuration[1], triggers[1]);
      addedAgainUntil = Clock::now();
      lives[1].back().ready = *addedAgainUntil;
      addAgainStatus = added.status;
      if (added.status == OCT_S_OK) {
        taskTwoSecondHandle = added.handle;
        taskTwoPhase = kSecondLife;
      }
    }
  }

  // A line of figures so far every minute, for a long run watched by a
  // person (the threads are outside their firings while the gate is held).
  void progress() {
    std::unique_lock<std::shared_mutex> lock(gate);
    Tally sum, removed;
    for (ThreadState& st : states) {
      for (auto& [server, t] : st.perServer) sum.add(t);
      for (auto& [server, t] : st.removedPerServer) removed.fired += t.fired;
    }
    std::string outages;
    for (size_t i = 0; i < probes.size(); ++i) {
      outages += " " + probeNames[i] + " " + std::to_string(probes[i]->outages().size());
    }
    static const char* const phaseNames[] = {"live", "being removed", "removed", "being added again", "live again"};
    const ProcessFigures f = measureOnce(mute.port());
    std::printf(
        "soak: at %4.0f s: fired %llu, %llu right, %llu counted failed, %llu lost silently, %llu wrong, %llu "
        "untraced, longest %.1f ms; %llu by the removed task; task 2 %s; outages%s; %zu fds, %ld threads, %ld KiB\n",
        since(Clock::now()), (unsigned long long)sum.fired, (unsigned long long)sum.succeeded,
        (unsigned long long)sum.failedCounted, (unsigned long long)sum.silentlyLost, (unsigned long long)sum.wrongValue,
        (unsigned long long)sum.untraced, sum.maxMs, (unsigned long long)removed.fired, phaseNames[taskTwoPhase.load()],
        outages.c_str(), f.fds, f.threads, f.rssKiB);
    std::fflush(stdout);
  }

  // The connection of a live task whose server's last outage came while the
  // task was in the plug-in must have been connected since.
  bool backAfterLastOutage(const Server& s) {
    const std::vector<Outage> o = probes[static_cast<size_t>(s.probe)]->outages();
    if (o.empty()) return true;
    const Life& life = lives[s.task].back();
    if (!o.back().accepting) return false;
    if (life.to || *o.back().accepting < life.from) return true;
    return traceLog.reconnectAfter(s.dsn, std::max(o.back().down, life.from)).has_value();
  }

  const Options opt;
  MuteServer mute;
  std::filesystem::path odbcDir;
  std::vector<Server> servers;
  std::unique_ptr<TestHost> host;
  TraceLog traceLog;
  std::vector<Action> actions;
  std::map<size_t, std::vector<Trigger>> triggersOf;
  // Each task's configuration (one DBR line per connection) and triggers.
  std::string configuration[2];
  std::vector<Trigger> triggers[2];
  std::vector<Life> lives[2];
  uint32_t taskOneHandle = 0;
  std::atomic<uint32_t> taskTwoFirstHandle{0}, taskTwoSecondHandle{0};
  std::vector<std::unique_ptr<Probe>> probes;
  std::vector<std::string> probeNames = {"MariaDB", "PostgreSQL"};
  // Firing threads hold the gate shared around a firing and its checks; the
  // main thread takes it alone to clear the host's records now and then.
  std::shared_mutex gate;
  std::atomic<bool> stop{false};
  std::atomic<bool> measuring{false};  // after the warm-up
  std::atomic<int> taskTwoPhase{kFirstLife};
  std::vector<ThreadState> states;
  Clock::duration period{};
  std::vector<std::thread> threads;
  ProcessFigures warm{}, end{};
  Clock::time_point started;
  double firedSeconds = 0;
  // Task 2 is removed midway, while the faults go on, and added again a
  // while later.
  Clock::time_point removeAt, addAgainAt;
  std::optional<Clock::time_point> removedFrom, removedUntil;  // OCTRemoveTask's call
  std::optional<Clock::time_point> addedAgainFrom, addedAgainUntil;
  int32_t removeStatus = OCT_S_OK, addAgainStatus = OCT_S_OK;
  bool removeDuringAttempt = false;
  std::vector<std::string> problems;
};

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Soak soak(parse(argc, argv));
  if (!soak.makeTables()) return 2;
  soak.loadPluginAndDefineActions();
  if (!soak.addTasks()) return 2;
  soak.startProbes();
  soak.startFiring();
  soak.warmUp();
  soak.fireUntilDone();
  soak.recoverAndStop();
  soak.reportFirings();
  soak.reportTaskTwo();
  soak.checkRows();
  soak.reportReconnects();
  soak.reportAttempts();
  soak.reportProcess();
  return soak.finish();
}
