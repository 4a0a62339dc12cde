// The WHERE completion of plain SQL actions on Oracle, on the SQLite
// database reached through a driver section named for Oracle: the catalog
// that tells a timestamp column from a text column is the SQLite driver's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "config/config_db_trigger_action.h"
#include "database/connection.h"
#include "support/database_support.h"
#include "database/odbc_result.h"
#include "database/oracle_timestamp_comparison.h"
#include "database/statement.h"
#include "execution/oracle_timestamp_action.h"
#include "platform/utf.h"

namespace talvik {
namespace {

using testing::toUtf8;

// Held as a std::u16string so that a literal plus kSuffix builds a new string. The expected texts
// put it at the very end of the statement, behind a trailing ORDER BY too, not right after the
// quoted time.
const std::u16string kSuffix = kOracleTimestampSuffix;

// An unset variable and one set to nothing both give an empty string, which the callers take as a
// data source that is not configured.
std::u16string fromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? platform::utf8ToUtf16(value) : std::u16string();
}

// A cache of the test's own, counting the catalog lookups made through it.
class CountedCache final : public ColumnTypeCache {
 public:
  // An empty result means the column was never asked about; a stored -1 comes back as a value and
  // means it was asked and not found. Without that difference an unknown column would go to the
  // catalog at each firing.
  std::optional<int32_t> find(const std::u16string& column) const override {
    auto it = types.find(column);
    return it == types.end() ? std::nullopt : std::optional<int32_t>(it->second);
  }
  void store(const std::u16string& column, int32_t sqlType) override { types[column] = sqlType; }
  std::map<std::u16string, int32_t> types;
};

// The table has a column for each date and time type and one text column, so a test picks its case
// by the column it names. It is built anew for each test, which lets a test drop it.
class OracleTimestampTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::u16string dsn = fromEnvironment("TALVIK_DSN_ORACLE_KIND");
    if (dsn.empty()) TALVIK_SKIP_OR_FAIL("TALVIK_DSN_ORACLE_KIND is not set (source scripts/db/env.sh)");
    TALVIK_REQUIRE_DATA_SOURCE(dsn);
    connection_.emplace(dsn.c_str(), u"", u"");
    ASSERT_EQ(connection_->connect(), 1) << toUtf8(connection_->getLastErrorText());
    ASSERT_EQ(connection_->getDatabaseKind(), DatabaseKind::Oracle);
    run(u"DROP TABLE IF EXISTS talvik_hist");
    run(u"CREATE TABLE talvik_hist (v INTEGER, ts TIMESTAMP, d DATE, t TIME, name VARCHAR(20))");
  }
  void TearDown() override {
    // TearDown also runs after a skipped or failed SetUp; connection_ is still empty when SetUp
    // stopped before making one.
    if (!connection_) return;
    // A test may leave the link down, and the table can be dropped only over an open one.
    if (connection_->getConnectionHandle() == SQL_NULL_HDBC) connection_->connect();
    run(u"DROP TABLE IF EXISTS talvik_hist");
    connection_->disconnect();
  }

  void run(const char16_t* sql) {
    Statement statement(*connection_);
    // A failed ASSERT leaves only this helper: the failure is recorded, and the calling test goes
    // on.
    ASSERT_EQ(statement.execute(sql), kExecuteSucceeded) << toUtf8(statement.getLastErrorText());
  }

  // A plain SQL action (kind 0 unless said) with the statement.
  static ConfigDbTriggerAction* makeAction(const std::u16string& statement, int32_t kind = kActionKindStatement) {
    // The caller holds the raw pointer and gives it back with release(), not with delete.
    ConfigDbTriggerAction* action = new ConfigDbTriggerAction();
    action->setKind(kind);
    action->setStatementTemplate(statement.c_str());
    action->setStatement(statement.c_str());
    return action;
  }

  // The statement of a run after one completion, with the action's cache
  // as it was.
  std::u16string completed(ConfigDbTriggerAction* action, Connection* connection) {
    // The completion edits the text of this run, while the column types it finds stay with the
    // action. Calling this twice on one action therefore shows what the second firing takes from
    // the cache.
    ActionStatement run = action->beginRun();
    rewriteOracleTimestampComparison(*action, run, connection);
    return run.text().text();
  }

  std::optional<Connection> connection_;
};

TEST_F(OracleTimestampTest, CatalogTypesOfTheColumns) {
  // -1 is a definite answer, not a missing one: an empty optional would compare unequal to it. The
  // name "ts " with its trailing blank counts as another, unknown column, so the lookup does not
  // trim.
  const std::pair<const char16_t*, int32_t> columns[] = {
      {u"ts", SQL_TYPE_TIMESTAMP}, {u"d", SQL_TYPE_DATE}, {u"t", SQL_TYPE_TIME}, {u"ts ", -1}, {u"nothing", -1}};
  for (const auto& [column, type] : columns) {
    EXPECT_EQ(lookUpColumnType(*connection_, u"talvik_hist", column), type) << toUtf8(column);
  }
  // Which code a driver reports for VARCHAR is left open; only that it is not a timestamp type
  // matters to the completion.
  const std::optional<int32_t> text = lookUpColumnType(*connection_, u"talvik_hist", u"name");
  ASSERT_TRUE(text);
  EXPECT_FALSE(isTimestampType(*text));
}

