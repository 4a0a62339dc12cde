// Procedure calls on a real MariaDB server: the statements built for
// procedures (IN, OUT, INOUT) and functions (RETURN) run with executeAll,
// and their row brings the values back with the SQL types of the
// parameters; item values of every awkward kind reach a procedure as one
// argument, unchanged, and touch nothing else.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <optional>
#include <string>
#include <vector>

#include "config/config_db_trigger_action.h"
#include "database/connection.h"
#include "support/database_support.h"
#include "database/odbc_result.h"
#include "database/procedure_statements.h"
#include "database/statement.h"
#include "platform/utf.h"

namespace talvik {
namespace {

using testing::settings;
using testing::toUtf8;

// One column of the row read: its SQL type and its value as text (nullopt
// for NULL).
struct Column {
  // Stays 0 (SQL_UNKNOWN_TYPE) unless SQLDescribeColW writes a type into it.
  SQLSMALLINT type = 0;
  std::optional<std::string> text;
};

// Gives one Column per result column, in result order. Without a row the vector is empty, so
// callers assert its size before they index it.
std::vector<Column> lastRow(Statement& statement) {
  std::vector<Column> row;
  if (!statement.fetchLast()) return row;
  const int32_t count = statement.getColumnCount();
  // ODBC numbers result columns from 1.
  for (int32_t c = 1; c <= count; ++c) {
    Column column;
    SQLWCHAR name[64];
    SQLSMALLINT nameLength = 0, decimals = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeColW(statement.getHandle(), static_cast<SQLUSMALLINT>(c), name, 64, &nameLength, &column.type, &size,
                    &decimals, &nullable);
    // Room for the widest result here: the VARCHAR(220) of talvik_label takes at most 440 UTF-16
    // units, even if each character is a surrogate pair, plus the terminator.
    SQLWCHAR buffer[512];
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(statement.getHandle(), static_cast<SQLUSMALLINT>(c), SQL_C_WCHAR, buffer,
                                    sizeof buffer, &indicator);
    // A NULL and a failed read both leave the text empty, so a comparison with an expected string
    // fails for either.
    if (succeeded(rc) && indicator != SQL_NULL_DATA) {
      column.text = platform::utf16ToUtf8(fromSqlChars(buffer, 512));
    }
    // Pushed even without a value, so that a column's index keeps matching its position in the
    // result.
    row.push_back(column);
  }
  return row;
}

bool isCharacterType(SQLSMALLINT type) {
  return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR || type == SQL_WCHAR ||
         type == SQL_WVARCHAR || type == SQL_WLONGVARCHAR;
}

// Each test gets its own connection and newly created routines and tables, so the log starts empty
// and the sentinel table holds the single row 7. The routine names are fixed: two runs at once on
// the same database would drop each other's routines.
class ProcedureCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TALVIK_REQUIRE_DATA_SOURCE(settings().mariaDb);
    connection_.emplace(settings().mariaDb.c_str(), settings().user.c_str(), settings().password.c_str());
    // A fatal failure here ends SetUp, and GoogleTest then does not run the test body; TearDown
    // still runs.
    ASSERT_EQ(connection_->connect(), 1) << toUtf8(connection_->getLastErrorText());
    ASSERT_EQ(connection_->getDatabaseKind(), DatabaseKind::MySql);
    // Routines cannot be temporary; their names are this test's own.
    run({"DROP PROCEDURE IF EXISTS talvik_price", "DROP PROCEDURE IF EXISTS talvik_echo",
         "DROP PROCEDURE IF EXISTS talvik_note",
         "DROP FUNCTION IF EXISTS talvik_total", "DROP FUNCTION IF EXISTS talvik_next_day",
         "DROP FUNCTION IF EXISTS talvik_answer", "DROP FUNCTION IF EXISTS talvik_label",
         "DROP TABLE IF EXISTS talvik_echo_log", "DROP TABLE IF EXISTS talvik_sentinel",
         "CREATE TABLE talvik_echo_log (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(200)) CHARACTER SET utf8mb4",
         "CREATE TABLE talvik_sentinel (n INT) CHARACTER SET utf8mb4", "INSERT INTO talvik_sentinel VALUES (7)",
         "CREATE PROCEDURE talvik_price(IN code VARCHAR(20), IN qty INT, OUT total DECIMAL(9,2), "
         "INOUT counter INT, OUT stamp DATETIME, OUT label VARCHAR(40)) "
         "BEGIN SET total = qty * 2.5; SET counter = counter + qty; "
         "SET stamp = '2021-03-04 05:06:07' + INTERVAL qty HOUR; SET label = CONCAT('code ', code); END",
         "CREATE PROCEDURE talvik_echo(IN v VARCHAR(200), OUT o VARCHAR(200)) "
         "BEGIN INSERT INTO talvik_echo_log (v) VALUES (v); SET o = v; END",
         "CREATE PROCEDURE talvik_note(IN v VARCHAR(200)) INSERT INTO talvik_echo_log (v) VALUES (v)",
         "CREATE FUNCTION talvik_total(qty INT, price DECIMAL(9,2)) RETURNS DECIMAL(9,2) DETERMINISTIC "
         "RETURN qty * price",
         "CREATE FUNCTION talvik_next_day(d DATETIME) RETURNS DATETIME DETERMINISTIC RETURN d + INTERVAL 1 DAY",
         "CREATE FUNCTION talvik_answer() RETURNS INT DETERMINISTIC RETURN 42",
         "CREATE FUNCTION talvik_label(s VARCHAR(200)) RETURNS VARCHAR(220) CHARACTER SET utf8mb4 DETERMINISTIC "
         "RETURN CONCAT('<', s, '>')"});
  }

