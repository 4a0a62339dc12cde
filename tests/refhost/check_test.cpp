// `talvik-host check`: what the plug-in made of every line, from its own
// trace lines and callbacks, the data sources it reached, and the exit
// status (0 nothing refused, 1 a line refused).
#include <gtest/gtest.h>

#include <string>

#include "host_process.h"
#include "refhost_support.h"

namespace talvik::test {
namespace {

TEST(Check, DemoProjectReportsEveryLineAndTheDataSource) {
  TempDir dir;
  auto env = makeDemoDatabase(dir);
  Outcome result = runHost(hostProgram(), {"check", sourcePath("examples/sqlite-demo/demo.toml")}, env);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(withPlaceholders(result.out, dir),
            R"(check of $SRC/examples/sqlite-demo/demo.toml
task 1, configuration ($SRC/examples/sqlite-demo/demo.cfg)
  line 1: comment
  line 2: comment
  line 3: comment
  line 4: connection Demo, data source TalvikDemo: connected
      Talvik ConfigDbTask: Connected to data source: TalvikDemo
  line 5: comment
  line 6: init statement of Demo
      Talvik ConfigDbTask: Init string executed: PRAGMA foreign_keys = ON !
trigger 1 "Replay" of task 1, actions ($SRC/examples/sqlite-demo/replay.sql2)
  line 1: comment
  line 2: comment
  line 3: comment
  line 4: comment
  line 5: comment
  line 6: action Step on Demo, kind 0, a statement whose last row goes into the items
  line 7: action ReadTags on Demo, kind 0, a statement whose last row goes into the items
  line 8: action Average on Demo, kind 0, a statement whose last row goes into the items
  line 9: action Alarms on Demo, kind 0, a statement whose last row goes into the items
trigger 2 "High level" of task 1, actions ($SRC/examples/sqlite-demo/high-level.sql2)
  line 1: comment
  line 2: comment
  line 3: comment
  line 4: comment
  line 5: comment
  line 6: action LogHighLevel on Demo, kind 3, a statement whose items may be left out
data sources
  Demo: data source TalvikDemo, driver SQLite3, database kind Generic, server "$DIR/demo.db": connected
nothing refused
)");
}

// Every way a line can end: read, refused for each reason the plug-in
// gives (and the host's count of fields where it gives none), disabled,
// ignored, and an action condition the host could not evaluate.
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

TEST(Check, RefusedLinesCarryThePluginsReasons) {
  TempDir dir;
  auto env = makeDemoDatabase(dir);
  dir.write("refusals.toml", kRefusals);
  Outcome result = runHost(hostProgram(), {"check", dir.file("refusals.toml")}, env);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(withPlaceholders(result.out, dir), R"(check of $DIR/refusals.toml
task 3, configuration (written in $DIR/refusals.toml at line 11)
  line 1: comment
  line 2: connection Demo, data source TalvikDemo: connected
      Talvik ConfigDbTask: Connected to data source: TalvikDemo
  line 3: refused
      ConfigDbParser: Config DB line contains error: [Short	DSN	localhost	TalvikDemo			***		***	***]!
      (the line has 10 fields after DBR; a DBR line has 11: name, type, address, data source, user, password, array separator, bool option, date and time format, time zone, enabled)
  line 4: refused
      ConfigDbParser: DateTime format in configuration file is missing!
      ConfigDbParser: Config DB line contains error: [NoFormat	DSN	localhost	TalvikDemo			;			utc	TRUE]!
  line 5: connection Off: disabled, no connection is made
      Talvik ConfigDbParser: Connection - Off is DISABLED
  line 6: refused
      ConfigDbParser: Config INIT line contains error or disabled: [Demo	##DISABLED##SELECT 1]!
      (the statement begins with ##DISABLED##)
  line 7: ignored: SQL2 lines are read from a trigger's actions, not from the configuration
  line 8: ignored: SQL lines are not read by the database plug-in
  line 10: ignored: unknown keyword FLOOP
  line 11: ignored: DBR without fields
  line 12: connection Lost, data source NoSuchSource: not connected
      Talvik ConfigDbTask: Could not connect to data source: NoSuchSource
      Talvik ConfigDbTask: Native ODBC error [0] [[unixODBC][Driver Manager]Data source name not found and no default driver specified]
trigger 7 "Checks" of task 3, actions (written in $DIR/refusals.toml at line 30)
  line 1: action Read on Demo, kind 0, a statement whose last row goes into the items
  line 2: refused
      Talvik ConfigDbParser: The task associated with the current SQL action is invalid. Task id: Nowhere
      ConfigDbParser: Config TEXT line contains error: [	Nowhere	Lost	0	SELECT 1	A]!
  line 3: refused
      ConfigDbParser: Config TEXT line contains error: [	Demo]!
      (the line has 2 fields after SQL2; an action line has at least 3: condition, connection, action name (then kind, statement, items, -, enabled))
  line 4: action Quiet on Demo: disabled, not added to the trigger
      Talvik ConfigDbParser: The action is DISABLED: SELECT 2
  line 5: action OnOff on Off: disabled, not added to the trigger
      Talvik ConfigDbParser: The action is DISABLED: SELECT 3
  line 6: action Cond on Demo, kind 1, a stored procedure or function call
      (its condition "A > 1" is never asked: the trigger fires on a period)
trigger 8 "On change" of task 3, actions (written in $DIR/refusals.toml at line 43)
  line 1: action BadCondition on Demo, kind 3, a statement whose items may be left out
      refused by the host: its condition "Label > 1" cannot be evaluated: item "Label" is of type text; conditions take numbers
  line 2: action Good on Demo, kind 4: the kind field is not 0, 1 or 2, so every run of it fails
data sources
  Demo: data source TalvikDemo, driver SQLite3, database kind Generic, server "$DIR/demo.db": connected
  Lost: data source NoSuchSource, not a data source the driver manager knows, server (none): not connected
6 lines refused
)");
}

}  // namespace
}  // namespace talvik::test
