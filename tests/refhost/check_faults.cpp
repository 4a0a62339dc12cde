// check_faults.cpp - the table of faults for `talvik-host check`.
#include "check_faults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>

#include "host_process.h"
#include "refhost_support.h"
#include "support/published_lines.h"

namespace talvik::test {

namespace {

// Holds the table of faulty projects and proves on a given database that talvik-host reports them.
// checkFaults gives the entries; checkFaultProject joins one with the database's connection line
// into TOML text, quoting fields through tomlText and tomlList. expectCheckFinds writes that text
// to a file, runs the check on it and compares exit status, last line and remarks, then, where the
// entry names a line for it, runs the same project once to see the action fail in earnest.
// Expected remarks are patterns for matchesPattern, in which {any} stands for text that varies,
// whereas the last line must be equal.
std::string tomlText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Empty fields stay in the list as \"\", since the position of a field gives its meaning: {SQL2,
// (empty), Db} becomes ["SQL2", "", "Db"]. An empty vector gives [].
std::string tomlList(const std::vector<std::string>& fields) {
  std::string out = "[";
  for (size_t i = 0; i < fields.size(); ++i) out += (i > 0 ? ", " : "") + tomlText(fields[i]);
  return out + "]";
}

// A change trigger's action text that writes nothing.
const char* const kOnT = R"(
[[tasks.triggers]]
key = 2
name = "On T"
on_change = ["T"]
actions = [["SQL2", "", "Db", "Quiet", "2", "SELECT a FROM talvik_check_t"]]
)";

}  // namespace

// Turns the pattern into a regular expression piece by piece: the text between two {any} is
// escaped, and each {any} becomes .*, which also matches nothing at all. So \"is text ({any})
// and\" becomes \"is text \\(.*\\) and\". The whole line must match, so a pattern for the start of
// a line has to end in {any}.
bool matchesPattern(const std::string& line, const std::string& pattern) {
  // Braces are among the characters to escape, which is why the placeholders are cut out first:
  // escaping the whole pattern at once would turn {any} into literal text.
  static const std::regex kSpecial(R"([.^$|()\[\]{}*+?\\])");
  std::string expression;
  size_t at = 0;
  for (;;) {
    const size_t any = pattern.find("{any}", at);
    // Without a further {any} the piece runs to the end of the pattern. In the replacement $&
    // stands for the character found, so it is put back with a backslash before it.
    expression += std::regex_replace(pattern.substr(at, any == std::string::npos ? std::string::npos : any - at),
                                     kSpecial, "\\$&");
    // Leaves after the last piece has been added, so text behind the final {any} counts too; a
    // pattern without any {any} takes a single pass and must equal the line.
    if (any == std::string::npos) break;
    expression += ".*";
    // 5 is the length of {any}; the search goes on behind it, so the loop ends.
    at = any + 5;
  }
  return std::regex_match(line, std::regex(expression));
}

