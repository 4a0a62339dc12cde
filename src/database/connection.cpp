// database/connection.cpp - one ODBC connection to one configured data source.
#include "database/connection.h"

#include <cassert>
#include <memory>
#include <string>

#include "database/odbc_result.h"
#include "database/statement.h"
#include "platform/utf.h"

namespace talvik {

namespace {

// Unlocks a lock that was taken (by a try) for the rest of a scope.
class HeldLock {
 public:
  explicit HeldLock(GWCmnSync& sync) : sync_(sync) {}
  ~HeldLock() { sync_.unlock(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  GWCmnSync& sync_;
};

// Upper-cases the ASCII letters of an 8-bit text byte by byte; the bytes of
// multi-byte characters stay as they are.
std::string upperCaseBytes(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return text;
}

}  // namespace

Connection::Connection(const char16_t* dataSourceName, const char16_t* userName, const char16_t* password)
    : dataSourceName_(orEmpty(dataSourceName)), userName_(orEmpty(userName)), password_(orEmpty(password)) {}

Connection::~Connection() {
  // The owner disconnects first when the link is alive; a dead link is still
  // connected for the driver manager and is disconnected here, or neither
  // handle could be freed.  Nothing else can reach the object now; the lock
  // is taken only for the rule releaseHandles keeps.
  GWCmnSyncGuard guard(lock_);
  releaseHandles();
}

void Connection::assertHandleState() const {
  // A connection handle lives on its environment handle.
  assert(!connectionHandle_ || environment_);
}

void Connection::releaseHandles() {
  // Handles are freed only under the lock, so that a liveness test on
  // another thread never uses one that is being freed.
  assert(lock_.heldByCaller());
  connectionHandle_.reset();
  environment_.reset();
}

bool Connection::check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle) {
  lastReturnCode_ = rc;
  if (succeeded(rc)) {
    return true;
  }
  // Read at once, from the handle of the call that failed, so that the text
  // a caller traces always belongs to this failure; a null handle (a failed
  // environment allocation) has no record and leaves the text empty.
  diagnostic_.read(handleType, handle);
  return false;
}

int32_t Connection::connect() {
  // The old handles are released under the lock as well: a liveness test on
  // another thread must never use a handle that is being freed.
  GWCmnSyncGuard guard(lock_);
  releaseHandles();

  const SQLRETURN allocated = environment_.allocate(SQL_NULL_HANDLE);
  if (!check(allocated, SQL_HANDLE_ENV, environment_.get()) || !environment_) {
    environment_.reset();
    return 0;
  }
  // Both calls report on the environment handle, the input of each.
  if (!check(setOdbcVersion3(environment_), SQL_HANDLE_ENV, environment_.get()) ||
      !check(connectionHandle_.allocate(environment_.get()), SQL_HANDLE_ENV, environment_.get()) ||
      !connectionHandle_) {
    releaseHandles();
    lastReturnCode_ = -1;
    return 0;
  }

  // Without a login time-out an unreachable server would hold the lock for
  // the system's TCP time-out.  A driver that does not support the attribute
  // connects all the same, so its answer does not decide anything.
  SQLSetConnectAttrW(connectionHandle_.get(), SQL_ATTR_LOGIN_TIMEOUT,
                     reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(kLoginTimeoutSeconds)), 0);

  if (!check(connectionHandle_.connect(dataSourceName_.c_str(), userName_.c_str(), password_.c_str()),
             SQL_HANDLE_DBC, connectionHandle_.get())) {
    releaseHandles();
    return 0;
  }

