// trigger_firing - what one fired trigger costs, against the same ODBC calls
// written plainly, on SQLite, MariaDB and PostgreSQL side by side.
//
// For each data source three benchmarks read the one row of three integer
// columns of a small table:
//   Fire/<source>   OCTFireTrigger of the loaded libtalvik.so: a trigger with
//                   one action whose result goes into three items, through
//                   a lean host (its callbacks allocate and answer, nothing
//                   more; trace lines are dropped);
//   Plain/<source>  the plug-in's own ODBC calls written out: the liveness
//                   test, statement allocation and its two attributes,
//                   prepare and execution, row count, fetch, describe and
//                   get data of each column, statement freed;
//   Reused/<source> the floor: one statement prepared once, then executed,
//                   fetched and read on every iteration.
// Ratios are for scripts/bench-trigger-firing.sh, which prints them.
//
//   trigger_firing --memory [firings]   (default 100000) fires on SQLite and
//       prints the resident set after the first 1,000 firings and after
//       all of them.
//   trigger_firing --requests [firings] (default 2000) fires on MariaDB and
//       PostgreSQL and prints the requests sent to the server per firing,
//       beside those of the plain calls and of the reused statement: the
//       TCP data segments this process sent to the server's port
//       (TCP_INFO's tcpi_data_segs_out of every socket to that port).
//
// TALVIK_BENCH_PLUGIN names another build of libtalvik.so to measure (an
// earlier one, say).  Needs the test servers and their environment (scripts/db/start.sh,
// scripts/db/env.sh); a data source that does not answer is skipped.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <dirent.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_settings.h"
#include "database/helper.h"
#include "lean_host.h"
#include "plugin_loader.h"
#include "support/plain_odbc.h"
#include "talvik/host_api.h"

namespace {

// ----------------------------------------------------------------- texts

std::u16string widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::vector<SQLWCHAR> sqlText(const std::string& ascii) {
  std::vector<SQLWCHAR> out(ascii.begin(), ascii.end());
  out.push_back(0);
  return out;
}

using bench::env;

struct Source {
  const char* label;
  std::string dataSource;
};

std::vector<Source> sources() {
  return {{"SQLite", env("TALVIK_DSN_SQLITE", "TalvikSQLite")},
          {"MariaDB", env("TALVIK_DSN_MARIADB", "TalvikMariaDB")},
          {"PostgreSQL", env("TALVIK_DSN_POSTGRES", "TalvikPostgres")}};
}

const std::string kTable = "talvik_bench_" + std::to_string(getpid());
const std::string kQuery = "SELECT a, b, c FROM " + kTable + " WHERE k = 1";

// ------------------------------------------------------------- plain ODBC

using talvik::test::PlainOdbc;

// A connection of the benchmark's own, for the table and for the plain
// benchmarks; it logs in with SQLConnectW, as the plug-in does.
std::unique_ptr<PlainOdbc> plainConnection(const std::string& dataSource) {
  auto connection = std::make_unique<PlainOdbc>();
  connection->connect(PlainOdbc::Login::kDataSourceWide, dataSource, env("TALVIK_DB_USER", "talvik"),
                      env("TALVIK_DB_PASSWORD", "talvik-test-pw"));
  return connection;
}

// The plug-in's calls for one firing, in its order.  Answers the sum of the
// three values (so nothing is optimised away), or -1.
int64_t plainRead(SQLHDBC dbc, SQLWCHAR* query) {
  SQLUINTEGER dead = SQL_CD_TRUE;
  if (!SQL_SUCCEEDED(SQLGetConnectAttrW(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) || dead != SQL_CD_FALSE) {
    return -1;
  }
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) return -1;
  SQLSetStmtAttrW(stmt, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(SQL_CONCUR_ROWVER)),
                  0);
  SQLSetStmtAttrW(stmt, SQL_ATTR_CURSOR_TYPE,
                  reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(SQL_CURSOR_KEYSET_DRIVEN)), 0);
  int64_t sum = -1;
  SQLLEN rows = 0;
  if (SQL_SUCCEEDED(SQLPrepareW(stmt, query, SQL_NTS)) && SQL_SUCCEEDED(SQLExecDirectW(stmt, query, SQL_NTS)) &&
      SQL_SUCCEEDED(SQLRowCount(stmt, &rows))) {
    bool fetched = false;
    if (rows < 0) {
      while (SQL_SUCCEEDED(SQLFetch(stmt))) {
      }
    }
    fetched = SQL_SUCCEEDED(SQLFetchScroll(stmt, SQL_FETCH_LAST, 0));
    SQLSMALLINT columns = 0;
    if (fetched && SQL_SUCCEEDED(SQLNumResultCols(stmt, &columns))) {
      sum = 0;
      for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns) && c <= 3; ++c) {
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT decimals = 0;
        SQLSMALLINT nullable = 0;
        SQLDescribeColW(stmt, c, nullptr, 0, &nameLength, &type, &size, &decimals, &nullable);
        SQLINTEGER value = 0;
        SQLLEN indicator = 0;
        SQLGetData(stmt, c, SQL_C_SLONG, &value, sizeof value, &indicator);
        sum += value;
      }
    }
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return sum;
}

