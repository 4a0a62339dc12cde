// database/odbc_result.h - how the database layer reads ODBC return codes,
// and the result codes of executing statements.
//
// Only SQL_SUCCESS and SQL_SUCCESS_WITH_INFO count as success.  SQL_NO_DATA
// is a failure like any other code (a fetch past the last row must not look
// like a row read), with one exception the statement makes itself: an
// execution that answers SQL_NO_DATA ran and matched no row, which is work
// done (Statement::checkExecution).
#ifndef TALVIK_DATABASE_ODBC_RESULT_H_
#define TALVIK_DATABASE_ODBC_RESULT_H_

#include <sql.h>

#include <cstdint>
#include <string_view>

#include "platform/text.h"

namespace talvik {

constexpr bool succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }
constexpr bool failed(SQLRETURN rc) { return !succeeded(rc); }

// The empty text for a null text, so that callers can print or compare a
// text that may not have been set yet (a diagnostic, a setting).
using platform::orEmpty;

// Results of Statement::execute and Statement::executeAll.  A lost link is
// told apart from other failures so that the caller reconnects.
constexpr int32_t kExecuteSucceeded = 0;
constexpr int32_t kExecuteFailed = -1;
constexpr int32_t kConnectionLost = -30080;

// Native errors by which the drivers say that the link to the server is
// gone: MySQL/MariaDB "Lost connection" (2013), "server has gone away"
// (2006), "Server shutdown in progress" (1053) and "Connection was killed"
// (1927), a reset socket (10054), SQL Server's broken pipe (233) and
// Oracle's end-of-file on the communication channel (3135).
constexpr bool isLostLinkError(int32_t nativeError) {
  return nativeError == 2013 || nativeError == 2006 || nativeError == 1053 || nativeError == 1927 ||
         nativeError == 10054 || nativeError == 233 || nativeError == 3135;
}

// The same by the diagnostic as a whole: besides those native errors, any
// SQLSTATE of class 08 (connection exception), PostgreSQL's 57P01 and
// 57P02 (the server ended the session: shut down or crashed) and 57P03 (the
// server is starting up and takes no sessions yet).  psqlODBC
// reports a server that went away with the native error 35, which other
// drivers use for other things, and with 08S01 when the server was killed
// but 57P01 when it was shut down or restarted.
inline bool isLostLinkError(int32_t nativeError, std::u16string_view sqlState) {
  if (isLostLinkError(nativeError)) return true;
  if (sqlState.size() >= 2 && sqlState[0] == u'0' && sqlState[1] == u'8') return true;
  return sqlState == u"57P01" || sqlState == u"57P02" || sqlState == u"57P03";
}

}  // namespace talvik

#endif  // TALVIK_DATABASE_ODBC_RESULT_H_