  void TearDown() override {
    // Empty when SetUp ended before it made the connection; there is nothing to drop then.
    if (!connection_) return;
    {
      // The inner block destroys the statement, whose handle belongs to the connection, before
      // disconnect() is called.
      Statement cleanup(*connection_);
      // The result is not checked. IF EXISTS lets the list run through even when SetUp created
      // just some of the objects, where a plain DROP would fail and stop the batch.
      cleanup.executeAll({"DROP PROCEDURE IF EXISTS talvik_price", "DROP PROCEDURE IF EXISTS talvik_echo",
                        "DROP PROCEDURE IF EXISTS talvik_note",
                        "DROP FUNCTION IF EXISTS talvik_total", "DROP FUNCTION IF EXISTS talvik_next_day",
                        "DROP FUNCTION IF EXISTS talvik_answer", "DROP FUNCTION IF EXISTS talvik_label",
                        "DROP TABLE IF EXISTS talvik_echo_log", "DROP TABLE IF EXISTS talvik_sentinel"});
    }
    connection_->disconnect();
  }

  // ASSERT_EQ needs a function returning void, and on failure it leaves just this function, not
  // its caller. SetUp calls it as its last step, so nothing there goes on after a failure.
  void run(const std::vector<std::string>& statements) {
    Statement statement(*connection_);
    ASSERT_EQ(statement.executeAll(statements), kExecuteSucceeded) << toUtf8(statement.getLastErrorText());
  }

  // Builds the call of a procedure text, runs it and reads its last row.
  std::vector<Column> call(const std::string& text) {
    const ProcedureStatements built = buildProcedureStatements(connection_->getDatabaseKind(), "Test", text);
    EXPECT_FALSE(built.statements.empty()) << text;
    // Cleanup statements are not run by this helper, so the list has to be empty for the call to
    // be complete.
    EXPECT_TRUE(built.cleanup.empty());
    // Has to live until lastRow has copied the values out, as they are read through its handle.
    Statement statement(*connection_);
    const int32_t result = statement.executeAll(built.statements);
    EXPECT_EQ(result, kExecuteSucceeded) << toUtf8(statement.getLastErrorText()) << "\n"
                                         << toUtf8(joinStatementsForTrace(built.statements).text());
    // The empty row makes the caller's size assertion fail as well, which ends the test before it
    // indexes a column.
    if (result != kExecuteSucceeded) return {};
    return lastRow(statement);
  }

