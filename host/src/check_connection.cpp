// check_connection.cpp - preparing statements on a connection of the check's own.
#include "check_connection.h"

#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "prepare_text.h"

namespace talvik::host {

namespace {

// Long enough for a server that answers at all; one that does not is the
// plug-in's to report.
constexpr uintptr_t kLoginTimeoutSeconds = 5;

// ODBC declares its input texts as non-const. The pointer is valid only while the string lives
// unchanged, so the result is meant for use within a single call.
SQLCHAR* sqlText(const std::string& text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())); }

// std::tolower is undefined for negative values other than EOF, hence the cast to unsigned char
// first.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The first diagnostic record's message as one line.  psqlODBC adds its
// own remark after ";" and a line break ("No query has been executed with
// that handle"), which says nothing about the statement.
std::string diagnosticOf(SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  std::vector<SQLCHAR> message(2048);
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLGetDiagRec(type, handle, 1, state, &native, message.data(),
                               static_cast<SQLSMALLINT>(message.size()), &length);
  // A message longer than the buffer is cut and reported as SQL_SUCCESS_WITH_INFO, which counts as
  // success here, so the shortened text is still used.
  if (!SQL_SUCCEEDED(rc)) return "the driver gave no message";
  std::string text(reinterpret_cast<const char*>(message.data()));
  const size_t remark = text.find(";\n");
  if (remark != std::string::npos) text.erase(remark);
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == ';')) text.pop_back();
  return text;
}

// Selects which rule prepare applies before it sends a statement to the driver.
enum class Driver { Sqlite, MariaDb, PostgreSql, Other };

// Searches for a part of the name in lower case, so a prefix, suffix or different case does not
// matter: "libmaodbc.so" gives MariaDb.
Driver driverOf(const std::string& name) {
  const std::string n = lower(name);
  if (n.find("sqlite3odbc") != std::string::npos) return Driver::Sqlite;
  if (n.find("maodbc") != std::string::npos) return Driver::MariaDb;
  if (n.find("psqlodbc") != std::string::npos) return Driver::PostgreSql;
  return Driver::Other;
}

bool isOneOf(const std::string& word, std::initializer_list<const char*> words) {
  for (const char* w : words) {
    if (word == w) return true;
  }
  return false;
}

}  // namespace

// The connected flag is separate from dbc because the handle exists before SQLConnect and remains
// after a failed one, and only a connected handle may be disconnected.
struct CheckConnection::Handles {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  bool connected = false;
  std::string dataSource;
  std::string driverName;
  int driverVersion = 0;  // SQL_DRIVER_VER as major * 100 + minor: "13.02.0000" gives 1302
};

CheckConnection::CheckConnection() : handles_(std::make_unique<Handles>()) {}

// ODBC requires this order: disconnect, then free the connection, then the environment it was
// allocated from. The checks also cover an object whose open failed halfway or was never called.
CheckConnection::~CheckConnection() {
  if (handles_->connected) SQLDisconnect(handles_->dbc);
  if (handles_->dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, handles_->dbc);
  if (handles_->env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, handles_->env);
}

const std::string& CheckConnection::driverName() const { return handles_->driverName; }

// Returns an empty string on success and otherwise the reason. After a failure the handles
// obtained so far stay in the object, and the destructor frees them.
std::string CheckConnection::open(const std::string& dataSource, const std::string& user,
                                  const std::string& password) {
  Handles& h = *handles_;
  h.dataSource = dataSource;
  // The ODBC version has to be set on the environment before a connection handle can be allocated
  // from it, so the order of these three calls matters.
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h.env)) ||
      !SQL_SUCCEEDED(SQLSetEnvAttr(h.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
      !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, h.env, &h.dbc))) {
    return "the driver manager gave no connection handle";
  }
  // A login timeout takes effect only when set before SQLConnect.
  SQLSetConnectAttr(h.dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds), 0);
  SQLRETURN rc = SQLConnect(h.dbc, sqlText(dataSource), SQL_NTS, sqlText(user), SQL_NTS, sqlText(password), SQL_NTS);
  if (!SQL_SUCCEEDED(rc)) return diagnosticOf(SQL_HANDLE_DBC, h.dbc);
  h.connected = true;
  SQLCHAR text[256] = {};
  SQLSMALLINT length = 0;
  // A failure here does not fail open. The name stays empty, driverOf then yields Other, and
  // prepare declines every statement.
  if (SQL_SUCCEEDED(SQLGetInfo(h.dbc, SQL_DRIVER_NAME, text, sizeof(text), &length))) {
    h.driverName = reinterpret_cast<const char*>(text);
  }
  if (SQL_SUCCEEDED(SQLGetInfo(h.dbc, SQL_DRIVER_VER, text, sizeof(text), &length))) {
    const char* version = reinterpret_cast<const char*>(text);
    const char* dot = std::strchr(version, '.');
    // atoi stops at the first character that is not a digit. "09.03.0400" gives 9 * 100 + 3 = 903,
    // the form the limits in prepare are written in.
    h.driverVersion = std::atoi(version) * 100 + (dot != nullptr ? std::atoi(dot + 1) : 0);
  }
  return {};
}

