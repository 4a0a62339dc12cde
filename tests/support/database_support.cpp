// support/database_support.cpp - data sources, skips and measurements for
// the tests of the plug-in's core on the test database servers.
#include "support/database_support.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "database/odbc_result.h"
#include "database/statement.h"
#include "platform/utf.h"
#include "support/wait_until.h"

#if defined(__SANITIZE_ADDRESS__)
#define TALVIK_TESTS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALVIK_TESTS_ASAN 1
#endif
#endif

namespace talvik::testing {

namespace {

DatabaseSettings gSettings;

std::u16string fromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? platform::utf8ToUtf16(value) : std::u16string();
}

std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return text;
}

std::string trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) {
    return "";
  }
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// One section of an ODBC ini file: its name and its key lines as written.
struct IniSection {
  std::string name;
  std::vector<std::string> lines;

  std::string value(const std::string& key) const {
    for (const std::string& line : lines) {
      size_t eq = line.find('=');
      if (eq != std::string::npos && lowerAscii(trim(line.substr(0, eq))) == lowerAscii(key)) {
        return trim(line.substr(eq + 1));
      }
    }
    return "";
  }
};

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<IniSection> parseIni(const std::string& text) {
  std::vector<IniSection> sections;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
      sections.push_back({t.substr(1, t.size() - 2), {}});
    } else if (!sections.empty() && !t.empty() && t[0] != '#' && t[0] != ';') {
      sections.back().lines.push_back(t);
    }
  }
  return sections;
}

const IniSection* findSection(const std::vector<IniSection>& sections, const std::string& name) {
  for (const IniSection& section : sections) {
    if (section.name == name) {
      return &section;
    }
  }
  return nullptr;
}

// The section's lines without the keys named (compared without case).
std::string linesWithout(const IniSection& section, const std::vector<std::string>& keys) {
  std::string out;
  for (const std::string& line : section.lines) {
    size_t eq = line.find('=');
    std::string key = eq == std::string::npos ? "" : lowerAscii(trim(line.substr(0, eq)));
    bool dropped = false;
    for (const std::string& k : keys) {
      dropped = dropped || key == k;
    }
    if (!dropped) {
      out += line + "\n";
    }
  }
  return out;
}

int gSilentFd = -1;
int gSilentPort = 0;

bool bindSilentPort(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return false;
  }
  gSilentFd = fd;
  gSilentPort = ntohs(address.sin_port);
  return true;
}

class OdbcConfigurationCopy : public ::testing::Environment {
 public:
  void SetUp() override {
    // For drivers with only the 8-bit API (SQLite) unixODBC loads
    // libodbcinst around each connection and unloads it again, orphaning
    // what the library keeps in its own globals; LeakSanitizer then reports
    // that memory as leaked by an unknown module.  Kept loaded for the whole
    // process, the library's globals still reach it.
    dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
    DatabaseSettings& s = gSettings;
    const char* required = std::getenv("TALVIK_REQUIRE_DATABASES");
    s.required = required != nullptr && std::string(required) == "1";
    s.mariaDb = fromEnvironment("TALVIK_DSN_MARIADB");
    s.postgres = fromEnvironment("TALVIK_DSN_POSTGRES");
    s.sqlite = fromEnvironment("TALVIK_DSN_SQLITE");
    s.sqlServerKind = fromEnvironment("TALVIK_DSN_SQLSERVER_KIND");
    s.oracleKind = fromEnvironment("TALVIK_DSN_ORACLE_KIND");
    s.user = fromEnvironment("TALVIK_DB_USER");
    s.password = fromEnvironment("TALVIK_DB_PASSWORD");
    const char* ctl = std::getenv("TALVIK_MARIADB_CTL");
    s.mariaDbCtl = ctl != nullptr ? ctl : "";
    s.setupProblem = addDataSources();
  }

  void TearDown() override {
    closeSilentPort();
    if (!directory_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(directory_, ignored);
    }
  }

