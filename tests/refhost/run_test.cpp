// `talvik-host run` on SQLite: --once on the demo and on a project that
// uses every placeholder kind, plain lines when not on a terminal, the
// screen on a terminal at 80 and 160 columns with an action's last error,
// a condition that does not hold as an event of its own, a clean stop on
// SIGINT and SIGTERM, and a reload of the project on SIGHUP.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host_process.h"
#include "refhost_support.h"
#include "support/published_lines.h"

namespace talvik::test {
namespace {

using namespace std::chrono_literals;

// The run is checked from three sides: the item values printed at the end, the result of each
// action, and the row an action left in the database.
TEST(Run, OnceReadsTheDemoHistoryAndWritesTheHighLevelBack) {
  TempDir dir;
  auto env = makeDemoDatabase(dir);
  // With the trace off, the output holds the host's own lines only.
  Outcome result = runHost(hostProgram(), {"run", sourcePath("examples/sqlite-demo/demo.toml"), "--once", "--trace",
                                           "none"},
                           env);
  ASSERT_TRUE(result.exited) << result.out << result.err;
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  // The step after 08:02:30: step 16 of the history.
  EXPECT_EQ(itemsOf(result.out),
            "  Replay.Time (text) = \"2024-05-01 08:02:40\"  GOOD\n"
            "  Tank.Level (r8) = 72.25  GOOD\n"
            "  Tank.Temperature (r8) = 18.86  GOOD\n"
            "  Pump.Running (bool) = true  GOOD\n"
            "  Tank.LevelAverage (r8) = 56.24  GOOD\n"
            "  Tank.Samples (i4) = 17  GOOD\n"
            "  Alarms.Count (i4) = 0  GOOD\n"
            "  Alarms.Last (text) = \"\"  GOOD\n");
  // afterLine answers everything up to the end of the output, so this also requires that nothing
  // follows "every action ran".
  EXPECT_EQ(afterLine(result.out, "actions"),
            "  Demo/Step: ran\n"
            "  Demo/ReadTags: ran\n"
            "  Demo/Average: ran\n"
            "  Demo/Alarms: ran\n"
            "  Demo/LogHighLevel: ran\n"
            "every action ran\n");
  // The change of Tank.Level to 72.25 fired the high-level trigger, whose
  // condition held: the level went back into the database.
  EXPECT_EQ(shell("sqlite3 '" + dir.file("demo.db") + "' 'SELECT replayed_at, level, quality FROM level_alarms'"),
            "2024-05-01 08:02:40|72.25|GOOD\n");
}

// Every placeholder kind the host answers, each written into the statement
// by the plug-in and read back from SQLite into an item.
constexpr const char* kPlaceholders = R"([[items]]
name = "X"
type = "r8"
value = 21.5
quality = 0xD8
timestamp = 2024-05-01T08:00:00.250Z
subscription = "PLC1:X"

[[items]]
name = "Shift"
type = "text"
value = "it's B"
timestamp = 2024-05-01T09:30:00Z

[[items]]
name = "Codes"
type = "i4[]"
value = [1, 2, 3]

[[items]]
name = "R.Value"
type = "r8"
[[items]]
name = "R.Quality"
type = "i4"
[[items]]
name = "R.QualityText"
type = "text"
[[items]]
name = "R.Stamp"
type = "text"
[[items]]
name = "R.StampMS"
type = "text"
[[items]]
name = "R.MSPart"
type = "i4"
[[items]]
name = "R.StampOCT"
type = "text"
[[items]]
name = "R.Subscription"
type = "text"
[[items]]
name = "R.Id"
type = "text"
[[items]]
name = "R.Variable"
type = "text"
[[items]]
name = "R.VariableQuality"
type = "i4"
[[items]]
name = "R.VariableStamp"
type = "text"
[[items]]
name = "R.Tab"
type = "text"
[[items]]
name = "R.Array"
type = "text"
[[items]]
name = "R.Changed"
type = "r8"
[[items]]
name = "R.ChangedId"
type = "text"

[[tasks]]
configuration = [
  ["DBR", "Demo", "DSN", "localhost", "TalvikDemo", "", "", ";", "", "YYYY-mm-dd HH:MM:SS.FFF", "utc", "TRUE"],
]

[[tasks.triggers]]
key = 1
period = 60
actions = [
  ["SQL2", "", "Demo", "Item", "0", "SELECT #%-ItemValue%X-%#, #%-ItemQuality%X-%#, #%-ItemQualityString%X-%#, #%-ItemTimestamp%X-%#, #%-DataTimestampMS%X-%#, #%-ItemTimestampMSPart%X-%#, #%-ItemTimestampOCT%X-%#, #%-ItemSubscriptionID%X-%#, #%-ItemItemID%X-%#", "R.Value, R.Quality, R.QualityText, R.Stamp, R.StampMS, R.MSPart, R.StampOCT, R.Subscription, R.Id"],
  ["SQL2", "", "Demo", "Variable", "0", "SELECT #%-VariableValue%Shift-%#, #%-VariableQuality%Shift-%#, #%-VariableTimestamp%Shift-%#", "R.Variable, R.VariableQuality, R.VariableStamp"],
  ["SQL2", "", "Demo", "Characters", "0", "SELECT 'a' || #%-TAB%;-%# || 'b', #%-ItemValue%Codes-%#", "R.Tab, R.Array"],
]

[[tasks.triggers]]
key = 2
on_change = ["X"]
actions = [
  ["SQL2", "X > 20", "Demo", "Changed", "0", "SELECT #%-ItemValue-%# * 2, #%-ItemItemID-%#", "R.Changed, R.ChangedId"],
]
)";

// Each R. item receives one column of a SELECT whose text the plug-in built from placeholders, so
// a wrong substitution shows as a wrong item value. For X, quality 0xD8 comes back as 216 and the
// fraction .250 as 250 milliseconds. Shift states no quality and comes back as 192. Its value has
// an apostrophe, so it returns intact only if the statement quotes it properly.
TEST(Run, OnceResolvesEveryPlaceholderKind) {
  TempDir dir;
  auto env = makeDemoDatabase(dir);
  dir.write("placeholders.toml", kPlaceholders);
  // Errors stay in the trace, so a failure message that prints the output also shows what the
  // plug-in objected to.
  Outcome result = runHost(hostProgram(), {"run", dir.file("placeholders.toml"), "--once", "--trace", "error"}, env);
  ASSERT_TRUE(result.exited) << result.out << result.err;
  EXPECT_EQ(result.exitCode, 0) << result.out;
  // No action writes X, yet R.Changed is 43, twice 21.5: the value the project gives X is enough
  // to fire the on_change trigger in a --once run, and 21.5 satisfies its condition X > 20. Codes
  // arrives as one text, its bounds 0 and 2 followed by the three elements.
  EXPECT_EQ(itemsOf(result.out),
            "  X (r8) = 21.5  GOOD (local override) 0xD8\n"
            "  Shift (text) = \"it's B\"  GOOD\n"
            "  Codes (i4[]) = [1, 2, 3]  GOOD\n"
            "  R.Value (r8) = 21.5  GOOD\n"
            "  R.Quality (i4) = 216  GOOD\n"
            "  R.QualityText (text) = \"GOOD (local override)\"  GOOD\n"
            "  R.Stamp (text) = \"2024-05-01 08:00:00\"  GOOD\n"
            "  R.StampMS (text) = \"2024-05-01 08:00:00.250\"  GOOD\n"
            "  R.MSPart (i4) = 250  GOOD\n"
            "  R.StampOCT (text) = \"2024-05-01 08:00:00\"  GOOD\n"
            "  R.Subscription (text) = \"PLC1:X\"  GOOD\n"
            "  R.Id (text) = \"X\"  GOOD\n"
            "  R.Variable (text) = \"it's B\"  GOOD\n"
            "  R.VariableQuality (i4) = 192  GOOD\n"
            "  R.VariableStamp (text) = \"2024-05-01 09:30:00\"  GOOD\n"
            "  R.Tab (text) = \"a;b\"  GOOD\n"
            "  R.Array (text) = \"[0,2] (1; 2; 3)\"  GOOD\n"
            "  R.Changed (r8) = 43  GOOD\n"
            "  R.ChangedId (text) = \"X\"  GOOD\n");
  // The line breaks on both sides make this a match of the whole line.
  EXPECT_NE(result.out.find("\nevery action ran\n"), std::string::npos) << result.out;
}

// The three actions end in three ways: Fine runs, Broken is refused by the database, and
// Unresolved does not run because its placeholder names an item B that the project does not
// define. The last two make the "2 actions were not run". Exit status 1 sets this apart from the 2
// of an unusable project.
TEST(Run, OnceExitsOneWhenAnActionFails) {
  TempDir dir;
  auto env = makeDemoDatabase(dir);
  dir.write("failing.toml", R"([[items]]
name = "A"
type = "i4"

[[tasks]]
configuration = [["DBR", "Demo", "DSN", "", "TalvikDemo", "", "", ";", "", "YYYY-mm-dd HH:MM:SS", "utc", "TRUE"]]

[[tasks.triggers]]
key = 1
period = 1
actions = [
  ["SQL2", "", "Demo", "Fine", "0", "SELECT 5", "A"],
  ["SQL2", "", "Demo", "Broken", "0", "SELECT value FROM no_such_table", "A"],
  ["SQL2", "", "Demo", "Unresolved", "0", "SELECT #%-ItemValue%B-%#", "A"],
]
)");
  Outcome result = runHost(hostProgram(), {"run", dir.file("failing.toml"), "--once", "--trace", "none"}, env);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(afterLine(result.out, "actions"),
            "  Demo/Fine: ran\n"
            "  Demo/Broken: failed\n"
            "  Demo/Unresolved: did not run\n"
            "1 action failed\n"
            "1 action was not run\n");
  // The host says why the placeholder went unanswered.
  EXPECT_NE(result.out.find("host     placeholder #%-ItemValue%B-%# names \"B\", which is not an item of the project\n"),
            std::string::npos)
      << result.out;
}

TEST(Run, PlainTimestampedLinesWhenNotOnATerminal) {
  TempDir dir;
  auto env = makeDemoDatabase(dir);
  env["TERM"] = "xterm";
  Outcome result = runHost(hostProgram(), {"run", sourcePath("examples/sqlite-demo/demo.toml"), "--for", "3.5",
                                           "--trace", "info"},
                           env);
  ASSERT_TRUE(result.exited) << result.out << result.err;
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
  const size_t summary = result.out.find("summary after ");
  ASSERT_NE(summary, std::string::npos) << result.out;
  static const std::regex kLine(
      "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}  "
      "(host    |conn    |action  |item    |cond    |ERROR   |WARNING |INFO    ) .+");
  std::vector<std::string> lines = linesOf(result.out.substr(0, summary));
  ASSERT_GT(lines.size(), 10u);
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, kLine)) << line;
  const std::string plain = result.out.substr(0, summary);
  EXPECT_NE(plain.find("  item     Tank.Level = 72.25  GOOD\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("  item     Tank.Level = 74.5  GOOD\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("  conn     Demo: connected\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("  INFO     [    0] " + test::traceLine(published::kTraceTaskConnected, {"TalvikDemo"}) + "\n"),
            std::string::npos)
      << plain;
  // The summary: triggers, the ten counters of each action, connections,
  // items; its lines wrapped to 80 columns.
  for (const std::string& line : linesOf(result.out.substr(summary))) EXPECT_LE(line.size(), 80u) << line;
  std::string rest = unwrapped(result.out.substr(summary));
  EXPECT_TRUE(std::regex_search(
      rest, std::regex("\n  Replay \\(key 1, every 1 s\\): fired [2-5], ran [2-5], not run 0, overrun 0\n")))
      << rest;
  EXPECT_TRUE(std::regex_search(
      rest, std::regex("\n  Demo/ReadTags \\(kind 0\\): SQLExecutedTotal [2-5], SQLExecutedFailedTotal 0, "
                       "SQLStatementsQueue 0, SQLReceivedRowsLastAction [0-9]+, SQLReceivedValuesLastAction [0-9]+, "
                       "SQLReceivedValuesTotal [0-9]+, ItemsWrittenLastAction 3, ItemsWrittenTotal [0-9]+, "
                       "ItemsWrittenFailedLastAction 0, ItemsWrittenFailedTotal 0\n")))
      << rest;
  EXPECT_NE(rest.find("\nconnections\n  Demo: data source TalvikDemo, server " + dir.file("demo.db") + ", connected\n"),
            std::string::npos)
      << rest;
}

// HostProcess is used directly because runHost has no parameter for a terminal. On a terminal both
// output streams arrive in result.out.
TEST(Run, ScreenOnATerminal) {
  TempDir dir;
  auto env = makeDemoDatabase(dir);
  env["TERM"] = "xterm";
  HostProcess host(hostProgram(), {"run", sourcePath("examples/sqlite-demo/demo.toml"), "--for", "2.5"}, env, true);
  Outcome result = host.finish(30s);
  ASSERT_TRUE(result.exited) << result.out;
  EXPECT_EQ(result.exitCode, 0) << result.out;
  // These are xterm's sequences for entering the alternate screen and leaving it again. What lies
  // between them is the screen, and what follows the second is written to the normal terminal.
  const size_t enter = result.out.find("\x1b[?1049h");
  const size_t leave = result.out.find("\x1b[?1049l");
  ASSERT_NE(enter, std::string::npos) << result.out;
  ASSERT_NE(leave, std::string::npos) << result.out;
  // The screen is redrawn, once a second and at the end.
  const std::string screen = result.out.substr(enter, leave - enter);
  // Each redraw begins by moving the cursor home with ESC [ H. In 2.5 s there is one at 1 s, one
  // at 2 s and one at the end, so at least three.
  size_t frames = 0;
  for (size_t at = 0; (at = screen.find("\x1b[H", at)) != std::string::npos; ++at) ++frames;
  EXPECT_GE(frames, 3u);
  // Which recorded level a redraw meets depends on its timing; some level does.
  EXPECT_TRUE(std::regex_search(screen, std::regex("\nTank\\.Level +7[0-9.]+ +GOOD "))) << screen;
  // Only fixed parts of the lines are searched for, because counts, times and padding vary. "up to
  // WARNING" is the default level, as no --trace is given.
  for (const char* part : {"talvik-host  ", "ITEMS", "CONNECTIONS",
                           "Demo: data source TalvikDemo, server ", "ACTIONS", "Demo/ReadTags", "TRIGGERS",
                           "Replay (key 1, every 1 s): fired ", "TRACE (up to WARNING) AND HOST EVENTS"}) {
    EXPECT_NE(screen.find(part), std::string::npos) << part;
  }
  // The summary comes after the screen, on the terminal as it was.
  EXPECT_NE(result.out.find("summary after ", leave), std::string::npos);
}

class Interrupt : public ::testing::TestWithParam<int> {};

TEST_P(Interrupt, StopsCleanlyAndExitsZero) {
  TempDir dir;
  auto env = makeDemoDatabase(dir);
  // Without --once or --for nothing but the signal ends this run, and no other test waits on it.
  HostProcess host(hostProgram(), {"run", sourcePath("examples/sqlite-demo/demo.toml")}, env);
  // Running, and the first firing is in.
  ASSERT_TRUE(host.waitForOutput([](const std::string& out) { return out.find("item     Tank.Level = ") != std::string::npos; },
                                 20s))
      << host.out();
  // Sent only after the first value has been printed. A signal that came before the host handles
  // it would end the process by its default action, and exited would be false.
  host.signal(GetParam());
  Outcome result = host.finish(20s);
  // This tells a handled signal from a fatal one: a process killed by SIGINT or SIGTERM has not
  // exited in this sense, and the message then names the signal or the time limit.
  ASSERT_TRUE(result.exited) << "signal " << result.signal << (result.timedOut ? ", timed out" : "") << "\n"
                             << result.out << result.err;
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find(GetParam() == SIGINT ? "host     stopping on SIGINT (again to quit at once)\n"
                                                   : "host     stopping on SIGTERM (again to quit at once)\n"),
            std::string::npos)
      << result.out;
  // An interrupted run still gives its summary, as one that reached its time limit does.
  EXPECT_NE(result.out.find("\nsummary after "), std::string::npos) << result.out;
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Without this function the tests would be named by their index, 0 and
                           // 1.
                           return std::string(info.param == SIGINT ? "Sigint" : "Sigterm");
                         });

