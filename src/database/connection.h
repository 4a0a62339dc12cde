// database/connection.h - one ODBC connection to one configured data source.
//
// A Connection owns an environment handle and a connection handle, in one
// of three states:
//   - not connected: neither handle held (after construction, a failed
//     connect, a disconnect, or a failed probe query);
//   - connected: both held and the link alive;
//   - dead: both held, the link gone (the server went away).  isAlive
//     answers 0 and disconnect leaves the handles alone; the next connect or
//     the destructor disconnects and frees them.
// A connection handle is never held without its environment handle.  It
// writes no trace output: every failure is kept as the last return code,
// native error and diagnostic message, which the caller puts into its own
// trace lines.  The execution of actions sees it only as
// ConnectionOperations, so that it can be driven on a stand-in.
//
// Threads: connect runs on a reconnecting timer thread while the host's
// thread asks isAlive and runs statements.  connect holds the lock from start
// to end; isAlive only tries it, so a liveness test during a reconnect
// answers "not alive" at once instead of blocking.
#ifndef TALVIK_DATABASE_CONNECTION_H_
#define TALVIK_DATABASE_CONNECTION_H_

#include <sql.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "database/connection_operations.h"
#include "database/odbc_handle.h"
#include "database/statement_operations.h"
#include "database/session_facts.h"
#include "sqltext/database_kind.h"
#include "sqltext/sql_session.h"
#include "toolkit/gw_cmn_sync.h"

namespace talvik {

class Connection : public ConnectionOperations {
 public:
  static constexpr SQLUINTEGER kLoginTimeoutSeconds = 5;
  // The buffers of the data source enumeration, in characters.
  static constexpr SQLSMALLINT kDataSourceNameChars = 30;
  static constexpr SQLSMALLINT kDriverDescriptionChars = 300;
  static constexpr SQLSMALLINT kServerNameBytes = 200;
  // The liveness test of drivers that cannot tell a dead link by attribute.
  static constexpr const char16_t* kProbeQuery = u"SELECT 123;";

  // Null texts are taken as empty.
  Connection(const char16_t* dataSourceName, const char16_t* userName, const char16_t* password);
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens the link, first releasing the handles of an earlier one, and
  // finds the database kind.  1 connected, 0 not connected (no handle held).
  int32_t connect();
  // 1 alive, 0 not alive, not connected, or busy with a connect.
  int32_t isAlive() override;
  // Disconnects and releases both handles when the link is alive; a dead
  // link keeps its handles until the next connect or the destructor.
  virtual void disconnect();
  // Runs the init statement.  1 executed; 0 when empty or failed.  A
  // statement that failed because the link went or the server is not ready
  // for it yet (initLostTheLink) was not refused: the connection lets go of
  // its handles, so that it counts as not connected and the statement runs
  // again after the next connect.
  virtual int32_t executeInitStatement();
  // Whether the last executeInitStatement failed on the link rather than by
  // the server's refusal of the statement.
  bool initLostTheLink() const { return initLostTheLink_; }
  // The diagnostic of the last executeInitStatement that failed: its
  // message (empty when the driver gave none) and native error.
  const char16_t* getInitErrorText() const { return initErrorText_.c_str(); }
  int32_t getInitNativeError() const { return initNativeError_; }
  virtual int32_t isInitialised() { return initExecuted_; }

  // Null means empty.
  void setInitStatement(const char16_t* text);
  const char16_t* getInitStatement() const { return initStatement_.c_str(); }
  // SQL_SERVER_NAME, asked once and kept for the object's life (the empty
  // text when the driver gives none); never null.
  const char16_t* getServerName();

  // The message of the last diagnostic record read; null until the first
  // failure.
  const char16_t* getLastErrorText() const { return diagnostic_.text(); }
  int32_t getLastNativeError() const { return diagnostic_.nativeError(); }
  SQLRETURN getLastReturnCode() const { return lastReturnCode_; }
  DatabaseKind getDatabaseKind() const override { return databaseKind_; }
  // What statements are read and escaped by: the kind, the server the
  // driver names, the session's backslash mode and character set as last
  // learned (database/session_facts.h).
  SqlSession sqlSession() const;
  // Whether the driver has no wide-character entry points: statements go to
  // it in UTF-8 through the 8-bit calls, and its texts are read as UTF-8.
  bool narrowDriver() const { return narrowDriver_.load(); }
  // The server the driver names (SQL_DBMS_NAME), whatever the kind: kAny
  // before the first connect or when the name is none of the known ones.
  SqlServer driverServer() const;
  // The session's time zone as last learned (database/session_facts.h);
  // empty when not known.
  std::string sessionTimeZone() const;
  int32_t getProbeByQuery() const { return probeByQuery_; }

  const char16_t* getDataSourceName() const override { return dataSourceName_.c_str(); }
  const char16_t* getUserName() const { return userName_.c_str(); }

  // The handles, SQL_NULL_HANDLE while not connected.  Statements are made
  // on the connection handle.
  SQLHENV getEnvironmentHandle() const { return environment_.get(); }
  SQLHDBC getConnectionHandle() const { return connectionHandle_.get(); }
  // A Statement on the connection handle.
  std::unique_ptr<StatementOperations> newStatement() override;

 private:
  // Every ODBC call of the connection that is not ignored on purpose goes
  // through here: stores its return code as the last one and, on failure,
  // reads the diagnostic of the handle that failed.  True on success.
  bool check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle);
  // Disconnects the connection handle if it is connected, frees it, and only
  // then frees the environment handle it was made on.  Runs under lock_.
  void releaseHandles();
  // isAlive's test; the caller holds lock_.
  int32_t aliveHeld();
  // Asserts the one rule the handles keep in every state.
  void assertHandleState() const;
  // Looks the data source up among the system data sources and sets the
  // kind and probeByQuery from its driver.  Done on the first connect only:
  // the driver manager (unixODBC 2.3.11) loses about 150 bytes on every
  // SQLDataSources call, which a connection that is lost and reconnected
  // again and again would pile up, and a later enumeration could only
  // repeat the answer (the kind is never reset) unless odbc.ini was edited
  // while the process runs.
  void detectDatabaseKind();
  // Asks the driver (once) and the session (every time) what
  // database/session_facts.h says; after a connect and after the init
  // statement.
  void learnSession();

  SQLRETURN lastReturnCode_ = -1;
  // Declared before the connection handle so that it is destroyed after it.
  OdbcEnvironmentHandle environment_;
  OdbcConnectionHandle connectionHandle_;
  DatabaseKind databaseKind_ = DatabaseKind::Generic;
  std::u16string dataSourceName_;
  std::u16string userName_;
  std::u16string password_;
  std::u16string initStatement_;
  std::optional<std::u16string> serverName_;
  OdbcDiagnostic diagnostic_;
  int32_t initExecuted_ = 0;
  bool initLostTheLink_ = false;
  std::u16string initErrorText_;
  int32_t initNativeError_ = 0;
  GWCmnSync lock_;
  int32_t probeByQuery_ = 0;
  // Whether detectDatabaseKind has read the list of data sources.
  bool kindDetected_ = false;
  // What the driver said of itself, asked on the first connect.
  std::optional<DriverFacts> driver_;
  std::atomic<bool> narrowDriver_{false};
  // The session's modes, written by a connect on a timer thread while the
  // firing thread reads them.
  mutable GWCmnSync sessionLock_;
  SqlServer namedServer_ = SqlServer::kAny;
  SessionModes modes_;
};

}  // namespace talvik

#endif  // TALVIK_DATABASE_CONNECTION_H_
