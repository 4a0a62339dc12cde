// database/statement.cpp - one ODBC statement handle on a Connection.
#include "database/statement.h"

#include "database/connection.h"
#include "database/odbc_result.h"
#include "platform/utf.h"

namespace talvik {

Statement::Statement(Connection& connection) : connection_(connection) {
  SQLRETURN rc = handle_.allocate(connection_.getConnectionHandle());
  if (failed(rc) || !handle_) {
    handle_.reset();
    // The connection handle was the input of the failed allocation.
    diagnostic_.read(SQL_HANDLE_DBC, connection_.getConnectionHandle());
  } else {
    // A scrollable cursor, so that fetchLast can reach the last row.  A
    // driver that offers less downgrades the cursor and says so with
    // SQL_SUCCESS_WITH_INFO; one that refuses still executes forward-only,
    // so neither answer stops the statement.
    SQLSetStmtAttrW(handle_.get(), SQL_ATTR_CONCURRENCY,
                    reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(SQL_CONCUR_ROWVER)), 0);
    SQLSetStmtAttrW(handle_.get(), SQL_ATTR_CURSOR_TYPE,
                    reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(SQL_CURSOR_KEYSET_DRIVEN)), 0);
  }
  lastReturnCode_ = rc;
}

Statement::~Statement() = default;

bool Statement::check(SQLRETURN rc) {
  lastReturnCode_ = rc;
  if (failed(rc)) {
    diagnostic_.read(SQL_HANDLE_STMT, handle_.get());
    return false;
  }
  return true;
}

// ODBC answers SQL_NO_DATA for a searched UPDATE or DELETE that ran and
// matched no row (PostgreSQL's driver does; MariaDB's answers SQL_SUCCESS):
// the statement did its work, so it is no failure, and no diagnostic is
// read for it.
bool Statement::checkExecution(SQLRETURN rc) {
  if (rc == SQL_NO_DATA) {
    lastReturnCode_ = rc;
    return true;
  }
  return check(rc);
}

int32_t Statement::failureResult() const {
  return isLostLinkError(diagnostic_.nativeError(), diagnostic_.sqlState()) ? kConnectionLost : kExecuteFailed;
}

int32_t Statement::execute(const char16_t* text) {
  if (!handle_) {
    return kExecuteFailed;
  }
  if (connection_.narrowDriver()) {
    return executeNarrow(platform::utf16ToUtf8(text != nullptr ? text : u""), true);
  }
  SqlText sql(text);
  // A driver that prepares on the server (MariaDB does) meets a dead link
  // already here, so a failed prepare gets the same lost-link test as a
  // failed execution; otherwise a lost link would pass for a bad statement
  // and never be reconnected.
  if (!check(SQLPrepareW(handle_.get(), sql.get(), SQL_NTS))) {
    return failureResult();
  }
  if (!checkExecution(SQLExecDirectW(handle_.get(), sql.get(), SQL_NTS))) {
    return failureResult();
  }
  return kExecuteSucceeded;
}

int32_t Statement::executeAll(const std::vector<std::string>& texts) {
  if (texts.empty()) {
    return kExecuteSucceeded;
  }
  if (!handle_) {
    return kExecuteFailed;
  }
  // Closing a statement that has no open cursor is no error; the answer
  // does not decide anything.
  SQLFreeStmt(handle_.get(), SQL_CLOSE);
  for (const std::string& text : texts) {
    if (connection_.narrowDriver()) {
      if (const int32_t result = executeNarrow(text, false); result != kExecuteSucceeded) return result;
      continue;
    }
    // The texts are UTF-8: decoded, not widened byte by byte, so that
    // non-ASCII characters reach the database intact.
    SqlText sql(platform::utf8ToUtf16(text));
    if (!checkExecution(SQLExecDirectW(handle_.get(), sql.get(), SQL_NTS))) {
      return failureResult();
    }
  }
  return kExecuteSucceeded;
}