  // The procedure text with an item's text written where the placeholder
  // stands, as the trigger dispatch writes it: with what the connection
  // learned of its session.
  std::string withItemText(const char16_t* templ, const std::u16string& itemText) {
    // Given back with release() rather than delete, so the text is copied into a std::string
    // first.
    ConfigDbTriggerAction* action = new ConfigDbTriggerAction();
    action->setKind(kActionKindProcedure);
    action->setStatement(templ);
    // Set before the replacement, because the literal is escaped by what the session is known to
    // do, such as whether a backslash escapes.
    action->setSqlSession(connection_->sqlSession());
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    // The VARIANT owns this copy of the text. VariantClear frees it, and may do so only after the
    // replacement has read it.
    value.u.bstrVal = SysAllocString(itemText.c_str());
    action->replaceBySqlLiteral(u"#%-ItemValue%A-%#", &value, u"", 0, connection_->getDatabaseKind(), 0, 1);
    VariantClear(&value);
    std::string text = platform::utf16ToUtf8(action->statement().text());
    action->release();
    return text;
  }

  // Optional, so that SetUp can check the data source before a connection is constructed.
  std::optional<Connection> connection_;
};

// With qty 3 the routine computes total 3 * 2.5 = 7.50, counter 10 + 3 = 13 and stamp 05:06:07
// plus 3 hours = 08:06:07. The two IN parameters give no column, so the six parameters make a row
// of four, in parameter order.
TEST_F(ProcedureCallTest, ProcedureWithInOutAndInOutParameters) {
  const std::vector<Column> row =
      call("talvik_price||0||'A-17'|code|VARCHAR(20)|IN||3|qty|INT|IN||0|total|DECIMAL(9,2)|OUT||10|counter|INT|INOUT"
           "||''|stamp|DATETIME|OUT||''|label|VARCHAR(40)|OUT");
  ASSERT_EQ(row.size(), 4u);
  EXPECT_EQ(row[0].text, "7.50");
  EXPECT_TRUE(row[0].type == SQL_DECIMAL || row[0].type == SQL_NUMERIC) << row[0].type;
  EXPECT_EQ(row[1].text, "13");
  EXPECT_TRUE(row[1].type == SQL_INTEGER || row[1].type == SQL_BIGINT) << row[1].type;
  // Output variables lose their type; the casts give it back.
  EXPECT_EQ(row[2].text, "2021-03-04 08:06:07");
  EXPECT_EQ(row[2].type, SQL_TYPE_TIMESTAMP);
  // The quotes around 'A-17' in the procedure text delimit the value and do not reach the
  // procedure.
  EXPECT_EQ(row[3].text, "code A-17");
  EXPECT_TRUE(isCharacterType(row[3].type)) << row[3].type;
}

// The RETURN parameter stands first in each text and its value 0 is not passed as an argument:
// talvik_total gets 4 and 2.25 and returns 9.00. The result is one row with one column.
TEST_F(ProcedureCallTest, FunctionsWithTheirReturnValues) {
  struct Case {
    const char* text;
    std::string value;
    SQLSMALLINT type;  // 0: any numeric type
  };
  const Case cases[] = {
      {"talvik_total||1||0|r|DECIMAL(9,2)|RETURN||4|qty|INT|IN||2.25|price|DECIMAL(9,2)|IN", "9.00", 0},
      {"talvik_next_day||1||0|r|DATETIME|RETURN||2021-03-04 05:06:07|d|DATETIME|IN", "2021-03-05 05:06:07",
       SQL_TYPE_TIMESTAMP},
      {"talvik_label||1||0|r|VARCHAR(220)|RETURN||abc|s|VARCHAR(200)|IN", "<abc>", SQL_WVARCHAR},
      // Only the RETURN parameter: the function is called without arguments.
      {"talvik_answer||1||0|r|INT|RETURN", "42", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<Column> row = call(c.text);
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0].text, c.value);
    // SQL_WVARCHAR in the table stands for any character type, since a driver may report text as
    // narrow or wide.
    if (c.type == SQL_WVARCHAR) {
      EXPECT_TRUE(isCharacterType(row[0].type)) << row[0].type;
    } else if (c.type != 0) {
      EXPECT_EQ(row[0].type, c.type);
    }
  }
}

