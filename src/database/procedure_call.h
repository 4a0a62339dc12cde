// database/procedure_call.h - the procedure text of a procedure action, read
// into a call, and the rules about values, types and directions that every
// dialect's builder shares.
//
// Procedure text (8-bit, UTF-8), after its placeholders were replaced:
//
//   name || return flag || parameter || parameter ...
//
// Element 0 is the procedure or function name as written (a schema prefix
// may come with it); element 1 is the return flag, exactly "0" for no
// return value; every further element that is not empty is one parameter
// "value|name|type|direction", whose fields are taken from the right, so the
// value may itself hold "|".  Blanks next to the separators belong to the
// elements.
//
// The text is cut only where it is SQL code (see SqlTextScan): a "||" or
// "|" inside a single-quoted literal, a quoted name or a comment does not
// cut, so an item value, which the placement wrote as a literal, always
// stays one argument.
#ifndef TALVIK_DATABASE_PROCEDURE_CALL_H_
#define TALVIK_DATABASE_PROCEDURE_CALL_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sqltext/database_kind.h"

namespace talvik {

struct ProcedureParameter {
  std::string value;      // the argument as SQL text
  std::string name;       // not used by any dialect
  std::string type;       // the SQL type as the database declares it
  std::string direction;  // "RETURN", anything with "OUT", or an input
};

struct ProcedureCall {
  std::string name;
  bool hasReturnValue = false;
  // In call order.  A parameter's number (its output variable "@param" n or
  // "param" n) is its index here: empty elements take none.
  std::vector<ProcedureParameter> parameters;
};

// The statements that call a procedure, run in order by
// Statement::executeAll, and the cleanup statements run after them (only
// the Oracle dialect has any).
struct ProcedureStatements {
  std::vector<std::string> statements;
  std::vector<std::string> cleanup;
};

// Reads a procedure text, cut by the lexical rules of the kind's dialect.
// Refused (nullopt) when the text has fewer than two elements, when it ends
// inside a literal, a quoted name or a block comment, or when a parameter
// element has fewer than three "|".
std::optional<ProcedureCall> parseProcedureText(std::string_view text, DatabaseKind kind);

// The type tests work on an upper-cased (ASCII) copy of the type.
bool typeHasCharacters(std::string_view type);   // "CHAR" or "TEXT"
bool typeHasDateOrTime(std::string_view type);   // "DATE" or "TIME"
bool typeIsQuotable(std::string_view type);      // any of the four
// Direction tests, on the direction as written (case-sensitive).
bool isReturnDirection(std::string_view direction);  // holds "RETURN"
bool isOutputDirection(std::string_view direction);  // holds "OUT"

// The quoting rule: a value that is empty, or starts or ends with a single
// quote, is used as it is; any other value becomes a single-quoted literal
// of its characters (quotes, and on MySql backslashes, doubled), so that
// none of them can end the literal early.
std::string quotedValue(std::string_view value, DatabaseKind kind);

// "@param" + n (MySQL, SQL Server) and "param" + n (Oracle).
std::string atParameterVariable(size_t number);
std::string parameterVariable(size_t number);

// Adds a statement to a list unless it is empty or only ";", which no
// server would take as a statement.
void addStatement(std::vector<std::string>& list, std::string statement);

}  // namespace talvik

#endif  // TALVIK_DATABASE_PROCEDURE_CALL_H_
