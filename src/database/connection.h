// database/connection.h - one ODBC connection to one configured data source.
//
// A Connection holds the process's shared ODBC environment
// (SharedOdbcEnvironment) and owns a connection handle, in one of three
// states:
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
// threads ask isAlive and run statements.  Every one of them holds a lease
// (database/connection_lease.h) while it uses the handles, so a reconnect
// or a disconnect never frees a handle that a running statement uses, and
// statements take turns in the order they asked.  connect also holds lock_
// from start to end, and isAlive only tries it.
#ifndef TALVIK_DATABASE_CONNECTION_H_
#define TALVIK_DATABASE_CONNECTION_H_

#include <sql.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  // The first form waits for the connection's turn; the second runs in the
  // caller's, which must be a lease of this connection.
  int32_t connect();
  int32_t connect(const ConnectionLease& held);
  // 1 alive, 0 not alive, not connected, or busy with a connect or with
  // the init statement that follows it.
  int32_t isAlive() override;
  // Disconnects and releases both handles when the link is alive; a dead
  // link keeps its handles until the next connect or the destructor.
  // Waits for the connection's turn.
  virtual void disconnect();
  void disconnect(const ConnectionLease& held);
  // Runs the init statement.  1 executed; 0 when empty or failed.  The
  // virtual form waits for the connection's turn.  A statement that failed
  // because the link went or the server is not ready for it yet
  // (initLostTheLink) was not refused: the connection lets go of its
  // handles, so that it counts as not connected and the statement runs
  // again after the next connect.
  virtual int32_t executeInitStatement();
  int32_t executeInitStatement(const ConnectionLease& held);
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
  SQLHENV getEnvironmentHandle() const { return environment_ ? environment_->get() : SQL_NULL_HANDLE; }
  SQLHDBC getConnectionHandle() const { return connectionHandle_.get(); }

  // How long the success of a statement vouches for the link, for a driver
  // whose own liveness test asks the server.
  static constexpr std::chrono::milliseconds kLivenessTrust{1000};

  // A statement handle kept for the next execution: the text it last ran
  // and whether that text is prepared on it.  Taken by one Statement at a
  // time; SQL_NULL_HANDLE when none was kept.
  struct KeptStatement {
    SQLHSTMT handle = SQL_NULL_HANDLE;
    std::u16string text;
    bool prepared = false;
    bool unpreparable = false;  // its text was refused by the prepare
    uint64_t generation = 0;    // the connect the handle was made under
  };
  // The kept handle that last ran text, else a spare one (its text tells
  // which), else an empty one to allocate.  Frees nothing.
  KeptStatement takeStatement(std::u16string_view text);
  // Gives a handle back, its cursor closed.  A handle of an earlier connect
  // is not taken (the driver freed it with its connection); the oldest kept
  // handle is freed when too many are kept.
  void keepStatement(KeptStatement kept);
  uint64_t connectGeneration() const { return generation_.load(); }
  // What an execution on the connection ended with, for the liveness test:
  // a success vouches for the link for kLivenessTrust, a failure ends that.
  void noteExecution(bool succeededNow);
  // How many statement handles are kept.  For tests.
  size_t keptStatementCount() const;

 protected:
  // A Statement for a firing: forward-only, on a statement handle that the
  // connection keeps from one firing to the next (Statement::Use::kKept).
  // Made through a lease of the connection (database/connection_lease.h).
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
  // Frees the kept statement handles; before the connection handle goes.
  void dropKeptStatements();
  // Whether the driver's test of SQL_ATTR_CONNECTION_DEAD asks the server
  // (MariaDB's Connector/ODBC pings it) rather than its own state.
  bool livenessAsksServer() const;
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
  // Declared before the connection handle so that it is let go after it.
  std::shared_ptr<SharedOdbcEnvironment> environment_;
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
  // Written under the lock with the modes; read alone without it.
  std::atomic<SqlServer> namedServer_{SqlServer::kAny};
  SessionModes modes_;
  // At most kKeptStatements handles, the most recently used last; guarded
  // by keptLock_ (the firing thread takes and gives back, a connect on a
  // timer thread drops them).
  static constexpr size_t kKeptStatements = 4;
  mutable GWCmnSync keptLock_;
  std::vector<KeptStatement> kept_;
  // Raised by every release of the handles.
  std::atomic<uint64_t> generation_{1};
  // The monotonic time (ns) of the last successful execution, 0 when the
  // last one failed or none ran since the connect.
  std::atomic<int64_t> lastSuccessNs_{0};
  std::atomic<bool> livenessAsksServer_{false};
  // Set by a connect while an init statement is to follow it, cleared once
  // it has run: until then the link is not offered to a firing, whose
  // statement would meet the init statement (and the session's reading) on
  // another thread on the same link.
  std::atomic<bool> initRunPending_{false};
};

}  // namespace talvik

#endif  // TALVIK_DATABASE_CONNECTION_H_