// The loaded plug-in with one task per data source, each with one trigger
// (keys 1, 2, 3 in the order of sources()).
class LoadedPlugin {
 public:
  // TALVIK_BENCH_PLUGIN names another build of libtalvik.so to measure.
  LoadedPlugin() : plugin_(env("TALVIK_BENCH_PLUGIN", talvik::host::builtPluginPath().c_str())) {
    callbacks_ = host::table();
    plugin_.initialize(&callbacks_);
  }
  ~LoadedPlugin() { plugin_.terminate(); }

  // One task with a DBR line and a trigger per data source, all in one
  // OCTAddTask: only the connections the first trigger record finds get a
  // supervision timer, and an action on a connection without one is
  // refused.  The trigger of the source with key k has key k.  The task's
  // handle, or 0.
  uint32_t addSources(const std::vector<std::pair<Source, uint32_t>>& sources) {
    const std::u16string stored =
        talvik::Helper::encipherPassword(widen(env("TALVIK_DB_PASSWORD", "talvik-test-pw")));
    const std::u16string tab = u"\t";
    std::u16string config;
    std::vector<OctTriggerRecord> triggers;
    for (const auto& [source, key] : sources) {
      const std::u16string name = u"Bench" + widen(std::to_string(key));
      config += u"DBR\t" + name + u"\tODBC DSN\t\t" + widen(source.dataSource) + tab +
                widen(env("TALVIK_DB_USER", "talvik")) + tab + stored + u"\t;\t\tYYYY-mm-dd HH:MM:SS\tutc\tTRUE\n";
      texts_.push_back(u"SQL2\t\t" + name + u"\tRead\t0\t" + widen(kQuery) + u"\tA,B,C\n");
    }
    for (size_t i = 0; i < sources.size(); ++i) {
      triggers.push_back(OctTriggerRecord{sources[i].second, texts_[texts_.size() - sources.size() + i].c_str(),
                                          nullptr});
    }
    texts_.push_back(config);
    uint32_t handle = 0;
    std::vector<uint32_t> keys(triggers.size());
    if (plugin_.addTask(1, texts_.back().c_str(), static_cast<uint32_t>(triggers.size()), triggers.data(), 0,
                        nullptr, &handle, keys.data(), nullptr) != OCT_S_OK) {
      return 0;
    }
    return handle;
  }
  int32_t fire(uint32_t handle, uint32_t key) {
    OctFireRecord record{};
    return plugin_.fireTrigger(handle, key, &record);
  }

 private:
  talvik::host::Plugin plugin_;
  HostCallbacks callbacks_{};
  std::deque<std::u16string> texts_;  // stable addresses
};

