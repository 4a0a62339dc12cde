// Faults in the ODBC layer: with the fault shim loaded before the driver
// manager (LD_PRELOAD, see odbc_fault_shim.c), the Nth call of each ODBC
// function the plug-in makes fails in each way the shim knows (error, no
// data, lost link, truncated value, NULL value), for N = 1, 2, ... until a
// firing makes fewer calls of it.  Fired through the test host on triggers
// of every action kind: a statement with items (SQLite), a statement
// without items (SQLite) and a procedure (MariaDB); then on fresh tasks
// from OCTAddTask through the first firing (the connect, and a catalog
// query on a data source taken for Oracle) and over the end (removing the
// task, terminating).  After every injection:
//  - the firing returned, the host's memory is all given back;
//  - nothing wrong was written, and a firing that did not write its values
//    (or its row) was counted as failed and traced at level 0;
//  - the next firing without a fault works (after a reconnect where the
//    fault cost the connection).
// The sanitizer build runs it too, where a leak or overrun fails it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "database/helper.h"
#include "hostlink/published_texts.h"
#include "platform/utf.h"
#include "support/plain_odbc.h"
#include "support/published_lines.h"
#include "testhost/test_host.h"
#include "support/published_lines.h"

namespace {

using talvik::test::PlainOdbc;
using talvik::testhost::HostItem;
using talvik::testhost::TestHost;
using talvik::testhost::TraceRecord;
using talvik::testhost::Trigger;
using talvik::testhost::Value;

enum Mode { kError = 1, kNoData, kLost, kTruncate, kNull };
const char* const kModeNames[] = {"", "error", "no data", "lost link", "truncated", "NULL"};

// Every ODBC function the plug-in calls.
const char* const kFunctions[] = {
    "SQLAllocHandle", "SQLFreeHandle",   "SQLFreeStmt",     "SQLDisconnect",  "SQLSetEnvAttr",
    "SQLSetConnectAttrW", "SQLSetStmtAttrW", "SQLGetConnectAttrW", "SQLConnectW", "SQLDataSourcesW",
    "SQLGetInfoW",    "SQLPrepareW",     "SQLExecDirectW",  "SQLNumResultCols", "SQLRowCount",
    "SQLFetch",       "SQLFetchScroll",  "SQLDescribeColW", "SQLColAttributeW", "SQLGetData",     "SQLColumnsW",
    "SQLBindCol",     "SQLGetDiagRecW",
    // A driver without wide entry points (SQLite's) is spoken to in UTF-8.
    "SQLPrepare",     "SQLExecDirect",   "SQLColumns"};

using ArmFn = void (*)(const char*, unsigned, int);
using DisarmFn = unsigned (*)(int*);

struct Shim {
  ArmFn arm = nullptr;
  DisarmFn disarm = nullptr;
  bool loaded() const { return arm != nullptr && disarm != nullptr; }
};

Shim findShim() {
  Shim s;
  s.arm = reinterpret_cast<ArmFn>(dlsym(RTLD_DEFAULT, "talvik_fault_arm"));
  s.disarm = reinterpret_cast<DisarmFn>(dlsym(RTLD_DEFAULT, "talvik_fault_disarm"));
  return s;
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

std::string stored(const std::string& password) {
  if (password.empty()) return "";
  return talvik::platform::utf16ToUtf8(
      talvik::Helper::encipherPassword(talvik::platform::utf8ToUtf16(password)));
}

std::string dbrLine(const std::string& name, const std::string& dsn, const std::string& user,
                    const std::string& password) {
  return "DBR\t" + talvik::testhost::tabbed({name, "ODBC DSN", "localhost", dsn, user, stored(password), ";", "",
                                             "YYYY-mm-dd HH:MM:SS", "utc", "TRUE"}) +
         "\n";
}

// One kind of action on one data source, with its table.
struct ActionCase {
  std::string label;
  std::string dsn, user, password;
  std::string kindField;  // "0" statement with items, "2" without items, "1" procedure
  bool procedure = false;
  // A data source the plug-in takes for Oracle: the statement compares a
  // column, so the first firing asks the catalog for the column's type.
  bool oracleKind = false;
};

class Fixture {
 public:
  explicit Fixture(const ActionCase& c) : case_(c), table_("talvik_faults_" + std::to_string(getpid())) {}

  // The table (and procedure), through a connection of the test's own.
  bool prepare(std::string* why) {
    admin_ = std::make_unique<PlainOdbc>(case_.dsn, case_.user, case_.password);
    if (!admin_->connected()) {
      *why = "cannot connect to " + case_.dsn;
      return false;
    }
    admin_->run("DROP TABLE IF EXISTS " + table_);
    if (!admin_->run("CREATE TABLE " + table_ + " (v INTEGER)")) {
      *why = "cannot create " + table_;
      return false;
    }
    if (case_.oracleKind) {
      for (int v = 1000; v < 1100; ++v) admin_->run("INSERT INTO " + table_ + " (v) VALUES (" + std::to_string(v) + ")");
    }
    if (case_.procedure) {
      admin_->run("DROP PROCEDURE IF EXISTS " + table_ + "_proc");
      if (!admin_->run("CREATE PROCEDURE " + table_ + "_proc(IN v INT, OUT o INT) BEGIN INSERT INTO " + table_ +
                       " (v) VALUES (v); SET o = v * 2; END")) {
        *why = "cannot create the procedure";
        return false;
      }
    }
    return true;
  }
  ~Fixture() {
    if (admin_ != nullptr && admin_->connected()) {
      admin_->run("DROP TABLE IF EXISTS " + table_);
      if (case_.procedure) admin_->run("DROP PROCEDURE IF EXISTS " + table_ + "_proc");
    }
  }

  std::string line() const {
    std::string statement, items;
    if (case_.oracleKind) {
      statement = "SELECT v FROM " + table_ + " WHERE v=#%-ItemValue%In-%#";
      items = "A";
    } else if (case_.kindField == "0") {
      statement = "SELECT #%-ItemValue%In-%#, 7";
      items = "A,B";
    } else if (case_.kindField == "2") {
      statement = "INSERT INTO " + table_ + " (v) VALUES (#%-ItemValue%In-%#)";
    } else {
      statement = table_ + "_proc||0||#%-ItemValue%In-%#|v|INT|IN||0|o|INT|OUT";
      items = "A";
    }
    return talvik::testhost::tabbed({"SQL2", "", "Conn1", "Act", case_.kindField, statement, items});
  }

  // Rows holding v.
  int64_t rowsWith(int32_t v) {
    auto rows = admin_->column("SELECT v FROM " + table_ + " WHERE v = " + std::to_string(v));
    return rows ? static_cast<int64_t>(rows->size()) : -1;
  }

  const ActionCase& actionCase() const { return case_; }
  bool writesItems() const { return case_.kindField != "2"; }
  bool insertsRows() const { return case_.kindField != "0"; }
  bool oneItem() const { return case_.procedure || case_.oracleKind; }

 private:
  ActionCase case_;
  std::string table_;
  std::unique_ptr<PlainOdbc> admin_;
};

// What one firing did.
struct Outcome {
  int32_t rc = 0;
  bool wroteRight = false;
  bool wroteWrong = false;
  bool countedFailed = false;
  bool tracedError = false;
  bool noRow = false;
  std::string detail;
};

class Firing {
 public:
  Firing(TestHost& host, Fixture& fixture, uint32_t handle) : host_(host), fixture_(fixture), handle_(handle) {}

  // allowEmpty: an item that keeps its old value is right (a NULL column
  // leaves the item's value as it was, and it is written again).
  Outcome fire(bool allowEmpty = false) {
    const int32_t v = ++next_;
    host_.defineItem(HostItem("In").value(Value::i4(v)));
    host_.defineItem(HostItem("A").value(Value::i4(-1)));
    host_.defineItem(HostItem("B").value(Value::i4(-1)));
    const uint32_t failedBefore = counter("SQLExecutedFailedTotal") + counter("ItemsWrittenFailedTotal");
    host_.clearRecords();
    Outcome o;
    o.rc = host_.fireTrigger(handle_, 1);
    const uint32_t failedAfter = counter("SQLExecutedFailedTotal") + counter("ItemsWrittenFailedTotal");
    o.countedFailed = failedAfter != failedBefore;
    for (const TraceRecord& r : host_.traces()) {
      // A fetch that answers SQL_NO_DATA is a query that found no row: a
      // warning, counted only in the last action's row and value counters.
      const std::string_view noRow = talvik::published::kTraceQueryFoundNoRow.view();
      const std::string_view noRowEnd = noRow.substr(noRow.rfind("%s") + 2);
      if (r.level == 1 && r.text.rfind(talvik::published::kTraceQueryFoundNoRow.prefix(), 0) == 0 &&
          r.text.size() >= noRowEnd.size() && r.text.compare(r.text.size() - noRowEnd.size(), noRowEnd.size(), noRowEnd) == 0) {
        o.noRow = true;
      }
      if (r.level == 0) {
        o.tracedError = true;
        if (o.detail.empty()) o.detail = r.text;
        // A fetch that fails otherwise is traced as an error and counted
        // like a result without a row.
        if (r.text == talvik::test::traceLine(talvik::published::kTraceFetchLastFailed)) o.noRow = true;
      }
    }
    bool itemsRight = true;
    if (fixture_.writesItems()) {
      const Value a = host_.item("A")->current;
      const Value b = host_.item("B")->current;
      const bool written = !(a == Value::i4(-1)) || !(b == Value::i4(-1));
      // (-1 is each item's value before the firing.)
      const Value wantA = Value::i4(fixture_.actionCase().procedure ? v * 2 : v);
      const auto right = [&](const Value& got, const Value& want) {
        return got == want || (allowEmpty && got == Value::i4(-1));
      };
      itemsRight = right(a, wantA) && (fixture_.oneItem() || right(b, Value::i4(7)));
      o.wroteWrong = written && !itemsRight;
      if (!itemsRight) o.detail += " (items: " + ::testing::PrintToString(a) + ", " + ::testing::PrintToString(b) + ")";
    }
    bool rowRight = true;
    if (fixture_.insertsRows()) {
      const int64_t n = fixture_.rowsWith(v);
      rowRight = n == 1;
      // A row twice is wrong; a row of a firing counted failed may be there
      // (the fault came after the insert).
      if (n > 1) o.wroteWrong = true;
    }
    o.wroteRight = itemsRight && rowRight;
    lastCounters_ = failedAfter;
    return o;
  }

  uint32_t counter(const char* name) {
    auto v = host_.counter("Conn1", "Act", name);
    if (v) known_[name] = *v;
    return known_[name];
  }

 private:
  TestHost& host_;
  Fixture& fixture_;
  uint32_t handle_;
  int32_t next_ = 1000;
  uint32_t lastCounters_ = 0;
  std::map<std::string, uint32_t> known_;
};

// Fires until a firing works, waiting for the reconnect a fault may have
// made necessary: the connection's timer tries 5 s after a firing found it
// dead, and a fault may cost an attempt or two; 60 s is a connection that
// never recovers.  The firings are paced, so that the trace stays short.
bool recovers(TestHost& host, Firing& firing, std::string* last) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (true) {
    const Outcome o = firing.fire();
    if (o.wroteRight && !o.wroteWrong) return true;
    *last = o.detail;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // paces the firings within the bound above
    (void)host;
  }
}

std::vector<ActionCase> cases() {
  std::vector<ActionCase> out;
  const std::string sqlite = env("TALVIK_DSN_SQLITE");
  const std::string maria = env("TALVIK_DSN_MARIADB");
  const std::string user = env("TALVIK_DB_USER");
  const std::string password = env("TALVIK_DB_PASSWORD");
  if (!sqlite.empty()) {
    out.push_back({"statement with items (SQLite)", sqlite, "", "", "0", false});
    out.push_back({"statement without items (SQLite)", sqlite, "", "", "2", false});
  }
  if (!maria.empty()) out.push_back({"procedure (MariaDB)", maria, user, password, "1", true});
  return out;
}

class FaultInjection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // For drivers with only the 8-bit API (SQLite) unixODBC loads
    // libodbcinst around each connection and unloads it again, orphaning
    // what the library keeps in its globals; kept loaded for the whole
    // process, its globals still reach that memory (as in the database
    // tests).
    dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
  }
  void SetUp() override {
    shim_ = findShim();
    if (!shim_.loaded()) {
      // CTest preloads the shim and says so; by hand the test skips.
      if (env("TALVIK_FAULT_SHIM_REQUIRED") == "1") FAIL() << "the fault shim is not loaded";
      GTEST_SKIP() << "the fault shim is not loaded (LD_PRELOAD=libtalvik_odbc_fault_shim.so)";
    }
    if (cases().size() < 3 && env("TALVIK_REQUIRE_DATABASES") == "1") {
      FAIL() << "TALVIK_DSN_SQLITE and TALVIK_DSN_MARIADB must be set (source scripts/db/env.sh)";
    }
  }
  Shim shim_;
};

