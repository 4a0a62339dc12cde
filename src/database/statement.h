// database/statement.h - one ODBC statement handle on a Connection.
//
// Statements are short-lived: made on the stack for one statement or one
// batch, used and destroyed.  Two uses:
//   - kOwn (the default): a handle of its own, allocated at construction
//     with a scrollable cursor, so that fetchLast can reach the last row,
//     and freed at destruction;
//   - kKept (a firing's): a forward-only handle taken from the connection's
//     kept handles by execute and given back at destruction, so that a text
//     that comes again runs without being sent to the server to be prepared
//     each time: the first time directly, the second time prepared, from
//     then on only executed.  A reconnect drops the kept handles.  The rows
//     are read forward; fetchLast is refused by the driver.  The Connection must outlive the Statement and
// must not reconnect while it exists.  Like the Connection, a Statement
// writes no trace output and keeps the last return code, native error and
// diagnostic message instead.
//
// It keeps the contract of StatementOperations: every ODBC call it makes on
// its handle, the column reads and the catalog calls included, goes through
// one check that stores the call's return code and, on failure, reads that
// call's diagnostic, so the stored error is never left over from an earlier
// call.  Without a handle (the allocation failed) every operation fails
// without an ODBC call and the stored diagnostic stays that of the failed
// allocation: execute and the catalog calls with their usual failure, the
// column reads with SQL_INVALID_HANDLE.
#ifndef TALVIK_DATABASE_STATEMENT_H_
#define TALVIK_DATABASE_STATEMENT_H_

#include <sql.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database/connection.h"
#include "database/odbc_handle.h"
#include "database/statement_operations.h"

namespace talvik {

class Connection;

class Statement : public StatementOperations {
 public:
  enum class Use { kOwn, kKept };

  // kOwn allocates the statement handle on the connection's connection
  // handle.  When that fails the statement has no handle: every execute
  // fails.  kKept takes its handle at the first execute (or allocates one
  // for any other first operation), with the same failure.
  explicit Statement(Connection& connection, Use use = Use::kOwn);
  ~Statement() override;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Executes one wide text (null means empty), directly or, for a kept
  // handle that ran the same text before, prepared.  Result:
  // kExecuteSucceeded, kExecuteFailed, or kConnectionLost when the driver
  // says that the link to the server is gone.  An execution answered with
  // SQL_NO_DATA (a statement that ran and changed no row) succeeds; its
  // code stays the last one.
  int32_t execute(const char16_t* text) override;
  // Executes UTF-8 texts in order, without preparing, and stops at the
  // first failure (SQL_NO_DATA is none, as for execute).  An empty list
  // succeeds without any ODBC call.
  int32_t executeAll(const std::vector<std::string>& texts) override;

  // Result columns of the current result; 0 on failure.
  int32_t getColumnCount() override;
  // Rows affected (or, by driver, in the result); 0 on failure, negative when
  // the driver does not know.
  int64_t getRowCount() override;
  // true when a row was fetched.
  bool fetch() override;
  // true when the last row of the result was fetched (needs a scrollable
  // cursor: not on a kKept statement).
  bool fetchLast() override;

  const char16_t* getLastErrorText() const override { return diagnostic_.text(); }
  int32_t getLastNativeError() const override { return diagnostic_.nativeError(); }
  SQLRETURN getLastReturnCode() const override { return lastReturnCode_; }

  // SQLDescribeColW, SQLColAttributeW and SQLGetData on the current row.
  SQLRETURN describeColumn(SQLUSMALLINT column, SQLSMALLINT* sqlType, SQLULEN* columnSize, SQLSMALLINT* decimalDigits,
                           SQLSMALLINT* nullable) override;
  SQLRETURN columnAttribute(SQLUSMALLINT column, SQLUSMALLINT field, SQLLEN* value) override;
  SQLRETURN getData(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer, SQLLEN bufferLength,
                    SQLLEN* indicator) override;

  // The catalog: SQLColumnsW without catalog and schema, for the columns of
  // table whose names match column (both search patterns), as a result to
  // fetch.  true when the catalog answered.
  bool columns(std::u16string_view table, std::u16string_view column);
  // SQLBindCol of a result column to a buffer that each fetch fills.
  bool bindColumn(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer, SQLLEN bufferLength, SQLLEN* indicator);

  Connection& getConnection() const { return connection_; }
  // The handle itself, for callers that make an ODBC call of their own
  // (which then bypasses the stored diagnostic); null when the allocation
  // failed.
  SQLHSTMT getHandle() const { return handle_.get(); }

 private:
  // Allocates a handle of its own when none is held yet (kKept before its
  // first execute).  false when there is none.
  bool ensureHandle();
  // execute on a kept handle.
  int32_t executeKept(const char16_t* text);
  // SQLExecDirect or SQLPrepare of the text, wide or narrow.
  SQLRETURN direct(std::u16string_view text);
  SQLRETURN prepare(std::u16string_view text);
  // Keeps the return code, reads the diagnostic on failure, and answers
  // whether the call succeeded.
  bool check(SQLRETURN rc);
  // check for the execution of a statement, where SQL_NO_DATA is success.
  bool checkExecution(SQLRETURN rc);
  // A UTF-8 text through the 8-bit calls, for a driver without the wide
  // ones (Connection::narrowDriver), prepared first or not.
  int32_t executeNarrow(const std::string& utf8, bool prepare);
  // The result of a failed execution, by the native error just read.
  int32_t failureResult() const;

  Connection& connection_;
  const Use use_;
  OdbcStatementHandle handle_;
  // For kKept: what the handle last ran, given back with it.
  Connection::KeptStatement kept_;
  bool keep_ = false;  // whether to give the handle back
  SQLRETURN lastReturnCode_ = -1;
  OdbcDiagnostic diagnostic_;
};

}  // namespace talvik

#endif  // TALVIK_DATABASE_STATEMENT_H_
