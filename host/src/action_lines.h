// action_lines.h - the host's own reading of the lines it hands the
// plug-in: the fields of a DBR, INIT or SQL2 line, and what an action line
// asks for (its connection, kind, statement template, items and
// placeholders), read the way the plug-in's reader reads them.
//
// The check needs these to prepare each statement itself and to resolve
// its items and placeholders; the live view needs an action's kind field as
// the user wrote it.  Nothing here decides whether the plug-in takes a
// line: the plug-in's own trace lines say that.
#ifndef TALVIK_HOST_ACTION_LINES_H_
#define TALVIK_HOST_ACTION_LINES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talvik::host {

// The fields of a line after its keyword and TAB, split at every TAB; a TAB
// at the very end makes no field of its own, empty fields between TABs do
// count.  withoutQuotes drops every double quote first, as the reader does
// for DBR and INIT lines (an SQL2 line keeps its quotes).
std::vector<std::string> splitFields(std::string_view rest, bool withoutQuotes);

// One SQL2 line of an action text, as the plug-in reads its fields.
struct ActionLine {
  uint32_t line = 0;       // 1-based line number in its text
  std::string condition;   // field 0
  std::string connection;  // field 1
  std::string name;        // field 2
  std::string kindField;   // field 3 as written: "0", "1", "2" or anything else
  std::string statement;   // field 4 as the plug-in keeps its template
  std::vector<std::string> items;  // field 5, split at ","
  bool enabled = true;     // field 7 is "1", or the line has no field 7
};

// The SQL2 lines of an action text that have the three fields every action
// needs (condition, connection, action name; the last two not empty), in
// their order.  Lines the reader refuses for their shape are left out.
std::vector<ActionLine> actionLinesOf(const std::string& text);

// The plug-in's number for a kind field: "0" 0, "1" 1, "2" 3, anything else 4.
uint32_t actionKindOf(std::string_view kindField);

// The kind field the user wrote for a kind the plug-in reports, when the
// line itself is not at hand: 0 "0", 1 "1", 3 "2", and the number for any
// other kind.
std::string kindFieldOf(uint32_t kind);

// The statement template of a statement field: the text before a
// "##WHERE##" that does not stand at its start, with the exact line-break
// placeholders (#%-CRLF-%#, #%-CR-%#, #%-LF-%#, #%-TAB-%#) made characters.
std::string statementTemplateOf(std::string_view field);

// The item texts of an items field: split at ",", each piece with its
// leading blanks removed; pieces empty before that are left out, a piece of
// blanks only is kept as an empty text.
std::vector<std::string> itemTextsOf(std::string_view field);

// The distinct placeholders of a statement, in their first order, found by
// the plug-in's own finder (config/statement_scanner.h); unterminated is set
// when the statement keeps a marker that belongs to no placeholder (the
// plug-in then never runs it).
struct StatementPlaceholders {
  std::vector<std::string> texts;
  bool unterminated = false;
};
StatementPlaceholders placeholdersOf(std::string_view statement);

}  // namespace talvik::host

#endif  // TALVIK_HOST_ACTION_LINES_H_