// --------------------------------------------------------------- fixtures

struct Prepared {
  Source source;
  std::unique_ptr<PlainOdbc> connection;
  uint32_t handle = 0;
  uint32_t key = 0;
  std::string problem;  // why the source is skipped
};

std::vector<Prepared>& prepared() {
  static std::vector<Prepared> all;
  return all;
}
LoadedPlugin* gPlugin = nullptr;

// Connects, makes the table with its one row, and registers the plug-in's
// task; the plug-in is initialised once, before the first task.
void prepareSources() {
  gPlugin = new LoadedPlugin();
  uint32_t key = 0;
  std::vector<std::pair<Source, uint32_t>> ready;
  for (const Source& source : sources()) {
    Prepared p;
    p.source = source;
    p.key = ++key;
    p.connection = plainConnection(source.dataSource);
    if (!p.connection->connected()) {
      p.problem = "data source " + source.dataSource + " does not answer";
    } else {
      p.connection->run("DROP TABLE IF EXISTS " + kTable);
      if (!p.connection->run("CREATE TABLE " + kTable + " (k INTEGER, a INTEGER, b INTEGER, c INTEGER)") ||
          !p.connection->run("INSERT INTO " + kTable + " VALUES (1, 10, 20, 30)")) {
        p.problem = "cannot make the table on " + source.dataSource;
      } else {
        ready.emplace_back(source, p.key);
      }
    }
    prepared().push_back(std::move(p));
  }
  const uint32_t handle = ready.empty() ? 0 : gPlugin->addSources(ready);
  for (Prepared& p : prepared()) {
    if (p.problem.empty() && handle == 0) p.problem = "OCTAddTask failed";
    p.handle = handle;
  }
}

void dropTables() {
  delete gPlugin;
  gPlugin = nullptr;
  for (Prepared& p : prepared()) {
    if (p.connection && p.connection->connected()) p.connection->run("DROP TABLE IF EXISTS " + kTable);
  }
  prepared().clear();
}

void BM_Fire(benchmark::State& state, size_t index) {
  const Prepared& p = prepared()[index];
  if (!p.problem.empty()) {
    state.SkipWithError(p.problem.c_str());
    return;
  }
  for (auto _ : state) {
    if (gPlugin->fire(p.handle, p.key) != OCT_S_OK) {
      state.SkipWithError("the firing did not run");
      break;
    }
  }
}

void BM_Plain(benchmark::State& state, size_t index) {
  const Prepared& p = prepared()[index];
  if (!p.problem.empty()) {
    state.SkipWithError(p.problem.c_str());
    return;
  }
  std::vector<SQLWCHAR> query = sqlText(kQuery);
  for (auto _ : state) {
    int64_t sum = plainRead(p.connection->handle(), query.data());
    if (sum != 60) {
      state.SkipWithError("the plain read failed");
      break;
    }
    benchmark::DoNotOptimize(sum);
  }
}

