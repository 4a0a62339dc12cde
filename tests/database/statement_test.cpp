// Statement on real servers: executing, batches, row counts and fetching.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "database/connection.h"
#include "database/on_server.h"
#include "support/database_support.h"
#include "database/odbc_result.h"
#include "database/statement.h"

namespace talvik {
namespace {

using testing::makeConnection;
using testing::settings;
using testing::toUtf8;

// The temporary table the tests work on, on the fixture's connection
// (visible to its own session only, so parallel runs do not meet).
class StatementTest : public testing::OnServer {
 protected:
  void SetUp() override {
    OnServer::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Statement create(connection());
    ASSERT_EQ(create.execute(createTable().c_str()), kExecuteSucceeded) << toUtf8(create.getLastErrorText());
  }

  std::u16string createTable() const {
    return testing::u16(std::string("CREATE TEMPORARY TABLE talvik_t (n INTEGER, v VARCHAR(40))") +
                        server().tableOptions);
  }
  Connection& connection() { return admin(); }
  std::optional<int64_t> count() { return testing::queryNumber(connection(), u"SELECT COUNT(*) FROM talvik_t"); }
};

TEST_P(StatementTest, RowCountAndFetchingOverAResult) {
  Statement insert(connection());
  ASSERT_EQ(insert.executeAll({"INSERT INTO talvik_t VALUES (1, 'a')", "INSERT INTO talvik_t VALUES (2, 'b')",
                               "INSERT INTO talvik_t VALUES (3, 'c')"}),
            kExecuteSucceeded)
      << toUtf8(insert.getLastErrorText());

  Statement update(connection());
  ASSERT_EQ(update.execute(u"UPDATE talvik_t SET v = 'x' WHERE n >= 2"), kExecuteSucceeded);
  EXPECT_EQ(update.getRowCount(), 2);
  EXPECT_EQ(update.getColumnCount(), 0);
  EXPECT_FALSE(update.fetchLast());  // no result set to fetch from

  Statement select(connection());
  ASSERT_EQ(select.execute(u"SELECT n, v FROM talvik_t ORDER BY n"), kExecuteSucceeded);
  EXPECT_EQ(select.getColumnCount(), 2);
  ASSERT_TRUE(select.fetchLast()) << toUtf8(select.getLastErrorText());
  SQLINTEGER n = 0;
  SQLLEN indicator = 0;
  ASSERT_TRUE(succeeded(SQLGetData(select.getHandle(), 1, SQL_C_SLONG, &n, 0, &indicator)));
  EXPECT_EQ(n, 3);

  Statement forward(connection());
  ASSERT_EQ(forward.execute(u"SELECT n FROM talvik_t"), kExecuteSucceeded);
  int fetched = 0;
  while (forward.fetch()) {
    ++fetched;
  }
  EXPECT_EQ(fetched, 3);
  EXPECT_EQ(forward.getLastReturnCode(), SQL_NO_DATA);  // the end of the result is a failure too
  EXPECT_FALSE(forward.fetch());
}

TEST_P(StatementTest, ExecuteAllStopsAtTheFirstFailure) {
  Statement batch(connection());
  EXPECT_EQ(batch.executeAll({"INSERT INTO talvik_t VALUES (1, 'first')", "INSERT INTO talvik_missing VALUES (2)",
                              "INSERT INTO talvik_t VALUES (3, 'third')"}),
            kExecuteFailed);
  ASSERT_NE(batch.getLastErrorText(), nullptr);
  EXPECT_NE(std::u16string(batch.getLastErrorText()), u"");
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(testing::queryNumber(connection(), u"SELECT n FROM talvik_t"), 1);
}

TEST_P(StatementTest, FailureKeepsTheDiagnostic) {
  Statement statement(connection());
  EXPECT_EQ(statement.getLastErrorText(), nullptr);
  EXPECT_EQ(statement.execute(u"SELEC n FROM talvik_t"), kExecuteFailed);
  ASSERT_NE(statement.getLastErrorText(), nullptr);
  EXPECT_NE(std::u16string(statement.getLastErrorText()), u"");
  EXPECT_TRUE(failed(statement.getLastReturnCode()));
}

// A firing's statement keeps its handle on the connection: a text that
// comes again is prepared once and then only executed, a table that changed
// its columns under the prepared text still answers (the text runs directly
// again), and a reconnect drops what was kept.  Two connections share one
// ODBC environment.
TEST_P(StatementTest, AKeptStatementRunsARepeatedTextAndTheReconnectDropsIt) {
  // Each statement is gone before the reconnect at the end, which frees
  // every handle made on the old link.
  const auto run = [&](const char16_t* text) {
    Statement statement(connection());
    return statement.execute(text) == kExecuteSucceeded ? std::string() : toUtf8(statement.getLastErrorText());
  };
  ASSERT_EQ(run(u"INSERT INTO talvik_t VALUES (1, 'a')"), "");
  const char16_t* query = u"SELECT n, v FROM talvik_t";
  const auto firstText = [&](Statement& statement) {
    char16_t buffer[40] = {};
    SQLLEN indicator = 0;
    if (!statement.fetch()) return std::u16string(u"<no row>");
    if (!succeeded(SQLGetData(statement.getHandle(), 1, SQL_C_WCHAR, buffer, sizeof buffer, &indicator))) {
      return std::u16string(u"<no data>");
    }
    return std::u16string(buffer);
  };
  for (int run = 0; run < 3; ++run) {
    Statement kept(connection(), Statement::Use::kKept);
    ASSERT_EQ(kept.execute(query), kExecuteSucceeded) << run << ": " << toUtf8(kept.getLastErrorText());
    EXPECT_EQ(firstText(kept), u"1") << run;
    EXPECT_FALSE(kept.fetch()) << run;  // forward only, to the end
  }
  EXPECT_EQ(connection().keptStatementCount(), 1u);

  ASSERT_EQ(run(u"DROP TABLE talvik_t"), "");
  std::u16string changed = createTable();
  changed.replace(changed.find(u"(n INTEGER, v VARCHAR(40))"), 26, u"(n VARCHAR(10), v INTEGER, w INTEGER)");
  ASSERT_EQ(run(changed.c_str()), "");
  ASSERT_EQ(run(u"INSERT INTO talvik_t VALUES ('changed', 7, 8)"), "");
  {
    Statement kept(connection(), Statement::Use::kKept);
    ASSERT_EQ(kept.execute(query), kExecuteSucceeded) << toUtf8(kept.getLastErrorText());
    EXPECT_EQ(firstText(kept), u"changed");
  }

  Connection second(dataSource().c_str(), settings().user.c_str(), settings().password.c_str());
  ASSERT_EQ(second.connect(), 1) << toUtf8(second.getLastErrorText());
  EXPECT_EQ(second.getEnvironmentHandle(), connection().getEnvironmentHandle());
  second.disconnect();

  ASSERT_EQ(connection().connect(), 1) << toUtf8(connection().getLastErrorText());
  EXPECT_EQ(connection().keptStatementCount(), 0u);
}

TALVIK_ON_SERVERS(StatementTest, test::kEveryServer);

// Batch texts are UTF-8.  Only drivers with the wide API can take the
// decoded text as it is: the SQLite driver has only the 8-bit API, and
// unixODBC narrows wide texts for it code unit by code unit.
class Utf8BatchTest : public StatementTest {};

TEST_P(Utf8BatchTest, IsDecodedNotWidenedByteByByte) {
  if (server().kind == test::kPostgres &&
      testing::queryText(connection(), u"SHOW server_encoding") != u"UTF8") {
    GTEST_SKIP() << "the PostgreSQL database does not store UTF-8";
  }
  // "Grüße € 😀" in UTF-8: two-, three- and four-byte sequences.
  const std::string insert = "INSERT INTO talvik_t VALUES (1, 'Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80')";
  Statement batch(connection());
  ASSERT_EQ(batch.executeAll({insert}), kExecuteSucceeded) << toUtf8(batch.getLastErrorText());
  EXPECT_EQ(testing::queryText(connection(), u"SELECT v FROM talvik_t"), u"Grüße € 😀");
}

TALVIK_ON_SERVERS(Utf8BatchTest, test::kMariaDb | test::kPostgres);

// Drivers that answer an UPDATE or DELETE matching no row with SQL_NO_DATA,
// as ODBC defines it for a statement that ran and changed no row: that is
// success (MariaDB answers SQL_SUCCESS for the same statement), in a batch
// too, whose next statement then runs.  The code stays the last one.
class UpdateWithoutRowsTest : public StatementTest {};

TEST_P(UpdateWithoutRowsTest, IsASuccessThatChangedNoRow) {
  Statement update(connection());
  EXPECT_EQ(update.execute(u"UPDATE talvik_t SET v = 'x' WHERE n = 12345"), kExecuteSucceeded);
  EXPECT_EQ(update.getLastReturnCode(), SQL_NO_DATA);
  EXPECT_EQ(update.getRowCount(), 0);
  EXPECT_EQ(update.getColumnCount(), 0);
  Statement batch(connection());
  EXPECT_EQ(batch.executeAll({"DELETE FROM talvik_t WHERE n = 12345", "INSERT INTO talvik_t VALUES (12346, 'y')"}),
            kExecuteSucceeded)
      << toUtf8(batch.getLastErrorText());
  EXPECT_EQ(testing::queryText(connection(), u"SELECT v FROM talvik_t WHERE n = 12346"), u"y");
}

TALVIK_ON_SERVERS(UpdateWithoutRowsTest, test::kPostgres | test::kSqlite);

TEST(StatementWithoutHandleTest, FailsEverythingButAnEmptyBatch) {
  Connection notConnected(u"TalvikNotConnected", u"", u"");
  Statement statement(notConnected);
  EXPECT_EQ(statement.getHandle(), nullptr);
  EXPECT_TRUE(failed(statement.getLastReturnCode()));
  EXPECT_EQ(statement.execute(u"SELECT 1"), kExecuteFailed);
  EXPECT_EQ(statement.executeAll({"SELECT 1"}), kExecuteFailed);
  EXPECT_EQ(statement.executeAll({}), kExecuteSucceeded);
  EXPECT_EQ(statement.getColumnCount(), 0);
  EXPECT_EQ(statement.getRowCount(), 0);
  EXPECT_FALSE(statement.fetch());
  EXPECT_FALSE(statement.fetchLast());
}

}  // namespace
}  // namespace talvik
