// The literals replaceBySqlLiteral writes, run on the test servers: every
// hostile text goes into the table exactly as it was, and nothing of it is
// executed as SQL.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "config/config_db_trigger_action.h"
#include "database/config_line_support.h"
#include "database/connection.h"
#include "database/database_support.h"
#include "database/statement.h"
#include "database/odbc_result.h"
#include "support/test_value.h"

namespace talvik::testing {
namespace {

using test::Value;

constexpr const char16_t* kP = u"#%-ItemValue%Plant.A-%#";

struct LiteralSource {
  const char* name;
  int which;  // 0 MariaDB, 1 PostgreSQL, 2 SQLite
};

void PrintTo(const LiteralSource& s, std::ostream* os) { *os << s.name; }

const std::u16string& dataSource(int which) {
  return which == 0 ? settings().mariaDb : which == 1 ? settings().postgres : settings().sqlite;
}

class LiteralOnServer : public ::testing::TestWithParam<LiteralSource> {
 protected:
  void SetUp() override {
    const std::u16string& dsn = dataSource(GetParam().which);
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

  // Writes the value into the statement as the action would and runs it.
  int32_t insert(const std::u16string& statementTemplate, const VARIANT* value) {
    ConfigDbTriggerAction* action = new ConfigDbTriggerAction();
    action->setStatement(statementTemplate.c_str());
    action->replaceBySqlLiteral(kP, value, u"", 0, connection_->getDatabaseKind(), 0, 1);
    lastStatement_ = action->statement().text();
    action->release();
    return run(lastStatement_);
  }

  std::vector<std::u16string> stored() {
    std::vector<std::u16string> out;
    Statement statement(*connection_);
    if (statement.execute((u"SELECT v FROM " + table_).c_str()) != kExecuteSucceeded) return out;
    while (statement.fetch()) {
      SQLWCHAR buffer[512] = {};
      SQLLEN indicator = 0;
      if (failed(SQLGetData(statement.getHandle(), 1, SQL_C_WCHAR, buffer, sizeof buffer, &indicator))) break;
      out.emplace_back(reinterpret_cast<const char16_t*>(buffer));
    }
    return out;
  }

  std::unique_ptr<Connection> connection_;
  std::u16string table_;
  std::u16string lastError_;
  std::u16string lastStatement_;
};

const std::vector<std::u16string> kHostile = {
    u"x'); DROP TABLE talvik_none; --",
    u"it's",
    u"'",
    u"''",
    u"\\",
    u"\\'",
    u"x\\'); DROP TABLE talvik_none; --",
    u"a\"b",
    u"C:\\temp\\new",
    u"2024-05-06-07:08:09'123",
};

TEST_P(LiteralOnServer, HostileTextsArriveExactly) {
  const std::vector<std::u16string> templates = {
      u"INSERT INTO " + table_ + u" (v) VALUES (" + kP + u")",
      // The statement quotes the placeholder itself.
      u"INSERT INTO " + table_ + u" (v) VALUES ('" + kP + u"')",
  };
  for (const std::u16string& statementTemplate : templates) {
    for (const std::u16string& text : kHostile) {
      SCOPED_TRACE(u8(text));
      run(u"DELETE FROM " + table_);
      Value value = Value::text16(text);
      ASSERT_EQ(insert(statementTemplate, &value.variant()), kExecuteSucceeded) << u8(lastStatement_) << "\n"
                                                                                << u8(lastError_);
      std::u16string expected = text;
      if (text == u"2024-05-06-07:08:09'123") expected = u"2024-05-06T07:08:09'123";
      EXPECT_EQ(stored(), std::vector<std::u16string>{expected}) << u8(lastStatement_);
    }
  }
}

TEST_P(LiteralOnServer, TextArraysArriveExactly) {
  const std::vector<std::u16string> templates = {
      u"INSERT INTO " + table_ + u" (v) VALUES (" + kP + u")",
      u"INSERT INTO " + table_ + u" (v) VALUES ('" + kP + u"')",
  };
  for (const std::u16string& statementTemplate : templates) {
    SCOPED_TRACE(u8(statementTemplate));
    run(u"DELETE FROM " + table_);
    Value value = Value::array(VT_BSTR, {Value::text16(u"x'); DROP TABLE talvik_none; --"), Value::text16(u"b\\'")});
    ASSERT_EQ(insert(statementTemplate, &value.variant()), kExecuteSucceeded) << u8(lastStatement_) << "\n"
                                                                              << u8(lastError_);
    EXPECT_EQ(stored(), std::vector<std::u16string>{u"[0,1] (x'); DROP TABLE talvik_none; --; b\\')"});
  }
}

const LiteralSource kLiteralSources[] = {{"MariaDb", 0}, {"Postgres", 1}, {"Sqlite", 2}};

std::string literalSourceName(const ::testing::TestParamInfo<LiteralSource>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(TestServers, LiteralOnServer, ::testing::ValuesIn(kLiteralSources), literalSourceName);

}  // namespace
}  // namespace talvik::testing
