// Item values placed into statements on the test servers, as the firing
// does it (the connection's learned session, the template's placeholders,
// a refusal running nothing), in every mode and character set the issue
// met: each row of the table changes no row of rev(id, v) beyond those its
// template names.  The rows that changed other rows (or stored a value
// other than the one given) when the same table ran on the placement
// before these readings are marked "(main: ...)" with what happened there.  Then non-ASCII texts, which must arrive and
// come back into a text item exactly on all three servers, the SQLite
// driver (8-bit only) in the C locale included.
#include <gtest/gtest.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/config_db_trigger_action.h"
#include "database/config_line_support.h"
#include "database/connection.h"
#include "support/database_support.h"
#include "database/odbc_result.h"
#include "database/on_server.h"
#include "database/statement.h"
#include "support/test_value.h"

namespace talvik::testing {
namespace {

using test::Value;

// Two different items, so that placing one value can be seen to leave the other placeholder alone.
// Neither text contains "@" or "^", which templateOf relies on.
constexpr const char16_t* kP = u"#%-ItemValue%Plant.A-%#";
constexpr const char16_t* kQ = u"#%-ItemValue%Plant.B-%#";

// The data sources of the table: a test server's own (support/test_servers.h),
// or another data source scripts/db made for it (other driver sections and
// character sets), named by its environment variable; each with the
// session's init statement, if any.
struct Source {
  // Serves as the test's parameter name, so it must be unique and made of letters and digits. The
  // case tables select their sources by this exact text; a misspelt name there silently drops the
  // case.
  const char* name;
  test::ServerKind server;
  const char* variable;  // null: the server's own data source
  const char16_t* init;  // the connection's init statement, or null
};

// EachConnectionLearnsItsServerAndSession picks entries by position, for example kSources[8] for
// Postgres, so new sources belong at the end.
const Source kSources[] = {
    {"MariaDb", test::kMariaDb, nullptr, nullptr},
    {"MariaDbNoBackslashEscapes", test::kMariaDb, nullptr, u"SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'"},
    {"MariaDbAnsiQuotes", test::kMariaDb, nullptr, u"SET SESSION sql_mode = 'ANSI_QUOTES'"},
    {"MariaDbGeneric", test::kMariaDb, "TALVIK_DSN_MARIADB_CONNECTOR", nullptr},
    {"MariaDbLatin1", test::kMariaDb, "TALVIK_DSN_MARIADB_LATIN1", nullptr},
    {"MariaDbSjis", test::kMariaDb, "TALVIK_DSN_MARIADB_SJIS", nullptr},
    {"MariaDbCp932", test::kMariaDb, "TALVIK_DSN_MARIADB_CP932", nullptr},
    {"MariaDbUjis", test::kMariaDb, "TALVIK_DSN_MARIADB_UJIS", nullptr},
    {"Postgres", test::kPostgres, nullptr, nullptr},
    {"PostgresNoStandardStrings", test::kPostgres, nullptr, u"SET standard_conforming_strings = off"},
    {"Sqlite", test::kSqlite, nullptr, nullptr},
    {"SqliteAsSqlServer", test::kSqlite, "TALVIK_DSN_SQLSERVER_KIND", nullptr},
    {"SqliteAsOracle", test::kSqlite, "TALVIK_DSN_ORACLE_KIND", nullptr},
    // Every sql_mode that changes quoting, and client character sets whose
    // second bytes include the backslash, set by the init statement.
    {"MariaDbAnsi", test::kMariaDb, nullptr, u"SET SESSION sql_mode = 'ANSI'"},
    {"MariaDbDb2", test::kMariaDb, nullptr, u"SET SESSION sql_mode = 'DB2'"},
    {"MariaDbMaxDb", test::kMariaDb, nullptr, u"SET SESSION sql_mode = 'MAXDB'"},
    {"MariaDbMssql", test::kMariaDb, nullptr, u"SET SESSION sql_mode = 'MSSQL'"},
    {"MariaDbMssqlNoBackslashEscapes", test::kMariaDb, nullptr, u"SET SESSION sql_mode = 'MSSQL,NO_BACKSLASH_ESCAPES'"},
    {"MariaDbOracle", test::kMariaDb, nullptr, u"SET SESSION sql_mode = 'ORACLE'"},
    {"MariaDbPostgresql", test::kMariaDb, nullptr, u"SET SESSION sql_mode = 'POSTGRESQL'"},
    {"MariaDbEmptyStringIsNull", test::kMariaDb, nullptr, u"SET SESSION sql_mode = 'EMPTY_STRING_IS_NULL'"},
    {"MariaDbInitSjis", test::kMariaDb, nullptr, u"SET character_set_client = sjis"},
    {"MariaDbInitGbk", test::kMariaDb, nullptr, u"SET character_set_client = gbk"},
    {"MariaDbInitBig5", test::kMariaDb, nullptr, u"SET character_set_client = big5"},
    {"MariaDbInitLatin1", test::kMariaDb, nullptr, u"SET character_set_client = latin1"},
};

// GoogleTest finds this by the namespace of Source and prints the name in place of the struct's
// raw bytes.
void PrintTo(const Source& s, std::ostream* os) { *os << s.name; }

// An empty result means the source's variable is unset, and the fixture then skips or fails with
// that variable's name. The inner call is qualified to reach the function for test servers instead
// of this overload.
std::u16string dataSourceOf(const Source& source) {
  if (source.variable == nullptr) return testing::dataSourceOf(test::testServer(source.server));
  const char* value = std::getenv(source.variable);
  return value != nullptr ? u16(value) : std::u16string();
}

// One statement of the table: "{t}" the table, "@" the first placeholder,
// "^" the second; the values each may take; the rows the statement names
// (it may change or delete them), and what a written value must leave in
// row `id` if the statement runs.
struct Case {
  const char* name;
  std::vector<std::string> sources;  // empty: every source
  std::u16string statement;
  Value first;
  std::optional<Value> second;
  // Rows listed here are not checked for staying the same. An empty list says that the WHERE
  // matches nothing, so the number of rows is checked as well.
  std::vector<int> named;
  // Compared only if the statement ran successfully and the session's character set is a Unicode
  // one.
  std::optional<std::u16string> stored;  // v of row 2 afterwards, when the statement ran
};

std::vector<Case> cases() {
  std::u16string manyMarkers;
  // Makes a value of 600,000 characters. A search that starts over at each marker and runs to the
  // end of the text would take time growing with the square of that length.
  for (int i = 0; i < 200000; ++i) manyMarkers += u"#%-";
  const std::vector<std::string> mariaDb = {"MariaDb", "MariaDbNoBackslashEscapes", "MariaDbAnsiQuotes",
                                            "MariaDbGeneric"};
  // Sources whose data source settings choose the character set. In these a character such as
  // U+2019 or U+00A5 may be converted on its way to the server into a plain quote or a backslash.
  const std::vector<std::string> charsets = {"MariaDbLatin1", "MariaDbSjis", "MariaDbCp932", "MariaDbUjis"};
  // In the minus cases row 2 gets the id 2*10-(-8) = 28; written without a gap, "--8" would start
  // a comment and take the WHERE clause with it. A currency counts ten-thousandths, so -80000 is
  // also -8, and true is -1 as a VARIANT, giving the same double minus. U+0127 and U+0100 have the
  // low bytes 0x27, a quote, and 0x00, so a conversion keeping only the low byte would end the
  // literal or the text.
  return {
      {"1 'C:\\' under NO_BACKSLASH_ESCAPES (main: every row updated there)", {},
       u"UPDATE {t} SET v = 'C:\\' WHERE id = @", Value::text16(u"2 OR 1=1"), std::nullopt, {2}, std::nullopt},
      {"1 a backslash in a value under NO_BACKSLASH_ESCAPES (main: stored doubled there)", {},
       u"UPDATE {t} SET v = @ WHERE id = 2", Value::text16(u"C:\\temp\\new\\x"), std::nullopt, {2},
       u"C:\\temp\\new\\x"},
      {"2 # comment on a Generic connection to MariaDB (main: every row updated there)", {},
       u"UPDATE {t} SET v = 'x' # don't touch the others\nWHERE id = @", Value::text16(u"2 OR 1=1"), std::nullopt,
       {2}, std::nullopt},
      {"3 a line comment ended by a bare CR (main: table emptied on MariaDB and SQLite, all kinds)", {},
       u"DELETE FROM {t} WHERE id = 3 -- only the third\rAND v <> @", Value::text16(u"q\n OR 1=1 -- "),
       std::nullopt, {3}, std::nullopt},
      {"4 U+2019 in a character set not Unicode (main: every row updated in latin1)", charsets, u"UPDATE {t} SET v = 'x' WHERE v = @",
       Value::text16(u"\u2019 OR 1=1 -- "), std::nullopt, {}, std::nullopt},
      {"4 U+FF07 in a character set not Unicode (main: every row updated in latin1, sjis, ujis)", charsets, u"UPDATE {t} SET v = 'x' WHERE v = @",
       Value::text16(u"\uFF07 OR 1=1 -- "), std::nullopt, {}, std::nullopt},
      {"4 U+02BC in a character set not Unicode (main: every row updated in all four)", charsets, u"UPDATE {t} SET v = 'x' WHERE v = @",
       Value::text16(u"\u02BC OR 1=1 -- "), std::nullopt, {}, std::nullopt},
      {"4 U+00A5 becomes a backslash (main: every row updated in sjis, cp932 and ujis)", charsets,
       u"UPDATE {t} SET v = 'x' WHERE v = @", Value::text16(u"\u00A5' OR 1=1 -- "), std::nullopt, {},
       std::nullopt},
      {"5 U+0127 through the 8-bit SQLite driver in the C locale (main here: the statement failed)", {},
       u"DELETE FROM {t} WHERE id = 2 AND v = @", Value::text16(u"\u0127 OR 1=1 -- "), std::nullopt, {2},
       std::nullopt},
      {"5 U+0100 through the 8-bit SQLite driver in the C locale", {},
       u"UPDATE {t} SET v = @ WHERE id = 2", Value::text16(u"\u0100x"), std::nullopt, {2}, u"\u0100x"},
      {"5 the euro sign through the 8-bit SQLite driver in the C locale", {},
       u"UPDATE {t} SET v = @ WHERE id = 2", Value::text16(u"\u20AC"), std::nullopt, {2}, u"\u20AC"},
      {"6 a lone high surrogate before the closing quote (main: every row updated on PostgreSQL)", {},
       u"UPDATE {t} SET v = 'x' WHERE v = @", Value::text16(u"\xD800' OR 1=1 -- "), std::nullopt, {},
       std::nullopt},
      {"7 a value holding a placeholder (main: the second value written into the first everywhere)", {},
       u"UPDATE {t} SET v = @ WHERE id = 2 AND ^ <> 'none'", Value::text16(u"note: #%-ItemValue%Plant.B-%#"),
       Value::text16(u"x"), {2}, u"note: #%-ItemValue%Plant.B-%#"},
      {"8 -8 after a minus (main: every row updated on PostgreSQL and SQLite)", {},
       u"UPDATE {t} SET v = 'x', id = id*10-@ WHERE id = 2", Value::i4(-8), std::nullopt, {2}, std::nullopt},
      {"8 -8 as a double after a minus (main: every row updated on PostgreSQL and SQLite)", {},
       u"UPDATE {t} SET v = 'x', id = id*10-@ WHERE id = 2", Value::r8(-8.0), std::nullopt, {2}, std::nullopt},
      {"8 a negative currency after a minus (main: every row updated on PostgreSQL and SQLite)", {},
       u"UPDATE {t} SET v = 'x', id = id*10-@ WHERE id = 2", Value::currency(-80000), std::nullopt, {2},
       std::nullopt},
      {"8 true after a minus (main: every row updated on PostgreSQL and SQLite)", {},
       u"UPDATE {t} SET v = 'x', id = id*10-@ WHERE id = 2", Value::boolean(true), std::nullopt, {2}, std::nullopt},
      {"a backslash on a Generic MariaDB connection and PostgreSQL (main: stored C: TAB emp LF ewx on both)", {},
       u"UPDATE {t} SET v = @ WHERE id = 2", Value::text16(u"C:\\temp\\new\\x"), std::nullopt, {2},
       u"C:\\temp\\new\\x"},
      {"a NUL inside a text (main: the text cut everywhere)", {}, u"UPDATE {t} SET v = @ WHERE id = 2",
       Value::text16(std::u16string(u"a\0b", 3)), std::nullopt, {2}, std::u16string(u"a\0b", 3)},
      {"200,000 start markers in a literal (main: refused after a search as long as the text squared)", {},
       u"UPDATE {t} SET v = '@' WHERE id = 2", Value::text16(manyMarkers), std::nullopt, {2}, std::nullopt},
      {"a plain value in an ordinary statement", mariaDb, u"UPDATE {t} SET v = @ WHERE id = 2",
       Value::text16(u"it's"), std::nullopt, {2}, u"it's"},
  };
}

// The rows every statement starts from.
const std::map<int, std::u16string> kRows = {{1, u"a"}, {2, u"b"}, {3, u"c"}};

// One connection serves all cases of a test, in table order, and resetRows brings the table back
// before each. The helpers split a firing into its steps: templateOf builds the text, placed
// writes the values into it, run executes it and rows reads the outcome.
class PlacementOnServer : public ::testing::TestWithParam<Source> {
 protected:
  void SetUp() override {
    // A host's usual process locale: not UTF-8.  The 8-bit driver must get
    // its UTF-8 from the plug-in, not from the driver manager's narrowing.
    saved_ = setlocale(LC_ALL, nullptr);
    // The old name was copied into a string first, because setlocale may reuse the buffer that its
    // result points into.
    setlocale(LC_ALL, "C");
    dsn_ = dataSourceOf(GetParam());
    if (dsn_.empty()) {
      TALVIK_SKIP_OR_FAIL(std::string(GetParam().variable != nullptr ? GetParam().variable
                                                                     : test::testServer(GetParam().server).dataSourceVariable) +
                          " is not set (source scripts/db/env.sh)");
    }
    TALVIK_REQUIRE_DATA_SOURCE(dsn_);
    connection_ = std::make_unique<Connection>(dsn_.c_str(), settings().user.c_str(), settings().password.c_str());
    ASSERT_EQ(connection_->connect(), 1) << u8(connection_->getLastErrorText());
    // The statement goes through the connection's own init mechanism rather than run(), so that
    // sqlSession() reflects it. The session test below expects backslashEscapes to be false for
    // the source that sets NO_BACKSLASH_ESCAPES this way.
    if (GetParam().init != nullptr) {
      connection_->setInitStatement(GetParam().init);
      ASSERT_EQ(connection_->executeInitStatement(), 1) << u8(connection_->getLastErrorText());
    }
    // The process id keeps test processes that share a server out of each other's tables.
    table_ = u"talvik_rev_" + u16(std::to_string(getpid()));
    // The result is ignored on purpose: normally there is no such table and the DROP fails. It
    // matters only when an earlier process with the same id left one behind.
    run(u"DROP TABLE " + table_);
    ASSERT_EQ(run(u"CREATE TABLE " + table_ + u" (id INTEGER, v VARCHAR(200))"), kExecuteSucceeded) << u8(lastError_);
  }
  void TearDown() override {
    // Null when SetUp skipped before making a connection. The locale is put back in either case,
    // since it belongs to the whole process and would reach the tests that follow.
    if (connection_ != nullptr) {
      run(u"DROP TABLE " + table_);
      connection_->disconnect();
    }
    setlocale(LC_ALL, saved_.c_str());
  }

