// replaceBySqlLiteral: how a resolved placeholder value is written into an
// action's statement, by database kind.  Each table row is one statement,
// one value, the statement expected afterwards and the warning expected
// (none, or the one that names the placeholder left in place and why).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_db_trigger_action.h"
#include "database/connection.h"
#include "support/test_value.h"
#include "unit/config/config_test_support.h"

namespace talvik {
namespace {

using test::u8;
using test::Value;

constexpr const char16_t* kP = u"#%-ItemValue%Plant.A-%#";
constexpr const char16_t* kQ = u"#%-ItemValue%Plant.B-%#";
// 2024-05-06 as days since 1899-12-30.
constexpr int32_t kMay6th2024 = 45418;

// The tables' values, by short names.
constexpr auto text = &Value::text16;
constexpr auto i4 = &Value::i4;
constexpr auto r4 = &Value::r4;
constexpr auto r8 = &Value::r8;
constexpr auto cy = &Value::currency;
constexpr auto boolean = &Value::boolean;

// An OLE date from its calendar parts (days since 1899-12-30).
Value date(int32_t daysSince18991230, int hour, int minute, int second, int millisecond) {
  return Value::date(daysSince18991230 + (hour * 3600.0 + minute * 60.0 + second + millisecond / 1000.0) / 86400.0);
}

struct LiteralCase {
  const char* name;
  std::u16string statement;  // "@" stands for the placeholder kP
  Value value;
  std::u16string expected;   // "@" again for the placeholder left in place
  int32_t quoteFlag = 1;
  int32_t languageId = 0;
  int32_t replaceBool = 0;
  int32_t withMilliseconds = 0;
  // The warning's text after "left in place: "; empty when none is traced.
  std::u16string warning = u"";
};

std::u16string withPlaceholder(std::u16string text) {
  for (size_t at = text.find(u'@'); at != std::u16string::npos; at = text.find(u'@', at + 1)) {
    text.replace(at, 1, kP);
    at += std::char_traits<char16_t>::length(kP) - 1;
  }
  return text;
}

std::u16string replaced(const LiteralCase& c, DatabaseKind kind) {
  ConfigDbTriggerAction* action = new ConfigDbTriggerAction();
  action->setReplaceBool(c.replaceBool);
  action->setStatement(withPlaceholder(c.statement).c_str());
  action->replaceBySqlLiteral(kP, &c.value.variant(), u"", c.languageId, kind, c.withMilliseconds, c.quoteFlag);
  std::u16string out = action->statement().text();
  action->release();
  return out;
}

// The warnings that name a placeholder left in place, with their level.
std::vector<std::string> leftWarnings(const test::ToolkitTraceCapture& trace) {
  std::vector<std::string> out;
  for (const auto& [level, text] : trace.levelsAndTexts()) {
    if (text.find("left in place") != std::string::npos) out.push_back(level + " " + text);
  }
  return out;
}

void expectTable(const std::vector<LiteralCase>& table, DatabaseKind kind) {
  for (const LiteralCase& c : table) {
    SCOPED_TRACE(c.name);
    test::ToolkitTraceCapture trace;
    EXPECT_EQ(u8(replaced(c, kind)), u8(withPlaceholder(c.expected)));
    std::vector<std::string> expected;
    if (!c.warning.empty()) {
      expected.push_back("W ConfigDbTriggerAction: Placeholder " + u8(kP) + " left in place: " + u8(c.warning));
    }
    EXPECT_EQ(leftWarnings(trace), expected);
  }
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
      {"currency with a decimal comma is quoted", u"V(@)", cy(15000), u"V('1,5')", 1, 1031},
      {"currency with a decimal comma, quote flag 0", u"V(@)", cy(15000), u"V(1,5)", 0, 1031},
      {"bool true without the option", u"V(@)", boolean(true), u"V(-1)"},
      {"bool true with the option", u"V(@)", boolean(true), u"V(1)", 1, 0, 1},
      {"bool false with the option", u"V(@)", boolean(false), u"V(0)", 1, 0, 1},
      {"integer array is quoted", u"V(@)", Value::array(VT_I4, {i4(1), i4(2), i4(3)}), u"V('[0,2] (1; 2; 3)')"},
      {"integer array quoted by the statement", u"V('@')", Value::array(VT_I4, {i4(1), i4(2), i4(3)}),
       u"V('[0,2] (1; 2; 3)')"},
      {"integer array with a quote on the left only", u"V('@)", Value::array(VT_I4, {i4(1), i4(2), i4(3)}), u"V('@)"},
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
// escaped text goes in without quotes of its own, inside double quotes,
// backquotes or comments the placeholder stays (the statement is refused).
std::vector<LiteralCase> enclosedCases() {
  return {
      {"text quoted by the statement", u"V('@')", text(u"x'); DROP TABLE t; --"),
       u"V('x''); DROP TABLE t; --')"},
      {"text inside a longer literal", u"V('abc @ def')", text(u"it's"), u"V('abc it''s def')"},
      {"text after a literal with a doubled quote", u"V('a''b', @)", text(u"c"), u"V('a''b', 'c')"},
      {"text after two empty literals", u"V(''@'')", text(u"x) OR (1=1"), u"V('''x) OR (1=1''')"},
      {"text in double quotes", u"V(\"@\")", text(u"a\"b"), u"V(\"@\")"},
      {"text in backquotes", u"V(`@`)", text(u"a"), u"V(`@`)"},
      {"text in a line comment", u"V(1) -- @\n", text(u"x\nDROP TABLE t"), u"V(1) -- @\n"},
      {"text in a block comment", u"V(1) /* @ */", text(u"*/ DROP TABLE t"), u"V(1) /* @ */"},
      {"text after a line comment", u"V(1) -- it's\nV(@)", text(u"a"), u"V(1) -- it's\nV('a')"},
      {"text after a double-quoted name with a quote", u"SELECT \"it's\" FROM t WHERE a = @", text(u"a"),
       u"SELECT \"it's\" FROM t WHERE a = 'a'"},
      {"number in a literal is written as it is", u"V('@')", i4(5), u"V('5')"},
      {"integer array inside a longer literal", u"V('a @')", Value::array(VT_I4, {i4(1), i4(2)}),
       u"V('a [0,1] (1; 2)')"},
  };
}

TEST(SqlLiteral, GenericKind) {
  std::vector<LiteralCase> table = commonCases();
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
  expectTable(table, DatabaseKind::SqlServer);
}

TEST(SqlLiteral, MySqlKind) {
  std::vector<LiteralCase> table = commonCases();
  std::vector<LiteralCase> own = {
      {"timestamp text", u"V(@)", text(u"2024-05-06-07:08:09.123"), u"V('2024-05-06T07:08:09.123')"},
      {"timestamp text with a backslash as fraction separator", u"V(@)", text(u"2024-05-06-07:08:09\\123"),
       u"V('2024-05-06T07:08:09\\\\123')"},
      {"date", u"V(@)", date(kMay6th2024, 7, 8, 9, 0), u"V('2024-05-06T07:08:09.000')"},
      // MySQL string literals take backslash escapes: a backslash of the
      // value is doubled so that it can never escape the closing quote.
      {"backslash doubled", u"V(@)", text(u"C:\\temp"), u"V('C:\\\\temp')"},
      {"hostile text with a backslash", u"INSERT INTO t VALUES (@)", text(u"x\\'); DROP TABLE t; --"),
       u"INSERT INTO t VALUES ('x\\\\''); DROP TABLE t; --')"},
      {"text array with a backslash", u"V(@)", Value::array(VT_BSTR, {text(u"a\\")}), u"V('[0,0] (a\\\\)')"},
      {"after a literal with an escaped quote", u"V('a\\'b', @)", text(u"c"), u"V('a\\'b', 'c')"},
      {"inside a literal after an escaped quote", u"V('a\\' @')", text(u"c'"), u"V('a\\' c''')"},
      {"in a hash comment", u"V(1) # @\n", text(u"a"), u"V(1) # @\n"},
      {"after a double minus that is no comment", u"V(1--1, @)", text(u"a"), u"V(1--1, 'a')"},
      {"in double quotes, a string in MySQL", u"V(\"@\")", text(u"a"), u"V(\"@\")"},
  };
  table.insert(table.end(), own.begin(), own.end());
  std::vector<LiteralCase> enclosed = enclosedCases();
  table.insert(table.end(), enclosed.begin(), enclosed.end());
  expectTable(table, DatabaseKind::MySql);
}

TEST(SqlLiteral, OracleKind) {
  std::vector<LiteralCase> table = commonCases();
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
// kind writes.  kLeft: the placeholder stays in place and the row's warning
// is traced.  Most rows write the text "1 OR 1=1", which becomes SQL code
// wherever the scanner mistakes code for the inside of a literal.  On MySQL
// and Oracle brackets quote nothing, and on SQL Server and Oracle a
// backslash escapes nothing: where a row there shows the value without
// quotes, it stands inside the literal that those servers see opening
// earlier in the statement.
constexpr const char16_t* kLeft = u"(left)";

struct FormCase {
  const char* name;
  std::u16string statement;
  Value value;
  std::u16string generic;
  std::u16string mySql;
  std::u16string sqlServer;
  std::u16string oracle;
  std::u16string warning = u"";  // for the kinds that leave it
};

std::vector<FormCase> formCases() {
  const Value hostile = text(u"1 OR 1=1");
  const std::u16string quoted = u"'1 OR 1=1'";
  const std::u16string brackets = u"the statement holds square brackets that place it differently when they quote names "
                                  u"and when not";
  const std::u16string escapeString = u"the statement holds an E'...' string, whose backslash escapes are not read here";
  const std::u16string dollar = u"the statement holds a dollar-quoted string";
  const std::u16string alternative = u"the statement holds a q'...' literal";
  const std::u16string backslash = u"a backslash before a quote inside a literal, an escape on some servers only";
  const std::u16string nested = u"the statement holds a comment opened inside a block comment, nested on some servers only";
  const std::u16string executable = u"the statement holds an executable comment, whose text is SQL code";
  const std::u16string valueBackslash = u"its value would give the statement " + backslash;
  return {
      {"brackets holding a quote", u"SELECT [it's] FROM t WHERE a = @", hostile, kLeft,
       u"SELECT [it's] FROM t WHERE a = 1 OR 1=1", u"SELECT [it's] FROM t WHERE a = " + quoted,
       u"SELECT [it's] FROM t WHERE a = 1 OR 1=1", brackets},
      {"another placeholder with a quote in its name inside a literal", u"V('#%-ItemValue%it's-%#', @)", hostile,
       kLeft, kLeft, kLeft, kLeft, u"the statement holds a placeholder with a quote in its name inside a literal"},
      {"another placeholder with a quote in its name in code", u"V(#%-ItemValue%it's-%#, @)", hostile,
       u"V(#%-ItemValue%it's-%#, " + quoted + u")", u"V(#%-ItemValue%it's-%#, " + quoted + u")",
       u"V(#%-ItemValue%it's-%#, " + quoted + u")", u"V(#%-ItemValue%it's-%#, " + quoted + u")"},
      {"brackets around a literal", u"SELECT ARRAY['a'] FROM t WHERE a = @", hostile,
       u"SELECT ARRAY['a'] FROM t WHERE a = " + quoted, u"SELECT ARRAY['a'] FROM t WHERE a = " + quoted,
       u"SELECT ARRAY['a'] FROM t WHERE a = " + quoted, u"SELECT ARRAY['a'] FROM t WHERE a = " + quoted},
      {"placeholder inside brackets", u"SELECT [@] FROM t", hostile, kLeft, u"SELECT [" + quoted + u"] FROM t",
       u"SELECT [@] FROM t", u"SELECT [" + quoted + u"] FROM t", brackets},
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
       dollar},
      {"q quote", u"SELECT q'[it's]' FROM t WHERE a = @", hostile, kLeft, kLeft, kLeft, kLeft, alternative},
      {"nq quote", u"SELECT NQ'{it's}' FROM t WHERE a = @", hostile, kLeft, kLeft, kLeft, kLeft, alternative},
      {"backslash before a quote", u"SELECT 'a\\'b' FROM t WHERE a = @", hostile, kLeft,
       u"SELECT 'a\\'b' FROM t WHERE a = " + quoted, u"SELECT 'a\\'b' FROM t WHERE a = 1 OR 1=1",
       u"SELECT 'a\\'b' FROM t WHERE a = 1 OR 1=1", u"the statement holds " + backslash},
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
      // The value itself: a backslash that a server with backslash escapes
      // would read as escaping the closing quote.
      {"value ending with a backslash", u"V(@)", text(u"x\\"), kLeft, u"V('x\\\\')", u"V('x\\')", u"V('x\\')",
       valueBackslash},
      {"value with a backslash before a quote", u"SELECT * FROM t WHERE a = @", text(u"\\' OR 1=1 --"), kLeft,
       u"SELECT * FROM t WHERE a = '\\\\'' OR 1=1 --'", u"SELECT * FROM t WHERE a = '\\'' OR 1=1 --'",
       u"SELECT * FROM t WHERE a = '\\'' OR 1=1 --'", valueBackslash},
      {"value with a backslash before a quote, quote flag 0", u"V(@)", text(u"C:\\temp\\'"), kLeft,
       u"V('C:\\\\temp\\\\''')", u"V('C:\\temp\\''')", u"V('C:\\temp\\''')", valueBackslash},
      {"value ending with a backslash inside a longer literal", u"V('@ y')", text(u"x\\"), u"V('x\\ y')",
       u"V('x\\\\ y')", u"V('x\\ y')", u"V('x\\ y')"},
      {"value quoted right after an E", u"V(E@)", text(u"x"), kLeft, kLeft, kLeft, kLeft,
       u"its value would give the statement an E'...' string, whose backslash escapes are not read here"},
  };
}

TEST(SqlLiteral, QuotingFormsByKind) {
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
    for (const FormCase& f : formCases()) {
      const std::u16string& expected = f.*k.expected;
      const bool left = expected == kLeft;
      table.push_back({f.name, f.statement, f.value, left ? f.statement : expected, 0, 0, 0, 0,
                       left ? f.warning : u""});
    }
    expectTable(table, k.kind);
  }
}

// A statement that holds a form the scanner does not read keeps every
// placeholder whose value would be quoted, each with its own warning;
// a number, which holds no quote, is still written.
TEST(SqlLiteral, UnreadFormLeavesEveryQuotedValue) {
  constexpr const char16_t* kN = u"#%-ItemValue%Plant.N-%#";
  const std::u16string statement = std::u16string(u"SELECT $$it's$$ FROM t WHERE a = ") + kP + u" AND b = " + kQ +
                                   u" AND c = " + kN;
  ConfigDbTriggerAction* action = new ConfigDbTriggerAction();
  action->setStatement(statement.c_str());
  test::ToolkitTraceCapture trace;
  Value a = text(u"1 OR 1=1");
  Value b = date(kMay6th2024, 7, 8, 9, 0);
  Value c = i4(5);
  action->replaceBySqlLiteral(kP, &a.variant(), u"", 0, DatabaseKind::Generic, 0, 1);
  action->replaceBySqlLiteral(kQ, &b.variant(), u"", 0, DatabaseKind::Generic, 0, 1);
  action->replaceBySqlLiteral(kN, &c.variant(), u"", 0, DatabaseKind::Generic, 0, 1);
  EXPECT_EQ(u8(action->statement().text()),
            u8(std::u16string(u"SELECT $$it's$$ FROM t WHERE a = ") + kP + u" AND b = " + kQ + u" AND c = 5"));
  const std::string why = " left in place: the statement holds a dollar-quoted string";
  EXPECT_EQ(leftWarnings(trace), (std::vector<std::string>{"W ConfigDbTriggerAction: Placeholder " + u8(kP) + why,
                                                           "W ConfigDbTriggerAction: Placeholder " + u8(kQ) + why}));
  action->release();
}

// Values written one after the other keep the statement's literals
// balanced, so a later placeholder is still told in or out of a literal
// correctly.
TEST(SqlLiteral, LaterPlaceholdersAfterWrittenValues) {
  struct Case {
    DatabaseKind kind;
    std::u16string first;
    std::u16string expected;
  };
  const Case cases[] = {
      {DatabaseKind::Generic, u"x'", u"V('x''', 'y''')"},
      {DatabaseKind::Generic, u"'", u"V('''', 'y''')"},
      {DatabaseKind::MySql, u"x\\", u"V('x\\\\', 'y''')"},
      {DatabaseKind::MySql, u"\\'", u"V('\\\\''', 'y''')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(u8(c.first));
    ConfigDbTriggerAction* action = new ConfigDbTriggerAction();
    action->setStatement((std::u16string(u"V(") + kP + u", " + kQ + u")").c_str());
    Value first = text(c.first);
    Value second = text(u"y'");
    action->replaceBySqlLiteral(kP, &first.variant(), u"", 0, c.kind, 0, 1);
    action->replaceBySqlLiteral(kQ, &second.variant(), u"", 0, c.kind, 0, 1);
    EXPECT_EQ(u8(action->statement().text()), u8(c.expected));
    action->release();
  }
}

// Only the statement changes: the template stays for the next firing.
TEST(SqlLiteral, TemplateStaysForReset) {
  ConfigDbTriggerAction* action = new ConfigDbTriggerAction();
  const std::u16string statement = std::u16string(u"V(") + kP + u")";
  action->setStatementTemplate(statement.c_str());
  action->setStatement(statement.c_str());
  Value v = i4(3);
  action->replaceBySqlLiteral(kP, &v.variant(), u"", 0, DatabaseKind::Generic, 0, 1);
  EXPECT_EQ(u8(action->statement().text()), "V(3)");
  action->reset();
  EXPECT_EQ(u8(action->statement().text()), u8(statement));
  action->release();
}

}  // namespace
}  // namespace talvik
