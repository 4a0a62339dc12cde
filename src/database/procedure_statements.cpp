// database/procedure_statements.cpp - the MySQL and SQL Server procedure
// calls, the choice of builder, and the one-line trace form.
#include "database/procedure_statements.h"

#include "database/oracle_procedure_call.h"
#include "platform/utf.h"

namespace talvik {

ProcedureStatements buildProcedureStatements(DatabaseKind kind, std::string_view actionName,
                                             std::string_view text) {
  // Generic is turned away before parsing, so the text is never scanned for a kind that has no
  // builder.
  if (kind == DatabaseKind::Generic) return {};
  const std::optional<ProcedureCall> call = parseProcedureText(text, kind);
  if (!call) return {};
  switch (kind) {
    case DatabaseKind::MySql:
      return call->hasReturnValue ? buildMySqlFunctionCall(*call) : buildMySqlProcedureCall(*call);
    case DatabaseKind::SqlServer:
      return buildSqlServerCall(*call);
    case DatabaseKind::Oracle:
      return call->hasReturnValue ? buildOracleFunctionCall(actionName, *call)
                                  : buildOracleProcedureCall(actionName, *call);
    default:
      return {};
  }
}

ProcedureStatements buildProcedureStatements(DatabaseKind kind, const char16_t* actionName,
                                             const char16_t* text) {
  // The converted texts are temporaries that last until the inner call returns; the result holds
  // strings of its own and does not point into them.
  return buildProcedureStatements(kind, platform::utf16ToUtf8(actionName), platform::utf16ToUtf8(text));
}

// One pass over the parameters writes the SET statements straight to the list and grows the CALL
// and SELECT texts beside them. For procedure p with "5|a|INT|IN" and "x|b|VARCHAR(10)|OUT" the
// list is SET @param1 = 'x'; then CALL p(5,@param1); then a SELECT of @param1 cast to CHAR.
ProcedureStatements buildMySqlProcedureCall(const ProcedureCall& call) {
  ProcedureStatements out;
  if (call.parameters.empty()) {
    out.statements.push_back("CALL " + call.name + "();");
    return out;
  }
  std::string callText;
  std::string selectText;
  for (size_t number = 0; number < call.parameters.size(); ++number) {
    const ProcedureParameter& parameter = call.parameters[number];
    if (isOutputDirection(parameter.direction)) {
      // The number is the position among all parameters, not among the outputs, so a first output
      // at index 1 is @param1 and no @param0 exists.
      const std::string variable = atParameterVariable(number);
      std::string castType;
      if (typeHasDateOrTime(parameter.type)) castType = " " + parameter.type + " ";
      // Tested after the date test, so a character type wins.
      if (typeHasCharacters(parameter.type)) castType = " CHAR ";
      const std::string value = typeIsQuotable(parameter.type) ? quotedValue(parameter.value, DatabaseKind::MySql)
                                                               : parameter.value;
      // Added at once, while CALL is added only after the loop, so every variable has its starting
      // value before the procedure reads it, as an INOUT parameter needs.
      addStatement(out.statements, "SET " + variable + " = " + value + ";");
      // An empty callText means that no argument has been written yet: the first one brings the
      // opening "CALL name(", later ones only a comma. selectText grows the same way.
      callText += callText.empty() ? "CALL " + call.name + "(" + variable : "," + variable;
      const std::string selected = castType.empty() ? variable : "CAST(" + variable + " AS " + castType + ")";
      selectText += selectText.empty() ? "SELECT " + selected : "," + selected;
    } else {
      const std::string value = typeIsQuotable(parameter.type) ? quotedValue(parameter.value, DatabaseKind::MySql)
                                                               : parameter.value;
      callText += callText.empty() ? "CALL " + call.name + "(" + value : "," + value;
    }
  }
  // callText cannot be empty here, since the parameter list is not empty and both branches append
  // to it; only the closing bracket is left to add.
  addStatement(out.statements, callText + ");");
  // Without output parameters this is ";" alone, which is left out.
  addStatement(out.statements, selectText + ";");
  return out;
}

// The result travels through @retval, a MySQL user variable that belongs to the session, so the
// SET and the SELECT must run in this order on the same connection.
ProcedureStatements buildMySqlFunctionCall(const ProcedureCall& call) {
  ProcedureStatements out;
  std::string setText;
  std::string selectText;
  std::string castType;  // carries over from one RETURN parameter to the next
  for (const ProcedureParameter& parameter : call.parameters) {
    if (isReturnDirection(parameter.direction)) {
      if (typeHasCharacters(parameter.type)) castType = " CHAR ";
      // Tested after the character test, so a date or time type wins here, the reverse of the
      // order in buildMySqlProcedureCall.
      if (typeHasDateOrTime(parameter.type)) castType = " " + parameter.type + " ";
      selectText += castType.empty() ? "SELECT @retval;" : "SELECT CAST(@retval AS " + castType + ")";
    } else {
      // Every direction without "RETURN" lands here, so an OUT parameter of a function is passed
      // by its value and gets no variable.
      const std::string value = typeIsQuotable(parameter.type) ? quotedValue(parameter.value, DatabaseKind::MySql)
                                                               : parameter.value;
      setText += setText.empty() ? "SET @retval = " + call.name + "(" + value : "," + value;
    }
  }
  // A function without arguments (no parameter, or only the RETURN one).
  if (setText.empty()) setText = "SET @retval = " + call.name + "(";
  addStatement(out.statements, setText + ");");
  // Empty without a RETURN parameter, and then left out.
  addStatement(out.statements, selectText);
  return out;
}

// All lines go into one statement because a variable made by DECLARE lives only within its batch.
// For function f with a RETURN of INT, an input 5 and a VARCHAR(10) output with value x, the lines
// are DECLARE @retval INT, DECLARE @param2 VARCHAR(10) = 'x', EXECUTE @retval = f 5, @param2
// OUTPUT, and SELECT @retval, @param2.
ProcedureStatements buildSqlServerCall(const ProcedureCall& call) {
  ProcedureStatements out;
  if (call.parameters.empty()) {
    out.statements.push_back("EXECUTE " + call.name);
    return out;
  }
  // Only lines started after the RETURN parameter was seen assign @retval:
  // that parameter belongs first.
  bool returnDeclared = false;
  std::string declarations;
  std::string executeLine;
  std::string selectLine;
  for (size_t number = 0; number < call.parameters.size(); ++number) {
    const ProcedureParameter& parameter = call.parameters[number];
    const std::string value = typeIsQuotable(parameter.type) ? quotedValue(parameter.value, DatabaseKind::SqlServer)
                                                             : parameter.value;
    // Worked out for each parameter but used only by the one that starts executeLine, so what
    // counts is returnDeclared at the first argument.
    const std::string executeStart =
        returnDeclared ? "EXECUTE @retval = " + call.name + " " : "EXECUTE " + call.name + " ";
    // Tested before the output direction, so a direction that holds both words is taken as the
    // return value and adds no argument to the call.
    if (isReturnDirection(parameter.direction)) {
      returnDeclared = true;
      declarations += "DECLARE @retval " + parameter.type + "\n";
      selectLine += selectLine.empty() ? "SELECT @retval" : ", @retval";
    } else if (isOutputDirection(parameter.direction)) {
      const std::string variable = atParameterVariable(number);
      declarations += "DECLARE " + variable + " " + parameter.type + " = " + value + "\n";
      executeLine += executeLine.empty() ? executeStart + variable + " OUTPUT " : ", " + variable + " OUTPUT ";
      selectLine += selectLine.empty() ? (returnDeclared ? "SELECT @retval, " + variable : "SELECT " + variable)
                                       : ", " + variable;
    } else {
      executeLine += executeLine.empty() ? executeStart + value : ", " + value;
    }
  }
  // Only RETURN parameters: the call takes no argument.
  if (executeLine.empty()) executeLine = "EXECUTE @retval = " + call.name;
  // The declarations come first because the EXECUTE and SELECT lines use their variables. With
  // inputs only, selectLine is empty and the statement ends in an empty line.
  out.statements.push_back(declarations + executeLine + "\n" + selectLine + "\n");
  return out;
}

GWCmnString joinStatementsForTrace(const std::vector<std::string>& statements) {
  std::u16string joined;
  for (size_t i = 0; i < statements.size(); ++i) {
    if (i > 0) joined += u' ';
    joined += platform::utf8ToUtf16(statements[i]);
  }
  // Must come before the double blanks are reduced: a line ending in "OUTPUT " and its line feed
  // give two blanks, which the replacement below then makes one.
  for (char16_t& c : joined) {
    if (c == u'\n') c = u' ';
  }
  GWCmnString line(std::u16string_view{joined});
  // This also shortens blanks inside literals, so the line is for reading in a trace and may
  // differ from the SQL that was run.
  line.replace(u"  ", u" ");
  line.trimRight();
  return line;
}

}  // namespace talvik
