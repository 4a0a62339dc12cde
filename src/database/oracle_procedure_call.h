// database/oracle_procedure_call.h - procedure and function calls on Oracle.
//
// Oracle gives no result set for output parameters or a return value, so
// the values go through a global temporary table of the action's own
// (temporaryTableName): the statement list drops the table if it is there,
// creates it (both swallowing Oracle's errors), runs one PL/SQL block that
// empties the table, calls the procedure and inserts the output values with
// bind variables, and selects the row.  The cleanup list empties and drops
// the table after the row was read.
//
// Values: a type with CHAR or TEXT quotes its value by the quoting rule; a
// type with DATE or TIME passes its value unquoted, and a value that is a
// TO_TIMESTAMP expression written inside quotes, 'TO_TIMESTAMP('...', '...')',
// loses the two enclosing quotes - only when every part of it that those
// quotes made a literal is the fixed text "TO_TIMESTAMP(", ", " or ")", so
// that no item value inside a literal is ever turned into SQL code.  A type
// written inside the CREATE text (itself a literal of EXECUTE IMMEDIATE)
// has its single quotes doubled for the same reason.
#ifndef TALVIK_DATABASE_ORACLE_PROCEDURE_CALL_H_
#define TALVIK_DATABASE_ORACLE_PROCEDURE_CALL_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "database/procedure_call.h"

namespace talvik {

// "tmpTable_" + the 32-bit FNV-1a hash, in unsigned decimal, of the action
// name's UTF-8 bytes with every blank made "_".  The same for every run of
// one action ("Read price" and "Read_price" share tmpTable_857706911).
std::string temporaryTableName(std::string_view actionName);
uint32_t temporaryTableHash(std::string_view actionName);

// The value of a parameter as the Oracle builders write it (see above).
std::string oracleArgument(const ProcedureParameter& parameter);

// A procedure (return flag "0").  With output parameters: the four
// statements and the two cleanup statements above.  With parameters but no
// output parameter: the single statement "BEGIN name(args); END;", no
// cleanup.  Without parameters: "CALL name();", no cleanup.
ProcedureStatements buildOracleProcedureCall(std::string_view actionName, const ProcedureCall& call);
// A function (any other return flag): the return value is "retval", of the
// RETURN parameter's type, or VARCHAR2(4000) when the text names none; the
// call is "retval := name (args);" whatever the first argument is.  Without
// parameters: the single block
// "DECLARE retval VARCHAR(4000);\nBEGIN \nretval := name();\nEND;".
ProcedureStatements buildOracleFunctionCall(std::string_view actionName, const ProcedureCall& call);

}  // namespace talvik

#endif  // TALVIK_DATABASE_ORACLE_PROCEDURE_CALL_H_
