// `talvik-host check`: what the plug-in made of every line, from its own
// trace lines and callbacks, what a run would find about each action (its
// items and placeholders, its kind, its statement prepared on the data
// source), the data sources it reached, and the exit status (0 nothing
// refused, 1 a line or action refused or a data source not connected;
// warnings count with --strict).
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "check_faults.h"
#include "host_process.h"
#include "refhost_support.h"
#include "support/published_lines.h"

namespace talvik::test {
namespace {

// A line the plug-in traced, as check prints it below the line it is about.
std::string traced(const published::PublishedText& format, std::initializer_list<std::string_view> fields = {}) {
  // The six spaces are the indent check gives a remark below its line. The closing newline lets
  // the result stand between two raw strings, each of which ends or begins at a line's edge. Texts
  // without fields, such as kTraceDateTimeFormatMissing, use the empty default.
  return "      " + traceLine(format, fields) + "\n";
}

// Compares the whole output as one string, so an added, missing or moved line fails as surely as a
// changed one. The plug-in's own remarks are built from the published trace formats through
// traced(), while the host's wording is written out here and has to be changed by hand along with
// the host or the demo's files.
TEST(Check, DemoProjectReportsEveryLineAndTheDataSource) {
  TempDir dir;
  auto env = makeDemoDatabase(dir);
  Outcome result = runHost(hostProgram(), {"check", sourcePath("examples/sqlite-demo/demo.toml")}, env);
  // The exit status and output are only worth comparing once the host has ended by itself, so the
  // test stops here otherwise.
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  // withPlaceholders puts $SRC and $DIR where the checkout's and the temporary directory's paths
  // stood, since both differ from one machine or run to the next.
  EXPECT_EQ(withPlaceholders(result.out, dir),
            std::string(R"(check of $SRC/examples/sqlite-demo/demo.toml
task 1, configuration ($SRC/examples/sqlite-demo/demo.cfg)
  line 1: comment
  line 2: comment
  line 3: comment
  line 4: connection Demo, data source TalvikDemo: connected
)")
            + traced(published::kTraceTaskConnected, {"TalvikDemo"})
            + R"(  line 5: comment
  line 6: init statement of Demo
)"
            + traced(published::kTraceTaskInitExecuted, {"PRAGMA foreign_keys = ON"})
            + R"(trigger 1 "Replay" of task 1, actions ($SRC/examples/sqlite-demo/replay.sql2)
  line 1: comment
  line 2: comment
  line 3: comment
  line 4: comment
  line 5: comment
  line 6: action Step on Demo, kind 0, a statement whose last row goes into the items
      prepared on TalvikDemo: the database takes the statement, 1 result column for 1 item
  line 7: action ReadTags on Demo, kind 0, a statement whose last row goes into the items
      prepared on TalvikDemo: the database takes the statement, 3 result columns for 3 items
  line 8: action Average on Demo, kind 0, a statement whose last row goes into the items
      prepared on TalvikDemo: the database takes the statement, 2 result columns for 2 items
  line 9: action Alarms on Demo, kind 0, a statement whose last row goes into the items
      prepared on TalvikDemo: the database takes the statement, 2 result columns for 2 items
trigger 2 "High level" of task 1, actions ($SRC/examples/sqlite-demo/high-level.sql2)
  line 1: comment
  line 2: comment
  line 3: comment
  line 4: comment
  line 5: comment
  line 6: action LogHighLevel on Demo, kind 3, a statement whose items may be left out
      prepared on TalvikDemo: the database takes the statement, no result columns
data sources
  Demo: data source TalvikDemo, driver SQLite3, database kind Generic, server "$DIR/demo.db": connected
nothing refused
)");
}

// Every way a line can end: read, refused for each reason the plug-in
// gives (and the host's count of fields where it gives none), disabled,
// ignored, an action condition the host could not evaluate, a procedure on
// a Generic database, a kind that never runs, and a data source that does
// not connect.
constexpr const char* kRefusals = R"([[items]]
name = "A"
type = "i4"

[[items]]
name = "Label"
type = "text"

[[tasks]]
id = 3
configuration = [
  "# connections",
  ["DBR", "Demo", "DSN", "localhost", "TalvikDemo", "", "", ";", "", "YYYY-mm-dd HH:MM:SS", "utc", "TRUE"],
  ["DBR", "Short", "DSN", "localhost", "TalvikDemo", "", "", ";", "", "YYYY-mm-dd HH:MM:SS", "utc"],
  ["DBR", "NoFormat", "DSN", "localhost", "TalvikDemo", "", "", ";", "", "", "utc", "TRUE"],
  ["DBR", "Off", "DSN", "localhost", "TalvikDemo", "", "", ";", "", "YYYY-mm-dd HH:MM:SS", "utc", "FALSE"],
  ["INIT", "Demo", "##DISABLED##SELECT 1"],
  ["SQL2", "", "Demo", "X", "0", "SELECT 1", "A"],
  ["SQL", "whatever"],
  "",
  ["FLOOP", "x"],
  "DBR",
  ["DBR", "Lost", "DSN", "localhost", "NoSuchSource", "", "", ";", "", "YYYY-mm-dd HH:MM:SS", "utc", "TRUE"],
]

[[tasks.triggers]]
key = 7
name = "Checks"
period = 1.0
actions = [
  ["SQL2", "", "Demo", "Read", "0", "SELECT 1", "A"],
  ["SQL2", "", "Nowhere", "Lost", "0", "SELECT 1", "A"],
  ["SQL2", "", "Demo"],
  ["SQL2", "", "Demo", "Quiet", "0", "SELECT 2", "A", "", "0"],
  ["SQL2", "", "Off", "OnOff", "0", "SELECT 3", "A"],
  ["SQL2", "A > 1", "Demo", "Cond", "1", "p||0"],
]

[[tasks.triggers]]
key = 8
name = "On change"
on_change = ["A"]
actions = """
SQL2	Label > 1	Demo	BadCondition	2	SELECT 5
SQL2	A >= 1	Demo	Good	7	SELECT 7
"""
)";