 private:
  // Copies the configuration with the added data sources into a private
  // directory and points the driver manager at it.  Empty, or the reason
  // the added data sources are not there.
  std::string addDataSources() {
    DatabaseSettings& s = gSettings;
    if (s.mariaDb.empty()) {
      return "TALVIK_DSN_MARIADB is not set (source scripts/db/env.sh)";
    }
    const char* sysIni = std::getenv("ODBCSYSINI");
    const std::filesystem::path systemDir = sysIni != nullptr ? sysIni : "/etc";
    const char* instName = std::getenv("ODBCINSTINI");
    const std::string instFile = instName != nullptr ? instName : "odbcinst.ini";
    const char* userIni = std::getenv("ODBCINI");
    const char* home = std::getenv("HOME");
    const std::filesystem::path userFile =
        userIni != nullptr ? std::filesystem::path(userIni)
                           : std::filesystem::path(home != nullptr ? home : "/root") / ".odbc.ini";

    const std::string odbcIni = readFile(systemDir / "odbc.ini");
    const std::string odbcInstIni = readFile(systemDir / instFile);
    const std::string userText = readFile(userFile);
    const std::vector<IniSection> dataSources = parseIni(odbcIni);
    const IniSection* maria = findSection(dataSources, toUtf8(s.mariaDb));
    if (maria == nullptr) {
      return "data source " + toUtf8(s.mariaDb) + " not found in " + (systemDir / "odbc.ini").string();
    }
    const std::string driverName = maria->value("Driver");
    const std::vector<IniSection> drivers = parseIni(odbcInstIni);
    const IniSection* driver = findSection(drivers, driverName);
    // The driver section's settings, or a library path written directly.
    const std::string driverLines = driver != nullptr ? linesWithout(*driver, {}) : "Driver=" + driverName + "\n";
    const std::string dataSourceLines = linesWithout(*maria, {"driver"});

    char pattern[] = "/tmp/talvik-odbc-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      return "no temporary directory";
    }
    directory_ = pattern;

    const std::string probeDriver = "Talvik Probe ACCESS (MariaDB driver)";
    const std::string mixedDriver = "MySQL and Oracle (MariaDB driver)";
    const std::string lowerDriver = "mysql lower case (MariaDB driver)";
    const std::string genericDriver = "MariaDB Unicode (test copy)";
    std::string inst = odbcInstIni + "\n";
    for (const std::string& name : {probeDriver, mixedDriver, lowerDriver, genericDriver}) {
      inst += "[" + name + "]\n" + driverLines + "\n";
    }
    const int silentPort = bindSilentPort(0) ? gSilentPort : 0;
    std::string ini = odbcIni + "\n";
    ini += "[TalvikProbeMariaDB]\nDriver=" + probeDriver + "\n" + dataSourceLines + "\n";
    ini += "[TalvikMixedMariaDB]\nDriver=" + mixedDriver + "\n" + dataSourceLines + "\n";
    ini += "[TalvikLowerMariaDB]\nDriver=" + lowerDriver + "\n" + dataSourceLines + "\n";
    ini += "[TalvikGenericMariaDB]\nDriver=" + genericDriver + "\n" + dataSourceLines + "\n";
    if (silentPort != 0) {
      ini += "[TalvikSilentServer]\nDriver=" + driverName + "\n" +
             linesWithout(*maria, {"driver", "server", "port", "socket"}) + "Server=127.0.0.1\nPort=" +
             std::to_string(silentPort) + "\n\n";
    }
    std::string user = userText + "\n[TalvikUserMariaDB]\nDriver=" + driverName + "\n" + dataSourceLines + "\n";

    std::ofstream(std::filesystem::path(directory_) / instFile) << inst;
    std::ofstream(std::filesystem::path(directory_) / "odbc.ini") << ini;
    std::ofstream(std::filesystem::path(directory_) / "user.ini") << user;
    setenv("ODBCSYSINI", directory_.c_str(), 1);
    setenv("ODBCINI", (std::filesystem::path(directory_) / "user.ini").c_str(), 1);

    s.mariaDbProbe = u"TalvikProbeMariaDB";
    s.mariaDbMixed = u"TalvikMixedMariaDB";
    s.mariaDbLower = u"TalvikLowerMariaDB";
    s.mariaDbGeneric = u"TalvikGenericMariaDB";
    s.mariaDbUser = u"TalvikUserMariaDB";
    if (silentPort != 0) {
      s.silentServer = u"TalvikSilentServer";
    }
    return "";
  }

  std::string directory_;
};

[[maybe_unused]] ::testing::Environment* const gConfiguration =
    ::testing::AddGlobalTestEnvironment(new OdbcConfigurationCopy);

// Fetches the first row and reads column 1 as wide text.
std::optional<std::u16string> firstValue(Statement& statement) {
  if (!statement.fetch()) {
    return std::nullopt;
  }
  SQLWCHAR buffer[256] = {};
  SQLLEN indicator = 0;
  if (failed(SQLGetData(statement.getHandle(), 1, SQL_C_WCHAR, buffer, sizeof buffer, &indicator)) ||
      indicator == SQL_NULL_DATA) {
    return std::nullopt;
  }
  return fromSqlChars(buffer, sizeof buffer / sizeof buffer[0]);
}

