// check_connection.cpp - statements compiled on a connection of the check's own.
#include "check_connection.h"

#include <odbcinst.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "database/odbc_handle.h"
#include "host_text.h"

namespace talvik::host {

namespace {

// Long enough for a server that answers at all; one that does not is the
// plug-in's to report.
constexpr uintptr_t kLoginTimeoutSeconds = 5;

// The name the server's own PREPARE gives the statement, and the user
// variable its text goes through.
constexpr const char16_t* kSetText = u"SET @talvik_check_text = ?";
constexpr const char16_t* kServerPrepare = u"PREPARE talvik_check FROM @talvik_check_text";
constexpr const char16_t* kServerDeallocate = u"DEALLOCATE PREPARE talvik_check";

bool ok(SQLRETURN rc) { return SQL_SUCCEEDED(rc); }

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
  OdbcDiagnostic diagnostic;
  diagnostic.read(type, handle);
  if (diagnostic.text() == nullptr || *diagnostic.text() == u'\0') return "the driver gave no message";
  std::string text = toUtf8(diagnostic.text());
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

std::string infoText(SQLHDBC dbc, SQLUSMALLINT what) {
  SQLWCHAR text[256] = {};
  SQLSMALLINT bytes = 0;
  if (!ok(SQLGetInfoW(dbc, what, text, sizeof(text), &bytes))) return {};
  return toUtf8(fromSqlChars(text, sizeof(text) / sizeof(text[0])));
}

}  // namespace

struct CheckConnection::Handles {
  OdbcEnvironmentHandle env;
  OdbcConnectionHandle dbc;
  std::string dataSource;
  std::string driverName;
  std::string dbmsName;
  int driverVersion = 0;  // SQL_DRIVER_VER as major * 100 + minor: "13.02.0000" gives 1302

  // A statement handle on the connection, or why there is none.
  bool statement(OdbcStatementHandle& stmt, std::string* why) {
    if (!ok(stmt.allocate(dbc.get()))) {
      *why = "the driver gave no statement handle: " + diagnosticOf(SQL_HANDLE_DBC, dbc.get());
      return false;
    }
    return true;
  }
  // Runs a statement on its own handle; "" or the driver's message.
  std::string execute(std::u16string_view text) {
    OdbcStatementHandle stmt;
    std::string why;
    if (!statement(stmt, &why)) return why;
    SqlText sql(text);
    const SQLRETURN rc = SQLExecDirectW(stmt.get(), sql.get(), SQL_NTS);
    return ok(rc) || rc == SQL_NO_DATA ? std::string() : diagnosticOf(SQL_HANDLE_STMT, stmt.get());
  }
};

CheckConnection::CheckConnection() : handles_(std::make_unique<Handles>()) {}

// The handles free themselves: connection (disconnected first), then
// environment, in the reverse order of the members.
CheckConnection::~CheckConnection() {
  handles_->dbc.reset();
  handles_->env.reset();
}

const std::string& CheckConnection::driverName() const { return handles_->driverName; }
const std::string& CheckConnection::dbmsName() const { return handles_->dbmsName; }

std::string CheckConnection::open(const std::string& dataSource, const std::string& user,
                                  const std::string& password) {
  Handles& h = *handles_;
  h.dataSource = dataSource;
  if (!ok(h.env.allocate(SQL_NULL_HANDLE))) return "the driver manager gave no environment handle";
  if (!ok(setOdbcVersion3(h.env))) return "the driver manager refused ODBC 3: " + diagnosticOf(SQL_HANDLE_ENV, h.env.get());
  if (!ok(h.dbc.allocate(h.env.get()))) {
    return "the driver manager gave no connection handle: " + diagnosticOf(SQL_HANDLE_ENV, h.env.get());
  }
  // The driver manager keeps the attribute until the connect, so a refusal
  // here is its own.
  if (!ok(SQLSetConnectAttrW(h.dbc.get(), SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds),
                             0))) {
    return "the driver manager refused the login time-out: " + diagnosticOf(SQL_HANDLE_DBC, h.dbc.get());
  }
  const std::u16string dsn = toUtf16(dataSource);
  const std::u16string uid = toUtf16(user);
  const std::u16string pwd = toUtf16(password);
  if (!ok(h.dbc.connect(dsn.c_str(), uid.c_str(), pwd.c_str()))) return diagnosticOf(SQL_HANDLE_DBC, h.dbc.get());
  h.driverName = infoText(h.dbc.get(), SQL_DRIVER_NAME);
  h.dbmsName = infoText(h.dbc.get(), SQL_DBMS_NAME);
  const std::string version = infoText(h.dbc.get(), SQL_DRIVER_VER);
  const size_t dot = version.find('.');
  h.driverVersion = std::atoi(version.c_str()) * 100 + (dot != std::string::npos ? std::atoi(version.c_str() + dot + 1) : 0);
  return {};
}