// Runs kRefusals through check and compares the complete report. A line refused by the plug-in is
// followed by its trace lines, and where those give no reason, by the host's own remark in
// brackets. Action lines the plug-in accepts can still be "refused by the host", as Cond,
// BadCondition and Good are.
TEST(Check, RefusedLinesCarryThePluginsReasons) {
  TempDir dir;
  auto env = makeDemoDatabase(dir);
  dir.write("refusals.toml", kRefusals);
  Outcome result = runHost(hostProgram(), {"check", dir.file("refusals.toml")}, env);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 1);
  // Refusals are part of the report on standard output, so standard error stays empty even when
  // the status is 1.
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(withPlaceholders(result.out, dir), std::string(R"(check of $DIR/refusals.toml
task 3, configuration (written in $DIR/refusals.toml at line 11)
  line 1: comment
  line 2: connection Demo, data source TalvikDemo: connected
)")
            + traced(published::kTraceTaskConnected, {"TalvikDemo"})
            + R"(  line 3: refused
)"
            + traced(published::kTraceDbLineRefused, {"Short\tDSN\tlocalhost\tTalvikDemo\t\t\t***\t\t***\t***"})
            + R"(      (the line has 10 fields after DBR; a DBR line has 11: name, type, address, data source, user, password, array separator, bool option, date and time format, time zone, enabled)
  line 4: refused
)"
            + traced(published::kTraceDateTimeFormatMissing)
            + traced(published::kTraceDbLineRefused, {"NoFormat\tDSN\tlocalhost\tTalvikDemo\t\t\t;\t\t\tutc\tTRUE"})
            + R"(  line 5: connection Off: disabled, no connection is made
)"
            + traced(published::kTraceConnectionDisabled, {"Off"})
            + R"(  line 6: refused
)"
            + traced(published::kTraceInitLineRefused, {"Demo\t##DISABLED##SELECT 1"})
            + R"(      (the statement begins with ##DISABLED##)
  line 7: ignored: SQL2 lines are read from a trigger's actions, not from the configuration
  line 8: ignored: SQL lines are not read by the database plug-in
  line 10: ignored: unknown keyword FLOOP
      warning: the plug-in skips this line; a database line begins with DBR, INIT, SQL_INIT or SQL2 (any letter case), and a comment with #
  line 11: ignored: DBR without fields
      warning: a DBR line has fields after its keyword, each after a TAB
  line 12: connection Lost, data source NoSuchSource: not connected
)"
            + traced(published::kTraceTaskConnectFailed, {"NoSuchSource"})
            + traced(published::kTraceTaskNativeError, {"0", "[unixODBC][Driver Manager]Data source name not found and no default driver specified"})
            + R"(trigger 7 "Checks" of task 3, actions (written in $DIR/refusals.toml at line 30)
  line 1: action Read on Demo, kind 0, a statement whose last row goes into the items
      prepared on TalvikDemo: the database takes the statement, 1 result column for 1 item
  line 2: refused
)"
            + traced(published::kTraceActionTaskInvalid, {"Nowhere"})
            + traced(published::kTraceActionLineRefused, {"\tNowhere\tLost\t0\tSELECT 1\tA"})
            + R"(  line 3: refused
)"
            + traced(published::kTraceActionLineRefused, {"\tDemo"})
            + R"(      (the line has 2 fields after SQL2; an action line has at least 3: condition, connection, action name (then kind, statement, items, -, enabled))
  line 4: action Quiet on Demo: disabled, not added to the trigger
)"
            + traced(published::kTraceActionDisabled, {"SELECT 2"})
            + R"(  line 5: action OnOff on Off: disabled, not added to the trigger
)"
            + traced(published::kTraceActionDisabled, {"SELECT 3"})
            + R"(  line 6: action Cond on Demo, kind 1, a stored procedure or function call
      (its condition "A > 1" is never asked: the trigger fires on a period)
      refused by the host: a procedure action (kind 1) needs a database of the kind MySql, SqlServer or Oracle; data source TalvikDemo is Generic (driver SQLite3), for which the plug-in builds no call, so every run fails
