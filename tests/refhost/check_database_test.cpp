// The table of faults for `talvik-host check` (check_faults.h) on the
// MariaDB and PostgreSQL test servers, through the examples' drivers and
// data sources: the table talvik_check_t made with the database's own
// client, the connection "Db" logging in as the examples do.
//
// The environment comes from scripts/db/env.sh; without it these tests
// skip, unless TALVIK_REQUIRE_DATABASES=1 asks for the servers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check_faults.h"
#include "support/database_support.h"
#include "refhost_support.h"

namespace talvik::test {
namespace {

std::vector<std::string> connectionLine(const std::string& dataSource, const std::string& user) {
  return {"DBR", "Db", "DSN", "127.0.0.1", dataSource, user, kStoredTestPassword, ";", "", "YYYY-mm-dd HH:MM:SS",
          "utc", "TRUE"};
}

class CheckFaultsOnMariaDb : public ::testing::TestWithParam<CheckFault> {};

TEST_P(CheckFaultsOnMariaDb, AreFoundWithTheirMessagesAndExitStatus) {
  NEED_DATABASES();
  TempDir dir;
  CheckDatabase database{"MariaDB", connectionLine("TalvikMariaDB", envText("TALVIK_DB_USER")),
                         connectionLine("TalvikMariaDB", "talvik_nobody"),
                         exampleOdbc(dir, "mariadb", "MySQL (MariaDB Connector)", "PORT", "TALVIK_MARIADB_PORT")};
  bool ok = false;
  std::string out = shell(mariadb("-e 'DROP TABLE IF EXISTS talvik_check_t; "
                                  "CREATE TABLE talvik_check_t (a INTEGER, b VARCHAR(40))' 2>&1"),
                          &ok);
  ASSERT_TRUE(ok) << out;
  expectCheckFinds(database, GetParam(), dir.path());
}

INSTANTIATE_TEST_SUITE_P(Table, CheckFaultsOnMariaDb, ::testing::ValuesIn(checkFaults()),
                         [](const ::testing::TestParamInfo<CheckFault>& info) { return info.param.name; });

class CheckFaultsOnPostgreSql : public ::testing::TestWithParam<CheckFault> {};

TEST_P(CheckFaultsOnPostgreSql, AreFoundWithTheirMessagesAndExitStatus) {
  NEED_DATABASES();
  TempDir dir;
  CheckDatabase database{"PostgreSQL", connectionLine("TalvikPostgres", envText("TALVIK_DB_USER")),
                         connectionLine("TalvikPostgres", "talvik_nobody"),
                         exampleOdbc(dir, "postgresql", "PostgreSQL Unicode", "Port", "TALVIK_POSTGRES_PORT")};
  bool ok = false;
  std::string out = shell(psql("-v ON_ERROR_STOP=1 -c 'DROP TABLE IF EXISTS talvik_check_t' "
                               "-c 'CREATE TABLE talvik_check_t (a INTEGER, b VARCHAR(40))' 2>&1"),
                          &ok);
  ASSERT_TRUE(ok) << out;
  expectCheckFinds(database, GetParam(), dir.path());
}

INSTANTIATE_TEST_SUITE_P(Table, CheckFaultsOnPostgreSql, ::testing::ValuesIn(checkFaults()),
                         [](const ::testing::TestParamInfo<CheckFault>& info) { return info.param.name; });

}  // namespace
}  // namespace talvik::test
