// database/on_server.h - one test run on each test server
// (support/test_servers.h), with what every such test needs: the server's
// data source (skipped, or with TALVIK_REQUIRE_DATABASES=1 failed, when it
// does not answer), a connection of its own for setting up and checking,
// tables of the test's own that are dropped again, and the DBR line of a
// task on the server.
//
// To add a test that runs on the servers:
//
//   class Readings : public OnServer {};
//
//   TEST_P(Readings, ComeBackAsStored) {
//     const std::string table = makeTable("v INTEGER");   // dropped at the end
//     ASSERT_EQ(run("INSERT INTO " + table + " VALUES (7)"), kExecuteSucceeded) << lastError();
//     TestHost host;
//     ASSERT_EQ(host.initialize(), OCT_S_OK);
//     host.addTask(1, dbLine().line(), {...});
//     if (server().kind == test::kPostgres) ...;   // what differs by server
//   }
//
//   TALVIK_ON_SERVERS(Readings, test::kEveryServer);   // or test::kMariaDb | test::kPostgres
//
// A table of cases names the servers each case holds for by the same bits
// (test::kMariaDb, ...), and a text that differs by dialect is picked with
// server().pick(test::PerServer<...>{mariaDb, postgres, sqlite}).
#ifndef TALVIK_TESTS_DATABASE_ON_SERVER_H_
#define TALVIK_TESTS_DATABASE_ON_SERVER_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "database/config_line_support.h"
#include "database/connection.h"
#include "support/database_support.h"
#include "support/test_servers.h"

namespace talvik::testing {

// The data source of the server, as the test environment found it.
const std::u16string& dataSourceOf(const test::TestServer& server);

class OnServer : public ::testing::TestWithParam<test::TestServer> {
 protected:
  void SetUp() override;
  void TearDown() override;

  const test::TestServer& server() const { return GetParam(); }
  const std::u16string& dataSource() const { return dataSourceOf(GetParam()); }
  // Connected in SetUp; the test's own, not the plug-in's.
  Connection& admin() { return *admin_; }
  // Runs the statements on admin() without preparing them (MariaDB takes
  // no CREATE PROCEDURE as a prepared statement); kExecuteSucceeded or the
  // failure, whose message lastError() then holds.
  int32_t run(const std::string& sql);
  const std::string& lastError() const { return lastError_; }
  // Makes a table of the given columns, named for this test and process,
  // with the server's table options; dropped in TearDown.  Its name.
  std::string makeTable(const std::string& columns);
  // The name the next makeTable gives, for a test that makes the table
  // itself (it is dropped all the same).
  std::string tableName();
  // A DBR line of a task on the server with the test user and its stored
  // password.
  DbLine dbLine(const std::string& name = "Conn1") const { return lineFor(name, dataSource()); }

 private:
  std::unique_ptr<Connection> admin_;
  std::vector<std::string> tables_;
  std::string lastError_;
};

}  // namespace talvik::testing

// Runs every TEST_P of the suite on the servers whose bits are given, each
// run named by its server.
#define TALVIK_ON_SERVERS(suite, kinds)                                                   \
  INSTANTIATE_TEST_SUITE_P(Servers, suite, ::testing::ValuesIn(::talvik::test::testServers(kinds)), \
                           [](const auto& info) { return std::string(info.param.name); })

#endif  // TALVIK_TESTS_DATABASE_ON_SERVER_H_
