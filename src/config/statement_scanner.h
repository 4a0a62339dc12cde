// config/statement_scanner.h - where a placeholder stands in an SQL statement
// (in code, inside a single-quoted literal, or elsewhere), as the database
// behind the connection reads the statement, and whether that reading is
// certain.
//
// The scanner models single-quoted literals with doubled quotes, double
// quotes, backquotes, "--" and "/* */" comments, and per kind: MySQL's
// backslash escapes, "#" comments and "--" that is a comment only before
// white space; SQL Server's bracketed names.  Any other quoting form changes
// where a literal ends on the servers that know it, so a statement holding
// one is not certain and nothing should be placed into it by this reading:
//   - E'...' (backslash escapes), dollar quotes $$...$$ and $tag$...$tag$,
//     q'[...]' and nq'[...]', on every kind (no kind reads them as anything
//     a statement would hold, and the kind is only a guess from the driver);
//   - "/*" inside a block comment (nested on some servers), on every kind;
//   - an executable comment "/*!" or "/*M!" (its text is SQL code), on MySQL
//     and on the Generic kind;
//   - a placeholder with a quote in its name inside a literal (the quote
//     ends the literal now and is gone once the placeholder is replaced),
//     on every kind;
//   - on the Generic kind, whose server may be any: an odd run of
//     backslashes before a quote inside a single- or double-quoted text (an
//     escape on MySQL, where both are strings, and not on PostgreSQL or
//     SQLite), and brackets that place the placeholder differently when
//     read as quoted names (SQLite) and when not (PostgreSQL's ARRAY['a']).
#ifndef TALVIK_CONFIG_STATEMENT_SCANNER_H_
#define TALVIK_CONFIG_STATEMENT_SCANNER_H_

#include <cstddef>
#include <string_view>
#include <vector>

#include "sqltext/database_kind.h"

namespace talvik {

enum class PlaceholderSite {
  kCode,     // outside literals, names and comments
  kLiteral,  // inside a single-quoted literal
  kOther,    // inside a double-quoted, backquoted or bracketed text, or a comment
};

// A quoting form the scanner does not read; kNone when the reading is certain.
enum class UnreadForm {
  kNone,
  kEscapeString,
  kDollarQuote,
  kAlternativeQuote,
  kBackslashQuote,
  kBrackets,
  kNestedComment,
  kExecutableComment,
  kQuoteInPlaceholder,
};

struct PlaceholderOccurrence {
  size_t at;  // index of the placeholder's first character
  PlaceholderSite site;
};

struct StatementScan {
  // Every occurrence of the placeholder, left to right.  Incomplete when the
  // reading is not certain (the scan stops at the first unread form).
  std::vector<PlaceholderOccurrence> occurrences;
  UnreadForm unread = UnreadForm::kNone;
  bool certain() const { return unread == UnreadForm::kNone; }
};

// Reads the statement once for the placeholder (which may be empty: then
// only the certainty is of use).  Other placeholders ("#%-...-%#") in code
// are passed over whole: their texts are names of the configuration, and
// each is written by its own replacement.  Inside a literal such a text may
// also be a value written before, so it is read character by character,
// and one that holds a quote there makes the reading uncertain.
StatementScan scanStatement(std::u16string_view statement, std::u16string_view placeholder, DatabaseKind kind);

// The form as a trace names it, e.g. "a dollar-quoted string"; "" for kNone.
const char16_t* unreadFormText(UnreadForm form);

}  // namespace talvik

#endif  // TALVIK_CONFIG_STATEMENT_SCANNER_H_