// Characters of a UTF-8 line.
size_t widthOf(const std::string& line) {
  // The bytes of UTF-8 that continue a character have the form 10xxxxxx, so every byte that is not
  // one of them starts a character. For "é", the bytes C3 A9, the first is counted and the second
  // is not: width 1.
  return static_cast<size_t>(std::count_if(line.begin(), line.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The last screen of a run on a terminal, its lines without the terminal's
// control sequences.
std::vector<std::string> lastScreenOf(const std::string& out) {
  const size_t leave = out.find("\x1b[?1049l");
  const size_t frame = out.rfind("\x1b[H", leave);
  if (leave == std::string::npos || frame == std::string::npos) return {};
  return screenLines(out.substr(frame + 3, leave - frame - 3));
}

// The long table name makes the error of Broken wider than the screen, so that it has to be
// wrapped. Log has kind 2 and no items to write, and gives the test a line of counters with a kind
// other than 0.
constexpr const char* kFailingEverySecond = R"([[items]]
name = "A"
type = "i4"

[[tasks]]
configuration = [["DBR", "Demo", "DSN", "", "TalvikDemo", "", "", ";", "", "YYYY-mm-dd HH:MM:SS", "utc", "TRUE"]]

[[tasks.triggers]]
key = 1
name = "Every second"
period = 1
actions = [
  ["SQL2", "", "Demo", "Broken", "0", "SELECT value FROM talvik_missing_table_of_a_rather_long_name WHERE tag = 'Tank.Level'", "A"],
  ["SQL2", "", "Demo", "Log", "2", "SELECT 1"],
]
)";

class Screen : public ::testing::TestWithParam<unsigned short> {};

// The same project runs twice: on a terminal, where the error is wrapped and trace lines are
// shortened, and with --once through a pipe, where they are printed whole. The second output is
// the measure for the first.
TEST_P(Screen, ShowsTheLastErrorOfAnActionWholeAndFitsItsWidth) {
  const unsigned short width = GetParam();
  TempDir dir;
  auto env = makeDemoDatabase(dir);
  env["TERM"] = "xterm";
  const std::string project = dir.write("failing.toml", kFailingEverySecond);
  HostProcess host(hostProgram(), {"run", project, "--for", "2.5"}, env, true, width, 50);
  Outcome result = host.finish(30s);
  ASSERT_TRUE(result.exited) << result.out;
  const std::vector<std::string> screen = lastScreenOf(result.out);
  ASSERT_FALSE(screen.empty()) << result.out;
  std::string shown;
  for (const std::string& line : screen) {
    // Measured in characters, not bytes, since a character of several bytes takes one column here.
    EXPECT_LE(widthOf(line), width) << line;
    shown += line + "\n";
  }
  // The connection's state, however long its server's name.
  EXPECT_TRUE(std::any_of(screen.begin(), screen.end(), [](const std::string& l) {
    return l.rfind("Demo: data source TalvikDemo, server ", 0) == 0 && l.ends_with(", connected");
  })) << shown;
  // The ten counters' headings, and the kind as the action's line has it.
  const auto heading = std::find_if(screen.begin(), screen.end(),
                                    [](const std::string& l) { return l.rfind("ACTIONS", 0) == 0; });
  ASSERT_NE(heading, screen.end()) << shown;
  // The pattern is anchored at the end of the line, so at 80 columns too the last heading has to
  // be there in full.
  EXPECT_TRUE(std::regex_search(*heading, std::regex("Kind +Exec +ExFail +Queue +Rows +Vals +ValsTot +Wr +WrTot +"
                                                     "WrFail +WrFTot$")))
      << *heading;
  EXPECT_TRUE(std::any_of(screen.begin(), screen.end(), [](const std::string& l) {
    // The whole line has to match: the name, kind 2 and exactly ten numbers, one for each heading
    // after Kind.
    return std::regex_match(l, std::regex("Demo/Log +2( +[0-9]+){10}"));
  })) << shown;
  // The last error below its action, wrapped to the width, whole.
  const auto broken = std::find_if(screen.begin(), screen.end(),
                                   [](const std::string& l) { return l.rfind("Demo/Broken ", 0) == 0; });
  ASSERT_NE(broken, screen.end()) << shown;
  // The check against the end guards the access to the next line, and it also makes broken + 2
  // below a valid position. The twelve characters are a time with milliseconds, such as
  // 08:02:40.250.
  ASSERT_TRUE(broken + 1 != screen.end() &&
              std::regex_match(*(broken + 1), std::regex("  last error at [0-9:.]{12}:")))
      << shown;
  // Undoes the wrapping: lines indented by four spaces lose the indent and are joined with one
  // space, up to the first line indented less. "    no such" and "    table" give "no such table",
  // so the result equals the original only if the host breaks its lines at spaces.
  std::string error;
  for (auto line = broken + 2; line != screen.end() && line->rfind("    ", 0) == 0; ++line) {
    error += (error.empty() ? "" : " ") + line->substr(4);
  }
  // What the plug-in says about a failing run of the action, as plain
  // lines show it.
  Outcome once = runHost(hostProgram(), {"run", project, "--once", "--trace", "error"}, env);
  std::string said;
  std::vector<std::string> lines;
  // Group 1 keeps the bracketed number, as the trace lines on the screen have it; group 2 is the
  // text alone, as the last error shows it.
  static const std::regex kError("[0-9-]{10} [0-9:.]{12}  ERROR    (\\[ *[0-9]+\\] (.*))");
  for (const std::string& line : linesOf(once.out)) {
    std::smatch m;
    if (!std::regex_match(line, m, kError)) continue;
    // Several ERROR lines are joined with one space, the same way as the wrapped lines above, so
    // that the two texts can be compared.
    said += (said.empty() ? "" : " ") + m[2].str();
    lines.push_back(m[1].str());
  }
  // Makes sure that the plain run did report the missing table; otherwise two empty texts would be
  // equal in the next check.
  EXPECT_NE(said.find("talvik_missing_table_of_a_rather_long_name"), std::string::npos) << once.out;
  EXPECT_EQ(error, said) << shown;
  // A trace line wider than the screen keeps its time, its level and its
  // end.
  static const std::regex kShortened("[0-9:.]{12}  ERROR    \\.\\.\\.(.+)");
  size_t shortened = 0;
  for (const std::string& line : screen) {
    std::smatch m;
    if (!std::regex_match(line, m, kShortened)) continue;
    ++shortened;
    // A shortened line has lost the front of its text, so what follows the three dots has to be
    // the end of one of the plain ERROR lines.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(m[1].str()); }))
        << line;
  }
  // Without a shortened line the loop has checked nothing. This holds at 160 columns too, so the
  // error of Broken must stay long enough to exceed both widths.
  EXPECT_GT(shortened, 0u) << shown;
}

INSTANTIATE_TEST_SUITE_P(Widths, Screen, ::testing::Values(80, 160),
                         [](const ::testing::TestParamInfo<unsigned short>& info) {
                           return std::to_string(info.param) + "Columns";
                         });

// X goes 1, 0, 1, ... and a change trigger on X has an action whose
// condition holds only for 1.
constexpr const char* kToggle = R"([[items]]
name = "X"
type = "i4"

[[tasks]]
configuration = [["DBR", "Demo", "DSN", "", "TalvikDemo", "", "", ";", "", "YYYY-mm-dd HH:MM:SS", "utc", "TRUE"]]

[[tasks.triggers]]
key = 1
period = 0.2
actions = [["SQL2", "", "Demo", "Toggle", "0", "SELECT 1 - #%-ItemValue%X-%#", "X"]]

[[tasks.triggers]]
key = 2
on_change = ["X"]
actions = [["SQL2", "X > 0", "Demo", "Rise", "2", "SELECT 1"]]
)";

class ConditionFalse : public ::testing::TestWithParam<std::string> {};

TEST_P(ConditionFalse, IsAnEventOfItsOwnAndTheWarningShowsFromInfoOn) {
  TempDir dir;
  auto env = makeDemoDatabase(dir);
  const std::string project = dir.write("toggle.toml", kToggle);
  Outcome result = runHost(hostProgram(), {"run", project, "--for", "1.5", "--trace", GetParam()}, env);
  ASSERT_TRUE(result.exited) << result.out << result.err;
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("  cond     Demo/Rise: its condition \"X > 0\" does not hold; not run this time\n"),
            std::string::npos)
      << result.out;
  const bool warningShown =
      result.out.find("WARNING  [    0] " + test::traceLine(published::kTraceConditionFalse, {"SELECT 1"}) + "\n") !=
      std::string::npos;
  EXPECT_EQ(warningShown, GetParam() == "info") << result.out;
}

