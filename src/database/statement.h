// database/statement.h - one ODBC statement handle on a Connection.
//
// Statements are short-lived: made on the stack for one statement or one
// batch, used and destroyed.  The Connection must outlive the Statement and
// must not reconnect while it exists.  Like the Connection, a Statement
// writes no trace output and keeps the last return code, native error and
// diagnostic message instead.
#ifndef TALVIK_DATABASE_STATEMENT_H_
#define TALVIK_DATABASE_STATEMENT_H_

#include <sql.h>

#include <cstdint>
#include <string>
#include <vector>

#include "database/odbc_handle.h"

namespace talvik {

class Connection;

class Statement {
 public:
  // Allocates the statement handle on the connection's connection handle.
  // When that fails the statement has no handle: every execute fails.
  explicit Statement(Connection& connection);
  virtual ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Prepares and executes one wide text (null means empty).  Result:
  // kExecuteSucceeded, kExecuteFailed, or kConnectionLost when the driver
  // says that the link to the server is gone.
  int32_t execute(const char16_t* text);
  // Executes UTF-8 texts in order, without preparing, and stops at the
  // first failure.  An empty list succeeds without any ODBC call.
  int32_t executeAll(const std::vector<std::string>& texts);

  // Result columns of the current result; 0 on failure.
  int32_t getColumnCount();
  // Rows affected (or, by driver, in the result); 0 on failure, negative when
  // the driver does not know.
  int64_t getRowCount();
  // true when a row was fetched.
  bool fetch();
  // true when the last row of the result was fetched (needs a scrollable
  // cursor).
  bool fetchLast();

  const char16_t* getLastErrorText() const { return diagnostic_.text(); }
  int32_t getLastNativeError() const { return diagnostic_.nativeError(); }
  SQLRETURN getLastReturnCode() const { return lastReturnCode_; }

  Connection& getConnection() const { return connection_; }
  // For reading columns (SQLDescribeColW, SQLGetData) after a fetch; null
  // when the allocation failed.
  SQLHSTMT getHandle() const { return handle_.get(); }

 private:
  // Keeps the return code, reads the diagnostic on failure, and answers
  // whether the call succeeded.
  bool check(SQLRETURN rc);
  // The result of a failed execution, by the native error just read.
  int32_t failureResult() const;

  Connection& connection_;
  OdbcStatementHandle handle_;
  SQLRETURN lastReturnCode_ = -1;
  OdbcDiagnostic diagnostic_;
};

}  // namespace talvik

#endif  // TALVIK_DATABASE_STATEMENT_H_