std::string CheckConnection::run(const std::string& statement) { return handles_->execute(toUtf16(statement)); }

CheckConnection::Prepared CheckConnection::prepare(const std::string& text, const Shape& shape) {
  const size_t markers = shape.markers;
  const std::string& keyword = shape.keyword;
  const bool parenthesised = shape.parenthesised;
  Prepared result;
  Handles& h = *handles_;
  std::u16string statement = toUtf16(text);
  bool explained = false;
  switch (driverOf(h.driverName)) {
    case Driver::Sqlite:
      if (parenthesised || !isOneOf(keyword, {"SELECT", "WITH", "PRAGMA", "EXPLAIN"})) {
        if (shape.severalStatements) {
          result.message = "SQLite compiles a statement that is not a query first when it runs, and its EXPLAIN, "
                           "which compiles one without running it, takes one statement, not several";
          return result;
        }
        // Compiled in full, listed instead of run.
        statement = u"EXPLAIN " + statement;
        explained = true;
      }
      break;
    case Driver::MariaDb:
      if (markers == 0 && !parenthesised && !isOneOf(keyword, {"SELECT", "WITH", "EXPLAIN", "SHOW"})) {
        if (shape.severalStatements) {
          result.message = "MariaDB Connector/ODBC keeps a statement without parameters that returns no rows on the "
                           "client until it runs, and the server's PREPARE takes one statement, not several (a later "
                           "one may need the earlier ones to have run)";
          return result;
        }
        // The server's own PREPARE; no result columns to learn.
        std::string error;
        {
          OdbcStatementHandle set;
          if (!h.statement(set, &error)) {
            result.outcome = Prepared::Outcome::Refused;
            result.message = error;
            return result;
          }
          SqlText sql(kSetText);
          std::vector<SQLWCHAR> value(statement.begin(), statement.end());
          value.push_back(0);
          SQLLEN length = SQL_NTS;
          const SQLULEN size = statement.empty() ? 1 : statement.size();
          SQLRETURN rc = SQLBindParameter(set.get(), 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WLONGVARCHAR, size, 0,
                                          value.data(), 0, &length);
          if (ok(rc)) rc = SQLExecDirectW(set.get(), sql.get(), SQL_NTS);
          if (!ok(rc)) {
            result.message = "the check could not hand the statement to the server's PREPARE: " +
                             diagnosticOf(SQL_HANDLE_STMT, set.get());
            return result;
          }
        }
        error = h.execute(kServerPrepare);
        if (!error.empty()) {
          result.outcome = Prepared::Outcome::Refused;
          result.message = error;
          return result;
        }
        // A statement left allocated is replaced by the next PREPARE of
        // the same name, so a failed DEALLOCATE costs nothing.
        const std::string kept = h.execute(kServerDeallocate);
        (void)kept;
        result.outcome = Prepared::Outcome::Accepted;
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
        if (value == "0" || (value.empty() && h.driverVersion < 903)) {
          result.message = "psqlODBC before version 13 describes a statement by running it unless the data source "
                           "sets UseServerSidePrepare=1";
          return result;
        }
      }
      break;
    case Driver::Other:
      result.message = "the check does not know whether the driver " + h.driverName +
                       " compiles a statement without running it, so it prepares nothing on it";
      return result;
  }

  OdbcStatementHandle stmt;
  if (!h.statement(stmt, &result.message)) {
    result.outcome = Prepared::Outcome::Refused;
    return result;
  }
  SqlText sql(statement);
  SQLRETURN rc = SQLPrepareW(stmt.get(), sql.get(), SQL_NTS);
  SQLSMALLINT columns = 0;
  if (ok(rc)) rc = SQLNumResultCols(stmt.get(), &columns);
  if (!ok(rc)) {
    result.outcome = Prepared::Outcome::Refused;
    result.message = diagnosticOf(SQL_HANDLE_STMT, stmt.get());
  } else {
    result.outcome = Prepared::Outcome::Accepted;
    // The EXPLAIN's own columns are not the statement's.
    if (!explained) {
      for (SQLSMALLINT i = 1; i <= columns; ++i) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT nameLength = 0;
        Column column;
        SQLULEN size = 0;
        SQLSMALLINT nullable = 0;
        if (ok(SQLDescribeColW(stmt.get(), static_cast<SQLUSMALLINT>(i), name, 256, &nameLength, &column.type, &size,
                               &column.digits, &nullable))) {
          column.name = toUtf8(fromSqlChars(name, 256));
          column.size = static_cast<size_t>(size);
          if (driverOf(h.driverName) == Driver::Sqlite && !column.name.starts_with("'")) {
            // SQLite's driver describes every column that is not a table's
            // as text, a count as well as a literal's; its value's type is
            // first known when it runs.  A column named by a literal ('12
            // kg') is the literal's.
            SQLWCHAR table[256] = {};
            SQLSMALLINT tableLength = 0;
            if (!ok(SQLColAttributeW(stmt.get(), static_cast<SQLUSMALLINT>(i), SQL_DESC_TABLE_NAME, table,
                                     sizeof(table), &tableLength, nullptr)) ||
                fromSqlChars(table, 256).empty()) {
              column.type = SQL_UNKNOWN_TYPE;
            }
          }
        } else {
          column.type = SQL_UNKNOWN_TYPE;
        }
        result.columns.push_back(column);
      }
    }
  }
  // psqlODBC keeps the description of a statement described before it ran
  // until the statement is closed; freeing the handle alone leaks it.
  SQLFreeStmt(stmt.get(), SQL_CLOSE);
  return result;
}

