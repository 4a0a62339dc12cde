// DBR, SQL2 and INIT lines as the host sees them (trace lines, connection
// reports, action system items) and as the tasks and actions they make
// keep them.  None of these needs a database server: connections are
// disabled, or go to a data source that does not exist (the attempt fails at
// once, and the task stays valid).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_date_time_formater.h"
#include "config/config_db_trigger_action.h"
#include "config/config_trigger_item.h"
#include "execution/connection_manager.h"
#include "support/config_lines.h"
#include "support/published_lines.h"

namespace talvik::testing {
namespace {

using testhost::ActionSystemItem;
using testhost::TestHost;
using testhost::Trigger;

// Front part of the trace that echoes a taken DBR line. The checks append the echoed fields and
// the closing "]!" to it, so they cover what is shown of the fields as well as the message.
// kDbError serves refused lines in the same way; taken lines are looked for at level 3 and refused
// ones at level 0.
const std::string kCreated = test::traceLine(published::kTraceDbLineAccepted);
const std::string kDbError = test::traceLine(published::kTraceDbLineRefused);

// A DBR line that is accepted but makes no connection attempt, because its last field is FALSE.
// Tests that study only the parsing start from it and so get no connection reports. The password
// goes in its stored form, while the task later answers the clear text "pw-of-conn1".
DbLine disabledLine() {
  DbLine line;
  line.enabled = "FALSE";
  line.password = storedPassword("pw-of-conn1");
  return line;
}

// ------------------------------------------------------------------ DBR

struct DbFieldCase {
  const char* name;
  DbLine line;
  std::string address;
  // The expected port after the cut to 16 bits: for "h:70000" the table expects 70000 & 0xFFFF,
  // which is 4464. Digits are read up to the first other character, so "12x" gives 12 and "1:2"
  // gives 1; with no leading digit the port is 0.
  uint32_t port;
  std::string separator;
  // Expected to be 1 just for the exact text REPLACE_BOOL; the same word in lower case leaves it
  // 0.
  int32_t replaceBool;
  // The zone is compared without regard to case, so "uTc" gives 1, but over its whole length: "utc
  // " with a blank at the end counts as local time and gives 0.
  int32_t useUtc;
  // Needs the exact capitals TRUE. "True" and "true" are no errors: the line is still taken and
  // the task is registered as disabled.
  int32_t enabled;
};

// Takes the line by value, so the caller's base line stays unchanged and one base can serve many
// table rows. The member pointer picks the one text field to replace.
DbLine with(DbLine line, std::string DbLine::*field, std::string value) {
  line.*field = std::move(value);
  return line;
}

TEST(DbrLine, FieldsAsTheTaskKeepsThem) {
  const DbLine base = disabledLine();
  const DbFieldCase cases[] = {
      {"host and port", base, "dbhost", 3306, ";", 0, 1, 0},
      {"host alone", with(base, &DbLine::address, "dbhost"), "dbhost", 0, ";", 0, 1, 0},
      {"empty address", with(base, &DbLine::address, ""), "localhost", 0, ";", 0, 1, 0},
      {"port above 16 bits", with(base, &DbLine::address, "h:70000"), "h", 70000 & 0xFFFF, ";", 0, 1, 0},
      {"port with letters after", with(base, &DbLine::address, "h:12x"), "h", 12, ";", 0, 1, 0},
      {"port not a number", with(base, &DbLine::address, "h:abc"), "h", 0, ";", 0, 1, 0},
      {"colon without port", with(base, &DbLine::address, "h:"), "h", 0, ";", 0, 1, 0},
      {"two colons", with(base, &DbLine::address, "h:1:2"), "h", 1, ";", 0, 1, 0},
      {"empty separator keeps ;", with(base, &DbLine::separator, ""), "dbhost", 3306, ";", 0, 1, 0},
      {"own separator", with(base, &DbLine::separator, "|"), "dbhost", 3306, "|", 0, 1, 0},
      {"bool option", with(base, &DbLine::option, "REPLACE_BOOL"), "dbhost", 3306, ";", 1, 1, 0},
      {"bool option in lower case", with(base, &DbLine::option, "replace_bool"), "dbhost", 3306, ";", 0, 1, 0},
      {"UTC in capitals", with(base, &DbLine::zone, "UTC"), "dbhost", 3306, ";", 0, 1, 0},
      {"Utc mixed", with(base, &DbLine::zone, "uTc"), "dbhost", 3306, ";", 0, 1, 0},
      {"local time", with(base, &DbLine::zone, "local"), "dbhost", 3306, ";", 0, 0, 0},
      {"empty zone", with(base, &DbLine::zone, ""), "dbhost", 3306, ";", 0, 0, 0},
      {"utc with a blank", with(base, &DbLine::zone, "utc "), "dbhost", 3306, ";", 0, 0, 0},
      {"enabled", with(base, &DbLine::enabled, "TRUE"), "dbhost", 3306, ";", 0, 1, 1},
      {"True in mixed case disables", with(base, &DbLine::enabled, "True"), "dbhost", 3306, ";", 0, 1, 0},
      {"true in lower case disables", with(base, &DbLine::enabled, "true"), "dbhost", 3306, ";", 0, 1, 0},
  };
  for (const DbFieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host and core for each row, since a task left from an earlier row would be replaced by
    // the next line named Conn1 and would add its own traces.
    TestHost host;
    ASSERT_EQ(host.initialize(), 0);
    CoreOnHost core(host);
    core.parse(c.line.line());
    EXPECT_TRUE(hasTrace(host, 3, kCreated + c.line.shown() + "]!"));
    ASSERT_EQ(core.taskCount(), 1u);
    // Held keeps the reference that core.task hands out and gives it back at the end of the row,
    // so the task stays alive while its fields are read.
    Held<ConfigDbTask> task(core.task("Conn1"));
    ASSERT_TRUE(task);
    EXPECT_EQ(u8(task->name().text()), "Conn1");
    EXPECT_EQ(u8(task->connectionType().text()), "ODBC DSN");
    EXPECT_EQ(u8(task->databaseAddress().text()), c.address);
    EXPECT_EQ(task->databasePort(), c.port);
    EXPECT_EQ(u8(task->dataSourceName().text()), "TalvikNoSuchSource");
    EXPECT_EQ(u8(task->userName().text()), "user1");
    EXPECT_EQ(u8(task->password().text()), "pw-of-conn1");
    EXPECT_EQ(u8(task->arraySeparator().text()), c.separator);
    EXPECT_EQ(task->replaceBool(), c.replaceBool);
    EXPECT_EQ(task->useUtc(), c.useUtc);
    EXPECT_EQ(task->enabled(), c.enabled);
    // Valid is read before getConnection is called, because asking an enabled task that has no
    // connection turns it invalid. The order lets this check see the state that parsing left
    // behind.
    EXPECT_EQ(task->valid(), 1);
    // For the enabled row the data source does not exist, yet a connection object is still
    // expected: a failed attempt keeps the object, and a disabled task never gets one.
    EXPECT_EQ(task->getConnection() != nullptr, c.enabled == 1);
  }
}

TEST(DbrLine, DoubleQuotesVanishBeforeTheFieldsAreRead) {
  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  CoreOnHost core(host);
  // The quotes stand inside, around and between field texts on purpose: "Con"n1 must read as Conn1
  // and "db":"42" as db:42. The two TABs after the user name u enclose an empty password, which
  // keeps the count at eleven fields.
  core.parse("DBR\t\"Con\"n1\tODBC \"DSN\"\t\"db\":\"42\"\tsrc\tu\t\t\"|\"\t\"REPLACE_BOOL\"\tYYYY\tutc\t\"FALSE\"\n");
  Held<ConfigDbTask> task(core.task("Conn1"));
  ASSERT_TRUE(task);
  EXPECT_EQ(u8(task->connectionType().text()), "ODBC DSN");
  EXPECT_EQ(u8(task->databaseAddress().text()), "db");
  EXPECT_EQ(task->databasePort(), 42u);
  EXPECT_EQ(u8(task->arraySeparator().text()), "|");
  EXPECT_EQ(task->replaceBool(), 1);
  EXPECT_TRUE(hasTrace(host, 3, kCreated + "Conn1\tODBC DSN\tdb:42\tsrc\tu\t\t|\tREPLACE_BOOL\tYYYY\tutc\tFALSE]!"));
}

TEST(DbrLine, RefusedLines) {
  const DbLine base = disabledLine();
  struct Case {
    const char* name;
    std::string rest;
    std::string shown;
    // True where the separate trace about a missing date format must come along with the refusal.
    // Rows with false also prove that this trace stays away.
    bool formatMissing;
  };
  // The echo of a line whose field count is wrong. The position of the password is then unknown,
  // so this form masks more than shown() does.
  const std::string misshapen = base.shownMisshapen();
  // The first row cuts the text at its last TAB, which drops the enabled field and leaves ten. An
  // empty enabled field ends the line in a TAB and expects the same misshapen echo, whereas an
  // empty name, type or format still has its eleven fields and expects the normal one.
  const Case cases[] = {
      {"ten fields", base.rest().substr(0, base.rest().rfind('\t')), misshapen.substr(0, misshapen.rfind('\t')),
       false},
      {"twelve fields", base.rest() + "\tmore", misshapen + "\t***", false},
      {"empty enabled field", with(base, &DbLine::enabled, "").rest(),
       with(base, &DbLine::enabled, "").shownMisshapen(), false},
      {"empty name", with(base, &DbLine::name, "").rest(), with(base, &DbLine::name, "").shown(), false},
      {"empty type", with(base, &DbLine::type, "").rest(), with(base, &DbLine::type, "").shown(), false},
      {"empty format", with(base, &DbLine::format, "").rest(), with(base, &DbLine::format, "").shown(), true},
      {"nothing after the keyword", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    ASSERT_EQ(host.initialize(), 0);
    CoreOnHost core(host);
    // The line is put together here rather than by DbLine::line(), so that a row can hold a wrong
    // number of fields or none at all.
    core.parse("DBR\t" + c.rest + "\n");
    EXPECT_EQ(core.taskCount(), 0u);
    EXPECT_TRUE(hasTrace(host, 0, kDbError + c.shown + "]!"));
    EXPECT_EQ(hasTrace(host, 0, test::traceLine(published::kTraceDateTimeFormatMissing)), c.formatMissing);
    EXPECT_TRUE(host.connectionInfos().empty());
    EXPECT_TRUE(host.connectionStatuses().empty());
  }
}

// Neither the stored nor the clear password reaches a trace line, in the
// echo of a taken line or of a refused one.
TEST(DbrLine, PasswordNeverShows) {
  DbLine taken = disabledLine();
  DbLine refused = with(disabledLine(), &DbLine::format, "");
  // The second name keeps the echo of the refused line apart from the echo of the taken one, so
  // that the two trace checks below cannot match the same line.
  refused.name = "Conn2";
  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  // Three lines in one configuration text give the three kinds of echo: taken, refused with the
  // right field count, and refused with twelve fields.
  host.addTask(1, taken.line() + refused.line() + "DBR\t" + taken.rest() + "\tx\n");
  EXPECT_TRUE(hasTrace(host, 3, kCreated + taken.shown() + "]!"));
  EXPECT_TRUE(hasTrace(host, 0, kDbError + refused.shown() + "]!"));
  // Twelve fields: the password may stand anywhere from the user name on.
  EXPECT_TRUE(hasTrace(host, 0, kDbError + taken.shownMisshapen() + "\t***]!"));
  // The checks above have shown that all three echoes were written, so a missing password here
  // means it was masked and not merely that nothing was traced. The first check looks for the
  // stored form, the second for the clear one.
  EXPECT_FALSE(anyTraceContains(host, taken.password));
  EXPECT_FALSE(anyTraceContains(host, "pw-of-conn1"));
}

// The type is searched for the capitals DSN anywhere in its text, which is why "xDSNy" leads to an
// attempt and "dsn" does not.
TEST(DbrLine, ConnectionTypeMustNameDsn) {
  struct Case {
    const char* type;
    bool attempted;
  };
  const Case cases[] = {{"ODBC DSN", true}, {"DSN", true}, {"xDSNy", true}, {"dsn", false}, {"MYSQL", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    TestHost host;
    ASSERT_EQ(host.initialize(), 0);
    DbLine line;
    line.type = c.type;
    host.addTask(1, line.line());
    EXPECT_EQ(hasTrace(host, 0, test::traceLine(published::kTraceTaskConnectFailed, {"TalvikNoSuchSource"})),
              c.attempted);
    EXPECT_EQ(hasTrace(host, 0, std::string(test::traceLine(published::kTraceConnectionTypeInvalid, {""})) + c.type),
              !c.attempted);
    // An attempt is reported to the host even when it fails, so one status is expected for a type
    // with DSN. A refused type reports none, as nothing was tried.
    EXPECT_EQ(host.connectionStatuses().size(), c.attempted ? 1u : 0u);
    // The line is taken either way.
    EXPECT_TRUE(hasTrace(host, 3, kCreated + line.shown() + "]!"));
  }
}

// A task whose connection was refused has none: asked for it, an enabled
// task becomes invalid, and its action lines are refused from then on.
TEST(DbrLine, EnabledTaskWithoutConnectionBecomesInvalid) {
  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  CoreOnHost core(host);
  core.parse(with(DbLine(), &DbLine::type, "MYSQL").line());
  Held<ConfigDbTask> task(core.task("Conn1"));
  ASSERT_TRUE(task);
  EXPECT_EQ(task->valid(), 1);
  // This call is the step that changes the task. Parsing left it valid, and asking for the missing
  // connection writes the trace and clears the valid state, so the checks before and after must
  // keep their places.
  EXPECT_EQ(task->getConnection(), nullptr);
  EXPECT_TRUE(hasTrace(host, 0, test::traceLine(published::kTraceConnectionRequestInvalid)));
  EXPECT_EQ(task->valid(), 0);
  Held<ConfigTriggerItem> trigger(new ConfigTriggerItem());
  core.parse("SQL2\t\tConn1\tAct\t0\tSELECT 1\tA\n", trigger.get());
  EXPECT_EQ(trigger->actions().count(), 0u);
  EXPECT_TRUE(host.actionSystemItems().empty());
}

TEST(DbTask, ConnectRefusesATaskNotValidated) {
  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  CoreOnHost core(host);
  Held<ConfigDbTask> task(new ConfigDbTask());
  task->setConnectionType(u"ODBC DSN");
  task->setDataSourceName(u"TalvikNoSuchSource");
  // Enabled is set so that connect() cannot answer 0 merely because the task is switched off. The
  // setters alone do not make a task valid, and that is the reason for the refusal checked here.
  task->setEnabled(1);
  EXPECT_EQ(task->connect(), 0);
  EXPECT_TRUE(hasTrace(host, 0, test::traceLine(published::kTraceTaskNotValidated)));
  EXPECT_TRUE(host.connectionStatuses().empty());
  EXPECT_EQ(task->getConnection(), nullptr);
}

TEST(DbTask, StartsWithItsDefaults) {
  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  CoreOnHost core(host);
  Held<ConfigDbTask> task(new ConfigDbTask());
  EXPECT_EQ(task->valid(), 0);
  EXPECT_EQ(task->enabled(), 0);
  EXPECT_EQ(task->databasePort(), 0u);
  EXPECT_EQ(u8(task->arraySeparator().text()), ";");
  // Fetched before the null texts are set, so the same formatter can be read again at the end to
  // see that its mask was left alone.
  Held<ConfigDateTimeFormater> formatter(task->getDateTimeFormatter());
  ASSERT_TRUE(formatter);
  EXPECT_EQ(u8(formatter->mask().text()), "YYYY-mm-dd HH:MM:SS");
  // Null texts leave the settings as they are.
  task->setName(u"a");
  // The name is set to "a" first because a new task's name could not show whether null was ignored
  // or had cleared it.
  task->setName(nullptr);
  task->setDateTimeFormat(nullptr);
  EXPECT_EQ(u8(task->name().text()), "a");
  EXPECT_EQ(u8(formatter->mask().text()), "YYYY-mm-dd HH:MM:SS");
}

TEST(DbrLine, DisabledConnectionIsRegisteredWithoutConnecting) {
  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  CoreOnHost core(host);
  core.parse(disabledLine().line());
  EXPECT_TRUE(hasTrace(host, 2, test::traceLine(published::kTraceConnectionDisabled, {"Conn1"})));
  EXPECT_TRUE(host.connectionInfos().empty());
  EXPECT_TRUE(host.connectionStatuses().empty());
  Held<ConfigDbTask> task(core.task("Conn1"));
  ASSERT_TRUE(task);
  // Drops the traces of the parse, so the empty trace list at the end speaks for the getConnection
  // call alone.
  host.clearRecords();
  // A disabled task answers null without a trace and stays valid.
  EXPECT_EQ(task->getConnection(), nullptr);
  EXPECT_EQ(task->valid(), 1);
  EXPECT_TRUE(host.traces().empty());
}

TEST(DbrLine, SecondLineOfTheSameNameReplacesTheFirst) {
  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  CoreOnHost core(host);
  core.parse(with(disabledLine(), &DbLine::separator, "first").line() +
             with(disabledLine(), &DbLine::separator, "second").line());
  EXPECT_TRUE(hasTrace(host, 1, test::traceLine(published::kTraceConnectionReplaced, {"0"})));
  EXPECT_EQ(core.taskCount(), 1u);
  Held<ConfigDbTask> task(core.task("Conn1"));
  ASSERT_TRUE(task);
  EXPECT_EQ(u8(task->arraySeparator().text()), "second");
  // The map held the only reference to the first task: it is gone, and the
  // second one is held by the map and by this test alone.
  EXPECT_EQ(task->refCount(), 2);
}

TEST(DbrLine, RefusedLineLeavesTheEarlierTaskOfItsName) {
  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  CoreOnHost core(host);
  DbLine second = with(disabledLine(), &DbLine::format, "");
  // The refused line differs in its separator too. If any part of it had reached the registered
  // task, "second" would show up in place of "first".
  second.separator = "second";
  core.parse(with(disabledLine(), &DbLine::separator, "first").line() + second.line());
  Held<ConfigDbTask> task(core.task("Conn1"));
  ASSERT_TRUE(task);
  EXPECT_EQ(u8(task->arraySeparator().text()), "first");
  EXPECT_EQ(countTrace(host, test::traceLine(published::kTraceConnectionReplaced, {"0"})), 0u);
}

TEST(DbrLine, NamesAreCaseSensitive) {
  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  CoreOnHost core(host);
  core.parse(disabledLine().line() + with(disabledLine(), &DbLine::name, "conn1").line());
  EXPECT_EQ(core.taskCount(), 2u);
}

// ----------------------------------------------------------------- SQL2

const std::string kActionCreated = test::traceLine(published::kTraceActionLineAccepted);
const std::string kActionError = test::traceLine(published::kTraceActionLineRefused);

// Neither cast checks the type, so the entry must be a ConfigDbTriggerAction. Callers check the
// count first where it matters and use the pointer while they still hold the trigger, without
// taking a reference of their own.
ConfigDbTriggerAction* actionAt(ConfigTriggerItem* trigger, uint32_t index) {
  return static_cast<ConfigDbTriggerAction*>(static_cast<GWCmnObject*>(trigger->actions().getAt(index)));
}

std::vector<std::string> itemTexts(const ConfigDbTriggerAction* action) {
  std::vector<std::string> out;
  for (const GWCmnString& item : action->items()) out.push_back(u8(item.text()));
  return out;
}

struct ActionCase {
  const char* name;
  std::string rest;  // after "SQL2" and its TAB
  // False for rows whose eighth field is there and is not "1". A last empty field does not count:
  // a text that ends in one TAB after the seventh field still has seven and makes the action,
  // while one more TAB gives an empty eighth field and disables it.
  bool made;         // added to the trigger
  std::string condition = "";
  std::string actionName = "";
  // The kind as the action keeps it, which is not the number in the line: "0" stays 0, "1" stays
  // 1, "2" becomes 3, and anything else becomes 4, including "3", " 0", an empty field and a
  // missing one.
  int32_t kind = 4;
  // The statement after the parse. Text from ##WHERE## on is cut off unless the marker stands at
  // the very start, where it stays. The CRLF, LF and TAB placeholders become the real characters
  // just when written in capitals.
  std::string statement = "";
  // The item list is split at commas and the blanks around each name are removed. Nothing between
  // two commas gives no item, but a lone blank gives an empty one: "A, B,,C, ,D" becomes A, B, C,
  // "" and D.
  std::vector<std::string> items = {};
};

TEST(Sql2Line, TableOfLines) {
  const ActionCase cases[] = {
      {"three fields", "cond\tConn1\tAct", true, "cond", "Act", 4, "", {}},
      {"kind 0", "\tConn1\tAct\t0\tSELECT a FROM t\tA", true, "", "Act", 0, "SELECT a FROM t", {"A"}},
      {"kind 1", "\tConn1\tAct\t1\tCALL p()\tA", true, "", "Act", 1, "CALL p()", {"A"}},
      {"kind 2 gives 3", "\tConn1\tAct\t2\tDELETE FROM t", true, "", "Act", 3, "DELETE FROM t", {}},
      {"kind 3 gives 4", "\tConn1\tAct\t3\tX", true, "", "Act", 4, "X", {}},
      {"kind with a blank gives 4", "\tConn1\tAct\t 0\tX", true, "", "Act", 4, "X", {}},
      {"empty kind gives 4", "\tConn1\tAct\t\tX", true, "", "Act", 4, "X", {}},
      {"where marker", "\tConn1\tAct\t0\tSELECT a FROM t ##WHERE## b > 1\tA", true, "", "Act", 0,
       "SELECT a FROM t ", {"A"}},
      {"where marker first", "\tConn1\tAct\t0\t##WHERE## b\tA", true, "", "Act", 0, "##WHERE## b", {"A"}},
      {"line-break placeholders", "\tConn1\tAct\t0\tA#%-CRLF-%#B#%-LF-%#C#%-TAB-%#D#%-lf-%#", true, "", "Act", 0,
       "A\r\nB\nC\tD#%-lf-%#", {}},
      {"double quotes stay", "\tConn1\tAct\t0\tSELECT \"a\" FROM t\tA", true, "", "Act", 0, "SELECT \"a\" FROM t",
       {"A"}},
      {"items with blanks and doubled commas", "\tConn1\tAct\t0\tX\tA, B,,C, ,D", true, "", "Act", 0, "X",
       {"A", "B", "C", "", "D"}},
      {"seven fields", "\tConn1\tAct\t0\tX\tA\tignored", true, "", "Act", 0, "X", {"A"}},
      {"eighth field 1", "\tConn1\tAct\t0\tX\tA\t\t1", true, "", "Act", 0, "X", {"A"}},
      {"eighth field 0", "\tConn1\tAct\t0\tX\tA\t\t0", false},
      {"eighth field true", "\tConn1\tAct\t0\tX\tA\t\ttrue", false},
      {"trailing TAB after seven fields", "\tConn1\tAct\t0\tX\tA\t\t", true, "", "Act", 0, "X", {"A"}},
      {"eighth field empty", "\tConn1\tAct\t0\tX\tA\t\t\t", false},
      {"eighth field empty, ninth there", "\tConn1\tAct\t0\tX\tA\t\t\tx", false},
  };
  for (const ActionCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    ASSERT_EQ(host.initialize(), 0);
    CoreOnHost core(host);
    core.parse(DbLine().line());
    // The DBR line has left its own traces and a failed connection attempt by now. Clearing them
    // leaves just what the SQL2 line causes for the checks below.
    host.clearRecords();
    Held<ConfigTriggerItem> trigger(new ConfigTriggerItem());
    core.parse("SQL2\t" + c.rest + "\n", trigger.get());
    // The echo is expected before the rows divide, because a line disabled by its eighth field is
    // still reported as accepted at level 3. This trace therefore does not prove that an action
    // exists.
    EXPECT_TRUE(hasTrace(host, 3, kActionCreated + c.rest + "]!"));
    if (!c.made) {
      EXPECT_EQ(trigger->actions().count(), 0u);
      EXPECT_TRUE(host.actionSystemItems().empty());
      // The trace ends with the statement, so it is built with an empty argument and matched as a
      // prefix. Exactly one is expected, since a second would mean the line was handled twice.
      EXPECT_EQ(tracesWithPrefix(host, test::traceLine(published::kTraceActionDisabled, {""})).size(), 1u);
      continue;
    }
    ASSERT_EQ(trigger->actions().count(), 1u);
    // Adding an action sets this flag on the trigger. Refused lines leave the flags at 0, as
    // RefusedLines checks.
    EXPECT_EQ(trigger->flags(), 0x10u);
    ConfigDbTriggerAction* action = actionAt(trigger.get(), 0);
    EXPECT_EQ(action->trigger(), trigger.get());
    EXPECT_EQ(u8(action->condition().text()), c.condition);
    EXPECT_EQ(u8(action->connectionName().text()), "Conn1");
    EXPECT_EQ(u8(action->actionName().text()), c.actionName);
    EXPECT_EQ(action->kind(), c.kind);
    EXPECT_EQ(u8(action->statement().text()), c.statement);
    // Parsing stores the same text in the statement and in its template, after the markers and
    // placeholders for line breaks have been dealt with.
    EXPECT_EQ(u8(action->statementTemplate().text()), c.statement);
    EXPECT_EQ(itemTexts(action), c.items);
    EXPECT_EQ(action->enabled(), 1);
    EXPECT_EQ(action->placeholderFlag(), 1);
    ASSERT_EQ(host.actionSystemItems().size(), 1u);
    EXPECT_EQ(host.actionSystemItems()[0].connectionName, "Conn1");
    EXPECT_EQ(host.actionSystemItems()[0].actionName, c.actionName);
    EXPECT_EQ(host.actionSystemItems()[0].kind, static_cast<uint32_t>(c.kind));
  }
}

TEST(Sql2Line, RefusedLines) {
  struct Case {
    const char* name;
    std::string rest;
    // True where the fields are well formed but no task has that name. Such a line gets a trace
    // about the task besides the refusal. Names are compared with case, so conn1 does not find
    // Conn1.
    bool invalidTask;
  };
  const Case cases[] = {
      {"two fields", "cond\tConn1", false},
      {"empty connection name", "cond\t\tAct\t0\tX", false},
      {"empty action name", "cond\tConn1\t\t0\tX", false},
      {"unknown connection", "cond\tConnX\tAct\t0\tX", true},
      {"connection name in other case", "cond\tconn1\tAct\t0\tX", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    ASSERT_EQ(host.initialize(), 0);
    CoreOnHost core(host);
    core.parse(DbLine().line());
    host.clearRecords();
    Held<ConfigTriggerItem> trigger(new ConfigTriggerItem());
    core.parse("SQL2\t" + c.rest + "\n", trigger.get());
    EXPECT_TRUE(hasTrace(host, 0, kActionError + c.rest + "]!"));
    EXPECT_EQ(tracesWithPrefix(host, test::traceLine(published::kTraceActionTaskInvalid)).size(),
              c.invalidTask ? 1u : 0u);
    EXPECT_EQ(trigger->actions().count(), 0u);
    EXPECT_EQ(trigger->flags(), 0u);
    EXPECT_TRUE(host.actionSystemItems().empty());
  }
}

TEST(Sql2Line, ActionOfDisabledConnectionIsDropped) {
  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  // Here the action line comes with a trigger record, which is read after the configuration text,
  // so Conn1 is already registered as disabled. The line is echoed as accepted and the action is
  // then dropped with a level 2 trace.
  host.addTask(1, disabledLine().line(), {Trigger(5).line("SQL2\t\tConn1\tAct\t0\tSELECT 1\tA")});
  EXPECT_TRUE(hasTrace(host, 2, test::traceLine(published::kTraceActionDisabled, {"SELECT 1"})));
  EXPECT_TRUE(hasTrace(host, 3, kActionCreated + "\tConn1\tAct\t0\tSELECT 1\tA]!"));
  EXPECT_TRUE(host.actionSystemItems().empty());
}

TEST(Sql2Line, HostRefusingTheSystemItemKeepsTheAction) {
  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  // Must be set before the parse, because the host is asked for the system item while the SQL2
  // line is being read.
  host.setCreateActionSystemItemAnswer(0);
  CoreOnHost core(host);
  core.parse(DbLine().line());
  Held<ConfigTriggerItem> trigger(new ConfigTriggerItem());
  core.parse("SQL2\t\tConn1\tAct\t0\tSELECT 1\tA\n", trigger.get());
  EXPECT_TRUE(hasTrace(host, 0, test::traceLine(published::kTraceActionItemRefused)));
  EXPECT_EQ(trigger->actions().count(), 1u);
  // The test host records the request even though it answers 0, so this counts what was asked for
  // and not what was granted.
  EXPECT_EQ(host.actionSystemItems().size(), 1u);
}

// The action shares its task's formatter and copies the bool option.
TEST(Sql2Line, ActionTakesTheTaskSettings) {
  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  CoreOnHost core(host);
  core.parse(with(DbLine(), &DbLine::option, "REPLACE_BOOL").line());
  Held<ConfigTriggerItem> trigger(new ConfigTriggerItem());
  // Three placeholders but two different ones: the value of A stands twice and is kept once, and
  // the quality of B is the second. That gives the count of 2 checked at the end.
  core.parse("SQL2\t\tConn1\tAct\t0\tSELECT #%-ItemValue%A-%#, #%-ItemValue%A-%#, #%-ItemQuality%B-%#\tA\n",
             trigger.get());
  ASSERT_EQ(trigger->actions().count(), 1u);
  ConfigDbTriggerAction* action = actionAt(trigger.get(), 0);
  EXPECT_EQ(action->replaceBool(), 1);
  Held<ConfigDbTask> task(core.task("Conn1"));
  ASSERT_TRUE(task);
  Held<ConfigDateTimeFormater> formatter(task->getDateTimeFormatter());
  // Compares the pointers and not the masks, since an equal copy would not be the shared object.
  EXPECT_EQ(action->formatter(), formatter.get());
  EXPECT_EQ(action->placeholders().count(), 2u);
}

// A text parsed without a trigger makes no action and says nothing about
// its SQL2 lines.
TEST(Sql2Line, ConfigurationTextMakesNoActions) {
  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  // The SQL2 line follows a valid DBR line for its connection, so the missing trigger is the one
  // reason left for it to be passed over.
  host.addTask(1, DbLine().line() + "SQL2\t\tConn1\tAct\t0\tSELECT 1\tA\n");
  EXPECT_TRUE(tracesWithPrefix(host, test::traceLine(published::kTraceActionLineAccepted)).empty());
  EXPECT_TRUE(tracesWithPrefix(host, test::traceLine(published::kTraceActionLineRefused)).empty());
  EXPECT_TRUE(host.actionSystemItems().empty());
}

// OCTAddTask hands every trigger record to the connection manager, which
// reads the record's action text into the trigger.
TEST(Sql2Line, EveryTriggerRecordIsRead) {
  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  host.addTask(1, DbLine().line(),
               {Trigger(1).name("First").line("SQL2\t\tConn1\tA1\t0\tSELECT 1\tX").line("SQL2\t\tConn1\tA2\t2\tX"),
                Trigger(2).withoutDescriptor().line("SQL2\t\tConn1\tB1\t1\tCALL p()\tY"),
                Trigger(0).line("SQL2\t\tConn1\tZero\t0\tSELECT 0\tX")});
  std::vector<ActionSystemItem> items = host.actionSystemItems();
  // Four action lines from the records with keys 1 and 2 and the record with key 0 would make four
  // items; three are expected because key 0 is refused before its text is read. The others come in
  // the order of records and lines.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].actionName, "A1");
  EXPECT_EQ(items[0].kind, 0u);
  EXPECT_EQ(items[1].actionName, "A2");
  EXPECT_EQ(items[1].kind, 3u);
  EXPECT_EQ(items[2].actionName, "B1");
  EXPECT_EQ(items[2].kind, 1u);
}

// ----------------------------------------------------------------- INIT

const std::string kInitTaken = test::traceLine(published::kTraceInitLineAccepted);
const std::string kInitError = test::traceLine(published::kTraceInitLineRefused);

TEST(InitLine, TableOfLines) {
  struct Case {
    const char* name;
    std::string line;   // whole line
    std::string shown;  // the rest as echoed
    bool taken;
    // Each ##NEWL## becomes one line feed in the statement, while the echo keeps the marker as
    // written. A statement that begins with ##DISABLED## is refused, but the marker further on is
    // plain text. For the unknown connection the line counts as taken and Conn1 keeps an empty
    // statement.
    std::string initStatement;  // of Conn1 afterwards
  };
  const Case cases[] = {
      {"init", "INIT\tConn1\tSET a = 1", "Conn1\tSET a = 1", true, "SET a = 1"},
      {"sql_init", "SQL_INIT\tConn1\tSET a = 1", "Conn1\tSET a = 1", true, "SET a = 1"},
      {"keyword case", "Sql_Init\tConn1\tSET a = 1", "Conn1\tSET a = 1", true, "SET a = 1"},
      {"line breaks", "INIT\tConn1\tA##NEWL##B##NEWL####NEWL##C", "Conn1\tA##NEWL##B##NEWL####NEWL##C", true,
       "A\nB\n\nC"},
      {"quotes removed", "INIT\t\"Conn1\"\tSET a = \"x\"", "Conn1\tSET a = x", true, "SET a = x"},
      {"further fields ignored", "INIT\tConn1\tSET a = 1\tmore", "Conn1\tSET a = 1\tmore", true, "SET a = 1"},
      {"marker later does not disable", "INIT\tConn1\tSET a = 1 ##DISABLED##", "Conn1\tSET a = 1 ##DISABLED##",
       true, "SET a = 1 ##DISABLED##"},
      {"disabled", "INIT\tConn1\t##DISABLED##SET a = 1", "Conn1\t##DISABLED##SET a = 1", false, ""},
      {"no statement", "INIT\tConn1", "Conn1", false, ""},
      {"empty statement", "INIT\tConn1\t\tx", "Conn1\t\tx", false, ""},
      {"empty name", "INIT\t\tSET a = 1", "\tSET a = 1", false, ""},
      {"unknown connection", "INIT\tConnX\tSET a = 1", "ConnX\tSET a = 1", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    ASSERT_EQ(host.initialize(), 0);
    CoreOnHost core(host);
    // Conn1 is disabled, so no statement can run, yet the task still keeps its text and the table
    // can read it back. The INIT line also makes that task invalid, which is why valid() is not
    // checked in this test.
    core.parse(disabledLine().line() + c.line + "\n");
    EXPECT_TRUE(hasTrace(host, c.taken ? 3 : 0, (c.taken ? kInitTaken : kInitError) + c.shown + "]!"));
    Held<ConfigDbTask> task(core.task("Conn1"));
    ASSERT_TRUE(task);
    EXPECT_EQ(u8(task->initStatement().text()), c.initStatement);
    // An INIT line makes no task of its own, not even for a name that is unknown.
    EXPECT_EQ(core.taskCount(), 1u);
  }
}

// INIT for a connection that has none (disabled, or its line came later)
// invalidates the task; a connection whose first attempt failed cannot run
// it either.  The task's later SQL2 lines are refused.
// A disabled connection has no connection to run its init statement on:
// the task becomes invalid, and so do its actions.
TEST(InitLine, ADisabledConnectionBecomesInvalid) {
  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  // Without the INIT line a disabled connection would have its action dropped quietly at level 2.
  // With it the task is invalid by the time the trigger is read, so the same SQL2 line is refused
  // as an error at level 0.
  host.addTask(1, disabledLine().line() + "INIT\tConn1\tSET a = 1\n", {Trigger(1).line("SQL2\t\tConn1\tAct\t0\tX\tA")});
  EXPECT_TRUE(hasTrace(host, 0, test::traceLine(published::kTraceInitOnInvalidConnection, {"Conn1"})));
  EXPECT_TRUE(hasTrace(host, 3, kInitTaken + "Conn1\tSET a = 1]!"));
  EXPECT_TRUE(hasTrace(host, 1, test::traceLine(published::kTraceActionTaskInvalid, {"Conn1"})));
  EXPECT_TRUE(hasTrace(host, 0, kActionError + "\tConn1\tAct\t0\tX\tA]!"));
  EXPECT_TRUE(host.actionSystemItems().empty());
}

// An enabled connection whose first connect failed (its server may still be
// starting) keeps its init statement for the first reconnect: the task and
// its actions stay valid.  It used to be invalidated for good.
TEST(InitLine, AFailedFirstConnectKeepsTheStatementForTheReconnect) {
  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  host.addTask(1, DbLine().line() + "INIT\tConn1\tSET a = 1\n", {Trigger(1).line("SQL2\t\tConn1\tAct\t0\tX\tA")});
  EXPECT_TRUE(hasTrace(host, 2, test::traceLine(published::kTraceInitKept, {"Conn1"})));
  EXPECT_FALSE(hasTrace(host, 0, test::traceLine(published::kTraceInitFailedTaskInvalidated, {"SET a = 1"})));
  EXPECT_TRUE(hasTrace(host, 3, kInitTaken + "Conn1\tSET a = 1]!"));
  // The system item is the proof that the task stayed valid, since an action line for an invalid
  // task is refused before the host is asked for one.
  EXPECT_EQ(host.actionSystemItems().size(), 1u);
}

TEST(InitLine, BeforeItsDbrLineHasNoEffect) {
  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  CoreOnHost core(host);
  // The INIT line finds no task yet and its statement is not saved for a later one. It is still
  // echoed as taken, so the trace alone does not show that it had an effect.
  core.parse("INIT\tConn1\tSET a = 1\n" + disabledLine().line());
  EXPECT_TRUE(hasTrace(host, 3, kInitTaken + "Conn1\tSET a = 1]!"));
  Held<ConfigDbTask> task(core.task("Conn1"));
  ASSERT_TRUE(task);
  EXPECT_EQ(u8(task->initStatement().text()), "");
  EXPECT_EQ(task->valid(), 1);
}

// --------------------------------------------------------------- triggers

ConfigTriggerItem* registeredTrigger(uint32_t key) { return getConnectionManager()->triggers().find(0, key).take(); }

TEST(AddTrigger, RegistersTheRecordWithItsName) {
  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  CoreOnHost core(host);
  core.parse(DbLine().line());
  // The records hold bare pointers into this string and to the descriptors, so all of them must
  // live until the last addTrigger call has returned.
  const std::u16string text = u"SQL2\t\tConn1\tAct\t0\tSELECT 1\tA\n";
  OctTriggerDescriptor both{0, u"first", u"second"};
  OctTriggerDescriptor firstOnly{0, u"first", nullptr};
  OctTriggerDescriptor none{0, nullptr, nullptr};
  const OctTriggerRecord records[] = {
      {1, text.c_str(), &both}, {2, text.c_str(), &firstOnly}, {3, text.c_str(), &none}, {4, text.c_str(), nullptr}};
  // The second descriptor text is taken as the name when there is one, otherwise the first. With
  // both null, or with no descriptor at all, the name stays empty and the trigger is registered
  // all the same.
  const char* names[] = {"second", "first", "", ""};
  ConnectionManager* manager = getConnectionManager();
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(manager->addTrigger(0, &records[i]), 1);
    // registeredTrigger takes the reference out of the lookup result, so Held has to receive it
    // here or it would never be given back.
    Held<ConfigTriggerItem> trigger(registeredTrigger(records[i].key));
    ASSERT_TRUE(trigger);
    EXPECT_EQ(u8(trigger->name().text()), names[i]);
    EXPECT_EQ(trigger->actions().count(), 1u);
    EXPECT_EQ(trigger->flags(), 0x10u);
  }
  EXPECT_EQ(host.actionSystemItems().size(), 4u);
}

TEST(AddTrigger, RefusesKeyZeroAndFindsTheFirstOfTwinKeys) {
  TestHost host;
  ASSERT_EQ(host.initialize(), 0);
  CoreOnHost core(host);
  core.parse(DbLine().line());
  const std::u16string first = u"SQL2\t\tConn1\tFirst\t0\tSELECT 1\tA\n";
  const std::u16string second = u"SQL2\t\tConn1\tSecond\t0\tSELECT 2\tA\n";
  const OctTriggerRecord zero{0, first.c_str(), nullptr};
  const OctTriggerRecord one{7, first.c_str(), nullptr};
  const OctTriggerRecord again{7, second.c_str(), nullptr};
  ConnectionManager* manager = getConnectionManager();
  // The text of this record holds a good action line, so the key alone is the reason for the
  // answer 0. That the line was not read shows at the end, where two system items are expected and
  // not three.
  EXPECT_EQ(manager->addTrigger(0, &zero), 0);
  EXPECT_EQ(manager->addTrigger(0, nullptr), 0);
  EXPECT_EQ(manager->addTrigger(0, &one), 1);
  // A twin key is read and registered behind the first; lookups find the
  // first.
  EXPECT_EQ(manager->addTrigger(0, &again), 1);
  EXPECT_EQ(manager->triggers().count(), 2u);
  Held<ConfigTriggerItem> trigger(registeredTrigger(7));
  ASSERT_TRUE(trigger);
  EXPECT_EQ(u8(actionAt(trigger.get(), 0)->actionName().text()), "First");
  ASSERT_EQ(host.actionSystemItems().size(), 2u);
  EXPECT_EQ(host.actionSystemItems()[0].actionName, "First");
  EXPECT_EQ(host.actionSystemItems()[1].actionName, "Second");
}

}  // namespace
}  // namespace talvik::testing
