// Connection on real servers: connecting, the database kind, liveness, the
// init statement, and telling a lost link from other failures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>

#include "database/connection.h"
#include "database/on_server.h"
#include "support/database_support.h"
#include "database/odbc_result.h"
#include "database/statement.h"
#include "platform/utf.h"

namespace talvik {
namespace {

using testing::makeConnection;
using testing::settings;
using testing::toUtf8;

bool holdsNoHandle(const Connection& connection) {
  return connection.getEnvironmentHandle() == nullptr &&
         connection.getConnectionHandle() == nullptr;
}

// ---------------------------------------------------------------------------
// Database kind from the driver of a system data source.

struct KindCase {
  const char* label;
  std::u16string testing::DatabaseSettings::*dataSource;
  DatabaseKind kind;
  int32_t probeByQuery;
};

// Shown in the test names that CTest lists.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.label; }

class DatabaseKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(DatabaseKindTest, IsFoundFromTheSystemDataSourceDriver) {
  const KindCase& c = GetParam();
  const std::u16string& dsn = settings().*c.dataSource;
  TALVIK_REQUIRE_DATA_SOURCE(dsn);
  Connection connection = makeConnection(dsn);
  ASSERT_EQ(connection.connect(), 1) << toUtf8(connection.getLastErrorText());
  EXPECT_EQ(connection.getDatabaseKind(), c.kind);
  EXPECT_EQ(connection.getProbeByQuery(), c.probeByQuery);
  connection.disconnect();
}

// The same on each test server's own data source (the Oracle and SQL
// Server kinds are the SQLite driver under the names the scripts give it).
class DatabaseKindOnServer : public testing::OnServer {};

TEST_P(DatabaseKindOnServer, IsFoundFromTheSystemDataSourceDriver) {
  const DatabaseKind expected = server().kind == test::kMariaDb         ? DatabaseKind::MySql
                                : server().kind == test::kOracleKind    ? DatabaseKind::Oracle
                                : server().kind == test::kSqlServerKind ? DatabaseKind::SqlServer
                                                                        : DatabaseKind::Generic;
  Connection connection = makeConnection(dataSource());
  ASSERT_EQ(connection.connect(), 1) << toUtf8(connection.getLastErrorText());
  EXPECT_EQ(connection.getDatabaseKind(), expected);
  EXPECT_EQ(connection.getProbeByQuery(), 0);
  connection.disconnect();
}

TALVIK_ON_SERVERS(DatabaseKindOnServer, test::kEveryServer | test::kOracleKind | test::kSqlServerKind);

// Data sources that show how the driver's name is read.
INSTANTIATE_TEST_SUITE_P(
    DataSources, DatabaseKindTest,
    ::testing::Values(
        // A user data source is not among the system data sources.
        KindCase{"UserDataSource", &testing::DatabaseSettings::mariaDbUser, DatabaseKind::Generic, 0},
        // "MYSQL" matches first, "ORACLE" later and overrides it.
        KindCase{"MySqlAndOracle", &testing::DatabaseSettings::mariaDbMixed, DatabaseKind::Oracle, 0},
        // The driver name is upper-cased before the search.
        KindCase{"LowerCaseMySql", &testing::DatabaseSettings::mariaDbLower, DatabaseKind::MySql, 0},
        // MariaDB under a driver name without a kind word.
        KindCase{"GenericMariaDb", &testing::DatabaseSettings::mariaDbGeneric, DatabaseKind::Generic, 0},
        KindCase{"AccessProbe", &testing::DatabaseSettings::mariaDbProbe, DatabaseKind::Generic, 1}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Connecting and disconnecting.

struct ConnectFailureCase {
  const char* label;
  const char16_t* dataSource;  // null: the MariaDB data source
  const char16_t* password;    // null: the configured password
};

void PrintTo(const ConnectFailureCase& c, std::ostream* os) { *os << c.label; }

class ConnectFailureTest : public ::testing::TestWithParam<ConnectFailureCase> {};

TEST_P(ConnectFailureTest, LeavesNoHandleAndKeepsTheDiagnostic) {
  TALVIK_REQUIRE_DATA_SOURCE(settings().mariaDb);
  const ConnectFailureCase& c = GetParam();
  const std::u16string dsn = c.dataSource != nullptr ? std::u16string(c.dataSource) : settings().mariaDb;
  const std::u16string password = c.password != nullptr ? std::u16string(c.password) : settings().password;
  const size_t fdsBefore = testing::openFileDescriptors();
  {
    Connection connection(dsn.c_str(), settings().user.c_str(), password.c_str());
    EXPECT_EQ(connection.getLastErrorText(), nullptr);
    EXPECT_EQ(connection.connect(), 0);
    EXPECT_TRUE(holdsNoHandle(connection));
    EXPECT_TRUE(failed(connection.getLastReturnCode()));
    ASSERT_NE(connection.getLastErrorText(), nullptr);
    EXPECT_NE(std::u16string(connection.getLastErrorText()), u"");
    EXPECT_EQ(connection.isAlive(), 0);
    EXPECT_EQ(connection.getDatabaseKind(), DatabaseKind::Generic);
  }
  EXPECT_EQ(testing::openFileDescriptors(), fdsBefore);
}

INSTANTIATE_TEST_SUITE_P(Failures, ConnectFailureTest,
                         ::testing::Values(ConnectFailureCase{"UnknownDataSource", u"TalvikNoSuchSource", nullptr},
                                           ConnectFailureCase{"WrongPassword", nullptr, u"not-the-password"}),
                         [](const ::testing::TestParamInfo<ConnectFailureCase>& info) {
                           return std::string(info.param.label);
                         });

TEST(ConnectionTest, WrongPasswordKeepsTheServersNativeError) {
  TALVIK_REQUIRE_DATA_SOURCE(settings().mariaDb);
  Connection connection(settings().mariaDb.c_str(), settings().user.c_str(), u"not-the-password");
  EXPECT_EQ(connection.connect(), 0);
  EXPECT_EQ(connection.getLastNativeError(), 1045);  // access denied
}

TEST(ConnectionTest, AliveWhileConnectedAndNotAfterDisconnect) {
  TALVIK_REQUIRE_DATA_SOURCE(settings().mariaDb);
  Connection connection = makeConnection(settings().mariaDb);
  EXPECT_EQ(connection.isAlive(), 0);  // never connected
  ASSERT_EQ(connection.connect(), 1);
  EXPECT_EQ(connection.isAlive(), 1);
  connection.disconnect();
  EXPECT_TRUE(holdsNoHandle(connection));
  EXPECT_EQ(connection.isAlive(), 0);
  connection.disconnect();  // nothing left to do
  EXPECT_TRUE(holdsNoHandle(connection));
}

// A second connect on a live link must end the first link, not leak it.
TEST(ConnectionTest, ConnectAgainEndsTheEarlierLink) {
  TALVIK_REQUIRE_DATA_SOURCE(settings().mariaDb);
  Connection observer = makeConnection(settings().mariaDb);
  ASSERT_EQ(observer.connect(), 1);
  Connection connection = makeConnection(settings().mariaDb);
  ASSERT_EQ(connection.connect(), 1);
  const std::optional<int64_t> first = testing::mariaDbSessionId(connection);
  ASSERT_TRUE(first);
  const size_t fdsConnected = testing::openFileDescriptors();

  ASSERT_EQ(connection.connect(), 1);
  EXPECT_EQ(connection.isAlive(), 1);
  EXPECT_NE(testing::mariaDbSessionId(connection), first);
  EXPECT_EQ(testing::openFileDescriptors(), fdsConnected);
  const std::u16string stillThere = platform::utf8ToUtf16(
      "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + std::to_string(*first));
  EXPECT_EQ(testing::queryNumber(observer, stillThere.c_str()), 0);
}

TEST(ConnectionTest, ServerNameIsAskedOnceAndNeverNull) {
  TALVIK_REQUIRE_DATA_SOURCE(settings().mariaDb);
  Connection connection = makeConnection(settings().mariaDb);
  ASSERT_EQ(connection.connect(), 1);
  const std::u16string name = connection.getServerName();
  EXPECT_NE(name, u"");
  connection.disconnect();
  ASSERT_NE(connection.getServerName(), nullptr);
  EXPECT_EQ(std::u16string(connection.getServerName()), name);

  Connection neverConnected = makeConnection(settings().mariaDb);
  ASSERT_NE(neverConnected.getServerName(), nullptr);
  EXPECT_EQ(std::u16string(neverConnected.getServerName()), u"");
}

// ---------------------------------------------------------------------------
// Init statement.

TEST(ConnectionTest, InitStatementRunsOnTheConnection) {
  TALVIK_REQUIRE_DATA_SOURCE(settings().mariaDb);
  Connection connection = makeConnection(settings().mariaDb);
  ASSERT_EQ(connection.connect(), 1);
  connection.setInitStatement(u"SET @talvik_init = 42");
  EXPECT_EQ(std::u16string(connection.getInitStatement()), u"SET @talvik_init = 42");
  EXPECT_EQ(connection.executeInitStatement(), 1);
  EXPECT_EQ(connection.isInitialised(), 1);
  EXPECT_EQ(testing::queryNumber(connection, u"SELECT @talvik_init"), 42);

  connection.setInitStatement(u"SET @talvik_init = ");  // a syntax error
  EXPECT_EQ(connection.executeInitStatement(), 0);
  EXPECT_EQ(connection.isInitialised(), 0);
}

class EmptyInitStatementTest : public ::testing::TestWithParam<const char16_t*> {};

TEST_P(EmptyInitStatementTest, IsNotExecutedAndClearsTheFlag) {
  TALVIK_REQUIRE_DATA_SOURCE(settings().mariaDb);
  Connection connection = makeConnection(settings().mariaDb);
  ASSERT_EQ(connection.connect(), 1);
  connection.setInitStatement(u"SET @talvik_init = 1");
  ASSERT_EQ(connection.executeInitStatement(), 1);

  // Each reading of the counter is itself one statement.
  const char16_t* questions =
      u"SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = 'QUESTIONS'";
  const std::optional<int64_t> before = testing::queryNumber(connection, questions);
  connection.setInitStatement(GetParam());
  EXPECT_EQ(std::u16string(connection.getInitStatement()), u"");
  EXPECT_EQ(connection.executeInitStatement(), 0);
  EXPECT_EQ(connection.isInitialised(), 0);
  const std::optional<int64_t> after = testing::queryNumber(connection, questions);
  ASSERT_TRUE(before && after);
  EXPECT_EQ(*after - *before, 1) << "the server received a statement";
}

INSTANTIATE_TEST_SUITE_P(EmptyTexts, EmptyInitStatementTest, ::testing::Values(u"", nullptr),
                         [](const ::testing::TestParamInfo<const char16_t*>& info) {
                           return std::string(info.param == nullptr ? "Null" : "Empty");
                         });

// ---------------------------------------------------------------------------
// Lost links.

// The kind of MariaDB failure that must count as a lost link.
bool isMariaDbLostLink(int32_t nativeError) { return nativeError == 2013 || nativeError == 2006; }

// Ends the MariaDB session of connection from the link killer, as a server
// that drops the link would; the connection object knows nothing of it.
void killSession(Connection& killer, Connection& connection) {
  const std::optional<int64_t> session = testing::mariaDbSessionId(connection);
  ASSERT_TRUE(session);
  ASSERT_TRUE(testing::killMariaDbSession(killer, *session));
}

enum class Execution { Execute, ExecuteAll };

void PrintTo(Execution e, std::ostream* os) { *os << (e == Execution::Execute ? "execute" : "executeAll"); }

class MariaDbKilledSessionTest : public ::testing::TestWithParam<Execution> {};

TEST_P(MariaDbKilledSessionTest, FailsWithConnectionLostAndIsNotAliveAfterwards) {
  TALVIK_REQUIRE_DATA_SOURCE(settings().mariaDb);
  Connection killer = makeConnection(settings().mariaDb);
  ASSERT_EQ(killer.connect(), 1);
  Connection connection = makeConnection(settings().mariaDb);
  ASSERT_EQ(connection.connect(), 1);
  ASSERT_NO_FATAL_FAILURE(killSession(killer, connection));

  {
    Statement statement(connection);
    const int32_t result = GetParam() == Execution::Execute ? statement.execute(u"SELECT 1")
                                                            : statement.executeAll({"SELECT 1", "SELECT 2"});
    EXPECT_EQ(result, kConnectionLost) << toUtf8(statement.getLastErrorText());
    EXPECT_TRUE(isMariaDbLostLink(statement.getLastNativeError())) << statement.getLastNativeError();
  }
  EXPECT_EQ(connection.isAlive(), 0);

  // The same object connects again after the loss.
  ASSERT_EQ(connection.connect(), 1);
  EXPECT_EQ(connection.isAlive(), 1);
  Statement statement(connection);
  EXPECT_EQ(statement.execute(u"SELECT 1"), kExecuteSucceeded);
}

INSTANTIATE_TEST_SUITE_P(Executions, MariaDbKilledSessionTest,
                         ::testing::Values(Execution::Execute, Execution::ExecuteAll),
                         [](const ::testing::TestParamInfo<Execution>& info) {
                           return std::string(info.param == Execution::Execute ? "Execute" : "ExecuteAll");
                         });

// Why a failed prepare must get the lost-link test: the MariaDB driver
// prepares on the server, so the prepare is the first call to meet a dead
// link.
TEST(ConnectionTest, MariaDbPrepareIsTheFirstCallToMeetADeadLink) {
  TALVIK_REQUIRE_DATA_SOURCE(settings().mariaDb);
  Connection killer = makeConnection(settings().mariaDb);
  ASSERT_EQ(killer.connect(), 1);
  Connection connection = makeConnection(settings().mariaDb);
  ASSERT_EQ(connection.connect(), 1);
  ASSERT_NO_FATAL_FAILURE(killSession(killer, connection));

  Statement statement(connection);
  SqlText sql(u"SELECT 1");
  EXPECT_EQ(SQLPrepareW(statement.getHandle(), sql.get(), SQL_NTS), SQL_ERROR);
  OdbcDiagnostic diagnostic;
  diagnostic.read(SQL_HANDLE_STMT, statement.getHandle());
  EXPECT_TRUE(isMariaDbLostLink(diagnostic.nativeError())) << diagnostic.nativeError();
}

// Kills the MariaDB server process and restarts it at the end, whatever the
// test's outcome, so that later tests find it running.
class MariaDbServerKill {
 public:
  MariaDbServerKill() : killed_(testing::mariaDbControl("kill")) {}
  ~MariaDbServerKill() {
    if (testing::mariaDbControl("restart")) {
      testing::waitForMariaDb();
    }
  }
  bool killed() const { return killed_; }

 private:
  bool killed_;
};

TEST(ConnectionTest, MariaDbServerKilledGivesConnectionLost) {
  TALVIK_REQUIRE_DATA_SOURCE(settings().mariaDb);
  if (settings().mariaDbCtl.empty()) {
    TALVIK_SKIP_OR_FAIL("TALVIK_MARIADB_CTL is not set (source scripts/db/env.sh)");
  }
  Connection connection = makeConnection(settings().mariaDb);
  ASSERT_EQ(connection.connect(), 1);
  {
    MariaDbServerKill kill;
    ASSERT_TRUE(kill.killed());
    {
      Statement statement(connection);
      EXPECT_EQ(statement.execute(u"SELECT 1"), kConnectionLost) << toUtf8(statement.getLastErrorText());
      EXPECT_TRUE(isMariaDbLostLink(statement.getLastNativeError())) << statement.getLastNativeError();
    }
    EXPECT_EQ(connection.isAlive(), 0);
    EXPECT_EQ(connection.connect(), 0);  // nothing listens
    EXPECT_TRUE(holdsNoHandle(connection));
  }
  ASSERT_EQ(connection.connect(), 1) << toUtf8(connection.getLastErrorText());
  EXPECT_EQ(connection.isAlive(), 1);
}

// The PostgreSQL driver reports a lost link with a native error outside the
// lost-link list (35), and by SQLSTATE 57P01 for a session the server ended:
// a lost link, and the link is dead.  It used to pass for a bad statement.
TEST(ConnectionTest, PostgresTerminatedBackendIsALostLinkAndNotAlive) {
  TALVIK_REQUIRE_DATA_SOURCE(settings().postgres);
  Connection killer = makeConnection(settings().postgres);
  ASSERT_EQ(killer.connect(), 1);
  Connection connection = makeConnection(settings().postgres);
  ASSERT_EQ(connection.connect(), 1);
  const std::optional<int64_t> backend = testing::postgresBackendId(connection);
  ASSERT_TRUE(backend);
  ASSERT_TRUE(testing::terminatePostgresBackend(killer, *backend));

  {
    Statement statement(connection);
    EXPECT_EQ(statement.execute(u"SELECT 1"), kConnectionLost) << toUtf8(statement.getLastErrorText());
  }
  EXPECT_EQ(connection.isAlive(), 0);
  ASSERT_EQ(connection.connect(), 1);
  EXPECT_EQ(connection.isAlive(), 1);
}

// ---------------------------------------------------------------------------
// Liveness by probe query, handles on dead links.

TEST(ConnectionTest, ProbeQueryOnADeadLinkFreesBothHandles) {
  TALVIK_REQUIRE_DATA_SOURCE(settings().mariaDbProbe);
  Connection killer = makeConnection(settings().mariaDb);
  ASSERT_EQ(killer.connect(), 1);
  const size_t fdsBefore = testing::openFileDescriptors();
  Connection connection = makeConnection(settings().mariaDbProbe);
  ASSERT_EQ(connection.connect(), 1);
  ASSERT_EQ(connection.getProbeByQuery(), 1);
  EXPECT_EQ(connection.isAlive(), 1);
  ASSERT_NO_FATAL_FAILURE(killSession(killer, connection));

  EXPECT_EQ(connection.isAlive(), 0);
  EXPECT_TRUE(holdsNoHandle(connection));
  // The link's socket went with the handles.
  EXPECT_EQ(testing::openFileDescriptors(), fdsBefore);
  const SQLRETURN rc = connection.getLastReturnCode();
  connection.disconnect();  // does nothing
  EXPECT_TRUE(holdsNoHandle(connection));
  EXPECT_EQ(connection.getLastReturnCode(), rc);
}

// A dead link is not disconnected by disconnect (isAlive says 0); the
// destructor must still give both handles, and the socket, back.
TEST(ConnectionTest, DestroyingADeadLinkGivesItsHandlesBack) {
  TALVIK_REQUIRE_DATA_SOURCE(settings().mariaDb);
  Connection killer = makeConnection(settings().mariaDb);
  ASSERT_EQ(killer.connect(), 1);
  const size_t fdsBefore = testing::openFileDescriptors();
  {
    Connection connection = makeConnection(settings().mariaDb);
    ASSERT_EQ(connection.connect(), 1);
    ASSERT_NO_FATAL_FAILURE(killSession(killer, connection));
    {
      Statement statement(connection);
      EXPECT_EQ(statement.execute(u"SELECT 1"), kConnectionLost);
    }
    connection.disconnect();
    EXPECT_FALSE(holdsNoHandle(connection));  // kept until the destructor
  }
  EXPECT_EQ(testing::openFileDescriptors(), fdsBefore);
}

// isAlive only tries the lock: while a connect waits for a server that never
// answers, a liveness test returns at once instead of waiting for it.
TEST(ConnectionTest, IsAliveDoesNotWaitForARunningConnect) {
  TALVIK_REQUIRE_DATA_SOURCE(settings().mariaDb);
  if (settings().silentServer.empty()) {
    TALVIK_SKIP_OR_FAIL(settings().setupProblem);
  }
  ASSERT_TRUE(testing::listenSilently());
  Connection connection = makeConnection(settings().silentServer);
  std::atomic<bool> finished{false};
  int32_t connected = -1;
  std::thread connecting([&] {
    connected = connection.connect();
    finished = true;
  });
  // The connect holds the connection's lock from its start to its end, and
  // reaches a loopback listener in microseconds: 10 s is a connect that
  // never started.
  EXPECT_TRUE(testing::waitForSilentCaller(std::chrono::milliseconds(10000)));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(connection.isAlive(), 0);
  }
  EXPECT_FALSE(finished) << "the connect ended before the liveness tests";
  // Resets the waiting connection: the connect gives up.
  testing::closeSilentPort();
  connecting.join();
  EXPECT_EQ(connected, 0);
  EXPECT_TRUE(holdsNoHandle(connection));
}

}  // namespace
}  // namespace talvik
