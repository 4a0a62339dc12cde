// check_connection.h - the check's own connection to a data source, beside
// the plug-in's: on it the check has the database compile each action's
// statement without running it, learns the columns of its result, and looks
// up the procedures and functions the actions call.
//
// How each driver lets the database see a statement without running it
// (found by trying them; the versions are those of Debian 12):
//
//   SQLite's driver (sqlite3odbc 0.9998): SQLPrepare compiles a query (a
//     statement that begins with SELECT, WITH, PRAGMA or EXPLAIN), and
//     leaves every other statement to be compiled when it runs.  So any
//     other statement is prepared as "EXPLAIN statement", which SQLite
//     compiles in full (names, columns, syntax) and which lists the program
//     instead of running it.
//   MariaDB Connector/ODBC (3.1): SQLPrepare prepares on the server a
//     statement that has parameter markers or returns rows; one without
//     markers that returns no rows is kept on the client until it runs.
//     Such a statement goes to the server's own PREPARE (its text handed
//     over in a user variable, so that no quoting of it is needed), then
//     DEALLOCATE PREPARE.  The server's PREPARE of a CALL does not look for
//     the procedure: the catalog is asked for it.  The server's PREPARE
//     takes one statement only, and a later statement of several may need
//     the earlier ones to have run (a table they make), so a text of
//     several statements without markers or rows is not proved there; nor
//     on SQLite, whose EXPLAIN covers one statement.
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
#include <optional>
#include <string>
#include <vector>

namespace talvik::host {

class CheckConnection {
 public:
  CheckConnection();
  ~CheckConnection();
  CheckConnection(const CheckConnection&) = delete;
  CheckConnection& operator=(const CheckConnection&) = delete;

  // Connects with the data source's name, the user and the clear-text
  // password, as the plug-in does (SQLConnectW); answers "" or the driver's
  // message.
  std::string open(const std::string& dataSource, const std::string& user, const std::string& password);

  // Runs a statement (an init statement of the connection); "" or the
  // driver's message.
  std::string run(const std::string& statement);

  // A result column as the driver describes it.
  struct Column {
    std::string name;
    short type = 0;         // SQL_INTEGER, SQL_VARCHAR, ...; SQL_UNKNOWN_TYPE when not known before it runs
    size_t size = 0;        // SQLDescribeCol's column size
    short digits = 0;       // its decimal digits
  };

  struct Prepared {
    enum class Outcome {
      Accepted,   // the database took the statement; columns is its result's
      Refused,    // the database refused it; message says why
      NotProved,  // the driver does not show the database the statement; message says why
    } outcome = Outcome::NotProved;
    std::vector<Column> columns;
    std::string message;
  };
  // What prepare needs to know of the statement besides its text.
  struct Shape {
    size_t markers = 0;          // parameter markers in it
    std::string keyword;         // its first word in capitals
    bool parenthesised = false;  // a "(" came before that word
    bool severalStatements = false;
  };
  Prepared prepare(const std::string& text, const Shape& shape);

  // Whether the database's catalog lists a procedure or function of this
  // name (a "schema." or "database." prefix may come with it); unset with
  // why when the catalog could not be read.
  std::optional<bool> routineExists(const std::string& name, std::string* why);

  // The driver as SQLGetInfo names it (SQL_DRIVER_NAME), and the server
  // (SQL_DBMS_NAME), once connected.
  const std::string& driverName() const;
  const std::string& dbmsName() const;

 private:
  struct Handles;
  std::unique_ptr<Handles> handles_;
};

}  // namespace talvik::host

#endif  // TALVIK_HOST_CHECK_CONNECTION_H_
