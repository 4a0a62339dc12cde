// config/statement_scanner.h - where a placeholder stands in an SQL statement
// (in code, inside a single-quoted literal, or elsewhere), as the database
// behind the connection reads the statement, and whether that reading is
// certain.
//
// The reading is sqltext/sql_reader.h's, whose header lists what it models
// and the quoting forms that make it uncertain; the placement stops at the
// first of them.  On the Generic kind the statement is read twice where it
// holds a "[", with brackets as quoted names (SQLite) and without
// (PostgreSQL's ARRAY['a']), and is certain only where both place the
// placeholder alike.
#ifndef TALVIK_CONFIG_STATEMENT_SCANNER_H_
#define TALVIK_CONFIG_STATEMENT_SCANNER_H_

#include <cstddef>
#include <string_view>
#include <vector>

#include "sqltext/database_kind.h"
#include "sqltext/sql_reader.h"

namespace talvik {

// Where a placeholder stands:
//   kCode     outside literals, names and comments
//   kLiteral  inside a single-quoted literal
//   kOther    inside a double-quoted, backquoted or bracketed text, or a comment
using PlaceholderSite = SqlRegion;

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

}  // namespace talvik

#endif  // TALVIK_CONFIG_STATEMENT_SCANNER_H_
