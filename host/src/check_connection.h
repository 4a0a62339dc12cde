// check_connection.h - the check's own connection to a data source, beside
// the plug-in's: on it the check prepares each action's statement without
// running it, and learns the columns of its result.
//
// Preparing proves something only where the driver hands the statement to
// the database when it prepares it, and describing the result is safe only
// where the driver does not run the statement to do so.  The drivers the
// project is tried with do this (found by trying them; the versions are
// those of Debian 12):
//
//   SQLite's driver (sqlite3odbc 0.9998): SQLPrepare compiles only a query,
//     a statement that begins with SELECT, WITH, PRAGMA or EXPLAIN; every
//     other statement (INSERT, UPDATE, ...) is first compiled when it runs.
//   MariaDB Connector/ODBC (3.1): SQLPrepare prepares on the server a
//     statement that has parameter markers or returns rows (SELECT, WITH,
//     EXPLAIN, SHOW, or one in parentheses); one without markers that
//     returns no rows is kept on the client until it runs.
//   psqlODBC (13): SQLPrepare sends nothing; SQLNumResultCols has the
//     server parse and describe the statement (every statement, not only
//     queries) without running it, whatever UseServerSidePrepare says.
//     Older versions may describe a statement by running it when
//     UseServerSidePrepare is 0 (its default before 9.3), so with those the
//     check prepares nothing unless the setting is 1.
//
// With any other driver the check does not know, and prepares nothing.
#ifndef TALVIK_HOST_CHECK_CONNECTION_H_
#define TALVIK_HOST_CHECK_CONNECTION_H_

#include <cstddef>
#include <memory>
#include <string>

namespace talvik::host {

class CheckConnection {
 public:
  CheckConnection();
  ~CheckConnection();
  CheckConnection(const CheckConnection&) = delete;
  CheckConnection& operator=(const CheckConnection&) = delete;

  // Connects with the data source's name, the user and the clear-text
  // password, as the plug-in does; answers "" or the driver's message.
  std::string open(const std::string& dataSource, const std::string& user, const std::string& password);

  // Runs a statement (an init statement of the connection); "" or the
  // driver's message.
  std::string run(const std::string& statement);

  struct Prepared {
    enum class Outcome {
      Accepted,   // the database took the statement; columns is its result's
      Refused,    // the database refused it; message says why
      NotProved,  // the driver does not show the database the statement; message says why
    } outcome = Outcome::NotProved;
    int columns = 0;
    std::string message;
  };
  // text holds markers parameter markers.
  Prepared prepare(const std::string& text, size_t markers);

  // The driver as SQLGetInfo names it (SQL_DRIVER_NAME), once connected.
  const std::string& driverName() const;

 private:
  struct Handles;
  std::unique_ptr<Handles> handles_;
};

}  // namespace talvik::host

#endif  // TALVIK_HOST_CHECK_CONNECTION_H_
