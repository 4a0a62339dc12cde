// odbc_sources.cpp - data source lookup through the driver manager.
#include "odbc_sources.h"

#include <sql.h>
#include <sqlext.h>

#include <cctype>

namespace talvik::host {

namespace {

// Looks a data source up in the driver manager's lists, system first and user only if that finds
// nothing, and derives a database kind from the driver's description. One environment handle
// serves both walks, and its ODBC version is set before either starts. A driver "SQL Server Native
// Client" is capitalised, matches "SQL SERVER" and gives SqlServer.
std::string kindOfDriver(std::string driver) {
  for (char& c : driver) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string kind = "Generic";
  if (driver.find("MYSQL") != std::string::npos) kind = "MySql";
  if (driver.find("SQL SERVER") != std::string::npos) kind = "SqlServer";
  if (driver.find("ORACLE") != std::string::npos) kind = "Oracle";
  return kind;
}

// Walks one list of data sources; true with the driver when name is on it.
bool findIn(SQLHENV env, SQLUSMALLINT first, const std::string& name, std::string* driver) {
  SQLCHAR dsn[SQL_MAX_DSN_LENGTH + 1];
  SQLCHAR description[512];
  SQLSMALLINT dsnLength = 0;
  SQLSMALLINT descriptionLength = 0;
  SQLUSMALLINT direction = first;
  for (;;) {
    SQLRETURN rc = SQLDataSources(env, direction, dsn, sizeof(dsn), &dsnLength, description, sizeof(description),
                                  &descriptionLength);
    // The end of the list and a real error look the same to the caller: name not found.
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return false;
    if (name == reinterpret_cast<const char*>(dsn)) {
      *driver = reinterpret_cast<const char*>(description);
      return true;
    }
    // Continues in the list that first chose, so a system walk does not run on into user sources.
    direction = SQL_FETCH_NEXT;
  }
}

}  // namespace

const char* procedureKinds() { return "MySql, SqlServer or Oracle"; }

DataSourceInfo lookUpDataSource(const std::string& name) {
  DataSourceInfo info;
  info.kind = "Generic";
  // 29 characters still pass; 30 would leave no room for the terminator.
  info.tooLong = name.size() >= 30;
  SQLHENV env = SQL_NULL_HENV;
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return info;
  rc = SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
    std::string driver;
    if (findIn(env, SQL_FETCH_FIRST_SYSTEM, name, &driver)) {
      info.system = true;
      info.driver = driver;
      // The driver is reported even for a name that is too long; only the kind stays Generic.
      if (!info.tooLong) info.kind = kindOfDriver(driver);
    } else if (findIn(env, SQL_FETCH_FIRST_USER, name, &driver)) {
      info.user = true;
      info.driver = driver;
    }
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return info;
}

}  // namespace talvik::host