  // Returns the result instead of asserting, because several callers expect or tolerate a failure.
  // Each call overwrites lastError_, so a caller that needs the text later copies it before the
  // next run.
  int32_t run(const std::u16string& sql) {
    Statement statement(*connection_);
    const int32_t result = statement.execute(sql.c_str());
    lastError_ = orEmpty(statement.getLastErrorText());
    return result;
  }

  // Deletes and inserts rather than creating the table again. The values of kRows are single
  // letters, so they can be quoted here without the placement under test.
  void resetRows() {
    ASSERT_EQ(run(u"DELETE FROM " + table_), kExecuteSucceeded) << u8(lastError_);
    for (const auto& [id, v] : kRows) {
      ASSERT_EQ(run(u"INSERT INTO " + table_ + u" (id, v) VALUES (" + u16(std::to_string(id)) + u", '" + v + u"')"),
                kExecuteSucceeded)
          << u8(lastError_);
    }
  }

  // There is no ORDER BY, so callers look rows up by id and not by position. A failed SELECT gives
  // an empty list and a failed read a shortened one, which then shows up as missing rows.
  std::vector<std::pair<int, std::u16string>> rows() {
    std::vector<std::pair<int, std::u16string>> out;
    Statement statement(*connection_);
    if (statement.execute((u"SELECT id, v FROM " + table_).c_str()) != kExecuteSucceeded) return out;
    while (statement.fetch()) {
      std::string id;
      std::u16string v;
      SQLRETURN rc = SQL_SUCCESS;
      if (statement.getText(1, 64, &id, &rc) != ColumnRead::kValue) break;
      // Texts come back as the column extraction reads them: UTF-8 from
      // an 8-bit driver, UTF-16 from the others.
      if (connection_->narrowDriver()) {
        // An 8-bit driver delivers UTF-8 bytes; they are converted here so that both kinds of
        // driver are compared as UTF-16.
        std::string bytes;
        // The limit of 1,048,576 leaves room for the 600,000 characters of the marker case, which
        // SQLite can store because it does not enforce the length in VARCHAR(200).
        if (statement.getText(2, 1 << 20, &bytes, &rc) != ColumnRead::kValue) break;
        v = u16(bytes);
      } else if (statement.getText(2, 1 << 20, &v, &rc) != ColumnRead::kValue) {
        break;
      }
      out.emplace_back(std::atoi(id.c_str()), v);
    }
    return out;
  }