// Every function, every mode, every N during firings of each action kind.
TEST_F(FaultInjection, EveryCallOfAFiringFailsInEveryWay) {
  size_t injected = 0;
  std::map<std::string, size_t> perFunction;
  for (const ActionCase& c : cases()) {
    Fixture fixture(c);
    std::string why;
    if (!fixture.prepare(&why)) {
      if (env("TALVIK_REQUIRE_DATABASES") == "1") ADD_FAILURE() << c.label << ": " << why;
      continue;
    }
    TestHost host;
    ASSERT_EQ(host.initialize(), OCT_S_OK);
    host.defineItem(HostItem("In").value(Value::i4(0)));
    host.defineItem(HostItem("A").value(Value::i4(-1)));
    host.defineItem(HostItem("B").value(Value::i4(-1)));
    const auto task = host.addTask(7, dbrLine("Conn1", c.dsn, c.user, c.password), {Trigger(1).line(fixture.line())});
    ASSERT_EQ(task.status, OCT_S_OK);
    Firing firing(host, fixture, task.handle);
    {
      const Outcome first = firing.fire();
      ASSERT_TRUE(first.wroteRight) << c.label << ": the firing without faults fails: " << first.detail;
    }
    for (const char* function : kFunctions) {
      if (!env("TALVIK_FAULTS_ONLY").empty() && env("TALVIK_FAULTS_ONLY") != function) continue;
      for (int mode = kError; mode <= kNull; ++mode) {
        for (unsigned n = 1; n < 200; ++n) {
          const std::string what = c.label + ", " + function + " call " + std::to_string(n) + ", " + kModeNames[mode];
          shim_.arm(function, n, mode);
          const Outcome o = firing.fire(mode == kNull && std::string(function) == "SQLGetData");
          int hit = 0;
          shim_.disarm(&hit);
          if (!hit) break;
          ++injected;
          ++perFunction[function];
          EXPECT_EQ(o.rc, OCT_S_OK) << what;
          EXPECT_FALSE(o.wroteWrong) << what << ": wrote a wrong value or row: " << o.detail;
          if (!o.wroteRight) {
            EXPECT_TRUE(o.countedFailed || o.noRow) << what << ": not written, and not counted as failed";
            EXPECT_TRUE(o.tracedError || o.noRow) << what << ": not written, and no error traced";
          }
          EXPECT_EQ(host.liveAllocations(), 0u) << what << ": host memory kept";
          std::string last;
          if (!recovers(host, firing, &last)) {
            ADD_FAILURE() << what << ": the next firings fail: " << last;
            for (const std::string& t : host.traceTexts()) std::printf("  trace: %s\n", t.c_str());
          }
        }
      }
    }
  }
  std::printf("faults: %zu injected failures during firings\n", injected);
  for (const auto& [function, n] : perFunction) std::printf("faults:   %-20s %zu\n", function.c_str(), n);
  EXPECT_GT(injected, 0u);
}

