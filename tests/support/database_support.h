// support/database_support.h - what the tests on the test database servers
// share, those of the plug-in's core (tests/database) and those of the
// reference host run as a program (tests/refhost): the servers
// (support/test_servers.h) and the environment scripts/db/env.sh gives
// them, a skip (or, with TALVIK_REQUIRE_DATABASES=1, a failure) when a
// server is not there, the servers' own clients, and for the core's tests
// small helpers to connect, query, kill sessions and measure the process
// (database_support.cpp, linked into those tests only).
//
// Before the first test the process makes a private copy of the ODBC
// configuration with a few data sources of its own added (same MariaDB
// server, other driver names; a user data source; a server that never
// answers) and points ODBCSYSINI and ODBCINI at it.  The scripts' files are
// not touched.
#ifndef TALVIK_TESTS_SUPPORT_DATABASE_SUPPORT_H_
#define TALVIK_TESTS_SUPPORT_DATABASE_SUPPORT_H_

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "database/connection.h"
#include "support/test_servers.h"

// ------------------------------------------------ the servers as a user
// reaches them, without the plug-in (inline: the reference host's tests
// link nothing of this file's .cpp).
namespace talvik::test {

inline std::string envText(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Skips the test without the environment of scripts/db/env.sh, or fails it
// when TALVIK_REQUIRE_DATABASES=1 asks for the servers.
#define NEED_DATABASES()                                                                         \
  do {                                                                                           \
    if (::talvik::test::envText("ODBCSYSINI").empty() ||                                         \
        ::talvik::test::envText("TALVIK_DB_PASSWORD").empty()) {                                 \
      if (::talvik::test::envText("TALVIK_REQUIRE_DATABASES") == "1") FAIL() << "no test environment"; \
      GTEST_SKIP() << "no test environment (source scripts/db/env.sh)";                          \
    }                                                                                            \
  } while (0)

// Shell commands of the servers' clients on the test database, with the
// arguments given.
inline std::string mariadb(const std::string& arguments) {
  return "mariadb --no-defaults --protocol=tcp -h 127.0.0.1 -P " + envText("TALVIK_MARIADB_PORT") + " -u " +
         envText("TALVIK_DB_USER") + " '-p" + envText("TALVIK_DB_PASSWORD") + "' " + envText("TALVIK_DB_NAME") + " " +
         arguments;
}
inline std::string psql(const std::string& arguments) {
  return "PGPASSWORD='" + envText("TALVIK_DB_PASSWORD") + "' psql -X -q -h 127.0.0.1 -p " +
         envText("TALVIK_POSTGRES_PORT") + " -U " + envText("TALVIK_DB_USER") + " " + envText("TALVIK_DB_NAME") + " " +
         arguments;
}

// The examples' stored password of the test account (talvik-password of
// TALVIK_DB_PASSWORD with the default key).
inline constexpr const char* kStoredTestPassword = "5F7B2586A9054E5053DB9337A9F899BE02";

}  // namespace talvik::test

// ------------------------------------------ the servers through the core
namespace talvik::testing {

struct DatabaseSettings {
  bool required = false;  // TALVIK_REQUIRE_DATABASES=1
  std::u16string mariaDb;
  std::u16string postgres;
  std::u16string sqlite;
  // The SQLite database through driver sections named for SQL Server and
  // Oracle (scripts/db), so that the plug-in takes it for those kinds.
  std::u16string sqlServerKind;
  std::u16string oracleKind;
  std::u16string user;
  std::u16string password;
  std::string mariaDbCtl;  // scripts/db/mariadb.sh
  // Added by the tests, on the MariaDB server of mariaDb (empty when that
  // data source was not found in the configuration).
  std::u16string mariaDbProbe;     // driver name with "ACCESS": liveness by query
  std::u16string mariaDbMixed;     // driver name with "MySQL" and "Oracle"
  std::u16string mariaDbLower;     // driver name with "mysql" in lower case
  std::u16string mariaDbGeneric;   // driver name without a kind word, as MariaDB's
                                   // own "MariaDB Unicode": the Generic kind
  std::u16string mariaDbUser;      // a user data source, not a system one
  std::u16string silentServer;     // MariaDB driver, a port that never greets
  std::string setupProblem;        // why the added data sources are missing
};

const DatabaseSettings& settings();

// The reason a data source cannot be used, or empty when it accepts a
// connection.
std::string unavailable(const std::u16string& dataSourceName);

// Skips the test, or fails it when the databases are required (a missing
// server must not pass unnoticed then).
#define TALVIK_SKIP_OR_FAIL(why)                   \
  do {                                             \
    const std::string talvikWhy = (why);           \
    if (::talvik::testing::settings().required) {  \
      FAIL() << talvikWhy;                         \
    }                                              \
    GTEST_SKIP() << talvikWhy;                     \
  } while (0)

// Skips or fails the test unless the data source accepts a connection.
#define TALVIK_REQUIRE_DATA_SOURCE(dsn)                                  \
  do {                                                                   \
    const std::string talvikUnavailable = ::talvik::testing::unavailable(dsn); \
    if (!talvikUnavailable.empty()) {                                    \
      TALVIK_SKIP_OR_FAIL(talvikUnavailable);                            \
    }                                                                    \
  } while (0)

// A connection to a data source with the configured user and password.
Connection makeConnection(const std::u16string& dataSourceName);

// Runs a query and reads the first column of its first row as a number.
std::optional<int64_t> queryNumber(Connection& connection, const char16_t* sql);
// Runs a query and reads the first column of its first row as wide text.
std::optional<std::u16string> queryText(Connection& connection, const char16_t* sql);

// The server's identifier of the connection's session (MariaDB
// CONNECTION_ID(), PostgreSQL pg_backend_pid()).
std::optional<int64_t> mariaDbSessionId(Connection& connection);
std::optional<int64_t> postgresBackendId(Connection& connection);
// Kills a session from another connection and waits until the server has
// ended it.  true when it is gone.
bool killMariaDbSession(Connection& killer, int64_t sessionId);
bool terminatePostgresBackend(Connection& killer, int64_t backendId);

// Runs $TALVIK_MARIADB_CTL with the word (kill, restart); true on exit 0.
bool mariaDbControl(const char* word);
// Waits until the MariaDB data source accepts connections again.
bool waitForMariaDb();

// The port of silentServer: a listening socket that never accepts, so a
// client's TCP connection completes but no server greeting ever comes.
// Closing it resets the connections waiting on it; listening again binds
// the same port.
bool listenSilently();
void closeSilentPort();
// Waits until a client's connection waits at the silent port (completed by
// the kernel, never accepted); false when none came within the bound.
bool waitForSilentCaller(std::chrono::milliseconds bound);

// Open file descriptors of the process (entries of /proc/self/fd).
size_t openFileDescriptors();
// Bytes of heap in use by the process (mallinfo2: arenas and mmapped blocks).
size_t heapInUse();
// Whether the heap figures mean anything (not under AddressSanitizer, whose
// allocator bypasses malloc's arenas).
bool heapIsMeasurable();

std::string toUtf8(const char16_t* text);
std::string toUtf8(const std::u16string& text);

}  // namespace talvik::testing

#endif  // TALVIK_TESTS_SUPPORT_DATABASE_SUPPORT_H_