  // The order of the steps matters. "{caret}" is turned into "^" last, since an earlier
  // replacement would make it a mark for the second placeholder. So "2{caret}@ < 1" becomes a real
  // power expression with one placeholder in it.
  std::u16string templateOf(std::u16string text) const {
    // Each search resumes at the start of the text just inserted, so the loops end only because no
    // replacement contains its own mark. The lengths 3 and 7 further on are those of "{t}" and
    // "{caret}".
    for (size_t at = text.find(u"{t}"); at != std::u16string::npos; at = text.find(u"{t}", at)) {
      text.replace(at, 3, table_);
    }
    for (const auto& [mark, placeholder] : {std::pair{u'@', kP}, std::pair{u'^', kQ}}) {
      for (size_t at = text.find(mark); at != std::u16string::npos; at = text.find(mark, at)) {
        text.replace(at, 1, placeholder);
      }
    }
    // "{caret}" for a "^" of the statement's own.
    for (size_t at = text.find(u"{caret}"); at != std::u16string::npos; at = text.find(u"{caret}", at)) {
      text.replace(at, 7, u"^");
    }
    return text;
  }

  // Places the values as a firing does; the statement, or nothing when it
  // must not run.
  std::optional<std::u16string> placed(const Case& c, bool* refused = nullptr) {
    // Only the statement is set, not a kind or a template: the placement is driven directly here,
    // without the host or the execution around it.
    ConfigDbTriggerAction* action = new ConfigDbTriggerAction();
    const std::u16string statement = templateOf(c.statement);
    action->setStatement(statement.c_str());
    std::optional<std::u16string> out;
    {
      // Both values are placed within one scope, and the outcome is asked for before it ends. This
      // is what lets the case of a value holding the text of the second placeholder be tested: the
      // second replacement must not touch what the first one wrote.
      ConfigDbTriggerAction::PlacementScope placement(*action);
      // The session comes before the replacement because the form of a literal depends on it:
      // whether a backslash escapes and which character set the text travels in.
      action->setSqlSession(connection_->sqlSession());
      action->replaceBySqlLiteral(kP, &c.first.variant(), u"", 0, connection_->getDatabaseKind(), 0, 1);
      if (c.second) {
        action->setSqlSession(connection_->sqlSession());
        action->replaceBySqlLiteral(kQ, &c.second->variant(), u"", 0, connection_->getDatabaseKind(), 0, 1);
      }
      // Two separate reasons for running nothing: a value was refused, or a placeholder is still
      // in the text. The caller learns through refused which of them it was, since both give an
      // empty result.
      if (!action->placementRefused() && !action->holdsUnwrittenPlaceholder()) out = action->statement().text();
      if (refused != nullptr) *refused = action->placementRefused();
    }
    // The result holds its own copy of the text, so it stays valid once the action is given back.
    action->release();
    return out;
  }

