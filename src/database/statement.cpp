// database/statement.cpp - one ODBC statement handle on a Connection.
#include "database/statement.h"

#include "database/connection.h"
#include "database/odbc_result.h"
#include "platform/utf.h"

namespace talvik {

Statement::Statement(Connection& connection, Use use) : connection_(connection), use_(use) {
  if (use_ == Use::kKept) return;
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

Statement::~Statement() {
  if (!keep_ || !handle_) return;
  // Closed here, so that the next firing finds no open cursor; a handle
  // that cannot even be closed is not kept.
  if (failed(SQLFreeStmt(handle_.get(), SQL_CLOSE))) return;
  kept_.handle = handle_.release();
  connection_.keepStatement(std::move(kept_));
}

bool Statement::ensureHandle() {
  if (handle_) return true;
  if (use_ != Use::kKept || keep_) return false;
  const SQLRETURN rc = handle_.allocate(connection_.getConnectionHandle());
  lastReturnCode_ = rc;
  if (failed(rc) || !handle_) {
    handle_.reset();
    diagnostic_.read(SQL_HANDLE_DBC, connection_.getConnectionHandle());
    keep_ = true;  // tried once: a statement has one allocation
    return false;
  }
  keep_ = true;
  kept_.generation = connection_.connectGeneration();
  return true;
}

SQLRETURN Statement::direct(std::u16string_view text) {
  if (connection_.narrowDriver()) {
    std::string utf8 = platform::utf16ToUtf8(text);
    return SQLExecDirect(handle_.get(), reinterpret_cast<SQLCHAR*>(utf8.data()), SQL_NTS);
  }
  SqlText sql(text);
  return SQLExecDirectW(handle_.get(), sql.get(), SQL_NTS);
}

SQLRETURN Statement::prepare(std::u16string_view text) {
  if (connection_.narrowDriver()) {
    std::string utf8 = platform::utf16ToUtf8(text);
    return SQLPrepare(handle_.get(), reinterpret_cast<SQLCHAR*>(utf8.data()), SQL_NTS);
  }
  SqlText sql(text);
  return SQLPrepareW(handle_.get(), sql.get(), SQL_NTS);
}

int32_t Statement::executeKept(const char16_t* text) {
  const std::u16string_view wanted(orEmpty(text));
  if (!handle_ && !keep_) {
    kept_ = connection_.takeStatement(wanted);
    keep_ = true;
    if (kept_.handle != SQL_NULL_HANDLE) {
      handle_.adopt(kept_.handle);
      kept_.handle = SQL_NULL_HANDLE;
    } else {
      const SQLRETURN rc = handle_.allocate(connection_.getConnectionHandle());
      lastReturnCode_ = rc;
      if (failed(rc) || !handle_) {
        handle_.reset();
        diagnostic_.read(SQL_HANDLE_DBC, connection_.getConnectionHandle());
        return kExecuteFailed;
      }
      kept_ = Connection::KeptStatement{SQL_NULL_HANDLE, u"", false, false, connection_.connectGeneration()};
    }
  }
  if (!handle_) return kExecuteFailed;

  bool ran = false;
  if (kept_.text == wanted && !kept_.unpreparable) {
    if (!kept_.prepared) {
      // The second time the text comes: prepared once, executed from now
      // on.  A text the driver or server cannot prepare runs directly, now
      // and from now on; a lost link fails as an execution would.
      if (check(prepare(wanted))) {
        kept_.prepared = true;
      } else if (failureResult() == kConnectionLost) {
        connection_.noteExecution(false);
        keep_ = false;
        return kConnectionLost;
      } else {
        kept_.unpreparable = true;
      }
    }
    if (kept_.prepared) {
      ran = checkExecution(SQLExecute(handle_.get()));
      if (!ran) {
        if (failureResult() == kConnectionLost) {
          connection_.noteExecution(false);
          keep_ = false;
          return kConnectionLost;
        }
        // A prepared statement may go stale (PostgreSQL refuses one whose
        // table changed its columns): the text runs directly instead, and
        // is prepared afresh the next time it comes.
        kept_.prepared = false;
        kept_.text.clear();
      }
    }
  } else if (kept_.text != wanted) {
    // A spare handle, or one that held another text: run directly.
    kept_.prepared = false;
    kept_.unpreparable = false;
  }
  if (!ran) kept_.text.assign(wanted);
  if (!ran && !checkExecution(direct(wanted))) {
    kept_.text.clear();
    kept_.prepared = false;
    const int32_t result = failureResult();
    connection_.noteExecution(false);
    if (result == kConnectionLost) keep_ = false;
    return result;
  }
  connection_.noteExecution(true);
  return kExecuteSucceeded;
}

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
  if (isLostLinkError(diagnostic_.nativeError(), diagnostic_.sqlState())) return kConnectionLost;
  if (use_ == Use::kKept && connection_.getConnectionHandle() != SQL_NULL_HANDLE) {
    // Some drivers report a link that broke under a prepared statement
    // with a state of their own (psqlODBC: "Error while preparing
    // parameters"), yet know it is gone: asked only after a failure, so a
    // driver that pings for the answer does so only then.  The answer does
    // not touch the stored diagnostic.
    SQLUINTEGER dead = SQL_CD_FALSE;
    if (succeeded(SQLGetConnectAttrW(connection_.getConnectionHandle(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
        dead == SQL_CD_TRUE) {
      return kConnectionLost;
    }
  }
  return kExecuteFailed;
}

int32_t Statement::execute(const char16_t* text) {
  if (use_ == Use::kKept) return executeKept(text);
  if (!handle_) {
    return kExecuteFailed;
  }
  // Executed directly: a prepare of the same text first would have the
  // driver send it to the server twice (MariaDB's and PostgreSQL's do).
  if (!checkExecution(direct(orEmpty(text)))) {
    return failureResult();
  }
  return kExecuteSucceeded;
}

int32_t Statement::executeAll(const std::vector<std::string>& texts) {
  if (texts.empty()) {
    return kExecuteSucceeded;
  }
  if (!ensureHandle()) {
    return kExecuteFailed;
  }
  // A kept handle that ran a batch holds no text worth keeping.
  kept_.text.clear();
  kept_.prepared = false;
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
  const SQLRETURN rc = SQLFetch(handle_.get());
  if (rc == SQL_NO_DATA) {
    // The end of the rows leaves no diagnostic record: the text is empty,
    // as reading one would leave it, without asking the driver on every
    // firing.
    lastReturnCode_ = rc;
    diagnostic_.clearText();
    return false;
  }
  return check(rc);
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
