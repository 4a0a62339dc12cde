// sqltext/sql_reader.cpp - one reading of an SQL text, for UTF-8 and UTF-16.
#include "sqltext/sql_reader.h"

#include <algorithm>
#include <type_traits>

namespace talvik {

namespace {

// A code unit as a number: unsigned, so that a UTF-8 byte past ASCII is
// above every ASCII character, as its UTF-16 unit is.
template <typename Char>
uint32_t unitOf(Char c) {
  return static_cast<std::make_unsigned_t<Char>>(c);
}

// What a neutral span reads as: no quote, no name character (it is below
// the units past ASCII), no white space and no control character that
// MySQL's "--" rule would take for one.
constexpr uint32_t kNeutralUnit = 0x7F;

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

}  // namespace

SqlDialect SqlDialect::of(DatabaseKind kind) {
  SqlDialect d;
  switch (kind) {
    case DatabaseKind::MySql:
      d.backslashEscapes = true;
      d.doubleQuotedStrings = true;
      d.backquoteNames = true;
      d.hashComments = true;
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
      break;
  }
  return d;
}

template <typename Char>
SqlReader<Char>::SqlReader(View text, const SqlDialect& dialect, bool insideLiteral)
    : text_(text), dialect_(dialect), state_(insideLiteral ? State::kSingle : State::kCode) {}

template <typename Char>
void SqlReader<Char>::setNeutralSpans(const std::vector<SqlSpan>* spans) {
  neutral_ = spans != nullptr && !spans->empty() ? spans : nullptr;
  nextNeutral_ = 0;
}

template <typename Char>
void SqlReader<Char>::setLiteralShortcuts(const std::vector<SqlSpan>* spans) {
  shortcuts_ = spans != nullptr && !spans->empty() ? spans : nullptr;
  nextShortcut_ = 0;
}

template <typename Char>
const SqlSpan* SqlReader<Char>::neutralAt(size_t i) const {
  if (neutral_ == nullptr) return nullptr;
  // The reading asks only a few units around where it is: from the span
  // before the first one that ends after at_.
  const std::vector<SqlSpan>& spans = *neutral_;
  for (size_t k = nextNeutral_ > 0 ? nextNeutral_ - 1 : 0; k < spans.size() && spans[k].at <= i; ++k) {
    if (i < spans[k].at + spans[k].length) return &spans[k];
  }
  return nullptr;
}

template <typename Char>
Char SqlReader<Char>::unitAt(size_t i) const {
  if (i >= text_.size()) return Char();
  if (neutral_ != nullptr && neutralAt(i) != nullptr) return static_cast<Char>(kNeutralUnit);
  return text_[i];
}

template <typename Char>
size_t SqlReader<Char>::widthAt(size_t i) const {
  if (i >= text_.size()) return 0;
  const SqlSpan* span = neutral_ != nullptr ? neutralAt(i) : nullptr;
  return span != nullptr ? span->at + span->length - i : 1;
}

template <typename Char>
SqlRegion SqlReader<Char>::regionOfState() const {
  switch (state_) {
    case State::kCode:
      return SqlRegion::kCode;
    case State::kSingle:
      return SqlRegion::kLiteral;
    case State::kLineComment:
    case State::kBlockComment:
      return SqlRegion::kComment;
    default:
      return SqlRegion::kOther;
  }
}

template <typename Char>
bool SqlReader<Char>::nameCharacterBefore(size_t at) const {
  return at > 0 && isNameCharacter(unitAt(at - 1));
}

// The quote at `at` opens a literal of a prefix form: E'...', U&'...' or
// q'...', nq'...' (any case), the prefix not continuing a name.
template <typename Char>
UnreadForm SqlReader<Char>::prefixFormAt(size_t at) const {
  if (at == 0) return UnreadForm::kNone;
  const Char p = unitAt(at - 1);
  if (p == 'E' || p == 'e') {
    return nameCharacterBefore(at - 1) ? UnreadForm::kNone : UnreadForm::kEscapeString;
  }
  if (p == 'q' || p == 'Q') {
    size_t start = at - 1;
    if (start > 0 && (unitAt(start - 1) == 'n' || unitAt(start - 1) == 'N')) --start;
    return nameCharacterBefore(start) ? UnreadForm::kNone : UnreadForm::kAlternativeQuote;
  }
  if (p == '&' && at >= 2 && (unitAt(at - 2) == 'U' || unitAt(at - 2) == 'u')) {
    return nameCharacterBefore(at - 2) ? UnreadForm::kNone : UnreadForm::kUnicodeEscapeString;
  }
  return UnreadForm::kNone;
}

// A dollar quote opens at `at`: "$$" or "$tag$" with a tag of letters,
// digits and "_" that does not begin with a digit, the "$" not continuing
// a name (PostgreSQL names may hold "$": a$b$ is one name).
template <typename Char>
bool SqlReader<Char>::dollarQuoteAt(size_t at) const {
  if (at > 0 && (isNameCharacter(unitAt(at - 1)) || unitAt(at - 1) == '$')) return false;
  size_t i = at + 1;
  const Char first = unitAt(i);
  if (first == '$') return true;
  if ((first >= '0' && first <= '9') || !isNameCharacter(first)) return false;
  while (isNameCharacter(unitAt(i))) ++i;
  return unitAt(i) == '$';
}

template <typename Char>
bool SqlReader<Char>::next(SqlPiece& piece) {
  if (at_ >= text_.size()) return false;
  piece = SqlPiece();
  piece.at = at_;
  if (neutral_ != nullptr) {
    while (nextNeutral_ < neutral_->size() && (*neutral_)[nextNeutral_].at + (*neutral_)[nextNeutral_].length <= at_) {
      ++nextNeutral_;
    }
    if (const SqlSpan* span = neutralAt(at_); span != nullptr) {
      piece.neutral = true;
      take(piece, span->at + span->length - at_, regionOfState());
      return true;
    }
  }
  if (shortcuts_ != nullptr && state_ == State::kSingle) {
    while (nextShortcut_ < shortcuts_->size() && (*shortcuts_)[nextShortcut_].at < at_) ++nextShortcut_;
    if (nextShortcut_ < shortcuts_->size() && (*shortcuts_)[nextShortcut_].at == at_ &&
        (*shortcuts_)[nextShortcut_].length > 0) {
      take(piece, (*shortcuts_)[nextShortcut_].length, SqlRegion::kLiteral);
      return true;
    }
  }
  switch (state_) {
    case State::kCode:
      readCode(piece);
      break;
    case State::kSingle:
    case State::kDoubleName:
    case State::kDoubleString:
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
  const size_t i = at_;
  const Char c = text_[i];
  const Char next = unitAt(i + 1);
  if (c == '\'') {
    piece.unread = prefixFormAt(i);
    state_ = State::kSingle;
    take(piece, 1, SqlRegion::kLiteral);
  } else if (c == '"') {
    state_ = dialect_.doubleQuotedStrings ? State::kDoubleString : State::kDoubleName;
    take(piece, 1, SqlRegion::kOther);
  } else if (c == '`' && dialect_.backquoteNames) {
    state_ = State::kBackquote;
    take(piece, 1, SqlRegion::kOther);
  } else if (c == '[' && dialect_.bracketNames) {
    state_ = State::kBracket;
    take(piece, 1, SqlRegion::kOther);
  } else if (c == '$' && dollarQuoteAt(i)) {
    piece.unread = UnreadForm::kDollarQuote;
    take(piece, 1, SqlRegion::kCode);
  } else if (c == '-' && next == '-' &&
             (!dialect_.hashComments || (i + 2 < text_.size() && unitOf(unitAt(i + 2)) <= ' '))) {
    // The second "-" is read in the comment, as any character of it.
    state_ = State::kLineComment;
    take(piece, 1, SqlRegion::kComment);
  } else if (c == '#' && dialect_.hashComments) {
    state_ = State::kLineComment;
    take(piece, 1, SqlRegion::kComment);
  } else if (c == '/' && next == '*') {
    const Char third = unitAt(i + 2);
    if (dialect_.executableComments && (third == '!' || (third == 'M' && unitAt(i + 3) == '!'))) {
      piece.unread = UnreadForm::kExecutableComment;
    }
    state_ = State::kBlockComment;
    take(piece, 2, SqlRegion::kComment);
  } else {
    take(piece, 1, SqlRegion::kCode);
  }
}

template <typename Char>
void SqlReader<Char>::readQuoted(SqlPiece& piece) {
  const size_t i = at_;
  const Char c = text_[i];
  const bool single = state_ == State::kSingle;
  const Char quote = single ? '\'' : '"';
  const SqlRegion region = single ? SqlRegion::kLiteral : SqlRegion::kOther;
  const bool escapes = dialect_.backslashEscapes && (single || state_ == State::kDoubleString);
  if (escapes && c == '\\') {
    take(piece, 1 + widthAt(i + 1), region);  // the backslash and the character it escapes
  } else if (c == quote) {
    if (unitAt(i + 1) == quote) {
      take(piece, 2, region);  // a doubled quote stays inside
    } else {
      state_ = State::kCode;
      take(piece, 1, region);
    }
  } else {
    take(piece, 1, region);
  }
}

template <typename Char>
void SqlReader<Char>::readName(SqlPiece& piece, char close) {
  // A backquoted name ends at "`" and a bracketed one at "]"; doubled, the
  // character stays inside.
  const size_t i = at_;
  if (text_[i] == static_cast<Char>(close)) {
    const bool doubling = close != ']' || dialect_.bracketDoubling;
    if (doubling && unitAt(i + 1) == static_cast<Char>(close)) {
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
  if (c == '\n' || (c == '\r' && dialect_.lineCommentEndsAtCr)) {
    state_ = State::kCode;
    take(piece, 1, SqlRegion::kCode);
  } else {
    take(piece, 1, SqlRegion::kComment);
  }
}

template <typename Char>
void SqlReader<Char>::readBlockComment(SqlPiece& piece) {
  const size_t i = at_;
  const Char next = unitAt(i + 1);
  if (text_[i] == '*' && next == '/') {
    state_ = State::kCode;
    take(piece, 2, SqlRegion::kComment);
  } else {
    // "/*" inside is read on as the comment's text: the first "*/" ends it
    // here ("/*/" too), whatever a server that nests comments makes of it.
    if (text_[i] == '/' && next == '*') piece.unread = UnreadForm::kNestedComment;
    take(piece, 1, SqlRegion::kComment);
  }
}

template <typename Char>
size_t SqlReader<Char>::insideLiteralUntil(View text, size_t stop, bool backslashEscapes) {
  // readQuoted's rules for a single-quoted literal, unit by unit.
  const size_t n = text.size();
  size_t i = 0;
  while (i < stop) {
    const Char c = text[i];
    if (backslashEscapes && c == '\\') {
      i += i + 1 < n ? 2 : 1;
    } else if (c == '\'') {
      if (i + 1 >= n || text[i + 1] != '\'') return View::npos;
      i += 2;
    } else {
      ++i;
    }
  }
  return i;
}

template class SqlReader<char>;
template class SqlReader<char16_t>;

const char16_t* unreadFormText(UnreadForm form) {
  switch (form) {
    case UnreadForm::kNone:
      return u"";
    case UnreadForm::kEscapeString:
      return u"an E'...' string, whose backslash escapes are not read here";
    case UnreadForm::kUnicodeEscapeString:
      return u"a U&'...' string, whose escapes are not read here";
    case UnreadForm::kDollarQuote:
      return u"a dollar-quoted string";
    case UnreadForm::kAlternativeQuote:
      return u"a q'...' literal";
    case UnreadForm::kNestedComment:
      return u"a comment opened inside a block comment, nested on some servers only";
    case UnreadForm::kExecutableComment:
      return u"an executable comment, whose text is SQL code";
  }
  return u"";
}

}  // namespace talvik