// Compares the statement text itself: without OUT, INOUT or RETURN there is no row to read back,
// so the helper call() does not fit. The unquoted value note 1 comes out as a quoted literal.
TEST_F(ProcedureCallTest, AProcedureWithoutOutputParametersIsOneCall) {
  const ProcedureStatements built =
      buildProcedureStatements(DatabaseKind::MySql, "Test", "talvik_note||0||note 1|v|VARCHAR(200)|IN");
  ASSERT_EQ(built.statements, (std::vector<std::string>{"CALL talvik_note('note 1');"}));
  Statement statement(*connection_);
  ASSERT_EQ(statement.executeAll(built.statements), kExecuteSucceeded) << toUtf8(statement.getLastErrorText());
  EXPECT_EQ(testing::queryText(*connection_, u"SELECT v FROM talvik_echo_log"), u"note 1");
}

// Item texts that would cut the procedure text, end a literal or comment
// out the rest of a statement if they were not kept inside their literal.
const char16_t* const kItemTexts[] = {
    u"||",          u"|",      u"'",        u"\\",         u";",   u"--",
    u"a'||b",       u"x'); DELETE FROM talvik_sentinel; --", u"\\'||0||1|x|INT|OUT",
    u"|IN||1|x|INT|OUT",       u"-- '\n;",  u"été ''ü\\\\", u"*/ #",
};

// Runs each text through a bare placeholder and through one the template already quotes; both have
// to deliver the same argument.
TEST_F(ProcedureCallTest, AnItemTextReachesTheProcedureAsOneArgument) {
  const char16_t* const templates[] = {
      u"talvik_echo||0||#%-ItemValue%A-%#|v|VARCHAR(200)|IN||''|o|VARCHAR(200)|OUT",
      u"talvik_echo||0||'#%-ItemValue%A-%#'|v|VARCHAR(200)|IN||''|o|VARCHAR(200)|OUT",
  };
  // Collects the expected log in call order: 2 templates with 13 texts each make 26 entries.
  std::vector<std::string> written;
  for (const char16_t* templ : templates) {
    for (const char16_t* itemText : kItemTexts) {
      const std::string text = withItemText(templ, itemText);
      SCOPED_TRACE(text);
      const std::vector<Column> row = call(text);
      ASSERT_EQ(row.size(), 1u);
      EXPECT_EQ(row[0].text, platform::utf16ToUtf8(itemText));
      written.push_back(platform::utf16ToUtf8(itemText));
    }
  }
  // The procedure ran once per call, with the text unchanged, and nothing
  // else was touched.
  Statement log(*connection_);
  // The AUTO_INCREMENT id gives back the order of the calls, which the comparison of the two lists
  // relies on.
  ASSERT_EQ(log.execute(u"SELECT v FROM talvik_echo_log ORDER BY id"), kExecuteSucceeded);
  std::vector<std::string> logged;
  // Ends on a failed fetch too; a list cut short that way shows up as a difference below.
  while (log.fetch()) {
    SQLWCHAR buffer[512];
    SQLLEN indicator = 0;
    ASSERT_TRUE(succeeded(SQLGetData(log.getHandle(), 1, SQL_C_WCHAR, buffer, sizeof buffer, &indicator)));
    logged.push_back(platform::utf16ToUtf8(fromSqlChars(buffer, 512)));
  }
  // Compares number, order and content at once, so a call that ran twice or not at all fails here
  // even if its output value was right.
  EXPECT_EQ(logged, written);
  // The first count drops to 0 if the row was deleted or changed; the second rises above 1 if a
  // row was added.
  EXPECT_EQ(testing::queryNumber(*connection_, u"SELECT COUNT(*) FROM talvik_sentinel WHERE n = 7"), 1);
  EXPECT_EQ(testing::queryNumber(*connection_, u"SELECT COUNT(*) FROM talvik_sentinel"), 1);
}

// The function puts the argument between < and >, so text lost or added at either end shows in the
// result. It writes no log, so the returned value is what proves the argument.
TEST_F(ProcedureCallTest, AnItemTextReachesAFunctionAsOneArgument) {
  for (const char16_t* itemText : kItemTexts) {
    const std::string text =
        withItemText(u"talvik_label||1||0|r|VARCHAR(220)|RETURN||#%-ItemValue%A-%#|s|VARCHAR(200)|IN", itemText);
    SCOPED_TRACE(text);
    const std::vector<Column> row = call(text);
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0].text, "<" + platform::utf16ToUtf8(itemText) + ">");
  }
  EXPECT_EQ(testing::queryNumber(*connection_, u"SELECT COUNT(*) FROM talvik_sentinel"), 1);
}

}  // namespace
}  // namespace talvik