// Polls a query until it answers 0 (the session is gone).  A killed
// session goes within milliseconds; 10 s is one the server never ends.
bool waitUntilZero(Connection& connection, const std::u16string& sql) {
  return test::waitUntil(
      [&] {
        std::optional<int64_t> n = queryNumber(connection, sql.c_str());
        return n && *n == 0;
      },
      std::chrono::milliseconds(10000));
}

}  // namespace

const DatabaseSettings& settings() { return gSettings; }

std::string toUtf8(const char16_t* text) { return text != nullptr ? platform::utf16ToUtf8(text) : "(null)"; }
std::string toUtf8(const std::u16string& text) { return platform::utf16ToUtf8(text); }

std::string unavailable(const std::u16string& dataSourceName) {
  if (dataSourceName.empty()) {
    if (!gSettings.setupProblem.empty()) {
      return gSettings.setupProblem;
    }
    return "data source not configured (source scripts/db/env.sh)";
  }
  Connection connection = makeConnection(dataSourceName);
  if (connection.connect() != 1) {
    return "data source " + toUtf8(dataSourceName) + " does not accept a connection: " +
           toUtf8(connection.getLastErrorText());
  }
  connection.disconnect();
  return "";
}

Connection makeConnection(const std::u16string& dataSourceName) {
  return Connection(dataSourceName.c_str(), gSettings.user.c_str(), gSettings.password.c_str());
}

std::optional<std::u16string> queryText(Connection& connection, const char16_t* sql) {
  Statement statement(connection);
  if (statement.execute(sql) != kExecuteSucceeded) {
    return std::nullopt;
  }
  return firstValue(statement);
}

std::optional<int64_t> queryNumber(Connection& connection, const char16_t* sql) {
  std::optional<std::u16string> text = queryText(connection, sql);
  if (!text || text->empty()) {
    return std::nullopt;
  }
  return std::strtoll(toUtf8(*text).c_str(), nullptr, 10);
}

std::optional<int64_t> mariaDbSessionId(Connection& connection) {
  return queryNumber(connection, u"SELECT CONNECTION_ID()");
}

std::optional<int64_t> postgresBackendId(Connection& connection) {
  return queryNumber(connection, u"SELECT pg_backend_pid()");
}

bool killMariaDbSession(Connection& killer, int64_t sessionId) {
  const std::string id = std::to_string(sessionId);
  Statement kill(killer);
  if (kill.execute(platform::utf8ToUtf16("KILL CONNECTION " + id).c_str()) != kExecuteSucceeded) {
    return false;
  }
  return waitUntilZero(killer, platform::utf8ToUtf16(
                                   "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id));
}

bool terminatePostgresBackend(Connection& killer, int64_t backendId) {
  const std::string id = std::to_string(backendId);
  std::optional<std::u16string> done =
      queryText(killer, platform::utf8ToUtf16("SELECT pg_terminate_backend(" + id + ")").c_str());
  if (!done) {
    return false;
  }
  return waitUntilZero(killer,
                       platform::utf8ToUtf16("SELECT COUNT(*) FROM pg_stat_activity WHERE pid = " + id));
}

bool mariaDbControl(const char* word) {
  if (gSettings.mariaDbCtl.empty()) {
    return false;
  }
  const std::string command = "'" + gSettings.mariaDbCtl + "' " + word + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

bool waitForMariaDb() {
  // The start script itself gives the server 60 s to answer; a server not
  // taking sessions 60 s after that has failed to start.
  return test::waitUntil(
      [] {
        Connection connection = makeConnection(gSettings.mariaDb);
        if (connection.connect() != 1) return false;
        connection.disconnect();
        return true;
      },
      std::chrono::milliseconds(60000));
}

bool listenSilently() {
  if (gSilentFd >= 0) {
    return true;
  }
  return gSilentPort != 0 && bindSilentPort(gSilentPort);
}

bool waitForSilentCaller(std::chrono::milliseconds bound) {
  if (gSilentFd < 0) return false;
  // A listening socket is readable while a completed connection waits in
  // its queue; nothing accepts it, so it stays readable.
  pollfd listening{gSilentFd, POLLIN, 0};
  return poll(&listening, 1, static_cast<int>(bound.count())) == 1 && (listening.revents & POLLIN) != 0;
}

void closeSilentPort() {
  if (gSilentFd >= 0) {
    close(gSilentFd);
    gSilentFd = -1;
  }
}

size_t openFileDescriptors() {
  size_t count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) {
    return 0;
  }
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') {
      ++count;
    }
  }
  closedir(dir);
  return count - 1;  // the directory stream's own descriptor
}

size_t heapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

bool heapIsMeasurable() {
#ifdef TALVIK_TESTS_ASAN
  return false;
#else
  return true;
#endif
}

}  // namespace talvik::testing