INSTANTIATE_TEST_SUITE_P(TraceLevels, ConditionFalse, ::testing::Values("warning", "info"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// How often the text stands in the output from the position on.
size_t countFrom(const std::string& out, const std::string& text, size_t from = 0) {
  // Each search starts one character after the last match, so overlapping occurrences count as
  // well.
  size_t count = 0;
  for (size_t at = out.find(text, from); at != std::string::npos; at = out.find(text, at + 1)) ++count;
  return count;
}

TEST(Run, SighupReloadsTheProjectAndKeepsTheValuesOfItsItems) {
  TempDir dir;
  auto env = makeDemoDatabase(dir);
  const std::string connection =
      R"([["DBR", "Demo", "DSN", "", "TalvikDemo", "", "", ";", "", "YYYY-mm-dd HH:MM:SS", "utc", "TRUE"]])";
  const std::string items = "[[items]]\nname = \"X\"\ntype = \"i4\"\n\n[[items]]\nname = \"Y\"\ntype = \"i4\"\n\n";
  const std::string project = dir.write(
      "reload.toml", items + "[[tasks]]\nconfiguration = " + connection +
                         "\n\n[[tasks.triggers]]\nkey = 1\nperiod = 0.2\n"
                         "actions = [[\"SQL2\", \"\", \"Demo\", \"SetX\", \"0\", \"SELECT 5\", \"X\"]]\n");
  HostProcess host(hostProgram(), {"run", project}, env);
  ASSERT_TRUE(host.waitForOutput([](const std::string& out) { return out.find("item     X = 5") != std::string::npos; },
                                 20s))
      << host.out();

  // The new project adds X to Y at every firing: Y goes 5, 10, ... only if
  // X kept the 5 the old one wrote.
  dir.write("reload.toml", items + "[[tasks]]\nconfiguration = " + connection +
                               "\n\n[[tasks.triggers]]\nkey = 1\nperiod = 0.2\n"
                               "actions = [[\"SQL2\", \"\", \"Demo\", \"AddY\", \"0\", "
                               "\"SELECT #%-ItemValue%Y-%# + #%-ItemValue%X-%#\", \"Y\"]]\n");
  host.signal(SIGHUP);
  ASSERT_TRUE(host.waitForOutput([](const std::string& out) { return out.find("item     Y = 10") != std::string::npos; },
                                 20s))
      << host.out();
  EXPECT_NE(host.out().find("  host     reloading " + project + " on SIGHUP\n"), std::string::npos) << host.out();
  EXPECT_NE(host.out().find("  host     reloaded " + project + ": 2 items, 1 task\n"), std::string::npos) << host.out();
  // The plug-in was terminated and initialised again: a connection anew.
  EXPECT_EQ(countFrom(host.out(), "  conn     Demo: connected\n"), 2u) << host.out();

  // A broken file: the old project runs on, and the host says why.
  dir.write("reload.toml", "[[items]]\nname = \"X\"\ntype = \"float\"\n");
  host.signal(SIGHUP);
  const std::string refused = "  host     reload refused, running on as before: " + project +
                              ":3: items[0].type: unknown type \"float\"";
  ASSERT_TRUE(host.waitForOutput([&](const std::string& out) { return out.find(refused) != std::string::npos; }, 20s))
      << host.out();
  const size_t after = host.out().find(refused);
  ASSERT_TRUE(host.waitForOutput(
      [&](const std::string& out) { return countFrom(out, "  item     Y = ", after) >= 2; }, 20s))
      << host.out();

  // A file the host reads but that `check` does not pass (a data source
  // that does not exist): refused with the check's reasons, and the old
  // project runs on without a new connection.
  dir.write("reload.toml", items + "[[tasks]]\nconfiguration = " +
                               std::regex_replace(connection, std::regex("TalvikDemo"), "NoSuchSource") +
                               "\n\n[[tasks.triggers]]\nkey = 1\nperiod = 0.2\n"
                               "actions = [[\"SQL2\", \"\", \"Demo\", \"SetX\", \"0\", \"SELECT 5\", \"X\"]]\n");
  host.signal(SIGHUP);
  const std::string notPassed = "  host     reload refused: talvik-host check does not pass " + project +
                                "; running on as before. The check says:\n";
  ASSERT_TRUE(host.waitForOutput([&](const std::string& out) { return out.find(notPassed) != std::string::npos; }, 60s))
      << host.out();
  const size_t checked = host.out().find(notPassed);
  // The check's one refusal, on the line below.
  static const std::regex kRefusal(
      "^[0-9-]{10} [0-9:.]{12}  host       connection Demo: data source NoSuchSource did not connect\n");
  ASSERT_TRUE(host.waitForOutput(
      [&](const std::string& out) { return std::regex_search(out.substr(checked + notPassed.size()), kRefusal); },
      20s))
      << host.out();
  ASSERT_TRUE(host.waitForOutput(
      [&](const std::string& out) { return countFrom(out, "  item     Y = ", checked) >= 2; }, 20s))
      << host.out();
  EXPECT_EQ(countFrom(host.out(), "  conn     Demo: connected\n"), 2u) << host.out();

  host.signal(SIGTERM);
  Outcome result = host.finish(20s);
  ASSERT_TRUE(result.exited) << result.out << result.err;
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  const std::string summary = afterLine(result.out, "actions");
  EXPECT_EQ(summary.rfind("  Demo/AddY (kind 0): SQLExecutedTotal ", 0), 0u) << summary;
  EXPECT_EQ(summary.find("Demo/SetX"), std::string::npos) << summary;
}

// Forty items, forty actions and a text longer than the value column: more
// than a screen of 24 or of 50 lines holds.  The actions read no items, so
// that no line comes or goes while the test pages (a stale item has a line
// of its own until it is read), but the trace lines at the end.
std::string manyActions() {
  std::string project =
      "[[items]]\nname = \"Note\"\ntype = \"text\"\nvalue = \"a text far longer than the value column shows\"\n\n";
  std::string actions;
  for (int i = 1; i <= 40; ++i) {
    char name[8];
    std::snprintf(name, sizeof(name), "%02d", i);
    project += std::string("[[items]]\nname = \"V") + name + "\"\ntype = \"i4\"\n\n";
    actions += std::string("  [\"SQL2\", \"\", \"Demo\", \"A") + name + "\", \"2\", \"SELECT " + std::to_string(i) +
               "\"],\n";
  }
  return project +
         "[[tasks]]\nconfiguration = [[\"DBR\", \"Demo\", \"DSN\", \"\", \"TalvikDemo\", \"\", \"\", \";\", \"\", "
         "\"YYYY-mm-dd HH:MM:SS\", \"utc\", \"TRUE\"]]\n\n[[tasks.triggers]]\nkey = 1\nname = \"Every second\"\n"
         "period = 1\nactions = [\n" +
         actions + "]\n";
}

struct ScreenSize {
  unsigned short columns;
  unsigned short rows;
};

class Paging : public ::testing::TestWithParam<ScreenSize> {};

// The screen's last line says how many lines are hidden above and below it
// and which keys page; paging through shows every action and the triggers,
// and g goes back to the top.
TEST_P(Paging, SaysWhatIsHiddenAndPagesThroughEverything) {
  const ScreenSize size = GetParam();
  TempDir dir;
  auto env = makeDemoDatabase(dir);
  env["TERM"] = "xterm";
  env["XDG_RUNTIME_DIR"] = dir.path();
  const std::string project = dir.write("many.toml", manyActions());
  HostProcess host(hostProgram(), {"run", project}, env, true, size.columns, size.rows);
  static const std::regex kStatus(
      "([0-9]+)-([0-9]+) of ([0-9]+) lines, hidden: ([0-9]+) above, ([0-9]+) below; keys: Space next, b back, g top");
  // The status of the latest frame once it satisfies wanted.
  std::smatch status;
  std::vector<std::string> frame;
  auto waitForStatus = [&](const std::function<bool(const std::smatch&)>& wanted) {
    // 20 s: a frame comes at least once a second and at once after a key.
    return host.waitForOutput(
        [&](const std::string& out) {
          frame = latestFrameOf(out);
          if (frame.size() != size.rows || !std::regex_match(frame.back(), status, kStatus)) return false;
          return wanted(status);
        },
        20s);
  };
  ASSERT_TRUE(waitForStatus([](const std::smatch& m) { return m[1] == "1"; })) << host.out();
  // Number for number: the lines shown and the lines hidden make the whole.
  const size_t page = size.rows - 2u;
  EXPECT_EQ(status[2].str(), std::to_string(page)) << frame.back();
  EXPECT_EQ(status[4].str(), "0") << frame.back();
  EXPECT_EQ(std::stoul(status[5].str()), std::stoul(status[3].str()) - page) << frame.back();
  for (const std::string& line : frame) EXPECT_LE(widthOf(line), size.columns) << line;
  // A value cut for its column keeps its closing quote after an ellipsis.
  EXPECT_TRUE(std::any_of(frame.begin(), frame.end(), [](const std::string& l) {
    return std::regex_search(l, std::regex("^Note +\"a text far longer[^\"]*\xE2\x80\xA6\" +GOOD"));
  })) << latestFrameOf(host.out()).front();

  // Space pages on until nothing is hidden below; every action shows on
  // some page, and so do the triggers.
  std::string seen;
  for (const std::string& line : frame) seen += line + "\n";
  for (int pages = 0; status[5] != "0" && pages < 20; ++pages) {
    // The last page ends with the last line, so it may begin before the
    // line after this page.
    const size_t top = std::stoul(status[1].str());
    host.send(" ");
    ASSERT_TRUE(waitForStatus([&](const std::smatch& m) { return std::stoul(m[1].str()) > top; })) << host.out();
    EXPECT_EQ(std::stoul(status[4].str()), std::stoul(status[1].str()) - 1) << frame.back();
    EXPECT_EQ(std::stoul(status[5].str()), std::stoul(status[3].str()) - std::stoul(status[2].str())) << frame.back();
    for (const std::string& line : frame) seen += line + "\n";
  }
  EXPECT_EQ(status[5].str(), "0") << frame.back();
  for (int i = 1; i <= 40; ++i) {
    char name[16];
    std::snprintf(name, sizeof(name), "\nDemo/A%02d", i);
    EXPECT_NE(seen.find(name), std::string::npos) << name << "\n" << seen;
  }
  EXPECT_TRUE(std::regex_search(seen, std::regex("\nEvery second \\(key 1, every 1 s\\): fired [0-9]+, ran [0-9]+, not "
                                                 "run 0, overrun 0\n")))
      << seen;
  host.send("g");
  EXPECT_TRUE(waitForStatus([](const std::smatch& m) { return m[1] == "1"; })) << frame.back();
  host.signal(SIGTERM);
  Outcome result = host.finish(20s);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 0);
  // The summary after the screen: wrapped to the terminal's width.
  const size_t summary = result.out.find("summary after ");
  ASSERT_NE(summary, std::string::npos);
  for (const std::string& line : linesOf(std::regex_replace(result.out.substr(summary), std::regex("\r"), ""))) {
    EXPECT_LE(widthOf(line), size.columns) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Paging, ::testing::Values(ScreenSize{80, 24}, ScreenSize{160, 50}),
                         [](const ::testing::TestParamInfo<ScreenSize>& info) {
                           return std::to_string(info.param.columns) + "x" + std::to_string(info.param.rows);
                         });

// A trigger whose firing takes longer than its period: the periods that
// passed meanwhile are overruns, told as they happen and counted in the
// summary, number for number.
TEST(Run, FiringsDueWhileTheLastStillRunsAreCountedAsOverruns) {
  TempDir dir;
  auto env = makeDemoDatabase(dir);
    // Counting twenty million rows of a join takes SQLite far longer than the
  // 10 ms period on any machine, and allocates nothing per row, which the
  // sanitizers would slow down.
  dir.write("slow.toml", R"([[items]]
name = "N"
type = "i8"

[[tasks]]
configuration = [["DBR", "Demo", "DSN", "", "TalvikDemo", "", "", ";", "", "YYYY-mm-dd HH:MM:SS", "utc", "TRUE"]]

[[tasks.triggers]]
key = 1
name = "Slow"
period = 0.01
actions = [["SQL2", "", "Demo", "Count", "0", "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000) SELECT count(*) FROM c a, c b, c d WHERE d.x <= 20", "N"]]
)");
  Outcome result = runHost(hostProgram(), {"run", dir.file("slow.toml"), "--for", "1.5"}, env);
  ASSERT_TRUE(result.exited) << result.out << result.err;
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  static const std::regex kOverrun(
      "  overrun  Slow \\(key 1\\): ([0-9]+) firings? fell due while the one before still ran \\(overrun ([0-9]+) in "
      "all\\)");
  uint64_t told = 0;
  uint64_t lastTotal = 0;
  for (const std::string& line : linesOf(result.out)) {
    std::smatch m;
    if (!std::regex_search(line, m, kOverrun)) continue;
    told += std::stoull(m[1].str());
    lastTotal = std::stoull(m[2].str());
    EXPECT_EQ(lastTotal, told) << line;
  }
  EXPECT_GT(told, 0u) << result.out;
  std::smatch summary;
  const std::string rest = unwrapped(result.out);
  ASSERT_TRUE(std::regex_search(rest, summary,
                                std::regex("\n  Slow \\(key 1, every 0\\.01 s\\): fired ([0-9]+), ran \\1, not run 0, "
                                           "overrun ([0-9]+)\n")))
      << rest;
  EXPECT_EQ(summary[2].str(), std::to_string(told)) << rest;
  EXPECT_NE(rest.find("\n  N (i8) = 20000000  GOOD  "), std::string::npos) << rest;
}

// Two triggers on connections of their own: while the slow one's firing
// runs (SQLite counting two hundred million rows of a join, a second or
// more, with no memory allocated per row, which the sanitizers would slow
// down), the fast one goes on firing every 50 ms.
TEST(Run, ASlowTriggerHoldsUpNoOther) {
  TempDir dir;
  auto env = makeDemoDatabase(dir);
  dir.write("two.toml", R"([[items]]
name = "N"
type = "i8"

[[items]]
name = "F"
type = "i4"

[[tasks]]
configuration = [
  ["DBR", "Slow", "DSN", "", "TalvikDemo", "", "", ";", "", "YYYY-mm-dd HH:MM:SS", "utc", "TRUE"],
  ["DBR", "Fast", "DSN", "", "TalvikDemo", "", "", ";", "", "YYYY-mm-dd HH:MM:SS", "utc", "TRUE"],
]

[[tasks.triggers]]
key = 1
name = "Slow"
period = 60
actions = [["SQL2", "", "Slow", "Count", "0", "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000) SELECT count(*) FROM c a, c b, c d WHERE d.x <= 200", "N"]]

[[tasks.triggers]]
key = 2
name = "Fast"
period = 0.05
actions = [["SQL2", "", "Fast", "Add", "0", "SELECT #%-ItemValue%F-%# + 1", "F"]]
)");
  HostProcess host(hostProgram(), {"run", dir.file("two.toml"), "--trace", "none"}, env);
  // The slow count ends in seconds on any machine; 120 s only for a fault.
  ASSERT_TRUE(host.waitForOutput(
      [](const std::string& out) { return out.find("  item     N = 200000000  GOOD\n") != std::string::npos; }, 120s))
      << host.out();
  host.signal(SIGTERM);
  Outcome result = host.finish(30s);
  ASSERT_TRUE(result.exited) << result.out;
  // Both start together; the fast one's changes while the slow one ran.
  const size_t start = result.out.find("  host     running; ");
  const size_t slowEnd = result.out.find("  item     N = 200000000  GOOD\n");
  ASSERT_NE(start, std::string::npos) << result.out;
  // At least five of the twenty and more due in a second: a fast trigger
  // held up behind the slow one fires once before it and not again until
  // it returns.
  EXPECT_GE(countFrom(result.out.substr(start, slowEnd - start), "  item     F = "), 5u) << result.out;
  const std::string summary = unwrapped(result.out.substr(result.out.find("summary after ")));
  EXPECT_TRUE(std::regex_search(summary, std::regex("\n  Slow \\(key 1, every 60 s\\): fired 1, ran 1, not run 0, "
                                                    "overrun 0\n")))
      << summary;
}

// Items whose value may no longer be the database's: A was read once, then
// its table was dropped, so every later read fails; B's action never
// succeeds.  The plain lines say when A went stale, the summary marks both.
TEST(Run, ItemsOfAFailingActionAreMarkedStale) {
  TempDir dir;
  auto env = makeDemoDatabase(dir);
  ASSERT_EQ(shell("sqlite3 '" + dir.file("demo.db") + "' 'CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (7);'"),
            "");
  dir.write("stale.toml", R"([[items]]
name = "A"
type = "i4"

[[items]]
name = "B"
type = "i4"
value = 3

[[items]]
name = "Input"
type = "i4"
value = 1

[[tasks]]
configuration = [["DBR", "Demo", "DSN", "", "TalvikDemo", "", "", ";", "", "YYYY-mm-dd HH:MM:SS", "utc", "TRUE"]]

[[tasks.triggers]]
key = 1
period = 0.2
actions = [
  ["SQL2", "", "Demo", "Read", "0", "SELECT v FROM t", "A"],
  ["SQL2", "", "Demo", "Never", "0", "SELECT v FROM no_such_table", "B"],
]

[[tasks.triggers]]
key = 2
on_change = ["A"]
actions = [["SQL2", "", "Demo", "Drop", "2", "DROP TABLE t"]]
)");
  Outcome result = runHost(hostProgram(), {"run", dir.file("stale.toml"), "--for", "1.5", "--trace", "none"}, env);
  ASSERT_TRUE(result.exited) << result.out << result.err;
  static const std::regex kStale(
      "  stale    A: Demo/Read failed at ([0-9-]{10} [0-9:.]{12}) after the item's last write; it keeps its older "
      "value");
  std::smatch went;
  ASSERT_TRUE(std::regex_search(result.out, went, kStale)) << result.out;
  // Told once: the later failures do not make it any staler.
  EXPECT_EQ(std::distance(std::sregex_iterator(result.out.begin(), result.out.end(), kStale), std::sregex_iterator()),
            1);
  const std::string summary = unwrapped(result.out.substr(result.out.find("summary after ")));
  EXPECT_TRUE(std::regex_search(summary, std::regex("\n  A \\(i4\\) = 7  GOOD  [0-9-]{10} [0-9:.]{12}\n    stale since " +
                                                    went[1].str() + ": Demo/Read failed after the last write\n")))
      << summary;
  EXPECT_TRUE(std::regex_search(summary, std::regex("\n  B \\(i4\\) = 3  GOOD  [0-9-]{10} [0-9:.]{12}\n    stale since "
                                                    "[0-9-]{10} [0-9:.]{12}: not read yet, Demo/Never failed \\(the "
                                                    "project's value\\)\n")))
      << summary;
  EXPECT_NE(result.out.find(" before the item was ever read; it keeps the project's value\n"), std::string::npos)
      << result.out;
  // An item no action reads is the host's own: never stale.
  EXPECT_TRUE(std::regex_search(summary, std::regex("\n  Input \\(i4\\) = 1  GOOD  [0-9-]{10} [0-9:.]{12}\n(  [^ ]|$)")))
      << summary;
}

// talvik-host set reaches the run of the same project through its control
// socket: the item changes, its change trigger fires and logs it.
TEST(Run, SetChangesAnItemOfTheRunningProject) {
  TempDir dir;
  auto env = makeDemoDatabase(dir);
  env["XDG_RUNTIME_DIR"] = dir.path();
  const std::string project = sourcePath("examples/sqlite-demo/setpoint.toml");
  HostProcess host(hostProgram(), {"run", project}, env);
  ASSERT_TRUE(host.waitForOutput(
      [](const std::string& out) { return out.find("ITEM VALUE sets an item\n") != std::string::npos; }, 20s))
      << host.out();

  Outcome set = runHost(hostProgram(), {"set", project, "Line.Setpoint", "42.5"}, env);
  EXPECT_EQ(set.exitCode, 0) << set.out << set.err;
  EXPECT_EQ(set.out, "Line.Setpoint = 42.5\n");
  ASSERT_TRUE(host.waitForOutput(
      [](const std::string& out) { return out.find("  item     Log.Rows = 1  GOOD\n") != std::string::npos; }, 20s))
      << host.out();
  EXPECT_NE(host.out().find("  host     set Line.Setpoint = 42.5 (talvik-host set)\n"), std::string::npos)
      << host.out();
  EXPECT_EQ(shell("sqlite3 '" + dir.file("demo.db") + "' 'SELECT setpoint FROM setpoint_log'"), "42.5\n");

  struct Refused {
    std::string item;
    std::string value;
    std::string error;
  };
  for (const Refused& refused : std::vector<Refused>{
           {"No.Such", "1", "talvik-host: \"No.Such\" is not an item of the project\n"},
           {"Line.Setpoint", "abc",
            "talvik-host: Line.Setpoint: \"abc\" is not a value of type r8 (write it as in a project file: 52.5, "
            "true, \"text\", 2024-05-01T08:00:00, [1, 2])\n"},
           {"Line.Setpoint", "true", "talvik-host: Line.Setpoint: must be a number for type r8\n"},
       }) {
    Outcome wrong = runHost(hostProgram(), {"set", project, refused.item, refused.value}, env);
    EXPECT_EQ(wrong.exitCode, 1) << refused.value;
    EXPECT_EQ(wrong.err, refused.error);
  }
  // A second run of the same file finds the socket taken and runs without
  // one; the first keeps its own.
  Outcome second = runHost(hostProgram(), {"run", project, "--for", "0.5", "--trace", "none"}, env);
  EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
  EXPECT_NE(second.out.find("  host     no control socket, so talvik-host set cannot reach this run: another run of "
                            "this project listens at "),
            std::string::npos)
      << second.out;
  // The same value again changes nothing, so nothing fires.
  Outcome again = runHost(hostProgram(), {"set", project, "Line.Setpoint", "42.5"}, env);
  EXPECT_EQ(again.out, "Line.Setpoint = 42.5 (unchanged)\n");

  host.signal(SIGTERM);
  Outcome result = host.finish(20s);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(shell("sqlite3 '" + dir.file("demo.db") + "' 'SELECT count(*) FROM setpoint_log'"), "1\n");
  // No run, no answer.
  Outcome after = runHost(hostProgram(), {"set", project, "Line.Setpoint", "1"}, env);
  EXPECT_EQ(after.exitCode, 2);
  EXPECT_NE(after.err.find("talvik-host: no run of " + project + " answers at "), std::string::npos) << after.err;
}

}  // namespace
}  // namespace talvik::test