trigger 8 "On change" of task 3, actions (written in $DIR/refusals.toml at line 43)
  line 1: action BadCondition on Demo, kind 3, a statement whose items may be left out
      refused by the host: its condition "Label > 1" cannot be evaluated: item "Label" is of type text; conditions take numbers
      prepared on TalvikDemo: the database takes the statement, 1 result column
  line 2: action Good on Demo, kind 4, from the kind field "7"
      refused by the host: the kind field is not 0, 1 or 2, so every run of it fails
data sources
  Demo: data source TalvikDemo, driver SQLite3, database kind Generic, server "$DIR/demo.db": connected
  Lost: data source NoSuchSource, not a data source the driver manager knows (it looked in $DIR/odbc/odbc.ini and $DIR/odbc/user-odbc.ini; the plug-in takes a system data source, a [NoSuchSource] section in $DIR/odbc/odbc.ini), server (none): not connected
8 lines refused, 1 data source not connected, 2 warnings
)");
}

// The fault table on SQLite: the demo's data source, with the table the
// cases read.
CheckDatabase sqliteDatabase(const TempDir& dir) {
  // The demo database has to exist first: the table is added to its demo.db, and its environment
  // goes into the returned CheckDatabase so that every host run finds the same data source.
  auto env = makeDemoDatabase(dir);
  bool ok = false;
  // Standard error is joined to the output so that the client's message reaches the failure text
  // below. The statement has no IF NOT EXISTS, so a database that already holds the table makes it
  // fail.
  std::string out =
      shell("sqlite3 '" + dir.file("demo.db") + "' 'CREATE TABLE talvik_check_t (a INTEGER, b TEXT, c BIGINT)' 2>&1", &ok);
  // An EXPECT, because GoogleTest's fatal assertions return without a value and cannot stand in a
  // function that returns one. After a failure here the caller still goes on with the database.
  EXPECT_TRUE(ok) << out;
  // The values follow the member order of CheckDatabase: name, connection, badLogin, env. User and
  // password are empty in both lines; the refused one differs in its data source,
  // TalvikNoSuchSource instead of TalvikDemo.
  return {"SQLite",
          {"DBR", "Db", "DSN", "localhost", "TalvikDemo", "", "", ";", "", "YYYY-mm-dd HH:MM:SS", "utc", "TRUE"},
          {"DBR", "Db", "DSN", "localhost", "TalvikNoSuchSource", "", "", ";", "", "YYYY-mm-dd HH:MM:SS", "utc", "TRUE"},
          env};
}

class CheckFaultsOnSqlite : public ::testing::TestWithParam<CheckFault> {};

