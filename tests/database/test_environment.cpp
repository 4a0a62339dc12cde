// Checks the test environment itself, so that a broken set-up shows up as
// such and not as a fault of the plug-in: every data source of the test
// servers accepts the test credentials through unixODBC, the driver manager
// names each data source's driver by its odbcinst.ini section (the plug-in
// tells the database kind from that name), and the MariaDB control script
// kills the server and brings it back, as the connection-loss tests need.
//
// The environment comes from scripts/db/env.sh.  Without it these tests skip,
// unless TALVIK_REQUIRE_DATABASES=1 asks for the servers.

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <ostream>
#include <string>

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

// Owns an ODBC environment and one connection.
class OdbcSession {
 public:
  OdbcSession() {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
  }
  ~OdbcSession() {
    if (connected_) SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  OdbcSession(const OdbcSession&) = delete;
  OdbcSession& operator=(const OdbcSession&) = delete;

  bool connect(const std::string& dsn, const std::string& user, const std::string& password) {
    SQLRETURN rc = SQLConnect(dbc_, text(dsn), SQL_NTS, text(user), SQL_NTS, text(password), SQL_NTS);
    connected_ = SQL_SUCCEEDED(rc);
    if (!connected_) error_ = diagnostics(SQL_HANDLE_DBC, dbc_);
    return connected_;
  }

  // Runs a query that returns one integer; false with the diagnostics on
  // failure.
  bool queryInteger(const std::string& sql, long& value) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) {
      error_ = diagnostics(SQL_HANDLE_DBC, dbc_);
      return false;
    }
    SQLLEN indicator = 0;
    SQLINTEGER result = 0;
    bool ok = SQL_SUCCEEDED(SQLExecDirect(stmt, text(sql), SQL_NTS)) &&
              SQL_SUCCEEDED(SQLFetch(stmt)) &&
              SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_SLONG, &result, 0, &indicator));
    if (!ok) error_ = diagnostics(SQL_HANDLE_STMT, stmt);
    value = result;
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return ok;
  }

  // System data source name -> driver description, as SQLDataSources
  // reports them.
  std::map<std::string, std::string> systemDataSources() {
    std::map<std::string, std::string> sources;
    SQLCHAR name[SQL_MAX_DSN_LENGTH + 1];
    SQLCHAR description[512];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT descriptionLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST_SYSTEM;
    while (SQL_SUCCEEDED(SQLDataSources(env_, direction, name, sizeof name, &nameLength,
                                        description, sizeof description, &descriptionLength))) {
      sources[reinterpret_cast<char*>(name)] = reinterpret_cast<char*>(description);
      direction = SQL_FETCH_NEXT;
    }
    return sources;
  }

  const std::string& error() const { return error_; }

 private:
  static SQLCHAR* text(const std::string& s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
  }

  static std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    std::string all;
    SQLCHAR state[6];
    SQLCHAR message[1024];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    for (SQLSMALLINT i = 1;
         SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length));
         ++i) {
      all += "[" + std::string(reinterpret_cast<char*>(state)) + "] " +
             reinterpret_cast<char*>(message) + "\n";
    }
    return all;
  }

  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
  std::string error_;
};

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

  OdbcSession session;
  ASSERT_TRUE(session.connect(envText(c.dsnVariable), user, password)) << session.error();
  long value = 0;
  ASSERT_TRUE(session.queryInteger("SELECT 42", value)) << session.error();
  EXPECT_EQ(value, 42);
}

TEST_P(DataSource, IsListedWithItsDriverSection) {
  const DataSourceCase& c = GetParam();
  TALVIK_NEED_ENV(c.dsnVariable);
  std::string dsn = envText(c.dsnVariable);
  EXPECT_LT(dsn.size(), 30u) << "data source names are read into a 30-character buffer";

  OdbcSession session;
  auto sources = session.systemDataSources();
  auto found = sources.find(dsn);
  ASSERT_NE(found, sources.end()) << dsn << " is not a system data source";
  EXPECT_EQ(found->second, c.driverSection);
}

const DataSourceCase kDataSources[] = {
    {"MariaDb", "TALVIK_DSN_MARIADB", "TALVIK_DB_USER", "TALVIK_DB_PASSWORD", "MySQL (MariaDB Connector)"},
    {"MariaDbEncUser", "TALVIK_DSN_MARIADB", "TALVIK_ENC_USER", "TALVIK_ENC_PASSWORD", "MySQL (MariaDB Connector)"},
    {"Postgres", "TALVIK_DSN_POSTGRES", "TALVIK_DB_USER", "TALVIK_DB_PASSWORD", "PostgreSQL Unicode"},
    {"Sqlite", "TALVIK_DSN_SQLITE", nullptr, nullptr, "SQLite3"},
    {"SqliteAsSqlServer", "TALVIK_DSN_SQLSERVER_KIND", nullptr, nullptr, "SQL Server (SQLite driver)"},
    {"SqliteAsOracle", "TALVIK_DSN_ORACLE_KIND", nullptr, nullptr, "Oracle (SQLite driver)"},
};

std::string caseName(const testing::TestParamInfo<DataSourceCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(TestServers, DataSource, testing::ValuesIn(kDataSources), caseName);

TEST(DataSourceCredentials, WrongPasswordIsRefused) {
  TALVIK_NEED_ENV("TALVIK_DSN_MARIADB");
  OdbcSession session;
  EXPECT_FALSE(session.connect(envText("TALVIK_DSN_MARIADB"), envText("TALVIK_DB_USER"), "not-the-password"));
}

int runControl(const std::string& command) {
  std::string line = "'" + envText("TALVIK_MARIADB_CTL") + "' " + command;
  return std::system(line.c_str());
}

// A killed server drops the open connection; once started again it takes new
// ones.  The control script must return at once and keep no descriptor of
// this process open (the test would otherwise hang in CTest).
TEST(MariaDbControl, KillDropsTheConnectionAndStartBringsTheServerBack) {
  TALVIK_NEED_ENV("TALVIK_DSN_MARIADB");
  TALVIK_NEED_ENV("TALVIK_MARIADB_CTL");
  const std::string dsn = envText("TALVIK_DSN_MARIADB");
  const std::string user = envText("TALVIK_DB_USER");
  const std::string password = envText("TALVIK_DB_PASSWORD");

  OdbcSession before;
  ASSERT_TRUE(before.connect(dsn, user, password)) << before.error();

  ASSERT_EQ(runControl("kill"), 0);
  long value = 0;
  EXPECT_FALSE(before.queryInteger("SELECT 1", value)) << "the server still answers after kill";
  EXPECT_NE(runControl("status"), 0);

  ASSERT_EQ(runControl("start"), 0);
  OdbcSession after;
  ASSERT_TRUE(after.connect(dsn, user, password)) << after.error();
  ASSERT_TRUE(after.queryInteger("SELECT 7", value)) << after.error();
  EXPECT_EQ(value, 7);
}

}  // namespace
