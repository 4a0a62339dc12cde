// prepare_text.h - the text the check prepares for an action's statement.
//
// The plug-in writes each placeholder's value into the statement as a
// literal of the database's dialect before it runs it.  Whether the server
// takes the statement does not depend on that value, so the check stands a
// parameter marker "?" in for a placeholder in SQL code, and a sample text
// for one inside a literal, a quoted name or a comment (where a marker
// would be read as a question mark).
#ifndef TALVIK_HOST_PREPARE_TEXT_H_
#define TALVIK_HOST_PREPARE_TEXT_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "placeholders.h"
#include "talvik/host_api.h"

namespace talvik::host {

struct PrepareText {
  std::string text;
  size_t markers = 0;  // parameter markers stood in
};

// backslashEscapes: a backslash escapes the next character inside a
// literal (MySQL's default), so "\'" does not end it.  sampleOf gives the
// sample text of a placeholder text.
PrepareText prepareTextOf(std::string_view statement, bool backslashEscapes,
                          const std::function<std::string(const std::string&)>& sampleOf);

// A text like the one the plug-in writes for a placeholder of these parts
// whose item has the type given (VT_EMPTY when it names none): a number, a
// date and time, a quality, a name.
std::string sampleTextOf(const PlaceholderParts& parts, VARTYPE itemType, const std::string& itemName);

// The statement's first word in capitals, after blanks, comments and
// opening parentheses; *parenthesised tells whether a "(" came before it.
std::string leadingKeywordOf(std::string_view statement, bool* parenthesised);

}  // namespace talvik::host

#endif  // TALVIK_HOST_PREPARE_TEXT_H_