TEST_F(OracleTimestampTest, ATimestampColumnIsCompletedWithToTimestamp) {
  struct Case {
    std::u16string statement;
    std::u16string expected;
  };
  // DATE and TIME columns are completed like TIMESTAMP ones. The double blank, tab and newline of
  // the third statement must survive, so text is inserted into the statement rather than the
  // statement being rebuilt. The last row shows that the keywords are matched in upper case only.
  const Case cases[] = {
      {u"SELECT v FROM talvik_hist WHERE ts>'2021-03-04T05:06:07'",
       u"SELECT v FROM talvik_hist WHERE ts>TO_TIMESTAMP('2021-03-04T05:06:07'" + kSuffix},
      {u"SELECT v FROM talvik_hist WHERE d<='2021-03-04T00:00:00' ORDER BY v",
       u"SELECT v FROM talvik_hist WHERE d<=TO_TIMESTAMP('2021-03-04T00:00:00' ORDER BY v" + kSuffix},
      {u"SELECT  v\tFROM talvik_hist\nWHERE t<>'1970-01-01T10:00:00'",
       u"SELECT  v\tFROM talvik_hist\nWHERE t<>TO_TIMESTAMP('1970-01-01T10:00:00'" + kSuffix},
      // Not rewritten: a text column, blanks around the operator, a
      // statement that has TO_TIMESTAMP already, another form of statement.
      {u"SELECT v FROM talvik_hist WHERE name='2021-03-04T05:06:07'",
       u"SELECT v FROM talvik_hist WHERE name='2021-03-04T05:06:07'"},
      {u"SELECT v FROM talvik_hist WHERE ts > '2021-03-04T05:06:07'",
       u"SELECT v FROM talvik_hist WHERE ts > '2021-03-04T05:06:07'"},
      {u"SELECT v FROM talvik_hist WHERE ts>'x' AND v<TO_TIMESTAMP('y')",
       u"SELECT v FROM talvik_hist WHERE ts>'x' AND v<TO_TIMESTAMP('y')"},
      {u"SELECT v, name FROM talvik_hist WHERE ts>'x'", u"SELECT v, name FROM talvik_hist WHERE ts>'x'"},
      {u"select v from talvik_hist where ts>'x'", u"select v from talvik_hist where ts>'x'"},
  };
  for (const Case& c : cases) {
    ConfigDbTriggerAction* action = makeAction(c.statement);
    EXPECT_EQ(toUtf8(completed(action, &*connection_)), toUtf8(c.expected));
    action->release();
  }
}

TEST_F(OracleTimestampTest, TheCatalogIsAskedOncePerColumnAndAction) {
  CountedCache cache;
  int lookups = 0;
  const ColumnTypeLookup counted = [&](const std::u16string& table, const std::u16string& column) {
    ++lookups;
    return lookUpColumnType(*connection_, table, column);
  };
  for (int firing = 0; firing < 3; ++firing) {
    // Made anew in each round because the call edits the text it is given: one that already holds
    // TO_TIMESTAMP would return false the second time.
    std::u16string timestamp = u"SELECT v FROM talvik_hist WHERE ts='2021-03-04T05:06:07'";
    std::u16string text = u"SELECT v FROM talvik_hist WHERE name='a'";
    std::u16string unknown = u"SELECT v FROM talvik_hist WHERE ts >= 'a'";
    EXPECT_TRUE(rewriteOracleTimestampComparison(timestamp, cache, counted));
    EXPECT_FALSE(rewriteOracleTimestampComparison(text, cache, counted));
    EXPECT_FALSE(rewriteOracleTimestampComparison(unknown, cache, counted));
  }
  // Three rounds of three statements are nine calls, but only "ts", "name" and "ts " reach the
  // catalog. The blank before >= belongs to the column text, and its -1 is kept like a real type.
  EXPECT_EQ(lookups, 3);
  EXPECT_EQ(cache.types.at(u"ts"), SQL_TYPE_TIMESTAMP);
  EXPECT_EQ(cache.types.at(u"ts "), -1);
  EXPECT_FALSE(isTimestampType(cache.types.at(u"name")));

  // The action keeps what it found: with the table gone, a later firing of
  // the same action still completes its statement, another action does not.
  const std::u16string statement = u"SELECT v FROM talvik_hist WHERE ts>'2021-03-04T05:06:07'";
  const std::u16string expected = u"SELECT v FROM talvik_hist WHERE ts>TO_TIMESTAMP('2021-03-04T05:06:07'" + kSuffix;
  ConfigDbTriggerAction* first = makeAction(statement);
  EXPECT_EQ(toUtf8(completed(first, &*connection_)), toUtf8(expected));
  int32_t found = 0;
  EXPECT_EQ(first->columnType(u"ts", &found), SQL_TYPE_TIMESTAMP);
  EXPECT_EQ(found, 1);
  // From here on the catalog can no longer answer for ts, so a completed statement proves that the
  // type came from the action's cache.
  run(u"DROP TABLE talvik_hist");
  first->reset();
  EXPECT_EQ(toUtf8(completed(first, &*connection_)), toUtf8(expected));
  ConfigDbTriggerAction* second = makeAction(statement);
  EXPECT_EQ(toUtf8(completed(second, &*connection_)), toUtf8(statement));
  // The second action asked for itself and kept the -1, hence found is 1 although the column is
  // unknown.
  EXPECT_EQ(second->columnType(u"ts", &found), -1);
  EXPECT_EQ(found, 1);
  first->release();
  second->release();
}

