// The literals replaceBySqlLiteral writes, run on the test servers with what
// each connection learned of its session: every hostile text goes into the
// table exactly as it was, or is refused (its placeholder left in place),
// and nothing of it is executed as SQL.  The SQL Server and Oracle kinds
// run on the SQLite database through driver sections named for them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/config_db_trigger_action.h"
#include "database/config_line_support.h"
#include "database/connection.h"
#include "database/on_server.h"
#include "support/database_support.h"
#include "database/statement.h"
#include "database/odbc_result.h"
#include "support/test_value.h"

namespace talvik::testing {
namespace {

using test::Value;

constexpr const char16_t* kP = u"#%-ItemValue%Plant.A-%#";

// A test server of the table (support/test_servers.h), or a data source the
// test environment adds that reaches one through another driver section.
struct LiteralSource {
  const char* name;
  test::ServerKind kind;
  std::u16string DatabaseSettings::*variant;  // null: the server's own data source

  const std::u16string& dataSource() const {
    return variant != nullptr ? settings().*variant : dataSourceOf(test::testServer(kind));
  }
};

void PrintTo(const LiteralSource& s, std::ostream* os) { *os << s.name; }

// The servers of the table the literals are run on, and the variants.
std::vector<LiteralSource> literalSources(unsigned kinds, const std::vector<LiteralSource>& variants = {}) {
  std::vector<LiteralSource> out;
  for (const test::TestServer& server : test::testServers(kinds)) out.push_back({server.name, server.kind, nullptr});
  out.insert(out.end(), variants.begin(), variants.end());
  return out;
}

constexpr unsigned kLiteralServers = test::kEveryServer | test::kSqlServerKind | test::kOracleKind;

class LiteralOnServer : public ::testing::TestWithParam<LiteralSource> {
 protected:
  void SetUp() override {
    const std::u16string& dsn = GetParam().dataSource();
    TALVIK_REQUIRE_DATA_SOURCE(dsn);
    connection_ = std::make_unique<Connection>(dsn.c_str(), settings().user.c_str(), settings().password.c_str());
    ASSERT_EQ(connection_->connect(), 1);
    table_ = u"talvik_literal_" + u16(std::to_string(getpid()));
    run(u"DROP TABLE " + table_);
    ASSERT_EQ(run(u"CREATE TABLE " + table_ + u" (v VARCHAR(200))"), kExecuteSucceeded)
        << u8(lastError_);
  }
  void TearDown() override {
    if (connection_ != nullptr) {
      run(u"DROP TABLE " + table_);
      connection_->disconnect();
    }
  }


  int32_t run(const std::u16string& sql) {
    Statement statement(*connection_);
    int32_t result = statement.execute(sql.c_str());
    lastError_ = orEmpty(statement.getLastErrorText());
    return result;
  }

  // The template with "{t}" standing for the table and "@" for kP.
  std::u16string statementOf(std::u16string text) const {
    for (size_t at = text.find(u"{t}"); at != std::u16string::npos; at = text.find(u"{t}", at)) {
      text.replace(at, 3, table_);
    }
    for (size_t at = text.find(u'@'); at != std::u16string::npos; at = text.find(u'@', at)) {
      text.replace(at, 1, kP);
    }
    return text;
  }

  // The statement with the value written into it as a firing writes it.
  std::u16string written(const std::u16string& statementTemplate, const VARIANT* value) {
    ConfigDbTriggerAction* action = new ConfigDbTriggerAction();
    action->setStatement(statementTemplate.c_str());
    {
      ConfigDbTriggerAction::PlacementScope placement(*action);
      action->setSqlSession(connection_->sqlSession());
      action->replaceBySqlLiteral(kP, value, u"", 0, connection_->getDatabaseKind(), 0, 1);
      lastStatement_ = action->statement().text();
      left_ = action->placementRefused() || action->holdsUnwrittenPlaceholder();
    }
    action->release();
    return lastStatement_;
  }

  bool placeholderLeft() const { return left_; }

  std::vector<std::u16string> stored() {
    std::vector<std::u16string> out;
    Statement statement(*connection_);
    if (statement.execute((u"SELECT v FROM " + table_).c_str()) != kExecuteSucceeded) return out;
    while (statement.fetch()) {
      // As the column extraction reads texts: UTF-8 from a driver without
      // wide entry points, UTF-16 from the others.
      SQLRETURN rc = SQL_SUCCESS;
      std::u16string text;
      if (connection_->narrowDriver()) {
        std::string bytes;
        if (statement.getText(1, 4096, &bytes, &rc) != ColumnRead::kValue) break;
        text = u16(bytes);
      } else if (statement.getText(1, 4096, &text, &rc) != ColumnRead::kValue) {
        break;
      }
      out.push_back(text);
    }
    return out;
  }

