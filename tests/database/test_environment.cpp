// Checks the test environment itself, so that a broken set-up shows up as
// such and not as a fault of the plug-in: every data source of the test
// servers accepts the test credentials through unixODBC, the driver manager
// names each data source's driver by its odbcinst.ini section (the plug-in
// tells the database kind from that name), and the MariaDB control script
// kills the server and brings it back, as the connection-loss tests need.
//
// The environment comes from scripts/db/env.sh.  Without it these tests skip,
// unless TALVIK_REQUIRE_DATABASES=1 asks for the servers.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/plain_odbc.h"
#include "support/test_servers.h"

namespace {

std::string envText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool databasesRequired() { return envText("TALVIK_REQUIRE_DATABASES") == "1"; }

#define TALVIK_NEED_ENV(name)                                                  \
  do {                                                                         \
    if (envText(name).empty()) {                                               \
      if (databasesRequired()) FAIL() << name << " is not set";                \
      GTEST_SKIP() << name << " is not set (source scripts/db/env.sh)";        \
    }                                                                          \
  } while (0)

using talvik::test::PlainOdbc;

// The variable that names the MariaDB data source.
const char* const kMariaDbSource = talvik::test::testServer(talvik::test::kMariaDb).dataSourceVariable;

// Logs in by data source name (SQLConnect), without a connection text: the
// password is passed as it is, whatever characters it holds.
bool logIn(PlainOdbc& session, const std::string& dsn, const std::string& user, const std::string& password) {
  return session.connect(PlainOdbc::Login::kDataSource, dsn, user, password);
}

struct DataSourceCase {
  const char* name;
  const char* dsnVariable;
  const char* userVariable;      // null: the data source takes no user
  const char* passwordVariable;  // null: no password
  const char* driverSection;     // the odbcinst.ini section the DSN names
};

// Shown in the test names that CTest lists.
void PrintTo(const DataSourceCase& c, std::ostream* os) { *os << c.name; }

class DataSource : public testing::TestWithParam<DataSourceCase> {};

TEST_P(DataSource, AcceptsTheTestCredentials) {
  const DataSourceCase& c = GetParam();
  TALVIK_NEED_ENV(c.dsnVariable);
  std::string user = c.userVariable ? envText(c.userVariable) : "";
  std::string password = c.passwordVariable ? envText(c.passwordVariable) : "";

  PlainOdbc session;
  ASSERT_TRUE(logIn(session, envText(c.dsnVariable), user, password)) << session.error();
  const auto values = session.column("SELECT 42");
  ASSERT_TRUE(values) << session.error();
  EXPECT_EQ(*values, std::vector<int64_t>{42});
}

TEST_P(DataSource, IsListedWithItsDriverSection) {
  const DataSourceCase& c = GetParam();
  TALVIK_NEED_ENV(c.dsnVariable);
  std::string dsn = envText(c.dsnVariable);
  EXPECT_LT(dsn.size(), 30u) << "data source names are read into a 30-character buffer";

  PlainOdbc session;
  auto sources = session.systemDataSources();
  auto found = sources.find(dsn);
  ASSERT_NE(found, sources.end()) << dsn << " is not a system data source";
  EXPECT_EQ(found->second, c.driverSection);
}

// Each test server of the table (support/test_servers.h), and MariaDB once
// more with the user whose password is stored enciphered.  The SQLite
// data sources take no user.
std::vector<DataSourceCase> dataSourceCases() {
  std::vector<DataSourceCase> out;
  for (const talvik::test::TestServer& server : talvik::test::testServers(
           talvik::test::kEveryServer | talvik::test::kSqlServerKind | talvik::test::kOracleKind)) {
    const bool login = server.kind == talvik::test::kMariaDb || server.kind == talvik::test::kPostgres;
    out.push_back({server.name, server.dataSourceVariable, login ? "TALVIK_DB_USER" : nullptr,
                   login ? "TALVIK_DB_PASSWORD" : nullptr, server.driverSection});
  }
  const talvik::test::TestServer& mariaDb = talvik::test::testServer(talvik::test::kMariaDb);
  out.push_back({"MariaDbEncUser", mariaDb.dataSourceVariable, "TALVIK_ENC_USER", "TALVIK_ENC_PASSWORD",
                 mariaDb.driverSection});
  return out;
}


std::string caseName(const testing::TestParamInfo<DataSourceCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(TestServers, DataSource, testing::ValuesIn(dataSourceCases()), caseName);

TEST(DataSourceCredentials, WrongPasswordIsRefused) {
  TALVIK_NEED_ENV(kMariaDbSource);
  PlainOdbc session;
  EXPECT_FALSE(logIn(session, envText(kMariaDbSource), envText("TALVIK_DB_USER"), "not-the-password"));
}

int runControl(const std::string& command) {
  std::string line = "'" + envText("TALVIK_MARIADB_CTL") + "' " + command;
  return std::system(line.c_str());
}

// A killed server drops the open connection; once started again it takes new
// ones.  The control script must return at once and keep no descriptor of
// this process open (the test would otherwise hang in CTest).
TEST(MariaDbControl, KillDropsTheConnectionAndStartBringsTheServerBack) {
  TALVIK_NEED_ENV(kMariaDbSource);
  TALVIK_NEED_ENV("TALVIK_MARIADB_CTL");
  const std::string dsn = envText(kMariaDbSource);
  const std::string user = envText("TALVIK_DB_USER");
  const std::string password = envText("TALVIK_DB_PASSWORD");

  PlainOdbc before;
  ASSERT_TRUE(logIn(before, dsn, user, password)) << before.error();

  ASSERT_EQ(runControl("kill"), 0);
  EXPECT_FALSE(before.column("SELECT 1")) << "the server still answers after kill";
  EXPECT_NE(runControl("status"), 0);

  ASSERT_EQ(runControl("start"), 0);
  PlainOdbc after;
  ASSERT_TRUE(logIn(after, dsn, user, password)) << after.error();
  const auto values = after.column("SELECT 7");
  ASSERT_TRUE(values) << after.error();
  EXPECT_EQ(*values, std::vector<int64_t>{7});
}

}  // namespace
