// database/connection.cpp - one ODBC connection to one configured data source.
#include "database/connection.h"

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
  // handle could be freed.
  releaseHandles();
}

void Connection::releaseHandles() {
  connectionHandle_.reset();
  environment_.reset();
}

int32_t Connection::connect() {
  // The old handles are released under the lock as well: a liveness test on
  // another thread must never use a handle that is being freed.
  GWCmnSyncGuard guard(lock_);
  releaseHandles();

  SQLRETURN rc = environment_.allocate(SQL_NULL_HANDLE);
  if (failed(rc) || !environment_) {
    // A failed environment allocation leaves no diagnostic to read.
    lastReturnCode_ = rc;
    diagnostic_.clearText();
    environment_.reset();
    return 0;
  }
  rc = setOdbcVersion3(environment_);
  if (succeeded(rc)) {
    rc = connectionHandle_.allocate(environment_.get());
  }
  if (failed(rc) || !connectionHandle_) {
    releaseHandles();
    lastReturnCode_ = -1;
    return 0;
  }

  // Without a login time-out an unreachable server would hold the lock for
  // the system's TCP time-out.  A driver that does not support the attribute
  // connects all the same, so its answer does not decide anything.
  SQLSetConnectAttrW(connectionHandle_.get(), SQL_ATTR_LOGIN_TIMEOUT,
                     reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(kLoginTimeoutSeconds)), 0);

  rc = connectionHandle_.connect(dataSourceName_.c_str(), userName_.c_str(), password_.c_str());
  lastReturnCode_ = rc;
  if (failed(rc)) {
    diagnostic_.read(SQL_HANDLE_DBC, connectionHandle_.get());
    releaseHandles();
    return 0;
  }

  if (!kindDetected_) {
    detectDatabaseKind();
  }
  return 1;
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
  SQLRETURN rc = SQLGetConnectAttrW(connectionHandle_.get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
  if (failed(rc)) {
    return 0;
  }
  return dead == SQL_CD_FALSE ? 1 : 0;
}

void Connection::disconnect() {
  if (isAlive() == 0) {
    return;
  }
  lastReturnCode_ = connectionHandle_.disconnect();
  releaseHandles();
}

int32_t Connection::executeInitStatement() {
  if (initStatement_.empty()) {
    initExecuted_ = 0;
    return 0;
  }
  Statement statement(*this);
  initExecuted_ = statement.execute(initStatement_.c_str()) == kExecuteSucceeded ? 1 : 0;
  return initExecuted_;
}

void Connection::setInitStatement(const char16_t* text) { initStatement_ = orEmpty(text); }

const char16_t* Connection::getServerName() {
  if (!serverName_) {
    SQLWCHAR buffer[kServerNameBytes / sizeof(SQLWCHAR)] = {};
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQL_INVALID_HANDLE;
    if (connectionHandle_) {
      rc = SQLGetInfoW(connectionHandle_.get(), SQL_SERVER_NAME, buffer, kServerNameBytes, &length);
    }
    lastReturnCode_ = rc;
    serverName_ = succeeded(rc) ? fromSqlChars(buffer, sizeof buffer / sizeof buffer[0]) : std::u16string();
  }
  return serverName_->c_str();
}

}  // namespace talvik
