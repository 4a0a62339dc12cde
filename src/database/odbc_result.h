// database/odbc_result.h - how the database layer reads ODBC return codes,
// and the result codes of executing statements.
//
// Only SQL_SUCCESS and SQL_SUCCESS_WITH_INFO count as success.  SQL_NO_DATA
// is a failure like any other code: an UPDATE that matches no row, or a fetch
// past the last row, must not look like work done.
#ifndef TALVIK_DATABASE_ODBC_RESULT_H_
#define TALVIK_DATABASE_ODBC_RESULT_H_

#include <sql.h>

#include <cstdint>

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
// gone: MySQL/MariaDB "Lost connection" (2013) and "server has gone away"
// (2006), a reset socket (10054), SQL Server's broken pipe (233) and Oracle's
// end-of-file on the communication channel (3135).
constexpr bool isLostLinkError(int32_t nativeError) {
  return nativeError == 2013 || nativeError == 2006 || nativeError == 10054 || nativeError == 233 ||
         nativeError == 3135;
}

}  // namespace talvik

#endif  // TALVIK_DATABASE_ODBC_RESULT_H_