std::string CheckConnection::run(const std::string& statement) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, handles_->dbc, &stmt))) return "no statement handle";
  SQLRETURN rc = SQLExecDirect(stmt, sqlText(statement), SQL_NTS);
  // SQL_NO_DATA is no error: an UPDATE or DELETE that matches no row returns it. The diagnostic
  // belongs to the statement handle, so it must be read before the handle is freed.
  std::string error = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA ? std::string() : diagnosticOf(SQL_HANDLE_STMT, stmt);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return error;
}

// Has the statement prepared and described without executing it. The switch first turns away what
// the driver could not check that way; those returns set only the message and leave the outcome at
// its initial value. Past the switch the outcome is Accepted or Refused, except when no statement
// handle can be had.
CheckConnection::Prepared CheckConnection::prepare(const std::string& text, size_t markers) {
  Prepared result;
  Handles& h = *handles_;
  bool parenthesised = false;
  const std::string keyword = leadingKeywordOf(text, &parenthesised);
  switch (driverOf(h.driverName)) {
    case Driver::Sqlite:
      // A parenthesised statement is turned away whatever its keyword.
      if (parenthesised || !isOneOf(keyword, {"SELECT", "WITH", "PRAGMA", "EXPLAIN"})) {
        result.message = "SQLite's driver prepares only a query (SELECT, WITH, PRAGMA, EXPLAIN); SQLite first compiles "
                         "this statement when it runs";
        return result;
      }
      break;
    case Driver::MariaDb:
      // All three conditions must hold to turn a statement away. An INSERT without markers stops
      // here, while the same INSERT with one marker goes on to SQLPrepare.
      if (markers == 0 && !parenthesised && !isOneOf(keyword, {"SELECT", "WITH", "EXPLAIN", "SHOW"})) {
        result.message = "MariaDB Connector/ODBC keeps a statement without parameters that returns no rows on the "
                         "client until it runs";
        return result;
      }
      break;
    case Driver::PostgreSql:
      if (h.driverVersion < 1300) {
        // The setting's default is 1 from version 9.3 on.
        char setting[16] = {};
        SQLGetPrivateProfileString(h.dataSource.c_str(), "UseServerSidePrepare", "", setting, sizeof(setting),
                                   "odbc.ini");
        const std::string value = setting;
        // An explicit "0" always declines; a missing entry declines only below 903. Version 902
        // without the entry stops here, 903 without it goes on, and "1" goes on for both.
        if (value == "0" || (value.empty() && h.driverVersion < 903)) {
          result.message = "psqlODBC before version 13 describes a statement by running it unless the data source "
                           "sets UseServerSidePrepare=1";
          return result;
        }
      }
      break;
    case Driver::Other:
      result.message = "the check does not know whether the driver " + h.driverName +
                       " prepares on the server, so it prepares nothing on it";
      return result;
  }

  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &stmt))) {
    result.message = "no statement handle";
    return result;
  }
  SQLRETURN rc = SQLPrepare(stmt, sqlText(text), SQL_NTS);
  SQLSMALLINT columns = 0;
  // A driver may put off reporting an error from SQLPrepare until the statement is described.
  // Asking for the column count brings it out here, so success needs both calls. A count of 0
  // means the statement returns no result set.
  if (SQL_SUCCEEDED(rc)) rc = SQLNumResultCols(stmt, &columns);
  if (SQL_SUCCEEDED(rc)) {
    result.outcome = Prepared::Outcome::Accepted;
    result.columns = columns;
  } else {
    result.outcome = Prepared::Outcome::Refused;
    // Has to come before the handle is closed and freed below, since its diagnostics go with it.
    result.message = diagnosticOf(SQL_HANDLE_STMT, stmt);
  }
  // psqlODBC keeps the description of a statement described before it ran
  // until the statement is closed; freeing the handle alone leaks it.
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return result;
}

}  // namespace talvik::host
