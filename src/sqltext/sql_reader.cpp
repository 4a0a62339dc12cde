// sqltext/sql_reader.cpp - one reading of an SQL text, for UTF-8 and UTF-16.
#include "sqltext/sql_reader.h"

#include <type_traits>

namespace talvik {

namespace {

// A code unit as a number: unsigned, so that a UTF-8 byte past ASCII is
// above every ASCII character, as its UTF-16 unit is.
template <typename Char>
uint32_t unitOf(Char c) {
  return static_cast<std::make_unsigned_t<Char>>(c);
}

// The markers that open and close a placeholder, as code units.
template <typename Char>
constexpr Char kOpenMark[] = {'#', '%', '-'};
template <typename Char>
constexpr Char kCloseMark[] = {'-', '%', '#'};

template <typename Char>
std::basic_string_view<Char> openMark() {
  return {kOpenMark<Char>, 3};
}
template <typename Char>
std::basic_string_view<Char> closeMark() {
  return {kCloseMark<Char>, 3};
}

template <typename Char>
bool isAsciiLetter(Char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A character that continues a name, so that a quote after it is no prefix
// form (ELSE'x' is ELSE and a literal).  Characters past ASCII count as
// letters, as the servers that allow them in names read them.
template <typename Char>
bool isNameCharacter(Char c) {
  return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_' || unitOf(c) >= 0x80;
}

template <typename Char>
bool nameCharacterBefore(std::basic_string_view<Char> s, size_t at) {
  return at > 0 && isNameCharacter(s[at - 1]);
}

// The quote at s[at] opens a literal of a prefix form: E'...' or q'...',
// nq'...' (any case), the prefix not continuing a name.
template <typename Char>
UnreadForm prefixFormAt(std::basic_string_view<Char> s, size_t at) {
  if (at == 0) return UnreadForm::kNone;
  const Char p = s[at - 1];
  if (p == 'E' || p == 'e') {
    return nameCharacterBefore(s, at - 1) ? UnreadForm::kNone : UnreadForm::kEscapeString;
  }
  if (p == 'q' || p == 'Q') {
    size_t start = at - 1;
    if (start > 0 && (s[start - 1] == 'n' || s[start - 1] == 'N')) --start;
    return nameCharacterBefore(s, start) ? UnreadForm::kNone : UnreadForm::kAlternativeQuote;
  }
  return UnreadForm::kNone;
}

// A dollar quote opens at s[at]: "$$" or "$tag$" with a tag of letters,
// digits and "_" that does not begin with a digit, the "$" not continuing
// a name (PostgreSQL names may hold "$": a$b$ is one name).
template <typename Char>
bool dollarQuoteAt(std::basic_string_view<Char> s, size_t at) {
  if (at > 0 && (isNameCharacter(s[at - 1]) || s[at - 1] == '$')) return false;
  size_t i = at + 1;
  if (i < s.size() && s[i] == '$') return true;
  if (i >= s.size() || (s[i] >= '0' && s[i] <= '9') || !isNameCharacter(s[i])) return false;
  while (i < s.size() && isNameCharacter(s[i])) ++i;
  return i < s.size() && s[i] == '$';
}

}  // namespace

SqlDialect SqlDialect::of(DatabaseKind kind) {
  SqlDialect d;
  switch (kind) {
    case DatabaseKind::MySql:
      d.backslashEscapes = true;
      d.mySqlComments = true;
      d.executableComments = true;
      break;
    case DatabaseKind::SqlServer:
      d.bracketNames = true;
      break;
    case DatabaseKind::Oracle:
      break;
    case DatabaseKind::Generic:
    default:
      d.executableComments = true;
      d.backslashQuoteUnread = true;
      break;
  }
  return d;
}

template <typename Char>
SqlReader<Char>::SqlReader(View text, const SqlDialect& dialect, View placeholder)
    : text_(text), placeholder_(placeholder), dialect_(dialect) {}

template <typename Char>
bool SqlReader<Char>::next(SqlPiece& piece) {
  if (at_ >= text_.size()) return false;
  piece = SqlPiece();
  piece.at = at_;
  if (!placeholder_.empty() && text_.compare(at_, placeholder_.size(), placeholder_) == 0) {
    piece.placeholder = true;
    backslashes_ = 0;
    const SqlRegion region = state_ == State::kCode     ? SqlRegion::kCode
                             : state_ == State::kSingle ? SqlRegion::kLiteral
                                                        : SqlRegion::kOther;
    take(piece, placeholder_.size(), region);
    return true;
  }
  switch (state_) {
    case State::kCode:
      readCode(piece);
      break;
    case State::kSingle:
    case State::kDouble:
      readQuoted(piece);
      break;
    case State::kBackquote:
      readName(piece, '`');
      break;
    case State::kBracket:
      readName(piece, ']');
      break;
    case State::kLineComment:
      readLineComment(piece);
      break;
    case State::kBlockComment:
      readBlockComment(piece);
      break;
  }
  return true;
}

template <typename Char>
void SqlReader<Char>::take(SqlPiece& piece, size_t count, SqlRegion region) {
  const size_t left = text_.size() - at_;
  piece.length = count < left ? count : left;
  piece.region = region;
  at_ += piece.length;
}

template <typename Char>
void SqlReader<Char>::readCode(SqlPiece& piece) {
  const View s = text_;
  const size_t i = at_;
  const size_t n = s.size();
  const Char c = s[i];
  const Char next = i + 1 < n ? s[i + 1] : Char();
  if (s.compare(i, 3, openMark<Char>()) == 0) {
    // Another placeholder in code is one token: it will be written as a
    // quoted value (or a number), or stay and make the execution refuse the
    // statement, so a quote in its name means nothing.  No value's text
    // stands in code, so the token is the configuration's own.  A text that
    // runs into the placeholder sought is no other placeholder: it is read
    // character by character, so that nothing before the placeholder goes
    // unread.
    const size_t end = s.find(closeMark<Char>(), i + 3);
    const size_t inner = placeholder_.empty() ? View::npos : s.find(placeholder_, i + 1);
    if (end != View::npos && (inner == View::npos || inner >= end + 3)) {
      take(piece, end + 3 - i, SqlRegion::kOther);
      return;
    }
  }
  if (c == '\'') {
    piece.unread = prefixFormAt(s, i);
    state_ = State::kSingle;
    backslashes_ = 0;
    take(piece, 1, SqlRegion::kLiteral);
  } else if (c == '"') {
    state_ = State::kDouble;
    backslashes_ = 0;
    take(piece, 1, SqlRegion::kOther);
  } else if (c == '`') {
    state_ = State::kBackquote;
    take(piece, 1, SqlRegion::kOther);
  } else if (c == '[' && dialect_.bracketNames) {
    state_ = State::kBracket;
    take(piece, 1, SqlRegion::kOther);
  } else if (c == '$' && dollarQuoteAt(s, i)) {
    piece.unread = UnreadForm::kDollarQuote;
    take(piece, 1, SqlRegion::kCode);
  } else if (c == '-' && next == '-' && (!dialect_.mySqlComments || (i + 2 < n && unitOf(s[i + 2]) <= ' '))) {
    // The second "-" is read in the comment, as any character of it.
    state_ = State::kLineComment;
    take(piece, 1, SqlRegion::kOther);
  } else if (c == '#' && dialect_.mySqlComments) {
    state_ = State::kLineComment;
    take(piece, 1, SqlRegion::kOther);
  } else if (c == '/' && next == '*') {
    if (dialect_.executableComments && i + 2 < n &&
        (s[i + 2] == '!' || (s[i + 2] == 'M' && i + 3 < n && s[i + 3] == '!'))) {
      piece.unread = UnreadForm::kExecutableComment;
    }
    state_ = State::kBlockComment;
    take(piece, 2, SqlRegion::kOther);
  } else {
    take(piece, 1, SqlRegion::kCode);
  }
}

template <typename Char>
void SqlReader<Char>::readQuoted(SqlPiece& piece) {
  const View s = text_;
  const size_t i = at_;
  const Char c = s[i];
  const Char next = i + 1 < s.size() ? s[i + 1] : Char();
  const bool single = state_ == State::kSingle;
  const Char quote = single ? '\'' : '"';
  const SqlRegion region = single ? SqlRegion::kLiteral : SqlRegion::kOther;
  if (single && s.compare(i, 3, openMark<Char>()) == 0) {
    // Inside a literal a placeholder is read character by character: it
    // may be the text of a value written before, whose quotes are escaped.
    // A placeholder whose name holds a quote would end the literal in this
    // reading, and not once it is replaced.
    const size_t end = s.find(closeMark<Char>(), i + 3);
    if (end != View::npos && s.substr(i, end - i).find(Char('\'')) != View::npos) {
      piece.unread = UnreadForm::kQuoteInPlaceholder;
    }
  }
  if (dialect_.backslashEscapes && c == '\\') {
    backslashes_ = 0;
    take(piece, 2, region);  // the backslash and the character it escapes
  } else if (c == quote) {
    // A server that takes backslash escapes reads this quote as part of the
    // text; one that does not ends the text here.
    if (dialect_.backslashQuoteUnread && backslashes_ % 2 == 1) piece.unread = UnreadForm::kBackslashQuote;
    backslashes_ = 0;
    if (next == quote) {
      take(piece, 2, region);  // a doubled quote stays inside
    } else {
      state_ = State::kCode;
      take(piece, 1, region);
    }
  } else {
    backslashes_ = c == '\\' ? backslashes_ + 1 : 0;
    take(piece, 1, region);
  }
}

template <typename Char>
void SqlReader<Char>::readName(SqlPiece& piece, char close) {
  // A backquoted name ends at "`" and a bracketed one at "]"; doubled, the
  // character stays inside.
  const View s = text_;
  const size_t i = at_;
  if (s[i] == close) {
    if (i + 1 < s.size() && s[i + 1] == close) {
      take(piece, 2, SqlRegion::kOther);
      return;
    }
    state_ = State::kCode;
  }
  take(piece, 1, SqlRegion::kOther);
}

template <typename Char>
void SqlReader<Char>::readLineComment(SqlPiece& piece) {
  const Char c = text_[at_];
  if (c == '\n' || c == '\r') {
    state_ = State::kCode;
    take(piece, 1, SqlRegion::kCode);
  } else {
    take(piece, 1, SqlRegion::kOther);
  }
}

template <typename Char>
void SqlReader<Char>::readBlockComment(SqlPiece& piece) {
  const View s = text_;
  const size_t i = at_;
  const Char next = i + 1 < s.size() ? s[i + 1] : Char();
  if (s[i] == '*' && next == '/') {
    state_ = State::kCode;
    take(piece, 2, SqlRegion::kOther);
  } else {
    // "/*" inside is read on as the comment's text: the first "*/" ends it
    // here ("/*/" too), whatever a server that nests comments makes of it.
    if (s[i] == '/' && next == '*') piece.unread = UnreadForm::kNestedComment;
    take(piece, 1, SqlRegion::kOther);
  }
}

template class SqlReader<char>;
template class SqlReader<char16_t>;

const char16_t* unreadFormText(UnreadForm form) {
  switch (form) {
    case UnreadForm::kNone:
      return u"";
    case UnreadForm::kEscapeString:
      return u"an E'...' string, whose backslash escapes are not read here";
    case UnreadForm::kDollarQuote:
      return u"a dollar-quoted string";
    case UnreadForm::kAlternativeQuote:
      return u"a q'...' literal";
    case UnreadForm::kBackslashQuote:
      return u"a backslash before a quote inside a literal, an escape on some servers only";
    case UnreadForm::kBrackets:
      return u"square brackets that place it differently when they quote names and when not";
    case UnreadForm::kNestedComment:
      return u"a comment opened inside a block comment, nested on some servers only";
    case UnreadForm::kExecutableComment:
      return u"an executable comment, whose text is SQL code";
    case UnreadForm::kQuoteInPlaceholder:
      return u"a placeholder with a quote in its name inside a literal";
  }
  return u"";
}

}  // namespace talvik