// Each case gets a directory and database of its own, so rows written by one case's run cannot
// change what another finds. The project goes into that same directory, and expectCheckFinds
// reports the mismatches itself.
TEST_P(CheckFaultsOnSqlite, AreFoundWithTheirMessagesAndExitStatus) {
  TempDir dir;
  expectCheckFinds(sqliteDatabase(dir), GetParam(), dir.path());
}

// The fault's name becomes part of the test's name, so in the table it has to be unique and made
// of letters, digits and underscores only. GoogleTest calls checkFaults() while registering the
// tests, before one of them has made a database.
INSTANTIATE_TEST_SUITE_P(Table, CheckFaultsOnSqlite, ::testing::ValuesIn(checkFaults()),
                         [](const ::testing::TestParamInfo<CheckFault>& info) { return info.param.name; });

TEST(Check, StrictCountsTheWarnings) {
  TempDir dir;
  const CheckDatabase database = sqliteDatabase(dir);
  // Kept in a variable because checkFaults() returns a new vector on each call, and the iterator
  // found below points into this one.
  const std::vector<CheckFault> faults = checkFaults();
  // The case is found by its name, so renaming it in the table has to be followed here. The
  // assertion after the search stops the test before the end iterator is dereferenced.
  const auto fewer = std::find_if(faults.begin(), faults.end(),
                                  [](const CheckFault& f) { return f.name == "FewerColumnsThanItems"; });
  ASSERT_NE(fewer, faults.end());
  const std::string project = dir.write("fewer.toml", checkFaultProject(database, *fewer));
  // Both checks read the same file with the same environment; only --strict differs, so the change
  // from status 0 to 1 comes from the option alone.
  Outcome plain = runHost(hostProgram(), {"check", project}, database.env);
  Outcome strict = runHost(hostProgram(), {"check", "--strict", project}, database.env);
  EXPECT_EQ(plain.exitCode, 0) << plain.out;
  EXPECT_EQ(strict.exitCode, 1) << strict.out;
  // Nothing is refused in this project, so its one warning decides the status.
  EXPECT_EQ(linesOf(strict.out).back(), "nothing refused, 1 warning (--strict: they count)");
}

// The database kind the check finds for a data source, held against the
// dialect the plug-in calls a procedure in on it: the SQLite driver under
// driver sections whose names say other databases, a procedure action on
// each.  Where the check finds Generic it refuses the action, and the
// plug-in builds no call (the failing statement is the action's own text);
// elsewhere the check looks the procedure up in the catalog.
struct Dialect {
  const char* section;  // the driver section's name
  // Also the test's name, so it has to be unique among the rows and free of spaces and
  // punctuation.
  const char* dataSource;
  const char* kind;     // what the check says
  // Compared as a prefix. The Oracle rows stop at "tmpTable_", before the rest of the statement,
  // while the Generic rows include the closing quote and so hold that the action's text ends there
  // unchanged.
  const char* call;     // how the plug-in's failing statement begins
};

// Without this GoogleTest would print the struct's bytes, which are pointers and say nothing about
// the row.
void PrintTo(const Dialect& d, std::ostream* os) { *os << d.section; }

class DatabaseKind : public ::testing::TestWithParam<Dialect> {};

