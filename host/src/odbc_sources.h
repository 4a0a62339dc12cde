// odbc_sources.h - what the ODBC driver manager says about a data source:
// its driver, and the database kind the plug-in will find from it.
//
// The plug-in looks for its data source among the system data sources only
// and reads the kind from the driver named there: "MYSQL" in the driver's
// name in capitals makes MySql, "SQL SERVER" SqlServer, "ORACLE" Oracle
// (tested in this order, a later match winning); anything else, every user
// data source, and a data source whose name has 30 characters or more
// (which the plug-in reads into a buffer of 30) is Generic.  The check
// repeats that lookup here, in the host, to say which procedure dialect an
// action will get and to refuse a procedure action where there is none; a
// test holds it against the dialect the plug-in uses.
#ifndef TALVIK_HOST_ODBC_SOURCES_H_
#define TALVIK_HOST_ODBC_SOURCES_H_

#include <optional>
#include <string>
#include <vector>

namespace talvik::host {

struct DataSourceInfo {
  bool system = false;    // found among the system data sources
  bool user = false;      // found among the user data sources
  bool tooLong = false;   // the name has 30 or more characters
  std::string driver;     // as the data source names it
  std::string kind;       // Generic, MySql, SqlServer or Oracle
};

DataSourceInfo lookUpDataSource(const std::string& name);

// The files the driver manager reads data sources from: the system
// data sources (the only ones the plug-in looks up) and the user's.
struct OdbcFiles {
  std::string system;
  std::string user;
};
OdbcFiles odbcFiles();

// For a data source of MariaDB Connector/ODBC or psqlODBC: the driver (as
// "MariaDB Connector/ODBC" or "psqlODBC") and the settings it lacks that
// bound a wait for an answer from its server (docs/troubleshooting.md,
// "Driver time-outs"); for any other driver, empty.
struct MissingTimeouts {
  std::string driver;
  std::vector<std::string> settings;
};
MissingTimeouts missingDriverTimeouts(const std::string& dataSource, const DataSourceInfo& info);

// The kinds of database whose dialect the plug-in calls procedures in, as
// a text for messages: "MySql, SqlServer or Oracle".
const char* procedureKinds();

}  // namespace talvik::host

#endif  // TALVIK_HOST_ODBC_SOURCES_H_