// Builds the whole table anew on each call. The names must be unique and plain, because they serve
// as test names and as names of the project files. Whether a warning leads to exit status 1
// depends on the strict flag: FewerColumnsThanItems expects 0 without it,
// WideColumnIntoANarrowItem expects 1 with it, and their last lines differ accordingly.
std::vector<CheckFault> checkFaults() {
  // Shared by the MariaDB and PostgreSQL entries of DataSourceRefusesTheLogin. It keeps its six
  // leading blanks because it is sought among the whole output lines, unlike the remarks, which
  // are compared without them.
  const std::string loginKeyHint =
      "      (the password field is deciphered with the key of TALVIK_PASSWORD_KEY, or the default key when it is not "
      "set; if talvik-password enciphered it with another key, set TALVIK_PASSWORD_KEY to that key for the check "
      "and the run, or encipher the password again)";
  // The general expectation of ProcedureAction; {any} covers the names of data source and driver,
  // which differ between databases. MariaDB has an entry of its own there and is not held to this
  // text.
  const std::string procedureOnGeneric =
      "refused by the host: a procedure action (kind 1) needs a database of the kind MySql, SqlServer or Oracle; "
      "data source {any} is Generic (driver {any}), for which the plug-in builds no call, so every run fails";
  // An entry gives, by position: name, action fields without the keyword, TOML text to append,
  // whether to use the refused login, the general expectation, expectations by database name, and
  // then optionally further action lines, further configuration lines, the strict flag, the line a
  // run must print, and such lines by database name. An expectation holds the remarks below the
  // action without their indentation, patterns for lines anywhere with it, the last line, and the
  // exit status. An entry with an empty general expectation needs one for each database it is run
  // on.
  return {
      {"StatementWithASyntaxError",
       {"", "Db", "Read", "0", "SELECT a FROM talvik_check_t WHERE", "A"},
       "",
       false,
       {},
       {{"SQLite", {{"refused by the data source: [SQLite]incomplete input (1)"}, {}, "1 line refused", 1}},
        {"MariaDB",
         {{"refused by the data source: {any}You have an error in your SQL syntax{any}"}, {}, "1 line refused", 1}},
        {"PostgreSQL",
         {{"refused by the data source: ERROR: {any}syntax error at end of input{any}"}, {}, "1 line refused", 1}}}},
      {"StatementOnAMissingTable",
       {"", "Db", "Read", "0", "SELECT a FROM talvik_check_missing", "A"},
       "",
       false,
       {},
       {{"SQLite",
         {{"refused by the data source: [SQLite]no such table: talvik_check_missing (1)"}, {}, "1 line refused", 1}},
        {"MariaDB",
         {{"refused by the data source: {any}Table 'talvik.talvik_check_missing' doesn't exist"}, {}, "1 line refused",
          1}},
        {"PostgreSQL",
         {{"refused by the data source: ERROR: relation \"talvik_check_missing\" does not exist{any}"},
          {},
          "1 line refused",
          1}}}},
      {"ItemListNamesNoItemOfTheProject",
       {"", "Db", "Read", "0", "SELECT a, b FROM talvik_check_t", "A, Nope"},
       "",
       false,
       {{"refused by the host: its item list: \"Nope\" is not an item of the project, so the action never runs"},
        {},
        "1 line refused",
        1},
       {}},
      {"PlaceholderNamesNoItemOfTheProject",
       {"", "Db", "Read", "0", "SELECT a FROM talvik_check_t WHERE a = #%-ItemValue%Nope-%#", "A"},
       "",
       false,
       {{"refused by the host: placeholder #%-ItemValue%Nope-%# names \"Nope\", which is not an item of the project, "
         "so the statement never runs"},
        {},
        "1 line refused",
        1},
       {}},
      {"PlaceholderOfAnUnknownKind",
       {"", "Db", "Read", "0", "SELECT a FROM talvik_check_t WHERE a = #%-ItemValu%A-%#", "A"},
       "",
       false,
       {{"refused by the host: placeholder #%-ItemValu%A-%# has the unknown kind \"ItemValu\", so the statement never "
         "runs"},
        {},
        "1 line refused",
        1},
       {}},
      // MariaDB's driver is named MySQL, which gives procedure calls; the
      // other two are Generic.
      {"ProcedureAction",
       {"", "Db", "Call", "1", "talvik_check_p||0||0|n|INT|OUT", "A"},
       "",
       false,
       {{procedureOnGeneric}, {}, "1 line refused", 1},
       {{"MariaDB",
         {{"refused by the data source: the action calls talvik_check_p, which the catalog of TalvikMariaDB does not "
           "list as a procedure or function, so every run fails"},
          {},
          "1 line refused",
          1}}},
       {}, {}, false, "  Db/Call: failed"},
      {"FewerColumnsThanItems",
       {"", "Db", "Read", "0", "SELECT a FROM talvik_check_t", "A, B, T"},
       "",
       false,
       {{"prepared on {any}: the database takes the statement, 1 result column for 3 items",
         "warning: the statement gives 1 column for 3 items: B and T keep their values"},
        {},
        "nothing refused, 1 warning",
        0},
       {}},
      {"MoreColumnsThanItems",
       {"", "Db", "Read", "0", "SELECT a, b, a FROM talvik_check_t", "A"},
       "",
       false,
       {{"prepared on {any}: the database takes the statement, 3 result columns for 1 item",
         "warning: the statement gives 3 columns for 1 item: the columns after the 1st are not read"},
        {},
        "nothing refused, 1 warning",
        0},
       {}},
      // A marker for the placeholder in SQL code, a sample text for the
      // one inside the literal.
      {"InsertWithPlaceholders",
       {"", "Db", "Log", "2", "INSERT INTO talvik_check_t (a, b) VALUES (#%-ItemValue%A-%#, 'T is #%-ItemValue%T-%#')"},
       "",
       false,
       {{"prepared on {any}: the database takes the statement, no result columns"}, {}, "nothing refused", 0},
       {}},
      // Without parameters, only psqlODBC shows the server an INSERT when
      // it prepares it; the others' databases compile it all the same.
      {"InsertWithoutParametersIntoAMissingTable",
       {"", "Db", "Log", "2", "INSERT INTO talvik_check_missing (a) VALUES (1)"},
       "",
       false,
       {},
       {{"SQLite", {{"refused by the data source: [SQLite]no such table: talvik_check_missing (1)"}, {},
                    "1 line refused", 1}},
        {"MariaDB",
         {{"refused by the data source: {any}Table 'talvik.talvik_check_missing' doesn't exist"}, {}, "1 line refused",
          1}},
        {"PostgreSQL",
         {{"refused by the data source: ERROR: relation \"talvik_check_missing\" does not exist{any}"},
          {},
          "1 line refused",
          1}}}},
      {"DataSourceRefusesTheLogin",
       {"", "Db", "Read", "0", "SELECT a FROM talvik_check_t", "A"},
       "",
       true,
       {{"not prepared: connection Db did not connect"},
        {"  line 1: connection Db, data source {any}: not connected",
         "  Db: data source {any}: not connected"},
        "1 data source not connected",
        1},
       {{"MariaDB", {{"not prepared: connection Db did not connect"},
                     {"  line 1: connection Db, data source {any}: not connected",
                      "      Talvik ConfigDbTask: Native ODBC error {any}Access denied for user{any}",
                      loginKeyHint,
                      "  Db: data source {any}: not connected"},
                     "1 data source not connected",
                     1}},
        {"PostgreSQL", {{"not prepared: connection Db did not connect"},
                        {"  line 1: connection Db, data source {any}: not connected",
                         "      Talvik ConfigDbTask: Native ODBC error {any}password authentication failed{any}",
                         loginKeyHint,
                         "  Db: data source {any}: not connected"},
                        "1 data source not connected",
                        1}}}},
      {"ChangeTriggerOnAnItemNothingWrites",
       {"", "Db", "Read", "0", "SELECT a FROM talvik_check_t", "A"},
       kOnT,
       false,
       {{"prepared on {any}: the database takes the statement, 1 result column for 1 item"},
        {"  warning: the trigger fires on a change of T, which no action of the project writes, so it never fires"},
        "nothing refused, 1 warning",
        0},
       {}},
      {"TwoTasksWithTheSameConnectionName",
       {"", "Db", "Read", "0", "SELECT a FROM talvik_check_t", "A"},
       "\n[[tasks]]\nid = 2\nconfiguration = [DBR]\n",
       false,
       {{"prepared on {any}: the database takes the statement, 1 result column for 1 item"},
        {"      warning: task 1 has a connection Db too; the host knows connections and actions by their names only, so "
         "the two show as one"},
        "nothing refused, 1 warning",
        0},
       {}},
      // Statements no driver compiles when it prepares them: the check has
      // the database compile them without running them.
      {"InsertNamingAMissingColumn",
       {"", "Db", "Log", "2", "INSERT INTO talvik_check_t (spp) VALUES (1)"},
       "",
       false,
       {},
       {{"SQLite", {{"refused by the data source: [SQLite]table talvik_check_t has no column named spp (1)"}, {},
                    "1 line refused", 1}},
        {"MariaDB", {{"refused by the data source: {any}Unknown column 'spp' in 'INSERT INTO'"}, {}, "1 line refused",
                     1}},
        {"PostgreSQL",
         {{"refused by the data source: ERROR: column \"spp\" of relation \"talvik_check_t\" does not exist{any}"},
          {},
          "1 line refused",
          1}}},
       {}, {}, false, "  Db/Log: failed"},
      {"MisspeltSelect",
       {"", "Db", "Read", "0", "SELEC a FROM talvik_check_t", "A"},
       "",
       false,
       {{"refused by the data source: {any}"}, {}, "1 line refused", 1},
       {}, {}, {}, false, "  Db/Read: failed"},
      {"CallOfAMissingProcedure",
       {"", "Db", "Call", "2", "CALL no_such_proc()"},
       "",
       false,
       {{"refused by the data source: {any}"}, {}, "1 line refused", 1},
       {{"MariaDB",
         {{"refused by the data source: the statement calls no_such_proc, which the catalog of TalvikMariaDB does not "
           "list as a procedure or function, so every run fails"},
          {},
          "1 line refused",
          1}}},
       {}, {}, false, "  Db/Call: failed"},
      {"TextColumnIntoANumericItem",
       {"", "Db", "Read", "0", "SELECT '12 kg'", "B"},
       "",
       false,
       {{"prepared on {any}: the database takes the statement, 1 result column for 1 item",
         "warning: column 1{any} is text ({any}) and goes into item B of type r8: a text that is not a number fails the "
         "read of the action"},
        {},
        "nothing refused, 1 warning (--strict: they count)",
        1},
       {}, {}, {}, true, "  Db/Read: failed"},
      {"WideColumnIntoANarrowItem",
       {"", "Db", "Read", "0", "SELECT c FROM talvik_check_t", "A"},
       "",
       false,
       {{"prepared on {any}: the database takes the statement, 1 result column for 1 item",
         "warning: column 1 (c) is BIGINT and goes into item A of type i4: the column is wider than the item, so a "
         "value beyond what the item holds fails the read"},
        {},
        "nothing refused, 1 warning (--strict: they count)",
        1},
       {}, {}, {}, true},
      {"EnabledFieldThatDisables",
       {"", "Db", "Read", "0", "SELECT a FROM talvik_check_t", "A", "", "TRUE"},
       "",
       false,
       {{"warning: the enabled field \"TRUE\" is not 1, so the action is disabled; write 1 (exactly so) to enable it, "
         "or 0 to disable it",
         traceLine(published::kTraceActionDisabled, {"SELECT a FROM talvik_check_t"})},
        {},
        "nothing refused, 1 warning (--strict: they count)",
        1},
       {}, {}, {}, true, "{any}has not run their actions{any}"},
      {"MisspeltKeywords",
       {"", "Db", "Read", "0", "SELECT a FROM talvik_check_t", "A"},
       "",
       false,
       {{"prepared on {any}: the database takes the statement, 1 result column for 1 item"},
        {"  line 2: ignored: unknown keyword SLQ2",
         "      warning: the plug-in skips this line; a database line begins with DBR, INIT, SQL_INIT or SQL2 (any "
         "letter case), and a comment with #",
         "  line 2: ignored: unknown keyword INTI"},
        "nothing refused, 2 warnings (--strict: they count)",
        1},
       {},
       ", [\"SLQ2\", \"\", \"Db\", \"Other\", \"2\", \"SELECT 1\"]",
       ", [\"INTI\", \"Db\", \"SELECT 1\"]",
       true},
      {"BlanksWhereTabsBelong",
       {"", "Db", "Read", "0", "SELECT a FROM talvik_check_t", "A"},
       "",
       false,
       {{"prepared on {any}: the database takes the statement, 1 result column for 1 item"},
        {"  line 2: ignored: the line has blanks where TABs belong, so \"DBR Plant2 DSN localhost\" reads as one "
         "unknown keyword",
         "      warning: separate the keyword DBR and each field after it by one TAB (an editor may have turned the "
         "TABs into blanks)"},
        "nothing refused, 1 warning (--strict: they count)",
        1},
       {},
       "",
       ", [\"DBR Plant2 DSN localhost\"]",
       true},
      // With backslash escapes the placeholder stands inside the literal,
      // without them in code: where a server may read it either way, the
      // plug-in writes no value there.  SQLite knows no backslash escapes.
      {"PlaceholderWhereTheReadingsDisagree",
       {"", "Db", "Read", "0", "SELECT a FROM talvik_check_t WHERE b = 'x\\' OR a = #%-ItemValue%A-%#", "A"},
       "",
       false,
       {{"refused by the host: placeholder #%-ItemValue%A-%# stands {any} under one reading of the server and {any} "
         "under another ({any}), so the plug-in writes no value into it and the statement never runs"},
        {},
        "1 line refused",
        1},
       {{"SQLite", {{"prepared on {any}: the database takes the statement, 1 result column for 1 item"}, {},
                    "nothing refused", 0}}},
       {}, {}, false, "  Db/Read: {any}", {{"SQLite", ""}}},
      // Not a fault: where a database compiles one statement at a time
      // without running it, a text of several is not proved, and the check
      // says why rather than refuse what may run.
      {"SeveralStatements",
       {"", "Db", "Log", "2", "INSERT INTO talvik_check_t (a) VALUES (1); INSERT INTO talvik_check_t (a) VALUES (2)"},
       "",
       false,
       {},
       {{"SQLite", {{"not prepared: SQLite compiles a statement that is not a query first when it runs, and its "
                     "EXPLAIN, which compiles one without running it, takes one statement, not several; the check "
                     "proves less here"},
                    {}, "nothing refused", 0}},
        {"MariaDB", {{"not prepared: MariaDB Connector/ODBC keeps a statement without parameters that returns no rows "
                      "on the client until it runs, and the server's PREPARE takes one statement, not several (a "
                      "later one may need the earlier ones to have run); the check proves less here"},
                     {}, "nothing refused", 0}},
        {"PostgreSQL", {{"prepared on {any}: the database takes the statement, no result columns"}, {},
                        "nothing refused", 0}}}},
      {"UnknownDataSource",
       {"", "Db", "Read", "0", "SELECT a FROM talvik_check_t", "A"},
       "",
       false,
       {{"prepared on {any}: the database takes the statement, 1 result column for 1 item"},
        {"  Nowhere: data source NoSuchSource, not a data source the driver manager knows (it looked in {any}/odbc.ini "
         "and {any}; the plug-in takes a system data source, a [NoSuchSource] section in {any}/odbc.ini), server "
         "(none): not connected"},
        "1 data source not connected",
        1},
       {},
       "",
       ", [\"DBR\", \"Nowhere\", \"DSN\", \"\", \"NoSuchSource\", \"\", \"\", \";\", \"\", \"YYYY-mm-dd HH:MM:SS\", "
       "\"utc\", \"TRUE\"]",
       false},
  };
}

