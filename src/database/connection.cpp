// database/connection.cpp - one ODBC connection to one configured data source.
#include "database/connection.h"

#include <algorithm>
#include <cassert>
#include <mutex>
#include <utility>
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
  dropKeptStatements();
  connectionHandle_.reset();
  environment_.reset();
  lastSuccessNs_.store(0);
  initRunPending_.store(false);
}

void Connection::dropKeptStatements() {
  std::vector<KeptStatement> dropped;
  {
    GWCmnSyncGuard guard(keptLock_);
    ++generation_;
    dropped.swap(kept_);
  }
  for (KeptStatement& kept : dropped) SQLFreeHandle(SQL_HANDLE_STMT, kept.handle);
}

Connection::KeptStatement Connection::takeStatement(std::u16string_view text) {
  GWCmnSyncGuard guard(keptLock_);
  KeptStatement taken;
  taken.generation = generation_.load();
  // The entry is moved out, never copied: its text is the statement's.
  auto pick = [&](std::vector<KeptStatement>::iterator entry) {
    taken = std::move(*entry);
    kept_.erase(entry);
  };
  auto entry = std::find_if(kept_.begin(), kept_.end(), [&](const KeptStatement& kept) { return kept.text == text; });
  // A spare: one that holds no prepared text first, so that a prepared one
  // stays for its own text; the oldest otherwise once the store is full.
  if (entry == kept_.end()) {
    entry = std::find_if(kept_.begin(), kept_.end(), [](const KeptStatement& kept) { return !kept.prepared; });
  }
  if (entry == kept_.end() && kept_.size() >= kKeptStatements) entry = kept_.begin();
  if (entry != kept_.end()) pick(entry);
  return taken;
}

void Connection::keepStatement(KeptStatement kept) {
  SQLHSTMT surplus = SQL_NULL_HANDLE;
  {
    GWCmnSyncGuard guard(keptLock_);
    if (kept.generation != generation_.load()) {
      // Its connection handle was released meanwhile (every release raises
      // the generation under this lock first), which freed it.
      return;
    }
    kept_.push_back(std::move(kept));
    if (kept_.size() > kKeptStatements) {
      surplus = kept_.front().handle;
      kept_.erase(kept_.begin());
    }
  }
  if (surplus != SQL_NULL_HANDLE) SQLFreeHandle(SQL_HANDLE_STMT, surplus);
}

size_t Connection::keptStatementCount() const {
  GWCmnSyncGuard guard(keptLock_);
  return kept_.size();
}

void Connection::noteExecution(bool succeededNow) {
  // The time of the last success is read only by a liveness test that
  // would otherwise ask the server; for every other driver, reading the
  // clock after each statement would buy nothing.
  if (succeededNow && !livenessAsksServer()) return;
  lastSuccessNs_.store(
      succeededNow ? std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count()
                   : 0);
}

bool Connection::livenessAsksServer() const { return livenessAsksServer_.load(); }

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
  ConnectionLease held = lease();
  return connect(held);
}

