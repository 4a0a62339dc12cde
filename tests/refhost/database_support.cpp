// database_support.cpp - the test servers for the reference host's tests.
#include "database_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace talvik::test {

namespace {

// Prepares what a database test needs before it runs the host: an ODBC configuration in the test's
// own directory, and command lines for the servers' clients. exampleOdbc reads the example's two
// ini files, swaps in the port and driver line of the test setup, and returns the variables to
// pass to the host process. Ports and credentials come from the environment through envText.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  size_t at = text.find(from);
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The Driver= line of a section of an odbcinst.ini text, or "".
std::string driverOf(const std::string& ini, const std::string& section) {
  std::istringstream in(ini);
  bool inSection = false;
  for (std::string line; std::getline(in, line);) {
    // The whole line must equal the heading, and the next heading ends the section, so another
    // section's Driver= line is not taken.
    if (!line.empty() && line[0] == '[') inSection = line == "[" + section + "]";
    if (inSection && line.rfind("Driver=", 0) == 0) return line;
  }
  return {};
}

}  // namespace

std::string envText(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::map<std::string, std::string> exampleOdbc(const TempDir& dir, const std::string& example,
                                               const std::string& section, const std::string& portLine,
                                               const std::string& portVariable) {
  // The example's data source on the test server's port.
  std::istringstream exampleText(readFile(sourcePath("examples/" + example + "/odbc.ini")));
  std::string dsn;
  for (std::string line; std::getline(exampleText, line);) {
    if (line.rfind(portLine + "=", 0) == 0) line = portLine + "=" + envText(portVariable.c_str());
    dsn += line + "\n";
  }
  std::string drivers = readFile(sourcePath("examples/" + example + "/odbcinst.ini"));
  const std::string installed = driverOf(readFile(envText("ODBCSYSINI") + "/odbcinst.ini"), section);
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value: the test
  // fails but still gets its map.
  EXPECT_FALSE(installed.empty()) << "the test servers have no driver " << section;
  drivers = replaced(drivers, driverOf(drivers, section), installed);
  dir.write("odbc/odbc.ini", dsn);
  dir.write("odbc/odbcinst.ini", drivers);
  // ODBCINI names this empty file so that unixODBC does not read the data sources of the user
  // running the tests.
  dir.write("odbc/user-odbc.ini", "");
  return {{"ODBCSYSINI", dir.file("odbc")}, {"ODBCINI", dir.file("odbc/user-odbc.ini")}};
}

std::string mariadb(const std::string& arguments) {
  // --no-defaults has to come first to count. The arguments go last and unquoted, so a caller can
  // pass a redirection such as "< file 2>&1".
  return "mariadb --no-defaults --protocol=tcp -h 127.0.0.1 -P " + envText("TALVIK_MARIADB_PORT") + " -u " +
         envText("TALVIK_DB_USER") + " '-p" + envText("TALVIK_DB_PASSWORD") + "' " + envText("TALVIK_DB_NAME") + " " +
         arguments;
}

std::string psql(const std::string& arguments) {
  return "PGPASSWORD='" + envText("TALVIK_DB_PASSWORD") + "' psql -X -q -h 127.0.0.1 -p " +
         envText("TALVIK_POSTGRES_PORT") + " -U " + envText("TALVIK_DB_USER") + " " + envText("TALVIK_DB_NAME") + " " +
         arguments;
}

}  // namespace talvik::test
