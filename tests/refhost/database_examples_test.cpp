// The MariaDB and PostgreSQL examples run against the test servers as a
// user runs them: their tables made with the database's own client from
// schema.sql, their driver and data source taken from the example's
// odbcinst.ini and odbc.ini (with the test server's port), checked, then run
// once with the items read back (the MariaDB example's stored procedure and
// function among them) and the rows written looked up.
//
// The environment comes from scripts/db/env.sh; without it these tests
// skip, unless TALVIK_REQUIRE_DATABASES=1 asks for the servers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/database_support.h"
#include "host_process.h"
#include "refhost_support.h"

namespace talvik::test {
namespace {

// The "data sources" part of a check.
std::string dataSourcesOf(const std::string& out) {
  size_t at = out.find("\ndata sources\n");
  return at == std::string::npos ? std::string() : out.substr(at + 1);
}

TEST(DatabaseExamples, MariaDbPackagingLine) {
  NEED_DATABASES();
  TempDir dir;
  auto env = exampleOdbc(dir, "mariadb", "MySQL (MariaDB Connector)", "PORT", "TALVIK_MARIADB_PORT");
  bool ok = false;
  std::string out = shell(mariadb("< '" + sourcePath("examples/mariadb/schema.sql") + "' 2>&1"), &ok);
  ASSERT_TRUE(ok) << out;
  const std::string project = sourcePath("examples/mariadb/packaging.toml");

  Outcome check = runHost(hostProgram(), {"check", project}, env);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_EQ(dataSourcesOf(check.out),
            "data sources\n"
            "  Packaging: data source TalvikMariaDB, driver MySQL (MariaDB Connector), database kind MySql, server "
            "\"127.0.0.1\": connected\n"
            "nothing refused\n");

  Outcome run = runHost(hostProgram(), {"run", project, "--once", "--trace", "error"}, env);
  ASSERT_TRUE(run.exited) << run.out << run.err;
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  std::string items = itemsOf(run.out);
  EXPECT_TRUE(std::regex_match(items, std::regex("  Line1.Name \\(text\\) = \"Line1\"  GOOD\n"
                                                 "  Line1.Setpoint \\(r8\\) = 12.5  GOOD\n"
                                                 "  Line1.Product \\(text\\) = \"Oat biscuits 250 g\"  GOOD\n"
                                                 "  Line1.Running \\(bool\\) = true  GOOD\n"
                                                 "  Report.Rows \\(i8\\) = 1  GOOD\n"
                                                 "  Report.LastLogged \\(date\\) = 20[0-9-]{8} [0-9:.]{8,12}  GOOD\n"
                                                 "  Report.Setpoints \\(r8\\[\\]\\) = \\[12.5\\]  GOOD\n"
                                                 // The procedure's two output parameters, the function's value.
                                                 "  Report.Count \\(i4\\) = 1  GOOD\n"
                                                 "  Report.Average \\(r8\\) = 12.5  GOOD\n"
                                                 "  Line2.Setpoint \\(r8\\) = 9.75  GOOD\n")))
      << items;
  EXPECT_EQ(afterLine(run.out, "actions"),
            "  Packaging/ReadSetpoint: ran\n"
            "  Packaging/LogSetpoint: ran\n"
            "  Packaging/Report: ran\n"
            "  Packaging/LineStats: ran\n"
            "  Packaging/SetpointOf: ran\n"
            "every action ran\n");
  // The boolean went in as 1 (REPLACE_BOOL), the quality as its number.
  EXPECT_EQ(shell(mariadb("-N -B -e 'SELECT line, setpoint, running, quality FROM talvik_example_log'")),
            "Line1\t12.5\t1\t192\n");
}

TEST(DatabaseExamples, PostgreSqlColdStore) {
  NEED_DATABASES();
  TempDir dir;
  auto env = exampleOdbc(dir, "postgresql", "PostgreSQL Unicode", "Port", "TALVIK_POSTGRES_PORT");
  bool ok = false;
  std::string out = shell(psql("-v ON_ERROR_STOP=1 -f '" + sourcePath("examples/postgresql/schema.sql") + "' 2>&1"), &ok);
  ASSERT_TRUE(ok) << out;
  const std::string project = sourcePath("examples/postgresql/cold-store.toml");

  Outcome check = runHost(hostProgram(), {"check", project}, env);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_TRUE(std::regex_match(dataSourcesOf(check.out),
                               std::regex("data sources\n"
                                          "  ColdStore: data source TalvikPostgres, driver PostgreSQL Unicode, "
                                          "database kind Generic, server \"[^\"]*\": connected\n"
                                          "nothing refused\n")))
      << check.out;

  Outcome run = runHost(hostProgram(), {"run", project, "--once", "--trace", "error"}, env);
  ASSERT_TRUE(run.exited) << run.out << run.err;
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(itemsOf(run.out),
            "  Room1.Temperature (r8) = -19.25  GOOD\n"
            "  Shift.Batch (text) = \"B-0425\"  GOOD\n"
            "  Room1.Limit (r8) = -18  GOOD\n"
            "  Room1.Inspected (date) = 2024-04-28 09:30:00  GOOD\n"
            "  Report.Readings (i8) = 1  GOOD\n"
            "  Report.Warmest (r8) = -19.25  GOOD\n"
            "  Report.Batch (text) = \"B-0425\"  GOOD\n");
  EXPECT_EQ(afterLine(run.out, "actions"),
            "  ColdStore/ReadLimits: ran\n"
            "  ColdStore/Record: ran\n"
            "  ColdStore/Summary: ran\n"
            "every action ran\n");
  EXPECT_EQ(shell(psql("-A -t -c 'SELECT room, temperature, quality, read_at, batch FROM talvik_example_readings'")),
            "Room1|-19.25|GOOD|2024-05-01 08:00:00|B-0425\n");
}

// MariaDB Connector/ODBC ignores the ODBC login time-out: a data source
// without CONN_TIMEOUT lets a connect to a server that never answers hang for
// minutes.  Every MariaDB data source the project writes bounds it, the
// examples' and the test servers'.
TEST(DatabaseExamples, EveryMariaDbDataSourceBoundsItsConnect) {
  NEED_DATABASES();
  std::vector<std::string> files = {envText("ODBCSYSINI") + "/odbc.ini"};
  for (const auto& entry : std::filesystem::directory_iterator(sourcePath("examples"))) {
    if (std::filesystem::exists(entry.path() / "odbc.ini")) files.push_back((entry.path() / "odbc.ini").string());
  }
  size_t mariadb = 0;
  for (const std::string& file : files) {
    std::istringstream in(readFile(file));
    std::map<std::string, std::map<std::string, std::string>> sections;
    std::string section;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line[0] == '[') {
        section = line;
      } else if (size_t eq = line.find('='); eq != std::string::npos && line[0] != '#') {
        sections[section][line.substr(0, eq)] = line.substr(eq + 1);
      }
    }
    for (const auto& [name, keys] : sections) {
      auto driver = keys.find("Driver");
      if (driver == keys.end() || driver->second.find("MariaDB") == std::string::npos) continue;
      ++mariadb;
      EXPECT_EQ(keys.count("CONN_TIMEOUT") ? keys.at("CONN_TIMEOUT") : "", "5") << file << " " << name;
      EXPECT_EQ(keys.count("READ_TIMEOUT"), 1u) << file << " " << name;
    }
  }
  EXPECT_GE(mariadb, 2u);
}

}  // namespace
}  // namespace talvik::test
