// A project the host cannot use is refused before the plug-in is loaded:
// one message naming the file, the line and the field, and exit status 2.
// The command line gives exit status 2 for its own errors too; its trace
// levels are taken by name and by number alike, and --version names the
// build's version.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host_process.h"
#include "refhost_support.h"

namespace talvik::test {
namespace {

// A task that is fine, for the cases whose fault lies elsewhere.
constexpr const char* kTask = R"(
[[tasks]]
configuration = "# nothing"
)";

// Name becomes the test's suffix, so it has to be unique in the table and made of characters gtest
// accepts in a test name. The message is compared whole, from the line number on, so a change of
// wording in the host has to be made here too.
struct Fault {
  const char* name;
  std::string project;
  std::string message;  // after "talvik-host: $DIR/bad.toml:"
};

std::vector<Fault> faults() {
  // A missing field is expected at the line of the table that lacks it, a wrong one at its own
  // line. Tables are counted from 0 but array elements and positions in a condition from 1: in [1,
  // "two"] the text is element 2, and "A >" has three characters, so its end is position 4.
  return {
      {"NotToml", "[[items]\nname = \"A\"\n",
       "1:9: not valid TOML: Error while parsing table header: expected ']', saw '\\n'"},
      {"UnknownType", "[[items]]\nname = \"A\"\ntype = \"float\"\n" + std::string(kTask),
       "3: items[0].type: unknown type \"float\" (the types are i1 i2 i4 i8 ui1 ui2 ui4 ui8 int uint r4 r8 cy date "
       "bool text, each also as an array with [] after it)"},
      {"ItemWithoutName", "[[items]]\ntype = \"i4\"\n" + std::string(kTask),
       "1: items[0]: missing field \"name\" (the item's name)"},
      {"ItemWithoutType", "[[items]]\nname = \"A\"\n" + std::string(kTask),
       "1: items[0]: missing field \"type\" (one of i1 i2 i4 i8 ui1 ui2 ui4 ui8 int uint r4 r8 cy date bool text, or "
       "one of them with [] for an array)"},
      {"NoTasks", "[[items]]\nname = \"A\"\ntype = \"i4\"\n", "1: missing field \"tasks\" (at least one [[tasks]] table)"},
      {"UnknownField", "[[items]]\nname = \"A\"\ntype = \"i4\"\nvalu = 3\n" + std::string(kTask),
       "4: items[0].valu: unknown field"},
      {"ValueOutOfRange", "[[items]]\nname = \"A\"\ntype = \"ui1\"\nvalue = 300\n" + std::string(kTask),
       "4: items[0].value: 300 does not fit type ui1"},
      {"ValueOfAnotherType", "[[items]]\nname = \"A\"\ntype = \"bool\"\nvalue = 1\n" + std::string(kTask),
       "4: items[0].value: must be true or false for type bool"},
      {"ArrayElement", "[[items]]\nname = \"A\"\ntype = \"i2[]\"\nvalue = [1, \"two\"]\n" + std::string(kTask),
       "4: items[0].value: element 2 must be a whole number for type i2"},
      {"ItemTwice", "[[items]]\nname = \"A\"\ntype = \"i4\"\n[[items]]\nname = \"A\"\ntype = \"r8\"\n" +
                        std::string(kTask),
       "5: items[1].name: the item \"A\" is defined twice"},
      {"BothTexts", "[[tasks]]\nconfiguration = \"\"\nconfiguration_file = \"x.cfg\"\n",
       "3: tasks[0].configuration_file: give either \"configuration\" or \"configuration_file\""},
      {"NoConfiguration", "[[tasks]]\nid = 4\n",
       "1: tasks[0]: missing field \"configuration\" or \"configuration_file\" (the task's DBR and INIT lines)"},
      {"FileMissing", "[[tasks]]\nconfiguration_file = \"missing.cfg\"\n",
       "2: tasks[0].configuration_file: cannot read $DIR/missing.cfg: No such file or directory"},
      {"TriggerWithoutSchedule", std::string(kTask) + "[[tasks.triggers]]\nkey = 1\nactions = \"\"\n",
       "4: tasks[0].triggers[0]: missing field \"period\" or \"on_change\" (when the trigger fires)"},
      {"PeriodAndChange",
       "[[items]]\nname = \"A\"\ntype = \"i4\"\n" + std::string(kTask) +
           "[[tasks.triggers]]\nkey = 1\nactions = \"\"\nperiod = 1\non_change = [\"A\"]\n",
       "11: tasks[0].triggers[0].on_change: give either \"period\" or \"on_change\""},
      {"ChangeOfNoItem", std::string(kTask) + "[[tasks.triggers]]\nkey = 1\nactions = \"\"\non_change = [\"B\"]\n",
       "7: tasks[0].triggers[0].on_change: \"B\" is not an item of the project"},
      {"ConditionNotUnderstood",
       "[[items]]\nname = \"A\"\ntype = \"i4\"\n" + std::string(kTask) +
           "[[tasks.triggers]]\nkey = 1\nactions = \"\"\non_change = [\"A\"]\ncondition = \"A >\"\n",
       "11: tasks[0].triggers[0].condition: Unexpected end of expression at position 4"},
      {"ConditionOnText",
       "[[items]]\nname = \"A\"\ntype = \"text\"\n" + std::string(kTask) +
           "[[tasks.triggers]]\nkey = 1\nactions = \"\"\non_change = [\"A\"]\ncondition = \"A > 1\"\n",
       "11: tasks[0].triggers[0].condition: item \"A\" is of type text; conditions take numbers"},
      {"KeyTwice",
       std::string(kTask) + "[[tasks.triggers]]\nkey = 5\nactions = \"\"\nperiod = 1\n[[tasks.triggers]]\nkey = 5\n"
                            "actions = \"\"\nperiod = 2\n",
       "9: tasks[0].triggers[1].key: the key 5 is taken by tasks[0].triggers[0]"},
      {"KeyZero", std::string(kTask) + "[[tasks.triggers]]\nkey = 0\nactions = \"\"\nperiod = 1\n",
       "5: tasks[0].triggers[0].key: 0 is out of range (1 to 4294967295)"},
  };
}

// gtest finds this by argument-dependent lookup and prints the row's name with a failing
// parameter; without it the struct would be shown as raw bytes.
void PrintTo(const Fault& fault, std::ostream* os) { *os << fault.name; }

class ProjectFault : public ::testing::TestWithParam<Fault> {};

// The same text goes through both commands, so check and run have to refuse a project in the same
// words.
TEST_P(ProjectFault, OneMessageWithFileLineAndFieldAndExitTwo) {
  TempDir dir;
  dir.write("bad.toml", GetParam().project);
  for (const char* command : {"check", "run"}) {
    // The empty map leaves the test's own environment as it is; no database is set up, because the
    // project is refused before one could matter.
    Outcome result = runHost(hostProgram(), {command, dir.file("bad.toml")}, {});
    // Without a normal exit the status tells nothing about the project, so the test stops here and
    // names the command.
    ASSERT_TRUE(result.exited) << command;
    EXPECT_EQ(result.exitCode, 2) << command;
    EXPECT_EQ(result.out, "") << command;
    // The directory's name differs in each run, hence the placeholder. Comparing the whole of
    // standard error also rules out a second message. FileMissing has the directory twice, once
    // for the project and once for the file it names.
    EXPECT_EQ(withPlaceholders(result.err, dir), "talvik-host: $DIR/bad.toml:" + GetParam().message + "\n") << command;
  }
}

INSTANTIATE_TEST_SUITE_P(Projects, ProjectFault, ::testing::ValuesIn(faults()),
                         [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

// Here the project itself is missing, unlike the FileMissing row, where the project is read and
// names a missing file. With no text to point into, the message carries no line number.
TEST(ProjectFile, MissingFileIsNamed) {
  TempDir dir;
  Outcome result = runHost(hostProgram(), {"check", dir.file("none.toml")}, {});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(withPlaceholders(result.err, dir),
            "talvik-host: $DIR/none.toml: cannot read the project file: No such file or directory\n");
}

// The path of the project is known only once the test has its directory, so the rows write
// "$PROJECT" for it.
struct CommandLineFault {
  const char* name;
  std::vector<std::string> args;
  std::string errorStart;  // the first line of standard error
};

void PrintTo(const CommandLineFault& fault, std::ostream* os) { *os << fault.name; }

class CommandLine : public ::testing::TestWithParam<CommandLineFault> {};

// The project is a valid one, so what is refused can only be the command line or, in one row, the
// library it names.
TEST_P(CommandLine, ErrorsExitTwo) {
  TempDir dir;
  dir.write("ok.toml", kTask);
  std::vector<std::string> args;
  // Only an argument that is exactly "$PROJECT" is replaced; the others are passed on as they
  // stand.
  for (const std::string& a : GetParam().args) args.push_back(a == "$PROJECT" ? dir.file("ok.toml") : a);
  Outcome result = runHost(hostProgram(), args, {});
  EXPECT_EQ(result.exitCode, 2);
  // Only the first line is compared, and it has to match in full; what follows it is left open.
  // Without a line break find gives npos and substr takes the whole text.
  EXPECT_EQ(result.err.substr(0, result.err.find('\n')), GetParam().errorStart);
}

// NoPlugin needs the usable project: a faulty one would be refused before the library is loaded,
// and the expected message would not come. The value 4 is the first number above the accepted
// range.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    ::testing::Values(
        CommandLineFault{"NoCommand", {}, "A subcommand is required"},
        CommandLineFault{"NoProject", {"run"}, "project is required"},
        CommandLineFault{"OnceAndFor", {"run", "$PROJECT", "--once", "--for", "3"}, "--once excludes --for"},
        CommandLineFault{"BadTraceLevel",
                         {"run", "$PROJECT", "--trace", "loud"},
                         "--trace: takes none, error, warning, info, detail or -1 to 3, not \"loud\""},
        CommandLineFault{"TraceLevelOutOfRange",
                         {"run", "$PROJECT", "--trace", "4"},
                         "--trace: takes none, error, warning, info, detail or -1 to 3, not \"4\""},
        CommandLineFault{"NoPlugin",
                         {"--library", "/nonexistent/libtalvik.so", "check", "$PROJECT"},
                         "talvik-host: /nonexistent/libtalvik.so: cannot open shared object file: No such file or "
                         "directory"}),
    [](const ::testing::TestParamInfo<CommandLineFault>& info) { return std::string(info.param.name); });

// The levels of the plug-in's trace lines a --once shows (the plain lines'
// second column), in the order of their numbers.
std::set<int> levelsShown(const std::string& out) {
  // A tag's place here is its level's number, ERROR 0 to DETAIL 3, so the order must stay that of
  // --trace.
  static const std::vector<std::string> kTags = {"ERROR", "WARNING", "INFO", "DETAIL"};
  std::set<int> levels;
  for (const std::string& line : linesOf(out)) {
    std::istringstream words(line);
    // A line such as "2024-05-01 08:02:40.250  INFO     ..." splits into date, time and tag. The
    // host's own lines have tags like "item" that are not in the list, and a line of fewer than
    // three words leaves tag empty; both add nothing.
    std::string date, time, tag;
    words >> date >> time >> tag;
    auto at = std::find(kTags.begin(), kTags.end(), tag);
    if (at != kTags.end()) levels.insert(static_cast<int>(at - kTags.begin()));
  }
  return levels;
}

// The demo runs twice for each of the five levels and once more without --trace, all on the one
// database made at the start.
TEST(CommandLineTrace, EachLevelByNameOrNumberShowsTheLinesUpToIt) {
  TempDir dir;
  auto env = makeDemoDatabase(dir);
  const std::string project = sourcePath("examples/sqlite-demo/demo.toml");
  struct Level {
    const char* name;
    const char* number;
    int level;
  };
  for (const Level& l : {Level{"none", "-1", -1}, Level{"error", "0", 0}, Level{"warning", "1", 1},
                         Level{"info", "2", 2}, Level{"detail", "3", 3}}) {
    SCOPED_TRACE(l.name);
    Outcome byName = runHost(hostProgram(), {"run", project, "--once", "--trace", l.name}, env);
    Outcome byNumber = runHost(hostProgram(), {"run", project, "--once", "--trace", l.number}, env);
    // A failed run could lack lines for reasons of its own, and comparing levels would then mean
    // nothing.
    ASSERT_EQ(byName.exitCode, 0) << byName.err;
    ASSERT_EQ(byNumber.exitCode, 0) << byNumber.err;
    const std::set<int> shown = levelsShown(byName.out);
    EXPECT_EQ(levelsShown(byNumber.out), shown);
    // The set is ordered, so its last element is the highest level shown. The test for empty comes
    // first because an empty set has no last element. For none the bound is -1, which even an
    // ERROR line (0) exceeds, so only an empty set passes.
    EXPECT_TRUE(shown.empty() || *shown.rbegin() <= l.level) << "a line above the level";
    // The demo traces information and details, so those levels show.
    if (l.level >= 2) {
      // The upper bound alone would let detail pass while showing no more than info; this asks for
      // the level itself.
      EXPECT_EQ(shown.count(l.level), 1u);
    }
    if (l.level == 1) {
      Outcome byDefault = runHost(hostProgram(), {"run", project, "--once"}, env);
      EXPECT_EQ(levelsShown(byDefault.out), shown) << "warning is the default";
    }
  }
}

TEST(CommandLineVersion, NamesTheBuildsVersionAndExitsZero) {
  Outcome result = runHost(hostProgram(), {"--version"}, {});
  EXPECT_EQ(result.exitCode, 0);
  // The literals are joined by the compiler, so TALVIK_VERSION has to be defined as a string
  // literal.
  EXPECT_EQ(result.out, "talvik-host " TALVIK_VERSION "\n");
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace talvik::test
