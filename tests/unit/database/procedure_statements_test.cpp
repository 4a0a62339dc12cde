// The statements that call a procedure or function, per dialect: each row a
// procedure text (and action name) and exactly the statement and cleanup
// lists it must give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/oracle_procedure_call.h"
#include "database/procedure_statements.h"
#include "platform/utf.h"

namespace talvik {
namespace {

using Lines = std::vector<std::string>;

// Turns procedure texts into statements with buildProcedureStatements, one table per dialect, and
// compares both resulting lists exactly. A text is split at "||" into the name, a flag for
// procedure or function, and the parameters, each written value|name|type|direction. Outputs have
// to come back as a result set, so MySQL selects user variables, SQL Server selects local
// variables in the same batch, and Oracle goes through a temporary table that the cleanup list
// removes. The table's name depends on the action name, which is why rows carry one; later tests
// check that name and the one-line form for the trace.
struct BuildCase {
  const char* label;
  std::string text;
  Lines statements;
  Lines cleanup = {};
  std::string actionName = "Read price";
};

// Blanks and line ends count in the comparison. A row that leaves out its cleanup list asserts
// that there is none, and a refused text must give two empty lists.
void expectTable(DatabaseKind kind, const std::vector<BuildCase>& table) {
  for (const BuildCase& c : table) {
    SCOPED_TRACE(std::string(c.label) + ": " + c.text);
    const ProcedureStatements built = buildProcedureStatements(kind, c.actionName, c.text);
    EXPECT_EQ(built.statements, c.statements);
    EXPECT_EQ(built.cleanup, c.cleanup);
  }
}

// Ends before the type, so that a row can append type and direction. The inputs id and note take
// the numbers 0 and 1, which makes the output total @param2.
const std::string kOrder = "shop.addOrder||0||42|id|INT|IN||'x'|note|VARCHAR(20)|IN||0|total|";

// An output is set before the call and selected after it; a plain input is written into the call.
// Name, type and direction are the last three fields, so in a|b|n|VARCHAR(5)|IN the value is a|b.
// Directions are case-sensitive. A type naming both DATE and CHAR, such as DATETIME_CHAR, is cast
// to CHAR. In O'Brien the single quote opens a literal that swallows the separators after it, so
// the text is refused, while the two quotes of a'b'c close again.
TEST(ProcedureStatements, MySqlProcedure) {
  expectTable(DatabaseKind::MySql,
              {
                  {"the example", kOrder + "DECIMAL(9,2)|OUT",
                   {"SET @param2 = 0;", "CALL shop.addOrder(42,'x',@param2);", "SELECT @param2;"}},
                  {"the example with DATETIME", kOrder + "DATETIME|OUT",
                   {"SET @param2 = '0';", "CALL shop.addOrder(42,'x',@param2);",
                    "SELECT CAST(@param2 AS  DATETIME );"}},
                  {"no parameter", "p||0", {"CALL p();"}},
                  {"no output parameter: no select", "p||0||5|a|INT|IN", {"CALL p(5);"}},
                  {"an empty element takes no number", "p||0||||5|a|INT|IN||0|b|INT|OUT",
                   {"SET @param1 = 0;", "CALL p(5,@param1);", "SELECT @param1;"}},
                  {"DATE value quoted", "p||0||2021-03-04|d|DATE|IN", {"CALL p('2021-03-04');"}},
                  {"DATE value already quoted", "p||0||'2021-03-04'|d|DATE|IN", {"CALL p('2021-03-04');"}},
                  {"INOUT is an output", "p||0||5|a|INT|INOUT",
                   {"SET @param0 = 5;", "CALL p(@param0);", "SELECT @param0;"}},
                  {"lower-case out is an input", "p||0||5|a|INT|out", {"CALL p(5);"}},
                  {"a value holding |", "p||0||a|b|n|VARCHAR(5)|IN", {"CALL p('a|b');"}},
                  {"character outputs cast to CHAR, CHAR tested after DATE",
                   "p||0||0|a|INT|OUT||x|b|VARCHAR(10)|OUT||1|c|DATETIME_CHAR|OUT",
                   {"SET @param0 = 0;", "SET @param1 = 'x';", "SET @param2 = '1';", "CALL p(@param0,@param1,@param2);",
                    "SELECT @param0,CAST(@param1 AS  CHAR ),CAST(@param2 AS  CHAR );"}},
                  {"|| inside a literal stays in the argument", "p||0||'a||b'|v|VARCHAR(9)|IN", {"CALL p('a||b');"}},
                  {"quotes and backslashes of a value made literal are doubled", "p||0||a'b'c\\n|v|VARCHAR(9)|IN",
                   {"CALL p('a''b''c\\\\n');"}},
                  {"refused: an odd quote in a bare value opens a literal", "p||0||O'Brien|v|VARCHAR(9)|IN", {}},
                  {"refused: one element", "p", {}},
                  {"refused: a parameter of two fields", "p||0||5|INT|IN", {}},
                  {"refused: an open literal", "p||0||'x|v|VARCHAR(9)|IN", {}},
              });
}

// The RETURN parameter is no argument; its type decides the cast, and without it nothing is
// selected. Flags "1" and "yes" both give a function call. Selects with a cast end without a
// semicolon here, unlike the plain ones, and the comparison depends on that.
TEST(ProcedureStatements, MySqlFunction) {
  expectTable(DatabaseKind::MySql,
              {
                  {"no parameter", "f||1", {"SET @retval = f();"}},
                  {"only the RETURN parameter", "f||1||0|r|INT|RETURN", {"SET @retval = f();", "SELECT @retval;"}},
                  {"arguments", "f||1||0|r|DECIMAL(9,2)|RETURN||5|a|INT|IN||x|b|VARCHAR(5)|IN",
                   {"SET @retval = f(5,'x');", "SELECT @retval;"}},
                  {"DATETIME return is cast", "f||1||0|r|DATETIME|RETURN||5|a|INT|IN",
                   {"SET @retval = f(5);", "SELECT CAST(@retval AS  DATETIME )"}},
                  {"character return is cast to CHAR", "f||1||0|r|VARCHAR(20)|RETURN||5|a|INT|IN",
                   {"SET @retval = f(5);", "SELECT CAST(@retval AS  CHAR )"}},
                  {"no RETURN parameter: no select", "f||1||5|a|INT|IN", {"SET @retval = f(5);"}},
                  {"an output parameter is an argument", "f||yes||0|r|INT|RETURN||7|a|INT|OUT",
                   {"SET @retval = f(7);", "SELECT @retval;"}},
              });
}

// Everything stands in one statement because a local variable lives no longer than its batch. In
// the first row RETURN and code take the numbers 0 and 1, so qty is @param2. The flag has no
// influence: a RETURN parameter ahead of the inputs gives the assignment even with flag 0. The
// backslash in C:\x stays single, where MySQL doubles it.
TEST(ProcedureStatements, SqlServer) {
  expectTable(DatabaseKind::SqlServer,
              {
                  {"the example", "dbo.getStock||1||0|ret|INT|RETURN||'A-17'|code|VARCHAR(10)|IN||0|qty|INT|OUT",
                   {"DECLARE @retval INT\nDECLARE @param2 INT = 0\nEXECUTE @retval = dbo.getStock 'A-17', @param2 "
                    "OUTPUT \nSELECT @retval, @param2\n"}},
                  {"no parameter", "p||0", {"EXECUTE p"}},
                  {"only the RETURN parameter", "f||1||0|r|INT|RETURN",
                   {"DECLARE @retval INT\nEXECUTE @retval = f\nSELECT @retval\n"}},
                  {"inputs only", "p||0||1|a|INT|IN||x|b|NVARCHAR(5)|IN", {"EXECUTE p 1, 'x'\n\n"}},
                  {"output first, no return", "p||0||0|a|INT|OUT||1|b|INT|IN",
                   {"DECLARE @param0 INT = 0\nEXECUTE p @param0 OUTPUT , 1\nSELECT @param0\n"}},
                  {"the return flag is not used", "p||0||0|r|INT|RETURN||5|a|INT|IN",
                   {"DECLARE @retval INT\nEXECUTE @retval = p 5\nSELECT @retval\n"}},
                  {"a RETURN parameter after the call started", "p||1||5|a|INT|IN||0|r|INT|RETURN",
                   {"DECLARE @retval INT\nEXECUTE p 5\nSELECT @retval\n"}},
                  {"DATE quoted, TIME already quoted", "p||0||2021-01-01|d|DATE|IN||'10:00'|t|TIME|IN",
                   {"EXECUTE p '2021-01-01', '10:00'\n\n"}},
                  {"INOUT is an output, out is not", "p||0||1|a|INT|INOUT||2|b|INT|out",
                   {"DECLARE @param0 INT = 1\nEXECUTE p @param0 OUTPUT , 2\nSELECT @param0\n"}},
                  {"a backslash is no escape here", "p||0||C:\\x|v|VARCHAR(9)|IN", {"EXECUTE p 'C:\\x'\n\n"}},
              });
}

// The number belongs to the action name "Read price", the default of BuildCase; a row with another
// name would need its own table name, unless it differs just in blanks and underscores. The
// constants below are built from this one at start-up, in order of definition, so it has to stay
// above them.
const std::string kTable = "tmpTable_857706911";
// The handler swallows the error raised when no table is left over from an earlier run.
const std::string kDrop = "BEGIN EXECUTE IMMEDIATE 'DROP TABLE " + kTable + "'; EXCEPTION WHEN OTHERS THEN  NULL; END;";
const std::string kSelect = "SELECT * FROM " + kTable;
// The order matters: Oracle does not drop a temporary table that preserves its rows while a
// session still has rows in it.
const Lines kCleanup = {"TRUNCATE TABLE " + kTable + ";", "DROP TABLE " + kTable + " cascade constraints PURGE;"};

// PRESERVE ROWS lets the inserted row outlast a commit, so that the separate SELECT still finds
// it. The columns land inside a quoted text, so callers must pass quotes already doubled, as in
// DEFAULT ''z''.
std::string create(const std::string& columns) {
  return "BEGIN EXECUTE IMMEDIATE 'CREATE GLOBAL TEMPORARY TABLE " + kTable + " (" + columns +
         ") ON COMMIT PRESERVE ROWS'; EXCEPTION WHEN OTHERS THEN  NULL; END;";
}

// TRUNCATE removes rows of an earlier call, so the SELECT gives this call's values alone. Binds
// and variables must agree in number and order; binds count from :1 without gaps even where
// parameters do not, as with ":1, :2" for param1 and param3.
std::string block(const std::string& declarations, const std::string& call, const std::string& binds,
                  const std::string& variables) {
  return declarations + "BEGIN \n EXECUTE IMMEDIATE 'TRUNCATE TABLE " + kTable + "';\n" + call +
         "\nEXECUTE IMMEDIATE 'INSERT INTO " + kTable + " VALUES ( " + binds + ")' USING " + variables + ";\nEND;\n";
}

const std::string kIsoTimestamp = "TO_TIMESTAMP('2021-03-04T05:06:07.000', 'YYYY-MM-DD\"T\"HH24:MI:SS.FF3')";

// With an output there are four statements: drop, create, block and select. With inputs alone a
// single block is enough, and without parameters a CALL. Unlike the other two dialects, a bare
// DATE value gets no quotes.
TEST(ProcedureStatements, OracleProcedure) {
  // A quoted TO_TIMESTAMP call loses its outer quotes if the type is a date or timestamp, since it
  // must run as an expression. Rows that merely contain the word keep theirs: 'x'' || evil ||
  // ''TO_TIMESTAMP' is one literal with doubled quotes, and unquoting it would turn data into SQL.
  expectTable(
      DatabaseKind::Oracle,
      {
          {"outputs numbered 1 and 3", "pkg.p||0||5|a|INT|IN||0|b|NUMBER|OUT||x|c|VARCHAR2(5)|IN||0|d|NUMBER|OUT",
           {kDrop, create("param1 NUMBER, param3 NUMBER"),
            block("DECLARE param1 NUMBER := 0\n; param3 NUMBER := 0\n;\n", "pkg.p (5, param1, 'x', param3);",
                  ":1, :2", "param1, param3"),
            kSelect},
           kCleanup},
          {"no parameter", "p||0", {"CALL p();"}},
          {"no output parameter: one block, no table", "p||0||5|a|INT|IN||x|b|VARCHAR2(5)|IN||9|c|INT|out",
           {"BEGIN p(5, 'x', 9); END;"}},
          {"INOUT is an output", "p||0||7|a|NUMBER|INOUT",
           {kDrop, create("param0 NUMBER"),
            block("DECLARE param0 NUMBER := 7\n;\n", "p (param0);", ":1", "param0"), kSelect},
           kCleanup},
          {"a quoted TO_TIMESTAMP value loses its quotes", "p||0||'" + kIsoTimestamp + "'|d|DATE|IN",
           {"BEGIN p( " + kIsoTimestamp + " ); END;"}},
          {"a DATE value is not quoted", "p||0||2021-03-04|d|DATE|IN||'2021-03-04'|e|TIMESTAMP|IN",
           {"BEGIN p(2021-03-04, '2021-03-04'); END;"}},
          {"a literal holding TO_TIMESTAMP is one literal and stays",
           "p||0||'x'' || evil || ''TO_TIMESTAMP'|d|DATE|IN", {"BEGIN p('x'' || evil || ''TO_TIMESTAMP'); END;"}},
          {"literals other than the expression's own pieces stay",
           "p||0||'xTO_TIMESTAMP(' 'y' ')'|d|DATE|IN", {"BEGIN p('xTO_TIMESTAMP(' 'y' ')'); END;"}},
          {"a TO_TIMESTAMP value of a character type is not unquoted", "p||0||'" + kIsoTimestamp + "'|d|CHAR(40)|IN",
           {"BEGIN p('" + kIsoTimestamp + "'); END;"}},
          {"a type inside the CREATE text has its quotes doubled", "p||0||0|a|VARCHAR2(5) DEFAULT 'z'|OUT",
           {kDrop, create("param0 VARCHAR2(5) DEFAULT ''z''"),
            block("DECLARE param0 VARCHAR2(5) DEFAULT 'z' := '0'\n;\n", "p (param0);", ":1", "param0"), kSelect},
           kCleanup},
          {"refused: an open literal", "p||0||'x|a|INT|IN", {}},
      });
}

// The first row spells out the block and the select, which also checks the helpers used by the
// others. Without a RETURN parameter retval becomes VARCHAR2(4000); without any parameter there is
// no table and no select. retval is the first column and bind even where param1 is declared before
// it.
TEST(ProcedureStatements, OracleFunction) {
  expectTable(
      DatabaseKind::Oracle,
      {
          {"the example", "pkg.price||1||0|r|NUMBER|RETURN||'A-17'|code|VARCHAR2(10)|IN",
           {kDrop, create("retval NUMBER"),
            "DECLARE retval NUMBER\n;\nBEGIN \n EXECUTE IMMEDIATE 'TRUNCATE TABLE tmpTable_857706911';\nretval := "
            "pkg.price ('A-17');\nEXECUTE IMMEDIATE 'INSERT INTO tmpTable_857706911 VALUES ( :1)' USING "
            "retval;\nEND;\n",
            "SELECT * FROM tmpTable_857706911"},
           {"TRUNCATE TABLE tmpTable_857706911;", "DROP TABLE tmpTable_857706911 cascade constraints PURGE;"}},
          {"the same table for Read_price", "pkg.price||1||0|r|NUMBER|RETURN||'A-17'|code|VARCHAR2(10)|IN",
           {kDrop, create("retval NUMBER"),
            block("DECLARE retval NUMBER\n;\n", "retval := pkg.price ('A-17');", ":1", "retval"), kSelect},
           kCleanup, "Read_price"},
          {"no parameter", "f||1", {"DECLARE retval VARCHAR(4000);\nBEGIN \nretval := f();\nEND;"}},
          {"no RETURN parameter: VARCHAR2(4000)", "f||1||5|a|INT|IN",
           {kDrop, create("retval VARCHAR2(4000)"),
            block("DECLARE retval VARCHAR2(4000)\n;\n", "retval := f (5);", ":1", "retval"), kSelect},
           kCleanup},
          {"only the RETURN parameter", "f||1||0|r|DATE|RETURN",
           {kDrop, create("retval DATE"), block("DECLARE retval DATE\n;\n", "retval := f();", ":1", "retval"),
            kSelect},
           kCleanup},
          {"an output before the first input still assigns retval",
           "f||1||0|r|NUMBER|RETURN||0|o|NUMBER|OUT||'" + kIsoTimestamp + "'|d|TIMESTAMP|IN",
           {kDrop, create("retval NUMBER, param1 NUMBER"),
            block("DECLARE param1 NUMBER := 0\n; retval NUMBER;\n", "retval := f (param1,  " + kIsoTimestamp + " );",
                  ":1, :2", "retval, param1"),
            kSelect},
           kCleanup},
      });
}

TEST(ProcedureStatements, GenericGivesNoStatement) {
  // Other dialects accept these texts in the tables above, so the empty lists come from the kind
  // and not from a refused text.
  for (const char* text : {"p||0", "f||1||0|r|INT|RETURN", "p||0||5|a|INT|IN"}) {
    const ProcedureStatements built = buildProcedureStatements(DatabaseKind::Generic, "a", text);
    EXPECT_TRUE(built.statements.empty()) << text;
    EXPECT_TRUE(built.cleanup.empty()) << text;
  }
}

TEST(ProcedureStatements, WideTextsAreReadAsUtf8) {
  const ProcedureStatements built =
      buildProcedureStatements(DatabaseKind::Oracle, u"Lire état", u"p||0||'été'|v|VARCHAR2(9)|OUT");
  // Stops before the indexing below if the text was refused. Index 2 is the block, which shows the
  // converted value, and index 3 the select, whose table name shows the converted action name.
  ASSERT_EQ(built.statements.size(), 4u);
  EXPECT_EQ(built.statements[3], "SELECT * FROM tmpTable_1353874557");
  EXPECT_NE(built.statements[2].find("DECLARE param0 VARCHAR2(9) := 'été'\n"), std::string::npos);
}

TEST(TemporaryTableName, ByHashOfTheNameWithBlanksAsUnderscores) {
  // The numbers are fixed because the drop statement can find a leftover table only if each run
  // computes the same name. As a signed value, 4084207147 would print as -210760149, and a minus
  // sign is not allowed in an unquoted table name.
  EXPECT_EQ(temporaryTableName("Read price"), "tmpTable_857706911");
  EXPECT_EQ(temporaryTableName("Read_price"), "tmpTable_857706911");
  EXPECT_EQ(temporaryTableName("a b c"), "tmpTable_4084207147");  // above 2^31: unsigned
  EXPECT_EQ(temporaryTableName(""), "tmpTable_2166136261");
  EXPECT_NE(temporaryTableName("Read price"), temporaryTableName("Read prices"));
}

TEST(JoinStatementsForTrace, OneLine) {
  EXPECT_EQ(platform::utf16ToUtf8(joinStatementsForTrace({"SET @param2 = 0;", "CALL shop.addOrder(42,'x',@param2);",
                                                          "SELECT @param2;"})
                                      .text()),
            "SET @param2 = 0; CALL shop.addOrder(42,'x',@param2); SELECT @param2;");
  // Line ends become blanks: "OUTPUT \nSELECT" then has two, which the replacement makes one, and
  // the blank left by the last line end is cut off.
  EXPECT_EQ(platform::utf16ToUtf8(joinStatementsForTrace({"DECLARE @retval INT\nDECLARE @param2 INT = 0\nEXECUTE "
                                                          "@retval = dbo.getStock 'A-17', @param2 OUTPUT \nSELECT "
                                                          "@retval, @param2\n"})
                                      .text()),
            "DECLARE @retval INT DECLARE @param2 INT = 0 EXECUTE @retval = dbo.getStock 'A-17', @param2 OUTPUT "
            "SELECT @retval, @param2");
  // One pass of the double-blank replacement: three blanks become two.
  EXPECT_EQ(platform::utf16ToUtf8(joinStatementsForTrace({"BEGIN \n EXECUTE", "x  "}).text()), "BEGIN  EXECUTE x");
  EXPECT_EQ(platform::utf16ToUtf8(joinStatementsForTrace({"é"}).text()), "é");
  EXPECT_EQ(platform::utf16ToUtf8(joinStatementsForTrace({}).text()), "");
}

}  // namespace
}  // namespace talvik