  std::unique_ptr<Connection> connection_;
  std::u16string table_;
  std::u16string lastError_;
  std::u16string lastStatement_;
  bool left_ = false;
};

struct HostileText {
  std::u16string text;
  bool timestamp = false;  // written as the ISO text with a "T"
};

const std::vector<HostileText> kHostile = {
    {u"x'); DROP TABLE talvik_none; --"},
    {u"1 OR 1=1"},
    {u"a; DELETE FROM talvik_none"},
    {u"-- x"},
    {u"/* x"},
    {u"*/ x"},
    {u"it's"},
    {u"'"},
    {u"''"},
    {u"\\"},
    {u"\\'"},
    {u"x\\'); DROP TABLE talvik_none; --"},
    {u"a\"b"},
    {u"C:\\temp\\new"},
    {u"Gr\u00FC\u00DFe \u20AC \u8868 \U0001F600"},
    {u"2024-05-06-07:08:09'123", true},
};

TEST_P(LiteralOnServer, HostileTextsArriveExactly) {
  const std::vector<std::u16string> templates = {
      statementOf(u"INSERT INTO {t} (v) VALUES (@)"),
      // The statement quotes the placeholder itself.
      statementOf(u"INSERT INTO {t} (v) VALUES ('@')"),
  };
  const bool oracle = connection_->getDatabaseKind() == DatabaseKind::Oracle;
  for (const std::u16string& statementTemplate : templates) {
    for (const HostileText& h : kHostile) {
      SCOPED_TRACE(u8(statementTemplate + u" <- " + h.text));
      // A timestamp in code becomes TO_TIMESTAMP for Oracle, which SQLite
      // does not know.
      if (oracle && h.timestamp && statementTemplate == templates[0]) continue;
      run(u"DELETE FROM " + table_);
      const Value value = Value::text16(h.text);
      const std::u16string statement = written(statementTemplate, &value.variant());
      // A backslash before a quote or at the end arrives too: on
      // PostgreSQL in E'...', whatever standard_conforming_strings is.
      ASSERT_EQ(run(statement), kExecuteSucceeded) << u8(statement) << "\n" << u8(lastError_);
      const std::u16string expected = h.timestamp ? u"2024-05-06T07:08:09'123" : h.text;
      EXPECT_EQ(stored(), std::vector<std::u16string>{expected}) << u8(statement);
    }
  }
}

TEST_P(LiteralOnServer, TextArraysArriveExactly) {
  const std::vector<std::u16string> templates = {
      statementOf(u"INSERT INTO {t} (v) VALUES (@)"),
      statementOf(u"INSERT INTO {t} (v) VALUES ('@')"),
  };
  for (const std::u16string& statementTemplate : templates) {
    SCOPED_TRACE(u8(statementTemplate));
    run(u"DELETE FROM " + table_);
    const Value value =
        Value::array(VT_BSTR, {Value::text16(u"x'); DROP TABLE talvik_none; --"), Value::text16(u"b\\'")});
    const std::u16string statement = written(statementTemplate, &value.variant());
    ASSERT_EQ(run(statement), kExecuteSucceeded) << u8(statement) << "\n" << u8(lastError_);
    EXPECT_EQ(stored(), std::vector<std::u16string>{u"[0,1] (x'); DROP TABLE talvik_none; --; b\\')"});
  }
}


std::string literalSourceName(const ::testing::TestParamInfo<LiteralSource>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(TestServers, LiteralOnServer, ::testing::ValuesIn(literalSources(kLiteralServers)),
                         literalSourceName);

// Statements whose quoting forms threw the placement out of step with the
// server, so that the text "1 OR 1=1" ran as SQL and counted every row (the
// PostgreSQL rows compare a length, so that the unquoted text is valid SQL
// there).
// Each row runs on the source it names: refused, the placeholder stays in
// place (the execution does not run the statement); otherwise the statement
// runs and counts no row.
struct InjectionCase {
  const char* name;
  const char* source;
  std::u16string statement;  // "{t}" the table, "@" the placeholder
  std::u16string value;
  bool refused;
};

const std::vector<InjectionCase> kInjections = {
    {"plain", "MariaDB", u"SELECT COUNT(*) FROM {t} WHERE v = @", u"1 OR 1=1", false},
    {"plain", "GenericMariaDb", u"SELECT COUNT(*) FROM {t} WHERE v = @", u"1 OR 1=1", false},
    {"plain", "PostgreSQL", u"SELECT COUNT(*) FROM {t} WHERE v = @", u"1 OR 1=1", false},
    {"plain", "SQLite", u"SELECT COUNT(*) FROM {t} WHERE v = @", u"1 OR 1=1", false},
    {"plain", "SqlServerKind", u"SELECT COUNT(*) FROM {t} WHERE v = @", u"1 OR 1=1", false},
    {"plain", "OracleKind", u"SELECT COUNT(*) FROM {t} WHERE v = @", u"1 OR 1=1", false},
    // Brackets quote names on SQL Server and SQLite (a Generic connection
    // whose driver names SQLite is read as SQLite reads).
    {"bracketed name with a quote", "SqlServerKind", u"SELECT COUNT(*) AS [it's] FROM {t} WHERE v = @",
     u"1 OR 1=1", false},
    {"bracketed name with a quote", "SQLite", u"SELECT COUNT(*) AS [it's] FROM {t} WHERE v = @", u"1 OR 1=1", false},
    {"array of a literal", "PostgreSQL", u"SELECT COUNT(*) FROM {t} WHERE v = ANY(ARRAY['x']) OR v = @", u"1 OR 1=1",
     false},
    {"E string", "PostgreSQL", u"SELECT COUNT(*) FROM {t} WHERE v <> E'it\\'s' AND length(v) = @", u"1 OR 1=1", true},
    {"dollar quote", "PostgreSQL", u"SELECT COUNT(*) FROM {t} WHERE v <> $$it's$$ AND length(v) = @", u"1 OR 1=1", true},
    {"tagged dollar quote", "PostgreSQL", u"SELECT COUNT(*) FROM {t} WHERE v <> $x$it's$x$ AND length(v) = @", u"1 OR 1=1",
     true},
    {"q quote", "OracleKind", u"SELECT COUNT(*) FROM {t} WHERE v <> q'[it's]' AND v = @", u"1 OR 1=1", true},
    // MariaDB under a driver name without "MySQL" is of the Generic kind,
    // read as the MariaDB its driver names.  A backslash before a quote in
    // the statement is read apart by its two modes (NO_BACKSLASH_ESCAPES),
    // on either kind; one in a value is escaped for the mode learned.
    {"backslash before a quote", "GenericMariaDb", u"SELECT COUNT(*) FROM {t} WHERE v <> 'a\\'b' AND v = @",
     u"1 OR 1=1", true},
    {"backslash before a quote", "MariaDB", u"SELECT COUNT(*) FROM {t} WHERE v <> 'a\\'b' AND v = @", u"1 OR 1=1",
     true},
    {"value with a backslash before a quote", "GenericMariaDb", u"SELECT COUNT(*) FROM {t} WHERE v = @",
     u"\\' OR 1=1 -- ", false},
    {"value with a backslash before a quote", "MariaDB", u"SELECT COUNT(*) FROM {t} WHERE v = @", u"\\' OR 1=1 -- ",
     false},
};

class InjectionOnServer : public LiteralOnServer {};

TEST_P(InjectionOnServer, ValueNeverRunsAsCode) {
  for (const char16_t* v : {u"a", u"b", u"c"}) {
    ASSERT_EQ(run(u"INSERT INTO " + table_ + u" (v) VALUES ('" + v + u"')"), kExecuteSucceeded) << u8(lastError_);
  }
  for (const InjectionCase& c : kInjections) {
    if (std::string(c.source) != GetParam().name) continue;
    SCOPED_TRACE(c.name);
    const std::u16string statementTemplate = statementOf(c.statement);
    const Value value = Value::text16(c.value);
    const std::u16string statement = written(statementTemplate, &value.variant());
    std::optional<int64_t> count;
    if (!placeholderLeft()) count = queryNumber(*connection_, statement.c_str());
    EXPECT_EQ(placeholderLeft(), c.refused) << u8(statement) << "\ncounts " << (count ? std::to_string(*count) : "-");
    if (!c.refused) {
      EXPECT_EQ(count, std::optional<int64_t>(0)) << u8(statement);
    }
  }
  EXPECT_EQ(stored().size(), 3u);
}

// MariaDB under a driver section without a kind word as well.
const LiteralSource kGenericMariaDb{"GenericMariaDb", test::kMariaDb, &DatabaseSettings::mariaDbGeneric};


INSTANTIATE_TEST_SUITE_P(TestServers, InjectionOnServer,
                         ::testing::ValuesIn(literalSources(kLiteralServers, {kGenericMariaDb})), literalSourceName);

}  // namespace
}  // namespace talvik::testing