// Adds a driver section and a data source to the demo's ODBC configuration, then gives one project
// to check and to run. The kind comes from what check prints, the dialect from the statement the
// run reports as failed, and the row says which two belong together.
TEST_P(DatabaseKind, IsTheOneThePluginCallsProceduresIn) {
  const Dialect& dialect = GetParam();
  TempDir dir;
  auto env = makeDemoDatabase(dir);
  std::string drivers = shell("cat '" + dir.file("odbc/odbcinst.ini") + "'");
  std::smatch library;
  // Takes the library path of the first Driver line, so that the new section loads the same SQLite
  // driver under another name. The match refers into drivers, which therefore has to stay
  // unchanged while library is used.
  ASSERT_TRUE(std::regex_search(drivers, library, std::regex("\nDriver=([^\n]+)"))) << drivers;
  // A section already there, as for a row that uses the demo's own driver, is not written a second
  // time. Otherwise the old text is passed along with the new section, which keeps the demo's
  // driver.
  if (drivers.find(std::string("[") + dialect.section + "]") == std::string::npos) {
    dir.write("odbc/odbcinst.ini", drivers + "\n[" + dialect.section + "]\nDriver=" + library[1].str() + "\n");
  }
  // The old odbc.ini is read while the argument is being built, before write touches the file.
  // Driver= gives the section's name, not the library's path, and unixODBC looks that name up in
  // odbcinst.ini.
  dir.write("odbc/odbc.ini", shell("cat '" + dir.file("odbc/odbc.ini") + "'") + "\n[" + dialect.dataSource +
                                 "]\nDriver=" + dialect.section + "\nDatabase=" + dir.file("demo.db") + "\n");
  // The raw string is cut inside the quotes of the DBR line's data source field, so the name lands
  // between them. The action has kind 1 and one output parameter, which goes into item A.
  const std::string project = dir.write("kind.toml", std::string(R"([[items]]
name = "A"
type = "i4"

[[tasks]]
configuration = [["DBR", "Db", "DSN", "", ")") + dialect.dataSource + R"(", "", "", ";", "", "YYYY-mm-dd HH:MM:SS", "utc", "TRUE"]]

[[tasks.triggers]]
key = 1
period = 60
actions = [["SQL2", "", "Db", "Call", "1", "p||0||0|x|INT|OUT", "A"]]
)");
  Outcome check = runHost(hostProgram(), {"check", project}, env);
  EXPECT_NE(check.out.find(std::string("  Db: data source ") + dialect.dataSource + ", driver " + dialect.section +
                           ", database kind " + dialect.kind),
            std::string::npos)
      << check.out;
  const bool generic = std::string(dialect.kind) == "Generic";
  // SQLite has no procedures: where the plug-in would call one, the
  // catalog lists none.
  EXPECT_EQ(check.exitCode, 1) << check.out;
  // Status 1 is expected either way, so this text tells the two refusals apart. Both stop just
  // before the data source's name, which lets them serve every row.
  EXPECT_NE(check.out.find(generic ? "      refused by the host: a procedure action (kind 1) needs a database of the "
                                     "kind MySql, SqlServer or Oracle; data source "
                                   : "      refused by the data source: the action calls p, which the catalog of "),
            std::string::npos)
      << check.out;

  // The project is run although check refused it, because only the failing statement shows which
  // dialect the plug-in chose. Trace level error is enough to get that statement printed.
  Outcome run = runHost(hostProgram(), {"run", project, "--once", "--trace", "error"}, env);
  // The two fields are the connection and the action; the statement follows them directly in the
  // trace line, so the row's call is appended without a separator.
  EXPECT_NE(run.out.find(test::traceLine(published::kTraceStatementFailed, {"Db", "Call"}) + dialect.call),
            std::string::npos)
      << run.out;
}

// The rows cover a name in small letters, which still gives MySql, and one holding all three
// database names, which gives Oracle. The last data source name is exactly 30 characters long, and
// its kind is Generic although its driver section says MySQL. Tests are named after the data
// source because the section names contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Drivers, DatabaseKind,
    ::testing::Values(Dialect{"SQLite3", "TalvikOther", "Generic", "p||0||0|x|INT|OUT\""},
                      Dialect{"MySQL via SQLite", "TalvikMy", "MySql", "SET @param0 = 0; CALL p(@param0);"},
                      Dialect{"mysql in small letters", "TalvikMySmall", "MySql", "SET @param0 = 0; CALL p(@param0);"},
                      Dialect{"SQL Server via SQLite", "TalvikSs", "SqlServer",
                              "DECLARE @param0 INT = 0 EXECUTE p @param0 OUTPUT"},
                      Dialect{"Oracle via SQLite", "TalvikOra", "Oracle", "BEGIN EXECUTE IMMEDIATE 'DROP TABLE tmpTable_"},
                      // A later match wins.
                      Dialect{"MySQL and SQL Server and Oracle", "TalvikAll", "Oracle",
                              "BEGIN EXECUTE IMMEDIATE 'DROP TABLE tmpTable_"},
                      // The plug-in reads the data source names into 30 characters.
                      Dialect{"MySQL for a long name", "TalvikDataSourceOf30Characters", "Generic",
                              "p||0||0|x|INT|OUT\""}),
    [](const ::testing::TestParamInfo<Dialect>& info) { return std::string(info.param.dataSource); });

}  // namespace
}  // namespace talvik::test
