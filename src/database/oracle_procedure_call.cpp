// database/oracle_procedure_call.cpp - procedure and function calls on
// Oracle through a temporary table of the action's own.
#include "database/oracle_procedure_call.h"

#include <cctype>

#include "database/sql_text_scan.h"
#include "sqltext/sql_literal.h"

namespace talvik {

namespace {

constexpr uint32_t kFnvOffsetBasis = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;
constexpr const char* kDefaultReturnType = "VARCHAR2(4000)";
// Two blanks before NULL, as the blocks have always been written.
constexpr const char* kIgnoreErrors = "; EXCEPTION WHEN OTHERS THEN  NULL; END;";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string withoutWhiteSpace(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) out.push_back(c);
  }
  return out;
}

// Whether the value is a TO_TIMESTAMP expression written inside quotes,
// 'TO_TIMESTAMP('...', '...')', whose enclosing quotes may go.  Taking them
// away turns each literal of the value into code and each piece of code
// into a literal.  Item values stand only inside literals, so every literal
// must be one of the expression's own pieces "TO_TIMESTAMP(", "," and ")"
// (blanks aside): then no item text can become code.  The result must also
// end in code, or it would take in the SQL written after it.
bool isQuotedTimestampExpression(std::string_view value) {
  if (value.size() < 2 || value.front() != '\'' || value.back() != '\'' || !contains(value, "TO_TIMESTAMP")) {
    return false;
  }
  const SqlTextScan scan(value, DatabaseKind::Oracle);
  if (!scan.endsInCode()) return false;
  const std::vector<SqlTextScan::Range> literals = scan.literals(0, value.size());
  if (literals.size() < 2 || literals.front().first != 0 || literals.back().last != value.size()) return false;
  for (size_t i = 0; i < literals.size(); ++i) {
    const std::string piece =
        withoutWhiteSpace(value.substr(literals[i].first + 1, literals[i].last - literals[i].first - 2));
    const char* expected = i == 0 ? "TO_TIMESTAMP(" : i + 1 == literals.size() ? ")" : ",";
    if (piece != expected) return false;
  }
  const std::string_view inner = value.substr(1, value.size() - 2);
  return SqlTextScan(inner, DatabaseKind::Oracle).endsInCode();
}

// The texts of the PL/SQL call, built parameter by parameter.
struct CallParts {
  std::string declarations;
  std::string call;
  std::string create;
  std::string insert;
  std::string usingList;
  size_t bind = 1;
};

// A type as it stands inside the CREATE text, a literal of EXECUTE IMMEDIATE.
std::string typeInLiteral(std::string_view type) { return escapedForLiteral(type, DatabaseKind::Oracle); }

std::string createStart(const std::string& table) {
  return "BEGIN EXECUTE IMMEDIATE 'CREATE GLOBAL TEMPORARY TABLE " + table + " (";
}

std::string insertStart(const std::string& table) {
  return "EXECUTE IMMEDIATE 'INSERT INTO " + table + " VALUES ( :";
}

// An output parameter: declared with its value, passed by its variable, a
// column of the table, and bound into the insert.  callStart begins the
// call text when it is still empty.
void addOutputParameter(CallParts& parts, const std::string& table, const std::string& callStart,
                        size_t number, const ProcedureParameter& parameter) {
  const std::string variable = parameterVariable(number);
  const std::string value = oracleArgument(parameter);
  parts.declarations += parts.declarations.empty()
                            ? "DECLARE " + variable + " " + parameter.type + " := " + value + "\n"
                            : "; " + variable + " " + parameter.type + " := " + value + "\n";
  parts.call += parts.call.empty() ? callStart + variable : ", " + variable;
  const std::string column = variable + " " + typeInLiteral(parameter.type);
  parts.create += parts.create.empty() ? createStart(table) + column : ", " + column;
  parts.insert += parts.insert.empty() ? insertStart(table) + std::to_string(parts.bind)
                                       : ", :" + std::to_string(parts.bind);
  parts.usingList += parts.usingList.empty() ? " USING " + variable : ", " + variable;
  ++parts.bind;
}

// Closes the texts and forms both lists.
ProcedureStatements finish(CallParts& parts, const std::string& table) {
  parts.declarations += ";\n";
  parts.call += ");";
  parts.usingList += ";";
  parts.insert += ")'";
  const std::string block = parts.declarations + "BEGIN \n EXECUTE IMMEDIATE 'TRUNCATE TABLE " + table + "';\n" +
                            parts.call + "\n" + parts.insert + parts.usingList + "\nEND;\n";
  parts.create += std::string(") ON COMMIT PRESERVE ROWS'") + kIgnoreErrors;
  ProcedureStatements out;
  out.statements = {"BEGIN EXECUTE IMMEDIATE 'DROP TABLE " + table + "'" + kIgnoreErrors, parts.create, block,
                    "SELECT * FROM " + table};
  out.cleanup = {"TRUNCATE TABLE " + table + ";", "DROP TABLE " + table + " cascade constraints PURGE;"};
  return out;
}

}  // namespace

