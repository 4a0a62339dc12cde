// support/test_servers.h - the database servers the tests run on, in one
// table: each server's name (the suffix of a test run on it), its kind,
// the variable of scripts/db/env.sh that names its ODBC data source, and
// the words of its dialect for what the tests make their tables of.
//
// A test that runs on several servers takes its rows from here, so that a
// server is added, or its dialect corrected, in one place.  Header only,
// without the plug-in: the reference host's tests use it as well.
#ifndef TALVIK_TESTS_SUPPORT_TEST_SERVERS_H_
#define TALVIK_TESTS_SUPPORT_TEST_SERVERS_H_

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace talvik::test {

// One bit a server, so that a case names the servers it holds for.
// kOracleKind and kSqlServerKind are no servers of their own: the SQLite
// database through a driver section named for Oracle or SQL Server, which
// the plug-in takes for that kind (SQLite's dialect).  kEveryServer is the
// three servers.
enum ServerKind : unsigned { kMariaDb = 1, kPostgres = 2, kSqlite = 4, kOracleKind = 8, kSqlServerKind = 16 };
inline constexpr unsigned kEveryServer = kMariaDb | kPostgres | kSqlite;

// What a test writes differently for each server, picked by
// TestServer::pick.
template <typename T>
struct PerServer {
  T mariaDb;
  T postgres;
  T sqlite;
};

struct TestServer {
  const char* name;
  ServerKind kind;
  const char* dataSourceVariable;
  // Closes the column list of a CREATE TABLE, so that the table holds every
  // character (MariaDB's default character set may not).
  const char* tableOptions;
  // Column types: a text without a length limit, a date with the time of
  // day to the millisecond, and an integer key the server numbers itself.
  const char* longText;
  const char* timestamp;
  const char* autoKey;
  // The odbcinst.ini section the data source names: the plug-in tells the
  // database kind from it.
  const char* driverSection;

  // (The Oracle and SQL Server kinds' dialect is SQLite's.)
  template <typename T>
  const T& pick(const PerServer<T>& texts) const {
    return kind == kMariaDb ? texts.mariaDb : kind == kPostgres ? texts.postgres : texts.sqlite;
  }
  // The ODBC data source scripts/db made for the server; empty without
  // scripts/db/env.sh.
  std::string dataSource() const {
    const char* value = std::getenv(dataSourceVariable);
    return value != nullptr ? value : "";
  }
  // CREATE TABLE name (columns), with the server's table options.
  std::string createTable(const std::string& table, const std::string& columns) const {
    return "CREATE TABLE " + table + " (" + columns + ")" + tableOptions;
  }
};

inline constexpr TestServer kTestServers[] = {
    {"MariaDB", kMariaDb, "TALVIK_DSN_MARIADB", " CHARACTER SET utf8mb4", "LONGTEXT", "DATETIME(3)",
     "INT AUTO_INCREMENT PRIMARY KEY", "MySQL (MariaDB Connector)"},
    {"PostgreSQL", kPostgres, "TALVIK_DSN_POSTGRES", "", "TEXT", "TIMESTAMP(3)", "SERIAL PRIMARY KEY",
     "PostgreSQL Unicode"},
    {"SQLite", kSqlite, "TALVIK_DSN_SQLITE", "", "TEXT", "TIMESTAMP", "INTEGER PRIMARY KEY AUTOINCREMENT", "SQLite3"},
    {"OracleKind", kOracleKind, "TALVIK_DSN_ORACLE_KIND", "", "TEXT", "TIMESTAMP", "INTEGER PRIMARY KEY AUTOINCREMENT",
     "Oracle (SQLite driver)"},
    {"SqlServerKind", kSqlServerKind, "TALVIK_DSN_SQLSERVER_KIND", "", "TEXT", "TIMESTAMP",
     "INTEGER PRIMARY KEY AUTOINCREMENT", "SQL Server (SQLite driver)"},
};

// The rows of the servers whose bits are set, in the table's order.
inline std::vector<TestServer> testServers(unsigned kinds = kEveryServer) {
  std::vector<TestServer> out;
  for (const TestServer& server : kTestServers) {
    if ((kinds & server.kind) != 0) out.push_back(server);
  }
  return out;
}

inline const TestServer& testServer(ServerKind kind) {
  for (const TestServer& server : kTestServers) {
    if (server.kind == kind) return server;
  }
  return kTestServers[0];
}

inline void PrintTo(const TestServer& server, std::ostream* os) { *os << server.name; }

}  // namespace talvik::test

#endif  // TALVIK_TESTS_SUPPORT_TEST_SERVERS_H_
