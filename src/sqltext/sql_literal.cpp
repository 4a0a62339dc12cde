// sqltext/sql_literal.cpp - escaping a value's text for a literal.
#include "sqltext/sql_literal.h"

namespace talvik {

namespace {

// One rule for both code unit types: the quote and the backslash are ASCII,
// and no unit of a character past ASCII is.
template <typename Char>
std::basic_string<Char> escaped(std::basic_string_view<Char> text, DatabaseKind kind) {
  std::basic_string<Char> out;
  out.reserve(text.size() + 2);
  for (Char c : text) {
    out.push_back(c);
    if (c == '\'' || (c == '\\' && kind == DatabaseKind::MySql)) out.push_back(c);
  }
  return out;
}

}  // namespace

std::string escapedForLiteral(std::string_view text, DatabaseKind kind) { return escaped(text, kind); }

std::u16string escapedForLiteral(std::u16string_view text, DatabaseKind kind) { return escaped(text, kind); }

}  // namespace talvik
