/*
 * Gives each test its own admin connection, opened in SetUp, through which run() sends setup and
 * checking SQL. Table names are recorded as they are handed out, and TearDown drops them over that
 * same connection before closing it.
 */
#include "database/on_server.h"

#include <unistd.h>

#include "database/odbc_result.h"
#include "database/statement.h"

namespace talvik::testing {

const std::u16string& dataSourceOf(const test::TestServer& server) {
  switch (server.kind) {
    case test::kMariaDb:
      return settings().mariaDb;
    case test::kPostgres:
      return settings().postgres;
    case test::kOracleKind:
      return settings().oracleKind;
    case test::kSqlServerKind:
      return settings().sqlServerKind;
    default:
      return settings().sqlite;
  }
}

void OnServer::SetUp() {
  TALVIK_REQUIRE_DATA_SOURCE(dataSource());
  admin_ = std::make_unique<Connection>(dataSource().c_str(), settings().user.c_str(), settings().password.c_str());
  ASSERT_EQ(admin_->connect(), 1) << toUtf8(admin_->getLastErrorText());
}

void OnServer::TearDown() {
  // Null when SetUp skipped or failed before creating the connection; TearDown still runs then.
  if (admin_ == nullptr) return;
  for (const std::string& table : tables_) run("DROP TABLE IF EXISTS " + table);
  admin_->disconnect();
}

int32_t OnServer::run(const std::string& sql) {
  Statement statement(*admin_);
  const int32_t result = statement.executeAll({sql});
  // Success leaves the old text in place, so read it only after a failure.
  if (result != kExecuteSucceeded) lastError_ = toUtf8(statement.getLastErrorText());
  return result;
}

std::string OnServer::tableName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "talvik_";
  for (char c : std::string(info != nullptr ? info->test_suite_name() : "t")) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) name += static_cast<char>(c | 0x20);
  }
  // Keeps at most 17 suite letters after the prefix; the process id and index stay whole, as in
  // talvik_serversreadings_4120_0.
  name = name.substr(0, 24) + "_" + std::to_string(getpid()) + "_" + std::to_string(tables_.size());
  tables_.push_back(name);
  run("DROP TABLE IF EXISTS " + name);
  return name;
}

std::string OnServer::makeTable(const std::string& columns) {
  const std::string name = tableName();
  // EXPECT, since ASSERT cannot return from a non-void function; the name comes back even on
  // failure.
  EXPECT_EQ(run(server().createTable(name, columns)), kExecuteSucceeded) << lastError_;
  return name;
}

}  // namespace talvik::testing
