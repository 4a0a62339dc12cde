// check_faults.h - the faults `talvik-host check` must find before a run
// does, as a table of projects: each a small project on one database (the
// connection "Db" and a table talvik_check_t with an integer column a, a
// text column b and a BIGINT column c), checked as a user checks it, with
// the remarks the check makes about its action, its last line and its exit
// status, and run once as a user then runs it.  The same
// table runs on SQLite (check_test.cpp) and on the MariaDB and PostgreSQL
// test servers (check_database_test.cpp); where the databases' drivers
// differ, a case says what each one gives.
#ifndef TALVIK_TESTS_REFHOST_CHECK_FAULTS_H_
#define TALVIK_TESTS_REFHOST_CHECK_FAULTS_H_

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace talvik::test {

// One of the databases the table runs on.
struct CheckDatabase {
  std::string name;                        // "SQLite", "MariaDB", "PostgreSQL"
  std::vector<std::string> connection;     // the fields of the DBR line of "Db"
  std::vector<std::string> badLogin;       // the same with a login the data source refuses
  std::map<std::string, std::string> env;  // the ODBC configuration
};

// What the check says. Patterns match a whole line; "{any}" stands for any
// text.
struct CheckExpectation {
  std::vector<std::string> remarks;   // the lines below the action's line, in order
  std::vector<std::string> anywhere;  // lines somewhere in the output
  std::string summary;                // the last line
  int exitCode = 0;
};

struct CheckFault {
  std::string name;
  std::vector<std::string> action;  // the SQL2 line's fields after "SQL2", on "Db"
  std::string more;                 // TOML after the task (more tasks or triggers)
  bool badLogin = false;            // the connection's login is refused
  CheckExpectation expected;                     // on every database...
  std::map<std::string, CheckExpectation> on;    // ...unless it has its own here
  // TOML lines (arrays) after the action's line, and after the connection
  // line of the configuration.
  std::string moreActionLines = {};
  std::string moreConfigurationLines = {};
  bool strict = false;  // checked with --strict
  // What `run --once` on the same project says of the action (a pattern,
  // "  Db/Read: failed"), on every database unless runOn has its own; ""
  // when the run is not tried.
  std::string runSays = {};
  std::map<std::string, std::string> runOn = {};
};

inline void PrintTo(const CheckFault& fault, std::ostream* os) { *os << fault.name; }

std::vector<CheckFault> checkFaults();

// The project of a fault on a database, as a TOML text.
std::string checkFaultProject(const CheckDatabase& database, const CheckFault& fault);

// Checks the fault's project (written into dir) and holds what the check
// says against the expectation for the database (test failures).
void expectCheckFinds(const CheckDatabase& database, const CheckFault& fault, const std::string& dir);

// Whether the line matches the pattern ("{any}" any text, the rest as it
// stands).
bool matchesPattern(const std::string& line, const std::string& pattern);

}  // namespace talvik::test

#endif  // TALVIK_TESTS_REFHOST_CHECK_FAULTS_H_