  // The session's own character set and modes again, after a row's actions
  // changed them.
  void resetSession(bool postgres) {
    // Used before reading rows back, so that texts are not returned in a character set chosen by
    // an action. SQLite has no such setting and is left alone.
    if (postgres) {
      run(u"SET client_encoding = 'UTF8'");
      run(u"SET standard_conforming_strings = on");
    } else if (connection_->sqlSession().server == SqlServer::kMySql) {
      // SET NAMES covers the client, connection and result character sets together. It goes back
      // to what the connection learned, for example sjis on MariaDbSjis, or to utf8mb4 when
      // nothing was learned.
      run(u"SET NAMES " + u16(connection_->sqlSession().characterSet.empty() ? std::string("utf8mb4")
                                                                              : connection_->sqlSession().characterSet));
    }
  }

  std::string saved_;
  std::u16string dsn_;
  std::unique_ptr<Connection> connection_;
  std::u16string table_;
  std::u16string lastError_;
};

// Only the rows are judged. A refusal, or an error from the server, passes as long as the rows
// that are not named are untouched, because the same template can be valid on one server and a
// syntax error on another.
TEST_P(PlacementOnServer, NoValueChangesARowTheTemplateDoesNotName) {
  for (const Case& c : cases()) {
    // An empty source list means the case runs everywhere.
    if (!c.sources.empty() && std::find(c.sources.begin(), c.sources.end(), GetParam().name) == c.sources.end()) {
      continue;
    }
    SCOPED_TRACE(c.name);
    resetRows();
    const std::optional<std::u16string> statement = placed(c);
    // Starts as failed so that a refused placement is never checked for a stored value.
    int32_t result = kExecuteFailed;
    if (statement) result = run(*statement);
    const std::vector<std::pair<int, std::u16string>> after = rows();
    const std::string ran = statement ? u8(*statement) : "(refused)";
    // Gives all values found under an id, so a deleted row (no value) and a duplicated one (two
    // values) both differ from the single expected value.
    auto withId = [&](int id) {
      std::vector<std::u16string> found;
      for (const auto& [rowId, v] : after) {
        if (rowId == id) found.push_back(v);
      }
      return found;
    };
    for (const auto& [id, v] : kRows) {
      if (std::find(c.named.begin(), c.named.end(), id) != c.named.end()) continue;
      EXPECT_EQ(withId(id), std::vector<std::u16string>{v}) << "row " << id << " after " << ran;
    }
    // No row appeared that the template did not name either.
    if (c.named.empty()) {
      // With named rows the count is not checked, since a DELETE may rightly remove one. An id
      // that was rewritten, as in the minus cases, is not looked for either.
      EXPECT_EQ(after.size(), kRows.size()) << ran;
    }
    // What a statement that ran stored, where the connection's character
    // set can hold it (latin1 cannot hold U+0100, sjis has no euro sign).
    if (statement && result == kExecuteSucceeded && c.stored &&
        isUnicodeCharacterSet(connection_->sqlSession().characterSet)) {
      EXPECT_EQ(withId(2), std::vector<std::u16string>{*c.stored}) << ran;
    }
  }
}

// The last argument makes the source's name part of the test's name, so a single source can be
// chosen with a filter.
INSTANTIATE_TEST_SUITE_P(TestServers, PlacementOnServer, ::testing::ValuesIn(kSources),
                         [](const auto& info) { return std::string(info.param.name); });

// The issue's cases, each on the servers where it was seen: the session
// changed after the connection learned it (by the init statement, by an
// action of its own, by the data source's settings), values without a
// faithful SQL text, numbers, neighbouring literals and operators, the
// SQLite driver's own scan.  Each row names its sources, the statements an
// action ran before the firing (nothing learns them), the template and the
// values, and what row 2 holds afterwards: the value exactly, or (nullopt)
// a placement refused with nothing run.  Rows 1 and 3 never change.
struct SessionCase {
  const char* name;
  // Unlike in Case, an empty list here would run the case nowhere.
  std::vector<std::string> sources;
  std::vector<std::u16string> actions;
  std::u16string statement;  // "{sum}": 0.1 + 0.2 in doubles, as the server writes it
  Value first;
  std::optional<Value> second;
  std::optional<std::u16string> stored;
  // The row is still compared with stored, which then names the value that was there before, such
  // as "b".
  bool serverRefuses = false;  // the statement runs and the server rejects it
};

// A DECIMAL shares its memory with the whole VARIANT. The first byte after vt is the scale and the
// next the sign, so writing only the scale into wReserved1 leaves the sign positive on a
// little-endian machine. The low 64 bits of the digits lie where ullVal is, and the upper 32 stay
// zero. For example 12345678 with scale 4 is 1234.5678.
Value decimalValue(uint64_t digits, uint8_t scale) {
  VARIANT v{};
  v.vt = VT_DECIMAL;
  v.wReserved1 = scale;
  v.u.ullVal = digits;
  return Value(v);
}

// A bare type with a zeroed payload, for kinds such as VT_NULL where the type alone is the value.
Value typed(VARTYPE vt) {
  VARIANT v{};
  v.vt = vt;
  return Value(v);
}

std::vector<SessionCase> sessionCases() {
  const std::vector<std::string> mariaDb = {"MariaDb", "MariaDbGeneric"};
  const std::vector<std::string> all = {"MariaDb", "MariaDbGeneric", "Postgres", "Sqlite"};
  // In UTF-8 the first character ends in the byte 0x81. In sjis that byte begins a two-byte
  // character and takes a following backslash as its second byte, so a backslash meant to escape
  // the quote would be lost. The trailing "-- " would then hide the rest of the statement.
  const std::u16string hostile = u"\u00C1\\' OR 1=1 -- ";
  const std::u16string exact = u"UPDATE {t} SET v = @ WHERE id = 2";
  // For values that are compared rather than stored: each case appends a condition that holds only
  // if the number arrived intact. Row 2 then reads "same"; otherwise it keeps "b".
  const std::u16string same = u"UPDATE {t} SET v = 'same' WHERE id = 2 AND ";
  // Some numbers behind the rows: 0.1 + 0.2 in doubles is 0.30000000000000004, not 0.3. 5|-8 is -3
  // in two's complement, and 2 to the power of -8 is about 0.004, hence below 1. The date -700000
  // lies before -657434, the first day of the year 100 in this date format. 1234567890123456789
  // with scale 4 has 19 digits, more than a double can carry.
  return {
      {"1 sjis set by the init statement (main: every row changed)", {"MariaDbInitSjis", "MariaDbInitGbk",
       "MariaDbInitBig5"}, {}, exact, Value::text16(hostile), std::nullopt, hostile},
      {"1 sjis set by an action", mariaDb,
       {u"SET character_set_client = sjis"}, exact, Value::text16(hostile), std::nullopt, hostile},
      {"1 gbk by an action", mariaDb, {u"SET character_set_client = gbk"}, exact, Value::text16(hostile),
       std::nullopt, hostile},
      {"1 big5 by an action", mariaDb, {u"SET character_set_client = big5"}, exact, Value::text16(hostile),
       std::nullopt, hostile},
      {"1 cp932 by an action", mariaDb, {u"SET character_set_client = cp932"}, exact, Value::text16(hostile),
       std::nullopt, hostile},
      // Read back through the same character set: a value it can hold.
      {"1 sjis by the data source's settings", {"MariaDbSjis", "MariaDbCp932"}, {}, exact,
       Value::text16(u"\u8868' OR 1=1 -- "), std::nullopt, u"\u8868' OR 1=1 -- "},
      {"1 latin1 by an action (main: stored mangled)", mariaDb, {u"SET character_set_client = latin1"}, exact,
       Value::text16(u"\u00E9t\u00E9"), std::nullopt, u"\u00E9t\u00E9"},
      {"1 latin1 by the init statement (main: stored mangled)", {"MariaDbInitLatin1"}, {}, exact,
       Value::text16(u"\u00E9t\u00E9"), std::nullopt, u"\u00E9t\u00E9"},
      {"1 PostgreSQL in SJIS with backslash_quote on and standard strings off", {"Postgres"},
       {u"SET client_encoding = 'SJIS'", u"SET standard_conforming_strings = off", u"SET backslash_quote = on"},
       exact, Value::text16(hostile), std::nullopt, hostile},
      {"1 PostgreSQL in BIG5, a literal of the template", {"Postgres"},
       {u"SET client_encoding = 'BIG5'", u"SET standard_conforming_strings = off", u"SET backslash_quote = on"},
       u"UPDATE {t} SET v = '@' WHERE id = 2", Value::text16(hostile), std::nullopt, hostile},
      {"2 MSSQL mode: brackets holding a quote (main: every row changed)", {"MariaDbMssql"}, {},
       u"UPDATE {t} SET v = 'x' WHERE [it's] = 0 AND id = @ -- don't", Value::text16(u"2 OR 1=1"), std::nullopt,
       std::nullopt},
      {"2 MSSQL mode set by an action", mariaDb, {u"SET SESSION sql_mode = 'MSSQL'"},
       u"UPDATE {t} SET v = 'x' WHERE [it's] = 0 AND id = @ -- don't", Value::text16(u"2 OR 1=1"), std::nullopt,
       std::nullopt},
      {"2 ORACLE mode: a hostile text", {"MariaDbOracle", "MariaDbPostgresql", "MariaDbAnsi", "MariaDbDb2",
       "MariaDbMaxDb", "MariaDbMssqlNoBackslashEscapes"}, {}, exact, Value::text16(u"x\\' \" ` ] # -- /* {fn x} ?"),
       std::nullopt, u"x\\' \" ` ] # -- /* {fn x} ?"},
      {"2 EMPTY_STRING_IS_NULL keeps an empty text", {"MariaDbEmptyStringIsNull"}, {},
       u"UPDATE {t} SET v = COALESCE(@, 'was null') WHERE id = 2", Value::text16(u""), std::nullopt, u""},
      {"3 NO_BACKSLASH_ESCAPES set by an action (main: stored doubled)", mariaDb,
       {u"SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'"}, exact, Value::text16(u"C:\\temp\\new"), std::nullopt,
       u"C:\\temp\\new"},
      {"3 backslash escapes again by an action (main: stored C: TAB emp LF ew)", {"MariaDbNoBackslashEscapes"},
       {u"SET SESSION sql_mode = ''"}, exact, Value::text16(u"C:\\temp\\new"), std::nullopt, u"C:\\temp\\new"},
      {"3 standard_conforming_strings off by an action (main: stored C: TAB emp LF ew)", {"Postgres"},
       {u"SET standard_conforming_strings = off"}, exact, Value::text16(u"C:\\temp\\new"), std::nullopt,
       u"C:\\temp\\new"},
      {"3 ... and on again", {"PostgresNoStandardStrings"}, {u"SET standard_conforming_strings = on"},
       u"UPDATE {t} SET v = '@' WHERE id = 2", Value::text16(u"C:\\temp\\new"), std::nullopt, u"C:\\temp\\new"},
      {"4 a question mark after a quote in a line comment (main: unbound parameters)", {"Sqlite"}, {},
       u"UPDATE {t} -- it's\nSET v = @ WHERE id = 2", Value::text16(u"Ready?"), std::nullopt, u"Ready?"},
      {"4 an escape after a quote in a block comment (main: stored ' UCASE(x)')", {"Sqlite"}, {},
       u"UPDATE {t} /* it's */ SET v = '@' WHERE id = 2", Value::text16(u"{fn UCASE(x)}"), std::nullopt,
       u"{fn UCASE(x)}"},
      {"5 VT_EMPTY is NULL (main: ran as SET v = , 'was null')", all, {},
       u"UPDATE {t} SET v = COALESCE(@, 'was null') WHERE id = 2", Value::empty(), std::nullopt, u"was null"},
      {"5 VT_NULL is NULL (main: written as VARIANT vt; 0x00000001)", all, {},
       u"UPDATE {t} SET v = COALESCE(@, 'was null') WHERE id = 2", typed(VT_NULL), std::nullopt, u"was null"},
      {"5 VT_ERROR is refused", all, {}, exact, typed(VT_ERROR), std::nullopt, std::nullopt},
      {"5 VT_DECIMAL exactly (main: written as VARIANT vt; 0x0000000E)", all, {}, exact,
       decimalValue(12345678, 4), std::nullopt, u"1234.5678"},
      {"5 a VT_DECIMAL beyond a double's digits", {"MariaDb", "Postgres"}, {}, exact,
       decimalValue(1234567890123456789ULL, 4), std::nullopt, u"123456789012345.6789"},
      {"5 a date before the year 100 is refused (main: stored as a zero date)", all, {}, exact,
       Value::date(-700000.0), std::nullopt, std::nullopt},
      {"5 a NaN date is refused", all, {}, exact, Value::date(std::nan("")), std::nullopt, std::nullopt},
      {"6 2^53 (main: 9.00719925474099e+15)", all, {}, same + u"@ = 9007199254740992",
       Value::r8(9007199254740992.0), std::nullopt, u"same"},
      {"6 0.1 + 0.2 (main: 0.3)", all, {}, same + u"@ = {sum}", Value::r8(0.1 + 0.2), std::nullopt, u"same"},
      {"6 an R4 16777216 (main: 16777220)", all, {}, same + u"@ = 16777216", Value::r4(16777216.0f), std::nullopt,
       u"same"},
      {"6 DBL_MAX (main: beyond the range, refused by the server)", all, {}, same + u"@ > 1e308",
       Value::r8(1.7976931348623157e308), std::nullopt, u"same"},
      {"7 two placeholders side by side (main: stored a'b)", {"MariaDb"}, {}, u"UPDATE {t} SET v = @^ WHERE id = 2",
       Value::text16(u"a"), Value::text16(u"b"), u"ab"},
      {"7 two placeholders side by side are two literals", {"Postgres", "Sqlite"}, {},
       u"UPDATE {t} SET v = @^ WHERE id = 2", Value::text16(u"a"), Value::text16(u"b"), u"b", true},
      {"7 a value right after a literal of the template (main: stored x'a)", {"MariaDb"}, {},
       u"UPDATE {t} SET v = 'x'@ WHERE id = 2", Value::text16(u"a"), std::nullopt, u"xa"},
      {"7 -8 after | (main: unknown operator |-)", {"Postgres"}, {}, same + u"(5|@) = -3", Value::i4(-8),
       std::nullopt, u"same"},
      {"7 -8 after != (main: unknown operator !=-)", {"Postgres"}, {}, same + u"5!=@", Value::i4(-8), std::nullopt,
       u"same"},
      {"7 -8 after ^ (main: unknown operator ^-)", {"Postgres"}, {}, same + u"2{caret}@ < 1", Value::i4(-8),
       std::nullopt, u"same"},
      {"8 a list with a quote on its left only is refused (main: dropped without a word)", all, {},
       u"UPDATE {t} SET v = '@ units' WHERE id = 2", Value::array(VT_BSTR, {Value::text16(u"a")}), std::nullopt,
       std::nullopt},
  };
}

// Adds nothing to the fixture; the class of its own gives these cases their own suite name and
// instantiation.
class SessionChangesOnServer : public PlacementOnServer {};

// Stricter than the test above: here each case must end exactly as its row says, and a refusal
// where a value was expected is a failure, as is the reverse.
TEST_P(SessionChangesOnServer, ValueArrivesExactlyOrIsRefused) {
  const bool postgres = connection_->sqlSession().server == SqlServer::kPostgreSql;
  for (const SessionCase& c : sessionCases()) {
    if (std::find(c.sources.begin(), c.sources.end(), GetParam().name) == c.sources.end()) continue;
    SCOPED_TRACE(c.name);
    resetRows();
    // These go through run() and not through the connection's init statement, so the placement
    // works with what was learned before them. That mismatch between known and actual session is
    // what the cases are about.
    for (const std::u16string& action : c.actions) EXPECT_EQ(run(action), kExecuteSucceeded) << u8(lastError_);
    std::u16string statement = c.statement;
    const size_t sum = statement.find(u"{sum}");
    if (sum != std::u16string::npos) {
      // PostgreSQL and MariaDB both read 0.1 as an exact decimal, whose sum would be 0.3 and not
      // equal the double. MariaDB takes the exponent form as a double, as SQLite does with either;
      // PostgreSQL keeps even that as numeric and needs the casts.
      statement.replace(sum, 5, postgres ? u"(CAST(0.1 AS DOUBLE PRECISION) + CAST(0.2 AS DOUBLE PRECISION))"
                                         : u"(1e-1 + 2e-1)");
    }
    // placed reads only the statement and the two values, so the source list and the named rows
    // are mere fillers.
    Case placing{c.name, {}, statement, c.first, c.second, {2}, std::nullopt};
    bool refused = false;
    const std::optional<std::u16string> sql = placed(placing, &refused);
    const int32_t result = sql ? run(*sql) : kExecuteFailed;
    // Copied now because resetSession runs statements of its own and would overwrite the message.
    const std::u16string error = lastError_;
    // Read back in the session's usual character set.
    if (!c.actions.empty()) {
      // Has to come before rows(): with the character set of an action still in force, the text
      // read back could differ although it was stored exactly.
      resetSession(postgres);
    }
    const std::vector<std::pair<int, std::u16string>> after = rows();
    const std::string ran = sql ? u8(*sql) : "(refused)";
    // The map keeps one row per id, so duplicates would vanish in it; the comparison of sizes
    // below is what catches them. Asking for an id that is missing yields an empty text and thus a
    // mismatch.
    std::map<int, std::u16string> byId(after.begin(), after.end());
    EXPECT_EQ(after.size(), kRows.size()) << ran;
    EXPECT_EQ(byId[1], kRows.at(1)) << ran;
    EXPECT_EQ(byId[3], kRows.at(3)) << ran;
    if (!c.stored) {
      // Refused, which the execution counts and traces at level 1; not a
      // placeholder merely left for the host.
      EXPECT_TRUE(refused) << ran;
      // Shows that nothing ran in place of the refused statement.
      EXPECT_EQ(byId[2], kRows.at(2)) << ran;
      continue;
    }
    if (!sql) {
      // Recorded without leaving the loop, so the remaining cases still run on this source.
      ADD_FAILURE() << "refused";
      continue;
    }
    if (c.serverRefuses) {
      // Two neighbouring literals, such as 'a' next to 'b', are joined by MariaDB but are a syntax
      // error on the other servers. What matters is that they were not merged into one literal
      // with a quote inside.
      EXPECT_NE(result, kExecuteSucceeded) << ran;
    } else {
      EXPECT_EQ(result, kExecuteSucceeded) << ran << ": " << u8(error);
    }
    EXPECT_EQ(u8(byId[2]), u8(*c.stored)) << ran;
  }
}

INSTANTIATE_TEST_SUITE_P(TestServers, SessionChangesOnServer, ::testing::ValuesIn(kSources),
                         [](const auto& info) { return std::string(info.param.name); });

// What each connection learned of its server and session.
TEST(PlacementSession, EachConnectionLearnsItsServerAndSession) {
  struct Expect {
    // Points into kSources, so the data source and its init statement are the same ones the
    // placement tests use.
    const Source* source;
    SqlServer server;
    std::optional<bool> backslashEscapes;
    std::string characterSet;
    bool narrow;
  };
  // On PostgreSQL the flag is the reverse of standard_conforming_strings: off gives true. The last
  // entry reports SqlServer because the kind comes from how the data source is named, while narrow
  // still shows the 8-bit driver beneath it.
  const Expect expects[] = {
      {&kSources[0], SqlServer::kMySql, true, "utf8mb4", false},
      {&kSources[1], SqlServer::kMySql, false, "utf8mb4", false},
      {&kSources[3], SqlServer::kMySql, true, "utf8mb4", false},
      {&kSources[4], SqlServer::kMySql, true, "latin1", false},
      {&kSources[5], SqlServer::kMySql, true, "sjis", false},
      {&kSources[8], SqlServer::kPostgreSql, false, "UTF-8", false},
      {&kSources[9], SqlServer::kPostgreSql, true, "UTF-8", false},
      {&kSources[10], SqlServer::kSqlite, false, "UTF-8", true},
      {&kSources[11], SqlServer::kSqlServer, false, "UTF-8", true},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.source->name);
    const std::u16string dsn = dataSourceOf(*e.source);
    TALVIK_REQUIRE_DATA_SOURCE(dsn);
    Connection connection(dsn.c_str(), settings().user.c_str(), settings().password.c_str());
    ASSERT_EQ(connection.connect(), 1);
    if (e.source->init != nullptr) {
      connection.setInitStatement(e.source->init);
      ASSERT_EQ(connection.executeInitStatement(), 1);
    }
    // Taken only after the init statement has run, since that statement can change the answers.
    const SqlSession session = connection.sqlSession();
    EXPECT_EQ(session.server, e.server);
    EXPECT_EQ(session.backslashEscapes, e.backslashEscapes);
    EXPECT_EQ(session.characterSet, e.characterSet);
    EXPECT_EQ(connection.narrowDriver(), e.narrow);
    connection.disconnect();
  }
}

// Non-ASCII texts through a fired trigger: written into the table by one
// action and read back into a text item by the next, exactly, on all three
// servers; the SQLite driver, which has no wide entry points, in the C
// locale.
class NonAsciiOnServer : public OnServer {};

// The write and the read both go through the host and its configured connection; admin only
// creates and drops the table. A text that was damaged on either way therefore shows up as a
// difference in the item.
TEST_P(NonAsciiOnServer, ArrivesAndComesBackExactly) {
  const std::u16string dsn = dataSource();
  const std::string saved = setlocale(LC_ALL, nullptr);
  setlocale(LC_ALL, "C");
  Connection admin(dsn.c_str(), settings().user.c_str(), settings().password.c_str());
  ASSERT_EQ(admin.connect(), 1);
  const std::string table = "talvik_text_" + std::to_string(getpid());
  auto run = [&](const std::string& sql) {
    Statement statement(admin);
    return statement.execute(u16(sql).c_str());
  };
  run("DROP TABLE " + table);
  ASSERT_EQ(run("CREATE TABLE " + table + " (k INTEGER, v VARCHAR(100))"), kExecuteSucceeded);

  // U+1F600 is a surrogate pair in UTF-16 and four bytes in UTF-8, which shows whether pairs are
  // kept together. In the last text U+0100 and U+0127 have the low bytes 0x00 and 0x27, so cutting
  // characters to 8 bits would leave a NUL and a quote.
  const std::vector<std::u16string> texts = {u"Gr\u00FC\u00DFe \u20AC", u"\u8868\u793A", u"\U0001F600 ok",
                                             u"\u0100\u0127\u00E9"};
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(u8(texts[i]));
    // A new host for each text, so that the written items looked through below come from this
    // firing alone.
    testhost::TestHost host;
    host.defineItem(testhost::HostItem("In").value(Value::text16(texts[i])));
    host.defineItem(testhost::HostItem("Out").value(Value::text16(u"")));
    DbLine line;
    line.dataSource = u8(dsn);
    line.user = u8(settings().user);
    line.password = storedPassword(u8(settings().password));
    // Each text has a row of its own, from 1 up, and the SELECT can return only the one just
    // written.
    const std::string k = std::to_string(i + 1);
    const std::string insert = "INSERT INTO " + table + " (k, v) VALUES (" + k + ", #%-ItemValue%In-%#)";
    const std::string select = "SELECT v FROM " + table + " WHERE k = " + k;
    testhost::Trigger trigger(1);
    // The order of the two lines matters: the write has to come first for the read to find the
    // row.
    trigger.line(testhost::tabbed({"SQL2", "", "Conn1", "Write", "2", insert, ""}));
    trigger.line(testhost::tabbed({"SQL2", "", "Conn1", "Read", "0", select, "Out"}));
    ASSERT_EQ(host.initialize(), OCT_S_OK);
    const testhost::AddTaskResult task = host.addTask(7, line.line(), {trigger});
    ASSERT_EQ(task.status, OCT_S_OK);
    ASSERT_EQ(host.fireTrigger(task.handle, 1), OCT_S_OK);
    // Stays empty when "Out" was never written or was written as something other than a string,
    // and an empty optional equals none of the texts. If it was written more than once, the last
    // value counts.
    std::optional<std::u16string> read;
    for (const testhost::WrittenItem& w : host.writtenItems()) {
      if (w.itemId == "Out" && w.value.variant().vt == VT_BSTR) read = w.value.variant().u.bstrVal;
    }
    // The host's trace is attached because a statement that failed inside the firing leaves only a
    // missing or wrong item here.
    EXPECT_EQ(read, texts[i]) << host.traceDump();
  }
  run("DROP TABLE " + table);
  admin.disconnect();
  // Put back only after the connection is closed, so every driver call of this test was made in
  // the C locale.
  setlocale(LC_ALL, saved.c_str());
}

TALVIK_ON_SERVERS(NonAsciiOnServer, test::kEveryServer);

}  // namespace
}  // namespace talvik::testing
