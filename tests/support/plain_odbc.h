// support/plain_odbc.h - a connection of a test program's own, straight
// through the driver manager: for tables, procedures and probes beside the
// plug-in, never through it, and for the plain ODBC calls a benchmark
// measures the plug-in against.
#ifndef TALVIK_TESTS_SUPPORT_PLAIN_ODBC_H_
#define TALVIK_TESTS_SUPPORT_PLAIN_ODBC_H_

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "database/odbc_handle.h"

namespace talvik::test {

// One ODBC environment with one connection, freed together, owned by the
// plug-in's handle classes (database/odbc_handle.h).
class PlainOdbc {
 public:
  // How connect() logs in.
  enum class Login {
    // SQLDriverConnect with "DSN=...;UID=...;PWD=...;".
    kConnectionText,
    // SQLConnect with the data source, user and password.
    kDataSource,
    // SQLConnectW, the call the plug-in makes.  The statements of such a
    // connection go through the wide functions as well.
    kDataSourceWide,
  };

  // For connect(): leaves the login time-out at the driver's default.
  static constexpr int kDriverLoginTimeout = -1;

  // The handles only; connect() logs in.  When the driver manager gives no
  // handles, error() says so and connect() fails.
  PlainOdbc();
  // Logs in at once by the connection text, with a login time-out in
  // seconds; connected() says whether it worked.
  PlainOdbc(const std::string& dsn, const std::string& user, const std::string& password, int loginTimeout = 5);
  ~PlainOdbc();
  PlainOdbc(const PlainOdbc&) = delete;
  PlainOdbc& operator=(const PlainOdbc&) = delete;

  // Logs in (once per object); false with the diagnostics in error().
  bool connect(Login login, const std::string& dsn, const std::string& user, const std::string& password,
               int loginTimeout = kDriverLoginTimeout);

  bool connected() const { return connected_; }
  SQLHENV environment() const { return env_.get(); }
  SQLHDBC handle() const { return dbc_.get(); }
  // The diagnostic records of the last failure, "[state] message" a line.
  const std::string& error() const { return error_; }

  // Runs a statement; SQL_NO_DATA (an UPDATE or DELETE that matched no
  // row) counts as success.  A failure is also written to stderr with the
  // statement and the driver's first message.
  bool run(const std::string& sql);

  // The first column of every row, as numbers; none when the query fails or
  // the rows cannot be read to the end.
  std::optional<std::vector<int64_t>> column(const std::string& sql);

  // System data source name -> driver description, as SQLDataSources
  // reports them.
  std::map<std::string, std::string> systemDataSources();

 private:
  // SQLExecDirect, or SQLExecDirectW on a connection that logged in wide.
  SQLRETURN execute(SQLHSTMT st, const std::string& sql);
  // Keeps the handle's diagnostic records in error_; answers the message
  // of the first.
  std::string keepDiagnostics(SQLSMALLINT type, SQLHANDLE handle);

  // Freed in the reverse order: the connection (disconnected first by the
  // destructor, as it may have logged in by SQLDriverConnect), then the
  // environment.
  OdbcEnvironmentHandle env_;
  OdbcHandle<SQL_HANDLE_DBC> dbc_;
  bool connected_ = false;
  bool wide_ = false;
  std::string error_;
};

}  // namespace talvik::test

#endif  // TALVIK_TESTS_SUPPORT_PLAIN_ODBC_H_
