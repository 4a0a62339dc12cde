// sqltext/sql_literal.h - a value's text as the characters of a
// single-quoted SQL literal, for UTF-16 statements and 8-bit procedure texts
// alike.
#ifndef TALVIK_SQLTEXT_SQL_LITERAL_H_
#define TALVIK_SQLTEXT_SQL_LITERAL_H_

#include <string>
#include <string_view>

#include "sqltext/database_kind.h"

namespace talvik {

// The value's text as it stands inside a single-quoted literal: every
// single quote doubled and, on the MySql kind, whose string literals also
// take backslash escapes, every backslash doubled, so that no character of
// the value can end the literal (as sqltext/sql_reader.h reads it).  The
// quotes around it are the caller's.
std::string escapedForLiteral(std::string_view text, DatabaseKind kind);
std::u16string escapedForLiteral(std::u16string_view text, DatabaseKind kind);

}  // namespace talvik

#endif  // TALVIK_SQLTEXT_SQL_LITERAL_H_