  if (!kindDetected_) {
    detectDatabaseKind();
  }
  learnSession();
  assert(environment_ && connectionHandle_ && connectionHandle_.isConnected());
  return 1;
}

void Connection::learnSession() {
  if (!driver_) {
    driver_ = learnDriverFacts(connectionHandle_.get());
    narrowDriver_.store(driver_->narrow);
  }
  const SqlServer server = driver_->named != SqlServer::kAny ? driver_->named : serverOfKind(databaseKind_);
  SessionModes modes = learnSessionModes(*this, server, *driver_);
  GWCmnSyncGuard guard(sessionLock_);
  namedServer_ = driver_->named;
  modes_ = std::move(modes);
}

SqlSession Connection::sqlSession() const {
  SqlSession session;
  session.kind = databaseKind_;
  GWCmnSyncGuard guard(sessionLock_);
  session.server = readingServer(databaseKind_, namedServer_);
  session.backslashEscapes = modes_.backslashEscapes;
  session.characterSet = modes_.characterSet;
  return session;
}

SqlServer Connection::driverServer() const {
  GWCmnSyncGuard guard(sessionLock_);
  return namedServer_;
}

std::string Connection::sessionTimeZone() const {
  GWCmnSyncGuard guard(sessionLock_);
  return modes_.timeZone;
}

void Connection::detectDatabaseKind() {
  // A separate environment, so that the enumeration does not disturb the
  // connection's own.
  OdbcEnvironmentHandle enumeration;
  if (failed(enumeration.allocate(SQL_NULL_HANDLE)) || !enumeration) {
    return;
  }
  if (failed(setOdbcVersion3(enumeration))) {
    return;
  }
  const std::string wanted = platform::utf16ToUtf8(dataSourceName_);
  SQLUSMALLINT direction = SQL_FETCH_FIRST_SYSTEM;
  for (;;) {
    SQLWCHAR name[kDataSourceNameChars] = {};
    SQLWCHAR description[kDriverDescriptionChars] = {};
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT descriptionLength = 0;
    SQLRETURN rc = SQLDataSourcesW(enumeration.get(), direction, name, kDataSourceNameChars, &nameLength,
                                   description, kDriverDescriptionChars, &descriptionLength);
    if (failed(rc)) {
      break;  // the end of the list; a failed first call is tried again at the next connect
    }
    kindDetected_ = true;
    direction = SQL_FETCH_NEXT;
    const std::string nameText = platform::utf16ToUtf8(fromSqlChars(name, kDataSourceNameChars));
    if (nameText != wanted) {
      continue;
    }
    const std::string driver =
        upperCaseBytes(platform::utf16ToUtf8(fromSqlChars(description, kDriverDescriptionChars)));
    // Each test on its own and in this order: a later match overrides an
    // earlier one.
    if (driver.find("MYSQL") != std::string::npos) {
      databaseKind_ = DatabaseKind::MySql;
    }
    if (driver.find("SQL SERVER") != std::string::npos) {
      databaseKind_ = DatabaseKind::SqlServer;
    }
    if (driver.find("ORACLE") != std::string::npos) {
      databaseKind_ = DatabaseKind::Oracle;
    }
    if (driver.find("ACCESS") != std::string::npos) {
      probeByQuery_ = 1;
    }
  }
}

int32_t Connection::isAlive() {
  if (lock_.lock(0) == 0) {
    return 0;  // a connect is in progress
  }
  HeldLock held(lock_);
  return aliveHeld();
}

int32_t Connection::aliveHeld() {
  assertHandleState();
  if (!environment_ || !connectionHandle_) {
    return 0;
  }
  if (probeByQuery_ == 1) {
    // The lock stays held through the probe, so that a connect on another
    // thread cannot have its fresh handles freed by the failure path below.
    int32_t result = kExecuteFailed;
    {
      Statement probe(*this);
      result = probe.execute(kProbeQuery);
    }
    if (result != kExecuteSucceeded) {
      releaseHandles();
      return 0;
    }
    return 1;
  }
  SQLUINTEGER dead = SQL_CD_FALSE;
  if (!check(SQLGetConnectAttrW(connectionHandle_.get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), SQL_HANDLE_DBC,
             connectionHandle_.get())) {
    return 0;
  }
  return dead == SQL_CD_FALSE ? 1 : 0;
}

void Connection::disconnect() {
  if (isAlive() == 0) {
    return;
  }
  GWCmnSyncGuard guard(lock_);
  check(connectionHandle_.disconnect(), SQL_HANDLE_DBC, connectionHandle_.get());
  releaseHandles();
}

int32_t Connection::executeInitStatement() {
  initLostTheLink_ = false;
  if (initStatement_.empty()) {
    initExecuted_ = 0;
    return 0;
  }
  int32_t result = kExecuteFailed;
  {
    Statement statement(*this);
    result = statement.execute(initStatement_.c_str());
    if (result != kExecuteSucceeded) {
      initErrorText_ = orEmpty(statement.getLastErrorText());
      initNativeError_ = statement.getLastNativeError();
    }
  }
  initExecuted_ = result == kExecuteSucceeded ? 1 : 0;
  if (result != kExecuteSucceeded) {
    // A driver whose error for a dead link is none of the lost-link errors
    // (database/odbc_result.h) still says so when asked; a refused
    // statement leaves the link alive.  Asked under the lock, waiting for a
    // liveness test of a firing: its try would answer "not alive" for a
    // link that is fine.
    GWCmnSyncGuard guard(lock_);
    if (result == kConnectionLost || aliveHeld() == 0) {
      initLostTheLink_ = true;
      releaseHandles();
      return 0;
    }
  }
  // The init statement may have changed the session's modes.
  if (connectionHandle_) learnSession();
  return initExecuted_;
}

void Connection::setInitStatement(const char16_t* text) { initStatement_ = orEmpty(text); }

std::unique_ptr<StatementOperations> Connection::newStatement() { return std::make_unique<Statement>(*this); }

const char16_t* Connection::getServerName() {
  if (!serverName_) {
    SQLWCHAR buffer[kServerNameBytes / sizeof(SQLWCHAR)] = {};
    SQLSMALLINT length = 0;
    if (!connectionHandle_) {
      lastReturnCode_ = SQL_INVALID_HANDLE;
      serverName_.emplace();
    } else if (check(SQLGetInfoW(connectionHandle_.get(), SQL_SERVER_NAME, buffer, kServerNameBytes, &length),
                     SQL_HANDLE_DBC, connectionHandle_.get())) {
      serverName_ = fromSqlChars(buffer, sizeof buffer / sizeof buffer[0]);
    } else {
      serverName_.emplace();
    }
  }
  return serverName_->c_str();
}

}  // namespace talvik
