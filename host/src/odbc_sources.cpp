// odbc_sources.cpp - data source lookup through the driver manager.
#include "odbc_sources.h"

#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <cctype>
#include <cstdlib>

#include "database/odbc_handle.h"

namespace talvik::host {

namespace {

// Finds a named data source in the driver manager's lists, reads its driver and derives from it
// the database kind and the driver time-outs left unset. lookUpDataSource walks the system list
// before the user list, so a name on both counts as a system one. Its result feeds
// missingDriverTimeouts, which needs the driver name as a section of odbcinst.ini. odbcFiles
// stands apart and works from environment variables alone. A failed lookup comes back as a Generic
// entry with neither flag set.
std::string kindOfDriver(std::string driver) {
  for (char& c : driver) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string kind = "Generic";
  // There is no else between the tests, so each may overwrite the last. "MySQL ODBC 8.0" becomes
  // "MYSQL ODBC 8.0" and gives MySql; "MariaDB Unicode" matches nothing and stays Generic.
  if (driver.find("MYSQL") != std::string::npos) kind = "MySql";
  if (driver.find("SQL SERVER") != std::string::npos) kind = "SqlServer";
  if (driver.find("ORACLE") != std::string::npos) kind = "Oracle";
  return kind;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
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
    // The end of the list and a driver manager error both end here, so the caller sees either as
    // "not on this list".
    if (!SQL_SUCCEEDED(rc)) return false;
    if (name == reinterpret_cast<const char*>(dsn)) {
      *driver = reinterpret_cast<const char*>(description);
      return true;
    }
    // Only the first call may carry the caller's direction: repeating it would return the first
    // entry again, while SQL_FETCH_NEXT goes on within the list that call chose.
    direction = SQL_FETCH_NEXT;
  }
}

std::string setting(const std::string& section, const char* key, const char* file) {
  char value[1024] = {};
  // With "" as the default, an absent key and an empty one give the same result.
  SQLGetPrivateProfileString(section.c_str(), key, "", value, sizeof(value), file);
  return value;
}

}  // namespace

const char* procedureKinds() { return "MySql, SqlServer or Oracle"; }

DataSourceInfo lookUpDataSource(const std::string& name) {
  DataSourceInfo info;
  info.kind = "Generic";
  // Set before the environment is opened, so it holds even when the lookup fails: 29 characters
  // pass, 30 do not.
  info.tooLong = name.size() >= 30;
  OdbcEnvironmentHandle env;
  // The ODBC version must be set on the environment before SQLDataSources is called on it.
  if (!SQL_SUCCEEDED(env.allocate(SQL_NULL_HANDLE)) || !SQL_SUCCEEDED(setOdbcVersion3(env))) return info;
  std::string driver;
  if (findIn(env.get(), SQL_FETCH_FIRST_SYSTEM, name, &driver)) {
    info.system = true;
    info.driver = driver;
    if (!info.tooLong) info.kind = kindOfDriver(driver);
  } else if (findIn(env.get(), SQL_FETCH_FIRST_USER, name, &driver)) {
    info.user = true;
    info.driver = driver;
  }
  return info;
}

OdbcFiles odbcFiles() {
  // unixODBC's rules: ODBCSYSINI names the directory of the system files
  // (Debian's driver manager is built with /etc), ODBCINI the user's file,
  // else ~/.odbc.ini.
  OdbcFiles files;
  const char* systemDir = std::getenv("ODBCSYSINI");
  files.system = std::string(systemDir != nullptr && *systemDir != '\0' ? systemDir : "/etc") + "/odbc.ini";
  const char* userFile = std::getenv("ODBCINI");
  const char* home = std::getenv("HOME");
  files.user = userFile != nullptr && *userFile != '\0' ? userFile
               : home != nullptr                        ? std::string(home) + "/.odbc.ini"
                                                        : "~/.odbc.ini";
  return files;
}

MissingTimeouts missingDriverTimeouts(const std::string& dataSource, const DataSourceInfo& info) {
  MissingTimeouts missing;
  if (!info.system && !info.user) return missing;
  // The driver's name is the section and its "Driver" entry the library file; lower case makes the
  // searches below ignore the file name's case.
  const std::string library = lower(setting(info.driver, "Driver", "odbcinst.ini"));
  if (library.find("maodbc") != std::string::npos) {
    missing.driver = "MariaDB Connector/ODBC";
    for (const char* key : {"CONN_TIMEOUT", "READ_TIMEOUT", "WRITE_TIMEOUT"}) {
      if (setting(dataSource, key, "odbc.ini").empty()) missing.settings.emplace_back(key);
    }
  } else if (library.find("psqlodbc") != std::string::npos) {
    missing.driver = "psqlODBC";
    const std::string options = setting(dataSource, "pqopt", "odbc.ini");
    for (const char* key : {"keepalives_idle", "keepalives_interval", "keepalives_count", "tcp_user_timeout"}) {
      // The "=" ties the match to an assignment: "keepalives_idle=30 keepalives_count=3" leaves
      // keepalives_interval and tcp_user_timeout reported.
      if (options.find(std::string(key) + "=") == std::string::npos) {
        missing.settings.push_back(std::string("pqopt ") + key);
      }
    }
  }
  return missing;
}

}  // namespace talvik::host