int32_t Statement::executeNarrow(const std::string& utf8, bool prepare) {
  // The driver takes the bytes as they are: the driver manager converts
  // nothing on the 8-bit calls.
  auto* sql = reinterpret_cast<SQLCHAR*>(const_cast<char*>(utf8.c_str()));
  if (prepare && !check(SQLPrepare(handle_.get(), sql, SQL_NTS))) {
    return failureResult();
  }
  if (!checkExecution(SQLExecDirect(handle_.get(), sql, SQL_NTS))) {
    return failureResult();
  }
  return kExecuteSucceeded;
}

int32_t Statement::getColumnCount() {
  if (!handle_) {
    return 0;
  }
  SQLSMALLINT count = 0;
  if (!check(SQLNumResultCols(handle_.get(), &count))) {
    return 0;
  }
  return count;
}

int64_t Statement::getRowCount() {
  if (!handle_) {
    return 0;
  }
  SQLLEN count = 0;
  if (!check(SQLRowCount(handle_.get(), &count))) {
    return 0;
  }
  return count;
}

bool Statement::fetch() {
  if (!handle_) {
    return succeeded(lastReturnCode_);
  }
  return check(SQLFetch(handle_.get()));
}

bool Statement::fetchLast() {
  if (!handle_) {
    return succeeded(lastReturnCode_);
  }
  return check(SQLFetchScroll(handle_.get(), SQL_FETCH_LAST, 0));
}

SQLRETURN Statement::describeColumn(SQLUSMALLINT column, SQLSMALLINT* sqlType, SQLULEN* columnSize,
                                    SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) {
  if (!handle_) {
    return SQL_INVALID_HANDLE;
  }
  // Every answer goes to a local first: not every driver takes a null
  // pointer for an answer it is not asked for.
  SQLSMALLINT nameLength = 0;
  SQLSMALLINT type = 0;
  SQLULEN size = 0;
  SQLSMALLINT decimals = 0;
  SQLSMALLINT nulls = 0;
  const SQLRETURN rc = SQLDescribeColW(handle_.get(), column, nullptr, 0, &nameLength, &type, &size, &decimals, &nulls);
  if (check(rc)) {
    if (sqlType != nullptr) *sqlType = type;
    if (columnSize != nullptr) *columnSize = size;
    if (decimalDigits != nullptr) *decimalDigits = decimals;
    if (nullable != nullptr) *nullable = nulls;
  }
  return rc;
}

SQLRETURN Statement::columnAttribute(SQLUSMALLINT column, SQLUSMALLINT field, SQLLEN* value) {
  if (!handle_) {
    return SQL_INVALID_HANDLE;
  }
  SQLLEN answer = 0;
  const SQLRETURN rc = SQLColAttributeW(handle_.get(), column, field, nullptr, 0, nullptr, &answer);
  if (check(rc) && value != nullptr) *value = answer;
  return rc;
}

SQLRETURN Statement::getData(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer, SQLLEN bufferLength,
                             SQLLEN* indicator) {
  if (!handle_) {
    return SQL_INVALID_HANDLE;
  }
  const SQLRETURN rc = SQLGetData(handle_.get(), column, cType, buffer, bufferLength, indicator);
  check(rc);
  return rc;
}

bool Statement::columns(std::u16string_view table, std::u16string_view column) {
  if (!handle_) {
    return false;
  }
  if (connection_.narrowDriver()) {
    std::string tableName = platform::utf16ToUtf8(table);
    std::string columnName = platform::utf16ToUtf8(column);
    return check(SQLColumns(handle_.get(), nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(tableName.data()),
                            SQL_NTS, reinterpret_cast<SQLCHAR*>(columnName.data()), SQL_NTS));
  }
  SqlText tableName(table);
  SqlText columnName(column);
  return check(SQLColumnsW(handle_.get(), nullptr, 0, nullptr, 0, tableName.get(), SQL_NTS, columnName.get(), SQL_NTS));
}

bool Statement::bindColumn(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer, SQLLEN bufferLength,
                           SQLLEN* indicator) {
  if (!handle_) {
    return false;
  }
  return check(SQLBindCol(handle_.get(), column, cType, buffer, bufferLength, indicator));
}

}  // namespace talvik