// Makes a project with three items, one task and one trigger, whose first action is the one under
// test. The items fit the faults: A is i4 and so narrower than the BIGINT column c, B is r8 and
// takes no text such as '12 kg', and nothing in the common part writes T.
std::string checkFaultProject(const CheckDatabase& database, const CheckFault& fault) {
  const std::string dbr = tomlList(database.connection);
  // The entries leave out the keyword: {\"\", Db, Read, 2, SELECT 1} becomes [\"SQL2\", \"\",
  // \"Db\", \"Read\", \"2\", \"SELECT 1\"].
  std::vector<std::string> line = {"SQL2"};
  line.insert(line.end(), fault.action.begin(), fault.action.end());
  std::string more = fault.more;
  // Puts the good connection line in place of [DBR], within brackets of its own, as a
  // configuration is a list of lines: [DBR] becomes [[\"DBR\", \"Db\", ...]]. The search resumes
  // at the same place and still ends, because the keyword in the inserted text stands in quotes
  // and is not found again.
  for (size_t at = 0; (at = more.find("[DBR]", at)) != std::string::npos;) more.replace(at, 5, "[" + dbr + "]");
  return "[[items]]\nname = \"A\"\ntype = \"i4\"\n\n"
         "[[items]]\nname = \"B\"\ntype = \"r8\"\n\n"
         "[[items]]\nname = \"T\"\ntype = \"text\"\nvalue = \"it\"\n\n"
         "[[tasks]]\nid = 1\nconfiguration = [" +
         (fault.badLogin ? tomlList(database.badLogin) : dbr) + fault.moreConfigurationLines +
         "]\n\n"
         "[[tasks.triggers]]\nkey = 1\nname = \"Checked\"\nperiod = 60\nactions = [" +
         tomlList(line) + fault.moreActionLines + "]\n" + more;
}

