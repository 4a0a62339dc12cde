// Reading procedure texts: elements and fields, cut only in SQL code, and
// the agreement with the literal placement that an item value written into
// a text stays exactly one argument.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/config_db_trigger_action.h"
#include "database/procedure_call.h"
#include "database/sql_text_scan.h"
#include "platform/utf.h"
#include "sqltext/sql_reader.h"

namespace talvik {
namespace {

struct Field {
  std::string value, name, type, direction;
};

// The defaults let a refused row stop after its empty name; for such a row the test compares
// acceptance alone and leaves the name, the flag and the parameters unread.
struct ParseCase {
  const char* label;
  DatabaseKind kind;
  std::string text;
  bool accepted;
  std::string name;
  bool hasReturnValue = false;
  std::vector<Field> parameters = {};
};

// Two cuts are tested. Elements end at || in code, found from the left: after p||0|| the text
// |||n|INT|IN leaves |n|INT|IN, whose value is empty. Within an element the last three | split off
// direction, type and name, and the rest is the value: a|b|n|VARCHAR(5)|IN gives a|b. The kind
// decides what hides a separator, so one text can be read under one kind and refused under
// another, as 'a\'||b' is on MySQL and SQL Server.
std::vector<ParseCase> parseCases() {
  const DatabaseKind my = DatabaseKind::MySql;
  const DatabaseKind ss = DatabaseKind::SqlServer;
  const DatabaseKind ora = DatabaseKind::Oracle;
  return {
      {"name and flag only", my, "p||0", true, "p", false, {}},
      {"any flag but exactly 0 expects a return value", my, "f|| 0", true, "f", true, {}},
      {"return flag 1", ss, "dbo.f||1", true, "dbo.f", true, {}},
      {"one element is refused", my, "p", false, ""},
      {"empty text is refused", my, "", false, ""},
      {"blanks belong to the elements", my, " p || 0 ", true, " p ", true, {}},
      {"fields from the right", my, "p||0||42|id|INT|IN", true, "p", false, {{"42", "id", "INT", "IN"}}},
      {"a value holding | keeps it", my, "p||0||a|b|n|VARCHAR(5)|IN", true, "p", false,
       {{"a|b", "n", "VARCHAR(5)", "IN"}}},
      {"empty elements are skipped", my, "p||0||||5|a|INT|IN||", true, "p", false, {{"5", "a", "INT", "IN"}}},
      {"only empty elements", ora, "p||0||||||", true, "p", false, {}},
      {"an empty value", ora, "p||0|||n|INT|IN", true, "p", false, {{"", "n", "INT", "IN"}}},
      {"fewer than three | in a parameter is refused", my, "p||0||5|a|INT", false, ""},
      {"a blank element is a parameter without fields, refused", ss, "p||0||5|a|INT|IN|| ", false, ""},
      {"|| inside a literal does not cut", ss, "p||0||'a||b'|v|VARCHAR(9)|IN", true, "p", false,
       {{"'a||b'", "v", "VARCHAR(9)", "IN"}}},
      {"| inside a literal does not cut", ora, "p||0||'x|y|z|OUT'|v|VARCHAR2(9)|IN", true, "p", false,
       {{"'x|y|z|OUT'", "v", "VARCHAR2(9)", "IN"}}},
      {"a doubled quote stays inside the literal", ss, "p||0||'it''s||x'|v|VARCHAR(9)|IN", true, "p", false,
       {{"'it''s||x'", "v", "VARCHAR(9)", "IN"}}},
      {"backslash escapes on MySQL", my, "p||0||'a\\'||b'|v|VARCHAR(9)|IN", true, "p", false,
       {{"'a\\'||b'", "v", "VARCHAR(9)", "IN"}}},
      {"backslash is ordinary elsewhere: the literal ends, the rest is open", ss,
       "p||0||'a\\'||b'|v|VARCHAR(9)|IN", false, ""},
      {"backslash is ordinary on Oracle", ora, "p||0||'a\\'|v|VARCHAR2(9)|IN", true, "p", false,
       {{"'a\\'", "v", "VARCHAR2(9)", "IN"}}},
      {"unterminated literal is refused", ora, "p||0||'abc|v|VARCHAR2(9)|IN", false, ""},
      {"unterminated literal in the name is refused", my, "p'||0", false, ""},
      {"double quotes enclose a name", my, "p||0||\"a||b\"|v|INT|IN", true, "p", false,
       {{"\"a||b\"", "v", "INT", "IN"}}},
      {"a quote inside double quotes opens nothing", ss, "p||0||\"it's\"|v|INT|IN||'x'|w|CHAR(1)|IN", true, "p",
       false, {{"\"it's\"", "v", "INT", "IN"}, {"'x'", "w", "CHAR(1)", "IN"}}},
      {"a quote inside a block comment opens nothing", ora, "p||0||5 /* it's */|v|INT|IN||'x'|w|CHAR(1)|IN", true,
       "p", false, {{"5 /* it's */", "v", "INT", "IN"}, {"'x'", "w", "CHAR(1)", "IN"}}},
      {"an open double quote is refused", my, "p||0||\"abc|v|INT|IN", false, ""},
      {"brackets enclose a name on SQL Server", ss, "p||0||[it's||x]]]|v|INT|IN||'x'|w|CHAR(1)|IN", true, "p",
       false, {{"[it's||x]]]", "v", "INT", "IN"}, {"'x'", "w", "CHAR(1)", "IN"}}},
      {"brackets are code elsewhere", ora, "p||0||a[1]|v|INT|IN||[2]|w|INT|IN", true, "p", false,
       {{"a[1]", "v", "INT", "IN"}, {"[2]", "w", "INT", "IN"}}},
      {"a line comment runs to the end of the line", ss, "p||0||5 -- x||y\n|v|INT|IN", true, "p", false,
       {{"5 -- x||y\n", "v", "INT", "IN"}}},
      {"on MySQL -- is a comment only before white space", my, "p||0||5--1|v|INT|IN", true, "p", false,
       {{"5--1", "v", "INT", "IN"}}},
      {"parameter numbering is the list index", ora, "p||0||||1|a|INT|IN||||2|b|INT|OUT", true, "p", false,
       {{"1", "a", "INT", "IN"}, {"2", "b", "INT", "OUT"}}},
  };
}

TEST(ParseProcedureText, TableOfTexts) {
  for (const ParseCase& c : parseCases()) {
    SCOPED_TRACE(c.label);
    const std::optional<ProcedureCall> call = parseProcedureText(c.text, c.kind);
    // An assertion and not an expectation: call is dereferenced below, so a text refused by
    // surprise must end the test before that.
    ASSERT_EQ(call.has_value(), c.accepted);
    if (!call) continue;
    EXPECT_EQ(call->name, c.name);
    EXPECT_EQ(call->hasReturnValue, c.hasReturnValue);
    ASSERT_EQ(call->parameters.size(), c.parameters.size());
    for (size_t i = 0; i < c.parameters.size(); ++i) {
      EXPECT_EQ(call->parameters[i].value, c.parameters[i].value) << i;
      EXPECT_EQ(call->parameters[i].name, c.parameters[i].name) << i;
      EXPECT_EQ(call->parameters[i].type, c.parameters[i].type) << i;
      EXPECT_EQ(call->parameters[i].direction, c.parameters[i].direction) << i;
    }
  }
}

// Type names match in either letter case and with a length or precision behind them, as
// nvarchar(5) and TIMESTAMP(3) show, while the lower-case directions out and return are not
// recognised. INOUT counts as an output direction.
TEST(ProcedureValueRules, TypeAndDirectionTests) {
  EXPECT_TRUE(typeHasCharacters("nvarchar(5)"));
  EXPECT_TRUE(typeHasCharacters("LONGTEXT"));
  EXPECT_FALSE(typeHasCharacters("INT"));
  EXPECT_TRUE(typeHasDateOrTime("datetime"));
  EXPECT_TRUE(typeHasDateOrTime("TIMESTAMP(3)"));
  EXPECT_FALSE(typeHasDateOrTime("DECIMAL(9,2)"));
  EXPECT_TRUE(isOutputDirection("INOUT"));
  EXPECT_FALSE(isOutputDirection("out"));  // the direction is tested as written
  EXPECT_TRUE(isReturnDirection("RETURN"));
  EXPECT_FALSE(isReturnDirection("return"));
}

// An empty value passes unchanged, and so does one with a quote at its start or end, even if the
// other end has none. Other values are enclosed, with inner quotes doubled: O'Brien becomes
// 'O''Brien'. A backslash is doubled for MySQL, where it would escape the next character, and
// stays single on SQL Server.
TEST(ProcedureValueRules, QuotingRule) {
  struct Case {
    std::string value;
    DatabaseKind kind;
    std::string expected;
  };
  const Case cases[] = {
      {"", DatabaseKind::MySql, ""},
      {"abc", DatabaseKind::MySql, "'abc'"},
      {"'abc'", DatabaseKind::MySql, "'abc'"},
      {"'abc", DatabaseKind::SqlServer, "'abc"},
      {"abc'", DatabaseKind::SqlServer, "abc'"},
      // Made a literal, the value's own quotes (and MySQL's backslashes)
      // must not end it early.
      {"O'Brien", DatabaseKind::SqlServer, "'O''Brien'"},
      {"a'b'c", DatabaseKind::Oracle, "'a''b''c'"},
      {"C:\\x", DatabaseKind::MySql, "'C:\\\\x'"},
      {"C:\\x", DatabaseKind::SqlServer, "'C:\\x'"},
  };
  for (const Case& c : cases) EXPECT_EQ(quotedValue(c.value, c.kind), c.expected) << c.value;
}

TEST(SqlTextScan, RegionsAndLiterals) {
  // Of the seven single quotes only those at index 2 and 7 delimit a literal. The pair at 4 and 5
  // is one doubled quote, the one at 11 belongs to a quoted name, and those at 16 and 25 lie in
  // comments.
  const std::string text = "a 'b''c' \"d'\" /*'*/ e -- 'f\ng";
  const SqlTextScan scan(text, DatabaseKind::SqlServer);
  EXPECT_TRUE(scan.closed());
  const std::vector<SqlTextScan::Range> literals = scan.literals(0, text.size());
  ASSERT_EQ(literals.size(), 1u);
  EXPECT_EQ(text.substr(literals[0].first, literals[0].last - literals[0].first), "'b''c'");
  EXPECT_EQ(scan.regionAt(text.find('e')), SqlRegion::kCode);
  EXPECT_EQ(scan.regionAt(text.find('f')), SqlRegion::kComment);
  EXPECT_EQ(scan.regionAt(text.find('g')), SqlRegion::kCode);
  EXPECT_FALSE(SqlTextScan("/* open", DatabaseKind::Oracle).closed());
  EXPECT_TRUE(SqlTextScan("x -- open", DatabaseKind::Oracle).closed());
  // A line comment may run to the end of the text and still count as closed, unlike a block
  // comment. So closed() alone does not tell whether text appended behind would be read as code;
  // endsInCode() does.
  EXPECT_FALSE(SqlTextScan("x -- open", DatabaseKind::Oracle).endsInCode());
  // Placeholders are no part of the reading: a text that still held one
  // is never built (the execution skips or refuses it first), so its "#"
  // starts a MySQL comment like any other.
  const std::string withPlaceholder = "a||#%-ItemValue%x||y-%#||b";
  EXPECT_EQ(SqlTextScan(withPlaceholder, DatabaseKind::MySql).separatorsInCode("||"), (std::vector<size_t>{1}));
}

// Item texts that would cut, end or comment out a text read naively.
const char16_t* const kHostileTexts[] = {
    u"||",         u"|",           u"'",         u"\\",           u";",          u"--",
    u"a'||b",      u"x'); DROP TABLE t; --",     u"\\'||0||",     u"|IN||x|y|z|OUT",
    u"*/ || 1",    u"\n|| 2",      u"'' || ''",  u"\"||`||",      u"#%-ItemValue%B-%#||",
};

// Templates whose placeholder stands where the placement writes a literal:
// in code, inside the template's own literal, and after quoting forms that
// hold a quote of their own.
const char16_t* const kTemplates[] = {
    u"p||0||#%-ItemValue%A-%#|v|VARCHAR(200)|IN||0|o|INT|OUT",
    u"p||0||'pre #%-ItemValue%A-%# post'|v|VARCHAR(200)|IN||0|o|INT|OUT",
    u"p||0||\"it's\"|n|VARCHAR(9)|IN||#%-ItemValue%A-%#|v|VARCHAR(200)|IN||0|o|INT|OUT",
    u"p||0||5 /* it's */|n|INT|IN||#%-ItemValue%A-%#|v|VARCHAR(200)|IN||0|o|INT|OUT",
    u"p||0||[it's]|n|INT|IN||#%-ItemValue%A-%#|v|VARCHAR(200)|IN||0|o|INT|OUT",
    u"p||1||0|r|INT|RETURN||#%-ItemValue%A-%#|v|VARCHAR(200)|INOUT||0|o|INT|OUT",
};

// Compares two forms of each template: one with a plain word for the placeholder, one with an item
// text written there by replaceBySqlLiteral. Both must give the same name, parameter count,
// parameter names, types and directions, so an item text can neither add a parameter nor shift a
// field. 3 kinds, 6 templates and 15 item texts make 270 combinations.
TEST(ParseProcedureText, AnItemValueStaysOneArgument) {
  const DatabaseKind kinds[] = {DatabaseKind::MySql, DatabaseKind::SqlServer, DatabaseKind::Oracle};
  // Counts the texts whose placeholder was replaced. Without it the test would pass even if
  // nothing were replaced, because such texts are skipped below.
  size_t placed = 0;
  for (DatabaseKind kind : kinds) {
    for (const char16_t* templ : kTemplates) {
      // The parameters of the text before any item value was written, with
      // a plain word in the placeholder's place.  (Brackets name nothing
      // outside SQL Server: there the quote in them opens a literal that
      // never ends, and the text is refused with any value.)
      std::string plain = platform::utf16ToUtf8(templ);
      // 17 is the length of the placeholder. ZZ occurs nowhere else in the templates, so the value
      // holding it marks the argument that the item text goes into.
      plain.replace(plain.find("#%-ItemValue%A-%#"), 17, "ZZ");
      const std::optional<ProcedureCall> before = parseProcedureText(plain, kind);
      const bool bracketed = std::u16string_view(templ).find(u'[') != std::u16string_view::npos;
      ASSERT_EQ(before.has_value(), !bracketed || kind == DatabaseKind::SqlServer) << platform::utf16ToUtf8(templ);
      for (const char16_t* hostile : kHostileTexts) {
        SCOPED_TRACE(platform::utf16ToUtf8(templ) + " with " + platform::utf16ToUtf8(hostile) + " on kind " +
                     std::to_string(static_cast<int>(kind)));
        // A new action for each item text, since the replacement changes the statement the action
        // holds and would leave no placeholder for the next one.
        ConfigDbTriggerAction* action = new ConfigDbTriggerAction();
        action->setStatement(templ);
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BSTR;
        value.u.bstrVal = SysAllocString(hostile);
        action->replaceBySqlLiteral(u"#%-ItemValue%A-%#", &value, u"", 0, kind, 0, 1);
        VariantClear(&value);
        const std::string text = platform::utf16ToUtf8(action->statement().text());
        action->release();
        // One item text looks like a placeholder itself but names item B, so once written it is
        // not mistaken here for an unreplaced A.
        if (text.find("#%-ItemValue%A-%#") != std::string::npos) continue;  // left in place: refused later
        ++placed;

        const std::optional<ProcedureCall> after = parseProcedureText(text, kind);
        // A text refused with the plain word must stay refused: no item text may close the literal
        // that the quote in [it's] opens on MySQL and Oracle.
        if (!before) {
          EXPECT_FALSE(after) << text;
          continue;
        }
        ASSERT_TRUE(after) << text;
        EXPECT_EQ(after->name, before->name);
        // An item text that cut its argument would show here as an additional parameter. The loop
        // also relies on equal lengths to index both lists.
        ASSERT_EQ(after->parameters.size(), before->parameters.size()) << text;
        for (size_t i = 0; i < before->parameters.size(); ++i) {
          const ProcedureParameter& b = before->parameters[i];
          const ProcedureParameter& a = after->parameters[i];
          EXPECT_EQ(a.name, b.name);
          EXPECT_EQ(a.type, b.type);
          EXPECT_EQ(a.direction, b.direction);
          if (b.value.find("ZZ") == std::string::npos) {
            EXPECT_EQ(a.value, b.value);
          } else {
            // The argument's own text around the placeholder is all there.
            const size_t at = b.value.find("ZZ");
            // In the second template the value is 'pre ZZ post', so at is 5 and the head is the
            // quote, pre and a blank. Where the placeholder is the whole value, head and tail are
            // empty and both comparisons hold.
            const std::string head = b.value.substr(0, at);
            const std::string tail = b.value.substr(at + 2);
            EXPECT_EQ(a.value.compare(0, head.size(), head), 0) << a.value;
            // Needed before the next line: with a shorter value the unsigned subtraction would
            // wrap and compare would throw out_of_range.
            ASSERT_GE(a.value.size(), tail.size());
            EXPECT_EQ(a.value.compare(a.value.size() - tail.size(), tail.size(), tail), 0) << a.value;
          }
        }
      }
    }
  }
  // Most combinations were written; only a few may have been left in place.
  EXPECT_GT(placed, std::size(kinds) * std::size(kTemplates) * std::size(kHostileTexts) / 2);
}

}  // namespace
}  // namespace talvik