// The two-character <= is found before the > that stands further left, so the text taken for the
// column is "ts>'a". It holds a quote, cannot be a column name, and must leave no entry in the
// cache.
TEST_F(OracleTimestampTest, AColumnTextFromInsideALiteralIsNeitherAskedNorKept) {
  // The first operator that occurs is the "<=" of the item text.
  ConfigDbTriggerAction* action = makeAction(u"SELECT v FROM talvik_hist WHERE ts>'a<=b'");
  EXPECT_EQ(toUtf8(completed(action, &*connection_)), "SELECT v FROM talvik_hist WHERE ts>'a<=b'");
  // Starts at 1 so that the 0 checked below must have been written by the call.
  int32_t found = 1;
  action->columnType(u"ts>'a", &found);
  EXPECT_EQ(found, 0);
  action->release();
}

TEST_F(OracleTimestampTest, OnlyPlainSqlActionsOnOracleConnections) {
  const std::u16string statement = u"SELECT v FROM talvik_hist WHERE ts>'2021-03-04T05:06:07'";
  int32_t found = 1;
  // For these kinds the statement stays as it is and the cache stays empty, which shows that the
  // type was not stored on the way.
  for (int32_t kind : {kActionKindProcedure, kActionKindNone}) {
    ConfigDbTriggerAction* action = makeAction(statement, kind);
    EXPECT_EQ(toUtf8(completed(action, &*connection_)), toUtf8(statement)) << kind;
    action->columnType(u"ts", &found);
    EXPECT_EQ(found, 0);
    action->release();
  }
  ConfigDbTriggerAction* withoutItems = makeAction(statement, kActionKindStatementWithoutItems);
  EXPECT_NE(completed(withoutItems, &*connection_), statement);
  withoutItems->release();

  ConfigDbTriggerAction* noConnection = makeAction(statement);
  // A null connection is allowed here and leaves the statement unchanged.
  EXPECT_EQ(toUtf8(completed(noConnection, nullptr)), toUtf8(statement));
  noConnection->release();

  // The same database under other kinds.
  for (const char* variable : {"TALVIK_DSN_SQLITE", "TALVIK_DSN_SQLSERVER_KIND"}) {
    const std::u16string dsn = fromEnvironment(variable);
    // These data sources are optional: a missing one is passed over without skipping the checks
    // already made above.
    if (dsn.empty()) continue;
    Connection other(dsn.c_str(), u"", u"");
    ASSERT_EQ(other.connect(), 1) << variable;
    ASSERT_NE(other.getDatabaseKind(), DatabaseKind::Oracle);
    ConfigDbTriggerAction* action = makeAction(statement);
    EXPECT_EQ(toUtf8(completed(action, &other)), toUtf8(statement)) << variable;
    action->columnType(u"ts", &found);
    EXPECT_EQ(found, 0);
    action->release();
    other.disconnect();
  }
}

// A lookup that could not be made must stay apart from one that found no column. Were -1 stored
// while the link is down, the same action would leave its statement uncompleted after the
// reconnect too.
TEST_F(OracleTimestampTest, ALinkThatIsDownIsAskedAgainLater) {
  const std::u16string statement = u"SELECT v FROM talvik_hist WHERE ts>'2021-03-04T05:06:07'";
  ConfigDbTriggerAction* action = makeAction(statement);
  connection_->disconnect();
  ASSERT_TRUE(connection_->getConnectionHandle() == SQL_NULL_HDBC);
  // No statement can be made: nothing is known about the column yet.
  EXPECT_EQ(toUtf8(completed(action, &*connection_)), toUtf8(statement));
  int32_t found = 1;
  action->columnType(u"ts", &found);
  EXPECT_EQ(found, 0);
  ASSERT_EQ(connection_->connect(), 1);
  action->reset();
  EXPECT_EQ(toUtf8(completed(action, &*connection_)),
            toUtf8(u"SELECT v FROM talvik_hist WHERE ts>TO_TIMESTAMP('2021-03-04T05:06:07'" + kSuffix));
  action->release();
}

}  // namespace
}  // namespace talvik