std::optional<bool> CheckConnection::routineExists(const std::string& name, std::string* why) {
  Handles& h = *handles_;
  const size_t dot = name.rfind('.');
  const std::u16string routine = toUtf16(dot == std::string::npos ? name : name.substr(dot + 1));
  const std::u16string prefix = toUtf16(dot == std::string::npos ? std::string() : name.substr(0, dot));
  // MySQL's databases are the catalogs of ODBC; PostgreSQL's schemas are
  // its schemas.
  const bool prefixIsCatalog = driverOf(h.driverName) == Driver::MariaDb;
  OdbcStatementHandle stmt;
  if (!h.statement(stmt, why)) return std::nullopt;
  SqlText pattern(routine);
  SqlText owner(prefix);
  SQLRETURN rc = SQLProceduresW(stmt.get(), prefix.empty() || !prefixIsCatalog ? nullptr : owner.get(),
                                prefix.empty() || !prefixIsCatalog ? 0 : SQL_NTS,
                                prefix.empty() || prefixIsCatalog ? nullptr : owner.get(),
                                prefix.empty() || prefixIsCatalog ? 0 : SQL_NTS, pattern.get(), SQL_NTS);
  if (!ok(rc)) {
    *why = diagnosticOf(SQL_HANDLE_STMT, stmt.get());
    return std::nullopt;
  }
  // The name is a pattern ("_" matches any character): the rows are held
  // against it exactly, in any letter case, as the servers compare names.
  bool found = false;
  while (!found && ok(rc = SQLFetch(stmt.get()))) {
    SQLWCHAR listed[256] = {};
    SQLLEN length = 0;
    if (ok(SQLGetData(stmt.get(), 3, SQL_C_WCHAR, listed, sizeof(listed), &length))) {
      std::string text = lower(toUtf8(fromSqlChars(listed, 256)));
      // SQL Server's drivers add ";1" to a procedure's name.
      const size_t number = text.find(';');
      if (number != std::string::npos) text.erase(number);
      found = text == lower(toUtf8(routine));
    }
  }
  if (!found && rc != SQL_NO_DATA) {
    *why = diagnosticOf(SQL_HANDLE_STMT, stmt.get());
    return std::nullopt;
  }
  return found;
}

}  // namespace talvik::host
