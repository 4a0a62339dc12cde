// database/column_source.cpp - what the driver behind a statement makes of
// the values it hands out.
#include "database/column_source.h"

#include <sqlext.h>
#include <sqlucode.h>

#include "database/connection.h"
#include "database/odbc_handle.h"
#include "database/statement.h"

namespace talvik {

// Turns what a connection learned about its driver and session into flags that tell a reader how
// to treat column values. The flags are a snapshot: a later connect or init statement can change
// the session's zone. A column's type name is instead asked of the driver on each call.
ColumnSource columnSourceOf(const StatementOperations& statement) {
  ColumnSource source;
  const auto* odbc = dynamic_cast<const Statement*>(&statement);
  if (odbc == nullptr) return source;
  const Connection& connection = odbc->getConnection();
  switch (connection.driverServer()) {
    case SqlServer::kSqlite:
      source.valuesCarryTheirType = true;
      break;
    case SqlServer::kPostgreSql:
      source.postgres = true;
      // The zone arrives as a temporary string that outlives this call, so passing it as a view is
      // sound; an empty zone matches no name and gives false.
      source.sessionInUtc = isUtcZoneName(connection.sessionTimeZone());
      break;
    default:
      break;
  }
  return source;
}

bool isUtcZoneName(std::string_view name) {
  // The names PostgreSQL shows for a session set to UTC, or to an offset of
  // zero by a POSIX-style name.
  static constexpr std::string_view kNames[] = {
      "UTC",     "Etc/UTC", "UCT",           "Etc/UCT",       "GMT",       "Etc/GMT", "GMT0",  "Etc/GMT0",
      "GMT+0",   "Etc/GMT+0", "GMT-0",       "Etc/GMT-0",     "Greenwich", "Etc/Greenwich", "Universal",
      "Etc/Universal", "Zulu", "Etc/Zulu",
  };
  for (std::string_view known : kNames) {
    // Equal lengths let one index serve both texts below.
    if (known.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      // Folds ASCII letters only, independent of locale: "Utc" and "UTC" both become "utc".
      auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
      same = lower(known[i]) == lower(name[i]);
    }
    if (same) return true;
  }
  return false;
}

SQLRETURN columnTypeName(StatementOperations& statement, SQLUSMALLINT column, std::u16string* name) {
  // Cleared before any return, so a failed call leaves no earlier column's name behind.
  name->clear();
  auto* odbc = dynamic_cast<Statement*>(&statement);
  if (odbc == nullptr) return SQL_SUCCESS;
  if (odbc->getHandle() == SQL_NULL_HSTMT) return SQL_INVALID_HANDLE;
  SQLWCHAR buffer[128] = {};
  SQLSMALLINT length = 0;
  // The buffer size is passed in bytes, not characters.
  const SQLRETURN rc = SQLColAttributeW(odbc->getHandle(), column, SQL_DESC_TYPE_NAME, buffer, sizeof buffer, &length,
                                        nullptr);
  if (SQL_SUCCEEDED(rc)) *name = fromSqlChars(buffer, sizeof buffer / sizeof buffer[0]);
  return rc;
}

}  // namespace talvik
