// database/session_facts.h - what a connection learns of its driver, its
// server and its session once it is open.
//
// Of the driver, once per connection object: the server it names
// (SQL_DBMS_NAME), which for a Generic connection decides how statements
// are read and escaped, and whether it has the wide-character entry points
// (database/driver_library.h).  Of the session, after every connect and
// after the init statement, which may change it: whether string literals
// take backslash escapes, the client character set, and PostgreSQL's time
// zone.  MySQL and MariaDB say the first two (@@sql_mode,
// @@character_set_client), PostgreSQL the first and the zone
// (standard_conforming_strings, TimeZone); psqlODBC's Unicode driver and
// SQLite speak UTF-8.  What cannot be learned stays unknown.  Where the
// server is MySQL/MariaDB, PostgreSQL or SQLite, neither the mode nor the
// character set decides how a value is written (an action may change the
// session at any time): the placement uses forms every mode and character
// set reads alike (sqltext/sql_placement.h).  They still decide the
// escaping on a server not known by name, where what is unknown is assumed
// at its worst.
#ifndef TALVIK_DATABASE_SESSION_FACTS_H_
#define TALVIK_DATABASE_SESSION_FACTS_H_

#include <sql.h>

#include <optional>
#include <string>

#include "sqltext/sql_session.h"

namespace talvik {

class Connection;

struct DriverFacts {
  SqlServer named = SqlServer::kAny;  // by SQL_DBMS_NAME
  bool narrow = false;                // no wide entry points: spoken to in UTF-8
  bool unicode = false;               // converts statements to UTF-8 itself (psqlODBC's Unicode driver)
};

struct SessionModes {
  std::optional<bool> backslashEscapes;
  std::string characterSet;  // empty when not known
  // The session's time zone as PostgreSQL names it ("UTC", "Europe/Berlin"),
  // in which psqlODBC shows a timestamptz; empty when not known.
  std::string timeZone;
};

// Asks the driver of the open connection handle.
DriverFacts learnDriverFacts(SQLHDBC connection);

// Asks the session of the open connection; server is the one named by the
// driver, or the kind's when the driver names none.
SessionModes learnSessionModes(Connection& connection, SqlServer server, const DriverFacts& driver);

}  // namespace talvik

#endif  // TALVIK_DATABASE_SESSION_FACTS_H_