// A fresh task for every injection, the fault armed from OCTAddTask to the
// end of the first firing, on a data source taken for Oracle: the connect
// (environment, attributes, the data source enumeration, the server name)
// and, besides the statement, the first firing's catalog query for the
// compared column's type (SQLColumnsW, SQLBindCol, SQLFetch).  The next
// firings must work (after the reconnect where the connect failed).  Then the same over removing the task and terminating
// (SQLDisconnect and the frees).
TEST_F(FaultInjection, EveryCallOfAFirstFiringWithACatalogQueryFailsInEveryWay) {
  const std::string dsn = env("TALVIK_DSN_ORACLE_KIND");
  if (dsn.empty()) {
    if (env("TALVIK_REQUIRE_DATABASES") == "1") FAIL() << "TALVIK_DSN_ORACLE_KIND is not set";
    GTEST_SKIP() << "TALVIK_DSN_ORACLE_KIND is not set";
  }
  ActionCase c{"statement with a catalog query (SQLite taken for Oracle)", dsn, "", "", "0", false, true};
  Fixture fixture(c);
  std::string why;
  ASSERT_TRUE(fixture.prepare(&why)) << why;
  size_t injected = 0;
  std::map<std::string, size_t> perFunction;
  for (const char* function : kFunctions) {
    for (int mode = kError; mode <= kNull; ++mode) {
      for (int phase = 0; phase < 2; ++phase) {
        for (unsigned n = 1; n < 100; ++n) {
          const std::string what = std::string(phase == 0 ? "first firing: " : "end: ") + function + " call " +
                                   std::to_string(n) + ", " + kModeNames[mode];
          int hit = 0;
          {
            TestHost host;
            ASSERT_EQ(host.initialize(), OCT_S_OK);
            host.defineItem(HostItem("In").value(Value::i4(0)));
            if (phase == 0) shim_.arm(function, n, mode);
            const auto task = host.addTask(7, dbrLine("Conn1", c.dsn, c.user, c.password), {Trigger(1).line(fixture.line())});
            EXPECT_EQ(task.status, OCT_S_OK) << what;
            Firing firing(host, fixture, task.handle);
            const Outcome o = firing.fire(phase == 0 && mode == kNull && std::string(function) == "SQLGetData");
            if (phase == 0) {
              shim_.disarm(&hit);
              EXPECT_EQ(o.rc, OCT_S_OK) << what;
              EXPECT_FALSE(o.wroteWrong) << what << ": " << o.detail;
              if (hit && !o.wroteRight) {
                EXPECT_TRUE(o.countedFailed || o.noRow || o.tracedError) << what << ": not written, and neither counted nor traced";
              }
              if (hit) {
                std::string last;
                EXPECT_TRUE(recovers(host, firing, &last)) << what << ": the next firings fail: " << last;
              }
            } else {
              EXPECT_TRUE(o.wroteRight) << what << ": " << o.detail;
              shim_.arm(function, n, mode);
              EXPECT_EQ(host.removeTask(7), OCT_S_OK) << what;
              EXPECT_EQ(host.terminate(), OCT_S_OK) << what;
              shim_.disarm(&hit);
            }
            host.terminate();
            EXPECT_EQ(host.liveAllocations(), 0u) << what << ": host memory kept";
          }
          if (!hit) break;
          ++injected;
          ++perFunction[function];
        }
      }
    }
  }
  std::printf("faults: %zu injected failures in first firings with a catalog query and at the end\n", injected);
  for (const auto& [function, n] : perFunction) std::printf("faults:   %-20s %zu\n", function.c_str(), n);
  // The catalog query goes through SQLColumns on SQLite's 8-bit driver.
  EXPECT_GT(perFunction["SQLColumnsW"] + perFunction["SQLColumns"], 0u);
  EXPECT_GT(perFunction["SQLBindCol"], 0u);
  EXPECT_GT(perFunction["SQLDisconnect"], 0u);
}

}  // namespace