int32_t Connection::connect(const ConnectionLease& held) {
  assert(&held.connection() == this);
  static_cast<void>(held);
  // The old handles are released under the lock as well: a liveness test on
  // another thread must never use a handle that is being freed.
  GWCmnSyncGuard guard(lock_);
  releaseHandles();

  SQLRETURN acquired = SQL_SUCCESS;
  environment_ = SharedOdbcEnvironment::acquire(&acquired);
  if (!environment_) {
    // A failed allocation leaves no diagnostic; a failed version setting
    // counts as a failed allocation of the connection handle.
    check(acquired == -1 ? SQL_ERROR : acquired, SQL_HANDLE_ENV, SQL_NULL_HANDLE);
    lastReturnCode_ = acquired;
    return 0;
  }
  // The allocation reports on the environment handle, its input.
  if (!check(connectionHandle_.allocate(environment_->get()), SQL_HANDLE_ENV, environment_->get()) ||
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
  initRunPending_.store(!initStatement_.empty());
  assert(environment_ && connectionHandle_ && connectionHandle_.isConnected());
  return 1;
}

void Connection::learnSession() {
  if (!driver_) {
    driver_ = learnDriverFacts(connectionHandle_.get());
    narrowDriver_.store(driver_->narrow);
    livenessAsksServer_.store(driver_->named == SqlServer::kMySql || databaseKind_ == DatabaseKind::MySql);
  }
  const SqlServer server = driver_->named != SqlServer::kAny ? driver_->named : serverOfKind(databaseKind_);
  SessionModes modes = learnSessionModes(*this, server, *driver_);
  GWCmnSyncGuard guard(sessionLock_);
  namedServer_.store(driver_->named);
  modes_ = std::move(modes);
}

SqlSession Connection::sqlSession() const {
  SqlSession session;
  session.kind = databaseKind_;
  GWCmnSyncGuard guard(sessionLock_);
  session.server = readingServer(databaseKind_, namedServer_.load());
  session.backslashEscapes = modes_.backslashEscapes;
  session.characterSet = modes_.characterSet;
  return session;
}

SqlServer Connection::driverServer() const {
  // One word, read for every result: no lock.
  return namedServer_.load();
}

std::string Connection::sessionTimeZone() const {
  GWCmnSyncGuard guard(sessionLock_);
  return modes_.timeZone;
}

namespace {

// The system data sources, each name with its upper-cased driver
// description, both as UTF-8.
using DataSourceList = std::vector<std::pair<std::string, std::string>>;

// How long one reading of the system data sources serves every connection:
// the driver manager's enumeration costs time in the number of connections
// the process holds, so a thousand connections made at once would read the
// list a thousand times at a growing cost; a data source added to odbc.ini
// is seen after this long.
constexpr std::chrono::seconds kDataSourceListLife{10};

// The list, read again when older than kDataSourceListLife; empty (and
// *read false) when the first enumeration call failed.
DataSourceList systemDataSources(bool* read) {
  static std::mutex lock;
  static DataSourceList cached;
  static bool cachedRead = false;
  static std::chrono::steady_clock::time_point readAt{};
  std::lock_guard<std::mutex> guard(lock);
  const auto now = std::chrono::steady_clock::now();
  if (cachedRead && now - readAt < kDataSourceListLife) {
    *read = true;
    return cached;
  }
  // A separate environment, so that the enumeration does not disturb the
  // connections' own.
  *read = false;
  OdbcEnvironmentHandle enumeration;
  if (failed(enumeration.allocate(SQL_NULL_HANDLE)) || !enumeration) return {};
  if (failed(setOdbcVersion3(enumeration))) return {};
  DataSourceList list;
  SQLUSMALLINT direction = SQL_FETCH_FIRST_SYSTEM;
  for (;;) {
    SQLWCHAR name[Connection::kDataSourceNameChars] = {};
    SQLWCHAR description[Connection::kDriverDescriptionChars] = {};
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT descriptionLength = 0;
    SQLRETURN rc = SQLDataSourcesW(enumeration.get(), direction, name, Connection::kDataSourceNameChars, &nameLength,
                                   description, Connection::kDriverDescriptionChars, &descriptionLength);
    if (failed(rc)) break;  // the end of the list
    *read = true;
    direction = SQL_FETCH_NEXT;
    list.emplace_back(platform::utf16ToUtf8(fromSqlChars(name, Connection::kDataSourceNameChars)),
                      upperCaseBytes(platform::utf16ToUtf8(fromSqlChars(description, Connection::kDriverDescriptionChars))));
  }
  if (*read) {
    cached = list;
    cachedRead = true;
    readAt = now;
  }
  return list;
}

}  // namespace

void Connection::detectDatabaseKind() {
  bool read = false;
  const DataSourceList sources = systemDataSources(&read);
  if (!read) return;  // a failed first call is tried again at the next connect
  kindDetected_ = true;
  const std::string wanted = platform::utf16ToUtf8(dataSourceName_);
  for (const auto& [nameText, driver] : sources) {
    if (nameText != wanted) continue;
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
  if (!environment_ || !connectionHandle_ || initRunPending_.load()) {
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
  if (livenessAsksServer()) {
    // Asking would cost a request on every firing: a statement that
    // succeeded a moment ago vouches for the link, and one that finds the
    // link lost ends the trust (Statement tells the connection).
    const int64_t last = lastSuccessNs_.load();
    const int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    if (last != 0 && now - last < std::chrono::duration_cast<std::chrono::nanoseconds>(kLivenessTrust).count()) {
      return 1;
    }
  }
  SQLUINTEGER dead = SQL_CD_FALSE;
  if (!check(SQLGetConnectAttrW(connectionHandle_.get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), SQL_HANDLE_DBC,
             connectionHandle_.get())) {
    return 0;
  }
  return dead == SQL_CD_FALSE ? 1 : 0;
}

void Connection::disconnect() {
  ConnectionLease held = lease();
  disconnect(held);
}

void Connection::disconnect(const ConnectionLease& held) {
  assert(&held.connection() == this);
  static_cast<void>(held);
  if (isAlive() == 0) {
    return;
  }
  GWCmnSyncGuard guard(lock_);
  // The kept statements go first: the disconnect frees them in the driver
  // manager, after which their handles must not be freed again.
  dropKeptStatements();
  check(connectionHandle_.disconnect(), SQL_HANDLE_DBC, connectionHandle_.get());
  releaseHandles();
}

int32_t Connection::executeInitStatement() {
  ConnectionLease held = lease();
  return executeInitStatement(held);
}

int32_t Connection::executeInitStatement(const ConnectionLease& held) {
  assert(&held.connection() == this);
  static_cast<void>(held);
  initLostTheLink_ = false;
  if (initStatement_.empty()) {
    initExecuted_ = 0;
    initRunPending_.store(false);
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
    // link that is fine; and with the run no longer pending, which alone
    // answers "not alive".
    GWCmnSyncGuard guard(lock_);
    initRunPending_.store(false);
    if (result == kConnectionLost || aliveHeld() == 0) {
      initLostTheLink_ = true;
      releaseHandles();
      return 0;
    }
  }
  // The init statement may have changed the session's modes.
  if (connectionHandle_) learnSession();
  initRunPending_.store(false);
  return initExecuted_;
}

void Connection::setInitStatement(const char16_t* text) { initStatement_ = orEmpty(text); }

std::unique_ptr<StatementOperations> Connection::newStatement() {
  return std::make_unique<Statement>(*this, Statement::Use::kKept);
}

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