void BM_Reused(benchmark::State& state, size_t index) {
  const Prepared& p = prepared()[index];
  if (!p.problem.empty()) {
    state.SkipWithError(p.problem.c_str());
    return;
  }
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, p.connection->handle(), &stmt);
  std::vector<SQLWCHAR> query = sqlText(kQuery);
  if (!SQL_SUCCEEDED(SQLPrepareW(stmt, query.data(), SQL_NTS))) {
    state.SkipWithError("prepare failed");
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return;
  }
  for (auto _ : state) {
    int64_t sum = 0;
    if (SQL_SUCCEEDED(SQLExecute(stmt)) && SQL_SUCCEEDED(SQLFetch(stmt))) {
      for (SQLUSMALLINT c = 1; c <= 3; ++c) {
        SQLINTEGER value = 0;
        SQLLEN indicator = 0;
        SQLGetData(stmt, c, SQL_C_SLONG, &value, sizeof value, &indicator);
        sum += value;
      }
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    if (sum != 60) {
      state.SkipWithError("the reused read failed");
      break;
    }
    benchmark::DoNotOptimize(sum);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

// The three side by side in one loop, each iteration timing one of each in
// a rotating order, so that a machine whose load changes during the run
// shifts all three alike.  The counters are nanoseconds per read and the
// two ratios.
void BM_SideBySide(benchmark::State& state, size_t index) {
  const Prepared& p = prepared()[index];
  if (!p.problem.empty()) {
    state.SkipWithError(p.problem.c_str());
    return;
  }
  std::vector<SQLWCHAR> query = sqlText(kQuery);
  // The reused statement stays open on a connection of its own, so that it
  // changes nothing for the plain reads on theirs.
  std::unique_ptr<PlainOdbc> own = plainConnection(p.source.dataSource);
  if (!own->connected()) {
    state.SkipWithError("no second connection");
    return;
  }
  SQLHSTMT reused = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, own->handle(), &reused);
  std::vector<SQLWCHAR> reusedQuery = sqlText(kQuery);
  if (!SQL_SUCCEEDED(SQLPrepareW(reused, reusedQuery.data(), SQL_NTS))) {
    state.SkipWithError("prepare failed");
    SQLFreeHandle(SQL_HANDLE_STMT, reused);
    return;
  }
  using Clock = std::chrono::steady_clock;
  Clock::duration spent[3] = {};
  uint64_t round = 0;
  bool ok = true;
  for (auto _ : state) {
    for (int k = 0; k < 3 && ok; ++k) {
      const int which = static_cast<int>((round + static_cast<uint64_t>(k)) % 3);
      const Clock::time_point start = Clock::now();
      if (which == 0) {
        ok = gPlugin->fire(p.handle, p.key) == OCT_S_OK;
      } else if (which == 1) {
        ok = plainRead(p.connection->handle(), query.data()) == 60;
      } else {
        int64_t sum = 0;
        if (SQL_SUCCEEDED(SQLExecute(reused)) && SQL_SUCCEEDED(SQLFetch(reused))) {
          for (SQLUSMALLINT c = 1; c <= 3; ++c) {
            SQLINTEGER value = 0;
            SQLLEN indicator = 0;
            SQLGetData(reused, c, SQL_C_SLONG, &value, sizeof value, &indicator);
            sum += value;
          }
        }
        SQLFreeStmt(reused, SQL_CLOSE);
        ok = sum == 60;
      }
      spent[which] += Clock::now() - start;
    }
    ++round;
    if (!ok) {
      state.SkipWithError("a read failed");
      break;
    }
  }
  SQLFreeHandle(SQL_HANDLE_STMT, reused);
  const auto ns = [&](int which) {
    return std::chrono::duration<double, std::nano>(spent[which]).count() / static_cast<double>(round);
  };
  state.counters["fire_ns"] = ns(0);
  state.counters["plain_ns"] = ns(1);
  state.counters["reused_ns"] = ns(2);
  state.counters["fire_vs_plain"] = ns(0) / ns(1);
  state.counters["fire_vs_reused"] = ns(0) / ns(2);
}

// ----------------------------------------------------------------- memory

long residentKiB() {
  long pages = 0;
  long resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = -1;
  std::fclose(statm);
  return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The TCP data segments this process has sent to the port, over all its
// sockets connected to it.
uint64_t dataSegmentsTo(int port) {
  uint64_t total = 0;
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return 0;
  while (dirent* entry = readdir(fds)) {
    const int fd = std::atoi(entry->d_name);
    if (fd <= 2 || fd == dirfd(fds)) continue;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
    int peerPort = -1;
    if (peer.ss_family == AF_INET) peerPort = ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port);
    if (peer.ss_family == AF_INET6) peerPort = ntohs(reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port);
    if (peerPort != port) continue;
    tcp_info info{};
    socklen_t infoLength = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &infoLength) == 0) total += info.tcpi_data_segs_out;
  }
  closedir(fds);
  return total;
}

