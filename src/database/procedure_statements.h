// database/procedure_statements.h - the statements that call a stored
// procedure or function in the dialect of the connection's database, and
// their one-line form for trace lines.
//
// A procedure action (kind 1) runs like this: build the lists from the
// action's statement (placeholders already replaced) and name; when the
// statement list is empty the action fails; otherwise executeAll the list on
// one Statement and read the last row of its result (the output values and
// the return value).  Then executeAll the cleanup list: after the row was
// read or not, and after a failed call too (there on a Statement of its
// own, so that the call's diagnostic stays as traced), but not after a lost
// link, where the next call's first statement drops the table anyway.
//
// MySQL (MySql): SET for each output parameter, CALL, and a SELECT of the
// output variables; functions: SET @retval = f(...) and SELECT @retval.
// SQL Server (SqlServer): one statement of DECLARE, EXECUTE and SELECT
// lines.  Oracle: see oracle_procedure_call.h.  Generic: no statement.
// No builder checks the SQL it writes: a wrong type or value shows up as a
// failure of executeAll with the driver's message.
#ifndef TALVIK_DATABASE_PROCEDURE_STATEMENTS_H_
#define TALVIK_DATABASE_PROCEDURE_STATEMENTS_H_

#include <string>
#include <string_view>
#include <vector>

#include "sqltext/database_kind.h"
#include "database/procedure_call.h"
#include "toolkit/gw_cmn_string.h"

namespace talvik {

// Parses the text and builds the lists by kind and return flag.  Both lists
// are empty when the text is refused (parseProcedureText) or the kind is
// Generic.  Statements that would be empty or only ";" are left out.
ProcedureStatements buildProcedureStatements(DatabaseKind kind, std::string_view actionName,
                                             std::string_view text);
// The same for the action's wide texts (converted to UTF-8; null is empty).
ProcedureStatements buildProcedureStatements(DatabaseKind kind, const char16_t* actionName,
                                             const char16_t* text);

// MySQL procedure (return flag "0"): "SET @paramN = value;" per output
// parameter, "CALL name(args);", "SELECT @paramN, ...;" (output variables
// whose type holds DATE/TIME or CHAR/TEXT cast back to that type or CHAR).
// Without parameters: "CALL name();".
ProcedureStatements buildMySqlProcedureCall(const ProcedureCall& call);
// MySQL function: "SET @retval = name(args);" and, for the RETURN
// parameter, "SELECT @retval;" or its cast.  Without arguments the set
// statement is "SET @retval = name();".
ProcedureStatements buildMySqlFunctionCall(const ProcedureCall& call);
// SQL Server, both kinds of call: one statement of LF-ended lines
// "DECLARE @retval TYPE" / "DECLARE @paramN TYPE = value" ...,
// "EXECUTE [@retval = ]name args, @paramN OUTPUT ...",
// "SELECT [@retval, ]@paramN ...".  Without parameters: "EXECUTE name".
ProcedureStatements buildSqlServerCall(const ProcedureCall& call);

// The statement list as one line: each statement widened, line feeds as
// blanks, joined by a blank, double blanks made single (one pass), trailing
// white space removed.
GWCmnString joinStatementsForTrace(const std::vector<std::string>& statements);

}  // namespace talvik

#endif  // TALVIK_DATABASE_PROCEDURE_STATEMENTS_H_
