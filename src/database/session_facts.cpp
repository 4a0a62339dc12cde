// database/session_facts.cpp - what a connection learns of its driver,
// server and session.
#include "database/session_facts.h"

#include <sqlext.h>
#include <sqlucode.h>

#include "database/connection.h"
#include "database/driver_library.h"
#include "database/odbc_handle.h"
#include "database/odbc_result.h"
#include "database/statement.h"
#include "platform/utf.h"

namespace talvik {

namespace {

// An answer of SQLGetInfoW as text; empty when the driver gives none.
std::u16string infoText(SQLHDBC connection, SQLUSMALLINT what) {
  SQLWCHAR buffer[256] = {};
  SQLSMALLINT length = 0;
  if (failed(SQLGetInfoW(connection, what, buffer, sizeof buffer, &length))) return u"";
  return fromSqlChars(buffer, sizeof buffer / sizeof buffer[0]);
}

// The first row of a query as texts, or nothing when it fails.
std::optional<std::vector<std::string>> firstRow(Connection& connection, const char* query, SQLUSMALLINT columns) {
  Statement statement(connection);
  if (statement.executeAll({query}) != kExecuteSucceeded || !statement.fetch()) return std::nullopt;
  std::vector<std::string> row;
  for (SQLUSMALLINT c = 1; c <= columns; ++c) {
    std::string text;
    SQLRETURN rc = SQL_SUCCESS;
    if (statement.getText(c, 4096, &text, &rc) != ColumnRead::kValue) return std::nullopt;
    row.push_back(text);
  }
  return row;
}

std::string upperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

DriverFacts learnDriverFacts(SQLHDBC connection) {
  DriverFacts facts;
  facts.named = serverOfDbmsName(infoText(connection, SQL_DBMS_NAME));
  const std::string driver = platform::utf16ToUtf8(infoText(connection, SQL_DRIVER_NAME));
  // A driver whose library cannot be found keeps the wide calls, as before.
  facts.narrow = !driver.empty() && driverHasWideCalls(driver) == std::optional<bool>(false);
  facts.unicode = libraryStem(driver) == "psqlodbcw";
  return facts;
}

SessionModes learnSessionModes(Connection& connection, SqlServer server, const DriverFacts& driver) {
  SessionModes modes;
  switch (server) {
    case SqlServer::kMySql:
      if (auto row = firstRow(connection, "SELECT @@sql_mode, @@character_set_client", 2)) {
        modes.backslashEscapes = upperAscii((*row)[0]).find("NO_BACKSLASH_ESCAPES") == std::string::npos;
        modes.characterSet = (*row)[1];
      }
      break;
    case SqlServer::kPostgreSql:
      if (auto row = firstRow(connection,
                              "SELECT current_setting('standard_conforming_strings'), current_setting('TimeZone')", 2)) {
        // Off, the server reads backslash escapes in every literal.
        if ((*row)[0] == "on") modes.backslashEscapes = false;
        if ((*row)[0] == "off") modes.backslashEscapes = true;
        modes.timeZone = (*row)[1];
      }
      if (driver.unicode) modes.characterSet = "UTF-8";
      break;
    case SqlServer::kSqlite:
      // SQLite has no backslash escapes and keeps its texts in UTF-8.
      modes.backslashEscapes = false;
      modes.characterSet = "UTF-8";
      break;
    default:
      break;
  }
  return modes;
}

}  // namespace talvik