// Returns void because the ASSERT macros leave the function with a plain return. Such a failure
// ends this function but not its caller, so a caller should do nothing afterwards that relies on
// success.
void expectCheckFinds(const CheckDatabase& database, const CheckFault& fault, const std::string& dir) {
  SCOPED_TRACE(database.name + ": " + fault.name);
  const auto own = fault.on.find(database.name);
  // A database's own expectation replaces the general one as a whole; nothing is merged. For
  // ProcedureAction, MariaDB is held to the message about its catalog and PostgreSQL to the one
  // about a Generic data source. Where neither is filled in, the empty last line wanted makes the
  // comparison fail.
  const CheckExpectation& expected = own != fault.on.end() ? own->second : fault.expected;
  // The directory must exist already; the fault's name keeps the files of different faults apart
  // within it.
  const std::string project = dir + "/" + fault.name + ".toml";
  std::FILE* file = std::fopen(project.c_str(), "w");
  ASSERT_NE(file, nullptr);
  const std::string text = checkFaultProject(database, fault);
  std::fwrite(text.data(), 1, text.size(), file);
  // Closing flushes the buffered text, which has to happen before the host, a process of its own,
  // opens the file.
  std::fclose(file);

  std::vector<std::string> arguments = {"check", project};
  if (fault.strict) arguments.push_back("--strict");
  Outcome result = runHost(hostProgram(), arguments, database.env);
  // The exit status means something only if the process ended by itself, so this comes before the
  // comparison; the message shows both output streams.
  ASSERT_TRUE(result.exited) << result.out << result.err;
  EXPECT_EQ(result.exitCode, expected.exitCode) << result.out;
  const std::vector<std::string> lines = linesOf(result.out);
  // Calling back() on an empty vector would be undefined, so a check that printed nothing stops
  // here.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), expected.summary) << result.out;

  // The remarks below the action's line, in the trigger "Checked".
  std::vector<std::string> remarks;
  size_t at = 0;
  while (at < lines.size() && lines[at].rfind("trigger 1 \"Checked\"", 0) != 0) ++at;
  while (at < lines.size() && lines[at].rfind("  line 1: action ", 0) != 0) ++at;
  // Catches both misses: without the heading the index is already at the end, and the second
  // search leaves it there.
  ASSERT_LT(at, lines.size()) << "no action line\n" << result.out;
  for (++at; at < lines.size() && lines[at].rfind("      ", 0) == 0; ++at) remarks.push_back(lines[at].substr(6));
  // An extra or a missing remark fails here, even when those that are present match.
  EXPECT_EQ(remarks.size(), expected.remarks.size()) << result.out;
  // Bounded by both lengths, since the count above is an EXPECT and the function goes on after a
  // mismatch; the pairs that exist are still compared, in order.
  for (size_t i = 0; i < remarks.size() && i < expected.remarks.size(); ++i) {
    EXPECT_TRUE(matchesPattern(remarks[i], expected.remarks[i])) << remarks[i] << "\nwanted: " << expected.remarks[i];
  }
  // These patterns are matched against whole lines, indentation included. Their order is not
  // checked, and neither is how often a line occurs.
  for (const std::string& pattern : expected.anywhere) {
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return matchesPattern(l, pattern); }))
        << "no line " << pattern << "\n" << result.out;
  }

  // What the check foresaw, a run finds: the same action fails (or never
  // runs) there.
  const auto ownRun = fault.runOn.find(database.name);
  // As with the expectations, an entry for the database wins over the general text, even when it
  // is empty: PlaceholderWhereTheReadingsDisagree wants a failing run in general, but has an empty
  // line for SQLite, where the check accepts the statement.
  const std::string& runSays = ownRun != fault.runOn.end() ? ownRun->second : fault.runSays;
  // An empty text means that the entry makes no claim about a run, so the host is not started a
  // second time.
  if (runSays.empty()) return;
  // Uses the same project file and environment as the check, so a different outcome can't come
  // from the set-up. The strict flag is not passed on, as it belongs to the check.
  Outcome run = runHost(hostProgram(), {"run", project, "--once", "--trace", "none"}, database.env);
  ASSERT_TRUE(run.exited) << run.out << run.err;
  // The run has to fail by itself even where the check merely warned: for
  // TextColumnIntoANumericItem the check refuses nothing, and the run must still end with 1 and
  // print \"  Db/Read: failed\".
  EXPECT_EQ(run.exitCode, 1) << run.out;
  const std::vector<std::string> ran = linesOf(run.out);
  EXPECT_TRUE(std::any_of(ran.begin(), ran.end(), [&](const std::string& l) { return matchesPattern(l, runSays); }))
      << "the run says no line " << runSays << "\n" << run.out;
}

}  // namespace talvik::test
