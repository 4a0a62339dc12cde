// The table of faults for `talvik-host check` (check_faults.h) on the
// MariaDB and PostgreSQL test servers, through the examples' drivers and
// data sources: the table talvik_check_t made with the database's own
// client, the connection "Db" logging in as the examples do.
//
// The environment comes from scripts/db/env.sh; without it these tests
// skip, unless TALVIK_REQUIRE_DATABASES=1 asks for the servers.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "check_faults.h"
#include "host_process.h"
#include "refhost_support.h"
#include "support/database_support.h"

namespace talvik::test {
namespace {

// Runs the shared fault table against MariaDB and PostgreSQL, one parameterised suite per server,
// and then checks the warning about data sources that lack time-outs. A case makes its own
// temporary directory, lets exampleOdbc set up the ODBC files and environment there, and gathers
// these with a good and a refused connection line in a CheckDatabase. For the fault table,
// expectCheckFinds does the rest; the time-out suite edits odbc.ini first and so builds its
// project and runs the host itself. The connection lines differ in data source and user but share
// one password, so a refused login comes from the user name.
std::vector<std::string> connectionLine(const std::string& dataSource, const std::string& user) {
  return {"DBR", "Db", "DSN", "127.0.0.1", dataSource, user, kStoredTestPassword, ";", "", "YYYY-mm-dd HH:MM:SS",
          "utc", "TRUE"};
}

// An empty fixture per server gives the two suites different names, so both can be instantiated
// with the same prefix and the same fault names.
class CheckFaultsOnMariaDb : public ::testing::TestWithParam<CheckFault> {};

TEST_P(CheckFaultsOnMariaDb, AreFoundWithTheirMessagesAndExitStatus) {
  // Stands first because envText, exampleOdbc and the client command below rely on the environment
  // it asks for.
  NEED_DATABASES();
  TempDir dir;
  // The name is also the key by which expectCheckFinds looks up this server's own expectations;
  // another spelling would quietly select the general ones.
  CheckDatabase database{"MariaDB", connectionLine("TalvikMariaDB", envText("TALVIK_DB_USER")),
                         connectionLine("TalvikMariaDB", "talvik_nobody"),
                         exampleOdbc(dir, "mariadb", "MySQL (MariaDB Connector)", "PORT", "TALVIK_MARIADB_PORT")};
  bool ok = false;
  // Dropped and made anew for each fault, so no case depends on another. Column c is BIGINT so
  // that it is wider than the i4 item A. The 2>&1 brings the client's error text into out for the
  // assertion.
  std::string out = shell(mariadb("-e 'DROP TABLE IF EXISTS talvik_check_t; "
                                  "CREATE TABLE talvik_check_t (a INTEGER, b VARCHAR(40), c BIGINT)' 2>&1"),
                          &ok);
  ASSERT_TRUE(ok) << out;
  expectCheckFinds(database, GetParam(), dir.path());
}

// The fault's name becomes part of the test's name, so it must be unique in the table and consist
// of letters, digits and underscores.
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
  // With ON_ERROR_STOP psql does not go on to the second -c after a failed first one, so ok covers
  // the drop as well as the create.
  std::string out = shell(psql("-v ON_ERROR_STOP=1 -c 'DROP TABLE IF EXISTS talvik_check_t' "
                               "-c 'CREATE TABLE talvik_check_t (a INTEGER, b VARCHAR(40), c BIGINT)' 2>&1"),
                          &ok);
  ASSERT_TRUE(ok) << out;
  expectCheckFinds(database, GetParam(), dir.path());
}

INSTANTIATE_TEST_SUITE_P(Table, CheckFaultsOnPostgreSql, ::testing::ValuesIn(checkFaults()),
                         [](const ::testing::TestParamInfo<CheckFault>& info) { return info.param.name; });

// A MariaDB or PostgreSQL data source without its driver's time-out
// settings: a statement on a server that stops answering would wait without
// end, which the check warns about (and --strict counts).
struct UnboundedSource {
  const char* name;
  // This and the next three fields go to exampleOdbc unchanged.
  const char* example;
  const char* section;
  const char* portLine;
  const char* portVariable;
  const char* dataSource;
  // The whole output line with its six leading blanks, since it is compared for equality and not
  // as a pattern.
  const char* warning;
};

// GoogleTest finds this by argument-dependent lookup; otherwise it would print the struct's bytes,
// which are mere pointers.
void PrintTo(const UnboundedSource& s, std::ostream* os) { *os << s.name; }

class CheckDriverTimeouts : public ::testing::TestWithParam<UnboundedSource> {};

TEST_P(CheckDriverTimeouts, AreWarnedAboutWhereTheDataSourceLacksThem) {
  NEED_DATABASES();
  const UnboundedSource& source = GetParam();
  TempDir dir;
  auto env = exampleOdbc(dir, source.example, source.section, source.portLine, source.portVariable);
  std::string ini;
  std::istringstream lines(readFile(dir.file("odbc/odbc.ini")));
  for (std::string line; std::getline(lines, line);) {
    // TIMEOUT= is sought anywhere in the line, so CONN_TIMEOUT=, READ_TIMEOUT= and WRITE_TIMEOUT=
    // all go, while pqopt= must begin it. Other lines are kept in their order.
    if (line.find("TIMEOUT=") == std::string::npos && line.rfind("pqopt=", 0) != 0) ini += line + "\n";
  }
  // Overwrites the file in place, before the host starts, so env needs no change.
  dir.write("odbc/odbc.ini", ini);
  CheckDatabase database{source.name, connectionLine(source.dataSource, envText("TALVIK_DB_USER")), {}, env};
  CheckFault fault;
  fault.name = "Unbounded";
  // SELECT 1 reads no table, so this test creates none. The keyword SQL2 is missing because
  // checkFaultProject puts it in front.
  fault.action = {"", "Db", "Read", "2", "SELECT 1"};
  const std::string project = dir.write("unbounded.toml", checkFaultProject(database, fault));

  Outcome strict = runHost(hostProgram(), {"check", "--strict", project}, env);
  ASSERT_TRUE(strict.exited) << strict.out << strict.err;
  EXPECT_EQ(strict.exitCode, 1) << strict.out;
  const std::vector<std::string> said = linesOf(strict.out);
  // Guards the index size() - 2 below, which would wrap round with fewer than two lines.
  ASSERT_GE(said.size(), 2u) << strict.out;
  EXPECT_EQ(said[said.size() - 2], source.warning) << strict.out;
  // Nothing refused together with exit status 1 shows that the warning alone made the strict check
  // fail.
  EXPECT_EQ(said.back(), "nothing refused, 1 warning (--strict: they count)") << strict.out;
}

// The name generator must return a std::string, hence the conversion from the const char* field.
INSTANTIATE_TEST_SUITE_P(
    Drivers, CheckDriverTimeouts,
    ::testing::Values(
        UnboundedSource{"MariaDB", "mariadb", "MySQL (MariaDB Connector)", "PORT", "TALVIK_MARIADB_PORT",
                        "TalvikMariaDB",
                        "      warning: data source TalvikMariaDB lacks MariaDB Connector/ODBC's time-out settings "
                        "CONN_TIMEOUT, READ_TIMEOUT and WRITE_TIMEOUT, so a statement on a server that stops answering "
                        "can wait without end; see \"Driver time-outs\" in docs/troubleshooting.md"},
        UnboundedSource{"PostgreSQL", "postgresql", "PostgreSQL Unicode", "Port", "TALVIK_POSTGRES_PORT",
                        "TalvikPostgres",
                        "      warning: data source TalvikPostgres lacks psqlODBC's time-out settings pqopt "
                        "keepalives_idle, pqopt keepalives_interval, pqopt keepalives_count and pqopt "
                        "tcp_user_timeout, so a statement on a server that stops answering can wait without end; see "
                        "\"Driver time-outs\" in docs/troubleshooting.md"}),
    [](const ::testing::TestParamInfo<UnboundedSource>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvik::test
