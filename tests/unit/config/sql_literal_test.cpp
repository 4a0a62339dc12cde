// replaceBySqlLiteral: how a resolved placeholder value is written into an
// action's statement, by database kind and by what is known of the session.
// Each table row is one statement, one value, the statement expected
// afterwards and the refusal expected (none, or the host trace line that
// names the placeholder left in place and why).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "config/config_db_trigger_action.h"
#include "hostlink/host_interface.h"
#include "sqltext/sql_session.h"
#include "support/test_value.h"
#include "unit/config/config_test_support.h"

namespace talvik {
namespace {

using test::u8;
using test::Value;

// The marker that "@" stands for in the tables. Statements, the call to replaceBySqlLiteral and
// the expected refusal lines all use this one constant, so its spelling can change here alone.
constexpr const char16_t* kP = u"#%-ItemValue%Plant.A-%#";
// A second marker for the tests that need two placeholders in one statement. The tables know no
// short form for it, so those tests join it into the statement by hand.
constexpr const char16_t* kQ = u"#%-ItemValue%Plant.B-%#";
// 2024-05-06 as days since 1899-12-30.
constexpr int32_t kMay6th2024 = 45418;

// The tables' values, by short names.
constexpr auto text = &Value::text16;
// These are plain function pointers, so default arguments of the functions behind them are not
// available through the short names, and auto can only deduce a type where the function is not
// overloaded.
constexpr auto i4 = &Value::i4;
constexpr auto r4 = &Value::r4;
constexpr auto r8 = &Value::r8;
// Takes the scaled integer of an OLE currency, ten thousand units to one: cy(15000) is 1.5 and
// cy(-80000) is -8.
constexpr auto cy = &Value::currency;
// True is written as -1, the OLE form, unless the row turns replaceBool on, which makes it 1.
constexpr auto boolean = &Value::boolean;

// An OLE date from its calendar parts (days since 1899-12-30).
Value date(int32_t daysSince18991230, int hour, int minute, int second, int millisecond) {
  // The time of day becomes a fraction of a day: 07:08:09 is 25689 seconds, and 25689 / 86400 is
  // about 0.2973, added to the day count. Adding works for day counts from 0 up; before 1899-12-30
  // an OLE date still counts its fraction forward from midnight, so a negative day count would
  // need another formula.
  return Value::date(daysSince18991230 + (hour * 3600.0 + minute * 60.0 + second + millisecond / 1000.0) / 86400.0);
}

// A session of a kind with what the connection learned.
SqlSession session(DatabaseKind kind, SqlServer server, std::optional<bool> backslashes, std::string characterSet) {
  // Starts from what the kind alone implies and then overwrites the three learned properties. A
  // nullopt for the backslashes means that the mode was not learned, and an empty character set
  // name means the same for the character set.
  SqlSession s = SqlSession::forKind(kind);
  s.server = server;
  s.backslashEscapes = backslashes;
  s.characterSet = std::move(characterSet);
  return s;
}

// The tables fill this by position, so the order of the fields is part of every row. A row that
// states a refusal must spell out the four numbers before it, usually 1, 0, 0, 0, even where they
// are the defaults.
struct LiteralCase {
  const char* name;
  std::u16string statement;  // "@" stands for the placeholder kP
  Value value;
  std::u16string expected;   // "@" again for the placeholder left in place
  // With 0, number arrays and a currency with a decimal comma go in bare: cy(15000) gives V(1,5)
  // and not V('1,5'). Texts and arrays holding texts keep their quotes whatever the flag says.
  int32_t quoteFlag = 1;
  // 1031 selects the decimal comma in these tables. It shows in a currency, where 1.5 is written
  // '1,5', while floats and doubles keep the point because a comma in code would split the number
  // into two list items.
  int32_t languageId = 0;
  // Reaches the action through setReplaceBool, not as an argument of replaceBySqlLiteral like the
  // other three options.
  int32_t replaceBool = 0;
  // The rows leave this at 0, and a date still comes out with three fraction digits, such as
  // '2024-05-06T07:08:09.000'.
  int32_t withMilliseconds = 0;
  // The refusal's text after "left in place: "; empty when none is traced.
  std::u16string refusal = u"";
};

// Expands statements and expected texts alike, so an "@" can have no other meaning in either. The
// value of a row is not expanded: a value holding "@" would be written as it is, while the
// expected text would show the long marker.
std::u16string withPlaceholder(std::u16string text) {
  // The search goes on behind the text just put in, so the loop ends even if the marker itself
  // held an "@". In V(@) the sign is at 2 and the marker is 23 characters long: at becomes 24, and
  // the next search starts at 25, on the closing parenthesis.
  for (size_t at = text.find(u'@'); at != std::u16string::npos; at = text.find(u'@', at + 1)) {
    text.replace(at, 1, kP);
    at += std::char_traits<char16_t>::length(kP) - 1;
  }
  return text;
}

// The caller owns the action and must call release() on it. The names "db" and "act" come back in
// the trace prefix that refusalLine expects, so the two functions change together. The template is
// not set here: tests that call reset() or open a PlacementScope set it themselves.
ConfigDbTriggerAction* newAction(const std::u16string& statement) {
  ConfigDbTriggerAction* action = new ConfigDbTriggerAction();
  action->setConnectionName(u"db");
  action->setActionName(u"act");
  action->setStatement(statement.c_str());
  return action;
}

// Runs one case on an action of its own, so that nothing one row writes or sets can reach the
// next.
std::u16string replaced(const LiteralCase& c, const SqlSession& s) {
  ConfigDbTriggerAction* action = newAction(withPlaceholder(c.statement));
  // The option and the session belong to the action and have to be in place before the
  // replacement, which uses them to choose the literal and to decide on a refusal.
  action->setReplaceBool(c.replaceBool);
  action->setSqlSession(s);
  // The kind is passed beside the session and is taken from it, so the two cannot contradict each
  // other in a table.
  action->replaceBySqlLiteral(kP, &c.value.variant(), u"", c.languageId, s.kind, c.withMilliseconds, c.quoteFlag);
  // The text is copied out before release(), after which the action may no longer exist.
  std::u16string out = action->statement().text();
  action->release();
  return out;
}

// The host lines that name a placeholder left in place, with their level.
std::vector<std::string> refusals(const test::HostTraceCapture& trace) {
  // Other host lines are ignored, so a test does not break when the action traces something else.
  // The level goes in front of the text, which makes a refusal traced at the wrong level fail the
  // comparison as well.
  std::vector<std::string> out;
  for (const test::HostLine& line : trace.lines()) {
    if (line.text.find("left in place") != std::string::npos) out.push_back(std::to_string(line.level) + " " + line.text);
  }
  return out;
}

// Builds the whole line that refusals() returns, level first, so a test states nothing but the
// reason. The words "left in place" must stay the same as the fragment searched for there;
// otherwise refusals would be filtered out instead of compared.
std::string refusalLine(const char16_t* placeholder, const std::u16string& why) {
  return std::to_string(kHostTraceWarning) + " Talvik ConfigDbTriggerAction: Connection: db; Action: act. Placeholder " +
         u8(placeholder) + " left in place: " + u8(why);
}

// Checks two things for each row: the statement afterwards and the exact list of refusals. A row
// without a refusal therefore also proves that none was traced. EXPECT is used, so a failing row
// does not hide the ones behind it.
void expectTable(const std::vector<LiteralCase>& table, const SqlSession& s) {
  for (const LiteralCase& c : table) {
    SCOPED_TRACE(c.name);
    // Created anew for each row and before the replacement runs, so that it catches the refusal of
    // this row and of no earlier one.
    test::HostTraceCapture trace;
    // Both sides are turned into UTF-8 so that a failure prints readable text.
    EXPECT_EQ(u8(replaced(c, s)), u8(withPlaceholder(c.expected)));
    std::vector<std::string> expected;
    // One row makes one call of replaceBySqlLiteral, so at most one line is expected, even if the
    // statement names the placeholder twice.
    if (!c.refusal.empty()) expected.push_back(refusalLine(kP, c.refusal));
    EXPECT_EQ(refusals(trace), expected);
  }
}

// For a connection of which only the kind is known: server, backslash mode and character set stay
// as forKind leaves them.
void expectTable(const std::vector<LiteralCase>& table, DatabaseKind kind) {
  expectTable(table, SqlSession::forKind(kind));
}

// What every database kind writes alike.
std::vector<LiteralCase> commonCases() {
  return {
      {"timestamp text with blank is ordinary text", u"V(@)", text(u"2024-05-06 07:08:09"),
       u"V('2024-05-06 07:08:09')"},
      {"timestamp text with line feed as separator is ordinary text", u"V(@)", text(u"2024-05-06-07:08:09\n123"),
       u"V('2024-05-06-07:08:09\n123')"},
      {"timestamp text with two fraction digits is ordinary text", u"V(@)", text(u"2024-05-06-07:08:09.12"),
       u"V('2024-05-06-07:08:09.12')"},
      {"text", u"V(@)", text(u"Tank 1"), u"V('Tank 1')"},
      {"empty text", u"V(@)", text(u""), u"V('')"},
      {"text with a single quote", u"V(@)", text(u"it's"), u"V('it''s')"},
      {"hostile text", u"INSERT INTO t VALUES (@)", text(u"x'); DROP TABLE t; --"),
       u"INSERT INTO t VALUES ('x''); DROP TABLE t; --')"},
      {"text with the quote flag 0 is still quoted", u"V(@)", text(u"a,b"), u"V('a,b')", 0},
      {"text twice", u"V(@, @)", text(u"a"), u"V('a', 'a')"},
      {"placeholder not in the statement", u"V(1)", text(u"a"), u"V(1)"},
      {"32-bit integer", u"V(@)", i4(-42), u"V(-42)"},
      {"double", u"V(@)", r8(1.5), u"V(1.5)"},
      {"double written with a decimal comma", u"V(@)", r8(1.5), u"V(1.5)", 1, 1031},
      {"float written with a decimal comma", u"V(@)", r4(2.25f), u"V(2.25)", 1, 1031},
      // Currency is written exactly, with a decimal point whatever the
      // language.
      {"currency under a language with a decimal comma", u"V(@)", cy(15000), u"V(1.5)", 1, 1031},
      {"currency, quote flag 0", u"V(@)", cy(-12345), u"V(-1.2345)", 0, 1031},
      {"currency without a fraction", u"V(@)", cy(-80000), u"V(-8)"},
      {"bool true without the option", u"V(@)", boolean(true), u"V(-1)"},
      {"bool true with the option", u"V(@)", boolean(true), u"V(1)", 1, 0, 1},
      {"bool false with the option", u"V(@)", boolean(false), u"V(0)", 1, 0, 1},
      {"integer array is quoted", u"V(@)", Value::array(VT_I4, {i4(1), i4(2), i4(3)}), u"V('[0,2] (1; 2; 3)')"},
      {"integer array quoted by the statement", u"V('@')", Value::array(VT_I4, {i4(1), i4(2), i4(3)}),
       u"V('[0,2] (1; 2; 3)')"},
      {"integer array with a quote on the left only", u"V('@)", Value::array(VT_I4, {i4(1), i4(2), i4(3)}), u"V('@)",
       1, 0, 0, 0,
       u"its value is a list (its text holds a comma), and the statement quotes the placeholder on its left only"},
      {"integer array at the very start", u"@", Value::array(VT_I4, {i4(7)}, 1), u"'[1,1] (7)'"},
      {"integer array with the quote flag 0", u"V(@)", Value::array(VT_I4, {i4(1), i4(2)}), u"V([0,1] (1; 2))", 0},
      {"double array with decimal commas", u"V(@)", Value::array(VT_R8, {r8(1.5), r8(2.25)}),
       u"V('[0,1] (1.5; 2.25)')", 1, 1031},
      {"text array with quotes inside", u"V(@)", Value::array(VT_BSTR, {text(u"a'b"), text(u"c")}),
       u"V('[0,1] (a''b; c)')"},
      {"text array quoted by the statement", u"V('@')", Value::array(VT_BSTR, {text(u"x'); DROP TABLE t; --")}),
       u"V('[0,0] (x''); DROP TABLE t; --)')"},
      {"text array with the quote flag 0 is still quoted", u"V(@)", Value::array(VT_BSTR, {text(u"a'")}),
       u"V('[0,0] (a'')')", 0},
      {"variant array of texts with the quote flag 0", u"V(@)", Value::array(VT_VARIANT, {text(u"');--")}),
       u"V('[0,0] ('');--)')", 0},
  };
}

// A value is never written where it would close one of the statement's own
// literals or reach past a comment: inside a literal of the statement the
// escaped text goes in without quotes of its own; inside double quotes,
// backquotes or comments a text is refused (its placeholder stays), while a
// number, which cannot end any of them, is written.
std::vector<LiteralCase> enclosedCases() {
  return {
      {"text quoted by the statement", u"V('@')", text(u"x'); DROP TABLE t; --"),
       u"V('x''); DROP TABLE t; --')"},
      {"text inside a longer literal", u"V('abc @ def')", text(u"it's"), u"V('abc it''s def')"},
      {"text after a literal with a doubled quote", u"V('a''b', @)", text(u"c"), u"V('a''b', 'c')"},
      // Two literals never touch: 'a''b' would be one.
      {"text after two empty literals", u"V(''@'')", text(u"x) OR (1=1"), u"V('' 'x) OR (1=1' '')"},
      {"text in double quotes", u"V(\"@\")", text(u"a\"b"), u"V(\"@\")", 1, 0, 0, 0, u"it stands inside a quoted name or a double-quoted string"},
      {"text in a line comment", u"V(1) -- @\n", text(u"x\nDROP TABLE t"), u"V(1) -- @\n", 1, 0, 0, 0,
       u"it stands inside a comment"},
      {"text in a block comment", u"V(1) /* @ */", text(u"*/ DROP TABLE t"), u"V(1) /* @ */", 1, 0, 0, 0,
       u"it stands inside a comment"},
      {"number in a block comment", u"V(1) /* @ */", i4(-5), u"V(1) /* -5 */"},
      {"number in double quotes", u"V(\"@\")", i4(5), u"V(\"5\")"},
      {"text after a line comment", u"V(1) -- it's\nV(@)", text(u"a"), u"V(1) -- it's\nV('a')"},
      {"text after a double-quoted name with a quote", u"SELECT \"it's\" FROM t WHERE a = @", text(u"a"),
       u"SELECT \"it's\" FROM t WHERE a = 'a'"},
      {"number in a literal is written as it is", u"V('@')", i4(5), u"V('5')"},
      {"integer array inside a longer literal", u"V('a @')", Value::array(VT_I4, {i4(1), i4(2)}),
       u"V('a [0,1] (1; 2)')"},
  };
}

TEST(SqlLiteral, GenericKind) {
  // The shared rows come first and the kind's own are appended. Each row runs on its own action,
  // so the order has no effect on the results.
  std::vector<LiteralCase> table = commonCases();
  // A recognised timestamp text gets a "T" for its middle dash and keeps its fraction separator. A
  // quote used as separator is doubled like any other quote of a value: 09'123 becomes 09''123.
  std::vector<LiteralCase> own = {
      {"timestamp text", u"V(@)", text(u"2024-05-06-07:08:09"), u"V('2024-05-06T07:08:09')"},
      {"timestamp text with fraction", u"V(@)", text(u"2024-05-06-07:08:09.123"), u"V('2024-05-06T07:08:09.123')"},
      {"timestamp text with a comma as fraction separator", u"V(@)", text(u"2024-05-06-07:08:09,123"),
       u"V('2024-05-06T07:08:09,123')"},
      {"timestamp text with a quote as fraction separator", u"V(@)", text(u"2024-05-06-07:08:09'123"),
       u"V('2024-05-06T07:08:09''123')"},
      {"date", u"V(@)", date(kMay6th2024, 7, 8, 9, 0), u"V('2024-05-06T07:08:09.000')"},
      {"date with milliseconds", u"V(@)", date(kMay6th2024, 23, 59, 58, 250), u"V('2024-05-06T23:59:58.250')"},
      {"date quoted by the statement", u"V('@')", date(kMay6th2024, 7, 8, 9, 0), u"V('2024-05-06T07:08:09.000')"},
  };
  table.insert(table.end(), own.begin(), own.end());
  std::vector<LiteralCase> enclosed = enclosedCases();
  table.insert(table.end(), enclosed.begin(), enclosed.end());
  expectTable(table, DatabaseKind::Generic);
  // SQL Server runs the same table, so a row added above has to hold for both kinds. Statements
  // they read differently, such as those with brackets, belong in formCases().
  expectTable(table, DatabaseKind::SqlServer);
}

// MySQL with the session's mode learned: a backslash of a value is doubled
// where backslash escapes are on, left where NO_BACKSLASH_ESCAPES is set;
// wherever the two modes read the statement apart the value is refused,
// whichever mode was learned, since the session may change it.
// MySQL and MariaDB: every text goes in by a form that reads the same in
// every sql_mode and client character set, whatever was learned: printable
// ASCII without backslash, "?" and braces quoted as it is, anything else as
// _utf8mb4 X'<UTF-8 in hex>'.  Where the modes read the statement apart the
// value is refused, whichever mode was learned.
TEST(SqlLiteral, MySqlKind) {
  const SqlSession escapes = session(DatabaseKind::MySql, SqlServer::kMySql, true, "utf8mb4");
  const SqlSession noEscapes = session(DatabaseKind::MySql, SqlServer::kMySql, false, "utf8mb4");
  const SqlSession unknown = session(DatabaseKind::MySql, SqlServer::kMySql, std::nullopt, "");
  const SqlSession sjis = session(DatabaseKind::MySql, SqlServer::kMySql, true, "sjis");
  const std::u16string modesDisagree =
      u"it stands in code where backslashes escape, and inside a literal where they do not";
  const std::u16string modesDisagreeInside =
      u"it stands inside a literal where backslashes escape, and in code where they do not";
  const std::u16string insideRule =
      u"it stands inside a literal with other text, where only ASCII without backslashes, \"?\", \"{\" and \"}\" "
      u"reads the same in every mode and character set of the session; write the placeholder as a literal of its "
      u"own ('#%-...-%#') or in code";
  struct Override {
    const char* name;
    std::u16string expected;
    std::u16string refusal;
  };
  const Override overrides[] = {
      {"timestamp text with line feed as separator is ordinary text",
       u"V(_utf8mb4 X'323032342D30352D30362D30373A30383A30390A313233')", u""},
      // EMPTY_STRING_IS_NULL makes '' a NULL; X'' stays a text.
      {"empty text", u"V(_utf8mb4 X'')", u""},
      {"text quoted by the statement", u"V('x''); DROP TABLE t; --')", u""},
  };
  std::vector<LiteralCase> table = commonCases();
  std::vector<LiteralCase> own = {
      {"timestamp text", u"V(@)", text(u"2024-05-06-07:08:09.123"), u"V('2024-05-06T07:08:09.123')"},
      {"date", u"V(@)", date(kMay6th2024, 7, 8, 9, 0), u"V('2024-05-06T07:08:09.000')"},
      {"after a literal with an escaped quote", u"V('a\\'b', @)", text(u"c"), u"V('a\\'b', @)", 1, 0, 0, 0,
       modesDisagree},
      {"inside a literal after an escaped quote", u"V('a\\' @')", text(u"c'"), u"V('a\\' @')", 1, 0, 0, 0,
       modesDisagreeInside},
      {"in a hash comment", u"V(1) # @\n", text(u"a"), u"V(1) # @\n", 1, 0, 0, 0, u"it stands inside a comment"},
      {"after a double minus that is no comment", u"V(1--1, @)", text(u"a"), u"V(1--1, 'a')"},
      {"in double quotes, a string or a name by ANSI_QUOTES", u"V(\"@\")", text(u"a"), u"V(\"@\")", 1, 0, 0, 0,
       u"it stands inside a quoted name or a double-quoted string"},
      // In any mode and character set: a backslash is a byte of the hex.
      {"backslash", u"V(@)", text(u"C:\\temp\\new"), u"V(_utf8mb4 X'433A5C74656D705C6E6577')"},
      {"backslash at the end", u"V(@)", text(u"C:\\"), u"V(_utf8mb4 X'433A5C')"},
      {"backslash before a quote", u"V(@)", text(u"x\\' OR 1=1 -- "), u"V(_utf8mb4 X'785C27204F5220313D31202D2D20')"},
      {"text array with a backslash", u"V(@)", Value::array(VT_BSTR, {text(u"a\\")}),
       u"V(_utf8mb4 X'5B302C305D2028615C29')"},
      {"sjis trail byte 0x5C after the escaped quote", u"UPDATE t SET v = @", text(u"\u00C1\\' OR 1=1 -- "),
       u"UPDATE t SET v = _utf8mb4 X'C3815C27204F5220313D31202D2D20'"},
      {"non-ASCII text", u"V(@)", text(u"\u00E9t\u00E9"), u"V(_utf8mb4 X'C3A974C3A9')"},
      {"a whole literal of the statement becomes the form", u"V('@')", text(u"\u00E9t\u00E9"),
       u"V(_utf8mb4 X'C3A974C3A9')"},
      {"a whole literal with a prefix stays a literal", u"V(N'@')", text(u"\u00E9"), u"V(N'@')", 1, 0, 0, 0,
       insideRule},
      {"inside a longer literal: ASCII goes in", u"V('a @ b')", text(u"it's"), u"V('a it''s b')"},
      {"inside a longer literal: no backslash", u"V('a @ b')", text(u"C:\\"), u"V('a @ b')", 1, 0, 0, 0, insideRule},
      {"inside a longer literal: nothing beyond ASCII", u"V('a @ b')", text(u"\u00E9"), u"V('a @ b')", 1, 0, 0, 0,
       insideRule},
      {"question mark, which a driver may take for a parameter", u"V(@)", text(u"Ready?"), u"V(_utf8mb4 X'52656164793F')"},
      {"no value is NULL", u"V(@)", Value::empty(), u"V(NULL)"},
      {"no value for a whole literal is NULL", u"V('@')", Value::empty(), u"V(NULL)"},
      {"brackets, a name in MSSQL mode", u"UPDATE rev SET v = 'x' WHERE [it's] = 0 AND id = @ -- don't",
       text(u"2 OR 1=1"), u"UPDATE rev SET v = 'x' WHERE [it's] = 0 AND id = @ -- don't", 1, 0, 0, 0,
       u"it stands in code where brackets enclose names, and inside a literal where they do not"},
  };
  table.insert(table.end(), own.begin(), own.end());
  std::vector<LiteralCase> enclosed = enclosedCases();
  table.insert(table.end(), enclosed.begin(), enclosed.end());
  for (LiteralCase& c : table) {
    for (const Override& o : overrides) {
      if (std::string(c.name) == o.name) {
        c.expected = o.expected;
        c.refusal = o.refusal;
      }
    }
  }
  for (const SqlSession* s : {&escapes, &noEscapes, &unknown, &sjis}) {
    SCOPED_TRACE(s->characterSet);
    expectTable(table, *s);
  }
}

TEST(SqlLiteral, OracleKind) {
  std::vector<LiteralCase> table = commonCases();
  // In code a timestamp becomes a TO_TIMESTAMP call whose mask has the T in double quotes, as
  // Oracle requires for fixed letters. The mask is the same with and without a fraction. Between
  // quotes of the statement the bare text goes in instead, since a function call there would be
  // nothing but characters of the literal.
  std::vector<LiteralCase> own = {
      {"timestamp text", u"V(@)", text(u"2024-05-06-07:08:09"),
       u"V(TO_TIMESTAMP('2024-05-06T07:08:09', 'YYYY-MM-DD\"T\"HH24:MI:SS.FF3'))"},
      {"timestamp text with fraction", u"V(@)", text(u"2024-05-06-07:08:09.123"),
       u"V(TO_TIMESTAMP('2024-05-06T07:08:09.123', 'YYYY-MM-DD\"T\"HH24:MI:SS.FF3'))"},
      {"timestamp text with a quote as fraction separator", u"V(@)", text(u"2024-05-06-07:08:09'123"),
       u"V(TO_TIMESTAMP('2024-05-06T07:08:09''123', 'YYYY-MM-DD\"T\"HH24:MI:SS.FF3'))"},
      {"date", u"V(@)", date(kMay6th2024, 7, 8, 9, 0),
       u"V(TO_TIMESTAMP('2024-05-06T07:08:09.000', 'YYYY-MM-DD\"T\"HH24:MI:SS.FF3'))"},
      {"timestamp text quoted by the statement", u"V('@')", text(u"2024-05-06-07:08:09"),
       u"V('2024-05-06T07:08:09')"},
  };
  table.insert(table.end(), own.begin(), own.end());
  std::vector<LiteralCase> enclosed = enclosedCases();
  table.insert(table.end(), enclosed.begin(), enclosed.end());
  expectTable(table, DatabaseKind::Oracle);
}

// Quoting forms beyond the plain literal, one row per form with what each
// kind writes when nothing is learned of the session.  kLeft: the
// placeholder stays in place and the row's refusal is traced.  Most rows
// write the text "1 OR 1=1", which becomes SQL code wherever the placement
// mistakes code for the inside of a literal.  On MySQL and Oracle brackets
// quote nothing, and on SQL Server and Oracle a backslash escapes nothing:
// where a row there shows the value without quotes, it stands inside the
// literal that those servers see opening earlier in the statement.
constexpr const char16_t* kLeft = u"(left)";

// One row gives the result for all four kinds, in the order Generic, MySQL, SQL Server, Oracle. A
// wrong order in a row still compiles, since the four columns have the same type.
struct FormCase {
  const char* name;
  std::u16string statement;
  Value value;
  std::u16string generic;
  std::u16string mySql;
  std::u16string sqlServer;
  std::u16string oracle;
  // Compared in the columns that hold kLeft and ignored in the others, so a row may state it
  // although some kinds write the value.
  std::u16string refusal = u"";  // for the kinds that leave it
  // For SQL Server or MySQL, where it leaves it for another reason.
  std::u16string sqlServerRefusal = u"";
  // Like sqlServerRefusal, it takes the place of the general reason for its own kind when it is
  // not empty. Left empty, that kind is expected to give the general one.
  std::u16string mySqlRefusal = u"";
};

std::vector<FormCase> formCases() {
  const Value hostile = text(u"1 OR 1=1");
  const std::u16string quoted = u"'1 OR 1=1'";
  const std::u16string brackets = u"it stands in code where brackets enclose names, and inside a literal where they do not";
  const std::u16string escapeString = u"the statement holds an E'...' string, whose backslash escapes are not read here before it";
  const std::u16string dollar = u"the statement holds a dollar-quoted string before it";
  const std::u16string alternative = u"the statement holds a q'...' literal before it";
  const std::u16string backslash = u"it stands in code where backslashes escape, and inside a literal where they do not";
  const std::u16string nested = u"the statement holds a comment opened inside a block comment, nested on some servers only before it";
  const std::u16string executable = u"the statement holds an executable comment, whose text is SQL code before it";
  const std::u16string valueBackslash = u"its text holds a backslash, which servers with and without backslash escapes "
                                        u"read differently, and the session's mode is not known";
  return {
      {"brackets holding a quote", u"SELECT [it's] FROM t WHERE a = @", hostile, kLeft, kLeft,
       u"SELECT [it's] FROM t WHERE a = " + quoted, u"SELECT [it's] FROM t WHERE a = 1 OR 1=1", brackets},
      // Another placeholder is neutral wherever it stands: its quote is no
      // quote of the statement.
      {"another placeholder with a quote in its name inside a literal", u"V('#%-ItemValue%it's-%#', @)", hostile,
       u"V('#%-ItemValue%it's-%#', " + quoted + u")", u"V('#%-ItemValue%it's-%#', " + quoted + u")",
       u"V('#%-ItemValue%it's-%#', " + quoted + u")", u"V('#%-ItemValue%it's-%#', " + quoted + u")"},
      {"another placeholder with a quote in its name in code", u"V(#%-ItemValue%it's-%#, @)", hostile,
       u"V(#%-ItemValue%it's-%#, " + quoted + u")", u"V(#%-ItemValue%it's-%#, " + quoted + u")",
       u"V(#%-ItemValue%it's-%#, " + quoted + u")", u"V(#%-ItemValue%it's-%#, " + quoted + u")"},
      {"brackets around a literal", u"SELECT ARRAY['a'] FROM t WHERE a = @", hostile,
       u"SELECT ARRAY['a'] FROM t WHERE a = " + quoted, u"SELECT ARRAY['a'] FROM t WHERE a = " + quoted,
       u"SELECT ARRAY['a'] FROM t WHERE a = " + quoted, u"SELECT ARRAY['a'] FROM t WHERE a = " + quoted},
      {"placeholder inside brackets", u"SELECT [@] FROM t", hostile, kLeft, kLeft, kLeft,
       u"SELECT [" + quoted + u"] FROM t", u"it stands inside a quoted name or a double-quoted string where brackets "
       u"enclose names, and in code where they do not", u"it stands inside a quoted name or a double-quoted string"},
      {"text in backquotes", u"V(`@`)", text(u"a"), kLeft, kLeft, u"V(`'a'`)", u"V(`'a'`)",
       u"it stands inside a quoted name or a double-quoted string where backquotes enclose names, and in code where "
       u"they do not", u"", u"it stands inside a quoted name or a double-quoted string"},
      {"E string", u"SELECT E'it\\'s' FROM t WHERE a = @", hostile, kLeft, kLeft, kLeft, kLeft, escapeString},
      {"e string after a parenthesis", u"SELECT (e'it\\'s') FROM t WHERE a = @", hostile, kLeft, kLeft, kLeft, kLeft,
       escapeString},
      {"prefix letters that end a name", u"SELECT CASE WHEN b THEN'x' ELSE'y' END, faq'z', v$w$ FROM t WHERE c = $1 AND a = @",
       hostile, u"SELECT CASE WHEN b THEN'x' ELSE'y' END, faq'z', v$w$ FROM t WHERE c = $1 AND a = " + quoted,
       u"SELECT CASE WHEN b THEN'x' ELSE'y' END, faq'z', v$w$ FROM t WHERE c = $1 AND a = " + quoted,
       u"SELECT CASE WHEN b THEN'x' ELSE'y' END, faq'z', v$w$ FROM t WHERE c = $1 AND a = " + quoted,
       u"SELECT CASE WHEN b THEN'x' ELSE'y' END, faq'z', v$w$ FROM t WHERE c = $1 AND a = " + quoted},
      {"dollar quote", u"SELECT $$it's$$ FROM t WHERE a = @", hostile, kLeft, kLeft, kLeft, kLeft, dollar},
      {"tagged dollar quote", u"SELECT $body_1$it's$body_1$ FROM t WHERE a = @", hostile, kLeft, kLeft, kLeft, kLeft,
       u"the statement holds a dollar-quoted string before it"},
      {"q quote", u"SELECT q'[it's]' FROM t WHERE a = @", hostile, kLeft, kLeft, kLeft, kLeft, alternative},
      {"nq quote", u"SELECT NQ'{it's}' FROM t WHERE a = @", hostile, kLeft, kLeft, kLeft, kLeft, alternative},
      // The issue's first case: under NO_BACKSLASH_ESCAPES 'a\' ends at its
      // second quote, so MySQL too may read the placeholder in two places.
      {"backslash before a quote", u"SELECT 'a\\'b' FROM t WHERE a = @", hostile, kLeft, kLeft,
       u"SELECT 'a\\'b' FROM t WHERE a = 1 OR 1=1", u"SELECT 'a\\'b' FROM t WHERE a = 1 OR 1=1", backslash},
      {"two backslashes before a quote", u"SELECT 'a\\\\' FROM t WHERE a = @", hostile,
       u"SELECT 'a\\\\' FROM t WHERE a = " + quoted, u"SELECT 'a\\\\' FROM t WHERE a = " + quoted,
       u"SELECT 'a\\\\' FROM t WHERE a = " + quoted, u"SELECT 'a\\\\' FROM t WHERE a = " + quoted},
      {"nested comment", u"SELECT 1 /* a /* it's */ b */ FROM t WHERE a = @", hostile, kLeft, kLeft, kLeft, kLeft,
       nested},
      {"executable comment", u"SELECT 1 /*! it's */ FROM t WHERE a = @", hostile, kLeft, kLeft,
       u"SELECT 1 /*! it's */ FROM t WHERE a = " + quoted, u"SELECT 1 /*! it's */ FROM t WHERE a = " + quoted,
       executable},
      {"MariaDB executable comment", u"SELECT 1 /*M!100100 it's */ FROM t WHERE a = @", hostile, kLeft, kLeft,
       u"SELECT 1 /*M!100100 it's */ FROM t WHERE a = " + quoted,
       u"SELECT 1 /*M!100100 it's */ FROM t WHERE a = " + quoted, executable},
      // The value itself: a backslash, which only the servers that take
      // backslash escapes read as escaping what follows it.
      {"value ending with a backslash", u"V(@)", text(u"x\\"), kLeft, u"V(_utf8mb4 X'785C')", u"V('x\\')",
       u"V('x\\')", valueBackslash},
      {"value with a backslash before a quote", u"SELECT * FROM t WHERE a = @", text(u"\\' OR 1=1 --"), kLeft,
       u"SELECT * FROM t WHERE a = _utf8mb4 X'5C27204F5220313D31202D2D'",
       u"SELECT * FROM t WHERE a = '\\'' OR 1=1 --'", u"SELECT * FROM t WHERE a = '\\'' OR 1=1 --'", valueBackslash},
      {"value ending with a backslash inside a longer literal", u"V('@ y')", text(u"x\\"), kLeft, kLeft,
       u"V('x\\ y')", u"V('x\\ y')", valueBackslash, u"",
       u"it stands inside a literal with other text, where only ASCII without backslashes, \"?\", \"{\" and \"}\" "
       u"reads the same in every mode and character set of the session; write the placeholder as a literal of its "
       u"own ('#%-...-%#') or in code"},
      // A backslash of the template right before the value: a session that
      // reads backslash escapes takes the value's first quote as escaped,
      // and the second one as the literal's end.
      {"value after a backslash inside a literal", u"V('C:\\@')", text(u"' OR 1=1 --"), kLeft, kLeft,
       u"V('C:\\'' OR 1=1 --')", u"V('C:\\'' OR 1=1 --')",
       u"its value would not stay inside its literal where backslashes escape, double quotes enclose strings, # "
       u"starts a comment, backquotes enclose names and a carriage return ends a line comment",
       u"",
       u"it stands inside a literal right after a backslash, which escapes the value's first character in some "
       u"modes of the session and not in others; write the placeholder as a literal of its own ('#%-...-%#') or "
       u"in code"},
      // A blank keeps a prefix letter from making the value a literal of
      // another kind.
      {"value quoted right after an E", u"V(E@)", text(u"x"), u"V(E 'x')", u"V(E 'x')", u"V(E 'x')", u"V(E 'x')"},
      {"value quoted right after a U&", u"V(U&@)", text(u"x"), u"V(U& 'x')", u"V(U& 'x')", u"V(U& 'x')",
       u"V(U& 'x')"},
  };
}

TEST(SqlLiteral, QuotingFormsByKind) {
  // The pointer to member picks the column of FormCase that belongs to the kind, so one loop
  // serves all four.
  struct KindColumn {
    const char* name;
    DatabaseKind kind;
    std::u16string FormCase::*expected;
  };
  const KindColumn kinds[] = {{"Generic", DatabaseKind::Generic, &FormCase::generic},
                              {"MySql", DatabaseKind::MySql, &FormCase::mySql},
                              {"SqlServer", DatabaseKind::SqlServer, &FormCase::sqlServer},
                              {"Oracle", DatabaseKind::Oracle, &FormCase::oracle}};
  for (const KindColumn& k : kinds) {
    SCOPED_TRACE(k.name);
    std::vector<LiteralCase> table;
    // The returned vector lives until the loop ends, so the references into it hold for each pass.
    // What goes into the table is copied.
    for (const FormCase& f : formCases()) {
      const std::u16string& expected = f.*k.expected;
      // kLeft is compared as a whole string and is never expected inside a statement.
      const bool left = expected == kLeft;
      // The reason for the kind wins if the row has one. For the text in backquotes, MySQL has its
      // own reason, Generic uses the general one, and SQL Server and Oracle write the value, so
      // the reason picked for them is dropped below.
      const std::u16string& why = !f.sqlServerRefusal.empty() && k.kind == DatabaseKind::SqlServer ? f.sqlServerRefusal
                                  : !f.mySqlRefusal.empty() && k.kind == DatabaseKind::MySql   ? f.mySqlRefusal
                                                                                                : f.refusal;
      // A placeholder left in place means that the statement is expected back unchanged. The quote
      // flag is 0 throughout, which also shows that a text is quoted without it.
      table.push_back({f.name, f.statement, f.value, left ? f.statement : expected, 0, 0, 0, 0, left ? why : u""});
    }
    expectTable(table, k.kind);
  }
}

// The ways an item value changed a statement before, each with the server
// whose reading it met: every one is refused, or written where it changes
// nothing.  The values are those of the issue, "@" the item's placeholder.
TEST(SqlLiteral, EveryReadingOfTheServerAgrees) {
  const SqlSession mySqlEscapes = session(DatabaseKind::MySql, SqlServer::kMySql, true, "utf8mb4");
  const SqlSession genericMariaDb = session(DatabaseKind::Generic, SqlServer::kMySql, true, "utf8mb4");
  const SqlSession genericAny = SqlSession::forKind(DatabaseKind::Generic);
  const SqlSession postgres = session(DatabaseKind::Generic, SqlServer::kPostgreSql, false, "UTF-8");
  const SqlSession sqlite = session(DatabaseKind::Generic, SqlServer::kSqlite, false, "UTF-8");
  struct Row {
    const char* name;
    const SqlSession* session;
    LiteralCase c;
  };
  const std::u16string crReason =
      u"it stands in code where a carriage return ends a line comment, and inside a comment where only a line feed does";
  const Row rows[] = {
      {"NO_BACKSLASH_ESCAPES may end 'C:\\' early", &mySqlEscapes,
       {"", u"UPDATE rev SET v = 'C:\\' WHERE id = @", text(u"2 OR 1=1"), u"UPDATE rev SET v = 'C:\\' WHERE id = @", 1,
        0, 0, 0, u"it stands inside a literal where backslashes escape, and in code where they do not"}},
      {"a number there too", &mySqlEscapes,
       {"", u"UPDATE rev SET v = 'C:\\' WHERE id = @", i4(2), u"UPDATE rev SET v = 'C:\\' WHERE id = @", 1, 0, 0, 0,
        u"it stands inside a literal where backslashes escape, and in code where they do not"}},
      {"# comments on a Generic connection of any server", &genericAny,
       {"", u"UPDATE rev SET v = 'x' # don't touch the others\nWHERE id = @", text(u"2 OR 1=1"),
        u"UPDATE rev SET v = 'x' # don't touch the others\nWHERE id = @", 1, 0, 0, 0,
        u"it stands in code where # starts a comment, and inside a literal where it does not"}},
      {"# comments on a Generic connection to MariaDB", &genericMariaDb,
       {"", u"UPDATE rev SET v = 'x' # don't touch the others\nWHERE id = @", text(u"2 OR 1=1"),
        u"UPDATE rev SET v = 'x' # don't touch the others\nWHERE id = '2 OR 1=1'"}},
      {"a line comment ended by CR on MySQL", &mySqlEscapes,
       {"", u"DELETE FROM rev WHERE id = 3 -- only the third\rAND v <> @", text(u"q\n OR 1=1 -- "),
        u"DELETE FROM rev WHERE id = 3 -- only the third\rAND v <> @", 1, 0, 0, 0, crReason}},
      {"a line comment ended by CR on SQLite", &sqlite,
       {"", u"DELETE FROM rev WHERE id = 3 -- only the third\rAND v <> @", text(u"q\n OR 1=1 -- "),
        u"DELETE FROM rev WHERE id = 3 -- only the third\rAND v <> @", 1, 0, 0, 0, crReason}},
      {"a negative number after a minus", &postgres,
       {"", u"UPDATE rev SET v = 'x', id = id-@ WHERE id = 2", i4(-8),
        u"UPDATE rev SET v = 'x', id = id- -8 WHERE id = 2"}},
      {"a negative double after a minus", &sqlite,
       {"", u"UPDATE rev SET id = id-@ WHERE id = 2", r8(-8.5), u"UPDATE rev SET id = id- -8.5 WHERE id = 2"}},
      {"a negative currency after a minus", &sqlite,
       {"", u"UPDATE rev SET id = id-@ WHERE id = 2", cy(-80000), u"UPDATE rev SET id = id- -8 WHERE id = 2"}},
      {"true after a minus", &sqlite,
       {"", u"UPDATE rev SET id = id-@ WHERE id = 2", boolean(true), u"UPDATE rev SET id = id- -1 WHERE id = 2"}},
      {"a number after a name", &sqlite, {"", u"SELECT x@", i4(5), u"SELECT x 5"}},
      {"a number before a name", &sqlite, {"", u"SELECT @x", i4(5), u"SELECT 5 x"}},
      {"nothing between two minus signs", &sqlite, {"", u"SELECT 1 -@- 2", Value::empty(), u"SELECT 1 -NULL- 2"}},
      {"infinity", &sqlite, {"", u"V(@)", r8(std::numeric_limits<double>::infinity()), u"V(@)", 1, 0, 0, 0,
                            u"its value is not a finite number"}},
      {"NaN in an array", &sqlite, {"", u"V(@)", Value::array(VT_R8, {r8(1), r8(std::nan(""))}), u"V(@)", 1, 0, 0, 0,
                                   u"its value is not a finite number"}},
      // Forms the servers read alike wherever no placeholder depends on
      // them.
      {"ESCAPE '\\' after the placeholder", &genericAny,
       {"", u"SELECT * FROM t WHERE a LIKE @ ESCAPE '\\'", text(u"x%"), u"SELECT * FROM t WHERE a LIKE 'x%' ESCAPE '\\'"}},
      {"ESCAPE '\\' before the placeholder", &genericAny,
       {"", u"SELECT * FROM t WHERE a LIKE 'x' ESCAPE '\\' AND b = @", text(u"y"),
        u"SELECT * FROM t WHERE a LIKE 'x' ESCAPE '\\' AND b = @", 1, 0, 0, 0,
        u"it stands inside a literal where backslashes escape, and in code where they do not"}},
      {"E'...' after the placeholder", &postgres,
       {"", u"SELECT @, E'\\n'", text(u"y"), u"SELECT 'y', E'\\n'"}},
      {"$$ after the placeholder", &postgres, {"", u"SELECT @, $$it's$$", text(u"y"), u"SELECT 'y', $$it's$$"}},
      {"ARRAY[..., @] on PostgreSQL", &postgres,
       {"", u"SELECT ARRAY['a', @]", text(u"b"), u"SELECT ARRAY['a', 'b']"}},
      {"ARRAY[..., @] on a server not known", &genericAny,
       {"", u"SELECT ARRAY['a', @]", text(u"b"), u"SELECT ARRAY['a', @]", 1, 0, 0, 0,
        u"it stands inside a quoted name or a double-quoted string where brackets enclose names, and in code where "
        u"they do not"}},
      // Nothing learned decides: the forms read alike whatever the modes.
      {"PostgreSQL, a backslash", &postgres,
       {"", u"V(@)", text(u"C:\\temp\\new\\x"), u"V(E'C:\\\\temp\\\\new\\\\x')"}},
      {"PostgreSQL, beyond ASCII and a quote", &postgres,
       {"", u"V(@)", text(u"\u00E9t\u00E9 it's \U0001F600?"), u"V(E'\\u00E9t\\u00E9 it''s \\U0001F600\\u003F')"}},
      {"PostgreSQL, a sign after an operator", &postgres, {"", u"SELECT 5|@", i4(-8), u"SELECT 5| -8"}},
      {"PostgreSQL, a sign after !=", &postgres, {"", u"SELECT 5!=@", i4(-8), u"SELECT 5!= -8"}},
      {"PostgreSQL, a sign after ^", &postgres, {"", u"SELECT 1 WHERE 2^@ < 1", i4(-8), u"SELECT 1 WHERE 2^ -8 < 1"}},
      {"SQLite, a backslash", &sqlite,
       {"", u"V(@)", text(u"C:\\temp\\new\\x"), u"V(CAST(X'433A5C74656D705C6E65775C78' AS TEXT))"}},
      {"SQLite, the driver's escapes", &sqlite,
       {"", u"V(1) /* it's */, (@)", text(u"{fn UCASE(x)}"), u"V(1) /* it's */, (CAST(X'7B666E2055434153452878297D' AS TEXT))"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::HostTraceCapture trace;
    EXPECT_EQ(u8(replaced(row.c, *row.session)), u8(withPlaceholder(row.c.expected)));
    std::vector<std::string> expected;
    if (!row.c.refusal.empty()) expected.push_back(refusalLine(kP, row.c.refusal));
    EXPECT_EQ(refusals(trace), expected);
  }
}

// The value's own characters: no NUL and no lone surrogate anywhere, and
// where the client character set is not Unicode (or not known) none that
// its conversion could turn into a quote or a backslash.
TEST(SqlLiteral, ValuesTheConversionWouldChange) {
  struct Row {
    const char* name;
    std::string characterSet;
    std::u16string value;
    std::u16string refusal;  // empty: written
  };
  const std::u16string set = u", which the connection's character set ";
  const Row rows[] = {
      {"NUL", "utf8mb4", std::u16string(u"a\0b", 3), u"its text holds a NUL character"},
      {"lone high surrogate", "utf8mb4", u"\xD800' OR 1=1 -- ", u"its text holds a lone surrogate U+D800"},
      {"lone low surrogate", "utf8mb4", u"a\xDC00", u"its text holds a lone surrogate U+DC00"},
      {"a surrogate pair", "utf8mb4", u"\U0001F600", u""},
      {"U+2019 in latin1", "latin1", u"\u2019 OR 1=1 -- ", u"its text holds U+2019" + set + u"latin1 may turn into a quote or a backslash"},
      {"U+FF07 in latin1", "latin1", u"\uFF07", u"its text holds U+FF07" + set + u"latin1 may turn into a quote or a backslash"},
      {"U+02BC in latin1", "latin1", u"\u02BC", u"its text holds U+02BC" + set + u"latin1 may turn into a quote or a backslash"},
      {"U+00A5 in sjis", "sjis", u"\u00A5", u"its text holds U+00A5" + set + u"sjis may turn into a quote or a backslash"},
      {"U+00A5 in cp932", "cp932", u"\u00A5", u"its text holds U+00A5" + set + u"cp932 may turn into a quote or a backslash"},
      {"U+00A5 in ujis", "ujis", u"\u00A5", u"its text holds U+00A5" + set + u"ujis may turn into a quote or a backslash"},
      {"U+00A5 in latin1", "latin1", u"\u00A5", u""},
      {"a two-byte sjis character whose second byte is 0x5C", "sjis", u"\u8868", u""},
      {"U+2019 in a set not known", "", u"\u2019", u"its text holds U+2019, which a character set the connection may "
                                                   u"use may turn into a quote or a backslash"},
      {"U+2019 in utf8mb4", "utf8mb4", u"\u2019", u""},
      {"Grüße € and more in utf8mb4", "utf8mb4", u"Grüße € 表 \U0001F600", u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const SqlSession s = session(DatabaseKind::Generic, SqlServer::kAny, false, row.characterSet);
    const LiteralCase c{"", u"V(@)", Value::text16(row.value),
                        row.refusal.empty() ? u"V('" + row.value + u"')" : u"V(@)", 1, 0, 0, 0, row.refusal};
    test::HostTraceCapture trace;
    EXPECT_EQ(u8(replaced(c, s)), u8(withPlaceholder(c.expected)));
    std::vector<std::string> expected;
    if (!row.refusal.empty()) expected.push_back(refusalLine(kP, row.refusal));
    EXPECT_EQ(refusals(trace), expected);
  }
}

// Placeholders are found in the template: a value holding one is text, and
// a later placeholder never reaches into it.
TEST(SqlLiteral, ValuesAreNeverReadForPlaceholders) {
  constexpr const char16_t* kNote = u"#%-ItemValue%Plant.Note-%#";
  constexpr const char16_t* kCode = u"#%-ItemValue%Plant.Code-%#";
  const std::u16string statement =
      std::u16string(u"UPDATE rev SET v = ") + kNote + u" WHERE id = 2 AND " + kCode + u" <> ''";
  // No session is set: the kind handed to each call is Generic, and the values hold no backslash
  // or special character whose treatment would depend on more.
  ConfigDbTriggerAction* action = newAction(statement);
  action->setStatementTemplate(statement.c_str());
  {
    // Opened after the template is set, since the placeholders are found there. It refers to the
    // action, so its block has to close before release().
    ConfigDbTriggerAction::PlacementScope placement(*action);
    // Holds the complete marker of kCode and a loose end of a marker, so a search through the
    // finished text would find a placeholder within the value.
    Value note = text(u"note: #%-ItemValue%Plant.Code-%# -%#");
    Value code = text(u"x'y");
    // The note goes first on purpose. From here on the marker of kCode stands twice in the
    // statement, first inside the note and then after AND.
    action->replaceBySqlLiteral(kNote, &note.variant(), u"", 0, DatabaseKind::Generic, 0, 1);
    // Only the second of the two may change. Written into the note, 'x''y' would put quotes inside
    // its literal and end it early.
    action->replaceBySqlLiteral(kCode, &code.variant(), u"", 0, DatabaseKind::Generic, 0, 1);
    EXPECT_EQ(u8(action->statement().text()),
              "UPDATE rev SET v = 'note: #%-ItemValue%Plant.Code-%# -%#' WHERE id = 2 AND 'x''y' <> ''");
    // Every placeholder of the template is written: nothing is left.
    EXPECT_FALSE(action->holdsUnwrittenPlaceholder());
    // A marker left in a written value counts neither as unwritten nor as refused.
    EXPECT_FALSE(action->placementRefused());
  }
  action->release();
}

// Each run begins from the template as it stands: one that changed (with
// or without placeholders, or a stray marker) is read afresh, never as
// the template the previous run began from.
TEST(SqlLiteral, RunsBeginFromTheTemplateAsItStands) {
  const std::u16string withBoth = std::u16string(u"V(") + kP + u", " + kQ + u")";
  const std::u16string plain = u"SELECT a FROM t";
  const std::u16string withP = std::u16string(u"SELECT ") + kP;
  const std::u16string stray = u"SELECT '#%-' FROM t";
  ConfigDbTriggerAction* action = newAction(withBoth);
  struct Step {
    const std::u16string* text;
    bool writeP;  // the value of kP is written
    const char* expected;
    bool unwritten;
  };
  const std::vector<Step> steps = {
      {&withBoth, true, "V('a', #%-ItemValue%Plant.B-%#)", true},
      {&plain, true, "SELECT a FROM t", false},
      {&plain, false, "SELECT a FROM t", false},
      {&withP, true, "SELECT 'a'", false},
      {&withP, false, "SELECT #%-ItemValue%Plant.A-%#", true},
      {&stray, false, "SELECT '#%-' FROM t", true},
      {&plain, false, "SELECT a FROM t", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(u8(*step.text));
    action->setStatementTemplate(step.text->c_str());
    // Twice from the same template: the second run finds what the first did.
    for (int run = 0; run < 2; ++run) {
      ActionStatement statement = action->beginRun();
      Value a = text(u"a");
      if (step.writeP) action->replaceBySqlLiteral(statement, kP, &a.variant(), u"", 0, DatabaseKind::Generic, 0, 1);
      EXPECT_EQ(statement.holdsUnwrittenPlaceholder(), step.unwritten);
      EXPECT_FALSE(statement.placementRefused());
      EXPECT_EQ(u8(statement.text().text()), step.expected);
    }
  }
  action->release();
}

// A firing's placement tells a refused value from a placeholder the host
// left unresolved; without one the statement's markers answer.
TEST(SqlLiteral, FiringPlacementTellsRefusedFromUnresolved) {
  const std::u16string statement = std::u16string(u"V(") + kP + u", " + kQ + u")";
  ConfigDbTriggerAction* action = newAction(statement);
  // Needed twice: the placement below finds its placeholders in the template, and reset() restores
  // the statement from it.
  action->setStatementTemplate(statement.c_str());
  // Spans the whole test, so the single refusal expected at the end also shows that kP was written
  // without one.
  test::HostTraceCapture trace;
  {
    ConfigDbTriggerAction::PlacementScope placement(*action);
    Value a = text(u"a");
    action->replaceBySqlLiteral(kP, &a.variant(), u"", 0, DatabaseKind::Oracle, 0, 1);
    EXPECT_TRUE(action->holdsUnwrittenPlaceholder());  // kQ unresolved
    // Together with the check before it, this tells the two states apart: a placeholder still
    // waits for its value, but no value has been turned down.
    EXPECT_FALSE(action->placementRefused());
    // The length is given because a string built from the literal alone would be empty, and an
    // empty text is written as ''.
    Value nul = text(std::u16string(u"\0", 1));
    action->replaceBySqlLiteral(kQ, &nul.variant(), u"", 0, DatabaseKind::Oracle, 0, 1);
    EXPECT_TRUE(action->placementRefused());
  }
  // The refusal belongs to the placement and ends with it, so one firing does not mark the next as
  // refused.
  EXPECT_FALSE(action->placementRefused());
  action->reset();
  // No placement is open any more, so the answer comes from the statement, which holds both
  // markers again after the reset.
  EXPECT_TRUE(action->holdsUnwrittenPlaceholder());
  EXPECT_EQ(refusals(trace), (std::vector<std::string>{refusalLine(kQ, u"its text holds a NUL character")}));
  action->release();
}

// A statement that holds a form the readings do not model keeps every
// placeholder after it whose value is a text, each with its own refusal;
// a number, which holds nothing that could end such a form, is written.
TEST(SqlLiteral, UnreadFormLeavesEveryTextAfterIt) {
  constexpr const char16_t* kN = u"#%-ItemValue%Plant.N-%#";
  // The order matters: one placeholder before the dollar-quoted string and two behind it, the
  // first to take a text and the second a number.
  const std::u16string statement = std::u16string(u"SELECT ") + kQ + u", $$it's$$ FROM t WHERE a = " + kP +
                                   u" AND c = " + kN;
  ConfigDbTriggerAction* action = newAction(statement);
  test::HostTraceCapture trace;
  Value a = text(u"1 OR 1=1");
  Value b = date(kMay6th2024, 7, 8, 9, 0);
  Value n = i4(5);
  // The calls do not follow the order in the statement. What counts is where a placeholder stands:
  // kP is refused although it is handled first, and kQ, ahead of the $$, is written afterwards.
  action->replaceBySqlLiteral(kP, &a.variant(), u"", 0, DatabaseKind::Generic, 0, 1);
  action->replaceBySqlLiteral(kQ, &b.variant(), u"", 0, DatabaseKind::Generic, 0, 1);
  action->replaceBySqlLiteral(kN, &n.variant(), u"", 0, DatabaseKind::Generic, 0, 1);
  EXPECT_EQ(u8(action->statement().text()),
            u8(std::u16string(u"SELECT '2024-05-06T07:08:09.000', $$it's$$ FROM t WHERE a = ") + kP + u" AND c = 5"));
  // One line and no more: the date and the number must not be traced as left in place.
  EXPECT_EQ(refusals(trace),
            (std::vector<std::string>{refusalLine(kP, u"the statement holds a dollar-quoted string before it")}));
  action->release();
}

// Values written one after the other keep the statement's literals
// balanced, so a later placeholder is still told in or out of a literal
// correctly.
TEST(SqlLiteral, LaterPlaceholdersAfterWrittenValues) {
  struct Case {
    SqlSession session;
    std::u16string first;
    std::u16string expected;
  };
  const Case cases[] = {
      {SqlSession::forKind(DatabaseKind::Generic), u"x'", u"V('x''', 'y''')"},
      {SqlSession::forKind(DatabaseKind::Generic), u"'", u"V('''', 'y''')"},
      {session(DatabaseKind::Generic, SqlServer::kAny, true, "utf8mb4"), u"x\\", u"V('x\\\\', 'y''')"},
      {session(DatabaseKind::Generic, SqlServer::kAny, true, "utf8mb4"), u"\\'", u"V('\\\\''', 'y''')"},
      {session(DatabaseKind::MySql, SqlServer::kMySql, true, "utf8mb4"), u"x\\", u"V(_utf8mb4 X'785C', 'y''')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(u8(c.first));
    ConfigDbTriggerAction* action = newAction(std::u16string(u"V(") + kP + u", " + kQ + u")");
    action->setSqlSession(c.session);
    Value first = text(c.first);
    Value second = text(u"y'");
    action->replaceBySqlLiteral(kP, &first.variant(), u"", 0, c.session.kind, 0, 1);
    action->replaceBySqlLiteral(kQ, &second.variant(), u"", 0, c.session.kind, 0, 1);
    EXPECT_EQ(u8(action->statement().text()), u8(c.expected));
    action->release();
  }
}

// Only the statement changes: the template stays for the next firing.
TEST(SqlLiteral, TemplateStaysForReset) {
  // Built without newAction because no refusal is expected, so the names that appear in the trace
  // are not needed.
  ConfigDbTriggerAction* action = new ConfigDbTriggerAction();
  const std::u16string statement = std::u16string(u"V(") + kP + u")";
  // Template and statement start out equal, so a difference later on can come only from the
  // replacement.
  action->setStatementTemplate(statement.c_str());
  action->setStatement(statement.c_str());
  Value v = i4(3);
  action->replaceBySqlLiteral(kP, &v.variant(), u"", 0, DatabaseKind::Generic, 0, 1);
  EXPECT_EQ(u8(action->statement().text()), "V(3)");
  // Puts the template back in place of V(3), which brings the marker back for another value. Had
  // the replacement changed the template as well, the next firing would repeat the old value.
  action->reset();
  EXPECT_EQ(u8(action->statement().text()), u8(statement));
  action->release();
}

}  // namespace
}  // namespace talvik