int requestsRun(long firings) {
  prepareSources();
  const int ports[] = {0, std::atoi(env("TALVIK_MARIADB_PORT", "13306").c_str()),
                       std::atoi(env("TALVIK_POSTGRES_PORT", "15432").c_str())};
  std::printf("%-11s %18s %18s %18s\n", "source", "fired (req/firing)", "plain (req/read)", "reused (req/read)");
  for (size_t index = 1; index < prepared().size() && index < 3; ++index) {
    const Prepared& p = prepared()[index];
    if (!p.problem.empty()) {
      std::printf("%-11s skipped: %s\n", p.source.label, p.problem.c_str());
      continue;
    }
    std::vector<SQLWCHAR> query = sqlText(kQuery);
    SQLHSTMT reused = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, p.connection->handle(), &reused);
    SQLPrepareW(reused, query.data(), SQL_NTS);
    const auto perCall = [&](const auto& call) {
      for (int i = 0; i < 100; ++i) call();  // the steady state
      const uint64_t before = dataSegmentsTo(ports[index]);
      for (long i = 0; i < firings; ++i) call();
      return static_cast<double>(dataSegmentsTo(ports[index]) - before) / static_cast<double>(firings);
    };
    const double fired = perCall([&] { gPlugin->fire(p.handle, p.key); });
    const double plain = perCall([&] { plainRead(p.connection->handle(), query.data()); });
    const double reusedRequests = perCall([&] {
      SQLExecute(reused);
      SQLFetch(reused);
      SQLFreeStmt(reused, SQL_CLOSE);
    });
    SQLFreeHandle(SQL_HANDLE_STMT, reused);
    std::printf("%-11s %18.2f %18.2f %18.2f\n", p.source.label, fired, plain, reusedRequests);
  }
  dropTables();
  return 0;
}

int memoryRun(long firings) {
  prepareSources();
  const Prepared& p = prepared()[0];  // SQLite
  if (!p.problem.empty()) {
    std::fprintf(stderr, "trigger_firing: %s\n", p.problem.c_str());
    dropTables();
    return 1;
  }
  constexpr long kWarmUp = 1000;
  for (long i = 0; i < kWarmUp; ++i) gPlugin->fire(p.handle, p.key);
  const long before = residentKiB();
  for (long i = kWarmUp; i < firings; ++i) {
    if (gPlugin->fire(p.handle, p.key) != OCT_S_OK) {
      std::fprintf(stderr, "trigger_firing: firing %ld did not run\n", i);
      dropTables();
      return 1;
    }
  }
  const long after = residentKiB();
  std::printf("memory: %ld firings on SQLite; resident set after %ld: %ld KiB, after %ld: %ld KiB, growth %ld KiB\n",
              firings, kWarmUp, before, firings, after, after - before);
  dropTables();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--requests") == 0) {
    return requestsRun(argc >= 3 ? std::atol(argv[2]) : 2000);
  }
  if (argc >= 2 && std::strcmp(argv[1], "--memory") == 0) {
    return memoryRun(argc >= 3 ? std::atol(argv[2]) : 100000);
  }
  prepareSources();
  for (size_t i = 0; i < prepared().size(); ++i) {
    const std::string label = prepared()[i].source.label;
    benchmark::RegisterBenchmark(("Fire/" + label).c_str(), BM_Fire, i)->UseRealTime();
    benchmark::RegisterBenchmark(("Plain/" + label).c_str(), BM_Plain, i)->UseRealTime();
    benchmark::RegisterBenchmark(("Reused/" + label).c_str(), BM_Reused, i)->UseRealTime();
    benchmark::RegisterBenchmark(("SideBySide/" + label).c_str(), BM_SideBySide, i)->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  dropTables();
  return 0;
}