uint32_t temporaryTableHash(std::string_view actionName) {
  uint32_t hash = kFnvOffsetBasis;
  for (char c : actionName) {
    const unsigned char byte = c == ' ' ? '_' : static_cast<unsigned char>(c);
    hash ^= byte;
    hash *= kFnvPrime;
  }
  return hash;
}

std::string temporaryTableName(std::string_view actionName) {
  return "tmpTable_" + std::to_string(temporaryTableHash(actionName));
}

std::string oracleArgument(const ProcedureParameter& parameter) {
  std::string value = parameter.value;
  if (typeHasCharacters(parameter.type)) value = quotedValue(value, DatabaseKind::Oracle);
  if (typeHasDateOrTime(parameter.type) && isQuotedTimestampExpression(value)) {
    value.front() = ' ';
    value.back() = ' ';
  }
  return value;
}

ProcedureStatements buildOracleProcedureCall(std::string_view actionName, const ProcedureCall& call) {
  ProcedureStatements out;
  if (call.parameters.empty()) {
    out.statements.push_back("CALL " + call.name + "();");
    return out;
  }
  bool anyOutput = false;
  for (const ProcedureParameter& parameter : call.parameters) anyOutput = anyOutput || isOutputDirection(parameter.direction);
  if (!anyOutput) {
    // Nothing to read back: no table, just the call.
    std::string arguments;
    for (const ProcedureParameter& parameter : call.parameters) {
      arguments += (arguments.empty() ? "" : ", ") + oracleArgument(parameter);
    }
    out.statements.push_back("BEGIN " + call.name + "(" + arguments + "); END;");
    return out;
  }

  const std::string table = temporaryTableName(actionName);
  const std::string callStart = call.name + " (";
  CallParts parts;
  for (size_t number = 0; number < call.parameters.size(); ++number) {
    const ProcedureParameter& parameter = call.parameters[number];
    if (isOutputDirection(parameter.direction)) {
      addOutputParameter(parts, table, callStart, number, parameter);
    } else {
      const std::string value = oracleArgument(parameter);
      parts.call += parts.call.empty() ? callStart + value : ", " + value;
    }
  }
  return finish(parts, table);
}

ProcedureStatements buildOracleFunctionCall(std::string_view actionName, const ProcedureCall& call) {
  ProcedureStatements out;
  if (call.parameters.empty()) {
    out.statements.push_back("DECLARE retval VARCHAR(4000);\nBEGIN \nretval := " + call.name + "();\nEND;");
    return out;
  }

  const std::string table = temporaryTableName(actionName);
  const std::string callStart = "retval := " + call.name + " (";
  CallParts parts;
  std::string returnType = kDefaultReturnType;
  auto takeReturn = [&](const std::string& type) {
    returnType = type;
    parts.create = createStart(table) + "retval " + typeInLiteral(returnType);
    if (parts.insert.empty()) {
      parts.insert = insertStart(table) + "1";
      parts.bind = 2;
    }
    if (parts.usingList.empty()) parts.usingList = " USING retval";
  };
  bool returnNamed = false;
  for (const ProcedureParameter& parameter : call.parameters) returnNamed = returnNamed || isReturnDirection(parameter.direction);
  // A function whose text names no RETURN parameter still returns a value:
  // it is read as the default type, as if that parameter came first.
  if (!returnNamed) takeReturn(returnType);

  // The RETURN parameter belongs first: a later one replaces the table's
  // columns made so far.
  for (size_t number = 0; number < call.parameters.size(); ++number) {
    const ProcedureParameter& parameter = call.parameters[number];
    if (isReturnDirection(parameter.direction)) {
      takeReturn(parameter.type);
    } else if (isOutputDirection(parameter.direction)) {
      addOutputParameter(parts, table, callStart, number, parameter);
    } else {
      const std::string value = oracleArgument(parameter);
      parts.call += parts.call.empty() ? callStart + value : ", " + value;
    }
  }
  // Only the RETURN parameter: the function takes no argument.
  if (parts.call.empty()) parts.call = "retval := " + call.name + "(";
  parts.declarations += parts.declarations.empty() ? "DECLARE retval " + returnType + "\n" : "; retval " + returnType;
  return finish(parts, table);
}

}  // namespace talvik
