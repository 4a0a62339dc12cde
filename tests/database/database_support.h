// database/database_support.h - what the tests on real database servers
// share: the data sources that scripts/db/env.sh names, a skip (or, with
// TALVIK_REQUIRE_DATABASES=1, a failure) when a server is not there, and
// small helpers to query, kill sessions and measure the process.
//
// Before the first test the process makes a private copy of the ODBC
// configuration with a few data sources of its own added (same MariaDB
// server, other driver names; a user data source; a server that never
// answers) and points ODBCSYSINI and ODBCINI at it.  The scripts' files are
// not touched.
#ifndef TALVIK_TESTS_DATABASE_DATABASE_SUPPORT_H_
#define TALVIK_TESTS_DATABASE_DATABASE_SUPPORT_H_

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "database/connection.h"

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

#endif  // TALVIK_TESTS_DATABASE_DATABASE_SUPPORT_H_
