// database_support.h - what the reference host's tests on the test
// database servers share: the environment of scripts/db/env.sh, an ODBC
// configuration of a test's own made from an example's, and the servers'
// own clients.
#ifndef TALVIK_TESTS_REFHOST_DATABASE_SUPPORT_H_
#define TALVIK_TESTS_REFHOST_DATABASE_SUPPORT_H_

#include <map>
#include <string>

#include "refhost_support.h"

namespace talvik::test {

std::string envText(const char* name);

// Skips the test without the environment of scripts/db/env.sh, or fails it
// when TALVIK_REQUIRE_DATABASES=1 asks for the servers.
#define NEED_DATABASES()                                                                  \
  do {                                                                                    \
    if (envText("ODBCSYSINI").empty() || envText("TALVIK_DB_PASSWORD").empty()) {         \
      if (envText("TALVIK_REQUIRE_DATABASES") == "1") FAIL() << "no test environment";    \
      GTEST_SKIP() << "no test environment (source scripts/db/env.sh)";                   \
    }                                                                                     \
  } while (0)

std::string readFile(const std::string& path);

// An ODBC configuration of the test's own in dir: the example's driver
// section (with the driver library the test servers use) and its data
// source (on the test server's port); answers the environment that points
// unixODBC there.
std::map<std::string, std::string> exampleOdbc(const TempDir& dir, const std::string& example,
                                               const std::string& section, const std::string& portLine,
                                               const std::string& portVariable);

// Shell commands of the servers' clients on the test database, with the
// arguments given.
std::string mariadb(const std::string& arguments);
std::string psql(const std::string& arguments);

// The examples' stored password of the test account (talvik-password of
// TALVIK_DB_PASSWORD with the default key).
inline constexpr const char* kStoredTestPassword = "5F7B2586A9054E5053DB9337A9F899BE02";

}  // namespace talvik::test

#endif  // TALVIK_TESTS_REFHOST_DATABASE_SUPPORT_H_
