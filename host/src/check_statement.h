// check_statement.h - the text the check prepares for an action's
// statement, read with the plug-in's own SQL reader.
//
// The plug-in writes each placeholder's value into the statement as a
// literal of the server's dialect before it runs it, and only where every
// reading the server may apply puts the placeholder in the same place
// (sqltext/sql_placement.h).  Whether the server takes the statement does
// not depend on the value, so the check stands a parameter marker "?" in
// for a placeholder in SQL code, and a sample text for one inside a
// literal, a quoted name or a comment (where a marker would be read as a
// question mark).  A placeholder the readings disagree on gets no value
// from the plug-in, so its statement never runs: the check says so.
#ifndef TALVIK_HOST_CHECK_STATEMENT_H_
#define TALVIK_HOST_CHECK_STATEMENT_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "placeholders.h"
#include "sqltext/sql_session.h"
#include "talvik/host_api.h"

namespace talvik::host {

struct CheckStatement {
  std::string text;       // to prepare
  size_t markers = 0;     // parameter markers stood in
  std::string keyword;    // the first word of SQL code, in capitals
  bool parenthesised = false;  // a "(" came before that word
  std::string routine;    // for "CALL name(...)": the name as written, quotes removed
  bool severalStatements = false;  // a ";" in code has more code after it
  std::string problem;    // not empty: why the plug-in never runs the statement
};

// sampleOf gives the sample text of a placeholder text.
CheckStatement checkStatementOf(std::string_view statement, SqlServer server,
                                const std::function<std::string(const std::string&)>& sampleOf);

// A text like the one the plug-in writes for a placeholder of these parts
// whose item has the type given (VT_EMPTY when it names none): a number, a
// date and time, a quality, a name.
std::string sampleTextOf(const PlaceholderParts& parts, VARTYPE itemType, const std::string& itemName);

}  // namespace talvik::host

#endif  // TALVIK_HOST_CHECK_STATEMENT_H_
