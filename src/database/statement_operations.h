// database/statement_operations.h - what the execution of an action and the
// column extraction do with a statement: run it, move through its result and
// read the columns of the current row.
//
// Contract, kept by Statement and by anything that stands in for it:
//   - No operation throws or writes trace output.  Each keeps its ODBC
//     return code as the last one (getLastReturnCode) and, when the call
//     failed, the native error and message of its diagnostic record, so that
//     after a failed call the stored diagnostic is that call's own and the
//     caller can put it into its trace line.  A call that succeeds leaves the
//     native error and message of the last failure as they were.
//   - Only SQL_SUCCESS and SQL_SUCCESS_WITH_INFO count as success
//     (database/odbc_result.h); SQL_NO_DATA is a failure like any other,
//     with one exception: execute and executeAll take SQL_NO_DATA from the
//     execution itself for success, since ODBC answers so for an UPDATE or
//     DELETE that ran and matched no row (and some drivers do, others
//     answer SQL_SUCCESS for the same statement).
//   - The column reads are the ODBC calls of the same names, one call each,
//     with the column numbered from 1: describeColumn is SQLDescribeColW
//     without the column name, columnAttribute is SQLColAttributeW of a
//     numeric field, getData is SQLGetData.  Repeated getData
//     calls on one column deliver a long value piece by piece, as SQLGetData
//     does; getText below reads a text whole that way.
#ifndef TALVIK_DATABASE_STATEMENT_OPERATIONS_H_
#define TALVIK_DATABASE_STATEMENT_OPERATIONS_H_

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace talvik {

// The outcome of reading one column of the current row.
enum class ColumnRead { kValue, kNull, kFailed };

class StatementOperations {
 public:
  virtual ~StatementOperations() = default;

  // Prepares and executes one wide text (null means empty): kExecuteSucceeded,
  // kExecuteFailed, or kConnectionLost when the driver says that the link to
  // the server is gone.
  virtual int32_t execute(const char16_t* text) = 0;
  // Executes UTF-8 texts in order, without preparing, and stops at the first
  // failure.  An empty list succeeds without any ODBC call.
  virtual int32_t executeAll(const std::vector<std::string>& texts) = 0;

  // Result columns of the current result; 0 on failure.
  virtual int32_t getColumnCount() = 0;
  // Rows affected (or, by driver, in the result); 0 on failure, negative when
  // the driver does not know.
  virtual int64_t getRowCount() = 0;
  // true when a row was fetched.
  virtual bool fetch() = 0;
  // true when the last row of the result was fetched.
  virtual bool fetchLast() = 0;

  // The message of the last diagnostic record read; null until the first
  // failure.
  virtual const char16_t* getLastErrorText() const = 0;
  virtual int32_t getLastNativeError() const = 0;
  virtual SQLRETURN getLastReturnCode() const = 0;

  // SQLDescribeColW of a result column, its name not asked for.  Each out
  // pointer may be null when its answer is not wanted.
  virtual SQLRETURN describeColumn(SQLUSMALLINT column, SQLSMALLINT* sqlType, SQLULEN* columnSize,
                                   SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) = 0;
  // SQLColAttributeW of a field with a numeric answer (SQL_DESC_UNSIGNED,
  // say) of a result column into *value.
  virtual SQLRETURN columnAttribute(SQLUSMALLINT column, SQLUSMALLINT field, SQLLEN* value) = 0;
  // SQLGetData of a column of the current row into buffer (bufferLength
  // bytes); the length or SQL_NULL_DATA in *indicator.
  virtual SQLRETURN getData(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer, SQLLEN bufferLength,
                            SQLLEN* indicator) = 0;

  // The text of a column, whole, by repeated getData calls: as UTF-8 bytes
  // (SQL_C_CHAR) or as UTF-16 (SQL_C_WCHAR).  The declared size of the
  // column plays no part (drivers declare long types at gigabytes, or at 0);
  // a value longer than maxBytes fails.  *rc receives the code to report for
  // a failure: that of the failing call, or SQL_ERROR for a value past
  // maxBytes.  The text is set only with kValue.
  ColumnRead getText(SQLUSMALLINT column, size_t maxBytes, std::string* utf8, SQLRETURN* rc);
  ColumnRead getText(SQLUSMALLINT column, size_t maxBytes, std::u16string* utf16, SQLRETURN* rc);
};

}  // namespace talvik

#endif  // TALVIK_DATABASE_STATEMENT_OPERATIONS_H_
